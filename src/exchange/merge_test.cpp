#include "exchange/merge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <tuple>

#include "data/catalogue.h"
#include "exchange/exchange_testhelper.h"
#include "exchange/snapshot.h"
#include "exchange/sets.h"
#include "exchange/startup.h"
#include "exchange/tfiles.h"
#include "exchange/trackedsave.h"
#include "exchange/tracking.h"
#include "platform/core/clock.h"
#include "platform/core/codepage.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/os/files.h"
#include "platform/os/identity.h"
#include "platform/os/programend.h"
#include "platform/table/workareas.h"
#include "state/settings.h"

namespace qvrx {
namespace {

using testing::conflictLines;
using testing::fetchAndMerge;
using testing::sendOrderLinesWhole;
using testing::withoutUsers;

using Fields = std::vector<std::pair<std::string, Value>>;

// Head office and branch start with the same case, its letter, its lines and an address.
class TwoOfficesTest : public testing::ExchangeTest {
protected:
    void SetUp() override {
        ExchangeTest::SetUp();
        for (bool head : {true, false}) {
            if (head) actAsHeadOffice();
            else actAsBranch();
            addRecord("best", {{"AUFTRNR", Value(123456)}, {"NAME", Value("Meier")}, {"BERATER", Value("AB")}});
            addRecord("vv", {{"AUFTRNR", Value(123456)}, {"BB", Value("01")}, {"NAME1", Value("Allianz")}});
            addRecord("vers", {{"VERSKZ", Value("AOK01")}, {"NAME1", Value("AOK")}, {"TEL", Value("1")}});
            addRecord("auftr", {{"AUFTRNR", Value(123456)}, {"RN", Value("1")}, {"ZEILE", Value("01")},
                                {"BEZEICH", Value("Sarg")}});
            addRecord("auftr", {{"AUFTRNR", Value(123456)}, {"RN", Value("1")}, {"ZEILE", Value("02")},
                                {"BEZEICH", Value("Urne")}});
            addRecord("auftr", {{"AUFTRNR", Value(123456)}, {"RN", Value("3")}, {"ZEILE", Value("01")},
                                {"BEZEICH", Value("Friedhof")}});
            addRecord("auftr", {{"AUFTRNR", Value(123456)}, {"RN", Value("3")}, {"ZEILE", Value("02")},
                                {"BEZEICH", Value("Zeitung")}});
        }
        // A change the branch made to the case on its own: it must survive the merge.
        auto t = table::Table::open(table::resolveTableName("C:\\XOTR\\best", ".dbf"), table::OpenMode::Exclusive);
        t->goTo(1);
        t->put("BERATER", Value("XY"));
        t->close();
        std::filesystem::create_directories(driveC() / "head" / "XOTR" / "E" / "OB");
        // The pickup folder stood before the first distribution: the administrator's word that it
        // is the head office's.
        std::filesystem::create_directories(driveC() / "head" / "XOTR" / "TTFL");
        settledByAdministrator();
    }

    // The administrator's word that the pickup folders standing are the head office's (they stood
    // before its first distribution).
    void settledByAdministrator() {
        std::filesystem::create_directories(driveC() / "head" / "XOTR" / "TTFL");
        std::ofstream(driveC() / "head" / "XOTR" / "TTFL" / "ABHOLORT.NEU").flush();
    }

