// The sheets on the port printer: golden bytes of BLATTDR_ and BLATT1DR, the entry screens, the
// file route, and the printer-command editor.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "data/opener.h"
#include "output/printjob.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/gui/msgbox.h"
#include "platform/gui/script.h"
#include "platform/os/drives.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/boxlog.h"
#include "platform/term/console.h"
#include "platform/term/input.h"
#include "forms/formsheets.h"
#include "forms/sheets_testhelper.h"
#include "forms/textmode_testhelper.h"

namespace qvrx {
namespace {

using Item = testing::SheetItem;


// Puts the escape character before a control string, as the print code does when it sends a font
// or a position.
std::string esc(std::string_view s) { return "\x1b" + std::string(s); }
// The HP positioning to a dot position.
std::string at(int y, int x) { return esc("*p" + std::to_string(y) + "Y") + esc("*p" + std::to_string(x) + "X"); }

// Runs the sheet prints against a spooled port. Work area 1 holds the caller's table on the record
// of Anna Meier, which the sheets' field expressions read; a sheet is filled as a table, printed,
// and the bytes of its job are compared.
class SheetPortTest : public testing::TextModeTest {
protected:
    void SetUp() override {
        TextModeTest::SetUp();
        vars::setPublic("cDrucker", Value("HP"));
        append("best", {{"AUFTRNR", Value(4711)}, {"NAME", Value("Meier")}, {"VORNAME", Value("Anna")},
                        {"FAMSTAND", Value("vh")}});
        // The record was appended before the index is opened, so the index is rebuilt for the seek
        // below to find it.
        reindex();
        table::areas().select(1);
        DBAUFMACHEN("best", std::string_view("xauftrnr"), std::string_view("S"));
        // The key is the order number in six places, hence the two leading blanks.
        table::areas().table(1)->seek(Value("  4711"));
    }
    void TearDown() override {
        // The readiness check is replaced by one test and outlives it, so it is reset here before
        // the next test prints.
        setPrinterReadyTest({});
        TextModeTest::TearDown();
    }

