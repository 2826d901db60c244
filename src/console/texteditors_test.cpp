// The text-mode invoice and statement editors and the marking of paid disbursements, played
// through the headless console: sections and titles, the article entry and its question, the
// series keys, the line commands, the 26-line limit, the ends and the print dialogs, the case's
// invoice totals written under their lock, and the paid marks.
#include "console/texteditors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "console/console_testhelper.h"
#include "console/consolelines.h"
#include "console/invoicelinetable.h"
#include "console/protocol.h"
#include "platform/gui/msgbox.h"
#include "platform/gui/script.h"
#include "platform/core/dates.h"
#include "data/data_testhelper.h"
#include "data/opener.h"
#include "output/output_testhelper.h"
#include "menus/boxmenu.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/os/drives.h"
#include "platform/os/lockmap.h"
#include "platform/print/recording.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/boxlog.h"
#include "platform/term/input.h"
#include "startup/routines.h"
#include "state/settings.h"
#include "state/standardset.h"

namespace qvrx {
namespace {

constexpr double kOrder = 100001;
constexpr const char* kTyped = "100001";

class TextEditorTest : public consoletest::MaintenanceFixture {
protected:
    void SetUp() override {
        MaintenanceFixture::SetUp();
        os::setDefaultDirectory("C:\\XOTR\\");
        registerStartupRoutines();
        previousWatcher = term::setBoxWatcher([this](const term::ShownBox& b) { boxes.push_back(b.text); });
        linetable::orderSection().clear();
        DATEI("1110010");
        append(1, {{"AUFTRNR", Value(kOrder)}, {"NAME", Value("Meier")}, {"VORNAME", Value("Anna")},
                   {"ANREDE", Value("Frau")}, {"ANSP_NAME", Value("Schulz")}, {"BEERD_DAT", Value(makeDate(2026, 3, 20))},
                   {"RECHBTR1EU", Value(100.0)}, {"RECHBETR1", Value(195.58)}});
        article("600", "Grabpflege", 100, "1");
        article("700", "Blumenschmuck", 0, "2");
        article("800", "", 50, "2", "Friedhofsgebühr", "Stadt Essen");
        table::areas().closeAll();
        for (const auto& [zeile, art, stop] : std::vector<std::tuple<int, const char*, const char*>>{
                 {1, "600", " "}, {2, "700", " "}, {3, "800", "x"}, {4, "600", " "}})
            addValues("SERIE", {{"ZEILE", Value(zeile)}, {"ART", Value(art)}, {"B1", Value(std::string("Serie ") + art)},
                                {"VK_PREU", Value(zeile * 10.0)}, {"STOP", Value(stop)}});
        menu = std::make_unique<PrivateScope>();
        menu->declare("prog", Value("3"));
    }
    void TearDown() override {
        term::setBoxWatcher(previousWatcher);
        linetable::orderSection().clear();
        table::areas().closeAll();
        menu.reset();
        MaintenanceFixture::TearDown();
    }

    static void append(int area, const std::vector<std::pair<const char*, Value>>& fields) {
        table::Table& t = *table::areas().table(area);
        t.appendBlank();
        for (const auto& [f, v] : fields) t.put(f, v);
        t.commit();
        t.unlockAll();
    }
    static void article(const char* number, const char* text, double eur, const char* ausg, const char* f1 = "",
                        const char* f2 = "") {
        append(6, {{"ART_LEI", Value(number)}, {"BEZ", Value(text)}, {"BEZF1", Value(f1)}, {"BEZF2", Value(f2)},
                   {"VK_PREISEU", Value(eur)}, {"VK_PREIS", Value(roundHalfAway(eur * 1.95583, 2))},
                   {"AUSG", Value(ausg)}, {"MWST_SCHL", Value("3")}, {"BESTAND", Value(10)}});
    }
    void orderLines(const std::vector<std::tuple<const char*, const char*, int, const char*, double>>& lines,
                    const char* kzbez = "") {
        DATEI("1110010");
        for (const auto& [rn, kennz, zeile, text, eur] : lines)
            append(3, {{"AUFTRNR", Value(kOrder)}, {"RN", Value(rn)}, {"KENNZ", Value(kennz)},
                       {"ZEILE", Value(str(zeile, 2, 0))}, {"ZUGR_Z_ST", Value("600")},
                       {"BEZEICH", Value(std::string(rn) == "3" ? "" : text)},
                       {"BEZEICHF1", Value(std::string(rn) == "3" ? text : "")}, {"BETRAGEU", Value(eur)},
                       {"BETRAG", Value(roundHalfAway(eur * 1.95583, 2))}, {"KZBEZ", Value(kzbez)}});
        table::areas().closeAll();
    }
    // The order's stored lines as "rn|kennz|zeile|text|amount" in key order (text: BEZEICH, or
    // BEZEICHF1 + "/" + BEZEICHF2 + "/" + KZBEZ in section "3").
    std::vector<std::string> stored() {
        table::Table& t = open("AUFTR");
        std::vector<std::string> out;
        for (t.goTop(); !t.eof(); t.skip()) {
            if (t.deleted() || t.get("AUFTRNR").numOr(0) != kOrder) continue;
            const std::string rn = t.get("RN").strOr();
            const std::string text = rn == "3" ? rTrim(t.get("BEZEICHF1").strOr()) + "/" + rTrim(t.get("BEZEICHF2").strOr()) +
                                                     "/" + t.get("KZBEZ").strOr()
                                               : rTrim(t.get("BEZEICH").strOr());
            out.push_back(rn + "|" + t.get("KENNZ").strOr() + "|" + t.get("ZEILE").strOr() + "|" + text + "|" +
                          str(t.get("BETRAGEU").numOr(0), 8, 2));
        }
        closeTables();
        std::sort(out.begin(), out.end());
        return out;
    }
    double field(const char* table, const char* name) {
        table::Table& t = open(table);
        t.goTop();
        const double v = t.get(name).numOr(0);
        closeTables();
        return v;
    }

