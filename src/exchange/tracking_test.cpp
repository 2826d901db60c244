#include "exchange/tracking.h"

#include <gtest/gtest.h>

#include <fstream>

#include "exchange/exchange_testhelper.h"
#include "exchange/snapshot.h"
#include "exchange/tfiles.h"
#include "platform/core/text.h"
#include "platform/os/files.h"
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

TEST_F(TrackingTest, APendingTripleOfTheSameRecordTakesTheNewStateAndKeepsTheFirstBefore) {
    std::uint32_t rec = addRecord("best", {{"AUFTRNR", Value(123456)}, {"NAME", Value("A")}});
    std::uint32_t other = addRecord("best", {{"AUFTRNR", Value(654321)}, {"NAME", Value("O")}});
    use(1, "best");
    const std::size_t name = std::size_t(table::areas().table(1)->fieldPos("NAME") - 1);
    saveLikeForm(1, rec, {{"NAME", Value("B")}});
    saveLikeForm(1, other, {{"NAME", Value("P")}});
    saveLikeForm(1, rec, {{"NAME", Value("C")}, {"VORNAME", Value("Eva")}});
    auto t = records("C:\\XOTR\\tbest");
    ASSERT_EQ(t.size(), 6u);
    EXPECT_EQ(t[0][name].str().substr(0, 1), "A");
    EXPECT_EQ(t[1][name].str().substr(0, 1), "C");
    EXPECT_EQ(t[2][name].str().substr(0, 1), "C");
    // The change log keeps every save.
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

TEST_F(TrackingTest, OrderLinesAndLettersUseTheirLogsByTheFirstTwoDigits) {
    std::uint32_t line = addRecord("auftr", {{"AUFTRNR", Value(5678)}, {"RN", Value("1")}, {"ZEILE", Value("01")}});
    std::uint32_t letter = addRecord("vv", {{"AUFTRNR", Value(5678)}, {"BB", Value("01")}});
    use(2, "vv");
    use(3, "auftr");
    saveLikeForm(3, line, {{"BEZEICH", Value("Sarg")}});
    saveLikeForm(2, letter, {{"NAME1", Value("Allianz")}});
    EXPECT_EQ(recordCount("C:\\XOTR\\TTFL\\F00AUFTR.DBF"), 3u);
    EXPECT_EQ(recordCount("C:\\XOTR\\TTFL\\F00VV.DBF"), 3u);
    EXPECT_EQ(recordCount("C:\\XOTR\\tauftr"), 3u);
    EXPECT_EQ(recordCount("C:\\XOTR\\tvv"), 3u);
}

TEST_F(TrackingTest, ATransferTableWithAnIncompleteTripleIsRepairedAndReported) {
    std::uint32_t rec = addRecord("best", {{"AUFTRNR", Value(123456)}, {"NAME", Value("A")}});
    // A dangling before state left by an interrupted writer.
    addRecord("tbest", {{"AUFTRNR", Value(999999)}, {"NAME", Value("Rest")}});
    use(1, "best");
    saveLikeForm(1, rec, {{"NAME", Value("B")}});
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], "Fehler bei der Datenzusammenstellung! Rufen Sie SOFORT den Programmierer an!");
    auto t = records("C:\\XOTR\\tbest");
    ASSERT_EQ(t.size(), 6u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(t[std::size_t(i)][0].num(), 999999);  // completed, nothing lost
    EXPECT_EQ(t[4][0].num(), 123456);
    EXPECT_EQ(recordCount("C:\\XOTR\\TTFL\\RTBEST.DBF"), 1u);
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
                          {{"n", "j", "j"}, 0, 6, 5 * 3},  // 3 lines + empty triples around section 3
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
    // No change log is written by the whole-case transfer.
    EXPECT_FALSE(os::exists("C:\\XOTR\\TTFL\\F12BEST.DBF"));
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
