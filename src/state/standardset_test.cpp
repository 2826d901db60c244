/*
 * Checks how the standard tables are opened by mask, how a workstation claims a slot in the arb
 * table, and how a marker is turned back into a computer name. Each test starts from a newly
 * created installation on the test's drive C:. Slot contents are prepared and read back through a
 * handle of their own, apart from the work areas DATEI uses. Where a lock is in the way, the
 * installed question handler answers yes and can first run a hook, which lets a test change the
 * table or free the lock in the middle of a registration.
 */
#include "state/standardset.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "data/data_testhelper.h"
#include "data/install.h"
#include "data/opener.h"
#include "platform/core/error.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/os/drives.h"
#include "platform/os/identity.h"
#include "platform/os/lockmap.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "state/session.h"

namespace qvrx {
namespace {

// Supplies the installation, the data directory, the computer name and the question handler that
// the tests share. The titles of the questions asked are collected, so a test can also prove that
// none came up.
class StandardSetTest : public qvrx::testing::DriveCTest {
protected:
    void SetUp() override {
        DriveCTest::SetUp();
        data::createInstallation();
        os::setDefaultDirectory("C:\\XOTR\\");
        vars::setPublic("cDatver", Value("C:\\XOTR\\"));
        os::setComputerName("PC-EINS");
        // DATEI takes the workstation's name from the variable cPCName, so a test that changes the
        // computer name runs initSession again before it opens anything.
        initSession();
        // Answering yes makes the waiting routine try again. The mutex is there because
        // registrations may run on two threads; the hook runs while it is held, so a hook must not
        // lock it itself.
        previous_ = setYesNoQuestion([this](const std::string& title, const std::string&) {
            std::lock_guard lock(mu);
            questions.push_back(title);
            if (onQuestion) onQuestion();
            return true;
        });
    }
    void TearDown() override {
        // The installed handler refers to this fixture, so the earlier one goes back in before the
        // fixture is gone.
        setYesNoQuestion(previous_);
        unbindSession();
        os::setComputerName(std::nullopt);
        DriveCTest::TearDown();
    }
    // Opens a second, shared handle on arb. Its record locks compete with those of the work area,
    // which is how the tests play another workstation.
    std::unique_ptr<table::Table> openArb() {
        return table::Table::open(table::resolveTableName("C:\\XOTR\\arb", ".dbf"), table::OpenMode::Shared);
    }
    // Overwrites all six slots of the single record, including a name registered earlier in the
    // same test; an empty string makes a slot blank.
    void setSlots(const std::array<const char*, 6>& names) {
        auto t = openArb();
        t->goTop();
        for (int i = 0; i < 6; ++i) t->put("TEXT1" + std::to_string(i + 1), Value(names[i]));
        t->close();
    }
    // The values come back at the full field width with trailing blanks, so they are compared with
    // padded names.
    std::array<std::string, 6> slots() {
        auto t = openArb();
        t->goTop();
        std::array<std::string, 6> out;
        for (int i = 0; i < 6; ++i) out[i] = t->get("TEXT1" + std::to_string(i + 1)).str();
        return out;
    }
    // The text may have at most 20 characters: the subtraction is unsigned and would wrap around
    // to a huge count for 21.
    static std::string pad(const std::string& s) { return s + std::string(20 - s.size(), ' '); }

