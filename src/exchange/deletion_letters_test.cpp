// A case deleted with its letters and invoice ("Löschen ... Ja") while another office edits it,
// with the offices' check runs coming between: the check run keeps a deleted case and its letters
// as they are while the deletion may still give way to an edit made elsewhere before it arrived,
// so every office ends with the same case, letters (code, paid amount) and lines whichever
// offices ran their check run when; once the deletion is older than the line merge's horizon the
// check run removes them for good.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "data/packing.h"
#include "data/repair.h"
#include "exchange/conflictlog.h"
#include "exchange/deletions.h"
#include "exchange/merge.h"
#include "exchange/offices_testhelper.h"
#include "exchange/sectionhistory.h"
#include "exchange/snapshot.h"
#include "exchange/tfiles.h"
#include "exchange/tracking.h"
#include "maintenance/checkrun.h"
#include "maintenance/common.h"
#include "maintenance/localruns.h"
#include "platform/core/clock.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/table/workareas.h"
#include "state/settings.h"

namespace qvrx {
namespace {

using testing::LineRow;
using testing::SectionLines;

constexpr int kCaseArea = 1, kLetterArea = 2, kLineArea = 3;

std::string officeName(int o) {
    static const char* names[] = {"Hauptbüro", "Filiale E", "Filiale DU", "Filiale GE"};
    return names[o];
}

// One record of the case or of one of its letters as an office holds it, deleted ones included.
struct Held {
    std::string text;      // the fields that matter, as "FIELD=value;"
    bool deleted = false;  // marked deleted in the table
    bool operator==(const Held&) const = default;
};
void PrintTo(const Held& h, std::ostream* os) { *os << h.text << (h.deleted ? " (gelöscht)" : ""); }

class DeletionWithLettersTest : public testing::OfficesTest {
protected:
    // The case 123456 has two letters (codes "A" and "B", 250.00 paid on the second) and its lines
    // at every office.
    void SetUp() override {
        OfficesTest::SetUp();
        // The packs keep what the exchange's rule keeps, as where the program starts.
        exchange::keepOpenDeletionsInPacks();
        giveTheCaseTwoLetters();
    }

    void TearDown() override {
        data::setOpenDeletions({});
        OfficesTest::TearDown();
    }

    // The record of the case at the office acting now that is not marked deleted in the table, or 0.
    std::uint32_t caseRecord(table::Table& cases, double order) {
        for (std::uint32_t r = 1; r <= cases.lastRec(); ++r) {
            cases.goTo(r);
            if (!cases.deleted() && cases.get("AUFTRNR").numOr(0) == order) return r;
        }
        return 0;
    }

    // The case form's save of one field of the case (not marked).
    void editCase(int office, const std::string& field, const std::string& value) {
        actAs(office);
        table::Table& cases = use(kCaseArea, "best");
        const std::uint32_t rec = caseRecord(cases, testing::kLineOrder);
        ASSERT_NE(rec, 0u);
        ASSERT_FALSE(exchange::markedName(cases.get("NAME")));
        table::areas().closeAll();
        caseSave(int(rec) - 1, field, value);
    }

    // "Löschen ... Ja" of the case form: the letters and lines through deleteOrderRows, then the
    // case's mark, then the case deleted.
    void deleteCase(int office) {
        actAs(office);
        table::Table& cases = use(kCaseArea, "best");
        use(kLetterArea, "vv");
        use(kLineArea, "auftr");
        const std::uint32_t rec = caseRecord(cases, testing::kLineOrder);
        ASSERT_NE(rec, 0u);
        deleteCaseRows(testing::kLineOrder, kLetterArea, kLineArea);
        markAndDeleteCase(kCaseArea, rec);
        table::areas().closeAll();
    }

    // A run of an office's upkeep on the data directory the program's variable names, with nothing
    // said to the user.
    template <typename Run>
    void upkeepAt(int office, Run run) {
        actAs(office);
        const auto kept = vars::find("cDatver");
        vars::setPublic("cDatver", Value(settings().cDatver.get()));
        std::vector<std::string> said;
        const auto previous = maintenance::setMessageHook([&](const std::string& text) { said.push_back(text); });
        run();
        maintenance::setMessageHook(previous);
        if (kept) vars::setPublic("cDatver", *kept);
        else vars::release("cDatver");
        table::areas().closeAll();
        EXPECT_EQ(said, std::vector<std::string>{}) << officeName(office);
    }

