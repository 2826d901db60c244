// The text-mode insurance letters: the order-number prompt on its own, and the letter mask and
// the display with its change and delete question through the driver as the menu starts them.
#include "console/insuranceletters.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/console_testhelper.h"
#include "console/protocol.h"
#include "data/data_testhelper.h"
#include "data/install.h"
#include "data/letterclaims.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "exchange/ui.h"
#include "platform/os/drives.h"
#include "platform/os/lockmap.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/input.h"
#include "state/settings.h"
#include "state/standardset.h"

namespace qvrx {
namespace {

using term::gkey::fn;
using term::gkey::PgDn;

class TextInsuranceTest : public consoletest::MaintenanceFixture {
protected:
    void SetUp() override {
        MaintenanceFixture::SetUp();
        os::setDefaultDirectory("C:\\XOTR\\");  // the standard tables are opened by their bare names
        addValues("BEST", {{"AUFTRNR", Value(103501)}, {"VORNAME", Value("Anna")}, {"NAME", Value("Abel")}});
        addValues("BEST", {{"AUFTRNR", Value(103502)}, {"VORNAME", Value("Otto")}, {"NAME", Value("Ohne")}});
        addValues("BEST", {{"AUFTRNR", Value(4711)}, {"VORNAME", Value("Kurt")}, {"NAME", Value("Kurz")}});
        addValues("VERS", {{"VERSKZ", Value("AOK")}, {"NAME1", Value("AOK Rheinland")}, {"STRASSE", Value("Postfach 9")},
                           {"PLZ_ORT", Value("40213 Düsseldorf")}, {"ABRNAME", Value("AOK")}, {"GRUPPE", Value("KK")}});
        addValues("VERS", {{"VERSKZ", Value("ALLI")}, {"NAME1", Value("Allianz Leben")}, {"GRUPPE", Value("VS")}});
        addValues("VERS", {{"VERSKZ", Value("LEER")}});
        data::createCatalogueIndexes();  // the cases' indexes
    }
    // The order-number prompt as the driver calls it: `nr` six blanks, `zznr` kept by the test.
    void prompt() {
        PrivateScope scope;
        scope.declare("schdat", Value("1100100"));
        DATEI();
        scope.declare("nr", Value(space(6)));
        scope.declare("funk", Value("2"));
        if (!vars::exists("zznr")) keep_.declare("zznr", Value(space(6)));
        table::areas().select(2);
        UPVV1();
        nr = maintenanceText("nr");
        lettersSelected = table::areas().selected() == 2;
        table::Table& vv = *table::areas().table(2);
        atLetter = vv.eof() ? 0 : vv.recNo();
        table::areas().closeAll();
    }
    static void run() {
        EUROV();
        PRVV();
    }
    static void leave() {
        type("!\r");
        type("!");
    }
    void addLetter(double order, const char* bb, const char* code, const char* name1, const char* kennzab = "B") {
        addValues("VV", {{"AUFTRNR", Value(order)}, {"BB", Value(bb)}, {"VERSKZ", Value(code)},
                         {"NAME1", Value(name1)}, {"KENNZAB", Value(kennzab)}, {"ANL1", Value("1 Vollmacht")},
                         {"UEB1", Value("Eigener Text")}, {"BEZ_BETREU", Value(50)}, {"BEZ_BETRAG", Value(97.79)},
                         {"BEZ_AM", Value(makeDate(2026, 3, 1))}});
    }
    // The order's letters as "bb|verskz|name1|kennzab" in index order.
    std::vector<std::string> letters(double order) {
        std::vector<std::string> out;
        table::Table& t = open("VV");
        for (t.seek(Value(str(order, 6, 0)), false); !t.eof() && t.get("AUFTRNR").num() == order; t.skip())
            out.push_back(rTrim(t.get("BB").str()) + "|" + rTrim(t.get("VERSKZ").str()) + "|" +
                          rTrim(t.get("NAME1").str()) + "|" + rTrim(t.get("KENNZAB").str()));
        closeTables();
        return out;
    }