    // The head office edits: the case form's save, a new case, an insurance letter, an address,
    // one order line, and the whole section 3 of the order with one line more.
    void headOfficeEdits() {
        actAsHeadOffice();
        use(1, "best");
        use(2, "vv");
        use(3, "auftr");
        use(5, "vers");
        saveLikeForm(1, 1, {{"NAME", Value("Meier-Schulz")}});
        // A new case: the form appends a record and snapshots it with the new number.
        table::Table& cases = *table::areas().table(1);
        ASSERT_TRUE(cases.appendBlank());
        std::uint32_t fresh = cases.recNo();
        Value snap = SATZGET(1, fresh);
        snap.at(1) = Value(654321);
        cases.put("AUFTRNR", Value(654321));
        cases.put("NAME", Value("Neumann"));
        cases.commit();
        TRCKNG(1, fresh, snap, "B");
        cases.unlockAll();
        saveLikeForm(2, 1, {{"NAME1", Value("Allianz AG")}});
        saveLikeForm(5, 1, {{"TEL", Value("0201 777")}});
        saveLikeForm(3, 1, {{"BETRAG", Value(1200.5)}});
        addRecord("auftr", {{"AUFTRNR", Value(123456)}, {"RN", Value("3")}, {"ZEILE", Value("03")},
                            {"BEZEICH", Value("Blumen")}});
        table::Table& lines = *table::areas().table(3);
        lines.goTop();  // the new line must be seen by this handle
        table::areas().select(1);
        cases.goTo(1);
        sendOrderLinesWhole();
    }

