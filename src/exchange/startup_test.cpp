#include "exchange/startup.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "data/opener.h"
#include "exchange/exchange_testhelper.h"
#include "exchange/sets.h"
#include "exchange/snapshot.h"
#include "exchange/tfiles.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/os/drives.h"
#include "platform/os/files.h"
#include "platform/os/programend.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "state/settings.h"

namespace qvrx {
namespace {

class StartupExchangeTest : public testing::ExchangeTest {
protected:
    void SetUp() override {
        ExchangeTest::SetUp();
        settings().cOBver.set("T:\\XOTR\\E\\");
        settings().cNetver.set("C:\\XOTR\\");
    }
    std::filesystem::path head() { return driveC() / "head" / "XOTR"; }
};

TEST_F(StartupExchangeTest, AllFilesExist) {
    std::filesystem::create_directories(xotr() / "OB");
    std::ofstream(xotr() / "OB" / "a.dbf") << "x";
    std::ofstream(xotr() / "OB" / "B.DBT") << "x";
    struct Case {
        std::vector<std::string> files;
        bool want;
    };
    const Case cases[] = {{{}, true}, {{"a.dbf", "b.dbt"}, true}, {{"a.dbf", "c.dbf", "b.dbt"}, false}};
    for (const auto& c : cases) EXPECT_EQ(ALLFILESEXIST(c.files, "C:\\XOTR\\OB\\"), c.want);
    EXPECT_FALSE(ALLFILESEXIST({"a.dbf"}));  // without a folder: the default directory
}

TEST_F(StartupExchangeTest, StickSearchFindsTheOfficeFolderOrOffersToCreateIt) {
    std::filesystem::create_directories(driveC() / "stick1");
    os::setDrive('H', driveC() / "stick1");
    // H is ready but lacks the folder: asked, declined; no stick.
    alertAnswers = {2};
    EXPECT_TRUE(TSTICKDRIVE("T:\\XOTR\\E\\").isLogical());
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], "Falscher Stick? Soll hier das Übertragungsverzeichnis erstellt werden:\\E\\?");
    // Confirmed: created and found when the same drive is tested again.
    alerts.clear();
    alertAnswers = {1};
    Value found = TSTICKDRIVE("T:\\XOTR\\E\\");
    ASSERT_TRUE(found.isArray());
    EXPECT_EQ(found.at(1).num(), 'H');
    EXPECT_EQ(found.at(2).str(), "H:\\XOTR\\E\\");
    EXPECT_TRUE(os::isDirectory("H:\\XOTR\\E\\OB"));
    EXPECT_EQ(alerts.size(), 1u);
}

TEST_F(StartupExchangeTest, OnlyStartsInModeOOfMainComputersExchange) {
    EXPECT_EQ(startupExchange("N"), "N");
    settings().cNetver.set("m:\\XOTR\\");
    EXPECT_EQ(startupExchange("O"), "L");
    settings().cNetver.set("T:\\XOTR\\BEST\\");
    EXPECT_EQ(startupExchange("O"), "L");
    EXPECT_TRUE(alerts.empty());
    EXPECT_TRUE(lines.empty());
}

TEST_F(StartupExchangeTest, TheChosenStickReplacesTheExchangeFolder) {
    std::filesystem::create_directories(driveC() / "stick" / "XOTR" / "E" / "OB");
    os::setDrive('G', driveC() / "stick");
    alertAnswers = {1, 2, 1};  // the stick; do not transfer; keep the connection
    EXPECT_EQ(startupExchange("O"), "L");
    EXPECT_EQ(settings().cOBver.get(), "G:\\XOTR\\E\\");
    ASSERT_GE(alerts.size(), 3u);
    EXPECT_EQ(alerts[0], "Wohin möchten Sie die Daten übertragen");
    EXPECT_EQ(alerts[1], "Verbindung nach OB steht!");
    // The article table went to the stick for the head office.
    EXPECT_TRUE(os::exists("G:\\XOTR\\E\\art\\artfil.dbf"));
}