    PrivateScope keep_;
    std::string nr;
    bool lettersSelected = false;
    std::uint32_t atLetter = 0;
};

TEST_F(TextInsuranceTest, PromptRecallsTheEntryBeforeAndLeavesOnTheFirstLetter) {
    addLetter(103501, "2", "AOK", "Zweiter");
    addLetter(103501, "1", "AOK", "Erster");
    struct Case {
        const char* name;
        std::function<void()> input;
        const char* nr;
    };
    const std::vector<Case> cases = {
        {"empty first entry: asked again", [] { type("\r!\r"); }, "!"},
        {"F10", [] { key(fn(10)); }, "!"},
        {"a later empty entry repeats the \"!\"", [] { type("\r"); }, "!"},
        {"h10 lists, then a number", [] { type("h10\r"); type("\r"); type("103501"); }, "103501"},
        {"an empty entry repeats the one before", [] { type("\r"); }, "103501"},
        {"a number typed after blanks is that number", [] { type("  4711"); }, "  4711"},
        {"hx is no number", [] { type("hx\r103502"); }, "103502"},
        {"a short number typed from the left is found", [] { type("4711\r"); }, "  4711"},
        {"with blanks after it too", [] { type("4711 \r"); }, "  4711"},
        {"zero-filled", [] { type("004711"); }, "  4711"},
    };
    for (const Case& c : cases) {
        c.input();
        prompt();
        EXPECT_EQ(term::input().size(), 0u) << c.name;
        EXPECT_EQ(left(nr, std::int64_t(std::string(c.nr).size())), c.nr) << c.name;
        if (std::string(c.nr) == "103501") {
            EXPECT_TRUE(lettersSelected) << c.name;
            EXPECT_EQ(atLetter, 2u) << c.name;  // letter 1, the second record
        }
        if (std::string(c.nr) == "103502") {
            EXPECT_EQ(atLetter, 0u) << c.name;  // no letter: the end
        }
    }
    // A number no case has: the message names it as the index keys it, and the prompt again.
    type("4712\r!\r");
    prompt();
    EXPECT_TRUE(screenShows("Auftrags-Nr   4712 nicht vorhanden"));
}

TEST_F(TextInsuranceTest, NewLettersAreNumberedFilledAndTracked) {
    addLetter(103501, "1", "AOK", "Erster");
    addLetter(103501, "2", "ALLI", "Zweiter");
    std::vector<std::string> row5;
    type("1");
    type("103501");
    type("aok\r");
    keepRow(5, row5);
    key(PgDn);
    type("j");
    leave();
    run();
    ASSERT_EQ(row5.size(), 1u);
    EXPECT_EQ(cut(row5[0], 27, 9), "Zeile: 3 ");
    const auto rows = letters(103501);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2], "3|AOK|AOK Rheinland|B");
    table::Table& t = open("VV");
    ASSERT_TRUE(t.seek(Value("10350103")));
    EXPECT_EQ(rTrim(t.get("ANL5").str()), "1 Kopie des Rentenbescheids");  // a health insurance fund
    EXPECT_EQ(rTrim(t.get("UEB2").str()), "Buchungs-Nr. : Abel 103501.");
    EXPECT_EQ(rTrim(t.get("STRASSE").str()), "Postfach 9");
    closeTables();
    // One triple in tvv and no consistency message.
    EXPECT_EQ(records("TVV"), 3u);
    EXPECT_FALSE(screenShows("Datenzusammenstellung"));
}