    // The order typed and confirmed at the loader's prompt.
    static void order() {
        type(kTyped);
        type("j");
    }
    // An article entered and confirmed.
    static void entry(const char* number) {
        type(std::string(number) + "\r");
        type("j");
    }
    // A command typed over whatever the field holds.
    static void command(const char* word) {
        type(word);
        key(term::gkey::ctrl('y'));
        type("\r");
    }
    // The one record of a single-record table changed.
    void edit(const char* table, const std::vector<std::pair<const char*, Value>>& fields) {
        table::Table& t = open(table);
        if (t.lastRec() == 0) t.appendBlank();
        else t.goTop();
        t.lock();
        for (const auto& [f, v] : fields) t.put(f, v);
        t.commit();
        closeTables();
    }

    std::unique_ptr<PrivateScope> menu;
    term::BoxWatcher previousWatcher;
    std::vector<std::string> boxes;
};

// ---- the invoice editor -------------------------------------------------------------------------

TEST_F(TextEditorTest, EachItemEditsItsOwnSectionUnderItsTitle) {
    orderLines({{" ", "1", 1, "Sarg", 900}, {"2", "1", 1, "Nachtrag", 50}, {"3", "2", 1, "Gebühr", 20}});
    struct Case {
        const char* prog;
        const char* title;
        const char* listed;
    };
    for (const Case& c : {Case{"3", "Rechnung-Eigenleist.: Anna Meier", "Sarg"},
                          Case{"4", "Nachtrags-Rechnung: Anna Meier", "Nachtrag"}}) {
        SCOPED_TRACE(c.prog);
        EUROV();
        menu->declare("prog", Value(c.prog));
        std::vector<std::string> title, first;
        order();
        keepRow(1, title);
        keepRow(3, first);
        command("ende");
        PRRECH();
        ASSERT_EQ(title.size(), 1u);
        EXPECT_EQ(rTrim(cut(title[0], 3, 40)), c.title);
        EXPECT_EQ(cut(title[0], 45, 19), "Ansprech-P.: Schulz");
        ASSERT_EQ(first.size(), 1u);
        EXPECT_NE(first[0].find(c.listed), std::string::npos) << first[0];
        EXPECT_EQ(stored(), (std::vector<std::string>{" |1| 1|Sarg|  900.00", "2|1| 1|Nachtrag|   50.00",
                                                      "3|2| 1|Gebühr// |   20.00"}));
    }
}

TEST_F(TextEditorTest, AnEmptySectionStartsWithRuleAndCommandLineAndNoTotal) {
    std::vector<std::string> r3, r21, r24, r3After;
    order();
    keepRow(3, r3);
    keepRow(21, r21);
    keepRow(24, r24);
    entry("600");
    keepRow(3, r3After);
    command("ende");
    PRRECH();
    ASSERT_EQ(r3.size(), 1u);
    EXPECT_EQ(r3[0], space(80));
    EXPECT_EQ(left(r21[0], 3), "───");
    EXPECT_EQ(rTrim(r24[0]), std::string(kCommandLine));
    EXPECT_EQ(cut(r3After[0], 72, 8), "  100.00");
    EXPECT_EQ(cut(r3After[0], 0, 19), " 1 600" + space(9) + "Grab");
    EXPECT_EQ(stored(), std::vector<std::string>{" |1| 1|Grabpflege|  100.00"});
    EXPECT_DOUBLE_EQ(field("ART", "BESTAND"), 9);
}

// The question of an entry: a price is taken on "j", a price 0 is asked at once, "n" opens text
// and amount, any other answer drops the entry.
TEST_F(TextEditorTest, TheQuestionTakesAsksOrDropsTheEntry) {
    order();
    entry("600");                  // price taken
    type("700\r");
    type("45.5\r");                // price 0: the amount is asked
    type("j");
    type("600\r");
    type("n");                     // text and amount editable
    type("Pflege");
    key(term::gkey::ctrl('y'));
    type("\r");
    type("12\r");
    type("j");
    type("\r");                    // the field kept its blank: article missing
    type("600\r");
    type("N");                     // dropped
    command("ende");
    PRRECH();
    EXPECT_EQ(stored(), (std::vector<std::string>{" |1| 1|Grabpflege|  100.00", " |1| 3|Pflege|   12.00",
                                                  " |2| 2|Blumenschmuck|   45.50"}));
}

// An invoice line's amount (a field of eight places by its picture) typed as offices type it,
// past the field's width too: stored as typed where the picture can show it; refused naming the
// field where it cannot, and the amount typed over it stored. A character past the width once
// overwrote the last one.
TEST_F(TextEditorTest, ALineAmountIsStoredAsTypedOrRefusedNamingTheField) {
    struct Typed {
        const char* text;
        long cents;
    };
    // (99999,99 fills the picture too, but with the others the invoice's total would pass what
    // the case's total fields hold; the READ tests type it into that picture alone.)
    const Typed typed[] = {{"1.234,56", 123456}, {"12.345,67", 1234567}, {"1250", 125000}, {"9.999,99", 999999},
                           {"1.234.567,89", 123456789}};
    std::vector<std::string> said;
    std::vector<std::string> want;
    order();
    int line = 0;
    for (const Typed& t : typed) {
        const bool fits = std::to_string(t.cents / 100).size() <= 5;  // the picture's whole places
        type("700\r");  // an article without a price: the amount is asked
        type(std::string(t.text) + "\r");
        if (!fits) {
            keepRow(23, said);
            keepRow(24, said);
            type("1\r");
        }
        type("j");
        const long cents = fits ? t.cents : 100;
        char amount[32];
        std::snprintf(amount, sizeof amount, "%5ld.%02ld", cents / 100, cents % 100);  // eight places
        want.push_back(" |2|" + str(++line, 2, 0) + "|Blumenschmuck|" + amount);
    }
    command("ende");
    PRRECH();
    std::sort(want.begin(), want.end());
    EXPECT_EQ(stored(), want);
    ASSERT_EQ(said.size(), 2u);
    const std::string message = "Im Feld \"Betrag EUR\": Die Zahl \"1.234.567,89\" passt nicht in das Feld.";
    EXPECT_EQ(rTrim(said[1]), message);
}

TEST_F(TextEditorTest, SixteenLinesFillRowEighteenAndTheSeventeenthRedrawsWithoutPause) {
    std::vector<std::string> row18, rows;
    order();
    for (int i = 1; i <= 16; ++i) entry("600");
    keepRow(18, row18);
    entry("600");
    keepRow(4, rows);
    keepRow(18, rows);
    command("ende");
    PRRECH();
    ASSERT_EQ(row18.size(), 1u);
    EXPECT_EQ(left(row18[0], 6), "16 600");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(left(rows[0], 6), " 3 600");
    EXPECT_EQ(left(rows[1], 6), "17 600");
    EXPECT_EQ(stored().size(), 17u);
}

TEST_F(TextEditorTest, TheSeriesKeysStepAndStopAtTheMarks) {
    std::vector<std::string> offered;
    const auto offer = [&] { then([&] { offered.push_back(maintenanceText("nrstamm")); }); };
    order();
    key(term::gkey::fn(5));  // on the first line it stays
    offer();
    key(term::gkey::fn(7));  // the next line with a stop mark
    offer();
    key(term::gkey::fn(6));
    offer();
    key(term::gkey::fn(6));  // past the last line
    offer();
    std::vector<std::string> message;
    type("\r");
    keepRow(22, message);
    command("ende");
    PRRECH();
    EXPECT_EQ(offered, (std::vector<std::string>{"600   ", "800   ", "600   ", "      "}));
    ASSERT_EQ(message.size(), 1u);
    EXPECT_EQ(cut(message[0], 7, 30), std::string(kArticleMissing));
    EXPECT_TRUE(stored().empty());
}

TEST_F(TextEditorTest, TheSeriesPreviewShowsTheLineTextAndItsPrice) {
    std::vector<std::string> row;
    order();
    key(term::gkey::fn(6));
    keepRow(22, row);
    type("\r");
    type("\r");  // its price 0 is asked and kept
    type("j");
    command("ende");
    PRRECH();
    ASSERT_EQ(row.size(), 1u);
    EXPECT_EQ(rTrim(cut(row[0], 7, 53)), "Serie 700" + space(36) + "   20.00");
    // Enter takes the offered article with its own price (0 asks the amount, kept as 0 here).
    EXPECT_EQ(stored(), std::vector<std::string>{" |2| 1|Blumenschmuck|    0.00"});
}

TEST_F(TextEditorTest, ChangingALineKeepsItsTextAndAmount) {
    order();
    entry("600");
    entry("600");
    type("700\r");
    type("30\r");
    type("j");
    command("ä");
    type("3\r");  // the field now offers line 3's article
    type("\r");
    type("j");
    command("ende");
    PRRECH();
    EXPECT_EQ(stored(), (std::vector<std::string>{" |1| 1|Grabpflege|  100.00", " |1| 2|Grabpflege|  100.00",
                                                  " |2| 3|Blumenschmuck|   30.00"}));
}

TEST_F(TextEditorTest, InsertingAfterTheLastLineAppendsAndAnUnknownLineDoesNothing) {
    order();
    entry("600");
    type("700\r");
    type("5\r");
    type("j");
    command("e");
    type("2\r");
    entry("600");      // fills the opened line: the new last line
    command("l");
    type("9\r");       // above the number of lines: nothing
    command("ende");
    PRRECH();
    EXPECT_EQ(stored(), (std::vector<std::string>{" |1| 1|Grabpflege|  100.00", " |1| 3|Grabpflege|  100.00",
                                                  " |2| 2|Blumenschmuck|    5.00"}));
    EXPECT_TRUE(boxes.empty());
}

// An insertion given up (another line command follows) leaves no blank line that could cost a
// line: the next line goes behind the last one.
TEST_F(TextEditorTest, AnInsertionGivenUpLosesNoLine) {
    order();
    entry("600");
    type("700\r");
    type("1\r");
    type("j");
    entry("600");
    command("e");
    type("1\r");      // a blank line 2 opened ...
    command("ä");
    type("99\r");     // ... and given up
    type("700\r");
    type("2\r");
    type("j");
    command("ende");
    PRRECH();
    EXPECT_EQ(stored(), (std::vector<std::string>{" |1| 1|Grabpflege|  100.00", " |1| 3|Grabpflege|  100.00",
                                                  " |2| 2|Blumenschmuck|    1.00", " |2| 4|Blumenschmuck|    2.00"}));
}

TEST_F(TextEditorTest, ATwentySeventhLineIsRefusedOnTheCommandRow) {
    std::vector<std::string> refused, insertion;
    order();
    for (int i = 1; i <= 26; ++i) entry("600");
    type("600\r");
    keepRow(22, refused);
    command("e");
    type("5\r");
    keepRow(22, insertion);
    command("ende");
    PRRECH();
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(rTrim(cut(refused[0], 7, 60)), std::string(kTableFullEntry));
    ASSERT_EQ(insertion.size(), 1u);
    EXPECT_EQ(rTrim(cut(insertion[0], 7, 60)), std::string(kTableFullEntry));
    EXPECT_EQ(stored().size(), 26u);
}

TEST_F(TextEditorTest, FunctionKeysAndCapitalsAtTheCommandRowAreArticleNumbers) {
    std::vector<std::string> rows;
    order();
    for (int f : {10, 2, 3}) {
        key(term::gkey::fn(f));
        keepRow(22, rows);
    }
    type("ENDE\r");
    keepRow(22, rows);
    type("drunx\r");  // a command word with a letter more does nothing
    keepRow(22, rows);
    command("ende");
    PRRECH();
    ASSERT_EQ(rows.size(), 5u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(cut(rows[std::size_t(i)], 7, 30), std::string(kArticleMissing)) << i;
    EXPECT_EQ(cut(rows[4], 0, 6), "drunx ");
}

TEST_F(TextEditorTest, PrintingStoresTheLinesOnceAndPrintsThemWithTheCaseTotal) {
    auto recording = std::make_shared<print::Recording>();
    recordPrinter(recording);
    vars::setPublic("cLPT", Value("LPTA"));
    std::vector<std::string> dialog;
    settings().nTracking.set(1);
    order();
    entry("600");
    entry("600");
    type("dru\r");
    keepRow(7, dialog);
    type("\r\r\r1\r");
    PRRECH();
    ASSERT_EQ(dialog.size(), 1u);
    EXPECT_EQ(rTrim(dialog[0]), "     Wie oft soll die Rechnung gedruckt werden ?  2");
    EXPECT_EQ(stored(), (std::vector<std::string>{" |1| 1|Grabpflege|  100.00", " |1| 2|Grabpflege|  100.00"}));
    EXPECT_DOUBLE_EQ(field("BEST", "RECHBTR1EU"), 200);
    EXPECT_EQ(records("TBEST"), 3u);  // the total's one triple
    bool printed = false;
    for (const auto& op : recording->ops(print::RecordedOp::Kind::Text))
        printed = printed || op.text.find("Grabpflege") != std::string::npos;
    EXPECT_TRUE(printed);
    EXPECT_FALSE(vars::exists("t1"));  // the editor has ended
}

// Esc in the print questions of the invoice and of the statement, in the first field or after
// the date, prints nothing and goes back to the editor, whose "ende" then stores the lines.
TEST_F(TextEditorTest, EscInThePrintQuestionsPrintsNothingAndGoesBackToTheEditor) {
    struct Case {
        const char* name;
        void (*editor)();
        const char* before;  // typed before Esc
        const char* line;    // the line as "ende" stores it
    };
    const Case cases[] = {
        {"invoice, printer", PRRECH, "", " |1| 1|Grabpflege|  100.00"},
        {"invoice, copies", PRRECH, "\r\r\r", " |1| 1|Grabpflege|  100.00"},
        {"statement, printer", PRRECH2, "", "3|1| 1|// |  100.00"},
        {"statement, date", PRRECH2, "\r\r\r\r\r\r", "3|1| 1|// |  100.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto recording = std::make_shared<print::Recording>();
        recordPrinter(recording);
        vars::setPublic("cLPT", Value("LPTA"));
        order();
        entry("600");
        type("dru\r");
        type(c.before);
        key(term::gkey::Esc);
        // Back at the editor's command row: "ende" stores the line typed.
        command("ende");
        c.editor();
        EXPECT_EQ(term::input().size(), 0u);
        EXPECT_TRUE(recording->ops(print::RecordedOp::Kind::Text).empty()) << "nothing printed";
        EXPECT_EQ(stored(), std::vector<std::string>{c.line});
        // The next case on a fresh installation.
        TearDown();
        SetUp();
    }
}

TEST_F(TextEditorTest, UniformPrintWithDmLeadingStoresAndPrintsNothing) {
    vars::set("xdmeu", Value("D"));
    auto recording = std::make_shared<print::Recording>();
    recordPrinter(recording);
    vars::setPublic("cLPT", Value("LPTA"));
    order();
    entry("600");
    type("drun\r");
    type("\r\r\r\r");
    // The print says why it does not print, in the words of every print with DM leading.
    std::vector<std::string> titles;
    const term::BoxWatcher watcher = term::setBoxWatcher([&](const term::ShownBox& b) { titles.push_back(b.title); });
    gui::script::answerMessageBox(gui::mb::ResOk);
    PRRECH();
    term::setBoxWatcher(watcher);
    EXPECT_EQ(titles, std::vector<std::string>{"Drucken im DM-Betrieb"});
    EXPECT_EQ(stored().size(), 1u);
    EXPECT_TRUE(recording->ops(print::RecordedOp::Kind::Text).empty());
}

TEST_F(TextEditorTest, LeavingTheOrderPromptEndsAtOnce) {
    key(term::gkey::fn(10));
    PRRECH();
    EXPECT_FALSE(vars::exists("t1"));
    EXPECT_TRUE(stored().empty());
    EXPECT_FALSE(linetable::orderSection().loaded);
}

// ---- the statement editor -----------------------------------------------------------------------

TEST_F(TextEditorTest, TheStatementEditorWorksOnSectionThreeWithTwoTexts) {
    orderLines({{" ", "1", 1, "Sarg", 900}, {"3", "2", 1, "Gebühr", 20}}, "b");
    std::vector<std::string> title, shown;
    order();
    keepRow(1, title);
    entry("800");
    type("drun\r");  // no command here
    keepRow(22, shown);
    command("ä");
    type("1\r");
    type("\r");
    type("j");
    command("ende");
    PRRECH2();
    ASSERT_EQ(title.size(), 1u);
    EXPECT_EQ(cut(title[0], 0, 45), space(45));
    EXPECT_EQ(cut(title[0], 45, 19), "Ansprech-P.: Schulz");
    EXPECT_EQ(cut(shown[0], 0, 6), "drun  ");
    // The changed line keeps its paid mark (its group comes from the article now); the new one has
    // none.
    EXPECT_EQ(stored(), (std::vector<std::string>{" |1| 1|Sarg|  900.00", "3|1| 1|Gebühr//b|   20.00",
                                                  "3|2| 2|Friedhofsgebühr/Stadt Essen/ |   50.00"}));
}

TEST_F(TextEditorTest, TheStatementDialogShowsTheTextsAndWritesAChangedTotalUnderItsLock) {
    edit("qvrtexte", {{"RETXT1", Value("Leistung I")}, {"ZATXT1", Value("Bitte zahlen")}});
    auto recording = std::make_shared<print::Recording>();
    recordPrinter(recording);
    vars::setPublic("cLPT", Value("LPTA"));
    settings().nTracking.set(1);
    std::vector<std::string> rows;
    order();
    entry("800");
    type("dru\r");
    keepRow(5, rows);
    keepRow(10, rows);
    type("\r");                 // printer
    type("Geändert");           // the invoice text, for this print only
    key(term::gkey::ctrl('y'));
    type("\r");
    type("250\r");              // the first invoice total
    type("\r\r\r");             // second text and total, date
    type("\r\r\r\r\r\r\r");     // payment and credit texts
    type("1\r");
    type("n");                  // no envelope
    PRRECH2();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(cut(rows[0], 5, 10), "Leistung I");
    EXPECT_EQ(cut(rows[0], 66, 10), "    100.00");
    EXPECT_EQ(cut(rows[1], 5, 28), "Zahlungs-Text    Bitte zahle");
    EXPECT_DOUBLE_EQ(field("BEST", "RECHBTR1EU"), 250);
    // With EUR leading the DM field keeps the window invoice print's section III total.
    EXPECT_DOUBLE_EQ(field("BEST", "RECHBETR1"), 195.58);
    table::Table& texts = open("QVRTEXTE");
    texts.goTop();
    EXPECT_EQ(rTrim(texts.get("RETXT1").strOr()), "Leistung I");
    closeTables();
    EXPECT_EQ(records("TBEST"), 3u);  // one triple
    bool printed = false;
    for (const auto& op : recording->ops(print::RecordedOp::Kind::Text))
        printed = printed || op.text.find("Rechnung-Geändert") != std::string::npos;
    EXPECT_TRUE(printed);
}

// The invoice totals typed in the statement's print dialog: with DM leading the EUR fields are
// the same totals and follow by the pair rule; with EUR leading the DM fields hold the window
// prints' section III total and outside costs and stay as they are.
TEST_F(TextEditorTest, TheTotalsOfTheStatementDialogMoveTheOtherCurrencyOnlyWhileDmLeads) {
    struct Case {
        const char* dmeu;
        double dm1, dm2, eu1, eu2;  // RECHBETR1, RECHBETR2, RECHBTR1EU, RECHBTR2EU afterwards
        const char* printed1;       // the invoice lines of the statement, columns 62-74
        const char* printed2;
    };
    for (const Case& c : {Case{"E", 321.00, 55.00, 250.00, 12.50, "EUR    250.00", "EUR     12.50"},
                          Case{"D", 250.00, 12.50, 127.82, 6.39, "DM     250.00", "DM      12.50"}}) {
        SCOPED_TRACE(c.dmeu);
        edit("MWSTDAT", {{"DMEU", Value(c.dmeu)}, {"F10", Value("LPT1")}});
        edit("BEST", {{"RECHBETR1", Value(321.0)}, {"RECHBETR2", Value(55.0)}, {"RECHBTR1EU", Value(100.0)},
                      {"RECHBTR2EU", Value(20.0)}});
        EUROV();
        const auto spool = std::filesystem::path(os::resolvePath("C:\\XOTR\\")) / ("spool" + std::string(c.dmeu));
        testing::routeTestPrinters(spool, std::make_shared<print::Recording>());
        vars::setPublic("cLPT", Value("LPT1"));
        order();
        command("dru");
        type("\r\r");      // printer, first text
        type("250.00\r");  // the first total: an amount field waits for Enter
        type("\r");        // second text
        type("12.50\r");   // the second total
        type("\r");        // date
        type("\r\r\r\r\r\r\r");
        type("1\r");
        type("n");         // no envelope
        PRRECH2();
        EXPECT_EQ(term::input().size(), 0u);
        EXPECT_DOUBLE_EQ(field("BEST", "RECHBETR1"), c.dm1);
        EXPECT_DOUBLE_EQ(field("BEST", "RECHBETR2"), c.dm2);
        EXPECT_DOUBLE_EQ(field("BEST", "RECHBTR1EU"), c.eu1);
        EXPECT_DOUBLE_EQ(field("BEST", "RECHBTR2EU"), c.eu2);
        const auto jobs = testing::spooledJobsIn(spool);
        ASSERT_EQ(jobs.size(), 1u);
        std::vector<std::string> rows;
        std::size_t from = 0;
        for (std::size_t p; (p = jobs[0].find("\r\n", from)) != std::string::npos; from = p + 2)
            rows.push_back(jobs[0].substr(from, p - from));
        ASSERT_GT(rows.size(), 21u);
        // The invoice lines reach past column 62: the amounts follow a return to the row's start.
        const auto tail = [](const std::string& row) { return row.substr(row.rfind('\r') + 1); };
        EXPECT_EQ(cut(tail(rows[20]), 62, 13), c.printed1);
        EXPECT_EQ(cut(tail(rows[21]), 62, 13), c.printed2);
        testing::releaseTestPrinters();
    }
}

// Another workstation holds the article of a new line: "No" at the lock box of the write-back
// brings the editor back with its line and stores nothing; once the article is free, "ende"
// stores the line and books it.
TEST_F(TextEditorTest, NoAtAnArticlesLockBoxReturnsToTheEditor) {
    auto other = std::make_unique<testing::OtherProcess>(table::resolveTableName("C:\\XOTR\\art", ".dbf"),
                                                         os::lockmap::recordByte(1));
    ASSERT_TRUE(other->locked());
    std::vector<std::string> questions, lineShown;
    const YesNoQuestion previous = setYesNoQuestion([&](const std::string& title, const std::string&) {
        questions.push_back(title);
        // Back in the editor: the line still stands; the article is given free and "ende" again.
        keepRow(3, lineShown);
        then([&] { other->release(); });
        command("ende");
        return false;
    });
    order();
    entry("600");
    command("ende");
    PRRECH();
    setYesNoQuestion(previous);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], "Datensatz ist schon gesperrt");
    ASSERT_EQ(lineShown.size(), 1u);
    EXPECT_EQ(cut(lineShown[0], 0, 19), " 1 600" + space(9) + "Grab");
    EXPECT_EQ(stored(), std::vector<std::string>{" |1| 1|Grabpflege|  100.00"});
    table::Table& art = open("ART");
    ASSERT_TRUE(art.seek(Value(padR("600", 6))));
    EXPECT_EQ(art.get("BESTAND").numOr(0), 9);
    closeTables();
    EXPECT_EQ(term::input().size(), 0u);
}

// The totals typed in the statement's print dialog are stored together with the lines: a "No"
// at an article's lock box of the write-back stores neither and prints nothing (the lines are
// stored by the "ende" that follows, the totals stay); "Yes" once the article is free stores both
// and prints the typed totals.
TEST_F(TextEditorTest, TheStatementDialogsTotalsAreStoredOnlyWithTheLines) {
    struct Case {
        bool retry;                 // the answer at the lock box
        double eu1, eu2;            // RECHBTR1EU, RECHBTR2EU afterwards
        std::uint32_t caseTriples;  // tracking records of the case
        std::size_t jobs;
    };
    for (const Case& c : {Case{false, 100.00, 20.00, 0u, 0u}, Case{true, 250.00, 12.50, 3u, 1u}}) {
        SCOPED_TRACE(c.retry ? "Ja" : "Nein");
        settings().nTracking.set(1);
        edit("MWSTDAT", {{"DMEU", Value("E")}, {"F10", Value("LPT1")}});
        edit("BEST", {{"RECHBETR1", Value(321.0)}, {"RECHBETR2", Value(55.0)}, {"RECHBTR1EU", Value(100.0)},
                      {"RECHBTR2EU", Value(20.0)}});
        const std::uint32_t triplesBefore = records("TBEST");
        EUROV();
        const auto spool = std::filesystem::path(os::resolvePath("C:\\XOTR\\")) / (c.retry ? "spoolJ" : "spoolN");
        testing::routeTestPrinters(spool, std::make_shared<print::Recording>());
        vars::setPublic("cLPT", Value("LPT1"));
        auto other = std::make_unique<testing::OtherProcess>(table::resolveTableName("C:\\XOTR\\art", ".dbf"),
                                                             os::lockmap::recordByte(1));
        ASSERT_TRUE(other->locked());
        std::vector<std::string> questions;
        const YesNoQuestion previous = setYesNoQuestion([&](const std::string& title, const std::string&) {
            questions.push_back(title);
            other->release();
            if (c.retry) {
                type("n");  // no envelope
                return true;
            }
            command("ende");
            return false;
        });
        order();
        entry("600");
        command("dru");
        type("\r\r");      // printer, first text
        type("250.00\r");  // the first total: an amount field waits for Enter
        type("\r");        // second text
        type("12.50\r");   // the second total
        type("\r");        // date
        type("\r\r\r\r\r\r\r");
        type("1\r");
        PRRECH2();
        setYesNoQuestion(previous);
        EXPECT_EQ(term::input().size(), 0u);
        ASSERT_EQ(questions.size(), 1u);
        EXPECT_EQ(questions[0], "Datensatz ist schon gesperrt");
        EXPECT_EQ(stored(), std::vector<std::string>{"3|1| 1|// |  100.00"});
        EXPECT_DOUBLE_EQ(field("BEST", "RECHBTR1EU"), c.eu1);
        EXPECT_DOUBLE_EQ(field("BEST", "RECHBTR2EU"), c.eu2);
        EXPECT_DOUBLE_EQ(field("BEST", "RECHBETR1"), 321.00);
        EXPECT_DOUBLE_EQ(field("BEST", "RECHBETR2"), 55.00);
        EXPECT_EQ(records("TBEST") - triplesBefore, c.caseTriples);
        const auto jobs = testing::spooledJobsIn(spool);
        ASSERT_EQ(jobs.size(), c.jobs);
        if (c.retry) {
            std::vector<std::string> rows;
            std::size_t from = 0;
            for (std::size_t p; (p = jobs[0].find("\r\n", from)) != std::string::npos; from = p + 2)
                rows.push_back(jobs[0].substr(from, p - from));
            ASSERT_GT(rows.size(), 21u);
            const auto tail = [](const std::string& row) { return row.substr(row.rfind('\r') + 1); };
            EXPECT_EQ(cut(tail(rows[20]), 62, 13), "EUR    250.00");
            EXPECT_EQ(cut(tail(rows[21]), 62, 13), "EUR     12.50");
        }
        testing::releaseTestPrinters();
        // The next case starts from an order without lines.
        table::Table& lines = open("AUFTR");
        for (lines.goTop(); !lines.eof(); lines.skip()) {
            lines.lock();
            lines.deleteRecord();
            lines.commit();
        }
        closeTables();
    }
}

TEST_F(TextEditorTest, AnotherWorkstationHoldingTheCaseGetsTheLockBox) {
    std::vector<std::string> questions;
    std::unique_ptr<testing::OtherProcess> other;
    const YesNoQuestion previous = setYesNoQuestion([&](const std::string& title, const std::string&) {
        questions.push_back(title);
        if (other) other->release();
        type("n");  // the envelope question; the lock's pauses would have taken it before
        return true;
    });
    order();
    entry("800");
    type("dru\r");
    then([&] {
        other = std::make_unique<testing::OtherProcess>(table::resolveTableName("C:\\XOTR\\best", ".dbf"),
                                                        os::lockmap::recordByte(1));
    });
    type("\r\r");
    type("321\r");
    type("\r\r\r\r\r\r\r\r\r\r");
    type("0\r");
    PRRECH2();
    setYesNoQuestion(previous);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], "Datensatz ist schon gesperrt");
    EXPECT_DOUBLE_EQ(field("BEST", "RECHBTR1EU"), 321);
}