    // The check run of an office (its main run, as "j" starts it).
    void checkRun(int office) {
        upkeepAt(office, [] { EXPECT_TRUE(maintenance::checkRunMain()); });
    }

    // The repair routine REORG of an office (it packs the cases, letters, lines and addresses), or
    // its local-copy run (INEUXC: at a branch its tables are the data directory's).
    void reorg(int office, bool localRun = false) {
        upkeepAt(office, [localRun] {
            if (localRun) INEUXC();
            else REORG();
        });
    }

    // The records of the case's order in `table` at an office, deleted ones included, in the
    // order of their key.
    std::vector<Held> heldAt(int office, const std::string& table, const std::vector<std::string>& fields) {
        actAs(office);
        table::Table& t = use(9, table);
        std::vector<Held> out;
        table::sets::setDeletedHidden(false);
        for (std::uint32_t r = 1; r <= t.lastRec(); ++r) {
            t.goTo(r);
            if (t.get("AUFTRNR").numOr(0) != testing::kLineOrder) continue;
            std::string text;
            for (const auto& f : fields) {
                const Value v = t.get(f);
                text += f + "=" + (v.isNumber() ? allTrim(str(v.numOr(0), 16, 2)) : rTrim(v.strOr())) + ";";
            }
            out.push_back({text, t.deleted()});
        }
        table::sets::setDeletedHidden(true);
        table::areas().closeAll();
        std::sort(out.begin(), out.end(), [](const Held& a, const Held& b) { return a.text < b.text; });
        return out;
    }
    std::vector<Held> caseAt(int office) { return heldAt(office, "best", {"NAME", "ANSP_NAME", "VORNAME", "BERUF"}); }
    std::vector<Held> lettersAt(int office) { return heldAt(office, "vv", {"BB", "KENNZAB", "BEZ_BETRAG"}); }

