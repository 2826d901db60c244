// Pre-fill and print of the registry, cemetery and cremation forms: what each form prints for
// a case, cell by cell, on the Windows printer and on the port.
#include "forms/officialforms.h"

#include <gtest/gtest.h>

#include <map>

#include "data/firm.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/os/drives.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/input.h"
#include "forms/forms_testhelper.h"

namespace qvrx {
namespace {

using testing::FormTest;
using testing::PrintedCell;
namespace gkey = term::gkey;
using Fields = std::vector<std::pair<std::string, Value>>;

std::string pad(std::string_view s, int n) { return padR(s, n); }

// The case of the golden pages: a deceased with birth name and spouse.
Fields meier() {
    return {{"VORNAME", Value("Anna")},
            {"NAME", Value("Meier")},
            {"GEB_NAME", Value("Schmidt")},
            {"BERUF", Value("Lehrerin")},
            {"KONF", Value("ev")},
            {"STAATSAN", Value("deutsch")},
            {"PLZ_ORT", Value("46325 Zuzezizavo")},
            {"STRASSE", Value("Hauptstraße 5")},
            {"GESTORBEN", Value(makeDate(2026, 3, 10))},
            {"VERST_IN1", Value("St.-Marien-Hospital")},
            {"VERST_IN2", Value("Klosterweg 2")},
            {"VERST_IN3", Value("46325 Zuzezizavo")},
            {"TOTENSCH", Value("Dr. Berg")},
            {"GEB_DATUM", Value(makeDate(1940, 5, 2))},
            {"GEB_IN", Value("Virediz")},
            {"EH_VNAME", Value("Karl")},
            {"EH_NAME", Value("Meier")},
            {"EH_GEBD", Value(makeDate(1938, 1, 9))},
            {"EH_STR", Value("Hauptstraße 5")},
            {"EH_ORT", Value("46325 Zuzezizavo")},
            {"ANSP_VNAME", Value("Jan")},
            {"ANSP_NAME", Value("Meier")},
            {"ANSP_STR", Value("Ring 1")},
            {"ANSP_ORT", Value("46325 Zuzezizavo")},
            {"BEERD_DAT", Value(makeDate(2026, 3, 14))},
            {"BEERD_ZEIT", Value(14.3)},
            {"BEIFRIED", Value("Waldfriedhof")}};
}

// Drives a form the way a user would: the keys are queued first, then the form function runs and
// consumes them, and the recorded output is read back. The base class must be set up before the
// printer is chosen.
class OfficialFormTest : public FormTest {
protected:
    void SetUp() override {
        FormTest::SetUp();
        windowsPrinter();
    }
    // Prints a form for a case without editing; the cells of its one page.
    std::vector<PrintedCell> printed(void (*form)(), double order, int screens, Fields fields) {
        // Output and open tables of an earlier run are dropped first, so that one test can print
        // several times and still find exactly one page. Callers pass a new order number for each
        // run within a test.
        rec_->clear();
        table::areas().closeAll();
        addCase(order, fields);
        // Declared again for each run, because a form releases the memory variables when it ends.
        declareSettings();
        windowsPrinter();
        // The order number is typed right-aligned in six characters: 4711 becomes "  4711", the
        // same text other tests type by hand.
        type(str(order, 6, 0));
        // One PgDn leaves one entry screen, so screens must match the number of screens the form
        // has. With too few, the "j" below would land in an entry field.
        for (int i = 0; i < screens; ++i) key(gkey::PgDn);
        type("j");
        key(gkey::Enter);
        form();
        const auto p = pages();
        // EXPECT does not stop the function, so the return below guards against an empty list; the
        // caller then sees missing cells instead of an access past the end.
        EXPECT_EQ(p.size(), 1u);
        return p.empty() ? std::vector<PrintedCell>{} : p[0];
    }
    // Keyed by row and column, so the order of printing is lost and a later cell at the same
    // position replaces an earlier one. The size of the map is therefore the number of distinct
    // positions. Looking up a missing cell with at() throws and fails the test.
    static std::map<std::pair<int, int>, std::string> byCell(const std::vector<PrintedCell>& cells) {
        std::map<std::pair<int, int>, std::string> m;
        for (const auto& c : cells) m[{c.row, c.col}] = c.text;
        return m;
    }
};

TEST_F(OfficialFormTest, HomeTownDeathRegistrationGoldenPage) {
    // Compared as a vector, so the number of cells and their printing order count as well as
    // position and text. Blank fields are listed too, since the form prints them at their full
    // width.
    const std::vector<PrintedCell> golden{
        {5, 6, pad("Anna Meier geb.Schmidt", 60)},
        {7, 6, pad("Lehrerin", 28)},
        {7, 55, pad("ev", 9)},
        {10, 15, "46325 Zuzezizavo, Hauptstraße 5"},
        {13, 11, "10.03.2026"},
        {15, 59, "  "},
        {15, 67, "  "},
        {17, 19, pad("St.-Marien-Hospital", 28)},
        {20, 19, pad("Klosterweg 2", 28)},
        {22, 19, pad("46325 Zuzezizavo", 28)},
        {25, 30, "02.05.1940"},
        {27, 19, pad("Virediz", 28)},
        {32, 6, pad("Karl Meier", 60)},
        {35, 6, space(60)},
    };
    EXPECT_EQ(printed(FOSTERBO, 4711, 1, meier()), golden);
}

// The name lines join first name, surname and, where there is one, the birth name. The cases cover
// no birth name, one that begins with five blanks and so counts as none, a spouse's birth name,
// and a line too long for its field.
TEST_F(OfficialFormTest, HomeTownNamesWithAndWithoutBirthNames) {
    struct Case {
        Fields fields;
        std::string deceased, spouse;
    };
    // Two names of 28 characters and the blank between them take 57 places. Adding " geb.Schmidt"
    // (12) makes 69, so the cut at 60 leaves just " ge" of the birth name.
    const std::string longName(40, 'x');
    const Case cases[] = {
        {{{"VORNAME", Value("Otto")}, {"NAME", Value("Kraus")}}, "Otto Kraus", ""},
        {{{"VORNAME", Value("Otto")}, {"NAME", Value("Kraus")}, {"GEB_NAME", Value("     Berg")}}, "Otto Kraus", ""},
        {{{"VORNAME", Value("Eva")}, {"NAME", Value("Kraus")}, {"EH_VNAME", Value("Otto")}, {"EH_NAME", Value("Kraus")},
          {"EH_GEBN", Value("Lang")}},
         "Eva Kraus", "Otto Kraus geb.Lang"},
        {{{"VORNAME", Value(longName.substr(0, 28))}, {"NAME", Value(longName.substr(0, 28))},
          {"GEB_NAME", Value("Schmidt")}},
         left(longName.substr(0, 28) + " " + longName.substr(0, 28) + " geb.Schmidt", 60), ""},
    };
    double order = 100;
    // The number is raised before use, so the four cases are stored under orders 101 to 104.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.deceased);
        const auto cells = byCell(printed(FOSTERBO, ++order, 1, c.fields));
        EXPECT_EQ(cells.at({5, 6}), pad(c.deceased, 60));
        // A case without a spouse expects 60 blanks here, not a missing cell.
        EXPECT_EQ(cells.at({32, 6}), pad(c.spouse, 60));
    }
}

TEST_F(OfficialFormTest, HomeTownFormOnThePortPrintsBytesWithoutAFormFeed) {
    // Naming a port here sends the print there as bytes instead of to the Windows printer.
    vars::setPublic("cLPT", Value("LPT1"));
    addCase(4711, meier());
    declareSettings();
    type("  4711");
    key(gkey::PgDn);
    type("j");
    key(gkey::Enter);
    FOSTERBO();
    const auto jobs = portJobs();
    ASSERT_EQ(jobs.size(), 1u);
    // The ten blanks are replaced entirely by five line ends of two bytes each. With rows and
    // columns counted from 0, that leads to row 5, and the six blanks lead to column 6, where the
    // golden page has its first cell. Two more line ends and six blanks reach the cell at row 7,
    // column 6. The trailing blanks of the 60-character name are sent as well.
    const std::string expectedStart = std::string(5 * 2, ' ').replace(0, 10, "\r\n\r\n\r\n\r\n\r\n") + "      " +
                                      pad("Anna Meier geb.Schmidt", 60) + "\r\n\r\n      " + pad("Lehrerin", 28);
    // Just the beginning of the job is compared; the rest of the layout is covered by the golden
    // page.
    EXPECT_EQ(jobs[0].substr(0, expectedStart.size()), expectedStart);
    EXPECT_EQ(jobs[0].find('\f'), std::string::npos);
    // Nothing may have reached the recorder of the Windows printer.
    EXPECT_TRUE(rec_->ops().empty());
}

TEST_F(OfficialFormTest, CemeteryOfficeGoldenPageAndEmptyFields) {
    // The name in row 12 is followed by a fixed 20 blanks rather than padded to a width, so its
    // length varies with the name. The funeral time 14.3 prints with two decimals as "14.30".
    const std::vector<PrintedCell> golden{
        {12, 18, "Anna Meier" + space(20)},
        {12, 56, "02.05.1940"},
        {12, 67, "10.03.2026"},
        {16, 41, "Tavo Morvellink, Zuzezizavo"},
        {19, 39, "14.03.2026"},
        {19, 55, "14.30"},
        {21, 10, pad("Waldfriedhof", 28)},
        {48, 8, "Jan Meier,Ring 1,46325 Zuzezizavo"},
        {59, 18, space(50)},
    };
    EXPECT_EQ(printed(FOFRIEDB, 4711, 1, meier()), golden);

    // No first name, no client, no dates, no funeral time.
    const auto cells = byCell(printed(FOFRIEDB, 4712, 1, {{"NAME", Value("Kraus")}, {"BEERD_ZEIT", Value(9.5)}}));
    // The blank between first name and surname stays when the first name is empty.
    EXPECT_EQ(cells.at({12, 18}), " Kraus" + space(20));
    // The client line keeps its separators: the blank between the two names and the commas before
    // street and town.
    EXPECT_EQ(cells.at({48, 8}), " ,,");
    // An empty date still takes ten characters, as many as a filled one.
    EXPECT_EQ(cells.at({12, 56}), "  .  .    ");
    EXPECT_EQ(cells.at({19, 39}), "  .  .    ");
    // The time is right-aligned in five characters, so 9.5 gets a leading blank. A case without a
    // time prints as zero, as the next check shows.
    EXPECT_EQ(cells.at({19, 55}), " 9.50");
    EXPECT_EQ(byCell(printed(FOFRIEDB, 4713, 1, {{"NAME", Value("Kraus")}})).at({19, 55}), " 0.00");
}

TEST_F(OfficialFormTest, CremationOrderGoldenPage) {
    // The date in row 0 is none of the case's dates: the funeral is in 2026. The two remarks in
    // rows 54 and 55 are not taken from the case either; they are 28-character texts the user can
    // edit.
    const std::vector<PrintedCell> golden{
        {0, 62, "14.03.2024"},
        {1, 10, "Tavo Morvellink   "},
        {2, 10, pad("Am Ruhehain 7", 18)},
        {3, 10, "46325 Zuzezizavo"},
        {8, 13, pad("Meier", 28)},
        {8, 52, pad("Anna", 28)},
        {10, 26, pad("Schmidt", 28)},
        {12, 26, pad("Hauptstraße 5", 28)},
        {14, 26, pad("46325 Zuzezizavo", 28)},
        {16, 26, "Jan Meier"},
        {18, 26, "Ring 1, 46325 Zuzezizavo"},
        {54, 8, "Stille Einäscherung         "},
        {55, 8, "Urne wird von uns abgeholt !"},
    };
    EXPECT_EQ(printed(FOEINAE, 4711, 1, meier()), golden);
    const auto cells = byCell(printed(FOEINAE, 4712, 1, {{"NAME", Value("Kraus")}}));
    // With no client on file just the separators remain: a blank between the names, and a comma
    // and blank between street and town.
    EXPECT_EQ(cells.at({16, 26}), " ");
    EXPECT_EQ(cells.at({18, 26}), ", ");
    EXPECT_EQ(cells.at({10, 26}), space(28));
}

TEST_F(OfficialFormTest, CremationRemarksClearedPrintBlankAndStayWithin28Characters) {
    addCase(4711, meier());
    type("  4711");
    // Eleven steps down from the first field lead to the twelfth, so this count must change when a
    // field is added or removed before the remarks.
    for (int i = 0; i < 11; ++i) key(gkey::Down);
    key(gkey::ctrl('y'));  // the first remark cleared
    key(gkey::Down);
    // End puts the cursor behind the last character, so the typing that follows would lengthen the
    // text if the field allowed it.
    key(gkey::End);
    type("zu lang");  // the second remark is full: nothing more fits
    key(gkey::PgDn);
    type("j");
    key(gkey::Enter);
    FOEINAE();
    // Throws, and so fails the test, when no page was printed.
    const auto cells = byCell(pages().at(0));
    EXPECT_EQ(cells.at({54, 8}), space(28));
    EXPECT_EQ(len(cells.at({55, 8})), 28u);
}

TEST_F(OfficialFormTest, DeathAtHomeTwoScreensOnePage) {
    addCase(4711, meier());
    type("  4711");
    // With nothing queued after the order number, the form throws as soon as it waits for input on
    // its first screen. The screen then stays as drawn, and at(row, column, width) can read it.
    EXPECT_THROW(FOBOTTHA(), term::ScriptExhausted);
    // The second lines of birth name and marriage stand below their first lines.
    EXPECT_EQ(at(2, 5, 20), pad("Geb-Name", 20));
    // These 21 columns run from 5 to 25, right up to the entry fields at column 26. The second
    // line therefore has no label, and its field, checked next, starts blank.
    EXPECT_EQ(at(3, 5, 21), space(21));
    EXPECT_EQ(at(3, 26, 35), space(35));
    EXPECT_EQ(at(19, 5, 20), pad("Eheschließung", 20));
    EXPECT_EQ(at(20, 26, 35), space(35));
    EXPECT_EQ(at(23, 26, 24), "Ring 1, 46325 Zuzezizavo");
    // The exception ended the form before its own cleanup, so the test closes the tables itself
    // before the next run.
    table::areas().closeAll();
    declareSettings();
    type("  4711");
    // A single PgDn completes the first screen; the keys then run out on the second.
    key(gkey::PgDn);
    EXPECT_THROW(FOBOTTHA(), term::ScriptExhausted);
    EXPECT_EQ(at(9, 5, 20), pad("Anzeigender", 20)) << "the second screen, on a cleared screen";
    // Row 1 carries no label on the second screen, so blanks here show that nothing of the first
    // was left standing.
    EXPECT_EQ(at(1, 5, 20), space(20));

    table::areas().closeAll();
    // Drops whatever is left of the script, so that the next run reads just the keys queued by
    // printed().
    term::input().clear();
    const auto cells = byCell(printed(FOBOTTHA, 4712, 2, meier()));
    EXPECT_EQ(cells.size(), 31u);
    EXPECT_EQ(cells.at({4, 40}), pad("Anna Meier", 40));
    EXPECT_EQ(cells.at({5, 40}), pad("Schmidt", 28));
    EXPECT_EQ(cells.at({6, 40}), space(35));
    EXPECT_EQ(cells.at({17, 40}), "46325 Zuzezizavo,Hauptstraße 5");
    EXPECT_EQ(cells.at({19, 40}), "10.03.2026");
    EXPECT_EQ(cells.at({21, 40}), "St.-Marien-Hospital, Klosterweg 2");
    // The date and the place share one cell. The place is padded to 28 characters, unlike the
    // address in row 17, which is trimmed.
    EXPECT_EQ(cells.at({27, 40}), "02.05.1940, " + pad("Virediz", 28));
    EXPECT_EQ(cells.at({33, 40}), pad("Karl Meier", 40));
    EXPECT_EQ(cells.at({39, 40}), space(35));
    EXPECT_EQ(cells.at({48, 40}), "Jan Meier");
    EXPECT_EQ(cells.at({62, 40}), space(30));

    // A case with nothing but a surname: joined cells shrink to their separators, while
    // fixed-width cells print blanks.
    const auto empty = byCell(printed(FOBOTTHA, 4713, 2, {{"NAME", Value("Kraus")}}));
    EXPECT_EQ(empty.at({4, 40}), pad(" Kraus", 40));
    EXPECT_EQ(empty.at({48, 40}), " ");
    EXPECT_EQ(empty.at({49, 40}), ", ");
    EXPECT_EQ(empty.at({21, 40}), ", ");
    EXPECT_EQ(empty.at({17, 40}), ",");
    EXPECT_EQ(empty.at({27, 40}), "  .  .    , " + space(28));
}

TEST_F(OfficialFormTest, DeathInHospitalWithTheFirmLinesOfTheSettings) {
    const auto cells = byCell(printed(FOBOTTKH, 4711, 2, meier()));
    // Counts distinct positions, including those of blank fields, so a cell added to the layout
    // changes this number.
    EXPECT_EQ(cells.size(), 32u);
    EXPECT_EQ(cells.at({6, 38}), pad("Anna Meier", 40));
    EXPECT_EQ(cells.at({10, 38}), "02.05.1940, " + pad("Virediz", 28));
    EXPECT_EQ(cells.at({15, 38}), "46325 Zuzezizavo,Hauptstraße 5");
    EXPECT_EQ(cells.at({23, 38}), pad("Karl Meier", 40));
    EXPECT_EQ(cells.at({25, 38}), "09.01.1938");
    EXPECT_EQ(cells.at({27, 21}), "  .  .    ");
    EXPECT_EQ(cells.at({29, 38}), "St.-Marien-Hospital, Klosterweg 2");
    // This text is exactly 38 characters long and fills its field, which is why it needs no
    // padding here; the shorter text at the end of the test is padded to 38.
    EXPECT_EQ(cells.at({44, 38}), "Beerdigungs-Institut   Tavo Morvellink");
    EXPECT_EQ(cells.at({45, 38}), pad("Am Ruhehain 7, 46325 Zuzezizavo", 36));
    // Row, column and width of fields this case leaves blank. Each must still be printed, at its
    // full width.
    for (auto [r, c, w] : {std::tuple{9, 67, 8}, {11, 38, 40}, {18, 38, 40}, {20, 44, 35}, {27, 38, 25},
                           {27, 71, 7}, {34, 47, 30}, {48, 38, 40}, {54, 61, 10}, {55, 38, 40}, {56, 38, 40}})
        EXPECT_EQ(cells.at({r, c}), space(w)) << r << "," << c;

    const auto empty = byCell(printed(FOBOTTKH, 4712, 2, {{"NAME", Value("Kraus")}}));
    EXPECT_EQ(empty.at({6, 38}), pad(" Kraus", 40));
    EXPECT_EQ(empty.at({23, 38}), space(40));
    EXPECT_EQ(empty.at({10, 38}), "  .  .    , " + space(28));
    // Town and street are joined by a bare comma, whereas the place of death in row 29 uses a
    // comma and a blank.
    EXPECT_EQ(empty.at({15, 38}), ",");
    EXPECT_EQ(empty.at({29, 38}), ", ");
    EXPECT_EQ(empty.at({41, 36}), " ");
    EXPECT_EQ(empty.at({42, 36}), ", ");

    // The undertaker lines follow the settings record.
    {
        // The table is changed on disk and closed again before the form runs, since an exclusive
        // open keeps others from opening it.
        auto t = table::Table::open(os::resolvePath("C:\\XOTR\\MWSTDAT.DBF"), table::OpenMode::Exclusive);
        t->goTop();
        // Changes a single field of the first record; row 44 of the next print must show the new
        // text.
        t->put("BESTZEILE", Value("Bestattungen Neu"));
        t->close();
    }
    EXPECT_EQ(byCell(printed(FOBOTTKH, 4713, 2, meier())).at({44, 38}), pad("Bestattungen Neu", 38));
}

TEST_F(OfficialFormTest, ASettingsTableWithoutTheFirmLinesPrintsTheirDefaults) {
    // The settings table as an installation made before the firm lines has it.
    testing::rewriteSettingsTableWithout(data::addedFirmFields());
    // The expected texts are the same as in the tests with a complete settings table, so the
    // defaults must match the firm texts there, including their widths on each form.
    const auto kh = byCell(printed(FOBOTTKH, 4711, 2, meier()));
    EXPECT_EQ(kh.at({44, 38}), "Beerdigungs-Institut   Tavo Morvellink");
    EXPECT_EQ(kh.at({45, 38}), pad("Am Ruhehain 7, 46325 Zuzezizavo", 36));
    EXPECT_EQ(byCell(printed(FOFRIEDB, 4712, 1, meier())).at({16, 41}), "Tavo Morvellink, Zuzezizavo");
    EXPECT_EQ(byCell(printed(FOEINAE, 4713, 1, meier())).at({2, 10}), pad("Am Ruhehain 7", 18));
}

TEST_F(OfficialFormTest, TheFormsAreRegisteredAndLeaveNothingBehind) {
    for (const char* name : {"FOSTERBO", "FOFRIEDB", "FOEINAE", "FOBOTTKH", "FOBOTTHA"}) {
        SCOPED_TRACE(name);
        // Runs once per name, so registering the same routines repeatedly has to work.
        registerOfficialFormRoutines();
        EXPECT_TRUE(routines::implemented(name));
        // Needed in every round, because the form called in the round before has released the
        // settings.
        declareSettings();
        // Six characters, as many as an order number takes. No case is stored in this test and no
        // further key is queued, so the form has to return on this input alone.
        type("!     ");
        routines::call(name, {});
        // The printer setting stands for the memory variables, and work area 1 for the tables:
        // both must be gone even when the form ends without a case.
        EXPECT_FALSE(vars::exists("cLPT"));
        EXPECT_FALSE(table::areas().used(1));
    }
}

}  // namespace
}  // namespace qvrx
