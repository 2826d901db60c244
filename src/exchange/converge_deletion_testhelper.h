// The four offices of the deletion model: cases deleted ("Löschen ... Ja", with letters and lines)
// and renumbered at any office while the others edit them, through the program's own writers; the
// random steps and their play; what each office holds and keeps at the end, and where each value
// lost was decided (watched after every step); the sequences' fixture with the log lines and the
// conflict screen of an office.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <tuple>

#include "data/modelrun_testhelper.h"
#include "exchange/conflictlog.h"
#include "exchange/converge_losses_testhelper.h"
#include "exchange/deletions.h"
#include "exchange/merge.h"
#include "exchange/offices_testhelper.h"
#include "exchange/ownstamps.h"
#include "exchange/snapshot.h"
#include "exchange/tfiles.h"
#include "exchange/tracking.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/os/drives.h"
#include "platform/os/identity.h"
#include "platform/table/workareas.h"

namespace qvrx::deletionmodel {

using testing::LineRow;

inline constexpr int kCaseArea = 1, kLetterArea = 2, kLineArea = 3;
// A case without letters or lines at every office: the case form renumbers only a case that no
// letter or line carries, so this is the one the model's users can renumber from the start.
inline constexpr double kBareOrder = 456789;

inline std::string officeName(int o) {
    static const char* names[] = {"Hauptbüro", "Filiale E", "Filiale DU", "Filiale GE"};
    return names[o];
}

struct Step {
    enum Kind { CaseEdit, LetterEdit, Invoice, Delete, Renumber, BranchExchange, HeadIntake, Distribute } kind = CaseEdit;
    int office = 0, later = 0;
    double order = 0, newOrder = 0;  // the case; a renumbering's new number
    int letter = 0;
    std::string field, value;
    std::vector<LineRow> rows;  // an invoice's section I
    bool cutFetch = false, cutHandOver = false;
    int abandonAfter = 0;
};

inline std::string describe(const Step& s) {
    std::ostringstream out;
    const std::string who = officeName(s.office) + ", " + std::to_string(s.later) + " s später: ";
    const std::string order = allTrim(str(s.order, 7, 0));
    switch (s.kind) {
    case Step::CaseEdit: out << who << "Fall " << order << " " << s.field << " := \"" << s.value << "\""; break;
    case Step::LetterEdit: out << who << "Brief " << s.letter + 1 << " " << s.field << " := \"" << s.value << "\""; break;
    case Step::Invoice:
        out << who << "Rechnung gespeichert [";
        for (std::size_t i = 0; i < s.rows.size(); ++i) out << (i ? ", " : "") << s.rows[i].text;
        out << "]";
        break;
    case Step::Delete: out << who << "Fall " << order << " gelöscht (mit Anschreiben und Rechnung)"; break;
    case Step::Renumber: out << who << "Fall " << order << " umnummeriert in " << allTrim(str(s.newOrder, 7, 0)); break;
    case Step::BranchExchange:
        out << officeName(s.office) << " tauscht aus" << (s.cutFetch ? ", Abholung abgeschnitten" : "")
            << (s.cutHandOver ? ", Übergabe abgeschnitten" : "")
            << (s.abandonAfter ? ", Mischen nach " + std::to_string(s.abandonAfter) + " abgebrochen" : "");
        break;
    case Step::HeadIntake: out << "Hauptbüro übernimmt " << officeName(s.office); break;
    case Step::Distribute: out << "Hauptbüro verteilt"; break;
    }
    return out.str();
}

inline std::vector<Step> randomSteps(testing::ModelRandom& rnd, std::uint64_t count) {
    static const std::vector<std::string> fields = {"NAME", "VORNAME", "BERUF"};
    static const std::vector<std::string> values = {"Abel", "Berg", "Cramer", "Dorn"};
    static const std::vector<LineRow> rowPool = {{"Sarg", 900}, {"Urne", 300}, {"Kissen", 40}, {"Grab", 500}};
    std::vector<double> orders(std::begin(testing::kCaseOrders), std::end(testing::kCaseOrders));
    orders.push_back(kBareOrder);
    std::vector<double> bare = {kBareOrder};  // the numbers no letter or line carries
    std::vector<Step> steps;
    for (std::uint64_t i = 0; i < count; ++i) {
        Step s;
        s.later = rnd.chance(30) ? 0 : rnd.below(4);
        const int kind = rnd.below(100);
        if (kind < 14) {
            s.kind = Step::BranchExchange;
            s.office = 1 + rnd.below(3);
            s.cutFetch = rnd.chance(15);
            s.cutHandOver = rnd.chance(20);
            s.abandonAfter = rnd.chance(20) ? 1 + rnd.below(6) : 0;
        } else if (kind < 24) {
            s.kind = Step::HeadIntake;
            s.office = 1 + rnd.below(3);
        } else if (kind < 31) {
            s.kind = Step::Distribute;
        } else {
            s.office = rnd.below(4);
            s.order = rnd.pick(orders);
            const int w = rnd.below(20);
            if (w < 9) {
                s.kind = Step::CaseEdit;
                s.field = rnd.pick(fields);
                // Each typed value its own (its step's number), so that an office holding it tells
                // which save it came from.
                s.value = rnd.pick(values) + std::to_string(i + 1);
            } else if (w < 12) {
                s.kind = Step::LetterEdit;
                s.letter = rnd.below(2);
                // The street, or the letter's code (one letter: the value's first), which its
                // deletion mark covers.
                s.field = rnd.chance(50) ? "STRASSE" : "KENNZAB";
                s.value = s.field == "KENNZAB" ? rnd.pick(values).substr(0, 1) : rnd.pick(values);
            } else if (w < 14) {
                s.kind = Step::Invoice;
                for (int k = rnd.below(3); k > 0; --k) s.rows.push_back(rnd.pick(rowPool));
            } else if (w < 17) {
                s.kind = Step::Delete;
            } else {
                // Mostly a number no letter or line carries; else one the form refuses while its
                // letters stand.
                s.kind = Step::Renumber;
                if (rnd.below(4) != 0) s.order = rnd.pick(bare);
                s.newOrder = 400000 + double(i);
                orders.push_back(s.newOrder);
                bare.push_back(s.newOrder);
            }
        }
        steps.push_back(s);
    }
    return steps;
}

class DeletionConvergeTest : public testing::OfficesTest {
protected:
    void SetUp() override {
        testing::OfficesTest::SetUp();
        for (int o = 0; o < kOffices; ++o) {
            actAs(o);
            addRecord("best", {{"AUFTRNR", Value(kBareOrder)}, {"NAME", Value("Alt")}, {"VORNAME", Value("Alt")},
                               {"BERUF", Value("Alt")}, {"PLZ_ORT", Value("45127 Essen")}});
        }
        table::areas().closeAll();
    }