    Value branchField(const std::string& table, const std::function<bool(const std::vector<Value>&)>& which,
                      std::size_t field) {
        for (const auto& r : records("C:\\XOTR\\" + table))
            if (which(r)) return r[field];
        return Value();
    }
};

TEST_F(TwoOfficesTest, ChangesTravelFromTheHeadOfficeToTheBranchAndMergeOnce) {
    headOfficeEdits();
    EXPECT_EQ(recordCount("T:\\XOTR\\tbest"), 6u);
    EXPECT_EQ(recordCount("T:\\XOTR\\TTFL\\F12BEST.DBF"), 3u);
    EXPECT_EQ(recordCount("T:\\XOTR\\TTFL\\F65BEST.DBF"), 3u);

    // The head office makes its set 1 (kept in its outbox), copies it into the pickup folders and
    // empties its tables.
    ASSERT_TRUE(ZUMABHOLEN());
    EXPECT_EQ(recordCount("T:\\XOTR\\tbest"), 0u);
    EXPECT_EQ(recordCount("T:\\XOTR\\AUSGANG\\S000001\\tbest"), 6u);
    EXPECT_EQ(recordCount("T:\\XOTR\\E\\ob\\S000001\\tbest"), 6u);
    // The one-line save sent its section (two lines and the end of block), the whole-case transfer
    // seven triples.
    EXPECT_EQ(recordCount("T:\\XOTR\\GE\\ob\\S000001\\tauftr"), 3u * 3u + 7u * 3u);
    const std::string weekday = std::to_string(dow(clock::today()));
    EXPECT_TRUE(os::exists("T:\\XOTR\\T_SIC\\" + weekday + "tbest.dbf"));

    // The branch changes a field of its own before it starts the exchange.
    actAsBranch();
    use(1, "best");
    saveLikeForm(1, 1, {{"VORNAME", Value("Eva")}});
    table::areas().closeAll();
    ASSERT_EQ(recordCount("C:\\XOTR\\tbest"), 3u);

    settings().cOBver.set("T:\\XOTR\\E\\");
    alertAnswers = {1, 1, 1, 1};
    EXPECT_EQ(startupExchange("O"), "L");
    EXPECT_EQ(alerts, (std::vector<std::string>{"Verbindung nach OB steht!", "WIR haben Daten für OB!",
                                                "OB hat Daten für UNS!", "Verbindung nach OB..."}));
    // Own changes became the branch's set 1 in the head office's exchange folder, then went into
    // the fetched set; the own transfer tables are empty; the pickup copy stays until the head
    // office learns that the branch merged it.
    EXPECT_EQ(recordCount("T:\\XOTR\\E\\S000001\\tbest"), 3u);
    EXPECT_EQ(recordCount("C:\\XOTR\\tbest"), 0u);
    EXPECT_EQ(recordCount("C:\\XOTR\\OB\\S000001\\tbest"), 9u);
    EXPECT_TRUE(os::exists("T:\\XOTR\\E\\ob\\S000001\\tbest.dbf"));
    EXPECT_TRUE(os::exists("C:\\XOTR\\SERVER\\best.dbf"));

    // Keep the fetched set for the second merge.
    std::filesystem::create_directories(driveC() / "again");
    for (const auto& f : exchange::transferFileSet())
        ASSERT_TRUE(os::copyFile("C:\\XOTR\\OB\\S000001\\" + f, "C:\\again\\" + f));

    int checkRuns = 0, reloads = 0;
    exchange::StartupServices saved = exchange::startupServices();
    exchange::startupServices().checkRun = [&] { ++checkRuns; };
    exchange::startupServices().reloadSettings = [&] { ++reloads; };
    startupMerge("L");
    exchange::startupServices() = saved;
    EXPECT_EQ(checkRuns, 2);
    EXPECT_EQ(reloads, 2);
    EXPECT_TRUE(os::listDirectory("C:\\XOTR\\OB\\*.*", true).empty());
    EXPECT_TRUE(table::areas().table(11) == nullptr);

    auto best = records("C:\\XOTR\\best");
    ASSERT_EQ(best.size(), 2u);
    use(1, "best");
    auto pos = [&](const char* f) { return std::size_t(table::areas().table(1)->fieldPos(f) - 1); };
    EXPECT_EQ(rTrim(best[0][pos("NAME")].str()), "Meier-Schulz");  // the changed field
    EXPECT_EQ(rTrim(best[0][pos("BERATER")].str()), "XY");         // the branch's own value stays
    EXPECT_EQ(rTrim(best[0][pos("VORNAME")].str()), "Eva");
    EXPECT_EQ(best[1][0].num(), 654321);  // the missing case was appended
    EXPECT_EQ(rTrim(best[1][pos("NAME")].str()), "Neumann");
    table::areas().closeAll();

    auto isLetter = [](const std::vector<Value>& r) { return r[0].num() == 123456; };
    EXPECT_EQ(rTrim(branchField("vv", isLetter, 8).str()), "Allianz AG");
    EXPECT_EQ(rTrim(branchField("vers", [](auto&) { return true; }, 5).str()), "0201 777");
    auto lines = records("C:\\XOTR\\auftr");
    std::vector<std::string> section1, section3;
    for (const auto& r : lines) {
        std::string text = rTrim(r[5].str());
        if (r[13].str() == "1") section1.push_back(text + (r[8].num() > 0 ? "*" : ""));
        if (r[13].str() == "3") section3.push_back(text);
    }
    EXPECT_EQ(section1, (std::vector<std::string>{"Sarg*", "Urne"}));
    EXPECT_EQ(section3, (std::vector<std::string>{"Friedhof", "Zeitung", "Blumen"}));

    // The same set once more changes nothing.
    std::vector<std::vector<std::vector<Value>>> before;
    for (const char* t : {"best", "vv", "vers", "auftr"}) before.push_back(records(std::string("C:\\XOTR\\") + t));
    std::vector<std::uint32_t> counts;
    for (const char* t : {"best", "vv", "vers", "auftr"}) counts.push_back(recordCount(std::string("C:\\XOTR\\") + t));
    TTSERSAT("C:\\again\\", "C:\\XOTR\\");
    std::size_t i = 0;
    for (const char* t : {"best", "vv", "vers", "auftr"}) {
        SCOPED_TRACE(t);
        auto after = records(std::string("C:\\XOTR\\") + t);
        ASSERT_EQ(after.size(), before[i].size());
        for (std::size_t r = 0; r < after.size(); ++r)
            for (std::size_t f = 0; f < after[r].size(); ++f) EXPECT_TRUE(after[r][f].identical(before[i][r][f]));
        EXPECT_EQ(recordCount(std::string("C:\\XOTR\\") + t), counts[i]);
        ++i;
    }
}

TEST_F(TwoOfficesTest, AFieldChangedAtBothOfficesEndsTheSameAtBothAndTheLosingValueIsLogged) {
    struct Case {
        const char* name;
        int headSecond, branchSecond;
        const char* winner;
        const char* loser;
    };
    const int ten = 10 * 3600;
    const Case cases[] = {
        {"the branch changed later", ten, ten + 300, "Abel-Cramer", "Abel-Berg"},
        {"the head office changed later", ten + 300, ten, "Abel-Berg", "Abel-Cramer"},
        {"the same second: the lower office number", ten, ten, "Abel-Berg", "Abel-Cramer"},
    };
    auto hms = [](int second) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", second / 3600, second / 60 % 60, second % 60);
        return std::string(buf);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        actAsHeadOffice();
        os::setUserName("bernd");
        use(1, "best");
        clock::setFake(makeDate(2024, 3, 14), c.headSecond * 100);
        saveLikeForm(1, 1, {{"NAME", Value("Abel-Berg")}, {"VORNAME", Value("Eva")}});
        table::areas().closeAll();
        actAsBranch();
        os::setUserName("anna");
        use(1, "best");
        clock::setFake(makeDate(2024, 3, 14), c.branchSecond * 100);
        saveLikeForm(1, 1, {{"NAME", Value("Abel-Cramer")}, {"BERATER", Value("CD")}});
        table::areas().closeAll();
        // The head office takes the branch's changes in; the branch fetches the head office's
        // set with its own changes added.
        actAsHeadOffice();
        alerts.clear();
        TTPRO5CS("C:\\XOTR\\", "T:\\XOTR\\");
        const exchange::MergeReport atHead = exchange::lastMergeReport();
        // The head office's intake tells its users what it decided, as the start-up merge does.
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0], "1 Feld war hier und in einem anderen Büro geändert worden;es gilt jeweils die "
                             "spätere Änderung.;Die verworfenen Werte stehen in;T:\\XOTR\\TTFL\\KONFLIKTE.TXT");
        actAsBranch();
        alerts.clear();
        fetchAndMerge();