    std::mutex mu;
    std::vector<std::string> questions;
    std::function<void()> onQuestion;
    YesNoQuestion previous_;
};

TEST_F(StandardSetTest, CaseMaintenanceMaskOpensAreasOneToSixAndRegisters) {
    // Area 7 is occupied beforehand, so the "0" at position 7 of the mask can be seen to leave an
    // open table alone.
    table::areas().select(7);
    ASSERT_TRUE(table::areas().use("C:\\XOTR\\term"));
    vars::setPublic("schdat", Value("1111110"));
    DATEI();
    const char* aliases[] = {"BEST", "VV", "AUFTR", "ARB", "VERS", "ART"};
    for (int i = 1; i <= 6; ++i) EXPECT_EQ(table::areas().alias(i), aliases[i - 1]) << i;
    EXPECT_EQ(table::areas().alias(7), "TERM");  // left as it was
    EXPECT_EQ(table::areas().selected(), 6);
    table::Table* best = table::areas().table(1);
    // The case table brings all five of its indexes, and the first in the list, xauftrnr, controls
    // the order.
    EXPECT_EQ(best->orderCount(), 5);
    EXPECT_EQ(best->orderKey(), "str(auftrnr,6,0)");
    EXPECT_EQ(best->orderKey(2), "Upper(name)");
    EXPECT_EQ(best->orderKey(5), "Upper(strasse+plz_ort)");
    EXPECT_EQ(table::areas().table(2)->orderKey(), "str(auftrnr,6,0) + StrZero(Val(bb),2,0)");
    EXPECT_EQ(table::areas().table(3)->orderKey(), "str(auftrnr,6,0) + rn + kennz + zeile");
    EXPECT_EQ(table::areas().table(4)->orderCount(), 0);
    EXPECT_EQ(table::areas().table(5)->orderKey(), "verskz");
    EXPECT_EQ(table::areas().table(6)->orderKey(), "art_lei");
    EXPECT_EQ(vars::get("cPCNr").str(), "1");
    EXPECT_EQ(slots()[0], pad("PC-EINS"));
    // The record lock lasts only while the slot is chosen. The presence byte is held by a separate
    // handle and does not appear among the work area's locks.
    EXPECT_TRUE(table::areas().table(4)->lockedRecords().empty());
    EXPECT_TRUE(questions.empty());
}

// Only the character "1" opens a table: "1x1" opens 1 and 3 and leaves 3 selected. Positions past
// the end of a short mask count as not chosen, so an empty mask opens nothing.
TEST_F(StandardSetTest, Masks) {
    struct Case {
        const char* mask;
        std::vector<int> opened;
        int selected;  // 0: the area selected before stays selected
    } cases[] = {
        {"1", {1}, 1},
        {"0000001", {7}, 7},
        {"100000", {1}, 1},
        {"000001", {6}, 6},
        {"0000011", {6, 7}, 7},
        {"0101", {2, 4}, 4},
        {"1x1", {1, 3}, 3},
        {"0000000", {}, 0},
        {"       ", {}, 0},
        {"", {}, 0},
    };
    for (const auto& c : cases) {
        table::areas().closeAll();
        // Area 9 lies outside the seven positions, so finding it still selected proves that the
        // mask selected nothing.
        table::areas().select(9);
        DATEI(c.mask);
        for (int i = 1; i <= 7; ++i) {
            const bool want = std::find(c.opened.begin(), c.opened.end(), i) != c.opened.end();
            EXPECT_EQ(table::areas().used(i), want) << c.mask << " area " << i;
        }
        EXPECT_EQ(table::areas().selected(), c.selected ? c.selected : 9) << c.mask;
    }
    // Without the variable, the form of DATEI that takes no argument works with an empty mask.
    vars::release("schdat");
    table::areas().closeAll();
    DATEI();
    for (int i = 1; i <= 7; ++i) EXPECT_FALSE(table::areas().used(i));
}

// The slots are searched from 1 upwards, and the first that is blank or holds the own name wins.
// In the second row the blank slot 1 therefore beats the name already in slot 3, and the name then
// stands twice. In the fourth row nothing fits and the record stays as it was.
TEST_F(StandardSetTest, SlotChoice) {
    struct Case {
        std::array<const char*, 6> before;
        const char* name;
        Value pcnr;
        std::array<const char*, 6> after;
    } cases[] = {
        {{"A", "B", "PC-EINS", "", "", ""}, "PC-EINS", Value("3"), {"A", "B", "PC-EINS", "", "", ""}},
        {{"", "B", "PC-EINS", "", "", ""}, "PC-EINS", Value("1"), {"PC-EINS", "B", "PC-EINS", "", "", ""}},
        {{"A", "B", "C", "D", "E", ""}, "PC-EINS", Value("6"), {"A", "B", "C", "D", "E", "PC-EINS"}},
        {{"A", "B", "C", "D", "E", "F"}, "PC-EINS", Value(false), {"A", "B", "C", "D", "E", "F"}},
        {{"A", "", "", "", "", ""}, "ZENTRALE-BUCHHALTUNG-2", Value("2"), {"A", "ZENTRALE-BUCHHALTUN", "", "", "", ""}},
    };
    for (const auto& c : cases) {
        setSlots(c.before);
        os::setComputerName(c.name);
        // Puts cPCNr back to false for each row; otherwise the "6" of the third row would still
        // stand in the fourth, where no slot is found and nothing is assigned.
        initSession();
        DATEI("0001");
        EXPECT_TRUE(vars::get("cPCNr").identical(c.pcnr)) << c.name << " " << c.before[0];
        auto s = slots();
        for (int i = 0; i < 6; ++i) {
            std::string want = std::string(c.after[i]).substr(0, 20);
            // The 22-character name is stored cut to 20, while the row spells it with 19, so the
            // expected text is taken from the name itself.
            if (std::string(c.name).size() > 20 && want == "ZENTRALE-BUCHHALTUN") want = std::string(c.name).substr(0, 20);
            EXPECT_EQ(s[i], pad(want)) << i;
        }
        EXPECT_TRUE(questions.empty());
    }
}

// The name is cut to 20 characters before it is compared as well as before it is stored. Without
// that, the 25 characters would never match the stored text and each start would use up another
// blank slot.
TEST_F(StandardSetTest, LongNameFindsItsSlotAgainAndFullTableKeepsTheEarlierSlot) {
    os::setComputerName("ABCDEFGHIJKLMNOPQRSTUVWXY");  // 25 characters
    initSession();
    DATEI("0001");
    EXPECT_EQ(vars::get("cPCNr").str(), "1");
    EXPECT_EQ(slots()[0], "ABCDEFGHIJKLMNOPQRST");
    // Slot 2 is blank, but the search stops at the matching slot 1 before it gets there.
    setSlots({"ABCDEFGHIJKLMNOPQRST", "", "", "", "", ""});
    DATEI("0001");
    EXPECT_EQ(vars::get("cPCNr").str(), "1");
    EXPECT_EQ(slots()[1], pad(""));  // not taken twice
    // With no slot found, cPCNr is not assigned, so the number from the earlier registration
    // stays.
    setSlots({"A", "B", "C", "D", "E", "F"});
    DATEI("0001");
    EXPECT_EQ(vars::get("cPCNr").str(), "1");  // unchanged, no box
    EXPECT_TRUE(questions.empty());
}

TEST_F(StandardSetTest, RegistrationWaitsForTheRecordLock) {
    auto other = openArb();
    other->goTop();
    ASSERT_TRUE(other->lock(1));
    // The lock is freed while the question is open, so the next attempt succeeds and exactly one
    // question is counted.
    onQuestion = [&] { other->unlockAll(); };
    DATEI("0001");
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], "Datensatz ist schon gesperrt");
    EXPECT_EQ(vars::get("cPCNr").str(), "1");
    EXPECT_EQ(slots()[0], pad("PC-EINS"));
}