// A new letter is hidden until its mask is confirmed: neither the claim of a workstation whose
// program ended in the middle of the mask nor an abandoned one shows as a letter of the order,
// the first keeps its number taken and the second gives its number back.
TEST_F(TextInsuranceTest, ANewLetterIsHiddenUntilItsMaskIsConfirmed) {
    addLetter(103501, "1", "AOK", "Erster");
    addLetter(103501, "2", "ALLI", "Zweiter");
    addValues("VV", {{"AUFTRNR", Value(103501)}, {"BB", Value("03")}});
    {
        table::Table& t = open("VV");
        t.goTo(t.lastRec());
        t.deleteRecord();
        t.commit();
        closeTables();
    }
    std::vector<std::string> duringMask, row5;
    type("1");
    type("103501");
    then([&] { duringMask = letters(103501); });
    type("aok\r");
    key(PgDn);
    type("a");  // abandoned
    type("103501");
    type("alli\r");
    keepRow(5, row5);
    key(PgDn);
    type("j");
    leave();
    run();
    EXPECT_EQ(duringMask, (std::vector<std::string>{"1|AOK|Erster|B", "2|ALLI|Zweiter|B"}));
    ASSERT_EQ(row5.size(), 1u);
    EXPECT_EQ(cut(row5[0], 27, 9), "Zeile: 4 ");
    EXPECT_EQ(letters(103501),
              (std::vector<std::string>{"1|AOK|Erster|B", "2|ALLI|Zweiter|B", "4|ALLI|Allianz Leben|B"}));
    // Of the order's records only the broken-off claim is left deleted; the abandoned one holds
    // no order number any more.
    table::sets::setDeletedHidden(false);
    int deletedOfOrder = 0, deleted = 0;
    table::Table& t = open("VV");
    for (t.goTop(); !t.eof(); t.skip()) {
        if (!t.deleted()) continue;
        ++deleted;
        if (t.get("AUFTRNR").num() == 103501) ++deletedOfOrder;
    }
    closeTables();
    table::sets::setDeletedHidden(true);
    EXPECT_EQ(deletedOfOrder, 1);
    EXPECT_EQ(deleted, 2);
    EXPECT_EQ(term::input().size(), 0u);
}

// While a new letter's mask is open its claim (letter 03, marked deleted) is one of the order's
// letters held here: a second workstation can neither lock the order's letters for a whole-case
// deletion nor number its own letter 03. When the case is deleted all the same (the case form's
// deletion without its letters) or letter 03 arrives meanwhile (from another office), "j" refuses
// with a message and leaves nothing behind: no letter, no number taken, nothing sent.
TEST_F(TextInsuranceTest, TheConfirmedMaskRefusesALetterWhoseCaseWentOrWhoseNumberWasTaken) {
    struct Case {
        const char* name;
        bool caseDeleted;  // otherwise the other office's letter 03 arrives
        const char* message;
        std::vector<std::string> letters;
    };
    const Case cases[] = {
        {"number taken", false, "Anschreiben Nr. 03 ist inzwischen vergeben - nichts gespeichert !!!",
         {"1|AOK|Erster|B", "2|ALLI|Zweiter|B", "03|ALLI|Andere Filiale|B"}},
        {"case deleted", true, "Auftrag 103501 ist inzwischen gelöscht - nichts gespeichert !!!",
         {"1|AOK|Erster|B", "2|ALLI|Zweiter|B", "03|ALLI|Andere Filiale|B"}},
    };
    addLetter(103501, "1", "AOK", "Erster");
    addLetter(103501, "2", "ALLI", "Zweiter");
    const std::uint32_t before = records("VV");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool heldForDeletion = false, numberTaken = false;
        std::vector<std::string> row7;
        type("1");
        type("103501");
        then([&] {
            // The other workstation, while the mask is open.
            table::Table& vv = open("VV");
            std::vector<std::uint32_t> locked;
            heldForDeletion = !data::lockLettersOfOrder(vv, 103501, locked);
            for (const std::uint32_t rec : locked) vv.unlock(rec);
            numberTaken = data::letterNumberTaken(vv, 103501, data::highestLetterNumber(vv, 103501), vv.lastRec() + 1);
            closeTables();
            if (c.caseDeleted) {
                table::Table& best = open("BEST");
                best.goTo(1);
                best.lock(1);
                best.deleteRecord();
                best.commit();
                closeTables();
            } else {
                addLetter(103501, "03", "ALLI", "Andere Filiale");
            }
        });
        type("aok\r");
        key(PgDn);
        type("j");
        keepRow(7, row7);
        type("\r");
        leave();
        run();
        EXPECT_TRUE(heldForDeletion);
        EXPECT_TRUE(numberTaken);
        ASSERT_EQ(row7.size(), 1u);
        EXPECT_EQ(rTrim(cut(row7[0], 5, 75)), c.message);
        EXPECT_EQ(letters(103501), c.letters);
        // The claim is given back: no record of the order is left marked deleted.
        table::sets::setDeletedHidden(false);
        table::Table& vv = open("VV");
        for (vv.goTop(); !vv.eof(); vv.skip())
            if (vv.deleted()) EXPECT_NE(vv.get("AUFTRNR").num(), 103501) << vv.recNo();
        closeTables();
        table::sets::setDeletedHidden(true);
        EXPECT_EQ(records("TVV"), 0u);
        EXPECT_EQ(term::input().size(), 0u);
    }
    EXPECT_EQ(records("VV"), before + 3);  // two claims given back, the other office's letter
}

