// The offices exchange whole, numbered sets, kept by their sender until the receiver recorded
// them as merged: a move cut at a byte, broken off or delivered twice, a set arriving after a
// later one, and a branch restored from its backup all end with the same rows at every office,
// every payment counted once, and the user told what waits.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <stdexcept>

#include "exchange/merge.h"
#include "exchange/offices_testhelper.h"
#include "exchange/sets.h"
#include "platform/core/text.h"
#include "platform/os/drives.h"
#include "platform/table/workareas.h"

namespace qvrx {
namespace {

namespace fs = std::filesystem;
using testing::LineRow;

class NumberedSetsTest : public testing::OfficesTest {
protected:
    // The tables every office must hold alike, compared field by field.
    std::optional<std::string> apartAtTheEnd() {
        return firstTableApart({"best", "vv"});
    }
    bool anyNoticeHas(const std::string& part) const {
        return std::any_of(notices.begin(), notices.end(), [&](const std::string& n) { return n.find(part) != std::string::npos; });
    }
    bool anyAlertHas(const std::string& part) const {
        return std::any_of(alerts.begin(), alerts.end(), [&](const std::string& n) { return n.find(part) != std::string::npos; });
    }
    // Runs one step of an office; a move broken off ends the step as a kill would.
    template <class F>
    void brokenOffOrNot(F&& step) {
        try {
            step();
        } catch (const std::runtime_error&) {
        }
        table::areas().closeAll();
    }
};

enum class Move { HandOver, Distribution, Fetch };
enum class Fault { CutAtAByte, BrokenOff, DeliveredTwice };

// Every move (DU's hand-over, the head office's distribution into DU's pickup folder, DU's fetch)
// with every fault, the first time it runs: the head office changes a name, DU posts a payment of
// 30.00; after the offices exchange again, every office holds the same rows, the name, and the
// paid amount it held plus 30.00, once.
//   hand-over cut at a byte: a branch's first hand-over cut off (and a cut append repeated);
//   distribution broken off: killed while copying into DU's pickup folder;
//   fetch cut at a byte: a pickup file fetched while still incomplete.
TEST_F(NumberedSetsTest, EveryMoveCutBrokenOffOrDeliveredTwiceEndsWithTheSameRowsEverywhere) {
    struct Case {
        Move move;
        Fault fault;
        const char* told;  // what the office that moved is told ("" nothing to check)
    };
    const Case cases[] = {
        {Move::HandOver, Fault::CutAtAByte, "Der Übertragungssatz Nr. 1 konnte nicht vollständig auf den Hauptserver kopiert werden"},
        {Move::HandOver, Fault::BrokenOff, ""},
        {Move::HandOver, Fault::DeliveredTwice, ""},
        {Move::Distribution, Fault::CutAtAByte, "Die Übertragungssätze konnten nicht vollständig in die Abholverzeichnisse kopiert werden"},
        {Move::Distribution, Fault::BrokenOff, ""},
        {Move::Distribution, Fault::DeliveredTwice, ""},
        {Move::Fetch, Fault::CutAtAByte, ""},
        {Move::Fetch, Fault::BrokenOff, ""},
        {Move::Fetch, Fault::DeliveredTwice, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("Weg " + std::to_string(int(c.move)) + ", Fehler " + std::to_string(int(c.fault)));
        TearDown();
        SetUp();
        setClock(1);
        const double paidBefore = numberAt(0, "vv", 0, "BEZ_BETRAG");
        actAs(2);
        postPayments({{0, 30, 15, ""}});
        setClock(2);
        actAs(0);
        caseSave(0, "VORNAME", "Berg");
        setClock(3);

        // The first file of the chosen move written into its temporary set folder.
        const std::string where = c.move == Move::HandOver       ? "T:\\XOTR\\DU\\~S"
                                  : c.move == Move::Distribution ? "T:\\XOTR\\DU\\OB\\~S"
                                                                 : "C:\\XOTR\\OB\\~S";
        bool struck = false;
        if (c.fault != Fault::DeliveredTwice)
            moveFault = [&](const std::string& file) {
                if (struck || upper(file).rfind(where, 0) != 0 || !upper(file).ends_with(".DBF")) return;
                if (c.move == Move::Fetch && os::resolvePath("C:\\XOTR") != dataDir(2)) return;  // DU's fetch
                struck = true;
                if (c.fault == Fault::CutAtAByte) cutFile(file, fs::file_size(os::resolvePath(file)) / 2);
                else throw std::runtime_error("Verbindung abgebrochen");
            };
        // The set as it was delivered, for delivering it twice.
        const fs::path copy = driveC() / "zweimal";
        auto keep = [&](const std::string& set) {
            fs::remove_all(copy);
            fs::copy(os::resolvePath(set), copy, fs::copy_options::recursive);
        };
        auto deliverAgain = [&](const std::string& set) {
            fs::remove_all(os::resolvePath(set));
            fs::copy(copy, os::resolvePath(set), fs::copy_options::recursive);
        };

        brokenOffOrNot([&] { branchExchange(2); });  // DU hands its payment over
        if (c.move == Move::HandOver && c.fault == Fault::DeliveredTwice) keep("T:\\XOTR\\DU\\S000001");
        brokenOffOrNot([&] { headIntake(2); });
        if (c.move == Move::HandOver && c.fault == Fault::DeliveredTwice) {
            deliverAgain("T:\\XOTR\\DU\\S000001");
            headIntake(2);
        }
        brokenOffOrNot([&] { distribute(false); });
        if (c.move != Move::HandOver && c.fault == Fault::DeliveredTwice) keep("T:\\XOTR\\DU\\OB\\S000001");
        brokenOffOrNot([&] { branchExchange(2); });  // DU fetches the head office's set
        if (c.move == Move::Distribution && c.fault == Fault::DeliveredTwice) {
            deliverAgain("T:\\XOTR\\DU\\OB\\S000001");
            branchExchange(2);
        }
        if (c.move == Move::Fetch && c.fault == Fault::DeliveredTwice) {
            actAs(2);
            deliverAgain("C:\\XOTR\\OB\\S000001");
            branchExchange(2);
        }
        if (c.fault != Fault::DeliveredTwice) EXPECT_TRUE(struck);
        if (*c.told) EXPECT_TRUE(anyNoticeHas(c.told));
        moveFault = nullptr;

        exchangeAll();
        EXPECT_EQ(apartAtTheEnd().value_or("gleich"), "gleich");
        for (int o = 0; o < kOffices; ++o) {
            SCOPED_TRACE(codeOf(o));
            EXPECT_EQ(fieldAt(o, "best", 0, "VORNAME"), "Berg");
            EXPECT_DOUBLE_EQ(numberAt(o, "vv", 0, "BEZ_BETRAG"), paidBefore + 30);
        }
    }
}

// DU pays 20.00 and hands over (its set 1), then pays 10.00 and hands over (its set 2); set 1 is
// lost on the way and set 2 arrives first: the head office merges nothing, says which set is
// missing, and merges both in their order once set 1 is delivered again. Every office shows both
// payments.
TEST_F(NumberedSetsTest, ASetArrivingAfterALaterOneWaitsForItAndBothPaymentsCount) {
    setClock(1);
    const double paidBefore = numberAt(0, "vv", 0, "BEZ_BETRAG");
    actAs(2);
    postPayments({{0, 20, 10, ""}});
    ASSERT_TRUE(branchExchange(2));
    setClock(2);
    actAs(2);
    postPayments({{0, 10, 5, ""}});
    ASSERT_TRUE(branchExchange(2));
    // Set 1 is not there; set 2 is.
    fs::remove_all(os::resolvePath("T:\\XOTR\\DU\\S000001"));
    ASSERT_TRUE(exchange::checkSet("T:\\XOTR\\DU\\S000002\\").whole);
    notices.clear();
    headIntake(2);
    EXPECT_TRUE(anyNoticeHas("Der Übertragungssatz Nr. 1 von Büro DU fehlt noch"));
    EXPECT_DOUBLE_EQ(numberAt(0, "vv", 0, "BEZ_BETRAG"), paidBefore);
    // The next exchange delivers set 1 again, from DU's outbox.
    ASSERT_TRUE(branchExchange(2));
    headIntake(2);
    EXPECT_DOUBLE_EQ(numberAt(0, "vv", 0, "BEZ_BETRAG"), paidBefore + 30);
    exchangeAll();
    EXPECT_EQ(apartAtTheEnd().value_or("gleich"), "gleich");
    for (int o = 0; o < kOffices; ++o) EXPECT_DOUBLE_EQ(numberAt(o, "vv", 0, "BEZ_BETRAG"), paidBefore + 30) << codeOf(o);
}

// DU pays 10.00 and hands over (its set 1), then pays 20.00 and hands over (its set 2); the two set
// folders in its hand-over folder are swapped by hand (S000001 holds set 2 and the other way
// round). The head office takes the sets by the numbers their manifests give, set 1 first: both
// payments count at every office, 30.00, nothing refused or logged.
TEST_F(NumberedSetsTest, TwoSetFoldersSwappedAreTakenInTheOrderTheirManifestsGive) {
    setClock(1);
    const double paidBefore = numberAt(0, "vv", 0, "BEZ_BETRAG");
    actAs(2);
    postPayments({{0, 10, 5, ""}});
    ASSERT_TRUE(branchExchange(2));
    setClock(2);
    actAs(2);
    postPayments({{0, 20, 10, ""}});
    ASSERT_TRUE(branchExchange(2));
    const fs::path one = os::resolvePath("T:\\XOTR\\DU\\S000001"), two = os::resolvePath("T:\\XOTR\\DU\\S000002");
    ASSERT_TRUE(exchange::checkSet("T:\\XOTR\\DU\\S000001\\").whole);
    ASSERT_TRUE(exchange::checkSet("T:\\XOTR\\DU\\S000002\\").whole);
    fs::rename(one, one.parent_path() / "swap");
    fs::rename(two, one);
    fs::rename(one.parent_path() / "swap", two);
    ASSERT_EQ(exchange::checkSet("T:\\XOTR\\DU\\S000001\\").number, 2);
    notices.clear();
    headIntake(2);
    EXPECT_DOUBLE_EQ(numberAt(0, "vv", 0, "BEZ_BETRAG"), paidBefore + 30);
    EXPECT_EQ(exchange::setsIn("T:\\XOTR\\DU\\"), std::vector<int>{});
    EXPECT_FALSE(anyNoticeHas("Übertragungssatz")) << ::testing::PrintToString(notices);
    exchangeAll();
    EXPECT_EQ(apartAtTheEnd().value_or("gleich"), "gleich");
    for (int o = 0; o < kOffices; ++o) {
        EXPECT_DOUBLE_EQ(numberAt(o, "vv", 0, "BEZ_BETRAG"), paidBefore + 30) << codeOf(o);
        EXPECT_DOUBLE_EQ(numberAt(o, "vv", 0, "BEZ_BETREU"), numberAt(0, "vv", 0, "BEZ_BETREU")) << codeOf(o);
        EXPECT_TRUE(conflictsAt(o).empty()) << codeOf(o);
    }
}

// DU changes a case and pays 46.00, hands over (its set 1) and is then restored from a backup taken
// before, so the set lies nowhere but in its folder at the head office. The head office's intake
// of it is broken off after the case's triple (the case table walked, the payment not yet passed
// on). The set in DU's folder is never written by the intake: it stays whole, DU's next exchange
// recognises its restore by it, the next intake takes the merge up again, and the payment reaches
// every office once, DU included.
TEST_F(NumberedSetsTest, AnIntakeBrokenOffLeavesTheSetWholeAndIsTakenUpAgain) {
    setClock(1);
    const double paidBefore = numberAt(0, "vv", 0, "BEZ_BETRAG");
    const fs::path backup = keepDrive(2, "du");
    actAs(2);
    caseSave(0, "BERUF", "Dorn");
    postPayments({{0, 46, 23, ""}});
    ASSERT_TRUE(branchExchange(2));
    const std::string set = "T:\\XOTR\\DU\\S000001\\";
    ASSERT_TRUE(exchange::checkSet(set).whole);
    int walked = 0;
    exchange::afterMergedTriple = [&](const std::string&) {
        if (++walked == 2) throw std::runtime_error("Mischen abgebrochen");
    };
    brokenOffOrNot([&] { headIntake(2); });
    exchange::afterMergedTriple = nullptr;
    ASSERT_EQ(walked, 2);
    EXPECT_TRUE(exchange::checkSet(set).whole) << exchange::checkSet(set).fault;
    restoreDrive(2, backup);
    setClock(60);  // a minute later: the restore is noticed after every stamp DU gave
    alerts.clear();
    ASSERT_TRUE(branchExchange(2));
    EXPECT_TRUE(anyAlertHas("Dieses Büro wurde aus einer Datensicherung zurückgespielt!"));
    notices.clear();
    headIntake(2);
    EXPECT_FALSE(anyNoticeHas("nicht vollständig")) << ::testing::PrintToString(notices);
    EXPECT_DOUBLE_EQ(numberAt(0, "vv", 0, "BEZ_BETRAG"), paidBefore + 46);
    exchangeAll();
    EXPECT_EQ(apartAtTheEnd().value_or("gleich"), "gleich");
    for (int o = 0; o < kOffices; ++o) {
        SCOPED_TRACE(codeOf(o));
        EXPECT_DOUBLE_EQ(numberAt(o, "vv", 0, "BEZ_BETRAG"), paidBefore + 46);
        EXPECT_EQ(fieldAt(o, "best", 0, "BERUF"), "Dorn");
    }
}

// DU's whole installation folder is put back from a backup taken before the head office's payment
// of 30.00 and before DU's own hand-over: DU is told, gets the head office's sets again and shows
// the payment; its new sets are numbered above what the head office merged, so that its change
// after the restore reaches every office.
TEST_F(NumberedSetsTest, ABranchRestoredFromItsBackupIsToldAndBroughtBack) {
    setClock(1);
    const double paidBefore = numberAt(0, "vv", 0, "BEZ_BETRAG");
    const fs::path backup = keepDrive(2, "du");
    actAs(0);
    postPayments({{0, 30, 15, ""}});
    distribute();
    ASSERT_TRUE(branchExchange(2));
    setClock(2);
    actAs(2);
    caseSave(1, "VORNAME", "Dorn");
    ASSERT_TRUE(branchExchange(2));
    headIntake(2);
    distribute();
    ASSERT_TRUE(branchExchange(2));
    ASSERT_DOUBLE_EQ(numberAt(2, "vv", 0, "BEZ_BETRAG"), paidBefore + 30);

    restoreDrive(2, backup);
    EXPECT_DOUBLE_EQ(numberAt(2, "vv", 0, "BEZ_BETRAG"), paidBefore);
    setClock(3);
    actAs(2);
    caseSave(0, "VORNAME", "Nachher");
    alerts.clear();
    ASSERT_TRUE(branchExchange(2));
    EXPECT_TRUE(anyAlertHas("Dieses Büro wurde aus einer Datensicherung zurückgespielt!"));
    // The head office takes DU's change after the restore in, and sends its sets again.
    headIntake(2);
    EXPECT_EQ(fieldAt(0, "best", 0, "VORNAME"), "Nachher");
    exchangeAll();
    for (int o = 0; o < kOffices; ++o) {
        SCOPED_TRACE(codeOf(o));
        EXPECT_DOUBLE_EQ(numberAt(o, "vv", 0, "BEZ_BETRAG"), paidBefore + 30);
        EXPECT_EQ(fieldAt(o, "best", 0, "VORNAME"), "Nachher");
    }
}

// DU saves and hands over, is restored from a backup taken before, and saves the same thing again
// before its next exchange: a payment, a line added to the statement, a field of the case. Its
// change handed over before the restore comes back with the head office's sets and is taken in
// beside the save made after the restore (the later save does not hide it); the later save, handed
// over at the exchange that notices the restore, comes back too and counts once. Every office ends
// with both.
TEST_F(NumberedSetsTest, ASaveHandedOverBeforeARestoreStandsBesideTheSameSaveMadeAfterIt) {
    struct Case {
        const char* name;
        std::function<void(int second)> save;  // DU's save; second 1 before the restore, 3 after
        std::function<void()> check;           // at every office, after everyone exchanged
    };
    double paidBefore = 0;
    std::vector<LineRow> statementBefore;
    const std::vector<Case> cases = {
        {"Zahlung",
         [&](int second) { postPayments({{0, second == 1 ? 20.0 : 10.0, second == 1 ? 10.0 : 5.0, ""}}); },
         [&] {
             for (int o = 0; o < kOffices; ++o) {
                 EXPECT_DOUBLE_EQ(numberAt(o, "vv", 0, "BEZ_BETRAG"), paidBefore + 30) << codeOf(o);
                 EXPECT_DOUBLE_EQ(numberAt(o, "vv", 0, "BEZ_BETREU"), 15) << codeOf(o);
             }
         }},
        {"Zeile der Aufstellung",
         [&](int second) {
             std::vector<LineRow> rows = linesAt(2)["3"];
             rows.push_back(second == 1 ? LineRow{"Kranz", 90} : LineRow{"Zeitung", 60});
             actAs(2);
             statementSave(rows);
         },
         [&] {
             std::vector<LineRow> both = statementBefore;
             both.push_back({"Kranz", 90});
             both.push_back({"Zeitung", 60});
             for (int o = 0; o < kOffices; ++o) EXPECT_EQ(linesAt(o)["3"], both) << codeOf(o);
         }},
        {"Feld des Falls",
         [&](int second) { caseSave(0, second == 1 ? "VORNAME" : "NAME", second == 1 ? "Vorher" : "Nachher"); },
         [&] {
             for (int o = 0; o < kOffices; ++o) {
                 EXPECT_EQ(fieldAt(o, "best", 0, "VORNAME"), "Vorher") << codeOf(o);
                 EXPECT_EQ(fieldAt(o, "best", 0, "NAME"), "Nachher") << codeOf(o);
             }
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        paidBefore = numberAt(0, "vv", 0, "BEZ_BETRAG");
        statementBefore = linesAt(0)["3"];
        const fs::path backup = keepDrive(2, "du");
        setClock(1);
        actAs(2);
        c.save(1);
        ASSERT_TRUE(branchExchange(2));
        headIntake(2);
        distribute();
        ASSERT_TRUE(branchExchange(2));  // DU has merged the head office's set since its backup
        restoreDrive(2, backup);
        setClock(3);
        actAs(2);
        c.save(3);
        alerts.clear();
        ASSERT_TRUE(branchExchange(2));
        EXPECT_TRUE(anyAlertHas("Dieses Büro wurde aus einer Datensicherung zurückgespielt!"));
        exchangeAll();
        EXPECT_EQ(apartAtTheEnd().value_or("gleich"), "gleich");
        c.check();
        for (int o = 0; o < kOffices; ++o) EXPECT_TRUE(conflictsAt(o).empty()) << codeOf(o);
    }
}

}  // namespace
}  // namespace qvrx
