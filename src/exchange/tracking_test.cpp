#include "exchange/tracking.h"

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <set>

#include "data/catalogue.h"
#include "data/stepwait.h"
#include "exchange/exchange_testhelper.h"
#include "exchange/snapshot.h"
#include "exchange/tfiles.h"
#include "platform/core/dates.h"
#include "platform/core/text.h"
#include "platform/os/files.h"
#include "platform/os/identity.h"
#include "platform/table/killrun_testhelper.h"
#include "platform/table/writestep.h"
#include "platform/table/workareas.h"
#include "state/settings.h"

namespace qvrx {
namespace {

class TrackingTest : public testing::ExchangeTest {};

TEST_F(TrackingTest, CaseFormSaveWritesATripleToTheTransferTableAndTheChangeLog) {
    std::uint32_t rec = addRecord("best", {{"AUFTRNR", Value(123456)}, {"NAME", Value("Meier")}});
    use(1, "best");
    table::areas().select(1);
    saveLikeForm(1, rec, {{"NAME", Value("Müller")}});
    EXPECT_EQ(table::areas().selected(), 1);
    auto t = records("C:\\XOTR\\tbest");
    ASSERT_EQ(t.size(), 3u);
    const int name = table::areas().table(1)->fieldPos("NAME") - 1;
    EXPECT_EQ(t[0][std::size_t(name)].str().substr(0, 5), "Meier");
    EXPECT_EQ(t[1][std::size_t(name)].str().substr(0, 7), "Müller");
    EXPECT_EQ(t[2][std::size_t(name)].str().substr(0, 7), "Müller");
    // The difference holds the changed field and the key only.
    EXPECT_EQ(t[2][0].num(), 123456);
    EXPECT_TRUE(isEmpty(t[2][std::size_t(name + 1)]));
    for (const auto& r : t) EXPECT_EQ(r[0].num(), 123456);  // all three carry the key
    auto log = records("C:\\XOTR\\TTFL\\F12BEST.DBF");
    ASSERT_EQ(log.size(), 3u);
    const std::size_t n = log[0].size();
    EXPECT_EQ(log[1][n - 3].str().substr(0, 4), "anna");
    EXPECT_EQ(log[1][n - 2].str().substr(0, 10), "FILIALE-PC");
    EXPECT_EQ(log[1][n - 1].str(), "C");
    EXPECT_EQ(log[1][n - 4].str().substr(0, 3), "  0");  // pending at position 3
    EXPECT_EQ(log[1][n - 5].str(), "3 ");
}

TEST_F(TrackingTest, OneChangedFieldIsRecordedAndNoChangeRecordsNothing) {
    std::uint32_t rec = addRecord("vers", {{"VERSKZ", Value("AOK01")}, {"NAME1", Value("AOK")}});
    use(5, "vers");
    Value snap = SATZGET(5, rec);
    EXPECT_TRUE(TRCKNG(5, rec, snap));
    EXPECT_FALSE(os::exists("C:\\XOTR\\TTFL\\FVERS.DBF"));
    EXPECT_EQ(recordCount("C:\\XOTR\\tvers"), 0u);
    saveLikeForm(5, rec, {{"TEL", Value("0201 12345")}});
    EXPECT_EQ(recordCount("C:\\XOTR\\tvers"), 3u);
    EXPECT_EQ(recordCount("C:\\XOTR\\TTFL\\FVERS.DBF"), 3u);
}

TEST_F(TrackingTest, SwitchedOffRecordsNothingAndAnswersFalse) {
    std::uint32_t rec = addRecord("best", {{"AUFTRNR", Value(120001)}});
    use(1, "best");
    settings().nTracking.set(0);
    Value snap = SATZGET(1, rec);
    table::areas().table(1)->put("NAME", Value("Neu"));
    EXPECT_FALSE(TRCKNG(1, rec, snap, "B"));
    EXPECT_EQ(recordCount("C:\\XOTR\\tbest"), 0u);
}

// A second save of a record before the exchange is a triple of its own, never merged into the one
// still waiting: each carries the stamp of the save that made it, and its difference names only
// the fields that save changed. Saves in the same second still get stamps of their own.
TEST_F(TrackingTest, EverySaveOfARecordIsATripleOfItsOwnWithItsOwnStamp) {
    std::uint32_t rec = addRecord("best", {{"AUFTRNR", Value(123456)}, {"NAME", Value("A")}});
    std::uint32_t other = addRecord("best", {{"AUFTRNR", Value(654321)}, {"NAME", Value("O")}});
    use(1, "best");
    const std::size_t name = std::size_t(table::areas().table(1)->fieldPos("NAME") - 1);
    const std::size_t first = std::size_t(table::areas().table(1)->fieldPos("VORNAME") - 1);
    const std::size_t time = std::size_t(table::areas().table(1)->fieldCount() + 1);
    saveLikeForm(1, rec, {{"NAME", Value("B")}});
    saveLikeForm(1, other, {{"NAME", Value("P")}});
    saveLikeForm(1, rec, {{"VORNAME", Value("Eva")}});
    auto t = records("C:\\XOTR\\tbest");
    ASSERT_EQ(t.size(), 9u);
    EXPECT_EQ(rTrim(t[0][name].str()), "A");
    EXPECT_EQ(rTrim(t[1][name].str()), "B");
    EXPECT_EQ(rTrim(t[6][name].str()), "B");  // the third save starts from the second
    EXPECT_EQ(rTrim(t[7][first].str()), "Eva");
    EXPECT_TRUE(isEmpty(t[8][name]));  // its difference names only the first name
    EXPECT_EQ(rTrim(t[8][first].str()), "Eva");
    // Three saves, three stamps (the clock stands still in the test), each the same on all
    // three records of its triple.
    std::set<std::string> stamps;
    for (std::size_t i = 0; i < t.size(); i += 3) {
        for (std::size_t k = 1; k < 3; ++k) EXPECT_EQ(t[i + k][time].str(), t[i][time].str());
        stamps.insert(t[i][time].str());
    }
    EXPECT_EQ(stamps.size(), 3u);
    EXPECT_EQ(recordCount("C:\\XOTR\\TTFL\\F12BEST.DBF"), 6u);
    EXPECT_EQ(recordCount("C:\\XOTR\\TTFL\\F65BEST.DBF"), 3u);
}

TEST_F(TrackingTest, PreNeedContractsGoToTheirOwnTables) {
    std::uint32_t rec = addRecord("vbest", {{"AUFTRNR", Value(5678)}});
    use(1, "vbest");
    saveLikeForm(1, rec, {{"NAME", Value("Vorsorge")}}, "V");
    EXPECT_EQ(recordCount("C:\\XOTR\\tvbest"), 3u);
    EXPECT_EQ(recordCount("C:\\XOTR\\tbest"), 0u);
    EXPECT_EQ(recordCount("C:\\XOTR\\TTFL\\FVBEST.DBF"), 3u);
}

// A one-line save of an order line goes out as its section as it now stands (the line's row and
// the end-of-block triple), in the transfer table and the change log alike.
TEST_F(TrackingTest, OrderLinesAndLettersUseTheirLogsByTheFirstTwoDigits) {
    std::uint32_t line = addRecord("auftr", {{"AUFTRNR", Value(5678)}, {"RN", Value("1")}, {"ZEILE", Value("01")}});
    addRecord("auftr", {{"AUFTRNR", Value(5678)}, {"RN", Value("2")}, {"ZEILE", Value("02")}});
    std::uint32_t letter = addRecord("vv", {{"AUFTRNR", Value(5678)}, {"BB", Value("01")}});
    use(2, "vv");
    use(3, "auftr");
    saveLikeForm(3, line, {{"BEZEICH", Value("Sarg")}});
    saveLikeForm(2, letter, {{"NAME1", Value("Allianz")}});
    EXPECT_EQ(recordCount("C:\\XOTR\\TTFL\\F00AUFTR.DBF"), 6u);
    EXPECT_EQ(recordCount("C:\\XOTR\\TTFL\\F00VV.DBF"), 3u);
    EXPECT_EQ(recordCount("C:\\XOTR\\tvv"), 3u);
    const auto t = records("C:\\XOTR\\tauftr");
    ASSERT_EQ(t.size(), 6u);
    const std::size_t text = std::size_t(table::areas().table(3)->fieldPos("BEZEICH") - 1);
    EXPECT_EQ(rTrim(t[1][text].str()), "Sarg");  // the section's one line, whole
    EXPECT_TRUE(isEmpty(t[0][text]));
    for (std::size_t i = 3; i < 6; ++i) EXPECT_EQ(t[i][0].num(), 0) << "end of block";
}

// A save broken off after one or two records of its triple: the next save moves the dangling
// records into the repair log and records the change they began as a save of its own (a whole
// triple with one stamp, in the transfer table and the change log alike), then its own change.
TEST_F(TrackingTest, ATransferTableWithAnIncompleteTripleIsRepairedThroughATrackedSaveAndReported) {
    struct Case {
        const char* what;
        std::vector<const char*> dangling;  // NAME of the dangling before (and after) state
        bool withDifference;                // the save that finds it changes its case
        std::vector<std::string> sent;      // per triple of tbest: "order/NAME before>after"
    };
    const Case cases[] = {
        {"a before state alone", {"Rest"}, true, {"123456/A>B"}},
        {"before and after state", {"Rest", "Neu"}, true, {"999999/Rest>Neu", "123456/A>B"}},
        {"before and after state, a save without a difference", {"Rest", "Neu"}, false, {"999999/Rest>Neu"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        table::areas().closeAll();
        for (const char* f : {"C:\\XOTR\\TTFL\\RTBEST.DBF", "C:\\XOTR\\TTFL\\F12BEST.DBF", "C:\\XOTR\\TTFL\\F99BEST.DBF"})
            os::eraseFile(f);
        table::Table::open(table::resolveTableName("C:\\XOTR\\tbest", ".dbf"), table::OpenMode::Exclusive)->zap();
        notices.clear();
        std::uint32_t rec = addRecord("best", {{"AUFTRNR", Value(123456)}, {"NAME", Value("A")}});
        // The dangling records left by an interrupted writer.
        for (const char* name : c.dangling) addRecord("tbest", {{"AUFTRNR", Value(999999)}, {"NAME", Value(name)}});
        use(1, "best");
        if (c.withDifference) saveLikeForm(1, rec, {{"NAME", Value("B")}});
        else EXPECT_TRUE(TRCKNG(1, rec, SATZGET(1, rec), "B"));
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0], "Fehler bei der Datenzusammenstellung! Rufen Sie SOFORT den Programmierer an!");
        const auto t = records("C:\\XOTR\\tbest");
        const std::size_t name = std::size_t(table::areas().table(1)->fieldPos("NAME") - 1);
        const std::size_t date = std::size_t(table::areas().table(1)->fieldCount());  // TTDATUM, then TTZEIT
        std::vector<std::string> sent;
        ASSERT_EQ(t.size() % 3, 0u);
        for (std::size_t i = 0; i < t.size(); i += 3) {
            sent.push_back(std::to_string(long(t[i][0].num())) + "/" + rTrim(t[i][name].str()) + ">" +
                           rTrim(t[i + 1][name].str()));
            // One stamp in all three records.
            for (std::size_t k = 1; k < 3; ++k) {
                EXPECT_EQ(dtos(t[i + k][date].date()), dtos(t[i][date].date()));
                EXPECT_EQ(t[i + k][date + 1].str(), t[i][date + 1].str());
            }
        }
        EXPECT_EQ(sent, c.sent);
        // The dangling records as they were, in the repair log; the completed change in the change
        // log of its order too.
        auto count = [&](const char* path) { return os::exists(path) ? recordCount(path) : 0u; };
        EXPECT_EQ(count("C:\\XOTR\\TTFL\\RTBEST.DBF"), c.dangling.size());
        EXPECT_EQ(count("C:\\XOTR\\TTFL\\F99BEST.DBF"), c.dangling.size() == 2 ? 3u : 0u);
    }
}

// Inside a record's save step no box may wait for the clerk: the data error a repair finds there
// (a triple left incomplete) is kept and told once the step has ended, committed or taken back by
// an error; the clerk reads it then, outside every step.
TEST_F(TrackingTest, ARepairFoundInsideAStepIsToldOnceTheStepHasEnded) {
    for (const bool commits : {true, false}) {
        SCOPED_TRACE(commits ? "committed" : "taken back");
        table::areas().closeAll();
        table::Table::open(table::resolveTableName("C:\\XOTR\\tbest", ".dbf"), table::OpenMode::Exclusive)->zap();
        std::vector<std::pair<std::string, bool>> told;  // the text, and whether a step was open then
        exchange::ExchangeUi hooks;
        hooks.notice = [&](const std::string& t) { told.emplace_back(t, data::insideStep()); };
        exchange::ExchangeUiScope scope(hooks);
        const std::uint32_t rec = addRecord("best", {{"AUFTRNR", Value(123456)}, {"NAME", Value("A")}});
        addRecord("tbest", {{"AUFTRNR", Value(999999)}, {"NAME", Value("Rest")}});
        use(1, "best");
        try {
            auto step = exchange::beginRecordSave(1, "B");
            saveLikeForm(1, rec, {{"NAME", Value("B")}});
            EXPECT_TRUE(told.empty());
            if (!commits) throw std::runtime_error("abgebrochen");
            step->commit();
        } catch (const std::runtime_error&) {
        }
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].first, exchange::kDataError);
        EXPECT_FALSE(told[0].second);
    }
}

