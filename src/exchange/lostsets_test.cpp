// A set lost for good: the head office's set removed from its outbox and every pickup folder, a
// branch's set removed from its outbox and its folder at the head office, a branch restored from a
// backup older than the days the head office keeps its sets, and stray folders of a far higher
// number or of no set's name in a branch's folder. Each ends with the same rows at every office,
// every payment counted once, and both offices told what happened, within one exchange.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "exchange/lostsets.h"
#include "exchange/offices_testhelper.h"
#include "exchange/sets.h"
#include "exchange/startup.h"
#include "platform/core/clock.h"
#include "platform/core/dates.h"
#include "platform/core/text.h"
#include "platform/os/drives.h"
#include "platform/table/workareas.h"

namespace qvrx {
namespace {

namespace fs = std::filesystem;

class LostSetsTest : public testing::OfficesTest {
protected:
    // The tables every office must hold alike, compared field by field.
    std::optional<std::string> apartAtTheEnd() {
        if (auto apart = firstTableApart({"best", "vv", "vers"})) return apart;
        for (int o = 1; o < kOffices; ++o)
            if (linesAt(o) != linesAt(0)) return "auftr in " + codeOf(o);
        return std::nullopt;
    }
    // Every office holds the paid amounts `dm` and `eur` of letter 0.
    void paidEverywhere(double dm, double eur) {
        for (int o = 0; o < kOffices; ++o) {
            EXPECT_DOUBLE_EQ(numberAt(o, "vv", 0, "BEZ_BETRAG"), dm) << codeOf(o);
            EXPECT_DOUBLE_EQ(numberAt(o, "vv", 0, "BEZ_BETREU"), eur) << codeOf(o);
        }
    }
    std::vector<std::string> noticesHaving(const std::string& part) const {
        std::vector<std::string> out;
        for (const auto& n : notices)
            if (n.find(part) != std::string::npos) out.push_back(n);
        return out;
    }
    std::vector<std::string> alertsHaving(const std::string& part) const {
        std::vector<std::string> out;
        for (const auto& n : alerts)
            if (n.find(part) != std::string::npos) out.push_back(n);
        return out;
    }
    static void removeFolder(const std::string& folder) {
        ASSERT_TRUE(fs::exists(os::resolvePath(folder))) << folder;
        fs::remove_all(os::resolvePath(folder));
    }
};

// The head office posts 30.00 and takes DU's payment of 20.00 in; its set 1 carries both and is
// removed from its outbox and every pickup folder after its next set (a case's first name) was
// distributed too, before any branch fetched them. E fetches set 2, waits for set 1 and says so
// without promising what never comes; the head office's next distribution sees every branch waiting for a set it no longer has,
// says so per branch and puts a replacement in each pickup folder; E is told when it fetches it.
// Every office ends with both payments and the name.
TEST_F(LostSetsTest, TheHeadOfficesSetLostForGoodIsReplacedAndEveryBranchComesBack) {
    setClock(1);
    const double dm = numberAt(0, "vv", 0, "BEZ_BETRAG"), eur = numberAt(0, "vv", 0, "BEZ_BETREU");
    actAs(2);
    postPayments({{0, 20, 10, ""}});
    ASSERT_TRUE(branchExchange(2));
    headIntake(2);
    setClock(2);
    actAs(0);
    postPayments({{0, 30, 15, ""}});
    distribute();
    setClock(3);
    actAs(0);
    caseSave(0, "VORNAME", "Linde");
    distribute();
    ASSERT_TRUE(exchange::checkSet("T:\\XOTR\\AUSGANG\\S000001\\").whole);
    removeFolder("T:\\XOTR\\AUSGANG\\S000001");
    for (int b = 1; b < kOffices; ++b) removeFolder(exchangeFolder(b) + "OB\\S000001");

    alerts.clear();
    ASSERT_TRUE(branchExchange(1));
    EXPECT_EQ(alertsHaving("fehlt noch"),
              std::vector<std::string>{"Der Übertragungssatz Nr. 1 der Zentrale fehlt noch;die späteren Sätze warten in "
                                       "C:\\XOTR\\OB;die Zentrale schickt ihn bei ihrer nächsten Verteilung erneut "
                                       "oder,;wenn sie ihn nicht mehr hat, an seiner Stelle eine vollständige Abschrift."});
    // Set 2 waits with it: E holds neither payment nor the name yet.
    EXPECT_NE(fieldAt(1, "best", 0, "VORNAME"), "Linde");
    EXPECT_DOUBLE_EQ(numberAt(1, "vv", 0, "BEZ_BETRAG"), dm);

    notices.clear();
    distribute();
    std::vector<std::string> told;
    for (const char* code : {"E", "DU", "GE"})
        told.push_back(std::string("Der Übertragungssatz Nr. 1 der Zentrale ist nicht mehr vorhanden; Büro ") + code +
                       " wartet darauf. An seiner Stelle erhält Büro " + code +
                       " eine vollständige Abschrift aller Übertragungen der Zentrale.");
    EXPECT_EQ(noticesHaving("Übertragungssatz"), told);
    for (int b = 1; b < kOffices; ++b) EXPECT_TRUE(exchange::checkSet(exchangeFolder(b) + "OB\\S000001\\").whole);
    // A second distribution finds the replacement there and makes none again.
    notices.clear();
    distribute();
    EXPECT_EQ(noticesHaving("Übertragungssatz"), std::vector<std::string>{});

    alerts.clear();
    ASSERT_TRUE(branchExchange(1));
    EXPECT_EQ(alertsHaving("Abschrift"),
              std::vector<std::string>{"Der Übertragungssatz Nr. 1 der Zentrale war dort nicht mehr vorhanden;an seiner "
                                       "Stelle kam eine vollständige Abschrift aller Übertragungen der Zentrale;sie wird "
                                       "jetzt eingegliedert."});
    EXPECT_EQ(alertsHaving("fehlt noch"), std::vector<std::string>{});
    EXPECT_DOUBLE_EQ(numberAt(1, "vv", 0, "BEZ_BETRAG"), dm + 50);
    EXPECT_EQ(fieldAt(1, "best", 0, "VORNAME"), "Linde");

    alerts.clear();
    exchangeAll();
    EXPECT_EQ(alertsHaving("fehlt noch"), std::vector<std::string>{});
    EXPECT_EQ(apartAtTheEnd().value_or("gleich"), "gleich");
    paidEverywhere(dm + 20 + 30, eur + 10 + 15);
    for (int o = 0; o < kOffices; ++o) {
        EXPECT_EQ(fieldAt(o, "best", 0, "VORNAME"), "Linde") << codeOf(o);
        EXPECT_TRUE(conflictsAt(o).empty()) << codeOf(o);
    }
    // The numbering moved on past it: the head office's next set is number 3, and every branch merges it.
    setClock(4);
    actAs(0);
    caseSave(1, "VORNAME", "Ahorn");
    distribute();
    EXPECT_TRUE(exchange::checkSet("T:\\XOTR\\AUSGANG\\S000003\\").whole);
    exchangeAll();
    for (int o = 0; o < kOffices; ++o) EXPECT_EQ(fieldAt(o, "best", 1, "VORNAME"), "Ahorn") << codeOf(o);
}

// DU pays 20.00 and hands over (its set 1); the set is removed from DU's outbox and its folder at
// the head office. DU pays 10.00 and changes an address: at that exchange DU sees the head office
// waiting for set 1, which it no longer has, says so and hands over a replacement in its place with
// set 2; the head office's intake names what it merged. Every office ends with both payments.
TEST_F(LostSetsTest, ABranchsSetLostForGoodIsReplacedAtItsNextExchange) {
    setClock(1);
    const double dm = numberAt(0, "vv", 0, "BEZ_BETRAG"), eur = numberAt(0, "vv", 0, "BEZ_BETREU");
    actAs(2);
    postPayments({{0, 20, 10, ""}});
    ASSERT_TRUE(branchExchange(2));
    removeFolder("T:\\XOTR\\DU\\S000001");
    actAs(2);
    removeFolder("C:\\XOTR\\AUSGANG\\S000001");
    setClock(2);
    actAs(2);
    postPayments({{0, 10, 5, ""}});
    addressSave(0, "NAME1", "Kasse Nord", true);
    ASSERT_TRUE(branchExchange(2));
    // The head office waits for set 1 as long as nothing replaced it: here it still sees set 2 alone.
    ASSERT_TRUE(exchange::checkSet("T:\\XOTR\\DU\\S000002\\").whole);
    fs::rename(os::resolvePath("T:\\XOTR\\DU\\S000001"), driveC() / "ersatz");
    notices.clear();
    headIntake(2);
    EXPECT_EQ(noticesHaving("Übertragungssatz"),
              std::vector<std::string>{"Der Übertragungssatz Nr. 1 von Büro DU fehlt noch; die späteren Sätze warten in "
                                       "T:\\XOTR\\DU\\. Das Büro schickt ihn bei seiner nächsten Übertragung erneut oder, "
                                       "wenn es ihn nicht mehr hat, an seiner Stelle eine vollständige Abschrift."});
    EXPECT_DOUBLE_EQ(numberAt(0, "vv", 0, "BEZ_BETRAG"), dm);
    fs::rename(driveC() / "ersatz", os::resolvePath("T:\\XOTR\\DU\\S000001"));

    // What DU was told at the exchange that handed the replacement over.
    EXPECT_EQ(alertsHaving("eigene Übertragungssatz"),
              std::vector<std::string>{"Der eigene Übertragungssatz Nr. 1 ist weder hier noch auf dem Hauptserver "
                                       "vorhanden;die Zentrale wartet darauf;an seiner Stelle erhält sie eine "
                                       "vollständige Abschrift aller Übertragungen dieses Büros."});
    notices.clear();
    headIntake(2);
    EXPECT_EQ(noticesHaving("Übertragungssatz"),
              std::vector<std::string>{"Büro DU gibt an, seinen Übertragungssatz Nr. 1 nicht mehr gehabt zu haben; der "
                                       "an seiner Stelle eingegliederte Satz ist nach Angabe des Büros eine vollständige "
                                       "Abschrift aller seiner Übertragungen."});
    EXPECT_DOUBLE_EQ(numberAt(0, "vv", 0, "BEZ_BETRAG"), dm + 30);
    EXPECT_EQ(exchange::setsIn("T:\\XOTR\\DU\\"), std::vector<int>{});

    alerts.clear();
    notices.clear();
    exchangeAll();
    EXPECT_EQ(alertsHaving("Übertragungssatz"), std::vector<std::string>{});
    EXPECT_EQ(noticesHaving("Übertragungssatz"), std::vector<std::string>{});
    EXPECT_EQ(apartAtTheEnd().value_or("gleich"), "gleich");
    paidEverywhere(dm + 30, eur + 15);
    for (int o = 0; o < kOffices; ++o) {
        EXPECT_EQ(fieldAt(o, "vers", 0, "NAME1"), "Kasse Nord") << codeOf(o);
        EXPECT_TRUE(conflictsAt(o).empty()) << codeOf(o);
    }
}

// DU's installation folder is put back from a backup taken before the head office's payment of
// 30.00 and its change of a name, more than the kept days ago: the head office has dropped both sets
// since. DU recognises its restore; the head office's next distribution finds DU waiting for set 1,
// says so and sends the replacement; DU is told and ends with the payment and the name, as every
// office does.
TEST_F(LostSetsTest, ABranchRestoredFromABackupOlderThanTheKeptSetsIsBroughtBack) {
    setClock(1);
    const double dm = numberAt(0, "vv", 0, "BEZ_BETRAG"), eur = numberAt(0, "vv", 0, "BEZ_BETREU");
    const fs::path backup = keepDrive(2, "du");
    actAs(0);
    postPayments({{0, 30, 15, ""}});
    caseSave(0, "VORNAME", "Eiche");
    distribute();
    exchangeAll();
    // More than the kept days later: the head office makes its set 2 and drops set 1.
    clock::setFake(addDays(clock::today(), exchange::kKeepDays + 8), std::int64_t(36000 + 5) * 100);
    actAs(0);
    caseSave(1, "VORNAME", "Buche");
    distribute();
    exchangeAll();
    ASSERT_EQ(exchange::setsIn("T:\\XOTR\\AUSGANG\\"), std::vector<int>{2});

    restoreDrive(2, backup);
    ASSERT_DOUBLE_EQ(numberAt(2, "vv", 0, "BEZ_BETRAG"), dm);
    alerts.clear();
    ASSERT_TRUE(branchExchange(2));
    EXPECT_EQ(alertsHaving("Datensicherung"),
              std::vector<std::string>{"Der Vermerk dieses Büros bei der Zentrale nennt ihre Übertragungssätze bis "
                                       "Nr. 2 als eingegliedert, dieses Büro kennt nur bis Nr. 0;es wurde aus einer "
                                       "Datensicherung zurückgespielt, oder der Vermerk ist falsch.;Die "
                                       "Übertragungssätze der Zentrale ab Nr. 1 werden erneut geholt und eingegliedert."});
    notices.clear();
    distribute();
    EXPECT_EQ(noticesHaving("Übertragungssatz"),
              std::vector<std::string>{"Der Übertragungssatz Nr. 1 der Zentrale ist nicht mehr vorhanden; Büro DU wartet "
                                       "darauf. An seiner Stelle erhält Büro DU eine vollständige Abschrift aller "
                                       "Übertragungen der Zentrale."});
    alerts.clear();
    ASSERT_TRUE(branchExchange(2));
    EXPECT_EQ(alertsHaving("Abschrift"),
              std::vector<std::string>{"Der Übertragungssatz Nr. 1 der Zentrale war dort nicht mehr vorhanden;an seiner "
                                       "Stelle kam eine vollständige Abschrift aller Übertragungen der Zentrale;sie wird "
                                       "jetzt eingegliedert."});
    EXPECT_EQ(alertsHaving("fehlt noch"), std::vector<std::string>{});
    exchangeAll();
    EXPECT_EQ(apartAtTheEnd().value_or("gleich"), "gleich");
    paidEverywhere(dm + 30, eur + 15);
    for (int o = 0; o < kOffices; ++o) {
        EXPECT_EQ(fieldAt(o, "best", 0, "VORNAME"), "Eiche") << codeOf(o);
        EXPECT_EQ(fieldAt(o, "best", 1, "VORNAME"), "Buche") << codeOf(o);
    }
}

// An installation updated from a version that kept no record of what it sent: the head office's
// set 1 was made before its record began (the record starts with set 2). Set 1 lost for good cannot
// be replaced from that record, which lacks it: the head office says so instead of sending a
// replacement that would leave its payment out, and E keeps waiting for it, told.
TEST_F(LostSetsTest, ASetMadeBeforeTheRecordBeganIsNotReplacedFromIt) {
    setClock(1);
    const double dm = numberAt(0, "vv", 0, "BEZ_BETRAG");
    actAs(0);
    postPayments({{0, 30, 15, ""}});
    distribute();
    fs::remove_all(os::resolvePath("T:\\XOTR\\TTFL\\GESENDET"));
    setClock(2);
    actAs(0);
    caseSave(0, "VORNAME", "Linde");
    distribute();
    removeFolder("T:\\XOTR\\AUSGANG\\S000001");
    for (int b = 1; b < kOffices; ++b) removeFolder(exchangeFolder(b) + "OB\\S000001");
    notices.clear();
    distribute();
    std::vector<std::string> told;
    for (const char* code : {"E", "DU", "GE"})
        told.push_back(std::string("Der Übertragungssatz Nr. 1 der Zentrale ist nicht mehr vorhanden; Büro ") + code +
                       " wartet darauf. Er kann nicht ersetzt werden, weil T:\\XOTR\\TTFL\\GESENDET\\ erst ab dem "
                       "Übertragungssatz Nr. 2 geführt wird.");
    EXPECT_EQ(noticesHaving("Übertragungssatz"), told);
    alerts.clear();
    ASSERT_TRUE(branchExchange(1));
    EXPECT_EQ(alertsHaving("fehlt noch").size(), 1u);
    EXPECT_DOUBLE_EQ(numberAt(1, "vv", 0, "BEZ_BETRAG"), dm);
    EXPECT_EQ(exchange::readSetNumbers(std::string(exchange::kInstallFolder)).mergedOf(exchange::kFromHeadOffice), 0);
}

// Stray folders in DU's folder at the head office: a copy of DU's set 1 renamed "S999999", the
// highest number a set's name carries, an empty "S500000", and "S1000000", which is no set's name.
// DU is not taken for restored and does not number on from them: its next set is number 2, made and
// handed over (before, it numbered on at 1000000 and failed "konnte nicht geschrieben werden" at
// every start). Each office names the folders it passes over; the head office says no set is
// missing; both payments reach every office. The folders of one look are named in one box, which the
// head office's conflict log keeps.
TEST_F(LostSetsTest, AStrayFolderIsNamedAndPassedOverAndNeverNumberedOnFrom) {
    setClock(1);
    const double dm = numberAt(0, "vv", 0, "BEZ_BETRAG"), eur = numberAt(0, "vv", 0, "BEZ_BETREU");
    actAs(2);
    postPayments({{0, 20, 10, ""}});
    ASSERT_TRUE(branchExchange(2));
    const fs::path folder = os::resolvePath("T:\\XOTR\\DU");
    fs::copy(folder / "S000001", folder / "S999999", fs::copy_options::recursive);
    fs::create_directory(folder / "S500000");
    fs::create_directory(folder / "S1000000");
    setClock(2);
    actAs(2);
    postPayments({{0, 10, 5, ""}});
    alerts.clear();
    notices.clear();
    ASSERT_TRUE(branchExchange(2));
    EXPECT_EQ(alertsHaving("Datensicherung"), std::vector<std::string>{});
    EXPECT_EQ(noticesHaving("konnte nicht"), std::vector<std::string>{});
    EXPECT_EQ(noticesHaving("Ordner"),
              (std::vector<std::string>{"Die Ordner S1000000 und S999999 in T:\\XOTR\\DU\\ sind keine "
                                        "Übertragungssätze und werden übergangen."}));
    EXPECT_TRUE(exchange::checkSet("T:\\XOTR\\DU\\S000002\\").whole);
    EXPECT_EQ(exchange::readSetNumbers(std::string(exchange::kInstallFolder)).lastMade, 2);

    notices.clear();
    headIntake(2);
    // One box for the intake, which stands in the head office's conflict log too.
    EXPECT_EQ(notices, (std::vector<std::string>{"Die Ordner S1000000 und S500000 in T:\\XOTR\\DU\\ sind keine "
                                                 "Übertragungssätze und werden übergangen."}));
    EXPECT_EQ(testing::passedOverLines("T:\\XOTR\\TTFL\\KONFLIKTE.TXT"), notices);
    EXPECT_DOUBLE_EQ(numberAt(0, "vv", 0, "BEZ_BETRAG"), dm + 30);
    // The copy of set 1 went with it as merged already; the empty folder is left where it is.
    EXPECT_EQ(exchange::setsIn("T:\\XOTR\\DU\\"), std::vector<int>{500000});

    exchangeAll();
    EXPECT_EQ(apartAtTheEnd().value_or("gleich"), "gleich");
    paidEverywhere(dm + 30, eur + 15);
}

}  // namespace
}  // namespace qvrx