// The print stores the totals it printed, decided on the case as it is once its lock is had: the
// first total typed as the case held it, the second changed, while another workstation holds the
// case and stores another first total before it lets go. The case then holds both printed totals,
// not the one the other workstation stored meanwhile.
TEST_F(TextEditorTest, TheTotalsPrintedAreDecidedOnTheCaseAsItIsOnceItsLockIsHad) {
    std::unique_ptr<testing::OtherProcess> other;
    const YesNoQuestion previous = setYesNoQuestion([&](const std::string&, const std::string&) {
        if (other) {
            other->release();
            other.reset();
            edit("BEST", {{"RECHBTR1EU", Value(999.0)}});
        }
        type("n");  // the envelope question; the lock's pauses would have taken it before
        return true;
    });
    order();
    entry("800");
    type("dru\r");
    then([&] {
        other = std::make_unique<testing::OtherProcess>(table::resolveTableName("C:\\XOTR\\best", ".dbf"),
                                                        os::lockmap::recordByte(1));
    });
    type("\r\r");
    type("100\r");  // the first total as the case holds it
    type("\r");
    type("12.50\r");
    type("\r\r\r\r\r\r\r\r");
    type("0\r");
    PRRECH2();
    setYesNoQuestion(previous);
    EXPECT_DOUBLE_EQ(field("BEST", "RECHBTR1EU"), 100);
    EXPECT_DOUBLE_EQ(field("BEST", "RECHBTR2EU"), 12.5);
}