// A save killed inside its step is taken back at the next opening; the clerk who then saves reads
// the notice of it with whose step it was and when, so that it is not taken for the clerk's own
// save (told right before the clerk's own message, if any).
TEST_F(TrackingTest, AStepTakenBackIsNamedWithItsWorkstationAndTime) {
    const std::uint32_t rec = addRecord("best", {{"AUFTRNR", Value(123456)}, {"NAME", Value("A")}});
    table::areas().closeAll();
    const std::filesystem::path best = table::resolveTableName("C:\\XOTR\\best", ".dbf");
    // The minute the killed step wrote in, as a clock on the wall shows it.
    const auto minute = [](std::time_t t) {
        std::tm tm{};
        localtime_r(&t, &tm);
        char text[32] = {};
        std::strftime(text, sizeof text, "%d.%m.%Y um %H:%M", &tm);
        return std::string(text);
    };
    const std::time_t before = std::time(nullptr);
    ASSERT_TRUE(table::killrun::killedWithin([best, rec] {
        os::setComputerName("PC-B");
        table::WriteStep step(best.parent_path(), "Auftrag 123456 speichern");
        auto t = table::Table::open(best, table::OpenMode::Shared);
        t->goTo(rec);
        if (!t->lock(rec)) return;
        t->put("NAME", Value("B"));
        t->commit();
        table::killrun::killHere();
    }));
    const std::time_t after = std::time(nullptr);
    std::vector<std::string> told;
    exchange::ExchangeUi hooks;
    hooks.notice = [&](const std::string& t) { told.push_back(t); };
    exchange::ExchangeUiScope scope(hooks);
    os::setComputerName("PC-A");
    use(1, "best");
    {
        auto step = exchange::beginRecordSave(1, "B");
        step->commit();
    }
    os::setComputerName(std::nullopt);
    EXPECT_EQ(rTrim(table::areas().table(1)->get("NAME").str()), "A");
    ASSERT_EQ(told.size(), 1u);
    const std::string rest = " Uhr wurde zurückgenommen: Auftrag 123456 speichern.\r\n";
    const std::string start = "Ein unterbrochener Arbeitsschritt von Arbeitsplatz PC-B vom ";
    EXPECT_TRUE(told[0].rfind(start + minute(before) + rest, 0) == 0 || told[0].rfind(start + minute(after) + rest, 0) == 0)
        << told[0];
}