        auto head = records("T:\\XOTR\\best");
        auto branch = records("C:\\XOTR\\best");
        ASSERT_EQ(head.size(), branch.size());
        for (std::size_t r = 0; r < head.size(); ++r)
            for (std::size_t f = 0; f < head[r].size(); ++f)
                EXPECT_TRUE(head[r][f].identical(branch[r][f])) << "row " << r << " field " << f + 1;
        use(1, "best");
        auto pos = [&](const char* f) { return std::size_t(table::areas().table(1)->fieldPos(f) - 1); };
        EXPECT_EQ(rTrim(branch[0][pos("NAME")].str()), c.winner);
        EXPECT_EQ(rTrim(branch[0][pos("VORNAME")].str()), "Eva");  // changed at one office only
        EXPECT_EQ(rTrim(branch[0][pos("BERATER")].str()), "CD");
        table::areas().closeAll();

        // Record, field, then winner and loser: value, office, date, time and, where this office's
        // change log names them, the user.
        const bool headWins = std::string(c.winner) == "Abel-Berg";
        auto line = [&](const std::string& headUser, const std::string& branchUser) {
            const std::string headSide = "Abel-Berg;1;14.03.2024;" + hms(c.headSecond) + ";" + headUser;
            const std::string branchSide = "Abel-Cramer;3;14.03.2024;" + hms(c.branchSecond) + ";" + branchUser;
            return std::vector<std::string>{"best;0123456;NAME;" + (headWins ? headSide + ";" + branchSide
                                                                             : branchSide + ";" + headSide)};
        };
        EXPECT_EQ(conflictLines("T:\\XOTR\\TTFL\\KONFLIKTE.TXT"), line("bernd", ""));
        EXPECT_EQ(conflictLines("C:\\XOTR\\TTFL\\KONFLIKTE.TXT"), line("", "anna"));
        EXPECT_EQ(std::string(c.loser), headWins ? "Abel-Cramer" : "Abel-Berg");
        EXPECT_EQ(atHead.conflicts, 1);
        // The box after the start-up merge says how many and where.
        ASSERT_FALSE(alerts.empty());
        EXPECT_EQ(alerts.back(), "1 Feld war hier und in einem anderen Büro geändert worden;es gilt jeweils die "
                                 "spätere Änderung.;Die verworfenen Werte stehen in;C:\\XOTR\\TTFL\\KONFLIKTE.TXT");
    }
}