    // The record of a case at the office acting now that is not marked deleted in the table, or 0.
    std::uint32_t caseRecord(table::Table& cases, double order, bool* marked = nullptr) {
        for (std::uint32_t r = 1; r <= cases.lastRec(); ++r) {
            cases.goTo(r);
            if (cases.deleted() || cases.get("AUFTRNR").numOr(0) != order) continue;
            if (marked) *marked = exchange::markedName(cases.get("NAME"));
            return r;
        }
        return 0;
    }

    // "Löschen ... Ja" of the case form: the letters' and lines' deletion through deleteOrderRows,
    // then the case's mark as its last change, then the case deleted. False when the office holds
    // no such case (or holds it marked already).
    bool deleteCase(int office, double order, bool killCaseSave = false) {
        saveAs(office);
        table::Table& cases = use(kCaseArea, "best");
        use(kLetterArea, "vv");
        use(kLineArea, "auftr");
        bool marked = false;
        const std::uint32_t rec = caseRecord(cases, order, &marked);
        if (rec == 0 || marked) {
            table::areas().closeAll();
            return false;
        }
        deleteCaseRows(order, kLetterArea, kLineArea);
        cases.goTo(rec);
        noteSeen(cases, order);
        std::map<std::filesystem::path, std::string> store;
        markAndDeleteCase(kCaseArea, rec, [&] {
            if (killCaseSave) store = keepStore(office);
        });
        table::areas().closeAll();
        if (killCaseSave) {
            // The program killed after the case's records, before its stamps: the store as the
            // letters' and lines' saves left it; the office starts again.
            restoreStore(office, store);
            exchange::completeOwnStamps(exchange::dataDirectory());
            table::areas().closeAll();
        }
        return true;
    }

