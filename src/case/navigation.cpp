#include "case/navigation.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <vector>

#include "exchange/trackedsave.h"
#include "platform/table/writestep.h"
#include "case/history.h"
#include "case/picklist.h"
#include "case/settingsrecord.h"
#include "data/letterclaims.h"
#include "data/opener.h"
#include "data/stephold.h"
#include "data/ordernumber.h"
#include "data/stepwait.h"
#include "exchange/snapshot.h"
#include "exchange/tfiles.h"
#include "exchange/tracking.h"
#include "platform/core/clock.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/gui/app.h"
#include "platform/gui/msgbox.h"
#include "platform/os/files.h"
#include "platform/os/programend.h"
#include "platform/table/workareas.h"
#include "state/settings.h"
#include "ui/dialog.h"
#include "ui/modal.h"

namespace qvrx {

using caseform::currentForm;

namespace {

table::Table& cases() { return areaTable(1, "BEST4P"); }

gui::Part* windowOf(CaseForm* f) { return f && f->oDlg ? f->oDlg.get() : nullptr; }

bool allDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Deletes the current record of a table under an added lock.
void deleteCurrent(table::Table& t) {
    if (t.eof()) return;
    const bool held = t.isLocked(t.recNo());
    t.addLock(t.recNo());
    t.deleteRecord();
    t.commit();
    if (!held) t.unlock(t.recNo());
}

enum class Move { First, Back, Forward, Last };

// Leaves the case, drops a case without a number, moves in order-number order and enters the
// case it stands on then.
void move(Move m) {
    CaseForm* f = currentForm();
    table::Table& t = cases();
    if (!RAUS_AUS_AUFTRAG()) gui::msgBox("?aus");
    if (t.get("AUFTRNR").numOr(0) <= 0) deleteCurrent(t);
    t.unlock(t.recNo());
    switch (m) {
        case Move::First: t.goTop(); break;
        case Move::Back:
            t.skip(-1);
            if (t.bof()) t.goTop();
            break;
        case Move::Forward:
            t.skip(1);
            if (t.eof()) t.goBottom();
            break;
        case Move::Last: t.goBottom(); break;
    }
    if (!caseform::enterCase(f, false)) gui::msgBox("?in");
}

// Every record of work area 1 in index order for which `keep` is true; the pointer returns to
// where it stood.
std::vector<std::uint32_t> casesWhere(table::Table& t, const std::function<bool(table::Table&)>& keep) {
    const std::uint32_t at = t.recNo();
    std::vector<std::uint32_t> found;
    for (t.goTop(); !t.eof(); t.skip(1))
        if (keep(t)) found.push_back(t.recNo());
    t.goTo(at);
    return found;
}

std::string caseLine(table::Table& t) {
    return str(t.get("AUFTRNR").numOr(0), 6, 0) + "  " + rTrim(t.get("NAME").strOr()) + ", " +
           rTrim(t.get("VORNAME").strOr()) + "  " + rTrim(t.get("STRASSE").strOr()) + "  " +
           rTrim(t.get("ANSP_NAME").strOr());
}

// The field a search word is looked for in: the surname of the deceased (V), the street (S),
// the client (A) or the client's telephone (F).
const char* searchField(char letter) {
    switch (letter) {
        case 'S': return "STRASSE";
        case 'A': return "ANSP_NAME";
        case 'F': return "ANSP_TELP";
        default: return "NAME";
    }
}

enum class Found { Yes, No, Cancelled };

// Positions work area 1 on the case the search answer names.
Found findCase(gui::Part* owner, const std::string& answer, double nW, double nH) {
    table::Table& t = cases();
    const std::string text = allTrim(answer);
    if (allDigits(text)) {
        if (text.size() > 6) return Found::No;
        return t.seek(Value(caseform::orderKey(val(text).value))) ? Found::Yes : Found::No;
    }
    char letter = 'V';
    std::string word = text;
    if (text.size() >= 2 && std::string_view("VSAFvsaf").find(text[0]) != std::string_view::npos &&
        (text[1] == ' ' || text[1] == '_')) {
        letter = char(std::toupper(static_cast<unsigned char>(text[0])));
        word = allTrim(text.substr(2));
    }
    if (word.empty()) return Found::No;
    const std::string field = searchField(letter);
    const std::string wanted = upper(word);
    const auto hits = casesWhere(t, [&](table::Table& r) { return upper(r.get(field).strOr()).find(wanted) != std::string::npos; });
    if (hits.empty()) return Found::No;
    std::size_t chosen = 0;
    if (hits.size() > 1) {
        std::vector<std::string> rows;
        for (auto rec : hits) {
            t.goTo(rec);
            rows.push_back(caseLine(t));
        }
        t.goTo(hits.front());
        const auto pick = caseform::pickList(owner, caseform::kSearchQuestion, rows, 1, nW, nH);
        if (!pick || *pick == 0) return Found::Cancelled;
        chosen = std::size_t(*pick - 1);
    }
    t.goTo(hits[chosen]);
    return Found::Yes;
}

// Appends the case with its number under the table's append scheme; the record stays locked.
// Another workstation that appended the same number meanwhile wins: the record is removed
// again and false returned.
bool appendCase(double number) {
    table::Table& t = cases();
    if (SATZAPPEND() != 1 && (t.eof() || !t.isLocked(t.recNo()))) return false;
    const std::uint32_t own = t.recNo();
    t.put("AUFTRNR", Value(number));
    t.commit();
    if (!data::orderNumberTakenElsewhere(t, own, number)) return true;
    deleteCurrent(t);
    t.unlock(own);
    return false;
}

// Record `rec` of `t` locked inside the copy's step through its hold (a bounded wait while another
// workstation holds it, its step under way or its clerk in the record: the step gives up whole
// after it) and read again under the lock, which the step keeps until it ends and the hold gives
// back once the copy has ended. What is read so is committed: never the half of another
// workstation's step that may still be taken back.
void lockedInStep(table::Table& t, std::uint32_t rec, data::StepHold& hold) {
    // Read once unlocked, for the clerk's words of the record the wait names.
    if (!t.isLocked(rec)) t.goTo(rec);
    hold.lock(t, rec, [&t, rec] {
        data::waitInStepOrGiveUp(data::recordOf(t, rec), [&t, rec] { return t.isLocked(rec) || t.addLock(rec); });
        return true;
    });
    t.goTo(rec);
}

// The rows of an order in work area `area`, as value arrays, each read under its lock inside the
// step (lockedInStep); a row whose number changed meanwhile is not the order's.
std::vector<Value> orderRows(int area, double number, data::StepHold& locks) {
    std::vector<Value> rows;
    table::Table* t = table::areas().table(area);
    if (!t) return rows;
    const auto recs = casesWhere(*t, [&](table::Table& r) { return r.get("AUFTRNR").numOr(-1) == number; });
    for (auto rec : recs) {
        lockedInStep(*t, rec, locks);
        if (!t->eof() && !t->deleted() && t->get("AUFTRNR").numOr(-1) == number) rows.push_back(SATZGET(area, rec));
    }
    table::areas().select(1);
    return rows;
}

// Appends the rows under `number`. A refused append raises the run-time error of a failed append
// (inside the copy's step: the copy is taken back whole), so that no row is left out unsaid.
void appendRows(int area, const std::vector<Value>& rows, double number) {
    table::Table* t = table::areas().table(area);
    if (!t) return;
    for (const Value& row : rows) {
        exchange::appendBlankOrFail(*t);
        for (int i = 1; i <= t->fieldCount() && std::size_t(i) <= row.arrayLen(); ++i) t->put(i, row.at(std::size_t(i)));
        t->put("AUFTRNR", Value(number));
        t->commit();
        t->unlock(t->recNo());
    }
}

// Whether a live case carries `number` (the pointer of area 1 returns to where it stood).
bool liveCase(double number) {
    table::Table& t = cases();
    const std::uint32_t at = t.recNo();
    bool live = false;
    for (bool found = t.seek(Value(caseform::orderKey(number))); found && !t.eof() && !live; t.skip(1)) {
        if (t.get("AUFTRNR").numOr(-1) != number) break;
        live = !t.deleted();
    }
    t.goTo(at);
    return live;
}

// The prompt again after a number that is not free, with the reason.
std::string askedAgain(const std::string& why) { return why + " Neue Auftrag-Nr. :"; }

// The question to ask again for an answer that is no new order number: letters in it, more than
// six digits, or 0, which the order-number reader refuses; empty for a usable one.
std::string refusal(const std::string& answer) {
    if (!allDigits(answer)) return caseform::kNewNumber;
    if (answer.size() > 6 || val(answer).value >= 1000000) return caseform::kNumberTooLong;
    if (const std::string why = data::orderNumberRefusal(answer); !why.empty()) return askedAgain(why);
    return {};
}

// Asks for an order number until one is free and short enough (or the user leaves the
// prompt); nullopt when left.
std::optional<double> askNumber(gui::Part* owner, const std::string& first, double nW, double nH) {
    std::string question = first;
    for (;;) {
        const std::string answer = allTrim(MODALDIALOG("      ", question, owner, nW, nH, Value(false)));
        if (answer.empty()) return std::nullopt;
        if (const std::string again = refusal(answer); !again.empty()) {
            question = again;
            continue;
        }
        const double n = val(answer).value;
        if (const std::string why = data::newOrderNumberRefusal(n); !why.empty()) {
            question = askedAgain(why);
            continue;
        }
        return n;
    }
}

}  // namespace

namespace caseform {

bool numberOfThisOffice(double number) {
    const std::string digits = allTrim(settings().cSystem.getOr(std::string()));
    const std::string six = strZero(number, 6);
    return !digits.empty() && digits.find(six[2]) != std::string::npos;
}

void markForDeletion(table::Table& t) { exchange::markForDeletion(t); }

}  // namespace caseform

bool REIN_IN_AUFTRAG(bool reload) { return caseform::enterCase(currentForm(), reload); }

bool RAUS_AUS_AUFTRAG() {
    CaseForm* f = currentForm();
    table::Table& t = cases();
    const std::string own = caseform::ownMarker();
    const std::string marker = allTrim(t.get("STERN").strOr());
    if (f && f->history) {
        // A state of the change log's copy: nothing was marked in it.
    } else if (!own.empty() && marker == own) {
        SATZSP(windowOf(f));
        t.put("STERN", Value(std::string()));
        t.commit();
        t.unlock(t.recNo());
    } else if (!marker.empty() && f && f->disabled) {
        caseform::enableForm(*f, true);
    }
    if (f) f->heldElsewhere = false;
    vars::set("nAufSperre", Value(0));
    return true;
}

void ZUMANFANG() { move(Move::First); }
void ZURUECK() { move(Move::Back); }
void VORWAERTS() { move(Move::Forward); }
void ZUMENDE() { move(Move::Last); }

void SUCHEN(gui::Part* oDlg, Value& aData1, double nW, double nH) {
    std::string prefill = "      ";
    if (auto* b = dynamic_cast<gui::PushButton*>(gui::focusPart())) {
        const std::string c = b->plainCaption();
        if (c == "V" || c == "S" || c == "A" || c == "F") prefill = c + "_";
    }
    const std::string answer = MODALDIALOG(prefill, caseform::kSearchQuestion, oDlg, nW, nH);
    table::Table& t = cases();
    const std::uint32_t left = t.recNo();
    if (!RAUS_AUS_AUFTRAG()) gui::msgBox("?aus");
    // Without an answer, or when nothing is found or chosen, the form stays on the case it showed.
    const Found found = allTrim(answer).empty() ? Found::Cancelled : findCase(oDlg, answer, nW, nH);
    if (found != Found::Yes) t.goTo(left);
    if (found == Found::No) gui::msgBox("Kein Auftrag zu \"" + allTrim(answer) + "\" gefunden!");
    if (!REIN_IN_AUFTRAG()) gui::msgBox("?");
    aData1 = SATZGET(table::areas().selected(), t.recNo());
    if (oDlg) gui::setFocus(oDlg);
}

void NEUVB(gui::Part* oDlg, Value& aData1, double nW, double nH) {
    table::Table& t = cases();
    if (t.get("AUFTRNR").numOr(0) <= 0) deleteCurrent(t);
    const double current = t.get("AUFTRNR").numOr(0);

    // The first answer may also name a case to copy: "B" and its number.
    std::optional<double> copyOf;
    std::optional<double> number;
    std::string question = caseform::kNewNumber;
    for (;;) {
        const std::string answer = allTrim(MODALDIALOG("      ", question, oDlg, nW, nH, Value(false)));
        if (answer.empty()) break;
        if ((answer[0] == 'B' || answer[0] == 'b') && answer.size() > 2 && answer[1] == ' ' &&
            allDigits(allTrim(answer.substr(2)))) {
            const double source = val(answer.substr(2)).value;
            if (!caseform::orderNumberTaken(source)) {
                question = "Auftrag " + allTrim(answer.substr(2)) + " gibt es nicht! Neue Auftrag-Nr. :";
                continue;
            }
            copyOf = source;
            number = askNumber(oDlg, caseform::kNewNumber, nW, nH);
            break;
        }
        if (const std::string again = refusal(answer); !again.empty()) {
            question = again;
            continue;
        }
        const double n = val(answer).value;
        if (n == current && current > 0) {
            // The number shown: only a new snapshot.
            aData1 = SATZGET(table::areas().selected(), t.recNo());
            if (oDlg) gui::setFocus(oDlg);
            return;
        }
        // Taken, or letters or order lines of a case deleted without them would become the new
        // case's.
        if (const std::string why = data::newOrderNumberRefusal(n); !why.empty()) {
            question = askedAgain(why);
            continue;
        }
        number = n;
        break;
    }
    if (!number) {
        if (oDlg) gui::setFocus(oDlg);
        return;
    }
    if (!caseform::numberOfThisOffice(*number) &&
        gui::confirmBox(oDlg, "anlegen mit <JA>  -  abbrechen mit <NEIN>/<Esc>",
                        "Auftrag " + allTrim(str(*number, 6, 0)) + " ist nicht aus dieser Filiale!", gui::mb::YesNo,
                        gui::mb::Question) != gui::mb::ResYes) {
        if (oDlg) gui::setFocus(oDlg);
        return;
    }

    // The old case is left (its marker goes), the new one appended and entered. The new case with
    // what a copy takes along (letters, lines, its send) is one write step: a kill anywhere leaves
    // no case under the new number, or the copy whole. Every way it fails leads back into the case
    // the clerk stood in, as it was (a case deleted meanwhile: as the form shows a case deleted
    // elsewhere), after the message: the number taken meanwhile, the source gone, a wait given up
    // (its step taken back whole); an error is raised on from there, the clerk in the case.
    const std::uint32_t left = t.recNo();
    const auto backIntoTheCase = [&] {
        table::areas().select(1);
        t.goTo(left);
        REIN_IN_AUFTRAG();
        if (oDlg) gui::setFocus(oDlg);
    };
    RAUS_AUS_AUFTRAG();
    std::uint32_t rec = 0;
    std::string refused;
    Value snapshot;
    try {
        if (copyOf) {
            rec = caseform::copyCase(*copyOf, *number);
            // Refused: the source deleted meanwhile (its key may still stand in the index), or
            // else the new number taken.
            if (!rec)
                refused = liveCase(*copyOf) ? std::string(caseform::kNumberTaken)
                                            : "Auftrag " + allTrim(str(*copyOf, 6, 0)) + " gibt es nicht mehr! Nichts kopiert.";
        } else {
            auto step = exchange::beginDataStep("Auftrag " + allTrim(str(*number, 6, 0)) + " anlegen");
            if (!appendCase(*number)) {
                step->commit();
                refused = caseform::kNumberTaken;
            } else {
                snapshot = SATZGET(1, t.recNo());
                if (snapshot.isArray() && snapshot.arrayLen() >= 1) snapshot.at(1) = Value(*number);
                t.put("TODESURS", Value("natürlicher Tod"));
                t.put("STAATSAN", Value("deutsch"));
                t.commit();
                step->commit();
                rec = t.recNo();
            }
        }
    } catch (const data::StepGaveUp& e) {
        // The step was taken back whole: the clerk learns first that no case stands under the
        // new number, then why.
        refused = "Der neue Auftrag " + allTrim(str(*number, 6, 0)) + " wurde nicht angelegt. " + e.text();
    } catch (...) {
        backIntoTheCase();
        throw;
    }
    if (!rec) {
        gui::msgBox(refused);
        backIntoTheCase();
        return;
    }
    table::areas().select(1);
    t.goTo(rec);
    aData1 = copyOf ? SATZGET(1, rec) : snapshot;
    REIN_IN_AUFTRAG();
    if (oDlg) gui::setFocus(oDlg);
}

std::uint32_t caseform::copyCase(double source, double number) {
    table::Table& t = cases();
    const std::uint32_t at = t.recNo();
    data::StepHold locks;
    auto step = exchange::beginDataStep("Auftrag " + allTrim(str(number, 6, 0)) + " anlegen");
    // What the copy takes along, read inside the step under the records' locks (kept until the
    // step ends) before the new record exists: as the other workstations committed it.
    std::optional<Value> sourceCase;
    if (t.seek(Value(caseform::orderKey(source)))) {
        const std::uint32_t found = t.recNo();
        lockedInStep(t, found, locks);
        if (!t.eof() && !t.deleted() && t.get("AUFTRNR").numOr(-1) == source) sourceCase = SATZGET(1, found);
    }
    if (!sourceCase) {
        step->commit();
        t.goTo(at);
        return 0;
    }
    t.goTo(at);
    const std::vector<Value> letters = orderRows(2, source, locks);
    const std::vector<Value> lines = orderRows(3, source, locks);

    if (!appendCase(number)) {
        step->commit();
        return 0;
    }
    const std::uint32_t rec = t.recNo();
    for (int i = 1; i <= t.fieldCount() && std::size_t(i) <= sourceCase->arrayLen(); ++i)
        t.put(i, sourceCase->at(std::size_t(i)));
    t.put("AUFTRNR", Value(number));
    t.put("STERN", Value(std::string()));
    t.commit();
    appendRows(2, letters, number);
    appendRows(3, lines, number);
    table::areas().select(1);
    t.goTo(rec);
    TTAUSBEST(Value(true));
    table::areas().select(1);
    t.goTo(rec);
    t.addLock(rec);
    step->commit();
    return rec;
}

bool EHE(gui::Part* oDlg, const std::vector<gui::PartRef>& aEditControls, double nW, double nH) {
    table::Table& t = cases();
    struct Row {
        const char* label;
        const char* field;
        caseform::LinkKind kind;
    };
    static const Row rows[] = {
        {"Name:", "EH_NAME", caseform::LinkKind::Text},       {"Vorname:", "EH_VNAME", caseform::LinkKind::Text},
        {"Geb.-Name:", "EH_GEBN", caseform::LinkKind::Text},  {"Straße:", "EH_STR", caseform::LinkKind::Text},
        {"PLZ/Ort:", "EH_ORT", caseform::LinkKind::Text},     {"geb/gest:", "EH_GEBD", caseform::LinkKind::Date},
        {"", "EH_GEST", caseform::LinkKind::Date},
    };
    // The values the dialog starts with: the spouse's, or the deceased's address for a new one.
    std::vector<std::string> start;
    for (const Row& r : rows) start.push_back(caseform::shown(r.kind, t.get(r.field)));
    if (allTrim(t.get("EH_NAME").strOr()).empty()) {
        auto entryOf = [&](const char* field) {
            auto* s = dynamic_cast<gui::Sle*>(GUIOBJEKT(aEditControls, field));
            return s ? rTrim(s->editBuffer()) : rTrim(t.get(field).strOr());
        };
        start = {entryOf("NAME"), "", "", entryOf("STRASSE"), entryOf("PLZ_ORT"), "", ""};
    }
    const auto answer = caseform::spouseDialog(oDlg, nW, nH, start);
    if (answer) {
        std::string refusals;
        auto write = [&] {
            for (std::size_t i = 0; i < std::size(rows); ++i) {
                const auto c = caseform::converted(rows[i].kind, (*answer)[i], year(today()),
                                                   i + 1 < std::size(rows) ? "geb" : "gest");
                if (c.store) t.put(rows[i].field, c.value);
                else if (!c.message.empty()) refusals += (refusals.empty() ? "" : "\n") + c.message;
            }
        };
        // In the case form the spouse's fields are stored into the form's record with their save
        // for the other offices.
        if (CaseForm* f = caseform::currentForm(); f && oDlg && f->oDlg.get() == oDlg) {
            caseform::storeAndTrack(*f, write);
        } else {
            SATZSP(oDlg);
            write();
        }
        t.unlockAll();
        // A refused date keeps the stored one; the user is told which.
        if (!refusals.empty()) caseform::entryMessage(refusals);
    }
    if (oDlg) gui::setFocus(oDlg);
    return answer.has_value();
}

void ANSPRECH(const std::vector<gui::PartRef>& aEditControls) {
    for (const auto& [to, from] : {std::pair{"ANSP_NAME", "NAME"}, {"ANSP_STR", "STRASSE"}, {"ANSP_ORT", "PLZ_ORT"}}) {
        auto* source = dynamic_cast<gui::Sle*>(GUIOBJEKT(aEditControls, from));
        auto* target = dynamic_cast<gui::Sle*>(GUIOBJEKT(aEditControls, to));
        if (source && target) target->setData(source->editBuffer());
    }
}

Lookup KRANKENHAUS(const std::string& key, gui::Part* owner, Address& found, bool soft) {
    auto& wa = table::areas();
    const int entryArea = wa.selected();
    table::Table& v = areaTable(5, "KRANKENHAUS");
    std::vector<std::uint32_t> recs;
    std::size_t start = 0;
    const std::uint32_t keep = v.recNo();
    if (len(key) > 5) {
        // A name search: the addresses whose names contain the key, up to its first blank.
        const std::size_t blank = key.find(' ');
        const std::string part = upper(blank == std::string::npos ? key : key.substr(0, blank + 1));
        for (v.goTop(); !v.eof(); v.skip(1))
            if (upper(v.get("NAME1").strOr() + v.get("NAME2").strOr()).find(part) != std::string::npos)
                recs.push_back(v.recNo());
    } else {
        v.seek(Value(key), soft);
        const std::uint32_t at = v.eof() ? 0 : v.recNo();
        for (v.goTop(); !v.eof(); v.skip(1)) recs.push_back(v.recNo());
        const auto it = std::find(recs.begin(), recs.end(), at);
        start = at == 0 ? recs.size() : std::size_t(it - recs.begin());
    }
    std::vector<std::string> rows;
    for (auto rec : recs) {
        v.goTo(rec);
        rows.push_back(padR(rTrim(v.get("VERSKZ").strOr()), 8) + " " + rTrim(v.get("NAME1").strOr()) + ", " +
                       rTrim(v.get("STRASSE").strOr()) + ", " + rTrim(v.get("PLZ_ORT").strOr()));
    }
    // The list starts on the address found (a key that is not there: behind the last one).
    const int first = start < recs.size() ? int(start) + 1 : 0;
    Lookup result = Lookup::Cancelled;
    if (const auto pick = caseform::pickList(owner, "Adressen", rows, first, 0, 0)) {
        result = Lookup::Missed;
        if (*pick > 0) {
            v.goTo(recs[std::size_t(*pick - 1)]);
            found.code = allTrim(v.get("VERSKZ").strOr());
            found.name = allTrim(v.get("NAME1").strOr());
            found.street = allTrim(v.get("STRASSE").strOr());
            const std::string town = allTrim(v.get("PLZ_ORT").strOr());
            found.town = town;
            const bool office = found.code.rfind("FH", 0) == 0 || found.code.rfind("KRE", 0) == 0;
            if (office && val(town).value > 0) {
                const std::size_t blank = town.find(' ');
                found.town = blank == std::string::npos ? std::string() : allTrim(town.substr(blank + 1));
            }
            result = Lookup::Taken;
        }
    }
    if (result != Lookup::Taken) v.goTo(keep);
    v.clearFilter();
    wa.select(entryArea);
    if (owner) gui::setFocus(owner);
    return result;
}

int APPQUIT(CaseForm& f) {
    // The question stands in the box's body with what each answer does, not in its title alone.
    const int answer = gui::confirmBox(f.oDlg.get(),
                                       "Das Programm sofort beenden? Bestätigen mit J?\r\n"
                                       "(Nein: nur die Maske schließen, Abbrechen: in der Maske bleiben)",
                                       "Programm sofort beenden.", gui::mb::YesNoCancel, gui::mb::Question);
    if (answer == gui::mb::ResYes) {
        // The program ends only once the form's save has ended; a save given up keeps the clerk
        // in the form with what was typed (told there), free to end again.
        if (!caseform::saveOnLeaving(f, true)) return gui::mb::ResCancel;
        cases().unlockAll();
        table::areas().closeAll();
        os::endProgram();
    }
    if (answer == gui::mb::ResNo) {
        if (!vars::exists("NurWindows")) gui::postEvent(gui::ev::Close, Value(1), {}, f.oDlg.get());
        return gui::mb::ResNo;
    }
    return answer == gui::mb::ResYes ? answer : gui::mb::ResCancel;
}

namespace {

// The order's letters (the claims of letter masks still open among them) and lines as the tables
// hold them now, each locked for the deletion's step through its hold (one attempt; a row held
// already is left as it is) before anything is deleted; nullopt when another workstation holds
// one of them.
struct OrderRows {
    std::vector<std::uint32_t> letters, lines;
};
std::optional<OrderRows> holdRowsOf(double number, data::StepHold& hold) {
    const table::SeeUnderway asWritten;  // the rows it will lock, steps under way elsewhere included
    OrderRows rows;
    const auto take = [&hold](table::Table* t, const std::vector<std::uint32_t>& recs, std::vector<std::uint32_t>& into) {
        for (const std::uint32_t rec : recs) {
            if (!hold.lock(*t, rec)) return false;
            into.push_back(rec);
        }
        return true;
    };
    if (table::Table* letters = table::areas().table(2);
        letters && !take(letters, data::lettersOfOrder(*letters, number), rows.letters))
        return std::nullopt;
    if (table::Table* lines = table::areas().table(3);
        lines && !take(lines, casesWhere(*lines, [&](table::Table& r) { return r.get("AUFTRNR").numOr(-1) == number; }),
                       rows.lines))
        return std::nullopt;
    return rows;
}

// The tracked tables a deletion's saves write: the case's (or the contract's), and with the rows
// their letters' and lines'.
std::vector<std::string> trackedBy(bool preNeed, bool rowsToo) {
    if (preNeed) return {"vbest"};
    if (rowsToo) return {"best", "vv", "auftr"};
    return {"best"};
}

// The rows deleted inside the deletion's step, under the locks its hold took for them.
void deleteRowsOf(int area, const std::vector<std::uint32_t>& recs) {
    table::Table* t = table::areas().table(area);
    if (!t) return;
    table::areas().select(area);
    for (auto rec : recs) {
        t->goTo(rec);
        SATZDELETE();
        t->commit();
    }
    table::areas().select(1);
}

}  // namespace

int LOESCHEN(gui::Part* owner, double nAuftrnr) {
    const std::string six = str(nAuftrnr, 6, 0);
    const int answer = gui::confirmBox(owner, "ohne Vers + Rechn.: <NEIN>", "Gesamt-Auftrag " + six + " löschen?:<JA>",
                                       gui::mb::YesNoCancel, gui::mb::Question);
    if (answer != gui::mb::ResYes && answer != gui::mb::ResNo) return gui::mb::ResCancel;
    table::Table& t = cases();
    const bool preNeed = upper(table::areas().alias(1)).rfind("VBEST", 0) == 0;
    const std::uint32_t rec = t.recNo();
    const bool marks = !t.eof() && nAuftrnr > 0;
    // Everything the deletion takes for its step is the step's and goes back when the step ends,
    // however it ends: the case's lock, had before the step begins (SATZSP's box waits for another
    // workstation that holds the case while nothing is held here, and no step waits for a clerk),
    // and its letters' and lines' locks. What the form held before (its occupancy marker) stays.
    data::StepHold hold;
    if (marks) {
        table::areas().select(1);
        hold.lock(t, rec, [&] { return SATZSP(owner); });
    }
    // The whole deletion (letters, lines, their saves, the case's mark and its save) is one write
    // step: a kill anywhere leaves the case with everything it had, or deleted whole. Given up (a
    // record or file another workstation holds past the bound), it is taken back whole and the
    // clerk reads that the case was not deleted and stands as before.
    bool refused = false;
    const bool rowsToo = answer == gui::mb::ResYes && !preNeed;
    const bool ended = data::stepOrTell(
        [&] {
            // A letter or line held elsewhere (an open letter mask holds its claim) keeps the
            // whole case: nothing is deleted half way, and nothing of it is held while the clerk
            // reads why. Asked before the step, so that the step waits for no row it can refuse.
            if (rowsToo && !holdRowsOf(nAuftrnr, hold)) {
                refused = true;
                return;
            }
            // The exchange's files its saves hold (their transfer tables, their change logs, the
            // stamp store) are waited for before its step, with the box of each ("Ein anderer
            // Auftrag wird jetzt gerade transferiert!"): the deletion's last wait.
            auto step = exchange::beginDataStep("Auftrag " + allTrim(six) + " löschen", trackedBy(preNeed, rowsToo),
                                                nAuftrnr);
            if (rowsToo) {
                // The order's rows sought again after that wait, and locked: a letter or line
                // another workstation committed while the deletion waited goes with the case.
                const std::optional<OrderRows> rows = holdRowsOf(nAuftrnr, hold);
                if (!rows) {
                    refused = true;
                    step->commit();  // nothing written
                    return;
                }
                // The letters' and lines' deletion travels as their own saves; the changes still
                // waiting go out before it, and the later deletion wins over them everywhere.
                deleteOrderRows(nAuftrnr, rows->letters, rows->lines, [&] {
                    deleteRowsOf(2, rows->letters);
                    deleteRowsOf(3, rows->lines);
                });
            }
            table::areas().select(1);
            t.goTo(rec);
            // The other offices delete the case at their next check run: the deletion mark travels
            // as the case's last change, so no office keeps a case this one deleted.
            if (marks) {
                const Value before = SATZGET(1, rec);
                caseform::markForDeletion(t);
                t.commit();
                TRCKNG(1, rec, before, preNeed ? "V" : "B");
                table::areas().select(1);
                t.goTo(rec);
            }
            SATZDELETE();
            t.commit();
            step->commit();
        },
        std::string(preNeed ? "Der Vorvertrag " : "Der Auftrag ") + allTrim(six) + " wurde nicht gelöscht; er steht " +
            (answer == gui::mb::ResYes ? "mit seinen Briefen und Zeilen " : "") + "wie zuvor");
    if (refused) {
        table::areas().select(1);
        hold.giveBack();
        gui::confirmBox(owner, "Der Auftrag " + allTrim(six) +
                                   " wird an einem anderen Arbeitsplatz bearbeitet (Anschreiben oder "
                                   "Rechnungszeilen) - er wird nicht gelöscht!",
                        "Gesamt-Auftrag löschen", gui::mb::Ok, gui::mb::Warning);
        return gui::mb::ResCancel;
    }
    table::areas().select(1);
    if (!ended) return gui::mb::ResCancel;
    return answer;
}

void registerNavigationRoutines() {
    routines::add("REIN_IN_AUFTRAG", [](Args& a) { return Value(REIN_IN_AUFTRAG(a.has(0))); }, {0, 1, 'L'});
    routines::add("RAUS_AUS_AUFTRAG", [](Args&) { return Value(RAUS_AUS_AUFTRAG()); }, {0, 1, 'L'});
    routines::add("ZUMANFANG", [](Args&) { ZUMANFANG(); return Value(); }, {0, 0});
    routines::add("ZURUECK", [](Args&) { ZURUECK(); return Value(); }, {0, 0});
    routines::add("VORWAERTS", [](Args&) { VORWAERTS(); return Value(); }, {0, 0});
    routines::add("ZUMENDE", [](Args&) { ZUMENDE(); return Value(); }, {0, 0});
    auto partOf = [](const Value& v) -> gui::Part* {
        return v.isObject() ? dynamic_cast<gui::Part*>(v.object().get()) : nullptr;
    };
    auto controlsOf = [](const Value& v) {
        std::vector<gui::PartRef> list;
        for (std::size_t i = 1; v.isArray() && i <= v.arrayLen(); ++i)
            if (v.at(i).isObject())
                if (auto p = std::dynamic_pointer_cast<gui::Part>(v.at(i).object())) list.push_back(p);
        return list;
    };
    routines::add("SUCHEN", [partOf](Args& a) {
        Value data = a[1];
        SUCHEN(partOf(a[0]), data, a[2].numOr(0), a[3].numOr(0));
        a.set(1, data);
        return Value();
    }, {4, 5});
    routines::add("NEUVB", [partOf](Args& a) {
        Value data = a[1];
        NEUVB(partOf(a[0]), data, a[2].numOr(0), a[3].numOr(0));
        a.set(1, data);
        return Value();
    }, {4, 4});
    routines::add("EHE", [partOf, controlsOf](Args& a) {
        EHE(partOf(a[0]), controlsOf(a[1]), a[2].numOr(0), a[3].numOr(0));
        return a[1];
    }, {4, 4});
    routines::add("ANSPRECH", [controlsOf](Args& a) {
        ANSPRECH(controlsOf(a[1]));
        return a[1];
    }, {4, 4});
    routines::add("KRANKENHAUS", [partOf](Args& a) {
        Address found{a[2].strOr(), a[3].strOr(), a[4].strOr(), a[5].strOr()};
        const Lookup result = KRANKENHAUS(a[0].strOr(), partOf(a[1]), found, a[6].isLogical() && a[6].logical());
        a.set(2, Value(found.code));
        a.set(3, Value(found.name));
        a.set(4, Value(found.street));
        a.set(5, Value(found.town));
        return Value(result == Lookup::Taken);
    }, {6, 7, 'L'});
    routines::add("APPQUIT", [](Args&) {
        CaseForm* f = currentForm();
        if (!f) return Value(double(gui::mb::ResCancel));
        return Value(double(APPQUIT(*f)));
    }, {0, 4, 'N'});
    routines::add("LOESCHEN", [partOf](Args& a) { return Value(double(LOESCHEN(partOf(a[0]), a[1].numOr(0)))); },
                  {2, 2, 'N'});
}

}  // namespace qvrx