// The start-up merge never writes into a table of records that is missing (the check run makes
// none anew): it names the file, merges nothing and keeps the fetched set for the next start.
TEST_F(TwoOfficesTest, AMissingTableOfRecordsStopsTheStartUpMergeAndKeepsTheFetchedSet) {
    headOfficeEdits();
    actAsBranch();
    for (const auto& e : std::filesystem::directory_iterator(xotr()))
        if (upper(e.path().filename().string()) == "VERS.DBF") std::filesystem::remove(e.path());
    lines.clear();
    waits = 0;
    fetchAndMerge();
    bool named = false;
    for (const auto& l : lines) named = named || l.find("Datei C:\\XOTR\\vers.dbf") != std::string::npos;
    EXPECT_TRUE(named);
    EXPECT_EQ(waits, 1);
    EXPECT_FALSE(os::exists("C:\\XOTR\\vers.dbf"));
    EXPECT_TRUE(os::exists("C:\\XOTR\\OB\\tbest.dbf"));  // the set waits for the next start
    use(1, "best");
    EXPECT_EQ(rTrim(table::areas().table(1)->get("NAME").strOr()), "Meier");  // nothing merged
    table::areas().closeAll();
}

TEST_F(TwoOfficesTest, AMergeWithoutConflictsShowsNoBoxAndWritesNoLog) {
    actAsHeadOffice();
    use(1, "best");
    saveLikeForm(1, 1, {{"NAME", Value("Abel-Berg")}});
    table::areas().closeAll();
    actAsBranch();
    use(1, "best");
    saveLikeForm(1, 1, {{"VORNAME", Value("Eva")}});
    table::areas().closeAll();
    alerts.clear();
    fetchAndMerge();
    EXPECT_TRUE(alerts.empty());
    EXPECT_FALSE(os::exists("C:\\XOTR\\TTFL\\KONFLIKTE.TXT"));
    EXPECT_EQ(exchange::lastMergeReport().conflicts, 0);
}

TEST_F(TwoOfficesTest, ARenumberedCaseStandsUnderItsNewNumberOnlyAtBothOfficesWithoutAnAlarm) {
    for (bool head : {true, false}) {
        if (head) actAsHeadOffice();
        else actAsBranch();
        addRecord("best", {{"AUFTRNR", Value(222222)}, {"NAME", Value("Neumann")}, {"ANSP_NAME", Value("Berg")}});
    }
    actAsHeadOffice();
    table::Table& cases = use(1, "best");
    const std::uint32_t rec = 2;
    Value snapshot = SATZGET(1, rec);
    ASSERT_TRUE(cases.lock(rec));
    cases.goTo(rec);
    cases.put("AUFTRNR", Value(222223));
    cases.put("VORNAME", Value("Jan"));
    cases.commit();
    EXPECT_TRUE(trackRenumbering(1, rec, snapshot, "B"));
    cases.unlockAll();
    table::areas().closeAll();
    EXPECT_TRUE(notices.empty());
    EXPECT_FALSE(os::exists("T:\\XOTR\\TTFL\\RTBEST.DBF"));
    // One change: the old number's deletion and the case whole, both in the change logs.
    EXPECT_EQ(recordCount("T:\\XOTR\\tbest"), 6u);
    EXPECT_EQ(recordCount("T:\\XOTR\\TTFL\\F22BEST.DBF"), 6u);

    actAsBranch();
    TTSERSAT("T:\\XOTR\\", "C:\\XOTR\\");
    // The old number carries the deletion mark by which the check run deletes it; the other
    // records stand the same at both offices.
    auto byNumber = [&](const std::string& folder) {
        std::map<long, std::vector<Value>> out;
        for (auto& r : records(folder + "best")) out[long(r[0].num())] = r;
        return out;
    };
    auto head = byNumber("T:\\XOTR\\");
    auto branch = byNumber("C:\\XOTR\\");
    use(1, "best");
    auto pos = [&](const char* f) { return std::size_t(table::areas().table(1)->fieldPos(f) - 1); };
    ASSERT_EQ(branch.count(222222), 1u);
    EXPECT_EQ(rTrim(branch[222222][pos("NAME")].str()), "#Neumann");
    EXPECT_EQ(rTrim(branch[222222][pos("ANSP_NAME")].str()), "#Berg");
    table::areas().closeAll();
    EXPECT_EQ(head.count(222222), 0u);
    branch.erase(222222);
    // The branch kept its own untracked adviser of case 123456 (set up so): compare the renumbered case.
    ASSERT_EQ(branch.count(222223), 1u);
    ASSERT_EQ(head.count(222223), 1u);
    for (std::size_t f = 0; f < head[222223].size(); ++f)
        EXPECT_TRUE(head[222223][f].identical(branch[222223][f])) << "field " << f + 1;
    EXPECT_EQ(branch.size(), head.size());
    EXPECT_TRUE(notices.empty());
}