    // The case form's renumbering (Ctrl+Shift+End): the number changed in the record, recorded
    // through trackRenumbering. False when the office holds no such unmarked case, or when the
    // form refuses it: the new number taken, or letters or lines there (marked or not, unless
    // deleted in the table) carrying the old number, which would keep it and belong to no case.
    bool renumberCase(int office, double order, double newOrder) {
        saveAs(office);
        bool carried = false;
        for (auto [area, name] : {std::pair{kLetterArea, "vv"}, std::pair{kLineArea, "auftr"}}) {
            table::Table& rows = use(area, name);
            for (std::uint32_t r = 1; r <= rows.lastRec() && !carried; ++r) {
                rows.goTo(r);
                carried = !rows.deleted() && rows.get("AUFTRNR").numOr(0) == order;
            }
        }
        // With its index files, as the case form holds the table: the new number is filed anew.
        table::Table& cases = openIndexed(kCaseArea, "best");
        bool marked = false;
        const std::uint32_t rec = caseRecord(cases, order, &marked);
        if (rec == 0 || marked || carried || caseRecord(cases, newOrder) != 0) {
            table::areas().closeAll();
            return false;
        }
        cases.goTo(rec);
        noteSeen(cases, order);
        const Value before = SATZGET(kCaseArea, rec);
        cases.put("AUFTRNR", Value(newOrder));
        cases.commit();
        EXPECT_TRUE(trackRenumbering(kCaseArea, rec, before, "B"));
        table::areas().closeAll();
        return true;
    }

    // The case form's save of one field of a case the office holds unmarked.
    bool editCase(int office, double order, const std::string& field, const std::string& value) {
        saveAs(office);
        bool marked = false;
        table::Table& cases = use(kCaseArea, "best");
        std::uint32_t rec = caseRecord(cases, order, &marked);
        // A case another office deleted or renumbered, held here with its name marked: the user opens
        // it and types a name over the mark, which takes a deletion back (a renumbering never gives
        // way). A case this office deleted is out of its users' sight.
        const bool deletedHere = deleters_.count(order) && deleters_[order].count(office);
        const bool takeBack = field == "NAME" && !deletedHere && (deleters_.count(order) || renumbered_.count(order)) &&
                              (rec == 0 || marked);
        if (takeBack && rec == 0) {
            table::sets::setDeletedHidden(false);
            for (std::uint32_t r = 1; r <= cases.lastRec() && rec == 0; ++r) {
                cases.goTo(r);
                if (cases.get("AUFTRNR").numOr(0) == order && exchange::markedName(cases.get("NAME"))) rec = r;
            }
            table::sets::setDeletedHidden(true);
            marked = rec != 0;
        }
        // What the user sees and types over: a marked name's value underneath its mark.
        const std::string before = rec ? rTrim(exchange::unmarkedName(cases.get(field)).strOr()) : std::string();
        table::areas().closeAll();
        if (rec == 0 || (marked && !takeBack)) return false;
        caseSave(int(rec) - 1, field, value);
        edits.push_back({systemOf(office), order, field, value, now_});
        seen.insert({order, field, before});
        // Typed over a mark that stays (a renumbering's): the save itself decided the value lost.
        if (marked && casesHeld(office)[order].marked) gaveWay_[edits.size() - 1].push_back({office, 0, "markiert"});
        return true;
    }

    // What the office acting now holds of a case's edited fields, as seen by a save replacing them.
    void noteSeen(table::Table& cases, double order) {
        for (const char* field : {"NAME", "VORNAME", "BERUF"}) seen.insert({order, field, rTrim(cases.get(field).strOr())});
    }

    // Every case edit carried out, and every value an office held of a case field when a later save
    // of that field, a deletion or a renumbering replaced it there (such a value was seen: its loss
    // is no conflict).
    struct Edit {
        int system;
        double order;
        std::string field, value;
        int second;  // of the clock
    };
    int now_ = 0;  // the clock's second
    std::vector<Edit> edits;
    std::set<std::tuple<double, std::string, std::string>> seen;

    // Each office's user: a save names the user of its office, so that the screen's users can be
    // told apart.
    static std::string userOf(int office) {
        static const char* users[] = {"anna", "emil", "dora", "gert"};
        return users[office];
    }
    // An office's code as the conflict screen writes it.
    static std::string shownCode(int office) { return exchange::officeCode(std::to_string(systemOf(office))); }
    void saveAs(int office) {
        actAs(office);
        os::setUserName(userOf(office));
    }

