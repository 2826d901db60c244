#include "exchange/tracking.h"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "data/ordernumber.h"
#include "data/stepwait.h"
#include "exchange/namemarks.h"
#include "exchange/snapshot.h"
#include "exchange/tfiles.h"
#include "exchange/trackedsave.h"
#include "exchange/ui.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/os/identity.h"
#include "platform/os/lockmap.h"
#include "platform/table/workareas.h"
#include "platform/table/writestep.h"
#include "state/session.h"
#include "state/settings.h"

namespace qvrx {
namespace exchange {

std::string busyText(int nArea) {
    switch (nArea) {
        case 2: return "Ein anderer Eintrag wird jetzt gerade transferiert!";
        case 5: return "Eine andere Adresse wird jetzt gerade transferiert!";
        default: return "Ein anderer Auftrag wird jetzt gerade transferiert!";
    }
}

std::vector<int> keyElements(int nArea) {
    switch (nArea) {
        case 2: return {1, 23};
        case 3: return {1, 14, 2, 3};
        default: return {1};
    }
}

Value diffKind(int nArea) { return Value(nArea); }

void appendBlankOrFail(table::Table& t) {
    if (t.appendBlank()) return;
    // Inside a step nothing asks and nothing ends the program: the append lock another
    // workstation holds is waited for a bounded while, then the step gives up and is taken back.
    if (data::insideStep()) {
        data::waitInStepOrGiveUp({data::tableWords(t.path()) + " (ein neuer Eintrag)",
                                  data::fileHolder(t.path(), os::lockmap::kAppendByte)},
                                 [&t] { return t.appendBlank(); });
        return;
    }
    ErrorInfo e;
    e.description = "Datensatz kann nicht angehängt werden";
    e.operation = "APPEND";
    e.subsystem = "DBFNTX";
    e.genCode = gen::AppendLock;
    e.filename = t.path().string();
    throwError(e);
}

void appendStamped(table::Table& t, int area, const Value& values, std::string_view flag, int skip) {
    appendBlankOrFail(t);
    SATZPUT(area, t.recNo(), values, flag, skip);
}

std::string diffKindText(int nArea) {
    switch (nArea) {
        case 2: return "VV";
        case 3: return "AUFTR";
        default: return std::to_string(nArea);
    }
}

}  // namespace exchange

namespace {

using namespace exchange;

struct SelectBack {
    int previous;
    SelectBack() : previous(table::areas().selected()) {}
    ~SelectBack() { table::areas().select(previous); }
};

Value firstN(const Value& arr, int n) {
    ArrayData out(std::size_t(n > 0 ? n : 0));
    for (int i = 1; i <= n; ++i)
        if (arr.isArray() && std::size_t(i) <= arr.arrayLen()) out[std::size_t(i - 1)] = arr.at(std::size_t(i));
    return Value::array(std::move(out));
}

Value copyOf(const Value& arr) {
    if (!arr.isArray()) return Value::array();
    return Value::array(*arr.arr());
}

std::string userName() { return session().cUserName.getOr(os::userName()); }
std::string pcName() { return session().cPCName.getOr(os::computerName()); }

// Appends records to a change log in area 21 (created on demand) with the writer's names.
void appendToLog(const std::string& logPath, const table::Structure& transfer, const std::vector<Value>& records,
                 int area) {
    table::Table& log = holdExchangeFile(kLogArea, logPath, changeLogStructureOf(transfer), busyText(area));
    std::string drive = left(dataDirectory(), 1);
    for (const Value& r : records) {
        appendStamped(log, kLogArea, r, "0", kLogFieldCount);
        log.put("USERNAME", Value(userName()));
        log.put("PCNAME", Value(pcName()));
        log.put("PCART", Value(drive));
    }
    log.commit();
    table::areas().close(kLogArea);
}

// A change a broken-off save left half written, to be recorded again as a save of its own.
struct Completion {
    Value before, after;
};

// Mends a T-file whose record count is not a multiple of three: the dangling records are copied
// into the repair log "TTFL\R" + T-file + ".DBF" and taken out of the T-file, and the change they
// began (a missing after state repeats the before state) is handed back, so that the caller
// records it through its tracked save: a whole triple with that save's stamp, in the T-file, the
// change log and the stamp store alike. Nothing is lost: the repair log keeps the records as
// they were.
std::optional<Completion> repairCount(table::Table& tf, int area, const std::string& tname, int n) {
    std::uint32_t count = tf.lastRec();
    std::uint32_t r = count % 3;
    if (r == 0) return std::nullopt;
    std::uint32_t first = count - r + 1;
    std::vector<Value> dangling;
    for (std::uint32_t rec = first; rec <= count; ++rec) dangling.push_back(SATZGET(kTransferArea, rec));
    {
        table::Table& log = holdExchangeFile(kLogArea, dataDirectory() + "TTFL\\R" + upper(tname) + ".DBF",
                                             changeLogStructureOf(tf.structure()), busyText(area));
        for (const Value& v : dangling) {
            if (!log.appendBlank()) {
                ErrorInfo e;
                e.description = "Reparaturprotokoll nicht beschreibbar";
                e.operation = "TRCKNG";
                throw RuntimeError(e);
            }
            for (int i = 1; i <= tf.fieldCount() && std::size_t(i) <= v.arrayLen(); ++i) log.put(i, v.at(std::size_t(i)));
            log.put("USERNAME", Value(userName()));
            log.put("PCNAME", Value(pcName()));
            log.put("PCART", Value(left(dataDirectory(), 1)));
        }
        log.commit();
        table::areas().close(kLogArea);
    }
    // Out of the T-file: the records that are left are whole triples again.
    for (std::uint32_t rec = first; rec <= count; ++rec) {
        tf.goTo(rec);
        tf.deleteRecord();
    }
    tf.commit();
    tf.pack();
    Value before = firstN(dangling[0], n);
    Value after = r == 2 ? firstN(dangling[1], n) : copyOf(before);
    return Completion{before, after};
}

// Records what a repair handed back, as a change of its own within the save held.
void recordCompletion(TrackedSave& save, const std::optional<Completion>& c) {
    if (c) save.change(c->before, c->after);
}

}  // namespace

namespace {

// The data error found in a transfer table, with its tone: inside a step (a record's save) no box
// may wait for the clerk, so it is told once the outermost step has ended.
void tellDataError(bool fatal) {
    data::tellAfterStep([fatal] {
        exchangeUi().tone();
        exchangeUi().notice(std::string(fatal ? kDataErrorFatal : kDataError));
    });
}

// The busy notice of a transfer table or change log, repeated until it is free.
std::function<bool()> waitWith(int area) { return busyWait(area); }

// A one-line save of an order line goes out as the section it belongs to, as that section now
// stands (and the section it left, when its code changed), so that the receivers decide it as
// every other save of a section.
bool trackLineSave(const Value& before, const Value& after, int n) {
    if (differingFields(before, after, n) == 0) return true;
    table::Table* lines = table::areas().table(3);
    const int rn = lines ? lines->fieldPos("RN") : 0;
    if (rn <= 0) return false;
    const double order = after.at(1).numOr(0);
    std::vector<std::string> sections = {sectionOfCode(after.at(std::size_t(rn)).strOr())};
    if (before.at(1).numOr(0) == order) {
        const std::string left = sectionOfCode(before.at(std::size_t(rn)).strOr());
        if (left != sections.front()) sections.push_back(left);
    }
    auto rank = [](const std::string& x) { return x == "A" ? 1000 : int(val(x).value); };
    std::sort(sections.begin(), sections.end(), [&](const std::string& a, const std::string& b) { return rank(a) < rank(b); });
    sendSectionsAsTheyStand(order, sections);
    return true;
}

}  // namespace

bool TRCKNG(int nArea, std::uint32_t nRec, const Value& aOld, std::string_view cKind) {
    RoutineFrame frame("TRCKNG");
    SelectBack back;
    // A save that took the mark off one name of a deleted case takes the deletion back whole.
    Value old = aOld;
    settleMarksAfterSave(nArea, nRec, old);
    Value aNew = SATZGET(nArea, nRec);
    if (settings().nTracking.getOr(0) != 1) return false;
    const std::string tracked = trackedTableOfArea(nArea, cKind);
    if (tracked.empty()) return false;
    table::Table* base = table::areas().table(nArea);
    const table::Structure baseStructure = base->structure();
    const int n = base->fieldCount();
    const std::string tname = "t" + tracked;
    Value before = firstN(old, n);
    if (nArea == 3) return trackLineSave(before, aNew, n);
    const bool otherRecord = (nArea == 1 || nArea == 2) && aNew.at(1).numOr(0) > 0 && !aNew.at(1).identical(before.at(1));
    if (!otherRecord && differingFields(before, aNew, n) == 0) {
        // A save without a difference records nothing; an inconsistent transfer table is
        // repaired all the same, through a save of its own.
        {
            table::Table& tf = holdExchangeFile(kTransferArea, dataDirectory() + tname,
                                                transferStructureOf(baseStructure), busyText(nArea));
            const bool broken = tf.lastRec() % 3 != 0;
            table::areas().close(kTransferArea);
            if (!broken) return true;
        }
        std::optional<Completion> completion;
        bool broken = false, fatal = false;
        TrackedSave save(tracked, baseStructure);
        const bool held = save.hold(aNew.at(1).numOr(0), waitWith(nArea), [&](table::Table& tf) {
            broken = tf.lastRec() % 3 != 0;
            try {
                completion = repairCount(tf, nArea, tname, n);
            } catch (const data::StepGaveUp&) {
                throw;
            } catch (const std::exception&) {
                fatal = true;
                return false;
            }
            return true;
        });
        if (held) {
            recordCompletion(save, completion);
            save.finish();
        }
        if (broken || fatal) tellDataError(fatal);
        return !fatal;
    }

    bool repaired = false, fatal = false;
    std::optional<Completion> completion;
    TrackedSave save(tracked, baseStructure);
    const bool held = save.hold(aNew.at(1).numOr(0), waitWith(nArea), [&](table::Table& tf) {
        try {
            if (tf.lastRec() % 3 != 0) {
                completion = repairCount(tf, nArea, tname, n);
                repaired = true;
            }
            if ((nArea == 1 || nArea == 2) && aNew.at(1).numOr(0) > 0 && !aNew.at(1).identical(before.at(1))) {
                // The snapshot belongs to another record: keep it in the repair log and send the
                // saved record whole, so that nothing of it is lost.
                appendToLog(dataDirectory() + "TTFL\\R" + upper(tname) + ".DBF", tf.structure(), {before}, nArea);
                before = Value::array(ArrayData(std::size_t(n)));
                repaired = true;
            }
        } catch (const data::StepGaveUp&) {
            throw;
        } catch (const std::exception&) {
            fatal = true;
            return false;
        }
        return true;
    });
    if (fatal || !held) {
        tellDataError(true);
        return false;
    }
    if (repaired) tellDataError(false);
    recordCompletion(save, completion);
    if (differingFields(before, aNew, n) != 0) save.change(before, aNew);
    save.finish();
    return true;
}

void deleteOrderRows(double order, const std::vector<std::uint32_t>& letters, const std::vector<std::uint32_t>& lines,
                     const std::function<void()>& deleteRows) {
    SelectBack back;
    table::Table* vv = table::areas().table(2);
    table::Table* auftr = table::areas().table(3);
    // The sections the lines stand in, as the receivers replace them, with the lines they held.
    std::set<std::string> sections;
    std::map<std::string, std::vector<Value>> held;
    if (auftr)
        for (const std::uint32_t rec : lines) {
            auftr->goTo(rec);
            if (auftr->deleted()) continue;
            const std::string section = sectionOfCode(auftr->get("RN").strOr());
            sections.insert(section);
            held[sectionKeyText(order, section)].push_back(SATZGET(3, rec));
        }
    // The letters' marks, the emptied sections and the case's mark that follows are one save with
    // one stamp: receivers decide them with the case's deletion.
    shareCaseDeletionStamp(order, held);
    if (vv && vv->fieldPos("KENNZAB") > 0)
        for (const std::uint32_t rec : letters) {
            vv->goTo(rec);
            if (vv->deleted()) continue;  // a claim never stored: nothing of it left this office
            const Value before = SATZGET(2, rec);
            vv->put("KENNZAB", Value(std::string("#")));
            vv->commit();
            TRCKNG(2, rec, before, "B");
        }
    deleteRows();
    if (sections.empty() || !auftr || settings().nTracking.getOr(0) != 1) return;
    std::vector<std::string> ordered(sections.begin(), sections.end());
    auto rank = [](const std::string& x) { return x == "A" ? 1000 : int(val(x).value); };
    std::sort(ordered.begin(), ordered.end(), [&](const std::string& a, const std::string& b) { return rank(a) < rank(b); });
    table::areas().select(3);
    sendSectionsAsTheyStand(order, ordered);
}

std::unique_ptr<table::WriteStep> exchange::beginRecordSave(int nArea, std::string_view cKind) {
    const std::string tracked = trackedTableOfArea(nArea, cKind);
    table::Table* t = table::areas().table(nArea);
    std::string what = tracked == "vers" ? "Adresse" : tracked == "vbest" ? "Vorvertrag" : tracked == "vv" ? "Versicherungsbrief"
                                                                                                    : "Auftrag";
    if (t && !t->eof() && t->fieldCount() > 0) {
        const Value key = t->get(1);
        const std::string shown = key.isString() ? allTrim(key.str()) : key.isNumber() ? allTrim(str(key.num(), 7, 0)) : std::string();
        if (!shown.empty() && shown != "0") what += (tracked == "vv" ? " zu Auftrag " : " ") + shown;
    }
    // The files its save holds after the record is written are waited for before the step.
    const double order = t && !t->eof() && t->fieldCount() > 0 && t->get(1).isNumber() ? t->get(1).num() : 0;
    if (!tracked.empty()) waitForExchangeFiles({tracked}, order, waitWith(nArea));
    return beginStepNow(what + " speichern");
}

bool trackRenumbering(int nArea, std::uint32_t nRec, const Value& aOld, std::string_view cKind) {
    RoutineFrame frame("TRCKNG");
    SelectBack back;
    // A deleted case renumbered with one name typed over stands under its new number unmarked.
    Value old = aOld;
    settleMarksAfterSave(nArea, nRec, old);
    if (settings().nTracking.getOr(0) != 1 || nArea != 1) return false;
    const std::string tracked = trackedTableOfArea(nArea, cKind);
    if (tracked.empty()) return false;
    Value aNew = SATZGET(nArea, nRec);
    table::Table* base = table::areas().table(nArea);
    const table::Structure baseStructure = base->structure();
    const int n = base->fieldCount();
    Value before = firstN(old, n);
    const double oldNumber = before.at(1).numOr(0);
    const double newNumber = aNew.at(1).numOr(0);
    if (oldNumber <= 0 || newNumber <= 0 || oldNumber == newNumber) return false;

    bool fatal = false;
    std::optional<Completion> completion;
    TrackedSave save(tracked, baseStructure);
    save.hold(oldNumber, waitWith(nArea), [&](table::Table& tf) {
        try {
            completion = repairCount(tf, nArea, "t" + tracked, n);
        } catch (const data::StepGaveUp&) {
            throw;
        } catch (const std::exception&) {
            fatal = true;
            return false;
        }
        return true;
    });
    if (fatal) {
        tellDataError(true);
        return false;
    }
    // The old number's mark, then the record whole under its new number.
    recordCompletion(save, completion);
    save.renumbering(before, aNew);
    save.finish();
    return true;
}

namespace {

// Sends records of `area` whole (empty before state) in one save. Order lines are handed over in
// index order and go as new-row triples; `ends` names after which of them an end-of-block triple
// closes a section send, and `endFirst` puts one before the first (the statement coming first
// never continues a run of another save).
void sendWhole(int area, const std::string& tracked, const std::vector<std::uint32_t>& recs,
               const std::set<std::size_t>& ends = {}, bool endFirst = false) {
    table::Table* base = table::areas().table(area);
    const table::Structure baseStructure = base->structure();
    const int n = base->fieldCount();
    const std::uint32_t saved = base->recNo();
    TrackedSave save(tracked, baseStructure);
    save.hold(recs.empty() ? 0 : SATZGET(area, recs.front()).at(1).numOr(0), waitWith(area));
    if (endFirst) save.endOfBlock();
    for (std::size_t i = 0; i < recs.size(); ++i) {
        const Value after = SATZGET(area, recs[i]);
        if (area == 3) save.row(after);
        else save.change(Value::array(ArrayData(std::size_t(n))), after);
        if (ends.count(i)) save.endOfBlock();
    }
    save.finish();
    base->goTo(saved);
}

// Records of `area` that belong to an order, in the area's controlling order; the record
// pointer is put back afterwards. When the controlling index begins with the order number
// right-aligned in six places (ascending), the order's records stand together in it: the walk
// seeks the first of them and stops after the last instead of reading every record.
std::vector<std::uint32_t> rowsOfOrder(int area, double order) {
    std::vector<std::uint32_t> rows;
    table::Table* t = table::areas().table(area);
    if (!t) return rows;
    std::uint32_t saved = t->recNo();
    auto take = [&] {
        if (!t->deleted() && t->get("AUFTRNR").numOr(-1) == order) rows.push_back(t->recNo());
    };
    const bool seekable = [&] {
        if (t->order() == 0 || t->orderDescending()) return false;
        if (!(order >= 0 && order <= 999999) || double(long(order)) != order) return false;
        std::string key;
        for (const char c : upper(t->orderKey()))
            if (c != ' ') key += c;
        return key.rfind("STR(AUFTRNR,6,0)", 0) == 0 || key.rfind("STR(AUFTRNR,6)", 0) == 0;
    }();
    if (seekable) {
        // Every record whose key begins with the order's number text; the number itself decides.
        const std::string key = data::orderIndexKey(order);
        for (t->seek(Value(key), false); !t->eof() && data::orderIndexKey(t->get("AUFTRNR").numOr(-1)) == key;
             t->skip(1))
            take();
    } else {
        for (t->goTop(); !t->eof(); t->skip(1)) take();
    }
    t->goTo(saved);
    return rows;
}

}  // namespace

namespace exchange {

std::optional<std::vector<std::string>> askWholeCaseParts() {
    auto& ui = exchangeUi();
    if (!ui.okCancel("Die Daten dieser Maske wirklich übertragen?", "abbrechen mit <Esc>")) return std::nullopt;
    auto typed = ui.prompt("Daten übertragen mit j : ", {"Bestattungsdaten", "Rechnung", "Zahlungen"}, {"j", "j", "j"});
    if (!typed) return std::nullopt;
    typed->resize(3);
    return typed;
}

}  // namespace exchange

Value TTAUSBEST(const Value& xArg) {
    RoutineFrame frame("TTAUSBEST");
    if (!xArg.isNil()) return TTAUSBEST(std::vector<std::string>{"j", "j", "j"});
    const auto answers = exchange::askWholeCaseParts();
    return answers ? TTAUSBEST(*answers) : Value();
}

Value TTAUSBEST(std::vector<std::string> answers) {
    RoutineFrame frame("TTAUSBEST");
    auto& ui = exchangeUi();
    answers.resize(3);
    auto yes = [&](int i) { return !answers[std::size_t(i)].empty() && answers[std::size_t(i)][0] == 'j'; };
    table::Table* cases = table::areas().table(1);
    if (!cases) return Value();
    const bool preNeed = upper(left(table::areas().alias(1), 5)) == "VBEST";
    const std::uint32_t rec = cases->recNo();
    const double order = cases->get(1).numOr(0);

    // The case, its letters and its lines go out in one write step: a kill or an error between
    // two of the sends takes back the ones made, so no office gets a case without its letters
    // and lines. Inside a routine's step (the case copy) it joins that one. Before it, the files
    // its sends hold are waited for: the transfer tables and change logs of what it sends.
    auto step = beginDataStep("Auftrag " + allTrim(str(order, 6, 0)) + " übertragen",
                              preNeed ? std::vector<std::string>{"vbest"} : std::vector<std::string>{"best", "vv", "auftr"},
                              order);
    if (yes(0)) sendWhole(1, preNeed ? "vbest" : "best", {rec});
    // Letters and lines of pre-need contracts have no transfer tables of their own; they are
    // not sent, so that they can never land in the case tables of another office.
    if (!preNeed) {
        if (yes(2) && table::areas().table(2)) {
            const std::vector<std::uint32_t> recs = rowsOfOrder(2, order);
            if (!recs.empty()) sendWhole(2, "vv", recs);
        }
        if (yes(1) && table::areas().table(3)) {
            // The lines in index order, as section sends: the sections before the statement, the
            // statement, and section III, each closed by an end-of-block triple.
            const std::vector<std::uint32_t> recs = rowsOfOrder(3, order);
            table::Table* lines = table::areas().table(3);
            const std::uint32_t saved = lines->recNo();
            std::vector<int> groups;
            for (auto r : recs) {
                lines->goTo(r);
                const std::string s = sectionOfCode(lines->get("RN").strOr());
                groups.push_back(s == "3" ? 1 : s == "A" ? 2 : 0);
            }
            lines->goTo(saved);
            std::set<std::size_t> ends;
            for (std::size_t i = 0; i < recs.size(); ++i)
                if (i + 1 == recs.size() || groups[i] != groups[i + 1]) ends.insert(i);
            if (!recs.empty()) sendWhole(3, "auftr", recs, ends, !groups.empty() && groups.front() == 1);
        }
    }
    table::areas().select(1);
    step->commit();
    ui.tone();
    return Value();
}

}  // namespace qvrx
