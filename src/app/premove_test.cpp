#include "data/premove.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "maintenance/dataservices_testhelper.h"
#include "data/data_testhelper.h"
#include "platform/core/clock.h"
#include "platform/core/dates.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/os/drives.h"
#include "platform/os/files.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/boxlog.h"
#include "platform/term/input.h"
#include "platform/term/keyboard.h"

namespace qvrx {
namespace {

namespace fs = std::filesystem;

class PreNeedMoveTest : public qvrx::testing::ServicesTest {
protected:
    // Contracts across the renumbering ranges, one of them deleted, and one case whose number
    // a renumbered contract will take.
    void fixture() {
        addCases("vbest", {{150000, "Alt", "A"},
                           {199999, "Grenze", "B"},
                           {200000, "Unten", "C"},
                           {299999, "Oben", "D"},
                           {300000, "Drei", "E"},
                           {699999, "Knapp", "F"},
                           {700000, "Sieben", "G"},
                           {899999, "Acht", "H"},
                           {900001, "Neun", "I"},
                           {999999, "Zehn", "J"},
                           {200123, "Doppelt", "K"}});
        addCases("vbest", {{950000, "Geloescht", "L"}}, true);
        addCases("best", {{800123, "Fall", "M"}, {4711, "Anderer", "N"}});
        // A pre-need letter of a contract that is renumbered keeps its number.
        auto vvv = table::Table::open(tablePath("vvv"), table::OpenMode::Exclusive);
        vvv->appendBlank();
        vvv->put("AUFTRNR", Value(200000));
        vvv->close();
    }
    static std::vector<double> sorted(std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v;
    }
    bool queueEmpty() { return !term::input().pending() && term::keyboard().bufferEmpty(); }
};

const std::vector<double> kContractsAfter = {150000, 199999, 800000, 899999, 300000, 699999,
                                             700000, 899999, 700001, 799999, 800123, -950000};
const std::vector<double> kContractsPacked(kContractsAfter.begin(), kContractsAfter.end() - 1);
const std::vector<double> kCasesAfter = {4711, 700000, 700001, 799999, 800000, 800123, 899999};

TEST_F(PreNeedMoveTest, RenumbersCopiesOnceAndNeverDuplicatesACase) {
    fixture();
    table::areas().select(5);
    std::vector<std::string> box;
    term::keyboard().setKeyHandler(-40, [&](int) {
        for (int r = 0; r < 25; ++r) box.push_back(row(r));
    });
    key(term::gkey::fn(11));  // reads the screen while the box waits
    key(term::gkey::Enter);   // the box that lists the contracts left out
    type("j");                // the check run's question
    VORVERTRAG_WIRD_VERTRAG();
    EXPECT_TRUE(queueEmpty());
    auto shows = [&box](const std::string& text) {
        for (const auto& r : box)
            if (r.find(text) != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(shows("Nicht übernommen, Auftrags-Nr schon vergeben:"));
    EXPECT_TRUE(shows("899999, 800123"));

    // Contracts renumbered in place (the check run has packed the deleted one away).
    EXPECT_EQ(numbers("vbest"), kContractsPacked);
    // Backup: the contracts before the renumbering, without the deleted one.
    EXPECT_EQ(numbers("vbestbak"), (std::vector<double>{150000, 199999, 200000, 299999, 300000, 699999, 700000,
                                                        899999, 900001, 999999, 200123}));
    // Cases: 700000 .. 899999 copied; 899999 twice in the contracts but once as a case; the
    // contract renumbered onto the existing case 800123 stays out.
    EXPECT_EQ(sorted(numbers("best")), kCasesAfter);
    EXPECT_EQ(numbers("vvv"), (std::vector<double>{200000}));
    // The copies carry the contracts' fields; the check run has rebuilt the case indexes.
    table::areas().select(1);
    ASSERT_TRUE(table::areas().use("C:\\XOTR\\best", {.indexes = {"C:\\XOTR\\xauftrnr"}}));
    table::Table* best = table::areas().table(1);
    ASSERT_TRUE(best->seek(Value("800000")));
    EXPECT_EQ(best->get("NAME").str().substr(0, 5), "Unten");
    EXPECT_EQ(best->verifyIndexes(), "");
    table::areas().closeAll();

    // Second run: the backup is there; the contract table is opened and nothing else happens
    // (no box, no check run: the empty input would end the test otherwise).
    table::areas().select(5);
    VORVERTRAG_WIRD_VERTRAG();
    EXPECT_EQ(table::areas().alias(5), "VBEST");
    EXPECT_TRUE(table::areas().table(5)->exclusive());
    table::areas().closeAll();
    EXPECT_EQ(sorted(numbers("best")), kCasesAfter);
    EXPECT_EQ(numbers("vbest"), kContractsPacked);
}

TEST_F(PreNeedMoveTest, OnTheNetworkDriveTheBackupIsLookedForWhereItIsWritten) {
    fixture();
    // The network data directory: a copy of the installation on drive M:.
    const fs::path m = driveC().parent_path() / (driveC().filename().string() + "_M");
    fs::remove_all(m);
    fs::create_directories(m);
    fs::copy(xotr(), m / "XOTR", fs::copy_options::recursive);
    os::setDrive('M', m);
    os::setDefaultDirectory("M:\\XOTR\\");
    vars::setPublic("cDatver", Value("M:\\XOTR\\"));
    auto netNumbers = [&](const char* t) {
        auto tb = table::Table::open(table::resolveTableName(std::string("M:\\XOTR\\") + t, ".dbf"));
        std::vector<double> out;
        for (tb->goTop(); !tb->eof(); tb->skip()) out.push_back(tb->get("AUFTRNR").num());
        tb->close();
        std::sort(out.begin(), out.end());
        return out;
    };

    key(term::gkey::Enter);
    type("n");  // the check run is not started this time
    VORVERTRAG_WIRD_VERTRAG();
    EXPECT_TRUE(queueEmpty());
    EXPECT_TRUE(os::exists("M:\\XOTR\\vbestbak.dbf"));
    EXPECT_FALSE(os::exists("C:\\XOTR\\vbestbak.dbf"));
    const auto once = netNumbers("best");
    // Renumbered in place; the deleted contract keeps its number (no check run has packed).
    EXPECT_EQ(numbers("vbest", "M:\\XOTR\\"), kContractsAfter);
    EXPECT_EQ(once, kCasesAfter);

    // Again on the network: stops at the backup.
    VORVERTRAG_WIRD_VERTRAG();
    table::areas().closeAll();
    EXPECT_EQ(netNumbers("best"), once);

    // Even without the backup no number is appended twice: every contract is now a case, and
    // the box names them all before the check run.
    fs::remove(table::resolveTableName("M:\\XOTR\\vbestbak", ".dbf"));
    key(term::gkey::Enter);
    type("n");
    VORVERTRAG_WIRD_VERTRAG();
    EXPECT_TRUE(queueEmpty());
    EXPECT_EQ(netNumbers("best"), once);
    // The local tables were never touched.
    EXPECT_EQ(sorted(numbers("best")), (std::vector<double>{4711, 800123}));
    fs::remove_all(m);
}

// The cases held open at another workstation past the bound: the move gives up after its first
// step, tells the clerk whole, and lets go of what it opened - a third workstation opens the
// contracts and the cases at once; called again once the cases are free, the move ends as a move
// never held up does.
TEST_F(PreNeedMoveTest, AMoveGivenUpLetsGoOfTheContractsAndTheCases) {
    fixture();
    clock::setFake(qvrx::today(), 10 * 3600 * 100);
    struct RealClockAtTheEnd {
        ~RealClockAtTheEnd() { clock::useRealClock(); }
    } realClock;
    std::vector<std::string> told;
    // The alert's rows joined again: what it says, whole.
    const auto previous = term::setBoxWatcher([&](const term::ShownBox& b) {
        std::string text = b.text;
        std::replace(text.begin(), text.end(), ';', ' ');
        told.push_back(text);
    });
    {
        auto other = table::Table::open(tablePath("best"), table::OpenMode::Shared);
        ASSERT_TRUE(other);
        table::areas().select(5);
        key(term::gkey::Enter);  // the give-up's box
        VORVERTRAG_WIRD_VERTRAG();
        EXPECT_TRUE(queueEmpty());
        EXPECT_EQ(table::areas().alias(5), "");
        for (const char* name : {"vbest", "best"}) {
            SCOPED_TRACE(name);
            auto third = table::Table::open(tablePath(name), table::OpenMode::Shared);
            EXPECT_TRUE(third);
        }
    }
    term::setBoxWatcher(previous);
    ASSERT_EQ(told.size(), 1u);
    // What stands (the contracts saved and renumbered, none moved), what held the move up and what
    // lets it go on; nothing said to be unsaved that was saved.
    EXPECT_EQ(told.front().rfind("Die Vorverträge sind gesichert und umnummeriert, aber noch nicht in die Aufträge "
                                 "übernommen. Die Tabelle der Aufträge wird an einem anderen Arbeitsplatz gehalten.",
                                 0),
              0u)
        << told.front();
    EXPECT_NE(told.front().find("(etwa die Auftragsmaske)"), std::string::npos) << told.front();
    EXPECT_NE(told.front().find("Der nächste Aufruf setzt die Übernahme dann fort."), std::string::npos) << told.front();
    EXPECT_EQ(told.front().find("nichts gespeichert"), std::string::npos) << told.front();
    EXPECT_EQ(sorted(numbers("best")), (std::vector<double>{4711, 800123}));

    table::areas().select(5);
    key(term::gkey::Enter);  // the notice that the move goes on
    key(term::gkey::Enter);  // the box that lists the contracts left out
    type("n");               // the check run's question
    VORVERTRAG_WIRD_VERTRAG();
    table::areas().closeAll();
    EXPECT_EQ(sorted(numbers("best")), kCasesAfter);
}

TEST_F(PreNeedMoveTest, SkippedNumbersAreListedInTheBox) {
    EXPECT_EQ(preNeedSkippedText("800123, 700001"), "Nicht übernommen, Auftrags-Nr schon vergeben:;800123, 700001");
    ASSERT_TRUE(routines::implemented("VORVERTRAG_WIRD_VERTRAG"));
}

}  // namespace
}  // namespace qvrx