    // What an office holds of a case: marked for deletion (its name marked, or the record deleted
    // at the deleting office), or the edited fields' values.
    struct CaseHeld {
        bool marked = false;
        std::map<std::string, std::string> fields;
    };
    // The cases an office holds, by number (an unmarked record of a number before a marked one).
    std::map<double, CaseHeld> casesHeld(int office) {
        actAs(office);
        table::Table& t = use(9, "best");
        table::sets::setDeletedHidden(false);
        std::map<double, CaseHeld> out;
        for (std::uint32_t r = 1; r <= t.lastRec(); ++r) {
            t.goTo(r);
            CaseHeld c;
            c.marked = t.deleted() || exchange::markedName(t.get("NAME"));
            for (const char* field : {"NAME", "VORNAME", "BERUF"}) c.fields[field] = rTrim(t.get(field).strOr());
            const double order = t.get("AUFTRNR").numOr(0);
            if (!out.count(order) || (out[order].marked && !c.marked)) out[order] = c;
        }
        table::sets::setDeletedHidden(true);
        table::areas().closeAll();
        return out;
    }

    // Watched after every step and every exchange of the end: where a typed value held at an office
    // gave way there to something an exchange brought (another value, the case's deletion or its
    // renumbering), and where a case held deleted stood again. An office's own save decides
    // nothing (what it replaces it has seen).
    std::array<std::map<double, CaseHeld>, kOffices> held_;
    std::map<std::size_t, std::vector<testing::GaveWay>> gaveWay_;  // edit -> where its value gave way
    std::vector<std::pair<int, double>> deletionGaveWay_;           // office, case
    std::map<double, std::set<int>> deleters_;                     // case -> the offices that deleted it
    std::set<double> renumbered_;                                  // numbers renumbered, old and new
    bool watching_ = false;

    // The edit that typed `value` into case `order`, or edits.size().
    std::size_t editOf(double order, const std::string& value) const {
        for (std::size_t k = 0; k < edits.size(); ++k)
            if (edits[k].order == order && edits[k].value == value) return k;
        return edits.size();
    }
    void watch(int saving) {
        if (!watching_) return;
        for (int o = 0; o < kOffices; ++o) {
            auto now = casesHeld(o);
            for (const auto& [order, was] : held_[std::size_t(o)]) {
                const auto it = now.find(order);
                if (was.marked) {
                    // A deletion taken back by a save here or by what an exchange brought. (A
                    // number renumbered away is marked too: only a case deleted counts here.)
                    if (it != now.end() && !it->second.marked && deleters_.count(order)) deletionGaveWay_.push_back({o, order});
                    continue;
                }
                if (o == saving) continue;
                for (const auto& [field, value] : was.fields) {
                    const std::size_t k = editOf(order, value);
                    if (k == edits.size()) continue;
                    std::string to = it == now.end() ? "umnummeriert" : it->second.marked ? "gelöscht" : it->second.fields.at(field);
                    if (to == value) continue;
                    const std::size_t by = it == now.end() || it->second.marked ? edits.size() : editOf(order, to);
                    gaveWay_[k].push_back({o, by < edits.size() ? edits[by].system : 0, to});
                }
            }
            held_[std::size_t(o)] = std::move(now);
        }
    }