    static void sheet(std::string_view name, const std::vector<Item>& items) { testing::fillSheet(name, items); }
    // Prints Bl_sfa on the port; each entry screen is left with PgDn.
    std::string printPort(const std::vector<Item>& items, int screens = 0, std::string_view code = "O") {
        sheet("Bl_sfa", items);
        // Queued before the call, because BLATTDR_ returns only after its entry screens have been
        // left.
        for (int i = 0; i < screens; ++i) key(term::gkey::PgDn);
        const std::size_t before = printedJobs().size();
        BLATTDR_(Value("Bl_sfa"), Value("P"), Value(code));
        const auto jobs = printedJobs();
        // Without a new job the result is empty, so that bytes of an earlier print aren't taken
        // for this one's.
        return jobs.size() > before ? jobs.back() : std::string();
    }
    // The port jobs that carry bytes (a job start followed by the file route leaves an empty one).
    std::vector<std::string> printedJobs() const {
        std::vector<std::string> out;
        for (std::string& j : spooledJobs())
            if (!j.empty()) out.push_back(std::move(j));
        return out;
    }
};

// A position is offset plus row or column times its dots: row 3, column 10 gives 100 + 3 * 42 =
// 226 and 100 + 10 * 21 = 310. Text and field each get their font string before and the normal
// font after, so "E" twice in a row is the end of one and the start of the next.
TEST_F(SheetPortTest, PrintsEachKindOfItemWithItsControlStrings) {
    // HP: offsets 100/100, 42 dots a row, 21 a column; fonts "E" (normal) and "(s1B" (12 point).
    struct Case {
        const char* what;
        // In order: page code, entry kind, prompt, text, font of the text, work area, field
        // expression, font of the field, row, column. Fonts count from 1, and a number outside 1
        // to 7 counts as 1.
        Item item;
        std::string bytes;
    };
    const Case cases[] = {
        {"a text item with its field", {"", "t", "Name", "Name:", 2, "1", "NAME", 1, 3, 10},
         at(226, 310) + esc("(s1B") + "Name:" + esc("E") + esc("E") + "Meier" + esc("E")},
        {"an empty field prints the text and the empty literal", {"", "", "", "Ort", 1, "1", "", 1, 4, 2},
         at(268, 142) + esc("E") + "Ort" + esc("E") + esc("E") + esc("E")},
        {"a field beginning with a blank is printed as written", {"", "", "", "Lit", 0, "1", " FELD", -1, 5, 0},
         at(310, 100) + esc("E") + "Lit" + esc("E") + esc("E") + "FELD" + esc("E")},
        {"a logical value prints nothing", {"", "", "", "Nix", 1, "1", ".T.", 1, 6, 0}, ""},
        {"row 80 is a dot position", {"", "", "", "", 1, "1", "", 1, 80, 5}, at(180, 105) + esc("E") + esc("E")},
        {"a routine outside the allowed ones prints the error value",
         {"", "", "", "", 1, "1", "DBAUFMACHEN('best')", 1, 7, 0}, at(394, 100) + esc("E") + "X X X X X" + esc("E")},
        {"status codes are spelled out", {"", "f", "Stand", "x", 1, "1", "FAMSTAND", 1, 2, 0},
         at(184, 100) + esc("E") + "verheiratet" + esc("E")},
        {"a font past the seven is the normal one", {"", "", "", "A", 9, "1", "VORNAME", 9, 1, 1},
         at(142, 121) + esc("E") + "A" + esc("E") + esc("E") + "Anna" + esc("E")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A "t" or "f" item opens an entry field and needs one PgDn; the other kinds are printed
        // without waiting for a key.
        const bool entry = c.item[1].strOr() == "t" || c.item[1].strOr() == "f";
        EXPECT_EQ(printPort({c.item}, entry ? 1 : 0), c.bytes);
    }
}

TEST_F(SheetPortTest, PositionsLeaveTheCountersToThePrintedText) {
    // A negative column continues where the previous output ended: "Name:" and "Meier" end in
    // column 20; the escape strings do not count.
    const std::string bytes = printPort({{"", "", "", "Name:", 2, "1", "NAME", 1, 3, 10},
                                         {"", "", "", "x", 1, "1", "", 1, 4, -1}});
    // "x" continues in column 20, which is 100 + 20 * 21 = 520 dots, and row 4 is 100 + 4 * 42 =
    // 268.
    EXPECT_EQ(bytes, at(226, 310) + esc("(s1B") + "Name:" + esc("E") + esc("E") + "Meier" + esc("E") + at(268, 520) +
                         esc("E") + "x" + esc("E") + esc("E") + esc("E"));
}

TEST_F(SheetPortTest, EpsonGetsNoPositioning) {
    // ZS_ sends nothing unless the printer is an HP, so the job holds just the texts and this
    // printer's own font strings.
    vars::setPublic("cDrucker", Value("EPSON"));
    EXPECT_EQ(printPort({{"", "", "", "Name:", 2, "1", "NAME", 1, 3, 10}}),
              esc("w1") + "Name:" + esc("@") + esc("@") + "Meier" + esc("@"));
}

TEST_F(SheetPortTest, CorrectionsPrintOnceAndTheTableKeepsItsTexts) {
    const std::vector<Item> items = {{"", "t", "Name", "Name:", 1, "1", "", 1, 1, 0}};
    // Filled once for both prints: the second run reads the same table and would show a correction
    // written back to it.
    sheet("Bl_sfa", items);
    keys("\x19");  // Ctrl+Y empties the field
    keys("Verstorbene:");
    key(term::gkey::PgDn);
    BLATTDR_(Value("Bl_sfa"), Value("P"), Value("O"));
    // The second run leaves its screen without an edit and so prints what the table holds.
    key(term::gkey::PgDn);
    BLATTDR_(Value("Bl_sfa"), Value("P"), Value("O"));
    const auto jobs = printedJobs();
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_NE(jobs[0].find("Verstorbene:"), std::string::npos);
    EXPECT_NE(jobs[1].find("Name:"), std::string::npos);
    EXPECT_EQ(jobs[1].find("Verstorbene:"), std::string::npos);
    EXPECT_EQ(rTrim(openData("Bl_sfa")->get("TEXT").strOr()), "Name:");
}

TEST_F(SheetPortTest, OnlyALowerCaseNBeginsANewEntryScreen) {
    // The page code is compared with its exact case, so "N" is no code at all and both items share
    // one screen.
    for (const char* code : {"n", "N"}) {
        SCOPED_TRACE(code);
        std::vector<std::string> firstRows;
        sheet("Bl_sfa", {{"", "t", "Erstes", "A", 1, "1", "", 1, 1, 0}, {code, "t", "Zweites", "B", 1, "1", "", 1, 2, 0}});
        // Takes the rows when the program waits for a key, while the screen is still up. Entry
        // rows start at 5, as the counter begins at 4 and is raised before each field.
        atWait([&] { firstRows.push_back(rTrim(cells(5, 1, 20)) + "|" + rTrim(cells(6, 1, 20))); });
        key(term::gkey::PgDn);
        // The second screen brings a second wait. Its counter starts again at 4, so "Zweites"
        // stands in row 5 and row 6 is empty.
        if (std::string(code) == "n") {
            atWait([&] { firstRows.push_back(rTrim(cells(5, 1, 20)) + "|" + rTrim(cells(6, 1, 20))); });
            key(term::gkey::PgDn);
        }
        BLATTDR_(Value("Bl_sfa"), Value("P"), Value("O"));
        if (std::string(code) == "n") {
            EXPECT_EQ(firstRows, (std::vector<std::string>{"Erstes|", "Zweites|"}));
        } else {
            EXPECT_EQ(firstRows, (std::vector<std::string>{"Erstes|Zweites"}));
        }
    }
}

TEST_F(SheetPortTest, TheFileRouteWritesTextWithoutControlStrings) {
    // The "s" code feeds the page and asks for the turn on the port route alone; here it has no
    // effect, and no key is queued for a prompt.
    sheet("Bl_sfa", {{"s", "", "", "Name:", 2, "1", "NAME", 3, 1, 2}});
    BLATTDR_(Value("Bl_sfa"), Value("S"), Value("A"));
    std::ifstream in(os::resolvePath("C:\\XOTR\\blattdr.txt"), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string file = ss.str();
    // The file route joins text and value with one blank, which the port route does not.
    EXPECT_NE(file.find("Name: Meier"), std::string::npos) << file;
    EXPECT_EQ(file.find('\x1b'), std::string::npos);
    EXPECT_EQ(file.find('\f'), std::string::npos);
    EXPECT_TRUE(printedJobs().empty());
}

// An ANSI sheet (code "A") prints in the Windows code page, which lacks the dotless i of a name
// the tables hold and the box drawing of a sheet's text: both routes print the stand-in, never
// "?", and the clerk is told once which characters were printed so.
TEST_F(SheetPortTest, AnAnsiSheetPrintsTheStandInsOfWhatItsCodePageLacksAndSaysSo) {
    table::Table& t = *table::areas().table(1);
    t.put("NAME", Value("Yıldız"));
    t.commit();
    const std::vector<Item> items{{"", "", "", "Name ─", 2, "1", "NAME", 3, 1, 2}};
    // The order follows the print: an item's text is fitted before its field, so "─" comes before
    // "ı". The name holds "ı" twice, but a character is listed once.
    const std::string notice = "Das Blatt Bl_sfa enthält Zeichen, die hier nicht gespeichert werden können. Gespeichert "
                               "und gedruckt wird \"─\" als \"-\", \"ı\" als \"i\".";
    std::vector<std::string> boxes;
    term::setBoxWatcher([&boxes](const term::ShownBox& b) { boxes.push_back(b.text); });
    for (const std::string route : {"S", "P"}) {
        SCOPED_TRACE(route);
        boxes.clear();
        std::string printed;
        // Queued ahead for the notice, which comes after the sheet is done and waits for a key.
        keys("\r");  // the notice
        if (route == "S") {
            sheet("Bl_sfa", items);
            BLATTDR_(Value("Bl_sfa"), Value("S"), Value("A"));
            std::ifstream in(os::resolvePath("C:\\XOTR\\blattdr.txt"), std::ios::binary);
            std::stringstream ss;
            ss << in.rdbuf();
            printed = ss.str();
        } else {
            printed = printPort(items, 0, "A");
        }
        EXPECT_NE(printed.find("Name -"), std::string::npos) << printed;
        EXPECT_NE(printed.find("Yildiz"), std::string::npos) << printed;
        EXPECT_EQ(printed.find('?'), std::string::npos) << printed;
        // Exactly one box per print, though two characters were replaced.
        EXPECT_EQ(boxes, std::vector<std::string>{notice});
    }
    // The port's own code page holds both: printed as they are, nothing said.
    boxes.clear();
    // With "O" the print stays in code page 850, where "─" is C4 and "ı" is D5.
    const std::string own = printPort(items, 0, "O");
    EXPECT_NE(own.find("Name \xC4"), std::string::npos) << own;
    EXPECT_NE(own.find("Y\xD5ld\xD5z"), std::string::npos) << own;
    EXPECT_TRUE(boxes.empty());
    // The watcher holds a reference to the local list and has to go before the list does.
    term::setBoxWatcher({});
}

TEST_F(SheetPortTest, TheCallersTablesStayAndACancelledStartPrintsNothing) {
    table::areas().select(1);
    // The printer reports not ready, so the start asks the user, and the queued "A" gives it up.
    setPrinterReadyTest([] { return false; });
    keys("A");  // "Abbrechen" at "Drucker ist nicht bereit"
    printPort({{"", "", "", "Name:", 2, "1", "NAME", 1, 3, 10}});
    EXPECT_TRUE(printedJobs().empty());
    // BLATTDR_ selects area 12 for its own tables; giving up the start still has to bring back the
    // caller's area.
    EXPECT_EQ(table::areas().selected(), 1);
    ASSERT_NE(table::areas().table(1), nullptr);
    EXPECT_EQ(table::areas().table(1)->get("NAME").strOr().substr(0, 5), "Meier");
    EXPECT_EQ(table::areas().table(12), nullptr);
}

TEST_F(SheetPortTest, AMissingOrIncompleteTableIsRefusedWithABox) {
    // A sheet table with a page code and none of the other columns. The other name, bl_keins, has
    // no table at all.
    table::Table::create(os::resolvePath("C:\\XOTR\\bl_kurz.dbf"), table::Structure{{"SEITE", 'C', 2, 0}});
    for (const char* name : {"bl_keins", "bl_kurz"}) {
        SCOPED_TRACE(name);
        // The answer is set before the call, as the box waits for it inside BLATTDR_.
        gui::script::answerMessageBox(gui::mb::ResOk);
        BLATTDR_(Value(name), Value("P"), Value("O"));
        EXPECT_EQ(gui::script::remaining(), 0u);  // the box came and took its answer
        // Counts empty jobs too: the refusal comes before the printer is started, so not even an
        // empty job may exist.
        EXPECT_TRUE(spooledJobs().empty());
        EXPECT_NE(table::areas().table(1), nullptr);
        EXPECT_EQ(table::areas().table(12), nullptr);
    }
}

TEST_F(SheetPortTest, OneSheetPrintUsesTheSmallPrintAndHpAlways) {
    // BLATT1DR has to ignore this and still take the HP strings and the HP grid.
    vars::setPublic("cDrucker", Value("EPSON"));
    {
        // The block ends the use of the table before BLATT1DR opens it for itself.
        auto d = openData("drubef");
        d->goTop();
        d->put("HPRES1", Value("(s8V"));
        d->close();
    }
    // Area "9" and the font numbers are there to be ignored: this print selects area 1 for its
    // fields and knows just the small and the normal print.
    sheet("blatt1", {{"", "", "", "Name:", 1, "9", "NAME", 1, 2, 3}, {"", "", "", "leer", 1, "1", "", 1, 1, -2}});
    BLATT1DR();
    const auto jobs = spooledJobs();
    ASSERT_EQ(jobs.size(), 1u);
    // The record's strings are sent untrimmed in their 40 places: four characters and 36 blanks
    // here, one and 39 below.
    const std::string klein = esc("(s8V" + std::string(36, ' '));
    const std::string norm = esc("E" + std::string(39, ' '));
    // The field is read in work area 1 whatever the area says; a negative column lands left of
    // the offset (100 - 42 = 58).
    EXPECT_EQ(jobs[0], klein + at(184, 163) + "Name:" + norm + "Meier" + klein + at(142, 58) + "leer" + norm);
}

TEST_F(SheetPortTest, OneSheetPrintWithoutSmallPrintSendsNoReturnToNormal) {
    // The small print is blank in this record, so nothing is sent before the text, and the item
    // has no field that would switch fonts. What remains is the position, 100 + 42 = 142 and 100 +
    // 21 = 121, and the text.
    sheet("blatt1", {{"", "", "", "leer", 1, "1", "", 1, 1, 1}});
    BLATT1DR();
    const auto jobs = spooledJobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0], at(142, 121) + "leer");
}

TEST(MemoLineTest, CutsLinesAtBlanksHyphensAndLineEnds) {
    struct Case {
        const char* text;
        int width, line;
        bool wrap;
        const char* out;
    };
    const Case cases[] = {
        {"abc def", 4, 1, true, "abc "},       {"abc def", 4, 2, true, "def "},   {"abc def", 4, 5, true, ""},
        {"abc", 4, 1, false, "abc "},          {"abcdefgh", 4, 1, false, "abcd"}, {"ab-cd", 3, 1, true, "ab-"},
        {"ab\r\ncd", 10, 2, true, "cd        "}, {"ab\r\ncd", 10, 1, true, "ab        "},
        {"abcdefgh", 3, 2, true, "def"},       {"ab\tc", 8, 1, true, "ab    c "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(MYMEMOLINE(c.text, c.width, c.line, 4, c.wrap), c.out);
    }
}

class PrinterCommandEditorTest : public testing::TextModeTest {};

TEST_F(PrinterCommandEditorTest, NoLeavesTheRecordAsItWas) {
    keys("n");
    DRUBEF();
    // The open would fail if the editor had left the table in use, so it checks the release as
    // well as the content.
    auto d = openData("drubef");  // an exclusive open: nothing holds the table or a lock
    d->goTop();
    EXPECT_EQ(rTrim(d->get("HPNORM").strOr()), "E");
    EXPECT_FALSE(vars::exists("cLPT"));  // every variable released
}

TEST_F(PrinterCommandEditorTest, EditsRecordOneUntilConfirmed) {
    std::string row17;
    // Taken at the first wait, before the edit, so it shows the stored offsets and not the new
    // ones.
    atWait([&] { row17 = rTrim(cells(17, 5, 40)); });
    keys("x");  // not an answer: asked again
    keys("j");
    for (int i = 0; i < 10; ++i) key(term::gkey::Enter);  // down to the offsets
    // Ctrl+Y empties the field first, so that nothing of the old value is left behind the new one.
    keys("\x19");
    // Four groups of three digits: 90 and 80 for the offsets, 40 dots a row, 20 a column.
    keys("090080040020");
    key(term::gkey::Enter);
    // The second "j" confirms the edited record and ends the editor.
    keys("j");
    DRUBEF();
    EXPECT_EQ(row17, "Offset-Parameter    100100042021");
    auto d = openData("drubef");
    d->goTop();
    EXPECT_EQ(rTrim(d->get("HPRES5").strOr()), "090080040020");
    const PrinterSet s = printerSet(*d, true);
    EXPECT_EQ(s.offY, 90);
    EXPECT_EQ(s.perCol, 20);
}

TEST_F(PrinterCommandEditorTest, AShortOffsetFieldGivesZeros) {
    auto d = openData("drubef");
    d->goTop();
    // Cut in threes, "1002" gives "100" and "2"; the two groups that are left have no digits and
    // count as 0. ZS_ therefore tests the dots per row and column before it divides by them.
    d->put("HPRES5", Value("1002"));
    const PrinterSet s = printerSet(*d, true);
    EXPECT_EQ(s.offY, 100);
    EXPECT_EQ(s.offX, 2);
    EXPECT_EQ(s.perRow, 0);
    EXPECT_EQ(s.perCol, 0);
}

}  // namespace
}  // namespace qvrx
