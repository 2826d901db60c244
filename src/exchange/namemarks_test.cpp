// A case's two deletion marks are never left out of step, and a renumbering's old number stays
// gone after a kill, at four offices:
//   - a user types over one name of a case held deleted: the deletion is taken back as one change,
//     the case stands at every office unmarked, the deletion that gave way is logged everywhere,
//     also after a deletion of it taken back inside its step left nothing for that save;
//   - a renumbering killed at any step of it ends at every office whole (completed at the next start,
//     so an edit of the old number from another office is lost to it there as everywhere) or, killed
//     before the case record took its new number, not at all;
//   - a case or contract left with one name marked by an older version is mended by the check run's
//     step: the mark comes off, the same rows at every office, the repair on the conflict screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>

#include "exchange/conflictlog.h"
#include "exchange/deletions.h"
#include "exchange/namemarks.h"
#include "exchange/offices_testhelper.h"
#include "exchange/ownstamps.h"
#include "exchange/snapshot.h"
#include "exchange/startup.h"
#include "exchange/stamps.h"
#include "exchange/tfiles.h"
#include "exchange/trackedsave.h"
#include "exchange/tracking.h"
#include "platform/core/codepage.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/os/files.h"
#include "platform/table/workareas.h"
#include "platform/table/writestep.h"
#include "state/settings.h"

namespace qvrx {
namespace {

constexpr int kCaseArea = 1;
constexpr double kContract = 777777;

// ---- The rules, walked over cases, contracts and letters ------------------------------------------

TEST(NameMarksRuleTest, ADeletionIsTakenBackOnlyWhenASaveUnmarksOneNameOfACaseHeldDeleted) {
    struct Row {
        const char* table;
        const char *nameBefore, *contactBefore, *nameAfter, *contactAfter;
        bool takenBack, oneMarkedAfter;
    };
    const Row rows[] = {
        {"best", "#Alt", "#Kern", "Berg", "#Kern", true, true},
        {"best", "#Alt", "#Kern", "#Alt", "Berg", true, true},
        {"vbest", "#Alt", "#Kern", "Alt", "#Kern", true, true},
        {"vbest", "#Alt", "#", "#Alt", "", true, true},
        {"best", "#Alt", "#Kern", "Alt", "Kern", false, false},    // both taken off: no mark left alone
        {"best", "#Alt", "#Kern", "#Berg", "#Kern", false, false}, // still deleted
        {"best", "Alt", "#Kern", "Berg", "#Kern", false, true},    // not deleted before
        {"best", "Alt", "Kern", "#Alt", "Kern", false, true},
        {"vv", "#Alt", "#Kern", "Berg", "#Kern", false, true},     // letters are marked otherwise
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.table) + " " + r.nameBefore + "/" + r.contactBefore + " -> " + r.nameAfter + "/" +
                     r.contactAfter);
        auto of = [](const char* name, const char* contact) {
            return [=](std::string_view f) { return Value(std::string(f == "NAME" ? name : f == "ANSP_NAME" ? contact : "")); };
        };
        EXPECT_EQ(exchange::takesDeletionBack(r.table, of(r.nameBefore, r.contactBefore), of(r.nameAfter, r.contactAfter)),
                  r.takenBack);
        EXPECT_EQ(exchange::oneNameMarked(of(r.nameAfter, r.contactAfter)), r.oneMarkedAfter);
    }
}

// ---- Four offices -------------------------------------------------------------------------------