TEST_F(TrackingTest, ASnapshotOfAnotherCaseIsReportedAndTheCaseIsSentWhole) {
    std::uint32_t rec = addRecord("best", {{"AUFTRNR", Value(123456)}, {"NAME", Value("A")}});
    use(1, "best");
    Value snap = SATZGET(1, rec);
    snap.at(1) = Value(111111);
    table::areas().table(1)->put("NAME", Value("B"));
    EXPECT_TRUE(TRCKNG(1, rec, snap, "B"));
    ASSERT_EQ(notices.size(), 1u);
    auto t = records("C:\\XOTR\\tbest");
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0][0].num(), 123456);
    EXPECT_TRUE(isEmpty(t[0][4]));  // the before state is empty: the receiver takes the whole case
}

TEST_F(TrackingTest, WaitsWhileAnotherWorkstationHoldsTheTransferTable) {
    std::uint32_t rec = addRecord("best", {{"AUFTRNR", Value(123456)}});
    auto holder = table::Table::open(table::resolveTableName("C:\\XOTR\\tbest", ".dbf"), table::OpenMode::Shared);
    exchange::ExchangeUi hooks;
    hooks.notice = [&](const std::string& t) {
        notices.push_back(t);
        holder->close();
    };
    exchange::ExchangeUiScope scope(hooks);
    use(1, "best");
    saveLikeForm(1, rec, {{"NAME", Value("X")}});
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], "Ein anderer Auftrag wird jetzt gerade transferiert!\r\nIn 5 Sekunden OK klicken!");
    EXPECT_EQ(recordCount("C:\\XOTR\\tbest"), 3u);
}