// The same while the store waits at its box for the exchange's files (an intake holds the
// letters' transfer table): the case is deleted, or letter 03 arrives, while the box stands, after
// the store's first look. The store looks again inside its step, after that wait: refused with the
// same message, nothing stored or sent, the claim given back.
TEST_F(TextInsuranceTest, AStoreRefusesALetterWhoseCaseWentOrWhoseNumberWasTakenWhileItsBoxStood) {
    struct Case {
        const char* name;
        bool caseDeleted;  // otherwise the other office's letter 03 arrives
        const char* message;
    };
    const Case cases[] = {
        {"number taken", false, "Anschreiben Nr. 03 ist inzwischen vergeben - nichts gespeichert !!!"},
        {"case deleted", true, "Auftrag 103501 ist inzwischen gelöscht - nichts gespeichert !!!"},
    };
    addLetter(103501, "1", "AOK", "Erster");
    addLetter(103501, "2", "ALLI", "Zweiter");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto intake = std::make_unique<testing::OtherProcess>(os::resolvePath("C:\\XOTR\\tvv.dbf"), os::lockmap::kOpenByte);
        ASSERT_TRUE(intake->locked());
        std::vector<std::string> boxes;
        exchange::ExchangeUi ui;
        ui.notice = [&](const std::string& text) {
            boxes.push_back(text);
            if (!intake) return;
            if (c.caseDeleted) {
                table::Table& best = open("BEST");  // 103501 is its first record
                best.goTo(1);
                best.lock(1);
                best.deleteRecord();
                best.commit();
                closeTables();
            } else {
                addLetter(103501, "03", "ALLI", "Andere Filiale");
            }
            intake.reset();
        };
        exchange::ExchangeUiScope scope(ui);
        std::vector<std::string> row7;
        type("1");
        type("103501");
        type("aok\r");
        key(PgDn);
        type("j");
        keepRow(7, row7);
        type("\r");
        leave();
        run();
        EXPECT_EQ(boxes.size(), 1u);
        ASSERT_EQ(row7.size(), 1u);
        EXPECT_EQ(rTrim(cut(row7[0], 5, 75)), c.message);
        EXPECT_EQ(letters(103501), (std::vector<std::string>{"1|AOK|Erster|B", "2|ALLI|Zweiter|B", "03|ALLI|Andere Filiale|B"}));
        table::sets::setDeletedHidden(false);
        table::Table& vv = open("VV");
        for (vv.goTop(); !vv.eof(); vv.skip())
            if (vv.deleted()) EXPECT_NE(vv.get("AUFTRNR").num(), 103501) << vv.recNo();
        closeTables();
        table::sets::setDeletedHidden(true);
        EXPECT_EQ(records("TVV"), 0u);
        EXPECT_EQ(term::input().size(), 0u);
    }
}

TEST_F(TextInsuranceTest, AFirstLetterAndAnInsurerOfAnotherGroup) {
    type("1");
    type("103502");
    type("ALLI\r");
    key(PgDn);
    type("j");
    leave();
    run();
    EXPECT_EQ(letters(103502), (std::vector<std::string>{"1|ALLI|Allianz Leben|B"}));
    table::Table& t = open("VV");
    ASSERT_TRUE(t.seek(Value("10350201")));
    EXPECT_EQ(rTrim(t.get("ANL3").str()), "1 Versicherungsschein");
    EXPECT_EQ(rTrim(t.get("ANL5").str()), "");
    closeTables();
}