TEST_F(TwoOfficesTest, ASingleLineChangeKeepsTheOtherLinesOfItsSection) {
    actAsHeadOffice();
    use(3, "auftr");
    saveLikeForm(3, 4, {{"BEZEICH", Value("Zeitung groß")}});
    table::areas().closeAll();
    actAsBranch();
    TTSERSAT("T:\\XOTR\\", "C:\\XOTR\\");
    auto lines = records("C:\\XOTR\\auftr");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(rTrim(lines[2][5].str()), "Friedhof");
    EXPECT_EQ(rTrim(lines[3][5].str()), "Zeitung groß");
}

TEST_F(TwoOfficesTest, AFileThatIsNoTransferTableIsPassedOverWithAMessage) {
    std::filesystem::create_directories(driveC() / "odd");
    ASSERT_TRUE(os::copyFile("C:\\XOTR\\vers.dbf", "C:\\odd\\tvers.dbf"));
    TTSERSAT("C:\\odd\\", "C:\\XOTR\\");
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("tvers"), std::string::npos);
    EXPECT_EQ(records("C:\\XOTR\\vers").size(), 1u);
}

TEST_F(TwoOfficesTest, AnIncompleteFetchedSetEndsTheStartAndIsKept) {
    std::filesystem::create_directories(xotr() / "OB");
    ASSERT_TRUE(os::copyFile("C:\\XOTR\\tbest.dbf", "C:\\XOTR\\OB\\tbest.dbf"));
    os::ProgramEndCapture capture;
    EXPECT_THROW(startupMerge("L"), os::ProgramEnded);
    EXPECT_EQ(lines.front(), "5,5:Es sind nicht alle Daten aus dem Haupt-Server in OB übertragen worden!");
    EXPECT_TRUE(os::exists("C:\\XOTR\\OB\\tbest.dbf"));
    // Secondary workstations and other modes never merge.
    lines.clear();
    settings().cNetver.set("m:\\XOTR\\");
    startupMerge("L");
    startupMerge("N");
    EXPECT_TRUE(lines.empty());
}

