// The exchange's own numbers lost or wrong, and the head office restored from a backup: the head
// office's numbers file deleted or cut at a byte, a record of merged sets naming a number never
// sent, the head office put back as its backup held it. Every office ends with the same rows,
// every payment counted once (summed here from the payments posted), and each office that had to
// settle something tells its user in words that fit what happened.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "exchange/numberrepair.h"
#include "exchange/offices_testhelper.h"
#include "exchange/sets.h"
#include "platform/os/drives.h"
#include "platform/os/files.h"
#include "platform/table/workareas.h"

namespace qvrx {
namespace {

namespace fs = std::filesystem;

class LostNumbersTest : public testing::OfficesTest {
protected:
    // The first table (of cases and letters) whose rows differ between the head office and a
    // branch, field by field.
    std::optional<std::string> apartAtTheEnd() {
        return firstTableApart({"best", "vv", "vers"});
    }
    // The offices end alike and every office holds letter 1's paid amounts as `dm` and `eur`.
    void expectAlikeAndPaidEverywhere(double dm, double eur) {
        expectPaidEverywhere(dm, eur);
        EXPECT_EQ(apartAtTheEnd().value_or("gleich"), "gleich");
    }
    // Every office holds letter 1's paid amounts as `dm` and `eur`.
    void expectPaidEverywhere(double dm, double eur) {
        for (int o = 0; o < kOffices; ++o) {
            EXPECT_DOUBLE_EQ(numberAt(o, "vv", 0, "BEZ_BETRAG"), dm) << codeOf(o);
            EXPECT_DOUBLE_EQ(numberAt(o, "vv", 0, "BEZ_BETREU"), eur) << codeOf(o);
        }
    }
    std::string numbersFile() const { return (dataDir(0) / "TTFL" / "SAETZE.TXT").string(); }
    std::string read(const std::string& file) const {
        std::ifstream in(file, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

// The head office's numbers file deleted, or cut at a byte, after it merged DU's set 1 and E's set
// 1 and sent its set 1: its next intake rebuilds the numbers from the sets and records that lie in
// its outbox and the branches' folders. DU's set 2, waiting in its folder, is merged (no "fehlt
// noch"), the head office's next set is number 2 (never 1 again, which every branch holds merged),
// and the user reads what was lost and rebuilt; where the cut took nothing that counted, nothing is
// said. Every office ends with the same rows and both payments once.
TEST_F(LostNumbersTest, TheHeadOfficesNumbersFileDeletedOrCutIsRebuiltFromBothSides) {
    struct Case {
        const char* name;
        // Bytes kept of the file (npos: the file deleted).
        std::function<std::size_t(const std::string& text)> keep;
        bool told;
        const char* how;
        // The head office's outbox and the pickup folders emptied as well (its sets kept past their
        // days): its last set made is known from the branches' records alone.
        bool outboxEmptied = false;
    };
    const std::vector<Case> cases = {
        {"gelöscht", [](const std::string&) { return std::string::npos; }, true, "fehlten"},
        {"leer", [](const std::string&) { return std::size_t(0); }, true, "waren beschädigt"},
        {"in GEMACHT", [](const std::string& t) { return t.find("=") + 1; }, true, "waren beschädigt"},
        {"in GEMISCHT 18", [](const std::string& t) { return t.find("GEMISCHT 18=") + 12; }, true, "waren beschädigt"},
        {"in GEMISCHT 19", [](const std::string& t) { return t.find("GEMISCHT 19=") + 12; }, true, "waren beschädigt"},
        {"im Ende", [](const std::string& t) { return t.size() - 3; }, false, ""},
        {"gelöscht, Ausgang leer", [](const std::string&) { return std::string::npos; }, true, "fehlten", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        const double dmBefore = numberAt(0, "vv", 0, "BEZ_BETRAG"), eurBefore = numberAt(0, "vv", 0, "BEZ_BETREU");
        setClock(1);
        actAs(2);
        postPayments({{0, 20, 10, ""}});
        ASSERT_TRUE(branchExchange(2));
        headIntake(2);
        actAs(1);
        caseSave(1, "NAME", "Erle");
        ASSERT_TRUE(branchExchange(1));
        headIntake(1);
        actAs(0);
        caseSave(0, "VORNAME", "Zentrale");
        distribute();
        for (int b = 1; b < kOffices; ++b) ASSERT_TRUE(branchExchange(b));
        setClock(2);
        actAs(2);
        postPayments({{0, 10, 5, ""}});
        ASSERT_TRUE(branchExchange(2));  // DU's set 2 waits in its folder

        const std::string text = read(numbersFile());
        ASSERT_EQ(text, "GEMACHT=1\r\nGEMISCHT 18=1\r\nGEMISCHT 19=1\r\nENDE\r\n");
        const std::size_t keep = c.keep(text);
        if (keep == std::string::npos) fs::remove(numbersFile());
        else fs::resize_file(numbersFile(), keep);
        if (c.outboxEmptied) {
            fs::remove_all(dataDir(0) / "AUSGANG");
            // and the pickup folders, as the next distribution leaves them after every branch merged set 1
            for (int b = 1; b < kOffices; ++b)
                for (int k : exchange::setsIn(exchangeFolder(b) + "OB\\"))
                    ASSERT_TRUE(exchange::removeSet(exchangeFolder(b) + "OB\\" + exchange::setFolderName(k) + "\\"));
        }
        notices.clear();
        alerts.clear();
        headIntake(2);
        const std::string rebuilt = "Die Satznummern der Zentrale (T:\\XOTR\\TTFL\\SAETZE.TXT) " + std::string(c.how) +
                                    "; sie wurden aus den Übertragungssätzen und den Vermerken der Büros "
                                    "wiederhergestellt. Die eigenen Übertragungssätze werden ab Nr. 2 weitergezählt, "
                                    "die der Büros eingegliedert: E ab Nr. 2, DU ab Nr. 2, GE ab Nr. 1.";
        EXPECT_EQ(containing(notices, "Satznummern"), c.told ? std::vector<std::string>{rebuilt} : std::vector<std::string>{});
        EXPECT_TRUE(containing(notices, "fehlt noch").empty());
        EXPECT_DOUBLE_EQ(numberAt(0, "vv", 0, "BEZ_BETRAG"), dmBefore + 30);
        actAs(0);
        caseSave(0, "NAME", "Nachher");
        distribute();
        EXPECT_TRUE(exchange::checkSet("T:\\XOTR\\AUSGANG\\S000002\\").whole);
        exchangeAll();
        for (int o = 0; o < kOffices; ++o) {
            SCOPED_TRACE(codeOf(o));
            EXPECT_EQ(fieldAt(o, "best", 0, "NAME"), "Nachher");
            EXPECT_EQ(fieldAt(o, "best", 0, "VORNAME"), "Zentrale");
            EXPECT_EQ(fieldAt(o, "best", 1, "NAME"), "Erle");
        }
        expectAlikeAndPaidEverywhere(dmBefore + 30, eurBefore + 15);
        EXPECT_TRUE(containing(notices, "fehlt noch").empty());
        EXPECT_TRUE(containing(alerts, "fehlt noch").empty());
        EXPECT_TRUE(containing(alerts, "Datensicherung").empty());
    }
}

// The head office's record of DU's sets names number 50, which DU never sent, while DU's set 2
// waits in its folder unmerged. DU cannot tell a restore of its own from a wrong record and says
// so; it numbers on at 51 and drops no set. The head office merges set 2 and waits for 3; its
// record, written anew, says 2; DU numbers its set 51 anew as 3 and says so; the head office
// merges it. Every payment arrives once everywhere.
TEST_F(LostNumbersTest, ARecordNamingANumberNeverSentDropsNoSetAndIsPutRight) {
    const double dmBefore = numberAt(0, "vv", 0, "BEZ_BETRAG"), eurBefore = numberAt(0, "vv", 0, "BEZ_BETREU");
    setClock(1);
    actAs(2);
    postPayments({{0, 20, 10, ""}});
    ASSERT_TRUE(branchExchange(2));
    headIntake(2);
    actAs(2);
    postPayments({{0, 10, 5, ""}});
    ASSERT_TRUE(branchExchange(2));  // set 2 delivered, the head office's record says 1

    ASSERT_TRUE(os::replaceFile(exchangeFolder(2) + "OB\\GEMISCHT.TXT", "50\r\n"));
    setClock(2);
    actAs(2);
    postPayments({{0, 5, 2.5, ""}});
    alerts.clear();
    ASSERT_TRUE(branchExchange(2));
    EXPECT_EQ(containing(alerts, "Vermerk"),
              std::vector<std::string>{"Die Zentrale vermerkt die Übertragungssätze dieses Büros bis Nr. 50, dieses Büro "
                                       "hat nur bis Nr. 2 gezählt;es wurde aus einer Datensicherung zurückgespielt, oder "
                                       "der Vermerk der Zentrale ist falsch.;Die eigenen Übertragungssätze werden ab "
                                       "Nr. 51 weitergezählt;berichtigt die Zentrale ihren Vermerk, werden sie neu "
                                       "nummeriert."});
    EXPECT_TRUE(containing(alerts, "Dieses Büro wurde aus einer Datensicherung zurückgespielt!").empty());
    // No set was dropped: set 2 lies kept (and still in DU's folder), set 51 was delivered.
    actAs(2);
    EXPECT_TRUE(exchange::checkSet("C:\\XOTR\\GESENDET\\S000002\\").whole);
    EXPECT_TRUE(exchange::checkSet(exchangeFolder(2) + "S000051\\").whole);

    notices.clear();
    headIntake(2);
    EXPECT_EQ(containing(notices, "fehlt noch"),
              std::vector<std::string>{"Der Übertragungssatz Nr. 3 von Büro DU fehlt noch; die späteren Sätze warten in "
                                       "T:\\XOTR\\DU\\. Das Büro schickt ihn bei seiner nächsten Übertragung erneut "
                                       "oder, wenn es ihn nicht mehr hat, an seiner Stelle eine vollständige Abschrift."});
    EXPECT_DOUBLE_EQ(numberAt(0, "vv", 0, "BEZ_BETRAG"), dmBefore + 30);
    alerts.clear();
    ASSERT_TRUE(branchExchange(2));
    EXPECT_EQ(containing(alerts, "übersprungen"),
              std::vector<std::string>{"Die Zentrale vermerkt die Übertragungssätze dieses Büros bis Nr. 2;die Nummern 3 "
                                       "bis 50 waren übersprungen worden, weil ihr Vermerk zuvor höher lag.;Die eigenen "
                                       "Übertragungssätze Nr. 51 bis 51 werden als Nr. 3 bis 3 erneut übergeben."});
    notices.clear();
    headIntake(2);
    EXPECT_TRUE(containing(notices, "fehlt noch").empty());
    EXPECT_DOUBLE_EQ(numberAt(0, "vv", 0, "BEZ_BETRAG"), dmBefore + 35);
    exchangeAll();
    expectAlikeAndPaidEverywhere(dmBefore + 35, eurBefore + 17.5);
    EXPECT_TRUE(containing(notices, "fehlt noch").empty());
}

// DU numbers its sets anew below the numbers it passed over (its set 51 becomes 3, as above), then
// makes set 4 (a payment). Set 4 is lost before the head office merged it (from DU's outbox and
// its exchange folder): its replacement, made from DU's record of everything it sent, holds the
// payment, which arrives at the head office once.
TEST_F(LostNumbersTest, ASetMadeAfterTheRenumberingIsKeptAndItsReplacementHoldsIt) {
    const double dmBefore = numberAt(0, "vv", 0, "BEZ_BETRAG");
    setClock(1);
    actAs(2);
    postPayments({{0, 20, 10, ""}});
    ASSERT_TRUE(branchExchange(2));
    headIntake(2);
    ASSERT_TRUE(os::replaceFile(exchangeFolder(2) + "OB\\GEMISCHT.TXT", "50\r\n"));
    setClock(2);
    actAs(2);
    postPayments({{0, 5, 2.5, ""}});
    ASSERT_TRUE(branchExchange(2));  // numbered 51
    headIntake(2);
    alerts.clear();
    ASSERT_TRUE(branchExchange(2));  // 51 numbered anew as 2
    ASSERT_EQ(containing(alerts, "übersprungen").size(), 1u);
    headIntake(2);
    EXPECT_DOUBLE_EQ(numberAt(0, "vv", 0, "BEZ_BETRAG"), dmBefore + 25);

    setClock(3);
    actAs(2);
    postPayments({{0, 7, 3.5, ""}});
    ASSERT_TRUE(branchExchange(2));  // set 3
    actAs(2);
    ASSERT_TRUE(exchange::checkSet("C:\\XOTR\\AUSGANG\\S000003\\").whole);
    ASSERT_TRUE(exchange::removeSet("C:\\XOTR\\AUSGANG\\S000003\\"));
    ASSERT_TRUE(exchange::removeSet(exchangeFolder(2) + "S000003\\"));
    alerts.clear();
    ASSERT_TRUE(branchExchange(2));
    EXPECT_EQ(containing(alerts, "Abschrift").size(), 1u);
    headIntake(2);
    EXPECT_DOUBLE_EQ(numberAt(0, "vv", 0, "BEZ_BETRAG"), dmBefore + 32);
}

// DU's record of the head office's sets names number 50, which the head office never made. The
// head office never numbers on by it and waits for no answer: its next set is 2, in a new series of
// its sets that every branch takes as new, and the user is told. DU cannot tell a restore of its
// own from a wrong record and says so; every office ends with both changes, no number skipped.
TEST_F(LostNumbersTest, ABranchsRecordNamingANumberNeverMadeBeginsANewSeriesAndNothingIsSkipped) {
    setClock(1);
    actAs(0);
    caseSave(1, "NAME", "Erst");
    distribute();
    for (int b = 1; b < kOffices; ++b) ASSERT_TRUE(branchExchange(b));
    ASSERT_TRUE(os::replaceFile(exchangeFolder(2) + "GEMISCHT.TXT", "50\r\n"));
    setClock(2);
    actAs(0);
    caseSave(0, "NAME", "Zweit");
    notices.clear();
    distribute();
    EXPECT_EQ(containing(notices, "Folge"),
              std::vector<std::string>{"Die Büros vermerken Übertragungssätze der Zentrale als eingegliedert (DU bis Nr. "
                                       "50), die Zentrale kann nur bis Nr. 1 belegen: sie wurde aus einer "
                                       "Datensicherung zurückgespielt, oder der Vermerk ist falsch. Ihre "
                                       "Übertragungssätze ab Nr. 2 werden in einer neuen Folge gezählt, die jedes Büro "
                                       "als neu erkennt; die Büros übergeben ihre Sätze erneut, die die Zentrale seit "
                                       "einer Datensicherung eingegliedert hatte."});
    EXPECT_TRUE(exchange::setsIn("T:\\XOTR\\AUSGANG\\") == (std::vector<int>{1, 2}));
    EXPECT_FALSE(fs::exists(dataDir(0) / "DU" / "NACHFRAGE.TXT"));
    EXPECT_FALSE(fs::exists(dataDir(0) / "AUSGANG" / "S000051"));
    alerts.clear();
    ASSERT_TRUE(branchExchange(2));
    // DU finds the record wrong too, and cannot tell it from a restore of its own.
    EXPECT_EQ(containing(alerts, "Vermerk"),
              std::vector<std::string>{"Der Vermerk dieses Büros bei der Zentrale nennt ihre Übertragungssätze bis Nr. "
                                       "50 als eingegliedert, dieses Büro kennt nur bis Nr. 1;es wurde aus einer "
                                       "Datensicherung zurückgespielt, oder der Vermerk ist falsch.;Die "
                                       "Übertragungssätze der Zentrale ab Nr. 2 werden erneut geholt und eingegliedert."});
    EXPECT_EQ(fieldAt(2, "best", 0, "NAME"), "Zweit");
    alerts.clear();
    notices.clear();
    exchangeAll();
    for (int o = 0; o < kOffices; ++o) {
        SCOPED_TRACE(codeOf(o));
        EXPECT_EQ(fieldAt(o, "best", 0, "NAME"), "Zweit");
        EXPECT_EQ(fieldAt(o, "best", 1, "NAME"), "Erst");
    }
    EXPECT_EQ(apartAtTheEnd().value_or("gleich"), "gleich");
    EXPECT_TRUE(containing(notices, "Datensicherung").empty());
    EXPECT_TRUE(containing(alerts, "Datensicherung").empty());
    EXPECT_TRUE(containing(alerts, "fehlt noch").empty());
    EXPECT_TRUE(containing(notices, "fehlt noch").empty());
}

// The head office restored from a backup taken after its first exchange, before it merged DU's
// set 2 (a payment) and sent its own set 2 (its own change of a first name, with DU's payment):
// DU and E merged that set, GE did not. Its next intake finds its own set 2 in the pickup folders
// above the number it knows, takes its own change back from it and numbers on at 3; its lower
// record of DU's sets makes DU deliver its kept set 2 again, which the head office passes over as
// held. Everyone is told, and every office ends with the same rows and the payments once.
TEST_F(LostNumbersTest, TheHeadOfficeRestoredFromABackupIsToldAndBroughtBack) {
    const double dmBefore = numberAt(0, "vv", 0, "BEZ_BETRAG"), eurBefore = numberAt(0, "vv", 0, "BEZ_BETREU");
    setClock(1);
    actAs(2);
    postPayments({{0, 20, 10, ""}});
    ASSERT_TRUE(branchExchange(2));
    headIntake(2);
    actAs(0);
    caseSave(1, "NAME", "Erst");
    distribute();
    for (int b = 1; b < kOffices; ++b) ASSERT_TRUE(branchExchange(b));
    distribute();
    const fs::path backup = keepDrive(0, "zentrale");

    setClock(2);
    actAs(2);
    postPayments({{0, 10, 5, ""}});
    ASSERT_TRUE(branchExchange(2));
    headIntake(2);
    actAs(0);
    caseSave(1, "VORNAME", "Zentrale");
    distribute();
    ASSERT_TRUE(branchExchange(2));
    ASSERT_TRUE(branchExchange(1));

    restoreHeadOffice(backup);
    ASSERT_NE(fieldAt(0, "best", 1, "VORNAME"), "Zentrale");
    setClock(3);
    actAs(0);
    caseSave(0, "NAME", "Nachher");
    notices.clear();
    alerts.clear();
    headIntake(2);
    EXPECT_EQ(containing(notices, "Datensicherung"),
              std::vector<std::string>{
                  "Die Zentrale wurde aus einer Datensicherung zurückgespielt! Ihre Übertragungssätze Nr. 2 bis 2 lagen "
                  "noch in den Abholverzeichnissen; ihre eigenen Änderungen daraus wurden wieder eingegliedert. Die "
                  "eigenen Übertragungssätze werden ab Nr. 3 weitergezählt; die Büros übergeben ihre Sätze erneut, die "
                  "die Zentrale seit der Datensicherung eingegliedert hatte."});
    EXPECT_EQ(fieldAt(0, "best", 1, "VORNAME"), "Zentrale");
    distribute();
    EXPECT_TRUE(exchange::checkSet("T:\\XOTR\\AUSGANG\\S000003\\").whole);
    alerts.clear();
    ASSERT_TRUE(branchExchange(2));
    EXPECT_EQ(containing(alerts, "niedriger als zuvor"),
              std::vector<std::string>{"Die Zentrale vermerkt die Übertragungssätze dieses Büros jetzt nur bis Nr. 1, "
                                       "niedriger als zuvor;die hier aufbewahrten Sätze Nr. 2 bis 2 werden erneut "
                                       "übergeben."});
    exchangeAll();
    for (int o = 0; o < kOffices; ++o) {
        SCOPED_TRACE(codeOf(o));
        EXPECT_EQ(fieldAt(o, "best", 0, "NAME"), "Nachher");
        EXPECT_EQ(fieldAt(o, "best", 1, "VORNAME"), "Zentrale");
        EXPECT_EQ(fieldAt(o, "best", 1, "NAME"), "Erst");
    }
    expectAlikeAndPaidEverywhere(dmBefore + 30, eurBefore + 15);
    EXPECT_TRUE(containing(notices, "fehlt noch").empty());
    EXPECT_TRUE(containing(alerts, "fehlt noch").empty());
}

// The head office restored from a backup after every branch merged its set 2 and the pickup
// folders were emptied: only the branches' records of its sets (2) stand above its own number (1).
// It cannot tell a restore from wrong records and never numbers on by them: its next set is 2 again,
// made at once in a new series that every branch takes as new (a set 2 of the old series would be
// taken as merged everywhere), and it says so; DU's set 1 (a payment), which it merged after the
// backup, comes again from DU.
TEST_F(LostNumbersTest, TheHeadOfficeRestoredAfterItsSetsWereFetchedBeginsANewSeriesTheBranchesTakeAsNew) {
    const double dmBefore = numberAt(0, "vv", 0, "BEZ_BETRAG"), eurBefore = numberAt(0, "vv", 0, "BEZ_BETREU");
    setClock(1);
    actAs(0);
    caseSave(1, "NAME", "Erst");
    distribute();
    for (int b = 1; b < kOffices; ++b) ASSERT_TRUE(branchExchange(b));
    distribute();
    const fs::path backup = keepDrive(0, "zentrale");

    setClock(2);
    actAs(2);
    postPayments({{0, 10, 5, ""}});
    ASSERT_TRUE(branchExchange(2));
    headIntake(2);
    distribute();  // set 2: DU's payment, passed on
    for (int b = 1; b < kOffices; ++b) ASSERT_TRUE(branchExchange(b));
    distribute();  // every pickup folder emptied

    restoreHeadOffice(backup);
    setClock(3);
    actAs(0);
    caseSave(0, "NAME", "Nachher");
    notices.clear();
    distribute();
    EXPECT_EQ(containing(notices, "Folge"),
              std::vector<std::string>{"Die Büros vermerken Übertragungssätze der Zentrale als eingegliedert (E bis Nr. 2, "
                                       "DU bis Nr. 2, GE bis Nr. 2), die Zentrale kann nur bis Nr. 1 belegen: sie wurde "
                                       "aus einer Datensicherung zurückgespielt, oder der Vermerk ist falsch. Ihre "
                                       "Übertragungssätze ab Nr. 2 werden in einer neuen Folge gezählt, die jedes Büro "
                                       "als neu erkennt; die Büros übergeben ihre Sätze erneut, die die Zentrale seit "
                                       "einer Datensicherung eingegliedert hatte."});
    const exchange::SetCheck two = exchange::checkSet("T:\\XOTR\\AUSGANG\\S000002\\");
    EXPECT_TRUE(two.whole);
    EXPECT_FALSE(two.series.empty());
    EXPECT_EQ(two.seriesFrom, 2);
    for (int b = 1; b < kOffices; ++b) {
        alerts.clear();
        ASSERT_TRUE(branchExchange(b));
        EXPECT_EQ(fieldAt(b, "best", 0, "NAME"), "Nachher") << codeOf(b);
        EXPECT_EQ(containing(alerts, "neuen Folge"),
                  std::vector<std::string>{"Die Zentrale zählt ihre Übertragungssätze ab Nr. 2 in einer neuen Folge;die "
                                           "Übertragungssätze der Zentrale ab Nr. 2 werden geholt und eingegliedert."})
            << codeOf(b);
    }
    exchangeAll();
    for (int o = 0; o < kOffices; ++o) EXPECT_EQ(fieldAt(o, "best", 0, "NAME"), "Nachher") << codeOf(o);
    expectAlikeAndPaidEverywhere(dmBefore + 10, eurBefore + 5);
}

}  // namespace
}  // namespace qvrx