TEST_F(TextInsuranceTest, KeyEntryWithSearchAndTheAmountsTwin) {
    for (int i = 0; i < 14; ++i)
        addValues("VERS", {{"VERSKZ", Value("K" + std::to_string(10 + i))}, {"NAME1", Value("Kasse " + std::to_string(i))}});
    addValues("VERS", {{"VERSKZ", Value("KLEIN")}, {"NAME1", Value("kasse klein")}});
    std::vector<std::string> firstPage, secondPage, keyRow;
    type("1");
    type("103502");
    type(" AOK\r");  // a key beginning with a blank is asked again
    key(fn(2));       // the search: "h" and four blanks
    type("Kasse");    // five characters fill the field
    keepRow(21, firstPage);
    type("\r");      // the next page
    keepRow(10, secondPage);
    keepRow(6, keyRow);
    type("AOK\r");
    for (int i = 0; i < 15; ++i) type("\r");  // to the policy amount in the leading currency
    type("100\r");
    key(PgDn);
    type("j");
    leave();
    run();
    // Twelve a page from row 10, case-sensitive ("kasse klein" is not listed).
    ASSERT_EQ(firstPage.size(), 1u);
    EXPECT_EQ(cut(firstPage[0], 5, 14), "K21    Kasse 1");
    ASSERT_EQ(secondPage.size(), 1u);
    EXPECT_EQ(cut(secondPage[0], 5, 14), "K22    Kasse 1");
    ASSERT_EQ(keyRow.size(), 1u);
    EXPECT_EQ(cut(keyRow[0], 5, 14), "Vers-Kennz    ");
    EXPECT_EQ(letters(103502), (std::vector<std::string>{"1|AOK|AOK Rheinland|B"}));
    table::Table& t = open("VV");
    ASSERT_TRUE(t.seek(Value("10350201")));
    EXPECT_DOUBLE_EQ(t.get("POL_BETREU").num(), 100);
    EXPECT_DOUBLE_EQ(t.get("POL_BETRAG").num(), 195.58);  // the DM twin filled by the check
    closeTables();
}

TEST_F(TextInsuranceTest, ChangingKeepsThePayeeAndRefusesAbandoning) {
    addLetter(103501, "1", "AOK", "Erster", "A");
    type("2");
    type("103501");
    type("j");       // change it
    type("\r");      // the same insurer
    key(PgDn);
    type("a");       // not while changing: asked again
    type("j");
    leave();
    run();
    EXPECT_EQ(letters(103501), (std::vector<std::string>{"1|AOK|Erster|A"}));
    table::Table& t = open("VV");
    ASSERT_TRUE(t.seek(Value("10350101")));
    EXPECT_EQ(rTrim(t.get("UEB1").str()), "Eigener Text");
    closeTables();
    EXPECT_EQ(term::input().size(), 0u);
}

// Esc at "Soll dieser Satz gelöscht werden ?" keeps the letter, as "n" does (it was asked again
// without end); the prompt asks for the next order.
TEST_F(TextInsuranceTest, EscAtTheDeleteQuestionKeepsTheLetter) {
    addLetter(103501, "1", "AOK", "Erster");
    type("L");  // "L  Löschen"
    type("103501");
    key(term::gkey::Esc);
    leave();
    run();
    table::Table& t = open("VV");
    ASSERT_TRUE(t.seek(Value("10350101")));
    EXPECT_EQ(rTrim(t.get("VERSKZ").str()), "AOK");
    EXPECT_EQ(rTrim(t.get("NAME1").str()), "Erster");
    EXPECT_FALSE(t.deleted());
}

TEST_F(TextInsuranceTest, DeletingEmptiesTheLetterAndKeepsItsNumber) {
    addLetter(103501, "1", "AOK", "Erster");
    type("L");  // "L  Löschen"
    type("103501");
    type("n");  // kept; the prompt asks for the next order
    type("103501");
    type("j");  // emptied
    leave();
    run();
    table::Table& t = open("VV");
    ASSERT_TRUE(t.seek(Value("10350101")));
    EXPECT_EQ(rTrim(t.get("VERSKZ").str()), "LEER");
    EXPECT_EQ(rTrim(t.get("NAME1").str()), "");
    EXPECT_EQ(t.get("BEZ_BETREU").num(), 0);
    EXPECT_EQ(rTrim(t.get("ANL1").str()), "1 Vollmacht");
    EXPECT_EQ(rTrim(t.get("UEB1").str()), "Eigener Text");
    EXPECT_EQ(rTrim(t.get("KENNZAB").str()), "B");
    EXPECT_EQ(t.get("BEZ_AM").date(), makeDate(2026, 3, 1));
    EXPECT_FALSE(t.deleted());
    closeTables();
    // The next letter of the order still gets the following number.
    type("1");
    type("103501");
    type("ALLI\r");
    key(PgDn);
    type("j");
    leave();
    run();
    EXPECT_EQ(letters(103501).back(), "2|ALLI|Allianz Leben|B");
}