TEST_F(StandardSetTest, SlotIsChosenOnWhatTheRecordHoldsUnderTheLock) {
    // Another workstation is registering: it holds the record and fills slot 1 meanwhile.
    auto other = openArb();
    other->goTop();
    ASSERT_TRUE(other->lock(1));
    // The name is written before the lock is released. A choice made on the record as it was
    // before the lock would take slot 1 and overwrite it; the choice made under the lock sees slot
    // 1 filled and moves on to slot 2.
    onQuestion = [&] {
        other->put("TEXT11", Value("ANDERER-PC"));
        other->commit();
        other->unlockAll();
    };
    DATEI("0001");
    EXPECT_EQ(vars::get("cPCNr").str(), "2");
    auto s = slots();
    EXPECT_EQ(s[0], pad("ANDERER-PC"));
    EXPECT_EQ(s[1], pad("PC-EINS"));
}

TEST_F(StandardSetTest, AnotherProcessRegisteringMeanwhileKeepsItsSlot) {
    table::areas().closeAll();
    // Here the lock on record 1 is held by the helper for another process instead of a second
    // handle of the test, and its name is expected in slot 1 after the release.
    auto other = std::make_unique<qvrx::testing::OtherProcess>(table::resolveTableName("C:\\XOTR\\arb", ".dbf"),
                                                                os::lockmap::recordByte(1), "NACHBAR-PC");
    ASSERT_TRUE(other->locked());
    onQuestion = [&] { other->release(); };
    DATEI("0001");
    EXPECT_EQ(questions.size(), 1u);
    EXPECT_EQ(vars::get("cPCNr").str(), "2");
    auto s = slots();
    EXPECT_EQ(s[0], pad("NACHBAR-PC"));
    EXPECT_EQ(s[1], pad("PC-EINS"));
}