    // A case edit whose value no office holds at the end and no later save saw, not shown as lost
    // (its office and user, the kept value's office and user) on the conflict screen of every
    // office where it gave way; or a deletion given way to a later edit not shown there as
    // "Löschung" / "Fall bleibt" / "gelöscht" with one of the offices that deleted the case. None
    // of that, nullopt.
    // What a screen shows of a case, one decision a line, for a failure message.
    static std::string shownAbout(const std::vector<testing::ShownDecision>& screen, const std::string& key) {
        std::string out;
        for (const auto& d : screen)
            if (d.subject == testing::shownSubject("best", key))
                out += "\n  dort gezeigt: " + testing::describeShown(d) + " (" + d.kept.user + " / " + d.lost.user + ")";
        return out;
    }
    // At the end every office has met every change. An edit that was its field's last (every other
    // edit of the field saved in an earlier second), that no save saw and whose value the end does
    // not hold, lost to the case's deletion or renumbering: each office decided that. A case
    // deleted, never renumbered, that stands at the end: each office decided a deletion of it lost.
    std::vector<std::pair<std::size_t, double>> decidedEverywhere(const std::map<double, CaseHeld>& end) const {
        std::vector<std::pair<std::size_t, double>> out;  // (edit, case): an edit lost; (edits.size(), case): a deletion
        auto stands = [&](double order) {
            const auto it = end.find(order);
            return it != end.end() && !it->second.marked;
        };
        for (const auto& [order, by] : deleters_)
            if (!renumbered_.count(order) && stands(order)) out.push_back({edits.size(), order});
        for (std::size_t k = 0; k < edits.size(); ++k) {
            const Edit& e = edits[k];
            const bool last = std::none_of(edits.begin(), edits.end(), [&](const Edit& x) {
                return &x != &e && x.order == e.order && x.field == e.field && x.second >= e.second;
            });
            if (last && !stands(e.order) && !seen.count({e.order, e.field, e.value})) out.push_back({k, e.order});
        }
        return out;
    }
    std::optional<std::string> lossNotShownWhereDecided() {
        std::vector<std::vector<testing::ShownDecision>> screens;
        for (int o = 0; o < kOffices; ++o) {
            actAs(o);
            screens.push_back(testing::decisionsShown(exchange::dataDirectory() + std::string(exchange::kConflictLogName)));
        }
        const auto end = casesHeld(0);
        for (const auto& [k, order] : decidedEverywhere(end))
            for (int o = 0; o < kOffices; ++o) {
                if (k < edits.size()) gaveWay_[k].push_back({o, 0, "zuletzt"});
                else deletionGaveWay_.push_back({o, order});
            }
        for (std::size_t k = 0; k < edits.size(); ++k) {
            const Edit& e = edits[k];
            const auto it = end.find(e.order);
            if ((it != end.end() && !it->second.marked && it->second.fields.at(e.field) == e.value) ||
                seen.count({e.order, e.field, e.value}))
                continue;
            const std::string key = strZero(e.order, 7, 0);
            // The office that made the edit, by its system number (the head office 1, E 19, DU 18, GE 17).
            int office = 0;
            for (int o = 0; o < kOffices; ++o)
                if (systemOf(o) == e.system) office = o;
            const std::string what = "Fall " + key + " " + e.field + " \"" + e.value + "\" vom " + officeName(office);
            const auto g = gaveWay_.find(k);
            if (g == gaveWay_.end()) return what + " ist verloren, ohne dass ein Büro es entschied";
            for (const auto& w : g->second)
                if (!testing::shownLostWithUsers(screens[std::size_t(w.office)], "best", key, e.field, e.value,
                                                 {shownCode(office)}, shownCode(w.office), userOf(w.office)))
                    return what + " wich im " + officeName(w.office) + " (\"" + w.value +
                           "\") und steht dort nicht als verworfen auf dem Konfliktbildschirm" +
                           shownAbout(screens[std::size_t(w.office)], key);
        }
        for (const auto& [office, order] : deletionGaveWay_) {
            std::set<std::string> by;
            for (int o : deleters_[order]) by.insert(shownCode(o));
            if (!testing::shownLostWithUsers(screens[std::size_t(office)], "best", strZero(order, 7, 0), "Löschung",
                                             "gelöscht", by, shownCode(office), userOf(office), "Fall bleibt"))
                return "die Löschung von Fall " + allTrim(str(order, 7, 0)) + " wich im " + officeName(office) +
                       " einer Änderung und steht dort nicht als verworfen auf dem Konfliktbildschirm" +
                       shownAbout(screens[std::size_t(office)], strZero(order, 7, 0));
        }
        return std::nullopt;
    }

    bool editLetter(int office, int letter, const std::string& field, const std::string& value) {
        saveAs(office);
        table::Table& letters = use(kLetterArea, "vv");
        letters.goTo(std::uint32_t(letter + 1));
        const bool gone = letters.deleted() || exchange::markedName(letters.get("KENNZAB"));
        table::areas().closeAll();
        if (gone) return false;
        letterSave(letter, field, value, false);
        return true;
    }

    bool invoice(int office, const std::vector<LineRow>& rows) {
        saveAs(office);
        bool marked = false;
        const std::uint32_t rec = caseRecord(use(kCaseArea, "best"), testing::kLineOrder, &marked);
        table::areas().closeAll();
        if (rec == 0 || marked) return false;
        invoiceSave(rows, {}, {});
        return true;
    }