// ---- paid disbursements -------------------------------------------------------------------------

TEST_F(TextEditorTest, PaidMarksAreAskedForGroupTwoLinesOnly) {
    orderLines({{" ", "1", 1, "Sarg", 900}, {"3", "2", 1, "Gebühr", 20}, {"3", "2", 2, "Zeitung", 80}});
    std::vector<std::string> rows;
    type("0\r");
    type("abc\r");
    type("     1\r");   // not found as typed with blanks after
    type("\r");
    type(kTyped);
    keepRow(7, rows);
    type("B");          // refused, asked again
    type("b");
    keepRow(7, rows);
    keepRow(10, rows);
    type(" ");
    PROFF();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rTrim(rows[0]), "     Artikel-Text    Gebühr");
    EXPECT_EQ(rTrim(rows[1]), "     Artikel-Text    Zeitung");
    EXPECT_EQ(rTrim(rows[2]), "     Kennz bezahlt");
    EXPECT_EQ(stored(), (std::vector<std::string>{" |1| 1|Sarg|  900.00", "3|2| 1|Gebühr//b|   20.00",
                                                  "3|2| 2|Zeitung// |   80.00"}));
    EXPECT_FALSE(vars::exists("auf"));
}

// An order number typed from the left, as people type it, finds the order and its lines.
TEST_F(TextEditorTest, PaidMarksFindAnOrderTypedFromTheLeft) {
    DATEI("1110010");
    append(1, {{"AUFTRNR", Value(4711)}, {"NAME", Value("Kurz")}, {"VORNAME", Value("Kurt")}});
    append(3, {{"AUFTRNR", Value(4711)}, {"RN", Value("3")}, {"KENNZ", Value("2")}, {"ZEILE", Value(" 1")},
               {"BEZEICHF1", Value("Gebühr")}, {"BETRAGEU", Value(20.0)}});
    table::areas().closeAll();
    std::vector<std::string> rows;
    type("4711\r");
    keepRow(7, rows);
    type("b");
    PROFF();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rTrim(rows[0]), "     Artikel-Text    Gebühr");
    table::Table& t = open("AUFTR");
    bool seen = false;
    for (t.goTop(); !t.eof(); t.skip()) {
        if (t.get("AUFTRNR").numOr(0) != 4711) continue;
        seen = true;
        EXPECT_EQ(t.get("KZBEZ").strOr(), "b");
    }
    closeTables();
    EXPECT_TRUE(seen);
}