class NameMarksTest : public testing::OfficesTest {
protected:
    // The live records of a table at an office that its check run keeps (not both names marked;
    // `deleted`: those too), the tracking fields left out (each office stamps its own writes
    // there), sorted.
    std::vector<std::string> rowsAt(int office, const std::string& table, bool deleted = false) {
        actAs(office);
        std::vector<std::string> names;
        {
            table::Table& t = use(9, table);
            for (int i = 1; i <= t.fieldCount(); ++i) names.push_back(upper(t.field(i).name));
            table::areas().closeAll();
        }
        std::vector<std::string> out;
        for (const auto& row : tableAt(office, table)) {
            std::string text;
            for (std::size_t f = 0; f < row.size(); ++f) {
                if (names[f].starts_with("TT")) continue;
                const Value& v = row[f];
                text += names[f] + "=" +
                        (v.isString() ? rTrim(v.str()) : v.isNumber() ? allTrim(str(v.numOr(0), 16, 2)) : v.isDate() ? dtos(v.date()) : "") +
                        ";";
            }
            if (deleted || text.find(";NAME=#") == std::string::npos || text.find(";ANSP_NAME=#") == std::string::npos)
                out.push_back(text);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    // The row of `order` at an office ("" when it holds none).
    std::string rowOf(int office, const std::string& table, double order, bool deleted = false) {
        for (const auto& row : rowsAt(office, table, deleted))
            if (row.starts_with("AUFTRNR=" + allTrim(str(order, 16, 2)) + ";")) return row;
        return {};
    }
    // Every office holds the same rows of the table as the head office.
    void expectSameRowsEverywhere(const std::string& table) {
        const auto head = rowsAt(0, table);
        for (int o = 1; o < kOffices; ++o) EXPECT_EQ(rowsAt(o, table), head) << table << " " << codeOf(o);
    }
    // The log lines (users left out) of an office that name `field` of `key`.
    std::vector<std::string> linesOf(int office, const std::string& table, const std::string& key, const std::string& field) {
        std::vector<std::string> out;
        for (const auto& l : conflictsAt(office))
            if (l.starts_with(table + ";" + key + ";" + field + ";")) out.push_back(l);
        return out;
    }
    std::string screenAt(int office) {
        actAs(office);
        std::string out;
        for (const auto& rows : exchange::conflictRows(exchange::readConflictLog(exchange::dataDirectory() +
                                                                                 std::string(exchange::kConflictLogName))))
            for (const auto& row : rows) out += row + "\n";
        return out;
    }

    // The record number of a live case at the office acting now, or 0.
    std::uint32_t recordOf(const std::string& table, double order) {
        table::Table& t = use(kCaseArea, table);
        std::uint32_t found = 0;
        for (std::uint32_t r = 1; r <= t.lastRec() && !found; ++r) {
            t.goTo(r);
            if (!t.deleted() && t.get("AUFTRNR").numOr(0) == order) found = r;
        }
        table::areas().closeAll();
        return found;
    }
    // The case form's save of fields of a case or contract (kind "V") at an office.
    void save(int office, const std::string& table, double order, const std::vector<std::pair<std::string, Value>>& fields) {
        actAs(office);
        const std::uint32_t rec = recordOf(table, order);
        ASSERT_NE(rec, 0u) << table << " " << order;
        use(kCaseArea, table);
        saveLikeForm(kCaseArea, rec, fields, table == "vbest" ? "V" : "B");
        table::areas().closeAll();
    }
    // The case form's deletion of the case alone: its mark recorded as its last change, then the
    // record deleted.
    void deleteCase(int office, double order) {
        actAs(office);
        const std::uint32_t rec = recordOf("best", order);
        ASSERT_NE(rec, 0u);
        use(kCaseArea, "best");
        markAndDeleteCase(kCaseArea, rec);
        table::areas().closeAll();
    }
    // The case form's renumbering (Ctrl+Shift+End): noted underway, the record under its new
    // number, the renumbering recorded (`upTo` ends it earlier, as a kill would).
    enum class Renumbered { Noted, Record, Whole };
    void renumberCase(int office, double order, double newOrder, Renumbered upTo = Renumbered::Whole) {
        actAs(office);
        const std::uint32_t rec = recordOf("best", order);
        ASSERT_NE(rec, 0u);
        table::Table& cases = use(kCaseArea, "best");
        cases.goTo(rec);
        exchange::noteRenumberingUnderway("best", order, rec);
        const Value before = SATZGET(kCaseArea, rec);
        if (upTo != Renumbered::Noted) {
            cases.put("AUFTRNR", Value(newOrder));
            cases.commit();
        }
        if (upTo == Renumbered::Whole) EXPECT_TRUE(trackRenumbering(kCaseArea, rec, before, "B"));
        table::areas().closeAll();
    }
    // The note of a renumbering underway of `order` at the office acting now.
    std::string underwayNote(double order) { return exchange::dataDirectory() + "TTFL\\U" + strZero(order, 7, 0) + ".TXT"; }
    // A name marked as an older version left it: written into the table, recorded nowhere.
    void markAsOlderVersion(int office, const std::string& table, double order, const std::string& field) {
        actAs(office);
        const std::uint32_t rec = recordOf(table, order);
        ASSERT_NE(rec, 0u);
        table::Table& t = use(kCaseArea, table);
        t.goTo(rec);
        t.put(field, Value("#" + rTrim(t.get(field).strOr())));
        t.commit();
        table::areas().closeAll();
    }
    // The check run's step at an office: the cases or contracts with one name marked mended.
    int checkRunStep(int office, const std::string& table) {
        actAs(office);
        use(9, table);
        table::areas().select(9);
        const int mended = exchange::takeSingleMarksOff(table);
        table::areas().closeAll();
        return mended;
    }

    // Takes the last triple out of a change log of the office acting now (a save killed before it).
    void cutLastTriple(const std::string& log) {
        const std::string path = exchange::dataDirectory() + log;
        const std::uint32_t count = recordCount(path);
        ASSERT_GE(count, 3u) << log;
        ASSERT_TRUE(exchange::cutTableBack(path, count - 3)) << log;
    }
    exchange::Stamp storeStamp(int office, const std::string& table, const std::string& key, std::string_view field) {
        actAs(office);
        auto store = exchange::StampStore::open(exchange::dataDirectory());
        EXPECT_TRUE(store);
        return store ? store->current(table, key, std::string(field)) : exchange::Stamp{};
    }
};

// Every office holds case 0234567 deleted by E (both names marked; E has deleted its record); a
// user at DU opens it and types over one name, only takes the "#" off one, or changes another
// field (which every other office takes as an edit later than the deletion). The save takes the
// deletion back whole: DU holds the case with neither name marked (not "#Kern" left as contact),
// every office holds the same, and every office, DU included, logs the deletion that gave way.
TEST_F(NameMarksTest, TypingOverOneNameOfADeletedCaseTakesTheDeletionBackAtEveryOffice) {
    struct Typed {
        const char* field;
        const char* value;
        const char *name, *contact;  // what every office holds at the end
    };
    const Typed rows[] = {
        {"NAME", "Berg", "Berg", "Kern"},
        {"ANSP_NAME", "Berg", "Alt", "Berg"},
        {"NAME", "Alt", "Alt", "Kern"},  // only the mark taken off
        {"VORNAME", "Berg", "Alt", "Kern"},  // another field: both marks stay until the save
    };
    const double order = testing::kCaseOrders[1];
    for (const Typed& typed : rows) {
        SCOPED_TRACE(std::string(typed.field) + " := " + typed.value);
        TearDown();
        SetUp();
        setClock(1);
        save(0, "best", order, {{"ANSP_NAME", Value("Kern")}});
        exchangeAll();
        setClock(5);
        deleteCase(1, order);
        exchangeAll();
        for (int o : {0, 2, 3}) EXPECT_NE(rowOf(o, "best", order, true).find(";NAME=#Alt;"), std::string::npos) << codeOf(o);
        setClock(20);
        save(2, "best", order, {{typed.field, Value(typed.value)}});
        const std::string atDu = rowOf(2, "best", order);
        EXPECT_NE(atDu.find(std::string(";NAME=") + typed.name + ";"), std::string::npos) << atDu;
        EXPECT_NE(atDu.find(std::string(";ANSP_NAME=") + typed.contact + ";"), std::string::npos) << atDu;
        exchangeAll();
        expectSameRowsEverywhere("best");
        const std::string date = clockDate();
        for (int o = 0; o < kOffices; ++o) {
            SCOPED_TRACE(codeOf(o));
            const std::string row = rowOf(o, "best", order);
            EXPECT_NE(row.find(std::string(";NAME=") + typed.name + ";"), std::string::npos) << row;
            EXPECT_NE(row.find(std::string(";ANSP_NAME=") + typed.contact + ";"), std::string::npos) << row;
            EXPECT_EQ(row.find('#'), std::string::npos) << row;
            EXPECT_EQ(linesOf(o, "best", "0234567", "Löschung"),
                      (std::vector<std::string>{"best;0234567;Löschung;Fall bleibt;" + sys(2) + ";" + date + ";10:00:20;gelöscht;" + sys(1) + ";" + date +
                                                ";10:00:05"}));
            const std::string screen = screenAt(o);
            EXPECT_NE(screen.find("Fall bleibt"), std::string::npos) << screen;
            EXPECT_NE(screen.find("gelöscht"), std::string::npos) << screen;
        }
    }
}

// E deletes the case; GE, where the deletion has not arrived yet, changes the first name, which
// takes the deletion back at every office that takes the change in; DU, still holding the case
// deleted, deletes it again. The second deletion is later than GE's change: the case is gone at
// every office, DU included, and GE's change is logged as lost everywhere.
TEST_F(NameMarksTest, ACaseHeldDeletedDeletedAgainIsGoneEverywhereAfterAnEditElsewhere) {
    const double order = testing::kCaseOrders[1];
    setClock(1);
    save(0, "best", order, {{"ANSP_NAME", Value("Kern")}});
    exchangeAll();
    setClock(5);
    deleteCase(1, order);
    ASSERT_TRUE(branchExchange(1));
    headIntake(1);
    distribute();
    ASSERT_TRUE(branchExchange(2));  // DU holds the case deleted
    EXPECT_NE(rowOf(2, "best", order, true).find(";NAME=#Alt;"), std::string::npos);
    setClock(10);
    save(3, "best", order, {{"VORNAME", Value("Berg")}});  // GE has not seen the deletion
    setClock(20);
    deleteCase(2, order);
    exchangeAll();
    const std::string date = clockDate();
    for (int o = 0; o < kOffices; ++o) {
        SCOPED_TRACE(codeOf(o));
        EXPECT_EQ(rowOf(o, "best", order), "") << "the case stands: " << rowOf(o, "best", order);
        const std::string held = rowOf(o, "best", order, true);
        if (!held.empty()) {
            EXPECT_NE(held.find(";NAME=#Alt;"), std::string::npos) << held;
            EXPECT_NE(held.find(";ANSP_NAME=#Kern;"), std::string::npos) << held;
        }
        const auto lost = linesOf(o, "best", "0234567", "VORNAME");
        EXPECT_TRUE(std::any_of(lost.begin(), lost.end(), [&](const std::string& l) {
            return l.starts_with("best;0234567;VORNAME;gelöscht;" + sys(2) + ";" + date + ";10:00:20;") && l.ends_with(";Berg;" + sys(3) + ";" + date + ";10:00:10");
        })) << ::testing::PrintToString(lost);
    }
}

// DU, holding the case deleted by E, deletes it again; the deletion's step is taken back after the
// case's marks were written and before its save was recorded (an error breaks it off), with the
// stamp its saves were to share already taken. Nothing of that step stays at DU: a name typed over
// at DU afterwards takes the deletion back as one change (both names unmarked, not "#Kern" left as
// the contact), stamped with the moment of that save, as every office logs it.
TEST_F(NameMarksTest, ADeletionTakenBackInsideItsStepLeavesNoMarkForTheNextSave) {
    const double order = testing::kCaseOrders[1];
    setClock(1);
    save(0, "best", order, {{"ANSP_NAME", Value("Kern")}});
    exchangeAll();
    setClock(5);
    deleteCase(1, order);
    exchangeAll();
    setClock(10);
    actAs(2);
    const std::uint32_t rec = recordOf("best", order);
    ASSERT_NE(rec, 0u);
    table::Table& cases = use(kCaseArea, "best");
    bool brokenOff = false;
    try {
        auto step = exchange::beginDataStep("Auftrag 234567 löschen");
        exchange::shareCaseDeletionStamp(order);
        table::areas().select(kCaseArea);
        cases.goTo(rec);
        exchange::markForDeletion(cases);
        cases.commit();
        throw std::runtime_error("abgebrochen");
    } catch (const std::runtime_error&) {
        brokenOff = true;
    }
    ASSERT_TRUE(brokenOff);
    EXPECT_FALSE(table::WriteStep::active());
    setClock(20);
    table::areas().select(kCaseArea);
    cases.goTo(rec);
    saveLikeForm(kCaseArea, rec, {{"NAME", Value("Berg")}});
    table::areas().closeAll();
    const std::string atDu = rowOf(2, "best", order);
    EXPECT_NE(atDu.find(";NAME=Berg;"), std::string::npos) << atDu;
    EXPECT_NE(atDu.find(";ANSP_NAME=Kern;"), std::string::npos) << atDu;
    const std::string date = clockDate();
    EXPECT_EQ(linesOf(2, "best", "0234567", "Löschung"),
              (std::vector<std::string>{"best;0234567;Löschung;Fall bleibt;" + sys(2) + ";" + date + ";10:00:20;gelöscht;" +
                                        sys(1) + ";" + date + ";10:00:05"}));
    exchangeAll();
    expectSameRowsEverywhere("best");
}

// The same at DU, where the user also gives the deleted case a new number in that save: the case
// stands under its new number with neither name marked at every office; its old number stays
// deleted everywhere.
TEST_F(NameMarksTest, ADeletedCaseRenumberedWithOneNameTypedOverStandsUnderItsNewNumberUnmarked) {
    const double order = testing::kCaseOrders[1], newOrder = 456789;
    setClock(1);
    save(0, "best", order, {{"ANSP_NAME", Value("Kern")}});
    exchangeAll();
    setClock(5);
    deleteCase(1, order);
    exchangeAll();
    setClock(20);
    actAs(2);
    const std::uint32_t rec = recordOf("best", order);
    ASSERT_NE(rec, 0u);
    table::Table& cases = use(kCaseArea, "best");
    cases.goTo(rec);
    const Value before = SATZGET(kCaseArea, rec);
    cases.put("AUFTRNR", Value(newOrder));
    cases.put("NAME", Value("Berg"));
    cases.commit();
    EXPECT_TRUE(trackRenumbering(kCaseArea, rec, before, "B"));
    table::areas().closeAll();
    exchangeAll();
    expectSameRowsEverywhere("best");
    for (int o = 0; o < kOffices; ++o) {
        SCOPED_TRACE(codeOf(o));
        EXPECT_EQ(rowOf(o, "best", order), "");
        const std::string row = rowOf(o, "best", newOrder);
        EXPECT_NE(row.find(";NAME=Berg;"), std::string::npos) << row;
        EXPECT_NE(row.find(";ANSP_NAME=Kern;"), std::string::npos) << row;
    }
}

// E renumbers case 0234567 into 0345678 (a case no letter or line carries: the form refuses the
// renumbering otherwise) and is killed at each step of it, in the order the steps reach the disk:
// the note of the renumbering underway, the case record under its new number, the old number's mark
// in its change log (the transfer table still unwritten), the transfer table with both triples, the
// new number's change log, the stamp store, the note taken off. (A kill that left both triples in
// the transfer table alone is walked too.) DU changes the first name under the old number before or
// after the renumbering. E's next start completes its own stamps and, where the record stands under
// the new number, makes the renumbering's save again where the kill cut it short; after a full
// exchange every office holds the same rows: the case under the new number only, with E's values,
// DU's change logged as lost to the renumbering; or, killed before the record took its new number,
// the case under its old number only, with DU's change, nothing logged. The note is gone, and a
// second start sends nothing more.
TEST_F(NameMarksTest, ARenumberingKilledAtAnyStepEndsWholeOrNotAtAllAtEveryOffice) {
    struct Kill {
        const char* step;
        Renumbered upTo;
        int cutTransfer, cutOldLog, cutNewLog;  // triples the kill kept from each file
        bool storeWritten, noteLeft;
        const char* renumberedAt;  // the renumbering's stamp everywhere; nullptr: not done
    };
    // Where the kill left the old number's mark in its change log, the next start knows that save
    // and the renumbering made again is one second later.
    const Kill kills[] = {
        {"nach der Notiz", Renumbered::Noted, 0, 0, 0, false, true, nullptr},
        {"nach dem Fall", Renumbered::Record, 0, 0, 0, false, true, "10:00:10"},
        {"nach dem Protokoll der alten Nummer", Renumbered::Whole, 2, 0, 1, false, true, "10:00:11"},
        {"vor dem Protokoll der neuen Nummer", Renumbered::Whole, 0, 0, 1, false, true, "10:00:10"},
        {"vor beiden Protokollen", Renumbered::Whole, 0, 1, 1, false, true, "10:00:10"},
        {"vor den Stempeln", Renumbered::Whole, 0, 0, 0, false, true, "10:00:10"},
        {"vor dem Löschen der Notiz", Renumbered::Whole, 0, 0, 0, true, true, "10:00:10"},
        {"ohne Abbruch", Renumbered::Whole, 0, 0, 0, true, false, "10:00:10"},
    };
    const double oldOrder = testing::kCaseOrders[1], newOrder = 345678;
    const std::string oldLog = exchange::changeLogName("best", oldOrder), newLog = exchange::changeLogName("best", newOrder);
    ASSERT_NE(oldLog, newLog);
    for (const Kill& kill : kills)
        for (const int editAt : {5, 15}) {
            SCOPED_TRACE(std::string("Abbruch ") + kill.step + ", Änderung um " + std::to_string(editAt));
            TearDown();
            SetUp();
            if (editAt < 10) {
                setClock(editAt);
                save(2, "best", oldOrder, {{"VORNAME", Value("Berg")}});
            }
            setClock(10);
            const auto kept = keepStore(1);
            actAs(1);
            const std::string note = underwayNote(oldOrder);
            // The note as the form writes it before the record changes.
            exchange::noteRenumberingUnderway("best", oldOrder, recordOf("best", oldOrder));
            const std::string noted = os::readTextFile(note, cp::CodePage::Cp1252).value_or("");
            ASSERT_FALSE(noted.empty());
            renumberCase(1, oldOrder, newOrder, kill.upTo);
            actAs(1);
            // A kill before the renumbering's save took the note off leaves it.
            if (kill.noteLeft && !os::exists(note)) ASSERT_TRUE(os::replaceFile(note, noted));
            EXPECT_EQ(os::exists(note), kill.noteLeft);
            if (!kill.storeWritten) restoreStore(1, kept);
            actAs(1);
            for (int i = 0; i < kill.cutTransfer; ++i) cutLastTriple("tbest.dbf");
            for (int i = 0; i < kill.cutOldLog; ++i) cutLastTriple(oldLog);
            for (int i = 0; i < kill.cutNewLog; ++i) cutLastTriple(newLog);
            if (kill.noteLeft) {
                // The next start completes the office's own stamps before anything else.
                exchange::completeOwnStamps(exchange::dataDirectory());
                table::areas().closeAll();
                EXPECT_FALSE(os::exists(note));
                const std::uint32_t sent = recordCount(exchange::dataDirectory() + "tbest.dbf");
                exchange::completeOwnStamps(exchange::dataDirectory());
                table::areas().closeAll();
                EXPECT_EQ(recordCount(exchange::dataDirectory() + "tbest.dbf"), sent) << "a second start sent more";
            }
            const exchange::Stamp renumbered = storeStamp(1, "best", "0234567", exchange::kRenumberedField);
            EXPECT_EQ(renumbered.time + " " + std::to_string(renumbered.system) + " " + renumbered.user,
                      kill.renumberedAt ? std::string(kill.renumberedAt) + " " + sys(1) + " 0345678" : std::string(" 0 "));
            if (editAt > 10) {
                setClock(editAt);
                save(2, "best", oldOrder, {{"VORNAME", Value("Berg")}});
            }
            exchangeAll();
            expectSameRowsEverywhere("best");
            const std::string date = clockDate();
            const std::string edit = editAt < 10 ? "10:00:05" : "10:00:15";
            for (int o = 0; o < kOffices; ++o) {
                SCOPED_TRACE(codeOf(o));
                const std::string oldRow = rowOf(o, "best", oldOrder), newRow = rowOf(o, "best", newOrder);
                if (!kill.renumberedAt) {
                    EXPECT_NE(oldRow.find(";VORNAME=Berg;"), std::string::npos) << oldRow;
                    EXPECT_EQ(newRow, "");
                    EXPECT_EQ(linesOf(o, "best", "0234567", "VORNAME"), std::vector<std::string>{});
                    EXPECT_EQ(screenAt(o).find("umnummeriert"), std::string::npos);
                    continue;
                }
                EXPECT_EQ(oldRow, "");
                EXPECT_NE(newRow.find(";VORNAME=Alt;"), std::string::npos) << newRow;
                EXPECT_EQ(linesOf(o, "best", "0234567", "VORNAME"),
                          (std::vector<std::string>{"best;0234567;VORNAME;umnummeriert in 0345678;" + sys(1) + ";" + date + ";" +
                                                    kill.renumberedAt + ";Berg;" + sys(2) + ";" + date + ";" + edit}));
                EXPECT_NE(screenAt(o).find("umnummeriert in 0345678"), std::string::npos);
            }
        }
}

// A pre-need contract renumbered in the form and killed once its record stood under the new
// number: the note names the contract table, and E's next start makes the renumbering's save again
// from the contracts (the case table, whose record of that number is another case, is not read).
// After the exchange every office holds the contract under its new number only.
TEST_F(NameMarksTest, AContractsRenumberingKilledAfterItsRecordIsMadeAgainFromTheContracts) {
    constexpr double newContract = 888888;
    for (int o = 0; o < kOffices; ++o) {
        actAs(o);
        addRecord("vbest", {{"AUFTRNR", Value(kContract)}, {"NAME", Value("Vogt")}});
        table::areas().closeAll();
    }
    setClock(10);
    actAs(1);
    const std::string cases = exchange::dataDirectory() + "tbest", contracts = exchange::dataDirectory() + "tvbest";
    const std::uint32_t casesSent = recordCount(cases + ".dbf");
    const std::uint32_t contractsSent = os::exists(contracts + ".dbf") ? recordCount(contracts + ".dbf") : 0;
    {
        const std::uint32_t rec = recordOf("vbest", kContract);
        table::Table& t = use(kCaseArea, "vbest");
        t.goTo(rec);
        exchange::noteRenumberingUnderway("vbest", kContract, rec);
        t.put("AUFTRNR", Value(newContract));
        t.commit();
        table::areas().closeAll();
    }
    const std::string note = exchange::dataDirectory() + "TTFL\\V0777777.TXT";
    EXPECT_TRUE(os::exists(note));
    EXPECT_EQ(exchange::completeOwnStamps(exchange::dataDirectory()), 1);
    table::areas().closeAll();
    EXPECT_FALSE(os::exists(note));
    EXPECT_EQ(recordCount(cases + ".dbf"), casesSent);
    const auto triples = records(contracts);
    ASSERT_EQ(triples.size(), std::size_t(contractsSent) + 6);
    EXPECT_EQ(triples[contractsSent + 1][0].numOr(0), kContract);
    EXPECT_EQ(triples[contractsSent + 4][0].numOr(0), newContract);
    exchangeAll();
    expectSameRowsEverywhere("vbest");
    for (int o = 0; o < kOffices; ++o) {
        SCOPED_TRACE(codeOf(o));
        EXPECT_EQ(rowOf(o, "vbest", kContract), "");
        EXPECT_NE(rowOf(o, "vbest", newContract).find(";NAME=Vogt;"), std::string::npos);
    }
}

// Every writer of a case's deletion mark writes the one mark (markedNameOf): the deletion's mark of
// the record (markForDeletion, which the case form's and the text-mode deletion and the contract
// transfer use) and a renumbering's mark of its old number in its triple. "#" before the name as
// stored, "#" alone for an empty name, a name marked already as it is, a name that fills its field
// without its last character.
TEST_F(NameMarksTest, EveryWriterOfACasesDeletionMarkWritesTheSameMark) {
    const double order = testing::kCaseOrders[1];
    actAs(1);
    table::Table& t = use(kCaseArea, "best");
    const int width = t.field(t.fieldPos("NAME")).len;
    table::areas().closeAll();
    const std::string full(std::size_t(width), 'W');
    for (const std::string& name : {std::string("Berg"), std::string(), std::string("#Berg"), full}) {
        SCOPED_TRACE("NAME=" + name);
        const std::string expected = name.starts_with('#') ? name : ("#" + name).substr(0, std::size_t(width));
        TearDown();
        SetUp();
        // The deletion at E.
        save(1, "best", order, {{"NAME", Value(name)}});
        actAs(1);
        const std::uint32_t rec = recordOf("best", order);
        table::Table& cases = use(kCaseArea, "best");
        cases.goTo(rec);
        exchange::markForDeletion(cases);
        cases.commit();
        EXPECT_EQ(rTrim(cases.get("NAME").strOr()), expected);
        EXPECT_EQ(rTrim(cases.get("ANSP_NAME").strOr()), "#");
        table::areas().closeAll();
        // The renumbering at DU: the old number's mark is the after state of its first triple.
        save(2, "best", order, {{"NAME", Value(name)}});
        actAs(2);
        const std::uint32_t before = recordCount(exchange::dataDirectory() + "tbest.dbf");
        renumberCase(2, order, 456789);
        actAs(2);
        const auto triples = records(exchange::dataDirectory() + "tbest");
        ASSERT_EQ(triples.size(), std::size_t(before) + 6);
        table::Table& base = use(kCaseArea, "best");
        const std::size_t namePos = std::size_t(base.fieldPos("NAME") - 1), contactPos = std::size_t(base.fieldPos("ANSP_NAME") - 1);
        table::areas().closeAll();
        const auto& marked = triples[std::size_t(before) + 1];
        EXPECT_EQ(marked[0].numOr(0), order);
        EXPECT_EQ(rTrim(marked[namePos].strOr()), expected);
        EXPECT_EQ(rTrim(marked[contactPos].strOr()), "#");
    }
}

// A case or contract left by an older version with one name marked, at one office or at every
// office: the check run's step of one office or of each takes the mark off through the tracked
// save, every office then holds it with neither name marked (none removes it; an office whose check
// run has not run yet gets the mark off through the exchange), and each office that mended it shows
// the repair on its conflict screen.
TEST_F(NameMarksTest, AOneNameMarkLeftByAnOlderVersionIsTakenOffEverywhereAndLogged) {
    struct Left {
        const char* table;
        const char* field;
        std::vector<int> markedAt, mendedAt;
    };
    const Left rows[] = {
        {"best", "ANSP_NAME", {2}, {2}},          {"best", "NAME", {2}, {2}},
        {"best", "ANSP_NAME", {0, 1, 2, 3}, {2}}, {"best", "NAME", {0, 1, 2, 3}, {0, 1, 2, 3}},
        {"vbest", "ANSP_NAME", {2}, {2}},         {"vbest", "NAME", {0, 1, 2, 3}, {3}},
    };
    for (const Left& left : rows) {
        SCOPED_TRACE(std::string(left.table) + " " + left.field + " markiert in " + std::to_string(left.markedAt.size()) +
                     " Büros, geprüft in " + std::to_string(left.mendedAt.size()));
        TearDown();
        SetUp();
        const double order = std::string(left.table) == "best" ? testing::kCaseOrders[1] : kContract;
        for (int o = 0; o < kOffices; ++o) {
            actAs(o);
            if (order == kContract) addRecord("vbest", {{"AUFTRNR", Value(kContract)}, {"NAME", Value("Vogt")}});
            table::areas().closeAll();
        }
        setClock(1);
        save(0, left.table, order, {{"ANSP_NAME", Value("Kern")}});
        exchangeAll();
        const std::string held = rowOf(0, left.table, order);
        const std::string markedValue = std::string(left.field) == "NAME" ? (order == kContract ? "#Vogt" : "#Alt") : "#Kern";
        for (int o : left.markedAt) markAsOlderVersion(o, left.table, order, left.field);
        setClock(30);
        for (int o : left.mendedAt) EXPECT_EQ(checkRunStep(o, left.table), 1) << codeOf(o);
        for (int o : left.mendedAt) EXPECT_EQ(checkRunStep(o, left.table), 0) << codeOf(o);  // mended once
        const auto& marked = left.mendedAt;
        exchangeAll();
        expectSameRowsEverywhere(left.table);
        const std::string key = strZero(order, 7, 0);
        for (int o = 0; o < kOffices; ++o) {
            SCOPED_TRACE(codeOf(o));
            EXPECT_EQ(rowOf(o, left.table, order), held);
            const auto lines = linesOf(o, left.table, key, "Löschung");
            if (std::find(marked.begin(), marked.end(), o) == marked.end()) {
                EXPECT_TRUE(lines.empty());
                continue;
            }
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0], std::string(left.table) + ";" + key + ";Löschung;Fall bleibt;" + std::to_string(systemOf(o)) + ";" +
                                    clockDate() + ";10:00:30;nur ein Name markiert: " + markedValue + ";;;");
            const std::string screen = screenAt(o);
            EXPECT_NE(screen.find("Fall bleibt"), std::string::npos) << screen;
            EXPECT_NE(screen.find("nur ein Name markiert: "), std::string::npos) << screen;
            EXPECT_EQ(testing::lostValueNotShown(exchange::dataDirectory() + std::string(exchange::kConflictLogName))
                          .value_or("ganz gezeigt"),
                      "ganz gezeigt");
        }
    }
}

}  // namespace
}  // namespace qvrx