class WholeCaseTest : public testing::ExchangeTest {
protected:
    void SetUp() override {
        ExchangeTest::SetUp();
        addRecord("best", {{"AUFTRNR", Value(123456)}, {"NAME", Value("Meier")}});
        addRecord("vv", {{"AUFTRNR", Value(123456)}, {"BB", Value("01")}});
        addRecord("vv", {{"AUFTRNR", Value(123456)}, {"BB", Value("02")}});
        addRecord("vv", {{"AUFTRNR", Value(222222)}, {"BB", Value("01")}});
        addRecord("auftr", {{"AUFTRNR", Value(123456)}, {"RN", Value("1")}, {"ZEILE", Value("01")}});
        addRecord("auftr", {{"AUFTRNR", Value(123456)}, {"RN", Value("3")}, {"ZEILE", Value("01")}});
        addRecord("auftr", {{"AUFTRNR", Value(123456)}, {"RN", Value("3")}, {"ZEILE", Value("02")}});
        use(1, "best").goTop();
        use(2, "vv");
        use(3, "auftr");
        table::areas().select(1);
    }
};

TEST_F(WholeCaseTest, ThreeAnswersChooseTheParts) {
    struct Case {
        std::vector<std::string> answers;
        std::uint32_t best, vv, auftr;
    };
    const Case cases[] = {{{"j", "n", "n"}, 3, 0, 0},
                          {{"n", "j", "j"}, 0, 6, 5 * 3},  // 3 lines + end-of-block triples after each run
                          {{"J", "ja", "nein"}, 0, 0, 15}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answers[0] + c.answers[1] + c.answers[2]);
        for (const char* f : {"tbest", "tvv", "tauftr"}) {
            auto t = table::Table::open(table::resolveTableName(std::string("C:\\XOTR\\") + f, ".dbf"),
                                        table::OpenMode::Exclusive);
            t->zap();
        }
        exchange::ExchangeUi hooks;
        hooks.okCancel = [](const std::string& title, const std::string& text) {
            EXPECT_EQ(title, "Die Daten dieser Maske wirklich übertragen?");
            EXPECT_EQ(text, "abbrechen mit <Esc>");
            return true;
        };
        hooks.prompt = [&](const std::string& title, const std::vector<std::string>& labels,
                           const std::vector<std::string>& presets) -> std::optional<std::vector<std::string>> {
            EXPECT_EQ(title, "Daten übertragen mit j : ");
            EXPECT_EQ(labels, (std::vector<std::string>{"Bestattungsdaten", "Rechnung", "Zahlungen"}));
            EXPECT_EQ(presets, (std::vector<std::string>{"j", "j", "j"}));
            return c.answers;
        };
        exchange::ExchangeUiScope scope(hooks);
        EXPECT_TRUE(TTAUSBEST().isNil());
        EXPECT_EQ(table::areas().selected(), 1);
        EXPECT_EQ(recordCount("C:\\XOTR\\tbest"), c.best);
        EXPECT_EQ(recordCount("C:\\XOTR\\tvv"), c.vv);
        EXPECT_EQ(recordCount("C:\\XOTR\\tauftr"), c.auftr);
    }
    // The whole-case transfer records in the change logs what it sends, as every writer does.
    EXPECT_EQ(recordCount("C:\\XOTR\\TTFL\\F12BEST.DBF"), 3u);
}