    int deletions = 0, renumberings = 0;  // carried out, over all runs
    bool invoiced = false;                // an invoice was saved in this run

    // A letter or line that a case standing at the end lost, or nullopt. Only a deletion removes a
    // letter, and a case that stands has seen its deletions give way, so it holds its letter; the
    // statement's section is saved by nobody in the run and holds its line; without an invoice
    // saved in the run every section holds its lines as at the start.
    std::optional<std::string> rowsLostWithStandingCase() {
        const testing::SectionLines start = {{"0", {{"Sarg", 900}, {"Urne", 300}}}, {"2", {{"Grab", 500}}},
                                             {"A", {{"Blumen", 80}}}, {"3", {{"Friedhof", 200}}}};
        for (int o = 0; o < kOffices; ++o)
            for (const double order : testing::kCaseOrders) {
                const std::string prefix = "AUFTRNR=" + allTrim(str(order, 16, 2)) + ";";
                const auto cases = keptRows(o, "best");
                if (std::none_of(cases.begin(), cases.end(), [&](const auto& r) { return r.starts_with(prefix); })) continue;
                const auto letters = keptRows(o, "vv");
                if (std::none_of(letters.begin(), letters.end(), [&](const auto& r) { return r.starts_with(prefix) && r.find(";BB=01;") != std::string::npos; }))
                    return officeName(o) + ": Fall " + allTrim(str(order, 7, 0)) + " steht ohne sein Anschreiben";
                if (order != testing::kLineOrder) continue;
                const auto lines = linesAt(o);
                double sum = 0, startSum = 900 + 300 + 500 + 80 + 200;
                for (const auto& [section, rows] : lines)
                    for (const auto& r : rows) sum += r.amount;
                auto held = [&](const std::string& section) {
                    auto it = lines.find(section);
                    return it == lines.end() ? std::vector<LineRow>{} : it->second;
                };
                if (held("3") != start.at("3") || (!invoiced && (lines != start || sum != startSum)))
                    return officeName(o) + ": Fall " + allTrim(str(order, 7, 0)) + " steht ohne seine Rechnungszeilen";
            }
        return std::nullopt;
    }

    void play(const Step& s) {
        const bool saving = s.kind != Step::BranchExchange && s.kind != Step::HeadIntake && s.kind != Step::Distribute;
        if (s.kind == Step::Delete && deleteCase(s.office, s.order)) {
            ++deletions;
            deleters_[s.order].insert(s.office);
        }
        switch (s.kind) {
        case Step::CaseEdit: editCase(s.office, s.order, s.field, s.value); break;
        case Step::LetterEdit: editLetter(s.office, s.letter, s.field, s.value); break;
        case Step::Invoice: invoiced = invoice(s.office, s.rows) || invoiced; break;
        case Step::Delete: break;
        case Step::Renumber:
            if (renumberCase(s.office, s.order, s.newOrder)) {
                ++renumberings;
                renumbered_.insert(s.order);
                renumbered_.insert(s.newOrder);
            }
            break;
        case Step::BranchExchange: branchExchange(s.office, s.cutFetch, s.cutHandOver, s.abandonAfter); break;
        case Step::HeadIntake: headIntake(s.office); break;
        case Step::Distribute: distribute(); break;
        }
        watch(saving ? s.office : -1);
    }

    // Every office exchanges until every change has reached every office.
    void exchangeAll() { OfficesTest::exchangeAll([this] { watch(-1); }); }

