// The forms of the pension bodies: the miners' fund death grant for an insured person and for a
// family member, and the change notice to the pension service; pre-fill, edits and print.
#include "forms/pensionforms.h"

#include <gtest/gtest.h>

#include <map>

#include "data/data_testhelper.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "output/printjob.h"
#include "platform/expr/vars.h"
#include "platform/table/workareas.h"
#include "platform/term/console.h"
#include "platform/term/input.h"
#include "forms/forms_testhelper.h"

namespace qvrx {
namespace {

using testing::FormTest;
using testing::rewriteSettingsTableWithout;
using C = testing::PrintedCell;
namespace gkey = term::gkey;
using Fields = std::vector<std::pair<std::string, Value>>;
using Cells = std::map<std::pair<int, int>, std::string>;

std::string cell(const Cells& m, int row, int col) {
    const auto it = m.find({row, col});
    return it == m.end() ? "<none>" : it->second;
}

// Longer than the 26 characters some address cells hold: cut there it reads "Am langen Weg
// Hausnummer 1", so a cut and a whole print can be told apart.
const std::string kLongStreet = "Am langen Weg Hausnummer 128";  // 28 characters

// The case fields shared by the tests. A test overrides a field by appending a second pair of the
// same name: the family form expects the appended "Ring 2" and not the street given here, so the
// later pair has to win.
Fields insured(const char* anrede, Date spouseDied) {
    return {{"ANREDE", Value(anrede)},
            {"VORNAME", Value("Karl")},
            {"NAME", Value("Meier")},
            {"GEB_DATUM", Value(makeDate(1940, 5, 2))},
            {"GESTORBEN", Value(makeDate(2026, 3, 10))},
            {"STRASSE", Value(kLongStreet)},
            {"PLZ_ORT", Value("46325 Zuzezizavo")},
            {"EH_NAME", Value("Meier")},
            {"EH_VNAME", Value("Karla")},
            {"EH_STR", Value("Hauptstraße 5")},
            {"EH_ORT", Value("46325 Zuzezizavo")},
            {"EH_GEST", Value(spouseDied)},
            {"ANSP_BEZ", Value("Sohn")},
            {"ANSP_NAME", Value("Meier")},
            {"ANSP_VNAME", Value("Jan")},
            {"ANSP_STR", Value(kLongStreet)},
            {"ANSP_ORT", Value("46325 Zuzezizavo")},
            {"ANSP_TELP", Value("02871 4711")},
            {"ANSP_ANR", Value("Herrn")},
            {"ANSP_KTO", Value("998877")},
            {"ANSP_BLZ", Value("36050000")},
            {"ANSP_BANKV", Value("Volksbank")},
            {"ANSP_KTOI", Value("Jan Meier")}};
}

// Drives a form from queued keys: case number, edits, PgDn, "j" at the closing question and, for a
// two-sided form, ENTER at the turn prompt. run() gives false when the keys end while the form
// still waits, which the turn tests use to stop between the sides.
class PensionFormTest : public FormTest {
protected:
    void SetUp() override {
        FormTest::SetUp();
        windowsPrinter();
    }
    // A case, printed without editing: the cells of each page.
    std::vector<Cells> printed(void (*form)(), const Fields& fields, bool turn) {
        // Drops what earlier runs left, so that one test can print several cases and pages() holds
        // the pages of this run alone.
        rec_->clear();
        table::areas().closeAll();
        term::input().clear();
        declareSettings();
        windowsPrinter();
        // A new number for each call, so that a case added earlier in the same test isn't found
        // instead.
        addCase(++order_, fields);
        // Six places, right-aligned: 4711 is typed as "  4711" and fills the number field.
        type(str(order_, 6, 0));
        key(gkey::PgDn);
        type("j\n");
        // The ENTER for the turn prompt; a one-sided form has no such prompt.
        if (turn) type("\n");
        // EXPECT and not ASSERT: an ASSERT returns without a value and can't stand in a function
        // that returns one.
        EXPECT_TRUE(run(form));
        std::vector<Cells> out;
        for (const auto& page : pages()) {
            Cells m;
            // Where two outputs share a position, the later one stays in the map.
            for (const C& c : page) m[{c.row, c.col}] = c.text;
            out.push_back(m);
        }
        return out;
    }
    double order_ = 4710;
};

// The spouse is pre-filled as payee when the client is "Herr" or "Herrn" and the spouse has no
// date of death; otherwise name, first name and address stay blank.
TEST_F(PensionFormTest, InsuredPersonsPayeeRule) {
    struct Case {
        const char* anrede;
        Date spouseDied;
        std::string name, first, address;
    };
    const Case cases[] = {
        {"Herr", Date(), "Meier", "Karla", "46325 Zuzezizavo, Hauptstraße 5" + space(5)},
        {"Herrn", Date(), "Meier", "Karla", "46325 Zuzezizavo, Hauptstraße 5" + space(5)},
        {"Herr", makeDate(2020, 1, 1), space(20), space(20), space(45)},  // the spouse died
        {"Frau", Date(), space(20), space(20), space(45)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.anrede);
        const auto p = printed(FOBKV, insured(c.anrede, c.spouseDied), true);
        // Stops here when the back is missing, as p[1] below would reach past the vector.
        ASSERT_EQ(p.size(), 2u);
        const Cells& back = p[1];
        EXPECT_EQ(rTrim(cell(back, 2, 26)), rTrim(c.name));
        EXPECT_EQ(rTrim(cell(back, 2, 54)), rTrim(c.first));
        // Compared untrimmed: the address carries five blanks after its 31 characters, while the
        // blank one is 45 wide.
        EXPECT_EQ(cell(back, 4, 26), c.address);
        if (c.name == space(20)) {
            EXPECT_EQ(cell(back, 2, 26), space(20)) << "a blank payee prints blank";
        }
        // The payment goes to the client's account whoever the payee is.
        EXPECT_EQ(rTrim(cell(back, 6, 26)), "998877");
        EXPECT_EQ(rTrim(cell(back, 8, 26)), "Volksbank");
        EXPECT_EQ(rTrim(cell(back, 8, 54)), "Jan Meier");
    }
}

TEST_F(PensionFormTest, InsuredPersonsFrontCutsClientAndFirmAddressesOnly) {
    // A firm street of 34 characters, long enough to show the cut at 26.
    rewriteSettingsTableWithout({}, {{"BESTSTR", Value("Industriestraße am Güterbahnhof 17")}});
    const auto p = printed(FOBKV, insured("Herr", Date()), true);
    ASSERT_EQ(p.size(), 2u);
    const Cells& front = p[0];
    EXPECT_EQ(cell(front, 15, 45), kLongStreet) << "the deceased's street whole";
    EXPECT_EQ(cell(front, 22, 53), left(kLongStreet, 26));
    EXPECT_EQ(cell(front, 25, 46), "Industriestraße am Güterba");
    EXPECT_EQ(cell(front, 23, 7), "Meier, Jan");
    EXPECT_EQ(rTrim(cell(front, 23, 34)), "Sohn");
    EXPECT_EQ(cell(front, 26, 7), "Bestattungs-Institut Tavo Morvellink") << "the firm's name from the settings";
    // Five blanks follow the date, so the comparison also fixes the width of the line.
    EXPECT_EQ(cell(front, 12, 45), "Meier, Karl, 02.05.1940" + space(5));
    EXPECT_EQ(cell(front, 34, 7), "10.03.2026");
}

// With both name fields of the firm empty, their cells are one blank wide, while the street keeps
// its full 26.
TEST_F(PensionFormTest, EmptyFirmFieldsGiveOneCharacterNameFields) {
    rewriteSettingsTableWithout({}, {{"UNTER1", Value("")}, {"UNTER2", Value("")}, {"BESTSTR", Value("")}});
    const auto p = printed(FOBKV, insured("Frau", Date()), true);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(cell(p[0], 26, 7), " ");
    EXPECT_EQ(cell(p[0], 31, 32), " ");
    EXPECT_EQ(cell(p[0], 25, 46), space(26));
}

TEST_F(PensionFormTest, ClientsNameLineIsBuiltFromTheEditedFields) {
    Fields f = insured("Frau", Date());
    f.push_back({"ANSP_VNAME", Value("")});
    // Added by hand and not through printed(), because the edit has to come between the case
    // number and PgDn.
    addCase(4800, f);
    type("  4800");
    // Four steps down lead from the first field to the contact person's surname, where "Schulz"
    // overwrites the five letters of "Meier".
    for (int i = 0; i < 4; ++i) key(gkey::Down);
    type("Schulz");
    key(gkey::PgDn);
    // "j" and ENTER confirm the input, the second ENTER answers the turn prompt.
    type("j\n\n");
    ASSERT_TRUE(run(FOBKV));
    const auto p = pages();
    ASSERT_EQ(p.size(), 2u);
    bool found = false;
    for (const C& c : p[0])
        if (c.row == 23 && c.col == 7) found = c.text == "Schulz, ";
    EXPECT_TRUE(found) << "the edited surname, a comma and a blank for the empty first name";
}

TEST_F(PensionFormTest, NothingOfTheBackIsPrintedBeforeTheTurnKey) {
    addCase(4800, insured("Herr", Date()));
    type("  4800");
    key(gkey::PgDn);
    type("j\n");
    ASSERT_FALSE(run(FOBKV)) << "waits at the turn prompt";
    EXPECT_TRUE(onScreen("Bitte Formular umdrehen..... weiter mit ENTER..."));
    const auto p = pages();
    ASSERT_EQ(p.size(), 1u);
    // Row 2, column 26 is where the back prints the payee's name.
    for (const C& c : p[0]) EXPECT_NE(c.row == 2 && c.col == 26, true) << "a payee cell on the front";
}

TEST_F(PensionFormTest, OnThePortTheFrontIsFedOutBeforeTheTurn) {
    vars::setPublic("cLPT", Value("LPT1"));
    addCase(4800, insured("Herr", Date()));
    type("  4800");
    key(gkey::PgDn);
    type("j\n");
    ASSERT_FALSE(run(FOBKV)) << "waits at the turn prompt";
    // A form feed sets the row counter back to 0; a front still in the printer would leave it at
    // the last printed row.
    EXPECT_EQ(term::console().prow(), 0) << "the front has been fed out before the user turns it";
    // Ends the job the unfinished run left open, so that the full run below gets a job of its own.
    DRUCKER_AUS();
    table::areas().closeAll();
    term::input().clear();
    declareSettings();
    // Set once more after declareSettings, so that the second run goes to the port too.
    vars::setPublic("cLPT", Value("LPT1"));
    type("  4800");
    key(gkey::PgDn);
    type("j\n\n");
    ASSERT_TRUE(run(FOBKV));
    const auto jobs = portJobs();
    // The unfinished run is jobs[0], the complete one jobs[1].
    ASSERT_EQ(jobs.size(), 2u);
    const std::string& job = jobs[1];
    const auto ff = job.find('\f');
    ASSERT_NE(ff, std::string::npos);
    EXPECT_EQ(job.find('\f', ff + 1), std::string::npos) << "one form feed, between the sides";
    EXPECT_LT(job.find("10.03.2026"), ff) << "the front before it";
    // find gives the first match, so this also shows that the spouse's first name isn't on the
    // front.
    EXPECT_GT(job.find("Karla"), ff) << "the back after it";
    // The first cell of the back is in row 2: two line ends from row 0 lead to it.
    EXPECT_EQ(job.substr(ff + 1, 4), "\r\n\r\n") << "the back starts at the top of the new sheet";
}

TEST_F(PensionFormTest, FamilyMemberForm) {
    rewriteSettingsTableWithout({}, {{"BESTSTR", Value("Industriestraße am Güterbahnhof 17")}});
    Fields f = insured("Frau", Date());
    f.push_back({"STRASSE", Value("Ring 2")});
    // No turn key: this form has one side.
    const auto p = printed(FOBKF, f, false);
    ASSERT_EQ(p.size(), 1u);
    const Cells& page = p[0];
    EXPECT_EQ(cell(page, 15, 45), "Ring 2") << "trimmed";
    EXPECT_EQ(cell(page, 16, 45), "46325 Zuzezizavo");
    EXPECT_EQ(cell(page, 23, 52), left(kLongStreet, 26));
    EXPECT_EQ(rTrim(cell(page, 26, 52)), "Industriestraße am Güterbahnhof 17") << "the firm's street whole";
    EXPECT_EQ(cell(page, 24, 8), "Meier, Jan");
    EXPECT_EQ(rTrim(cell(page, 24, 36)), "Sohn");
    EXPECT_EQ(cell(page, 36, 8), "Zuzezizavo, 10.03.2026" + space(10));

    Fields noDeath = insured("Frau", Date());
    noDeath.push_back({"GESTORBEN", Value(Date())});
    const auto q = printed(FOBKF, noDeath, false);
    ASSERT_EQ(q.size(), 1u);
    // An empty date keeps its ten places, two dots among blanks, so the line is as wide as with a
    // date.
    EXPECT_EQ(cell(q[0], 36, 8), "Zuzezizavo,   .  .    " + space(10));
}

TEST_F(PensionFormTest, PensionServiceNotice) {
    Fields f = insured("Herr", Date());
    f.push_back({"ANSP_VNAME", Value("")});
    f.push_back({"ANSP_STR", Value("Ring 1")});
    f.push_back({"STRASSE", Value("Hauptstraße 5")});
    addCase(4800, f);
    // Kept as a function because the keys are needed twice: the first run uses them up before it
    // stops at the turn prompt.
    const auto editBothNameLines = [] {
        type("  4800");
        for (int i = 0; i < 6; ++i) key(gkey::Down);
        // Typing overwrites: "Meier, Karl" becomes "Xeier, Karl".
        type("X");  // t7, the name line of the front's top
        for (int i = 0; i < 3; ++i) key(gkey::Down);
        type("Y");  // t10, the same line further down (after t9 and t8)
        key(gkey::PgDn);
    };
    editBothNameLines();
    type("j\n");
    ASSERT_FALSE(run(FORENTE)) << "waits at the turn prompt";
    EXPECT_TRUE(onScreen("A C H T U N G :  FORMULAR UMDREHEN ... DANN ENTER..."));
    EXPECT_FALSE(onScreen("Alle Eingabe O.K. (j/n/a)")) << "the screen is cleared before the turn prompt";

    // The first run stopped in the middle of the form, so its tables, keys and pages are cleared
    // before the second.
    table::areas().closeAll();
    term::input().clear();
    declareSettings();
    windowsPrinter();
    rec_->clear();
    editBothNameLines();
    type("j\n\n");
    ASSERT_TRUE(run(FORENTE));
    const auto p = pages();
    ASSERT_EQ(p.size(), 2u);
    Cells front, back;
    for (const C& c : p[0]) front[{c.row, c.col}] = c.text;
    for (const C& c : p[1]) back[{c.row, c.col}] = c.text;
    EXPECT_EQ(cell(front, 1, 9), " " + padR("Meier", 28)) << "no first name: a blank and the whole surname";
    EXPECT_EQ(cell(front, 14, 9), space(30)) << "the untouched settlement number";
    // X here and Y in row 36: the two lines start with the same text but are separate fields, and
    // an edit of one leaves the other alone.
    EXPECT_EQ(cell(front, 16, 9), "Xeier, Karl" + space(10));
    EXPECT_EQ(cell(front, 36, 9), "Yeier, Karl" + space(10));
    EXPECT_EQ(cell(front, 16, 67), "02.05.1940");
    EXPECT_EQ(cell(front, 18, 9), "Hauptstraße 5, 46325 Zuzezizavo" + space(10));
    EXPECT_EQ(cell(back, 4, 20), "Meier, " + space(5));
    EXPECT_EQ(cell(back, 7, 20), "Ring 1, 46325 Zuzezizavo" + space(5)) << "the contact person's address";
    EXPECT_EQ(cell(back, 31, 3), dtoc(today())) << "the date of the pre-fill";
    // Checked after the complete run, since the form releases its variables at its end.
    EXPECT_TRUE(nothingLeft({"auf", "t1", "t19", "antw"}));
}

}  // namespace
}  // namespace qvrx