TEST_F(TwoOfficesTest, TheDistributionKeepsItsTablesAndEveryOfficeAsItWasWhenAMoveCannotBeDone) {
    struct Case {
        const char* name;
        bool folderBlocked;  // a plain file stands where DU's pickup folder belongs; else a set that
                             // is not whole lies at GE's set name (a copy broken off elsewhere)
    };
    const Case cases[] = {{"a pickup folder that cannot be made", true},
                          {"a set that is not whole lies at the set's name", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        notices.clear();
        headOfficeEdits();
        const std::filesystem::path head = driveC() / "head" / "XOTR";
        std::filesystem::create_directories(head / "DU");
        std::filesystem::create_directories(head / "GE" / "ob" / "S000001");
        if (c.folderBlocked) std::ofstream(head / "DU" / "ob") << "x";
        else std::ofstream(head / "GE" / "ob" / "S000001" / "tvv.dbf") << "kein Tabellenkopf";
        settledByAdministrator();
        const bool done = ZUMABHOLEN();
        if (c.folderBlocked) {
            EXPECT_FALSE(done);
            ASSERT_EQ(notices.size(), 1u);
            EXPECT_NE(notices[0].find("DU\\ob\\"), std::string::npos) << notices[0];
            EXPECT_EQ(recordCount("T:\\XOTR\\tbest"), 6u);
            // No office received anything, and no set was made: the run can simply be repeated.
            EXPECT_TRUE(exchange::setsIn("T:\\XOTR\\E\\ob\\").empty());
            EXPECT_TRUE(exchange::setsIn("T:\\XOTR\\AUSGANG\\").empty());
        } else {
            // What lay at the name is replaced by the whole set; every office gets it.
            EXPECT_TRUE(done);
            EXPECT_TRUE(notices.empty());
            EXPECT_EQ(recordCount("T:\\XOTR\\tbest"), 0u);
            for (const char* office : {"E", "DU", "GE"}) {
                SCOPED_TRACE(office);
                const std::string set = std::string("T:\\XOTR\\") + office + "\\ob\\S000001\\";
                EXPECT_TRUE(exchange::checkSet(set).whole);
                EXPECT_EQ(recordCount(set + "tbest"), 6u);
            }
        }
    }
}

TEST_F(TwoOfficesTest, TheDistributionCopiesDeletedRecordsAlongAndCreatesAMissingOfficeFolderOnce) {
    // Offices E and GE have not fetched an earlier distribution yet (empty tables wait there);
    // the office folder "DU" does not exist at all.
    std::filesystem::create_directories(driveC() / "head" / "XOTR" / "GE" / "ob");
    for (const char* office : {"E", "GE"})
        for (const auto& f : exchange::transferFileSet())
            ASSERT_TRUE(os::copyFile("T:\\XOTR\\" + f, std::string("T:\\XOTR\\") + office + "\\ob\\" + f));
    settledByAdministrator();
    ASSERT_FALSE(os::isDirectory("T:\\XOTR\\DU"));
    headOfficeEdits();
    // A letter triple that was deleted at the head office stands among the live ones.
    actAsHeadOffice();
    for (int i = 0; i < 3; ++i) addRecord("tvv", {{"AUFTRNR", Value(999999)}, {"BB", Value("09")}});
    {
        auto t = table::Table::open(table::resolveTableName("T:\\XOTR\\tvv", ".dbf"), table::OpenMode::Exclusive);
        for (std::uint32_t r = 4; r <= 6; ++r) {
            t->goTo(r);
            t->deleteRecord();
        }
        t->close();
    }
    ASSERT_EQ(recordCount("T:\\XOTR\\tvv"), 6u);
    // Deleted records are hidden, as they are when the menu runs the distribution.
    table::sets::setDeletedHidden(true);
    const bool first = ZUMABHOLEN();
    auto pickups = [&] {
        std::vector<std::uint32_t> counts;
        for (const char* office : {"E", "DU", "GE"})
            for (const char* t : {"tbest", "tvv", "tauftr", "tvers", "tvbest"})
                counts.push_back(recordCount(std::string("T:\\XOTR\\") + office + "\\ob\\S000001\\" + t));
        return counts;
    };
    const auto afterFirst = pickups();
    const bool second = ZUMABHOLEN();
    const auto afterSecond = pickups();
    table::sets::setDeletedHidden(false);
    EXPECT_TRUE(first);
    EXPECT_TRUE(second);
    EXPECT_TRUE(notices.empty());
    // Every office got the whole table, the deleted triple still marked deleted.
    for (const char* office : {"E", "DU", "GE"}) {
        SCOPED_TRACE(office);
        const std::string tvv = std::string("T:\\XOTR\\") + office + "\\ob\\S000001\\tvv";
        EXPECT_EQ(recordCount(tvv), 6u);
        EXPECT_EQ(records(tvv).size(), 3u);
    }
    for (const char* t : {"tbest", "tvv", "tauftr", "tvers", "tvbest"})
        EXPECT_EQ(recordCount(std::string("T:\\XOTR\\") + t), 0u);
    EXPECT_EQ(afterSecond, afterFirst);
}

TEST_F(TwoOfficesTest, LaptopTransferAppliesPendingTriplesOnceAndAsksForAMissingCase) {
    // The laptop works on C:\XOTR\ as system 10; the server is the head office.
    actAsBranch();
    settings().cSystem.set("10");
    use(1, "best");
    table::Table& cases = *table::areas().table(1);
    ASSERT_TRUE(cases.appendBlank());
    std::uint32_t fresh = cases.recNo();
    Value snap = SATZGET(1, fresh);
    snap.at(1) = Value(777777);
    cases.put("AUFTRNR", Value(777777));
    cases.put("NAME", Value("Laptop"));
    cases.commit();
    TRCKNG(1, fresh, snap, "B");
    saveLikeForm(1, 1, {{"VORNAME", Value("Jan")}});
    table::areas().closeAll();

    settings().cLon.set("L");
    TTPRO5CS("C:\\XOTR\\", "T:\\XOTR\\");
    EXPECT_EQ(lines.back(), "10,10: FEHLER ! Starten Sie das Programm neu im Netzwerk-Modus ");
    EXPECT_EQ(waits, 1);
    EXPECT_EQ(records("T:\\XOTR\\best").size(), 1u);

    settings().cLon.set("N");
    std::vector<long> asked;
    exchange::ExchangeUi hooks;
    hooks.askOrderNumber = [&](long n) {
        asked.push_back(n);
        return 777778L;
    };
    exchange::ExchangeUiScope scope(hooks);
    TTPRO5CS("C:\\XOTR\\", "T:\\XOTR\\");
    EXPECT_EQ(asked, std::vector<long>{777777});
    auto server = records("T:\\XOTR\\best");
    ASSERT_EQ(server.size(), 2u);
    EXPECT_EQ(server[1][0].num(), 777778);
    EXPECT_EQ(recordCount("T:\\XOTR\\tbest"), 6u);  // passed on to the other offices
    auto client = records("C:\\XOTR\\tbest");
    for (const auto& r : client) EXPECT_EQ(r[r.size() - 1].str().substr(9, 1), "1");
    // A second transfer finds nothing pending.
    TTPRO5CS("C:\\XOTR\\", "T:\\XOTR\\");
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_EQ(recordCount("T:\\XOTR\\tbest"), 6u);
    EXPECT_EQ(records("T:\\XOTR\\best").size(), 2u);
}

TEST_F(TwoOfficesTest, TransferRepairRebuildsTriplesSinceADate) {
    actAsHeadOffice();
    use(3, "auftr");
    saveLikeForm(3, 1, {{"BEZEICH", Value("Eiche")}});
    clock::setFake(makeDate(2024, 3, 20), 10 * 3600 * 100);
    saveLikeForm(3, 2, {{"BEZEICH", Value("Kiefer")}});
    table::areas().select(3);
    EXPECT_FALSE(TAUFTR_AUS_FAUFTR("2403"));
    EXPECT_EQ(notices.back(), "Geben Sie ein Datum ein jjmmtt !");
    EXPECT_TRUE(TAUFTR_AUS_FAUFTR("240315"));
    EXPECT_EQ(table::areas().selected(), 3);
    // The second save sent its section as it then stood: both lines and the end of block.
    auto rebuilt = records("T:\\XOTR\\TAUFTR_stapel");
    ASSERT_EQ(rebuilt.size(), 9u);
    EXPECT_EQ(rTrim(rebuilt[1][5].str()), "Eiche");
    EXPECT_EQ(rTrim(rebuilt[4][5].str()), "Kiefer");
    EXPECT_EQ(recordCount("T:\\XOTR\\TBEST_stapel"), 0u);
}

}  // namespace
}  // namespace qvrx