// The letters and order lines of one case, among cases whose numbers share its digits (471, 4711,
// 47110), with deleted ones and lines of several cases mixed in the file: the same rows are sent
// whether the areas walk their index by order number or the file, hidden deleted records or not.
class WholeCaseOfNumbersSharingDigitsTest : public testing::ExchangeTest {
protected:
    void SetUp() override {
        ExchangeTest::SetUp();
        addRecord("best", {{"AUFTRNR", Value(4710)}, {"NAME", Value("Meier")}});
        const std::pair<int, const char*> letters[] = {{471, "01"},  {4710, "03"}, {47110, "01"}, {4710, "01"},
                                                       {4711, "01"}, {4710, "02"}, {4710, "04"},  {47100, "01"}};
        for (const auto& [nr, bb] : letters) addRecord("vv", {{"AUFTRNR", Value(nr)}, {"BB", Value(bb)}});
        struct Line {
            int nr;
            const char* rn;
            const char* zeile;
        };
        const Line lines[] = {{4710, "3", "01"}, {471, "1", "01"},  {4710, "1", "02"}, {47110, "1", "01"},
                              {4710, "1", "01"}, {4710, "3", "02"}, {4711, "1", "01"}, {4710, "3", "03"}};
        for (const auto& l : lines)
            addRecord("auftr", {{"AUFTRNR", Value(l.nr)}, {"RN", Value(l.rn)}, {"ZEILE", Value(l.zeile)}});
        // Letter 02 and line 3/02 of the case are deleted.
        for (const auto& [file, rec] : {std::pair<const char*, std::uint32_t>{"vv", 6}, {"auftr", 6}}) {
            auto t = table::Table::open(table::resolveTableName(std::string("C:\\XOTR\\") + file, ".dbf"),
                                        table::OpenMode::Shared);
            t->goTo(rec);
            t->deleteRecord();
            t->close();
        }
    }