TEST_F(TextEditorTest, ABlankAnswerKeepsAPaidMark) {
    orderLines({{"3", "2", 1, "Gebühr", 20}}, "b");
    std::vector<std::string> rows;
    type(kTyped);
    keepRow(10, rows);
    type(" ");
    PROFF();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rTrim(rows[0]), "     Kennz bezahlt   b");
    EXPECT_EQ(stored(), std::vector<std::string>{"3|2| 1|Gebühr//b|   20.00"});
}

// A disbursement of an invoice section marked paid keeps its mark through invoice sessions: the
// mark moves with its line when a line inserted before it moves it down or a deleted one moves it
// up, and the marking program shows it again.
TEST_F(TextEditorTest, AnInvoiceSessionKeepsThePaidMarksOfItsLines) {
    orderLines({{" ", "1", 1, "Sarg", 900}, {" ", "2", 2, "Gebühr", 20}, {" ", "2", 3, "Zeitung", 80}});
    const auto marks = [this] {
        table::Table& t = open("AUFTR");
        std::vector<std::string> out;
        for (t.goTop(); !t.eof(); t.skip())
            if (!t.deleted() && t.get("AUFTRNR").numOr(0) == kOrder)
                out.push_back(t.get("ZEILE").strOr() + "|" + rTrim(t.get("BEZEICH").strOr()) + "|" +
                              padR(t.get("KZBEZ").strOr(), 1));
        closeTables();
        std::sort(out.begin(), out.end());
        return out;
    };
    type(kTyped);
    type("b");  // Gebühr paid
    type(" ");  // Zeitung open
    PROFF();
    ASSERT_EQ(marks(), (std::vector<std::string>{" 1|Sarg| ", " 2|Gebühr|b", " 3|Zeitung| "}));
    // Every program releases all variables at its end; the menu's pass declares them again.
    const auto menuPass = [this] {
        menu.reset();
        EUROV();
        menu = std::make_unique<PrivateScope>();
        menu->declare("prog", Value("3"));
    };
    menuPass();

    order();
    command("e");
    type("1\r");
    type("700\r");  // fills the opened line 2
    type("5\r");
    type("j");
    command("ende");
    PRRECH();
    EXPECT_EQ(marks(), (std::vector<std::string>{" 1|Sarg| ", " 2|Blumenschmuck| ", " 3|Gebühr|b", " 4|Zeitung| "}));

    menuPass();
    order();
    command("l");
    type("2\r");
    command("ende");
    PRRECH();
    EXPECT_EQ(marks(), (std::vector<std::string>{" 1|Sarg| ", " 2|Gebühr|b", " 3|Zeitung| "}));

    menuPass();
    std::vector<std::string> rows;
    type(kTyped);
    keepRow(10, rows);
    type(" ");
    keepRow(10, rows);
    type(" ");
    PROFF();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rTrim(rows[0]), "     Kennz bezahlt   b");
    EXPECT_EQ(rTrim(rows[1]), "     Kennz bezahlt");
}