    // The conflict-log lines (users left out) of an office that name `field` of the case.
    std::vector<std::string> logged(int office, const std::string& table, const std::string& field) {
        std::vector<std::string> out;
        for (const auto& l : conflictsAt(office))
            if (l.starts_with(table + ";0123456") && l.find(";" + field + ";") != std::string::npos) out.push_back(l);
        return out;
    }
};

// The REORG runs and local-copy runs of a row, as {office, local run}.
std::vector<std::pair<int, bool>> runsAfterAMonth(const std::set<int>& reorgs, const std::set<int>& localRuns) {
    std::vector<std::pair<int, bool>> runs;
    for (int o : reorgs) runs.emplace_back(o, false);
    for (int o : localRuns) runs.emplace_back(o, true);
    return runs;
}

// The case's lines as every office starts with them, and their sum.
const SectionLines& allLines() {
    static const SectionLines all = {{"0", {{"Sarg", 900}, {"Urne", 300}}}, {"2", {{"Grab", 500}}},
                                     {"A", {{"Blumen", 80}}}, {"3", {{"Friedhof", 200}}}};
    return all;
}
double sumOf(const SectionLines& lines) {
    double sum = 0;
    for (const auto& [section, rows] : lines)
        for (const auto& r : rows) sum += r.amount;
    return sum;
}

// The deleting office (the head office or branch E) changes the case's occupation, then deletes
// the case with its letters and lines; DU changes the first name, before or after the deletion,
// without having received it. The deletion reaches every office but DU; some offices run their
// check run; then DU's change arrives everywhere, and some run theirs again. Edit later: every
// office holds the case whole (the deleting office's occupation, DU's first name, no mark), both
// letters with their codes and paid amount, every line; the deletion is logged everywhere; check
// runs change nothing of it, also after the horizon. Deletion later: the case is marked (or deleted
// at the deleting office) with its letters, its lines are gone, DU's first name is logged as lost
// everywhere, and once the deletion is older than the horizon the check run removes the case and
// its letters everywhere. The repair routine REORG, where it runs before DU's change arrives,
// keeps what the check run keeps; a month later it packs away what the deletion took.
TEST_F(DeletionWithLettersTest, ACheckRunBeforeALaterEditArrivesKeepsTheCaseAndItsLettersForIt) {
    struct Row {
        bool editLater;
        int deleter;
        std::set<int> checkBefore;  // offices whose check run comes before DU's change reaches them
        std::set<int> checkAfter;   // offices whose check run comes after every change arrived
        std::set<int> reorgBefore = {};  // offices whose REORG comes before DU's change reaches them
        std::set<int> localBefore = {};  // branches whose local-copy run comes before it
    };
    const std::set<int> all = {0, 1, 2, 3};
    const std::vector<Row> rows = {
        {true, 0, {0}, {}},      {true, 0, {0, 1, 3}, all}, {true, 1, {1}, {}},       {true, 1, all, all},
        {true, 0, {}, {}},       {false, 0, {0}, {}},       {false, 0, all, all},     {false, 1, {1, 2}, {1}},
        {true, 1, {}, {}, {1}},  {true, 0, {}, {}, {0}},    {true, 1, {3}, {1}, all}, {false, 1, {}, {}, {1}},
        {false, 0, {}, all, {0, 2}}, {true, 1, {}, {}, {}, {1}}, {false, 1, {}, {}, {}, {1}},
    };
    for (const Row& row : rows) {
        std::string name = std::string(row.editLater ? "Änderung später" : "Löschung später") + ", gelöscht im " +
                           officeName(row.deleter) + ", Prüflauf vorher:";
        for (int o : row.checkBefore) name += " " + officeName(o);
        name += ", nachher:";
        for (int o : row.checkAfter) name += " " + officeName(o);
        name += ", REORG vorher:";
        for (int o : row.reorgBefore) name += " " + officeName(o);
        name += ", lokaler Prüflauf vorher:";
        for (int o : row.localBefore) name += " " + officeName(o);
        SCOPED_TRACE(name);
        TearDown();
        SetUp();
        const int deleterSystem = systemOf(row.deleter);
        setClock(2);
        editCase(row.deleter, "BERUF", "Neu");
        const int deleteAt = row.editLater ? 5 : 10, editAt = row.editLater ? 10 : 5;
        setClock(std::min(deleteAt, editAt));
        if (row.editLater) deleteCase(row.deleter);
        else editCase(2, "VORNAME", "Berg");
        setClock(std::max(deleteAt, editAt));
        if (row.editLater) editCase(2, "VORNAME", "Berg");
        else deleteCase(row.deleter);
        // The deletion reaches every office but DU.
        if (row.deleter != 0) {
            branchExchange(row.deleter);
            headIntake(row.deleter);
        }
        distribute();
        for (int b : {1, 3}) branchExchange(b);
        for (int o : row.checkBefore) checkRun(o);
        for (int o : row.reorgBefore) reorg(o);
        for (int o : row.localBefore) reorg(o, true);
        // DU's change reaches every office, and DU the deletion.
        branchExchange(2);
        headIntake(2);
        distribute();
        exchangeAll();
        for (int o : row.checkAfter) checkRun(o);

        const std::string date = clockDate();
        auto at = [](int second) { return "10:00:" + std::string(second < 10 ? "0" : "") + std::to_string(second); };
        const std::string deletion = "gelöscht;" + std::to_string(deleterSystem) + ";" + date + ";" + at(deleteAt);
        const std::vector<Held> standing = {{"NAME=Alt;ANSP_NAME=;VORNAME=Berg;BERUF=Neu;", false}};
        const std::vector<Held> letters = {{"BB=01;KENNZAB=A;BEZ_BETRAG=0.00;", false},
                                           {"BB=02;KENNZAB=B;BEZ_BETRAG=250.00;", false}};
        for (int o = 0; o < kOffices; ++o) {
            SCOPED_TRACE(officeName(o));
            const auto lines = linesAt(o);
            if (row.editLater) {
                EXPECT_EQ(caseAt(o), standing);
                EXPECT_EQ(lettersAt(o), letters);
                EXPECT_EQ(lines, allLines());
                EXPECT_DOUBLE_EQ(sumOf(lines), 900 + 300 + 500 + 80 + 200);
                EXPECT_EQ(logged(o, "best", "Löschung"),
                          (std::vector<std::string>{"best;0123456;Löschung;Fall bleibt;" + sys(2) + ";" + date + ";" + at(editAt) + ";" +
                                                    deletion}));
            } else {
                // Marked for the check run; deleted in the table at the deleting office.
                const bool gone = o == row.deleter;
                EXPECT_EQ(caseAt(o), (std::vector<Held>{{"NAME=#Alt;ANSP_NAME=#;VORNAME=Berg;BERUF=Neu;", gone}}));
                EXPECT_EQ(lettersAt(o), (std::vector<Held>{{"BB=01;KENNZAB=#;BEZ_BETRAG=0.00;", gone},
                                                           {"BB=02;KENNZAB=#;BEZ_BETRAG=250.00;", gone}}));
                for (const auto& [section, r] : lines) EXPECT_TRUE(r.empty()) << section;
                EXPECT_DOUBLE_EQ(sumOf(lines), 0.0);
                EXPECT_EQ(logged(o, "best", "VORNAME"),
                          (std::vector<std::string>{"best;0123456;VORNAME;" + deletion + ";Berg;" + sys(2) + ";" + date + ";" + at(editAt)}));
            }
        }
        // A month later: the deletion can no longer give way, and the check run removes what it
        // took; a case that stands stays whole.
        clock::setFake(addDays(today(), exchange::SectionHistory::kHorizonDays + 1), 36000 * 100);
        for (const auto& [o, localRun] : runsAfterAMonth(row.reorgBefore, row.localBefore)) {
            reorg(o, localRun);
            if (o != row.deleter || row.editLater) continue;
            SCOPED_TRACE(localRun ? "lokaler Prüflauf nach einem Monat" : "REORG nach einem Monat");
            EXPECT_EQ(caseAt(o), std::vector<Held>{});
            EXPECT_EQ(lettersAt(o), std::vector<Held>{});
        }
        for (int o = 0; o < kOffices; ++o) checkRun(o);
        for (int o = 0; o < kOffices; ++o) {
            SCOPED_TRACE(officeName(o) + " nach einem Monat");
            const auto lines = linesAt(o);
            EXPECT_EQ(caseAt(o), row.editLater ? standing : std::vector<Held>{});
            EXPECT_EQ(lettersAt(o), row.editLater ? letters : std::vector<Held>{});
            EXPECT_DOUBLE_EQ(sumOf(lines), row.editLater ? 900 + 300 + 500 + 80 + 200 : 0.0);
        }
    }
}

// A case without letters (its lines only), deleted at branch E and the deletion distributed; the
// head office's user types a name over "#Alt" and so takes the deletion back. The head office has
// the case's lines back by its next merge (of a hand-over that holds nothing of the case) or by
// its check run, whichever comes first, and every office ends with the case and every line.
TEST_F(DeletionWithLettersTest, ACaseWithoutLettersTakenBackAtTheHeadOfficeHasItsLinesBackThereAtOnce) {
    for (const bool checkRunFirst : {false, true}) {
        SCOPED_TRACE(checkRunFirst ? "Prüflauf im Hauptbüro" : "nächste Übernahme im Hauptbüro");
        TearDown();
        SetUp();
        // The case's letters removed at every office (a case that never had any): deleted and packed
        // away by each office's check run.
        for (int o = 0; o < kOffices; ++o) {
            actAs(o);
            table::Table& letters = use(kLetterArea, "vv");
            for (std::uint32_t r = 1; r <= letters.lastRec(); ++r) {
                letters.goTo(r);
                if (letters.get("AUFTRNR").numOr(0) == testing::kLineOrder) letters.deleteRecord();
            }
            letters.commit();
            table::areas().closeAll();
            checkRun(o);
        }
        setClock(5);
        deleteCase(1);
        exchangeAll();
        for (const auto& [section, rows] : linesAt(0)) ASSERT_TRUE(rows.empty()) << section;
        setClock(10);
        actAs(0);
        const std::uint32_t rec = caseRecord(use(kCaseArea, "best"), testing::kLineOrder);
        table::areas().closeAll();
        ASSERT_NE(rec, 0u);
        caseSave(int(rec) - 1, "NAME", "Berg");
        if (checkRunFirst) {
            checkRun(0);
        } else {
            // GE hands over a change of the other case only.
            setClock(12);
            actAs(3);
            caseSave(1, "BERUF", "Neu");
            branchExchange(3);
            headIntake(3);
        }
        EXPECT_EQ(linesAt(0), allLines());
        EXPECT_DOUBLE_EQ(sumOf(linesAt(0)), 900 + 300 + 500 + 80 + 200);
        exchangeAll();
        for (int o = 0; o < kOffices; ++o) {
            SCOPED_TRACE(officeName(o));
            EXPECT_EQ(caseAt(o), (std::vector<Held>{{"NAME=Berg;ANSP_NAME=;VORNAME=Alt;BERUF=Alt;", false}}));
            EXPECT_EQ(lettersAt(o), std::vector<Held>{});
            const auto lines = linesAt(o);
            EXPECT_EQ(lines, allLines());
            EXPECT_DOUBLE_EQ(sumOf(lines), 900 + 300 + 500 + 80 + 200);
        }
    }
}

// Branch E deletes the case with its letters; DU, before or after the deletion and without having
// received it, changes a letter: the second letter's code, the first letter's street, or a payment
// of 100.00 booked on the first letter. The case's deletion stands (no edit of the case is later),
// so the letter edit goes with the case: every office holds both letters marked, and logs the edit
// as lost to the deletion, whichever it received first.
TEST_F(DeletionWithLettersTest, ALetterEditThatTheCasesStandingDeletionKeepsAwayIsLoggedAsLostEverywhere) {
    struct Row {
        const char* what;
        bool editLater;
        int letter;  // 0: the first letter ("01"), 2: the second ("02"), as the table holds them
        std::string field, value, logged;
    };
    const std::vector<Row> rows = {
        {"Kennzeichen", true, 2, "KENNZAB", "C", "C"},
        {"Kennzeichen", false, 2, "KENNZAB", "C", "C"},
        {"Straße", true, 0, "STRASSE", "Neuweg", "Neuweg"},
        {"Zahlung", true, 0, "BEZ_BETRAG", "", "100.00"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.what) + (row.editLater ? ", Änderung später" : ", Löschung später"));
        TearDown();
        SetUp();
        const int deleteAt = row.editLater ? 5 : 10, editAt = row.editLater ? 10 : 5;
        auto editLetter = [&] {
            actAs(2);
            if (row.field == "BEZ_BETRAG") postPayments({{0, 100, 0, ""}});
            else letterSave(row.letter, row.field, row.value, false);
        };
        setClock(std::min(deleteAt, editAt));
        if (row.editLater) deleteCase(1);
        else editLetter();
        setClock(std::max(deleteAt, editAt));
        if (row.editLater) editLetter();
        else deleteCase(1);
        exchangeAll();
        const std::string date = clockDate();
        const std::string key = row.letter == 0 ? "0123456/01" : "0123456/02";
        for (int o = 0; o < kOffices; ++o) {
            SCOPED_TRACE(officeName(o));
            EXPECT_EQ(lettersAt(o), (std::vector<Held>{{"BB=01;KENNZAB=#;BEZ_BETRAG=" +
                                                            std::string(row.field == "BEZ_BETRAG" ? "100.00" : "0.00") + ";",
                                                        o == 1},
                                                       {"BB=02;KENNZAB=#;BEZ_BETRAG=250.00;", o == 1}}));
            const auto lines = logged(o, "vv", row.field);
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0], "vv;" + key + ";" + row.field + ";gelöscht;" + sys(1) + ";" + date + ";10:00:" +
                                    (deleteAt < 10 ? "0" : "") + std::to_string(deleteAt) + ";" + row.logged + ";" + sys(2) + ";" + date +
                                    ";10:00:" + (editAt < 10 ? "0" : "") + std::to_string(editAt));
            // The administrator's conflict screen shows it whole, decided at this office (offices
            // by their numbers: the fixture's offices have no code table).
            actAs(o);
            const std::string logPath = exchange::dataDirectory() + std::string(exchange::kConflictLogName);
            const auto shown = testing::decisionsShown(logPath);
            EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [&](const testing::ShownDecision& d) {
                return d.field == row.field && d.decidedBy == exchange::officeCode(std::to_string(systemOf(o))) && d.kept.value == "gelöscht" &&
                       d.kept.office == "E" && d.lost.value == row.logged && d.lost.office == "DU";
            })) << [&] {
                std::string text;
                for (const auto& d : shown) text += testing::describeShown(d) + "\n";
                return text;
            }();
            EXPECT_EQ(testing::lostValueNotShown(logPath), std::nullopt);
        }
    }
}

}  // namespace
}  // namespace qvrx