    void TearDown() override {
        table::sets::setDeletedHidden(false);
        ExchangeTest::TearDown();
    }

    // The area with the table's index files (the first controls) or without any.
    void open(int area, const std::string& name, bool indexed) {
        auto& wa = table::areas();
        wa.select(area);
        table::UseOptions opt;
        opt.mode = table::OpenMode::Shared;
        if (indexed)
            for (const auto& ix : data::indexesOf(name)) opt.indexes.push_back("C:\\XOTR\\" + ix.file);
        ASSERT_TRUE(wa.use("C:\\XOTR\\" + name, opt));
        ASSERT_EQ(wa.table(area)->order(), indexed ? 1 : 0);
    }

    // The rows a transfer table received: per triple its second row (the record as sent) as
    // "number/fields", an empty triple as "-".
    std::vector<std::string> sent(const std::string& file, const std::vector<std::string>& fields) {
        auto t = table::Table::open(table::resolveTableName("C:\\XOTR\\" + file, ".dbf"), table::OpenMode::Shared);
        std::vector<std::string> out;
        EXPECT_EQ(t->lastRec() % 3, 0u);
        for (std::uint32_t r = 2; r <= t->lastRec(); r += 3) {
            t->goTo(r);
            if (isEmpty(t->get("AUFTRNR"))) {
                out.push_back("-");
                continue;
            }
            std::string row = std::to_string(long(t->get("AUFTRNR").num()));
            for (const auto& f : fields) row += "/" + trim(t->get(f).str());
            out.push_back(row);
        }
        return out;
    }
};