    // The rows an office holds that its check run keeps: cases not marked for deletion, letters
    // without the mark, all lines and addresses; sorted by key, the tracking fields left out
    // (each office stamps its own writes there).
    std::vector<std::string> keptRows(int office, const std::string& table) {
        actAs(office);
        table::Table& t = use(9, table);
        std::vector<std::string> names;
        for (int i = 1; i <= t.fieldCount(); ++i) names.push_back(upper(t.field(i).name));
        table::areas().closeAll();
        std::vector<std::string> out;
        for (const auto& row : tableAt(office, table)) {
            std::string text;
            bool gone = false;
            for (std::size_t f = 0; f < row.size(); ++f) {
                const std::string& name = names[f];
                if (name.starts_with("TT")) continue;
                if ((table == "best" && name == "NAME") || (table == "vv" && name == "KENNZAB"))
                    gone = exchange::markedName(row[f]);
                const Value& v = row[f];
                text += name + "=" + (v.isString() ? rTrim(v.str()) : v.isNumber() ? allTrim(str(v.numOr(0), 16, 2))
                                                                     : v.isDate()   ? dtos(v.date())
                                                                                    : std::string(v.isLogical() && v.logical() ? "T" : "")) +
                        ";";
            }
            if (!gone) out.push_back(text);
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    // What is wrong with the offices after the last exchange, or nullopt.
    std::optional<std::string> faultAtTheEnd() {
        for (const char* table : {"best", "vv", "auftr", "vers"}) {
            const auto head = keptRows(0, table);
            for (int o = 1; o < kOffices; ++o) {
                const auto other = keptRows(o, table);
                if (other == head) continue;
                std::string text = std::string(table) + ": " + officeName(o) + " hält andere Sätze als das Hauptbüro";
                for (const auto& r : head)
                    if (!std::count(other.begin(), other.end(), r)) text += "\n  nur im Hauptbüro: " + r;
                for (const auto& r : other)
                    if (!std::count(head.begin(), head.end(), r)) text += "\n  nur im " + officeName(o) + ": " + r;
                return text;
            }
        }
        for (int o = 0; o < kOffices; ++o) {
            for (const auto& row : tableAt(o, "best")) {
                actAs(o);
                table::Table& t = use(9, "best");
                const int name = t.fieldPos("NAME") - 1, contact = t.fieldPos("ANSP_NAME") - 1;
                table::areas().closeAll();
                if (exchange::markedName(row[std::size_t(name)]) != exchange::markedName(row[std::size_t(contact)]))
                    return officeName(o) + ": Fall " + allTrim(str(row[0].numOr(0), 7, 0)) + " mit einem Namen markiert (\"" +
                           rTrim(row[std::size_t(name)].strOr()) + "\", \"" + rTrim(row[std::size_t(contact)].strOr()) + "\")";
            }
            actAs(o);
            if (auto notShown = testing::lostValueNotShown(exchange::dataDirectory() + std::string(exchange::kConflictLogName)))
                return "Konfliktbildschirm " + officeName(o) + ": " + *notShown;
        }
        return std::nullopt;
    }

    std::optional<std::string> run(const std::vector<Step>& steps) {
        TearDown();
        SetUp();
        edits.clear();
        seen.clear();
        gaveWay_.clear();
        deletionGaveWay_.clear();
        deleters_.clear();
        renumbered_.clear();
        invoiced = false;
        watching_ = true;
        watch(-1);
        int now = 0;
        for (std::size_t i = 0; i < steps.size(); ++i) {
            now += steps[i].later;
            setClock(now);
            now_ = now;
            play(steps[i]);
            if (::testing::Test::HasFailure())
                return "nach Schritt " + std::to_string(i + 1) + ": " + describe(steps[i]) + " ist gescheitert";
        }
        exchangeAll();
        watching_ = false;
        if (auto fault = faultAtTheEnd()) return "am Ende: " + *fault;
        if (auto lost = lossNotShownWhereDecided()) return "am Ende: " + *lost;
        if (auto lost = rowsLostWithStandingCase()) return "am Ende: " + *lost;
        return std::nullopt;
    }
};

// The conflict screen's rows of an office, one text.
inline std::string screenText(const std::string& logPath) {
    std::string out;
    for (const auto& rows : exchange::conflictRows(exchange::readConflictLog(logPath)))
        for (const auto& row : rows) out += row + "\n";
    return out;
}

class DeletionSequenceTest : public DeletionConvergeTest {
protected:
    // The log lines (users left out) of an office that name `field` of case `key`.
    std::vector<std::string> linesOf(int office, const std::string& key, const std::string& field) {
        std::vector<std::string> out;
        for (const auto& l : conflictsAt(office))
            if (l.starts_with("best;" + key + ";" + field + ";")) out.push_back(l);
        return out;
    }
    std::string screenAt(int office) {
        actAs(office);
        return screenText(exchange::dataDirectory() + std::string(exchange::kConflictLogName));
    }
    // Whether office `o` keeps case `order` (its check run would not remove it).
    bool keeps(int o, double order) {
        for (const auto& row : keptRows(o, "best"))
            if (row.starts_with("AUFTRNR=" + allTrim(str(order, 16, 2)) + ";")) return true;
        return false;
    }
};

}  // namespace qvrx::deletionmodel