TEST_F(TextInsuranceTest, WithoutTheEmptyAddressTheLetterStaysAsItWas) {
    {
        table::Table& vers = open("VERS");
        ASSERT_TRUE(vers.seek(Value("LEER ")));
        vers.put("VERSKZ", Value("LEERX"));
        vers.commit();
        closeTables();
    }
    addLetter(103501, "1", "AOK", "Erster");
    std::vector<std::string> row7;
    type("L");  // "L  Löschen"
    type("103501");
    type("j");
    keepRow(7, row7);
    type("\r");
    leave();
    run();
    ASSERT_EQ(row7.size(), 1u);
    EXPECT_NE(row7[0].find("LEER"), std::string::npos) << row7[0];
    EXPECT_EQ(letters(103501), (std::vector<std::string>{"1|AOK|Erster|B"}));
}

// A letter emptied while its step waits at the box for the exchange's files (an intake holds the
// letters' transfer table), and meanwhile the empty address is changed or given another key: the
// letter takes the empty address as it stands once that wait is over, or, where there is none any
// more, stays as it was, with the message, and nothing is sent.
TEST_F(TextInsuranceTest, ADeletionTakesTheEmptyAddressAsItStandsAfterItsBox) {
    struct Case {
        const char* name;
        const char* key;    // the empty address's key afterwards
        const char* name1;  // and its first name line
        std::vector<std::string> letters;
        bool told;
    };
    const Case cases[] = {
        {"changed", "LEER", "- frei -", {"1|LEER|- frei -|B"}, false},
        {"another key", "LEERX", "", {"1|AOK|Erster|B"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        addLetter(103501, "1", "AOK", "Erster");
        const std::uint32_t sentBefore = records("TVV");
        auto intake = std::make_unique<testing::OtherProcess>(os::resolvePath("C:\\XOTR\\tvv.dbf"), os::lockmap::kOpenByte);
        ASSERT_TRUE(intake->locked());
        exchange::ExchangeUi ui;
        ui.notice = [&](const std::string&) {
            if (!intake) return;
            table::Table& vers = open("VERS");
            EXPECT_TRUE(vers.seek(Value("LEER ")));
            vers.lock(vers.recNo());
            vers.put("VERSKZ", Value(c.key));
            vers.put("NAME1", Value(c.name1));
            vers.commit();
            closeTables();
            intake.reset();
        };
        exchange::ExchangeUiScope scope(ui);
        std::vector<std::string> row7;
        type("L");  // "L  Löschen"
        type("103501");
        type("j");
        if (c.told) {
            keepRow(7, row7);
            type("\r");
        }
        leave();
        run();
        EXPECT_FALSE(intake);  // the box came
        EXPECT_EQ(letters(103501), c.letters);
        EXPECT_EQ(records("TVV"), sentBefore + (c.told ? 0u : 3u));
        if (c.told) {
            ASSERT_EQ(row7.size(), 1u);
            EXPECT_NE(row7[0].find("LEER"), std::string::npos) << row7[0];
        }
        EXPECT_EQ(term::input().size(), 0u);
        // The next case starts from its own letter and the empty address as set up.
        {
            table::Table& t = open("VV");
            for (t.goTop(); !t.eof(); t.skip()) {
                t.lock(t.recNo());
                t.deleteRecord();
                t.commit();
            }
            closeTables();
        }
        table::Table& vers = open("VERS");
        ASSERT_TRUE(vers.seek(Value(padR(c.key, 5))));
        vers.lock(vers.recNo());
        vers.put("VERSKZ", Value("LEER"));
        vers.put("NAME1", Value(""));
        vers.commit();
        closeTables();
    }
}

}  // namespace
}  // namespace qvrx
