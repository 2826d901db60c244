// The letters to insurers: power of attorney, cost invoice to a health insurer and death-grant
// application, from the order number to the printed sheet.
#include "forms/insurerletters.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/core/dates.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/console.h"
#include "platform/term/input.h"
#include "forms/forms_testhelper.h"

namespace qvrx {
namespace {

using testing::FormTest;
using C = testing::PrintedCell;
namespace gkey = term::gkey;

// Scripts whole dialogues: the keys are queued first, then run starts the letter. A true result
// means the letter came to its end. A false one means it was still waiting when the keys ran out,
// which the tests use on purpose to stop at a certain screen and read it with at. Case 4711 fills
// every field the letters take from a case. AOK has an empty second name line and KK has all four
// address lines, so both forms of the addressee block are covered.
class InsurerLetterTest : public FormTest {
protected:
    void SetUp() override {
        FormTest::SetUp();
        vars::setPublic("w_g", Value("EUR"));
        addCase(4711, {{"NAME", Value("Berg")},
                       {"VORNAME", Value("Anna")},
                       {"GEB_DATUM", Value(makeDate(1940, 2, 1))},
                       {"GESTORBEN", Value(makeDate(2026, 3, 10))},
                       {"TODESURS", Value("Herzversagen")},
                       {"ANSP_VNAME", Value("Jan")},
                       {"ANSP_NAME", Value("Berg")},
                       {"ANSP_STR", Value("Rosenweg 5")},
                       {"ANSP_ORT", Value("46325 Zuzezizavo")}});
        addAddresses({{"AOK", "AOK Rheinland", "", "Kasernenstr. 61", "40213 Duesseldorf"},
                      {"KK", "Krankenkasse Rhein", "Geschäftsstelle Mitte", "Königsallee 12", "40212 Düsseldorf"}});
    }
    // Brings a test back to its starting state so that it can run several dialogues. A run that
    // stopped at a prompt leaves tables open and text on the screen, and a finished one has
    // released the variables, so the settings and the currency label w_g are set up again. The
    // cases and addresses on disk stay, and so does what the recorder holds.
    void restart() {
        table::areas().closeAll();
        term::input().clear();
        term::console().clearScreen();
        declareSettings();
        vars::setPublic("w_g", Value("EUR"));
    }
    static bool nothingLeft() {
        return FormTest::nothingLeft({"auf", "schdat", "antw", "kenn", "aname1", "t1", "zeile1", "cLPT"});
    }
    // The text printed at a row and column of the only page ("" when nothing is).
    std::string printed(int row, int col) const {
        const auto p = pages();
        // With no page or several pages the page count is returned as text, so a comparison fails
        // with a message that tells why.
        if (p.size() != 1) return "<" + std::to_string(p.size()) + " pages>";
        for (const C& c : p[0])
            if (c.row == row && c.col == col) return c.text;
        return "";
    }
    // The cost invoice of case 4711 to KK up to the second read: 120.50 and 80.25 as the amounts.
    static void amountsForCase4711() {
        // The six characters fill the order field, so no Enter follows them; the shorter address
        // key needs one. Nine Downs lead from the key over the four address lines and t1 to t4 to
        // the first amount, t5. Enter then leaves t5, t6 and t7, and leaving t7 ends the first
        // read. The next key therefore goes to t8, the first field of the second read.
        type("  4711");
        type("kk\n");
        for (int i = 0; i < 9; ++i) key(gkey::Down);
        type("120.50\n\n80.25\n");  // each amount, and the text between, left with Enter
    }
    // Reads the first record of the case table from disk, not from a variable, to show that edits
    // on the input screen did not reach it.
    std::string caseField(const char* field) {
        auto t = table::Table::open(tablePath("best"), table::OpenMode::Shared);
        t->goTop();
        return rTrim(t->get(field).str());
    }
};

// ---- power of attorney

TEST_F(InsurerLetterTest, PowerOfAttorneyOnThePort) {
    type("  4711");
    type("aok\n");
    // PgDn leaves all fields of the input screen at once; the next key answers the confirmation.
    key(gkey::PgDn);
    type("j");
    type("\n");  // the paper is in
    ASSERT_TRUE(run(DRVOLL));
    const auto jobs = portJobs();
    ASSERT_EQ(jobs.size(), 1u);
    // Rows count from 0, so five line ends lead to row 5, where the addressee block starts. The
    // fifteen after the name line lead from row 11 to row 26.
    const std::string nl = "\r\n";
    // The empty NAME2 leaves row 6 blank, row 8 stays empty before the town; no form feed.
    EXPECT_EQ(jobs[0], replicate(nl, 5) + space(5) + padR("AOK Rheinland", 30) + nl + space(5) + space(30) + nl + space(5) +
                           padR("Kasernenstr. 61", 30) + nl + nl + space(5) + padR("40213 Duesseldorf", 30) + nl + nl +
                           space(25) + "Anna Berg" + space(20) + replicate(nl, 15) + space(48) + "Jan Berg" + space(21) + nl +
                           space(48) + "Rosenweg 5" + nl + space(48) + "46325 Zuzezizavo");
    EXPECT_TRUE(nothingLeft());
}

TEST_F(InsurerLetterTest, PowerOfAttorneyNameLinesAndFieldWidths) {
    addCase(4712, {{"NAME", Value("Berg")}});
    addCase(4713, {{"NAME", Value("Berg-Schneider")}, {"VORNAME", Value("Anna-Katharina")}});
    addCase(4714, {{"NAME", Value("Zimmermann")}, {"VORNAME", Value("Maximiliane Adelheid")}});
    struct Case {
        const char* order;
        std::string zeile1, zeile2, street;
    };
    // Name lines are filled up to 29 characters: "Anna Berg" has 9 and gets 20 blanks, and " Berg"
    // has 5 and gets 24. The last case has 31 characters and must come out whole, neither filled
    // up nor cut.
    const Case cases[] = {
        {"  4711", "Anna Berg" + space(20), "Jan Berg" + space(21), "Rosenweg 5"},
        {"  4712", " Berg" + space(24), space(29), ""},  // no first name; a client without names
        {"  4713", "Anna-Katharina Berg-Schneider", space(29), ""},  // 29 characters: nothing added
        {"  4714", "Maximiliane Adelheid Zimmermann", space(29), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order);
        restart();
        windowsPrinter();
        // restart leaves the recorder alone, so it is emptied here; pages of the previous case
        // would make printed return a page count instead of the text.
        rec_->clear();
        type(c.order);
        type("aok\n");
        key(gkey::PgDn);
        type("j\n");
        ASSERT_TRUE(run(DRVOLL));
        EXPECT_EQ(printed(11, 25), c.zeile1);
        EXPECT_EQ(printed(26, 48), c.zeile2);
        EXPECT_EQ(printed(27, 48), c.street) << "the street as long as the trimmed one, an empty one of no width";
    }
}

TEST_F(InsurerLetterTest, PowerOfAttorneyAnswersOtherThanJAndAGoBackToTheKeyAndDropEveryEdit) {
    for (const char* answer : {"n", "J", "A", " "}) {
        SCOPED_TRACE(answer);
        restart();
        type("  4711");
        type("aok\n");
        // Two characters typed over "AOK" leave "kkK", because the input screen neither clears the
        // field nor looks the key up.
        type("kk");  // the key changed on the input screen
        // Five Downs pass the four address lines and reach zeile1.
        for (int i = 0; i < 5; ++i) key(gkey::Down);
        type("Otto");  // over the deceased's first name
        key(gkey::PgDn);
        type(answer);
        // False is expected: the answer leads back to the address prompt, where no key is left.
        EXPECT_FALSE(run(DRVOLL));
        EXPECT_EQ(at(5, 5, 33), "Bitte Adr-Kennzeichen eingeben : ");
        EXPECT_EQ(at(5, 39, 5), "kkK  ") << "the key as changed over AOK is offered";
        EXPECT_EQ(at(11, 5, 17), "Vor- u. Nachname ") << "the input screen stays under the prompt";
    }

    // The offered key is looked up and every field starts again from the directory and the case.
    restart();
    // The key stays untouched this time, so that the Enter after "n" finds AOK again. DRVOLL fills
    // its fields anew on each pass, so "Otto" must give way to "Anna". The run then stops on the
    // input screen, where the fields can be read.
    type("  4711");
    type("aok\n");
    for (int i = 0; i < 5; ++i) key(gkey::Down);
    type("Otto");
    key(gkey::PgDn);
    type("n");
    type("\n");
    EXPECT_FALSE(run(DRVOLL));
    EXPECT_EQ(at(11, 23, 29), "Anna Berg" + space(20));
    EXPECT_EQ(at(6, 23, 13), "AOK Rheinland");

    // "a" abandons: nothing printed, everything closed.
    restart();
    // The recording printer is chosen although nothing should print: only then does an empty
    // recorder show that "a" started no document.
    windowsPrinter();
    type("  4711");
    type("aok\n");
    key(gkey::PgDn);
    type("a");
    EXPECT_TRUE(run(DRVOLL));
    EXPECT_TRUE(rec_->ops().empty());
    EXPECT_TRUE(nothingLeft());
    EXPECT_EQ(at(0, 0, 80), space(80));
}

TEST_F(InsurerLetterTest, EditsChangeOnlyThePrintedSheetAndTheKeyOnTheScreenIsIgnoredAfterJ) {
    windowsPrinter();
    type("  4711");
    type("aok\n");
    type("kk");  // changed on the input screen: no look-up
    // Seven Downs lead from the key over the address lines, zeile1 and zeile2 to the client's
    // street.
    for (int i = 0; i < 7; ++i) key(gkey::Down);
    // Nine characters replace "Rosenweg" and the blank after it, so the old house number follows
    // directly: "Lindenweg5".
    type("Lindenweg");  // over "Rosenweg "
    key(gkey::PgDn);
    type("j\n");
    ASSERT_TRUE(run(DRVOLL));
    EXPECT_EQ(printed(27, 48), "Lindenweg5");
    EXPECT_EQ(printed(5, 5), padR("AOK Rheinland", 30));
    EXPECT_EQ(caseField("ANSP_STR"), "Rosenweg 5");
    EXPECT_EQ(caseField("VORNAME"), "Anna");
}

// ---- cost invoice

TEST_F(InsurerLetterTest, CostInvoiceTotalBetweenTheReadsAndTheLayout) {
    // "DM " carries a trailing blank so that both labels are three characters long and the amounts
    // keep their place beside them.
    for (const char* wg : {"EUR", "DM "}) {
        SCOPED_TRACE(wg);
        restart();
        vars::setPublic("w_g", Value(wg));
        windowsPrinter();
        rec_->clear();
        amountsForCase4711();
        // The keys end after the second amount, so the run stops in the second read, when the
        // total has just been worked out: 120.50 + 80.25 = 200.75.
        EXPECT_FALSE(run([] { FOKK(); }));
        EXPECT_EQ(at(13, 65, 13), "       200.75") << "the total shows in the second read";
        EXPECT_EQ(at(10, 5, 56), "Sarg, Decke, Kleidung, Überführung zum Friedhof" + space(6) + wg);

        // The first dialogue was left in the middle, so the whole input is scripted again, this
        // time through to the printed sheet.
        restart();
        vars::setPublic("w_g", Value(wg));
        windowsPrinter();
        amountsForCase4711();
        // PgDn ends the second read with the total unchanged; "j" confirms and Enter answers the
        // paper prompt.
        key(gkey::PgDn);
        type("j\n");
        ASSERT_TRUE(run([] { FOKK(); }));
        EXPECT_EQ(printed(8, 8), padR("Krankenkasse Rhein", 30));
        EXPECT_EQ(printed(9, 8), padR("Geschäftsstelle Mitte", 30));
        EXPECT_EQ(printed(10, 8), padR("Königsallee 12", 30));
        EXPECT_EQ(printed(12, 8), padR("40212 Düsseldorf", 30));
        EXPECT_EQ(printed(12, 65), dtoc(today()));
        EXPECT_EQ(printed(19, 8), "Sterbefall: Anna Berg" + space(10)) << "ten characters of room";
        EXPECT_EQ(printed(22, 8), "Anläßlich der Bestattung sind folgende Kosten entstanden:");
        EXPECT_EQ(printed(25, 8), "Sarg, Decke, Kleidung, Überführung zum Friedhof" + space(6) + wg);
        EXPECT_EQ(printed(27, 8), "Grab, Grabbereitung, Hallengebühren, Dekoration" + space(6) + wg);
        EXPECT_EQ(printed(29, 8), space(39) + "Gesamtsumme" + space(3) + wg);
        // The amounts start at column 60: their leading blanks stand over the label in columns
        // 61 to 63, their digits follow it.
        EXPECT_EQ(printed(25, 60), "       120.50");
        EXPECT_EQ(printed(27, 60), "        80.25");
        EXPECT_EQ(printed(29, 60), "       200.75");
        EXPECT_EQ(printed(32, 8), "Für die Richtigkeit");
        EXPECT_EQ(rec_->ops(print::RecordedOp::Kind::BeginDocument).size(), 1u);
        EXPECT_TRUE(nothingLeft());
    }
}

TEST_F(InsurerLetterTest, CostInvoiceTotalTypedOverPrintsAsTypedAndIsWorkedOutAgainAfterAReturn) {
    windowsPrinter();
    amountsForCase4711();
    // The second read begins on the text t8, so one Down reaches the total t9.
    key(gkey::Down);
    type("999.99");
    key(gkey::PgDn);
    type("j\n");
    ASSERT_TRUE(run([] { FOKK(); }));
    EXPECT_EQ(allTrim(printed(29, 60)), "999.99") << "nothing checks the total against the amounts";

    // "J" goes back to the key like "n"; the amounts stay, the total is worked out again.
    restart();
    amountsForCase4711();
    key(gkey::Down);
    type("999.99");
    key(gkey::PgDn);
    type("J");
    // FOKK fills its fields once for each chosen case, so the amounts outlast the return. Enter
    // accepts the offered key, and PgDn ends the first read, after which the sum overwrites the
    // 999.99. The run stops in the second read, where both can be seen.
    type("\n");  // the key offered again
    key(gkey::PgDn);
    EXPECT_FALSE(run([] { FOKK(); }));
    EXPECT_EQ(at(10, 65, 13), "       120.50");
    EXPECT_EQ(at(13, 65, 13), "       200.75");
}

TEST_F(InsurerLetterTest, CostInvoiceEndsTheSheetWithOneFormFeedOnThePortOnly) {
    addCase(4712, {{"NAME", Value("Berg")}});
    type("  4712");
    type("aok\n");
    // The invoice screen is read in two parts, so it takes two PgDn to reach the confirmation; the
    // other letters need one.
    key(gkey::PgDn);
    key(gkey::PgDn);
    type("j\n");
    ASSERT_TRUE(run([] { FOKK(); }));
    const auto jobs = portJobs();
    ASSERT_EQ(jobs.size(), 1u);
    // FOKK asks for the new page itself when cLPT names LPT1 and then resets lSeiteleer. Both the
    // count and the last character are checked, so a second form feed or one before the text would
    // fail.
    EXPECT_EQ(std::count(jobs[0].begin(), jobs[0].end(), '\f'), 1);
    EXPECT_EQ(jobs[0].back(), '\f');
    EXPECT_NE(jobs[0].find("Sterbefall:  Berg" + space(10)), std::string::npos) << "two blanks without a first name";

    restart();
    // On this printer cLPT does not name the port, so the letter skips its own page break and no
    // empty second page may follow.
    windowsPrinter();
    type("  4712");
    type("aok\n");
    key(gkey::PgDn);
    key(gkey::PgDn);
    type("j\n");
    ASSERT_TRUE(run([] { FOKK(); }));
    EXPECT_EQ(pages().size(), 1u) << "the Windows document ends with the one page written";
}

TEST_F(InsurerLetterTest, CostInvoiceWithAnOrderNumber) {
    // A case that exists: no order prompt, and the tables stay open afterwards.
    for (const Value& given : {Value("  4711"), Value(4711)}) {
        SCOPED_TRACE(given.isString() ? "text" : "number");
        restart();
        // FOKK keeps the caller's mask only when an order number is given and the mask opens the
        // tables the letter needs. It then declares no schdat of its own.
        vars::set("schdat", Value("1000100"));
        // No order number is typed, so the first keys already go to the address prompt.
        type("aok\n");
        key(gkey::PgDn);
        key(gkey::PgDn);
        type("j\n");
        ASSERT_TRUE(run([&given] { FOKK(given); }));
        // Area 1 holds the case table and area 5 the address directory. A caller goes on working
        // with them, so area 1 must also be the selected one.
        EXPECT_TRUE(table::areas().used(1));
        EXPECT_TRUE(table::areas().used(5));
        EXPECT_EQ(table::areas().selected(), 1);
        EXPECT_TRUE(vars::exists("cLPT")) << "no memory variable released";
    }

    // "!" at the key and "a" also keep the tables open.
    for (const char* leave : {"!\n", "aok\n"}) {
        SCOPED_TRACE(leave);
        restart();
        vars::set("schdat", Value("1000100"));
        type(leave);
        // "!" ends the run at the address prompt, while "a" is an answer to the confirmation and
        // needs both reads to be passed first.
        if (std::string(leave) != "!\n") {
            key(gkey::PgDn);
            key(gkey::PgDn);
            type("a");
        }
        ASSERT_TRUE(run([] { FOKK(Value("  4711")); }));
        EXPECT_TRUE(table::areas().used(5));
        EXPECT_EQ(table::areas().selected(), 1);
        EXPECT_EQ(at(0, 0, 80), space(80));
    }

    // A number that no case carries: the message, then the ordinary order prompt.
    restart();
    // Enter acknowledges the message. The number handed in counts for the first attempt only, so
    // the order field is then empty instead of offering 9999.
    type("\n");
    EXPECT_FALSE(run([] { FOKK(Value("  9999")); }));
    EXPECT_EQ(at(6, 19, 26), "Bitte Auftr-Nr eingeben : ");
    EXPECT_EQ(at(6, 46, 6), space(6));
    EXPECT_EQ(at(2, 9, 21), "Rechnung Krankenkasse");

    // "!" at the order prompt closes as without a number.
    restart();
    // chooseCase itself ends the run here, before the letter reaches the branch that keeps the
    // tables open for a caller.
    type("\n!\n");
    EXPECT_TRUE(run([] { FOKK(Value("  9999")); }));
    EXPECT_TRUE(nothingLeft());
}

// ---- death-grant application

TEST_F(InsurerLetterTest, DeathGrantApplicationPrintsTheCaseTheInsurerAndTheFirmFromTheSettings) {
    // The case has no first names and no client address, which shows how missing parts print: a
    // name keeps the blank that separates it from the first name, while an empty street or town
    // gives no cell.
    addCase(4712, {{"NAME", Value("Berg")},
                   {"ANSP_NAME", Value("Kuhn")},
                   {"GEB_DATUM", Value(makeDate(1950, 5, 6))},
                   {"GESTORBEN", Value(makeDate(2026, 3, 12))}});
    {
        auto t = table::Table::open(tablePath("vv"), table::OpenMode::Exclusive);
        t->appendBlank();  // an insurance letter of the case fills nothing
        t->put("AUFTRNR", Value(4712));
        t->put("VERSKZ", Value("AOK"));
        t->put("POL_BETRAG", Value(5000));
        t->close();
        // The firm's name and account are changed in the settings table before the run, which
        // proves that the payee lines are read from there. The other firm lines in the expected
        // page are those the table already holds. It is opened exclusively and must be closed
        // before the letter starts.
        auto s = table::Table::open(table::resolveTableName("C:\\XOTR\\MWSTDAT", ".dbf"), table::OpenMode::Exclusive);
        s->goTop();
        s->put("BESTNAME", Value("Bestattungen Schmitz"));
        s->put("BESTKTO", Value("987 654 321"));
        s->close();
    }
    windowsPrinter();
    type("  4712");
    type("aok\n");
    key(gkey::PgDn);
    type("j\n");
    ASSERT_TRUE(run(FOSTGELD));
    const auto p = pages();
    ASSERT_EQ(p.size(), 1u) << "one sheet";
    // Listed in printing order, the addressee block first. The firm's lines are filled up to fixed
    // widths, such as 35 characters for the name and 18 for the street, and the empty entry fields
    // print as blanks of their full width.
    const std::vector<C> expected{
        {5, 6, padR("AOK Rheinland", 30)},
        {6, 6, space(30)},
        {7, 6, padR("Kasernenstr. 61", 30)},
        {9, 6, padR("40213 Duesseldorf", 30)},
        {13, 25, " Berg"},  // no first name: a leading blank
        {13, 58, "06.05.1950"},
        {14, 27, space(20)},
        {14, 58, space(10)},
        {15, 27, space(20)},
        {15, 58, space(10)},
        {18, 24, "12.03.2026"},
        {20, 51, space(25)},
        {21, 51, space(25)},
        {25, 18, padR("Bestattungen Schmitz", 35)},
        {26, 14, "Am Ruhehain 7" + space(5)},
        {26, 48, "46325 Zuzezizavo"},
        {28, 14, "987 654 321"},
        {28, 48, "Sparkasse Zuzezizavo"},
        {29, 14, "Zuzezizavo "},
        {29, 48, "360 500 00"},
        {30, 14, "Tavo Morvellink"},
        {36, 15, space(28)},
        {39, 10, " Kuhn"},  // the client's empty street and town draw nothing
    };
    // The whole page is compared, so an extra cell, a missing one or a changed order fails as well
    // as a wrong text.
    EXPECT_EQ(p[0], expected);
    EXPECT_EQ(rec_->ops(print::RecordedOp::Kind::BeginDocument).size(), 1u);
    EXPECT_TRUE(nothingLeft());
}

TEST_F(InsurerLetterTest, DeathGrantApplicationKeepsTheEditsButRefreshesTheAddressAfterAReturn) {
    for (const char* answer : {"n", "J", "A"}) {
        SCOPED_TRACE(answer);
        restart();
        type("  4711");
        type("aok\n");
        // One Down reaches the first address line. The eleven after "XYZ" pass the other three
        // address lines and t1 to t7 and stop on t8, the first remark line.
        key(gkey::Down);
        type("XYZ");  // over the insurer's name
        for (int i = 0; i < 11; ++i) key(gkey::Down);
        type("Bemerkung");  // the first remark line
        key(gkey::PgDn);
        type(answer);
        // The address step runs again on every pass and loads the lines for the offered key, which
        // drops "XYZ". FOSTGELD does not refill its own fields on a return, so the remark stays.
        type("\n");  // the key offered again
        EXPECT_FALSE(run(FOSTGELD));
        EXPECT_EQ(at(2, 23, 13), "AOK Rheinland") << "the address lines come from the directory again";
        EXPECT_EQ(at(11, 23, 9), "Bemerkung") << "the other edits survive";
        EXPECT_EQ(at(6, 23, 9), "Anna Berg");
    }
}

}  // namespace
}  // namespace qvrx