TEST_F(WholeCaseOfNumbersSharingDigitsTest, TheCasesOwnLettersAndLinesAreSentThroughTheIndexAndWithout) {
    struct Case {
        bool indexed;
        bool deletedHidden;
        std::vector<std::string> letters;
        std::vector<std::string> lines;
    };
    // In the index: by number, then letter number / section and line; in the file: as appended.
    // Section 3 stands between empty triples.
    const std::vector<std::string> letterKeys = {"4710/01", "4710/03", "4710/04"};
    const std::vector<std::string> lineKeys = {"4710/1/01", "4710/1/02", "-", "4710/3/01", "4710/3/03", "-"};
    const std::vector<std::string> letterFile = {"4710/03", "4710/01", "4710/04"};
    const std::vector<std::string> lineFile = {"-", "4710/3/01", "-", "4710/1/02", "4710/1/01",
                                               "-", "4710/3/03", "-"};
    const Case cases[] = {{true, false, letterKeys, lineKeys},
                          {true, true, letterKeys, lineKeys},
                          {false, false, letterFile, lineFile},
                          {false, true, letterFile, lineFile}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.indexed ? "index" : "file") + (c.deletedHidden ? ", deleted hidden" : ""));
        table::areas().closeAll();
        for (const char* f : {"tvv", "tauftr"}) {
            auto t = table::Table::open(table::resolveTableName(std::string("C:\\XOTR\\") + f, ".dbf"),
                                        table::OpenMode::Exclusive);
            t->zap();
        }
        table::sets::setDeletedHidden(c.deletedHidden);
        open(1, "best", c.indexed);
        table::areas().table(1)->goTop();
        open(2, "vv", c.indexed);
        open(3, "auftr", c.indexed);
        table::areas().select(1);
        exchange::ExchangeUi hooks;
        hooks.okCancel = [](const std::string&, const std::string&) { return true; };
        hooks.prompt = [](const std::string&, const std::vector<std::string>&,
                          const std::vector<std::string>&) -> std::optional<std::vector<std::string>> {
            return std::vector<std::string>{"n", "j", "j"};
        };
        hooks.tone = [] {};
        exchange::ExchangeUiScope scope(hooks);
        TTAUSBEST();
        EXPECT_EQ(sent("tvv", {"BB"}), c.letters);
        EXPECT_EQ(sent("tauftr", {"RN", "ZEILE"}), c.lines);
    }
}

TEST_F(WholeCaseTest, CancelSendsNothing) {
    exchange::ExchangeUi hooks;
    bool asked = false;
    hooks.okCancel = [](const std::string&, const std::string&) { return false; };
    hooks.prompt = [&](const std::string&, const std::vector<std::string>&, const std::vector<std::string>&) {
        asked = true;
        return std::optional<std::vector<std::string>>();
    };
    exchange::ExchangeUiScope scope(hooks);
    TTAUSBEST();
    EXPECT_FALSE(asked);
    EXPECT_EQ(recordCount("C:\\XOTR\\tbest"), 0u);
}

}  // namespace
}  // namespace qvrx

namespace qvrx {
namespace {

TEST_F(TrackingTest, AnOlderTransferTableWithoutANewFieldStillGetsEveryFieldByName) {
    std::uint32_t rec = addRecord("vers", {{"VERSKZ", Value("AOK01")}, {"NAME1", Value("AOK")}});
    table::Table& vers = use(5, "vers");
    // The T-file was made from an older address table that had no NAME1.
    table::Structure old = vers.structure();
    old.erase(old.begin() + 1);
    table::Table::create(table::resolveTableName("C:\\XOTR\\tvers", ".dbf"), exchange::transferStructureOf(old));
    saveLikeForm(5, rec, {{"NAME2", Value("Gesundheitskasse")}});
    auto t = table::Table::open(table::resolveTableName("C:\\XOTR\\tvers", ".dbf"), table::OpenMode::Shared);
    ASSERT_EQ(t->lastRec(), 3u);
    t->goTo(2);
    EXPECT_EQ(rTrim(t->get("VERSKZ").str()), "AOK01");
    EXPECT_EQ(rTrim(t->get("NAME2").str()), "Gesundheitskasse");
    EXPECT_EQ(t->get("TTUSER").str(), "3 ");
}

}  // namespace
}  // namespace qvrx

namespace qvrx {
namespace {

TEST_F(TrackingTest, ARepairThatCannotBeWrittenRecordsNothing) {
    std::uint32_t rec = addRecord("best", {{"AUFTRNR", Value(123456)}, {"NAME", Value("A")}});
    addRecord("tbest", {{"AUFTRNR", Value(999999)}});
    // The log folder cannot be made: a file stands in its place.
    std::ofstream(xotr() / "TTFL") << "x";
    use(1, "best");
    Value snap = SATZGET(1, rec);
    table::areas().table(1)->put("NAME", Value("B"));
    EXPECT_FALSE(TRCKNG(1, rec, snap, "B"));
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0],
              "Unkorrigierbarer Fehler bei der Datenzusammenstellung! Rufen Sie SOFORT den Programmierer an!");
    EXPECT_EQ(recordCount("C:\\XOTR\\tbest"), 1u);
    EXPECT_TRUE(table::areas().table(11) == nullptr);
}

}  // namespace
}  // namespace qvrx