// Nothing is asked: the script holds no answer, so a question would end the test with an error.
TEST_F(TextEditorTest, AnOrderWithoutDisbursementsReturnsAtOnce) {
    orderLines({{" ", "1", 1, "Sarg", 900}, {"3", "1", 1, "Gebühr", 20}});
    type(kTyped);
    PROFF();
    EXPECT_EQ(stored(), (std::vector<std::string>{" |1| 1|Sarg|  900.00", "3|1| 1|Gebühr// |   20.00"}));
    EXPECT_FALSE(vars::exists("auf"));
}

TEST_F(TextEditorTest, TheOrderPromptOffersLookupsAndF10Leaves) {
    std::vector<std::string> lists;
    __SETFUNCTION(3, "h10   ");
    key(term::gkey::fn(3));
    then([&] { lists.push_back(screenShows("Meier") ? "h10" : ""); });
    type("\r");
    then([&] { lists.push_back(maintenanceText("auf")); });
    key(term::gkey::fn(2));  // the name search: letters, then the deceased's name
    type("Meier");
    type("v");
    then([&] { lists.push_back(screenShows("100001  Anna Meier") ? "h" : ""); });
    type("\r");
    key(term::gkey::fn(10));
    PROFF();
    EXPECT_EQ(lists, (std::vector<std::string>{"h10", space(6), "h"}));
    EXPECT_FALSE(vars::exists("auf"));
}

}  // namespace
}  // namespace qvrx