TEST_F(StandardSetTest, TwoWorkstationsRegisteringAtOnceGetDifferentSlots) {
    // Who gets the lock first depends on timing, so the race is repeated. All slots are blanked
    // each round to make both stations start out wanting slot 1.
    for (int round = 0; round < 20; ++round) {
        setSlots({"", "", "", "", "", ""});
        std::optional<int> a, b;
        // registerWorkstation works on the table in the selected area, so each thread selects area
        // 4 and opens arb for itself first.
        auto station = [](const char* name, std::optional<int>& out) {
            table::areas().select(4);
            DBAUFMACHEN("arb", std::nullopt, "S");
            out = registerWorkstation(name);
            table::areas().closeAll();
        };
        std::thread t1(station, "STATION-A", std::ref(a));
        std::thread t2(station, "STATION-B", std::ref(b));
        t1.join();
        t2.join();
        ASSERT_TRUE(a && b);
        EXPECT_NE(*a, *b) << "round " << round;
        auto s = slots();
        // Different numbers alone are not enough: each name must also stand in the slot its
        // station was given, so neither write has wiped out the other.
        EXPECT_EQ(s[*a - 1], pad("STATION-A"));
        EXPECT_EQ(s[*b - 1], pad("STATION-B"));
    }
}

// A case's holder is named by the computer name the registration table gives the slot its marker
// names (this workstation's registration table, read anew each time); a marker that names no slot,
// an empty slot and a registration table that cannot be read name nobody — never a bare digit.
TEST_F(StandardSetTest, AMarkerNamesTheComputerItsSlotIsRegisteredFor) {
    setSlots({"", "EMPFANG", "", "", "", "ZENTRALE-BUCHHALTUN"});
    // Slot 1 is blank, so this workstation registers there; the row for marker "1" relies on it.
    DATEI("0001");
    ASSERT_EQ(vars::get("cPCNr").str(), "1");
    // Blanks around a digit are ignored, but what remains must be one character from 1 to 6. That
    // rules out "22" by its length and "0", "7" and "E" by their value.
    const struct {
        const char* marker;
        std::optional<std::string> name;
    } cases[] = {
        {"2", "EMPFANG"},
        {" 2 ", "EMPFANG"},
        {"6", "ZENTRALE-BUCHHALTUN"},
        {"1", "PC-EINS"},  // this workstation's own slot, as it registered
        {"3", std::nullopt},  // an empty slot
        {"*", std::nullopt},  // held back, no workstation
        {"", std::nullopt},
        {"0", std::nullopt},
        {"7", std::nullopt},  // past the six slots
        {"22", std::nullopt},
        {"E", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(slotWorkstationName(c.marker), c.name) << "'" << c.marker << "'";
    // A slot named since is read as it stands now.
    setSlots({"PC-EINS", "EMPFANG", "KASSE", "", "", ""});
    // The table is opened anew for each question, so a name written a moment ago is found without
    // registering again.
    EXPECT_EQ(slotWorkstationName("3"), std::optional<std::string>("KASSE"));

    table::areas().closeAll();
    const std::filesystem::path arb = table::resolveTableName("C:\\XOTR\\arb", ".dbf");
    // The rows build on each other: the first replaces the table with plain text, the second
    // removes that same file. Slot 2 held a name until then, so an empty answer can only come from
    // the unreadable table.
    const struct {
        const char* how;
        std::function<void()> spoil;
    } unreadable[] = {
        {"kaputt", [&] { std::ofstream(arb, std::ios::binary | std::ios::trunc) << "keine Tabelle"; }},
        {"entfernt", [&] { std::filesystem::remove(arb); }},
    };
    // The routine that asks gets no error block for it (in the program a box, maybe its end).
    std::vector<std::string> errors;
    // Stands outside the error block that the lookup sets up for itself, and would collect any
    // error that got past it.
    ErrorBlockScope block([&](const ErrorInfo& e) {
        errors.push_back(e.description);
        return ErrorAction::Break;
    });
    for (const auto& u : unreadable) {
        u.spoil();
        EXPECT_EQ(slotWorkstationName("2"), std::nullopt) << u.how;
        EXPECT_TRUE(errors.empty()) << u.how << ": " << (errors.empty() ? "" : errors.front());
    }
}

// A workstation that never registered (one started in text mode opens no registration table)
// names a case's holder all the same, from the registration table of the data directory it works
// in - on the network drive that directory's table, not the local one.
TEST_F(StandardSetTest, AWorkstationThatNeverRegisteredNamesTheHolderOfItsDataDirectory) {
    setSlots({"", "BUERO2", "", "", "", ""});
    // Makes sure of the starting point: cPCNr holds no text as long as no slot has been assigned.
    EXPECT_FALSE(session().cPCNr.getOr(Value(false)).isString());
    EXPECT_EQ(slotWorkstationName("2"), std::optional<std::string>("BUERO2"));
    // The network data directory: a copy of the installation on drive M:, its slot 2 another
    // computer's.
    const std::filesystem::path m = driveC().parent_path() / (driveC().filename().string() + "_M");
    // Clears away what an interrupted earlier run may have left in this directory.
    std::filesystem::remove_all(m);
    std::filesystem::create_directories(m);
    // The copy carries BUERO2 in slot 2 as well. Only after the slot is renamed in the copy can
    // the answers of the two directories be told apart.
    std::filesystem::copy(xotr(), m / "XOTR", std::filesystem::copy_options::recursive);
    os::setDrive('M', m);
    {
        auto t = table::Table::open(table::resolveTableName("M:\\XOTR\\arb", ".dbf"), table::OpenMode::Shared);
        t->goTop();
        t->put("TEXT12", Value("FILIALE-PC"));
        t->close();
    }
    // The lookup builds its path from the data directory on every call, so changing the variable
    // is enough to switch tables, and changing it back returns the first name.
    vars::setPublic("cDatver", Value("M:\\XOTR\\"));
    EXPECT_EQ(slotWorkstationName("2"), std::optional<std::string>("FILIALE-PC"));
    EXPECT_EQ(slotWorkstationName("3"), std::nullopt);
    vars::setPublic("cDatver", Value("C:\\XOTR\\"));
    EXPECT_EQ(slotWorkstationName("2"), std::optional<std::string>("BUERO2"));
    std::filesystem::remove_all(m);
}

TEST_F(StandardSetTest, CaseTableComesFromTheDefaultDirectory) {
    std::filesystem::create_directories(driveC() / "ALT");
    // Position 1 is opened by its bare name together with five indexes, so the other directory
    // needs the table, its .dbt file and all five index files.
    for (const char* f : {"best.dbf", "best.dbt"}) std::filesystem::copy_file(xotr() / f, driveC() / "ALT" / f);
    for (const char* ix : {"xauftrnr", "xname", "xnamevor", "xanspnam", "xstrasse"})
        std::filesystem::copy_file(xotr() / (std::string(ix) + ".ntx"), driveC() / "ALT" / (std::string(ix) + ".ntx"));
    os::setDefaultDirectory("C:\\ALT\\");
    // One call shows both ways of finding a table: position 1 follows the default directory, now
    // ALT, while position 2 goes through the opener and stays with the data directory in XOTR.
    DATEI("11");
    EXPECT_NE(table::areas().table(1)->path().string().find("ALT"), std::string::npos);
    EXPECT_NE(table::areas().table(2)->path().string().find("XOTR"), std::string::npos);
}

TEST_F(StandardSetTest, CaseTableHeldElsewhereIsAnErrorNotAnEmptyArea) {
    // The exclusive handle makes the shared opening of the case table fail. Position 1 does not
    // use the opener with its retries, so DATEI raises the error at once.
    auto other = table::Table::open(table::resolveTableName("C:\\XOTR\\best", ".dbf"), table::OpenMode::Exclusive);
    ASSERT_TRUE(other);
    // With Break as the answer, the raised error leaves DATEI as an exception that the test can
    // catch.
    ErrorBlockScope block([](const ErrorInfo&) { return ErrorAction::Break; });
    EXPECT_THROW(DATEI("1"), RuntimeError);
    EXPECT_TRUE(questions.empty());  // one attempt, no question
}

TEST_F(StandardSetTest, CallableByName) {
    registerStandardSetRoutines();
    // The registered routine takes no arguments and reads its mask from this variable; the "1" at
    // position 6 opens the art table alone.
    vars::setPublic("schdat", Value("0000010"));
    routines::call("DATEI");
    EXPECT_EQ(table::areas().alias(6), "ART");
}

}  // namespace
}  // namespace qvrx