// A set in the pickup folder that is not whole (a file of it cut short) is not fetched: it stays
// there, the user is told which one and why, and the start goes on.
TEST_F(StartupExchangeTest, AnIncompletePickupSetIsLeftThereAndSaidAndTheStartGoesOn) {
    std::filesystem::create_directories(head() / "E" / "OB");
    ASSERT_TRUE(exchange::makeSet("C:\\XOTR\\", "T:\\XOTR\\E\\OB\\", 1, 1));
    const auto tvv = os::resolvePath("T:\\XOTR\\E\\OB\\S000001\\tvv.dbf");
    std::filesystem::resize_file(tvv, std::filesystem::file_size(tvv) - 1);
    alertAnswers = {1, 1, 1};  // transfer; fetch; keep the connection
    EXPECT_EQ(startupExchange("O"), "L");
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "5,5:Der Übertragungssatz Nr. 1 im Abhol-Verzeichnis ist nicht vollständig"),
              lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "6,5:(die Datei tvv.dbf ist unvollständig);"), lines.end());
    EXPECT_FALSE(os::exists("C:\\XOTR\\OB\\S000001"));
    EXPECT_TRUE(os::exists("T:\\XOTR\\E\\OB\\S000001\\tbest.dbf"));
}
TEST_F(StartupExchangeTest, LeavingAtTheEndKeepsTheFetchedSetAndNamesTheStick) {
    std::filesystem::create_directories(head() / "E" / "OB");
    ASSERT_TRUE(exchange::makeSet("C:\\XOTR\\", "T:\\XOTR\\E\\OB\\", 1, 1));
    alertAnswers = {1, 1, 2};  // transfer; fetch; "abbrechen"
    os::ProgramEndCapture capture;
    EXPECT_THROW(startupExchange("O"), os::ProgramEnded);
    EXPECT_TRUE(exchange::checkSet("C:\\XOTR\\OB\\S000001\\").whole);
    EXPECT_EQ(lines.back(), "15,10:Starten Sie danach das Programm erneut.");
    for (const auto& l : lines) EXPECT_EQ(l.find("Stick"), std::string::npos);  // the server share was used
}
// The own changes become the office's set 1 in its outbox, copied whole into the exchange folder;
// the own transfer tables are emptied once the set stands in the outbox. The set stays there
// until the head office has recorded it as merged, and goes at the next exchange after that.
TEST_F(StartupExchangeTest, TheOwnChangesBecomeANumberedSetKeptUntilTheHeadOfficeRecordedIt) {
    std::filesystem::create_directories(head() / "E" / "OB");
    addRecord("tvv", {{"AUFTRNR", Value(1)}});
    addRecord("tvv", {{"AUFTRNR", Value(1)}});
    addRecord("tvv", {{"AUFTRNR", Value(1)}});
    alertAnswers = {1, 1, 1};  // transfer; hand over; keep the connection
    EXPECT_EQ(startupExchange("O"), "L");
    EXPECT_EQ(alerts, (std::vector<std::string>{"Verbindung nach OB steht!", "WIR haben Daten für OB!",
                                                "Verbindung nach OB..."}));
    EXPECT_NE(std::find(lines.begin(), lines.end(), "7,5:Es sind keine Daten im Abhol-Verzeichnis in OB!"), lines.end());
    EXPECT_TRUE(exchange::checkSet("T:\\XOTR\\E\\S000001\\").whole);
    EXPECT_EQ(recordCount("T:\\XOTR\\E\\S000001\\tvv"), 3u);
    EXPECT_EQ(recordCount("C:\\XOTR\\tvv"), 0u);
    EXPECT_EQ(recordCount("C:\\XOTR\\AUSGANG\\S000001\\tvv"), 3u);
    // The branch's record of the head office's sets merged (none yet) lies beside its set.
    EXPECT_EQ(exchange::readMergedRecord("T:\\XOTR\\E\\"), 0);
    // Not recorded yet: kept. Recorded: gone at the next exchange.
    for (const bool recorded : {false, true}) {
        if (recorded) ASSERT_TRUE(exchange::writeMergedRecord("T:\\XOTR\\E\\OB\\", 1));
        alertAnswers = {1, 1};  // transfer; keep the connection
        EXPECT_EQ(startupExchange("O"), "L");
        EXPECT_EQ(os::exists("C:\\XOTR\\AUSGANG\\S000001"), !recorded);
    }
}
// A set fetched at an earlier start and not merged yet stays as it is and is not fetched again; of
// the later ones in the pickup folder, one that is not whole stays there, said, for a later start.
TEST_F(StartupExchangeTest, AFetchedSetWaitsAsItIsAndALaterOneNotWholeStaysInThePickupFolder) {
    actAsHeadOffice();
    std::filesystem::create_directories(head() / "E" / "OB");
    for (int i = 0; i < 3; ++i) addRecord("tbest", {{"AUFTRNR", Value(4711)}});
    ASSERT_TRUE(exchange::makeSet("T:\\XOTR\\", "T:\\XOTR\\E\\OB\\", 1, 1));
    ASSERT_TRUE(exchange::makeSet("T:\\XOTR\\", "T:\\XOTR\\E\\OB\\", 2, 1));
    actAsBranch();
    settings().cNetver.set("C:\\XOTR\\");
    std::filesystem::create_directories(xotr() / "OB");
    ASSERT_TRUE(exchange::copySet("T:\\XOTR\\E\\OB\\S000001\\", "C:\\XOTR\\OB\\"));
    std::ofstream(head() / "E" / "OB" / "S000002" / "tvv.dbf", std::ios::trunc) << "kein Tabellenkopf";
    alertAnswers = {1, 1, 1};  // transfer; fetch; keep the connection
    EXPECT_EQ(startupExchange("O"), "L");
    EXPECT_TRUE(exchange::checkSet("C:\\XOTR\\OB\\S000001\\").whole);
    EXPECT_EQ(recordCount("C:\\XOTR\\OB\\S000001\\tbest"), 3u);
    EXPECT_FALSE(os::exists("C:\\XOTR\\OB\\S000002"));
    EXPECT_TRUE(os::exists("T:\\XOTR\\E\\OB\\S000002\\tbest.dbf"));
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "5,5:Der Übertragungssatz Nr. 2 im Abhol-Verzeichnis ist nicht vollständig"),
              lines.end());
}
TEST_F(StartupExchangeTest, TheNewArticleTableIsErasedOnlyWhenEveryCopyWasChecked) {
    std::filesystem::create_directories(head() / "E" / "OB");
    std::filesystem::create_directories(head() / "E" / "artneu");
    ASSERT_TRUE(os::copyFile("T:\\XOTR\\art.dbf", "T:\\XOTR\\E\\artneu\\artneu.dbf"));
    struct Case {
        const char* name;
        bool zenBlocked;  // a folder stands where "artzen.dbf" belongs
        bool taken;
    };
    const Case cases[] = {{"every copy checked", false, true}, {"the head office's copy fails", true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(os::copyFile("T:\\XOTR\\art.dbf", "T:\\XOTR\\E\\artneu\\artneu.dbf"));
        std::filesystem::remove_all(head() / "E" / "artneu" / "artzen.dbf");
        if (c.zenBlocked) std::filesystem::create_directories(head() / "E" / "artneu" / "artzen.dbf" / "x");
        lines.clear();
        waits = 0;
        alertAnswers = {2, 1};  // do not transfer; keep the connection
        EXPECT_EQ(startupExchange("O"), "L");
        EXPECT_EQ(os::exists("T:\\XOTR\\E\\artneu\\artneu.dbf"), !c.taken);
        EXPECT_TRUE(os::exists("C:\\XOTR\\artalt.dbf"));
        const bool told = std::find(lines.begin(), lines.end(),
                                    "7,5:Die neue Artikeldatei konnte nicht übernommen werden!") != lines.end();
        EXPECT_EQ(told, !c.taken);
        EXPECT_EQ(waits, c.taken ? 0 : 1);
    }
}

// A start killed during the article hand-over is made again at the next start, from what the
// kill left: before anything was copied, after the own table was kept as "artalt.dbf", after the
// new table was put in place (the new file still there). The own articles stay kept in
// "artalt.dbf" every time, the new table is in use and kept for the head office, and the new
// file goes.
TEST_F(StartupExchangeTest, AnArticleHandOverKilledOnTheWayKeepsTheOwnArticlesWhenMadeAgain) {
    std::filesystem::create_directories(head() / "E" / "OB");
    std::filesystem::create_directories(head() / "E" / "artneu");
    const auto bytesOf = [](const std::string& file) {
        std::ifstream in(os::resolvePath(file), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // The own article table with one article; the head office's new one with two.
    ASSERT_EQ(settings().cDatver.get(), "C:\\XOTR\\");
    addRecord("art", {{"ART_LEI", Value("100001")}, {"BESTAND", Value(4.0)}});
    const std::string own = bytesOf("C:\\XOTR\\art.dbf");
    ASSERT_TRUE(os::copyFile("C:\\XOTR\\art.dbf", "T:\\XOTR\\E\\artneu\\artneu.dbf"));
    {
        auto t = table::Table::open(os::resolvePath("T:\\XOTR\\E\\artneu\\artneu.dbf"), table::OpenMode::Exclusive);
        ASSERT_TRUE(t);
        t->appendBlank();
        t->put("ART_LEI", Value("100002"));
        t->close();
    }
    const std::string neu = bytesOf("T:\\XOTR\\E\\artneu\\artneu.dbf");
    ASSERT_NE(own, neu);
    struct Case {
        const char* name;
        bool kept;    // "artalt.dbf" written
        bool inUse;   // the new table copied over "art.dbf"
    };
    const Case cases[] = {{"nichts kopiert", false, false}, {"eigene gesichert", true, false}, {"neue in Gebrauch", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(os::resolvePath("C:\\XOTR\\artalt.dbf"));
        std::filesystem::remove(os::resolvePath("T:\\XOTR\\E\\artneu\\artzen.dbf"));
        { std::ofstream(os::resolvePath("C:\\XOTR\\art.dbf"), std::ios::binary | std::ios::trunc) << own; }
        if (!os::exists("T:\\XOTR\\E\\artneu\\artneu.dbf"))
            std::ofstream(os::resolvePath("T:\\XOTR\\E\\artneu\\artneu.dbf"), std::ios::binary) << neu;
        if (c.kept) ASSERT_TRUE(os::copyFile("C:\\XOTR\\art.dbf", "C:\\XOTR\\artalt.dbf"));
        if (c.inUse) ASSERT_TRUE(os::copyFile("T:\\XOTR\\E\\artneu\\artneu.dbf", "C:\\XOTR\\art.dbf"));
        lines.clear();
        alertAnswers = {2, 1};  // do not transfer; keep the connection
        EXPECT_EQ(startupExchange("O"), "L");
        EXPECT_EQ(bytesOf("C:\\XOTR\\artalt.dbf"), own);
        EXPECT_EQ(bytesOf("C:\\XOTR\\art.dbf"), neu);
        EXPECT_EQ(bytesOf("T:\\XOTR\\E\\artneu\\artzen.dbf"), neu);
        EXPECT_FALSE(os::exists("T:\\XOTR\\E\\artneu\\artneu.dbf"));
    }
}

TEST_F(StartupExchangeTest, OwnTransferTablesAreCountedThroughTheOpener) {
    std::filesystem::create_directories(head() / "E" / "OB");
    // Another program holds an own transfer table: the opener's retry and question, not "no data".
    auto held = table::Table::open(os::resolvePath("C:\\XOTR\\tvv.dbf"), table::OpenMode::Exclusive);
    ASSERT_TRUE(held);
    std::vector<std::string> asked;
    YesNoQuestion previous = setYesNoQuestion([&](const std::string& title, const std::string&) {
        asked.push_back(title);
        return false;
    });
    alertAnswers = {1};  // transfer
    os::ProgramEndCapture capture;
    EXPECT_THROW(startupExchange("O"), os::ProgramEnded);
    setYesNoQuestion(previous);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(upper(asked[0]).find("TVV"), std::string::npos);
    held->close();
}

TEST_F(StartupExchangeTest, RoutinesAreCallableByName) {
    registerExchangeRoutines();
    addRecord("tvv", {{"AUFTRNR", Value(1)}});
    use(11, "tvv");
    PrivateScope scope;
    scope.declare("n4", Value(0));
    scope.declare("nDiff", Value(0));
    Value before = routines::call("SATZGET", {Value(11), Value(1)});
    routines::call("SATZPUT", {Value(11), Value(1), before, Value("0")});
    EXPECT_EQ(vars::get("n4").num(), 4);
    Value after = routines::call("SATZGET", {Value(11), Value(1)});
    after.at(9) = Value("neu");
    table::areas().select(11);
    // With n4 = 4 the stamp is left out of the comparison.
    Value diff = routines::call("SATZDIFF", {Value(2), before, after, Value("VV")});
    EXPECT_EQ(vars::get("nDiff").num(), 9);  // the last differing field; the copied key BB does not count
    EXPECT_TRUE(diff.at(24).isNil());
    EXPECT_EQ(diff.at(9).str(), "neu");
    for (const char* name : {"SATZGET", "SATZPUT", "SATZDIFF", "FELDPUT", "TRCKNG", "TTAUSBEST", "TTSERSAT",
                             "TTPRO5CS", "TAUFTR_AUS_FAUFTR", "ALLFILESEXIST", "TSTICKDRIVE", "ZUMABHOLEN"})
        EXPECT_TRUE(routines::implemented(name)) << name;
}

}  // namespace
}  // namespace qvrx
