// The order control: the account statement text, its take-over step, the change routine, the
// control sheet and the dialog's moves between orders.
#include "orders/ordercontrol.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "platform/gui/textfit.h"

#include "case/form.h"
#include "data/catalogue.h"
#include "data/install.h"
#include "data/schema.h"
#include "data/stephold_testhelper.h"
#include "data/stepunderway_testhelper.h"
#include "data/stepwait.h"
#include "exchange/tfiles.h"
#include "orders/accountstatement.h"
#include "masterdata/browsedialog.h"
#include "orders/dunningblocks.h"
#include "orders/notehistory.h"
#include "masterdata/routines.h"
#include "orders/routines.h"
#include "output/output_testhelper.h"
#include "platform/core/codepage.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/gui/app.h"
#include "platform/gui/browse.h"
#include "platform/gui/controls.h"
#include "platform/gui/msgbox.h"
#include "platform/gui/qtkeys_testhelper.h"
#include "platform/print/fonts.h"
#include "platform/gui/script.h"
#include "platform/gui/style.h"
#include "platform/os/drives.h"
#include "platform/os/files.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/table/writestep.h"
#include "platform/term/boxlog.h"
#include "platform/term/input.h"
#include "state/session.h"
#include "state/settings.h"
#include "ui/helpers.h"

namespace qvrx {
namespace {

namespace gk = term::gkey;
namespace script = gui::script;

struct Line {
    double order;
    const char* rn;
    const char* art;
    const char* text;
    double eur;
};

struct Letter {
    double order;
    const char* bb;
    const char* name1;
    Date recorded;
    double policy;
    double paid;
    Date paidOn = {};
};

// The lines and letters of the small order 4711 (and one of 4712 each).
const std::vector<Line> kSmallLines = {{4711, " ", "1000", "Sarg Eiche", 10.004},
                                       {4711, " ", "1001", "Urne", 0},
                                       {4711, "1", "1500", "Altes Kennzeichen", 99},
                                       {4711, "2", "2000", "Kranz mit Schleife und einer sehr langen Widmung in Gold", 45.5},
                                       {4711, "A", "3000", "Grabpflege", 10.006},
                                       {4711, "0", "1600", "Noch aelter", 7},
                                       {4711, "3", "9999", "Friedhofsgebühr", 250},
                                       {4712, " ", "1000", "Andere", 1}};
// (The dates are read when a test asks for them, in the date format it set.)
std::vector<Letter> smallLetters() {
    return {{4711, " 1", "AOK Rheinland", ctod("05.03.2026"), 500, 600, ctod("10.03.2026")},
            {4711, " 2", "Allianz", ctod("06.03.2026"), 100, 0},
            {4712, " 1", "Andere Kasse", ctod("06.03.2026"), 1, 1}};
}

class OrderControlTest : public testing::OutputTest {
protected:
    void SetUp() override {
        gui::ensureApplication();
        OutputTest::SetUp();
        gui::desktop().overrideSize({800, 600});
        data::createInstallation();
        registerMasterdataRoutines();
        registerOrderRoutines();
        registerCaseRoutines();
        initSession();
        session().cPCNr.set(Value("3"));
        for (const auto& [name, value] :
             std::vector<std::pair<const char*, const char*>>{{"b_g", "BETRAGEU"}, {"b_b_g", "BEZ_BETREU"},
                                                              {"p_b_g", "POL_BETREU"}, {"r_b_1", "RECHBTR1EU"},
                                                              {"r_b_2", "RECHBTR2EU"}, {"r_b_1h", "RECHBETR1"},
                                                              {"r_b_2h", "RECHBETR2"}, {"w_g", "EUR"}})
            vars::setPublic(name, Value(value));
        settings().nAufSperre.set(0);
        script::clear();
        auto& wa = table::areas();
        wa.select(1);
        ASSERT_TRUE(wa.use("C:\\XOTR\\best", {.mode = table::OpenMode::Shared}));
        for (double n : {4711.0, 4712.0, 4713.0}) {
            wa.table()->appendBlank();
            wa.table()->put("AUFTRNR", Value(n));
            wa.table()->put("NAME", Value("Kaiser"));
            wa.table()->put("VORNAME", Value("Karl"));
        }
        wa.table()->goTop();
    }
    void TearDown() override {
        script::clear();
        for (auto& c : gui::desktop().childList()) c->destroy();
        table::areas().closeAll();
        settings().nAufSperre.release();
        settings().nTracking.release();
        settings().cSystem.release();
        unbindSession();
        OutputTest::TearDown();
    }
    static table::Table& area(int n) { return *table::areas().table(n); }
    static void put(const char* field, Value v) {
        area(1).put(field, std::move(v));
        area(1).commit();
        area(1).unlockAll();
    }
    // Order lines in area 3 and insurance letters in area 2, each under its index by order.
    static void lines(const std::vector<Line>& rows) {
        auto& wa = table::areas();
        wa.select(3);
        ASSERT_TRUE(wa.use("C:\\XOTR\\auftr", {.mode = table::OpenMode::Exclusive}));
        int zeile = 0;
        for (const Line& l : rows) {
            wa.table()->appendBlank();
            wa.table()->put("AUFTRNR", Value(l.order));
            wa.table()->put("RN", Value(l.rn));
            wa.table()->put("ZEILE", Value(str(++zeile, 2)));
            wa.table()->put("ZUGR_Z_ST", Value(l.art));
            wa.table()->put(std::string(l.rn) == "3" ? "BEZEICHF1" : "BEZEICH", Value(l.text));
            wa.table()->put("BETRAGEU", Value(l.eur));
        }
        indexed(3, "auftr", "xaufauf");
    }
    static void letters(const std::vector<Letter>& rows) {
        auto& wa = table::areas();
        wa.select(2);
        ASSERT_TRUE(wa.use("C:\\XOTR\\vv", {.mode = table::OpenMode::Exclusive}));
        for (const Letter& l : rows) {
            wa.table()->appendBlank();
            wa.table()->put("AUFTRNR", Value(l.order));
            wa.table()->put("BB", Value(l.bb));
            wa.table()->put("NAME1", Value(l.name1));
            wa.table()->put("ERF_DATUM", Value(l.recorded));
            wa.table()->put("POL_BETREU", Value(l.policy));
            wa.table()->put("BEZ_BETREU", Value(l.paid));
            if (!l.paidOn.empty()) wa.table()->put("BEZ_AM", Value(l.paidOn));
        }
        indexed(2, "vv", "xvvauf");
    }
    static void indexed(int n, const char* table, const char* index) {
        auto& wa = table::areas();
        wa.select(n);
        wa.table()->createIndex(table::resolveTableName(std::string("C:\\XOTR\\") + index, ".ntx"),
                                table::Expr(data::findIndex(index)->key));
        wa.close(n);
        ASSERT_TRUE(wa.use(std::string("C:\\XOTR\\") + table, {.indexes = {std::string("C:\\XOTR\\") + index}}));
        wa.select(1);
    }
    static std::vector<std::string> split(const std::string& text) {
        std::vector<std::string> out;
        std::size_t start = 0;
        for (std::size_t p; (p = text.find("\r\n", start)) != std::string::npos; start = p + 2)
            out.push_back(text.substr(start, p - start));
        out.push_back(text.substr(start));
        return out;
    }
    void smallOrder() {
        put("RECHBTR1EU", Value(10.0));
        put("RECHBETR1", Value(10.0));
        put("RECHBETR2", Value(250.0));
        lines(kSmallLines);
        letters(smallLetters());
    }
};

const std::vector<std::string> kSmallOrder = {
    "                                                    Rechnung JETZT: | ->letzter Druck hatte ",
    "                                                                        eine andere Summe: <-",
    "1000   Sarg Eiche....................................   10.00",
    "1001   Urne..........................................    0.00",
    "1600   Noch aelter...................................    7.00",
    "1500   Altes Kennzeichen.............................   99.00",
    "unsere Rechnung über Leistungen I  _____________________    116.00          10.00<-",
    "2000   Kranz mit Schleife und einer sehr langen Widm.   45.50",
    "unsere Rechnung über Leistungen II _____________________     45.50           0.00<-",
    "3000   Grabpflege....................................   10.01",
    "unsere Rechnung über Leistungen III_____________________     10.01          10.00<-",
    "9999   Friedhofsgebühr...............................  250.00",
    "unsere Auslagen aus Fremdleistungen_____________________    250.00",
    "------------------------------------------------------------------ ",
    "Summe der Rechnungen                                        421.51",
    "                                                                  ",
    "Versicherungen:                                                   ",
    "Name                          Erf-Dat   Pol-EUR  bez.am    bez-EUR",
    "------------------------------------------------------------------",
    "AOK Rheinland                  05.03.    500.00  10.03.     600.00 - 1",
    "Allianz                        06.03.    100.00    .  .       0.00 - 2",
    "------------------------------------------------------------------ ",
    "Summe der Versicherungen/Zahlungen                          600.00",
    "------------------------------------------------------------------ ",
    "Total-Saldo dieses Auftrages                               -178.49",
    "==================================================================",
};

TEST_F(OrderControlTest, StatementOfASmallOrder) {
    smallOrder();
    table::areas().select(5);
    const AccountStatement s = accountStatement("  4711");
    EXPECT_EQ(split(s.text), kSmallOrder);
    EXPECT_FALSE(s.text.ends_with("\r\n"));  // the last rule has no line break
    EXPECT_EQ(table::areas().selected(), 5);
    // Section I as the invoice counts it: " ", "0" and "1".
    EXPECT_DOUBLE_EQ(s.sum, 10.004 + 7 + 99 + 45.5 + 10.006);
    EXPECT_DOUBLE_EQ(s.outside, 250);
    EXPECT_DOUBLE_EQ(s.paid, 600);
    EXPECT_NEAR(s.balance, -178.49, 1e-9);  // more paid than invoiced
}

// The panes that show a statement are sized, or their font chosen, by its widest line: a line's
// CR LF (or LF) is no part of it, the last line counts without a line end, and the header's
// widest line is its second one, the "<-" of the last print's column in its 93rd column.
TEST(StatementPixels, TheWidestLineWithoutItsLineEnd) {
    gui::ensureApplication();
    struct Case {
        const char* name;
        std::string text;
        std::string widest;  // the widest line as the pane shows it
    };
    const std::string wide(70, 'x');
    const Case cases[] = {
        {"CR LF", "ab\r\n" + wide + "\r\nabc", wide},
        {"the last line without an end", "ab\r\ncd\r\n" + wide, wide},
        {"LF", "ab\n" + wide + "\n", wide},
        {"empty", "", ""},
        {"the header", statementHeader(), std::string(72, ' ') + "eine andere Summe: <-"},
    };
    for (const char* font : {"7.Courier", "9.Courier"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(font) + " / " + c.name);
            EXPECT_EQ(statementPixels(font, c.text), gui::textPixels(font, c.widest));
        }
    }
}

TEST_F(OrderControlTest, OrderWithoutLinesOrLettersShowsTheFootersWithZero) {
    put("RECHBTR1EU", Value(5.0));
    lines({{4712, " ", "1000", "Andere", 1}});
    letters({});
    const auto rows = split(accountStatement("  4711").text);
    ASSERT_EQ(rows.size(), 17u);
    EXPECT_EQ(rows[2], "unsere Rechnung über Leistungen I  _____________________      0.00           5.00<-");
    EXPECT_EQ(rows[3], "unsere Rechnung über Leistungen II _____________________      0.00");
    EXPECT_EQ(rows[4], "unsere Rechnung über Leistungen III_____________________      0.00");
    EXPECT_EQ(rows[5], "unsere Auslagen aus Fremdleistungen_____________________      0.00");
    EXPECT_EQ(rows[15], "Total-Saldo dieses Auftrages                                  0.00");
}

TEST_F(OrderControlTest, DunningStatementAndAmountOfTheCase) {
    smallOrder();
    PrivateScope scope;
    for (const char* n : {"cString", "nSummeI", "nSummeII", "nSumme", "nASum", "nVSum", "nGSum"})
        scope.declare(n, Value());
    scope.declare("nMahnGeb", Value(5.0));
    table::areas().select(5);
    EXPECT_EQ(MAHNTAB2(), accountStatement("  4711").text);
    EXPECT_EQ(vars::get("cString").str(), accountStatement("  4711").text);
    EXPECT_EQ(table::areas().selected(), 5);
    // the open remainder: 171.51 invoiced + 250 outside - 600 paid + 5 fee
    EXPECT_EQ(TABELLE("B", "in Höhe von"), "   -173.49 EUR");
    EXPECT_NEAR(vars::get("nGSum").numOr(0), -173.49, 1e-9);
    const std::string table = TABELLE("T", "x");
    EXPECT_NE(table.find("unsere Rechnung über Leistungen III      10.01\r\n"), std::string::npos);
    EXPECT_NE(table.find("Gebühr für diese Mahnung                  5.00\r\n"), std::string::npos);
}

// Another workstation's save of order 4711: the coffin's line (10.00) to kSavedCoffin and the
// first letter's payment (600.00) to kSavedPayment, a line of kAppendedLine and a letter paid with
// kAppendedPayment appended, all in one write step; `at` runs while the step stands so, before its
// commit (a thread of this process, as a workstation beside the order control).
constexpr double kSavedCoffin = 700, kSavedPayment = 900, kAppendedLine = 1000, kAppendedPayment = 2000;
void colleagueSavingOrder(const std::function<void()>& at) {
    const auto file = [](const char* name, const char* ext) {
        return table::resolveTableName(std::string("C:\\XOTR\\") + name, ext);
    };
    const std::filesystem::path lines = file("auftr", ".dbf"), letters = file("vv", ".dbf");
    const std::filesystem::path lineIndex = file("xaufauf", ".ntx"), letterIndex = file("xvvauf", ".ntx");
    testing::whileAStepIsUnderWay(lines.parent_path(), "Auftrag speichern", [&] {
        auto l = table::Table::open(lines, table::OpenMode::Shared);
        l->addIndex(lineIndex);
        auto v = table::Table::open(letters, table::OpenMode::Shared);
        v->addIndex(letterIndex);
        l->lock(1);
        l->goTo(1);
        l->put("BETRAGEU", Value(kSavedCoffin));
        l->commit();
        l->appendBlank();
        l->put("AUFTRNR", Value(4711.0));
        l->put("RN", Value(" "));
        l->put("ZEILE", Value(" 9"));
        l->put("ZUGR_Z_ST", Value("1002"));
        l->put("BEZEICH", Value("Kerzen"));
        l->put("BETRAGEU", Value(kAppendedLine));
        l->commit();
        v->lock(1);
        v->goTo(1);
        v->put("BEZ_BETREU", Value(kSavedPayment));
        v->commit();
        v->appendBlank();
        v->put("AUFTRNR", Value(4711.0));
        v->put("BB", Value(" 3"));
        v->put("NAME1", Value("Barmer"));
        v->put("BEZ_BETREU", Value(kAppendedPayment));
        v->commit();
    }, at);
}

// The figure a text gives after `label` on the first row that holds it ("" when none does).
std::string figureAfter(const std::string& text, const std::string& label) {
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string row = text.substr(start, end - start);
        if (const std::size_t at = row.find(label); at != std::string::npos) {
            const std::string rest = allTrim(row.substr(at + label.size()));
            return rest.substr(0, rest.find_first_of(" \r_"));
        }
        start = end + 1;
    }
    return {};
}

// Beside another workstation's save of the order under way (a line and a letter changed, a line
// and a letter appended, nothing committed), the statement the order control shows, the control
// sheet it prints and the amounts of the dunning letter give the order's committed figures, summed
// here from the lines and letters that stand, and wait for nothing; once the save has committed,
// they give its figures. (Before, they gave the save's changed and appended lines and letters.)
TEST_F(OrderControlTest, BesideASaveUnderWayTheStatementAndTheDunningAmountsShowWhatWasCommitted) {
    testing::PauseCount waits;
    smallOrder();
    PrivateScope scope;
    scope.declare("cAufP", Value(std::string()));
    scope.declare("cString", Value(std::string()));
    scope.declare("aEditControls", Value::array());
    for (const char* n : {"nVSum", "nASum", "nGSum", "nSumme", "nSummeI", "nSummeII"}) scope.declare(n, Value(0.0));
    scope.declare("nMahnGeb", Value(0.0));
    vars::setPublic("cDrucker", Value("HP"));

    // What the order's lines (of every section and the outside costs) and letters add up to.
    struct Figures {
        double invoiced = 0, paid = 0;
    };
    const auto figuresOf = [](const std::vector<Line>& lines, const std::vector<Letter>& letters) {
        const std::set<std::string> sections = {" ", "0", "1", "2", "A", "3"};
        Figures f;
        for (const Line& l : lines)
            if (l.order == 4711 && sections.count(l.rn)) f.invoiced += l.eur;
        for (const Letter& l : letters)
            if (l.order == 4711) f.paid += l.paid;
        return f;
    };
    std::vector<Line> savedLines = kSmallLines;
    std::vector<Letter> savedLetters = smallLetters();
    savedLines[0].eur = kSavedCoffin;
    savedLines.push_back({4711, " ", "1002", "Kerzen", kAppendedLine});
    savedLetters[0].paid = kSavedPayment;
    savedLetters.push_back({4711, " 3", "Barmer", {}, 0, kAppendedPayment});
    const Figures committed = figuresOf(kSmallLines, smallLetters()), saved = figuresOf(savedLines, savedLetters);

    // Each way the figures reach the clerk or the paper: the text, and the figure after each label.
    const auto sheet = [this] {
        std::string out;
        const auto jobs = spooledJobs();
        if (jobs.empty()) return out;
        for (const auto& page : pagesOf(jobs.back()))
            for (const auto& row : page) out += cp::toUtf8(row, cp::CodePage::Cp850) + "\n";
        return out;
    };
    struct Case {
        const char* name;
        std::function<std::string()> print;
        std::vector<std::pair<const char*, double Figures::*>> sums;  // nullptr: the balance
    };
    const std::vector<Case> cases = {
        {"Kontrollrechnung im Fenster",
         [] {
             vars::set("cAufP", Value(std::string()));
             KONTRRECH2("  4711");
             return vars::get("cString").str();
         },
         {{"Summe der Rechnungen", &Figures::invoiced},
          {"Summe der Versicherungen/Zahlungen", &Figures::paid},
          {"Total-Saldo dieses Auftrages", nullptr}}},
        {"Kontrollblatt gedruckt",
         [&] {
             KONTRDRUCK(vars::get("cString").str());
             return sheet();
         },
         {{"Summe der Rechnungen", &Figures::invoiced},
          {"Summe der Versicherungen/Zahlungen", &Figures::paid},
          {"Total-Saldo dieses Auftrages", nullptr}}},
        {"Mahnung, Betrag", [] { return "Betrag " + TABELLE("B", "in Höhe von"); }, {{"Betrag", nullptr}}},
        {"Mahnung, Tabelle", [] { return TABELLE("T", "x"); },
         {{"Summe der Rechnungen", &Figures::invoiced},
          {"Bisher eingegangene Zahlungen", &Figures::paid},
          {"Noch offen stehender Restbetrag", nullptr}}},
    };
    const auto check = [&](const Figures& f, bool underWay) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (underWay ? ", Speichern unterwegs" : ", gespeichert"));
            const std::string text = c.print();
            for (const auto& [label, sum] : c.sums)
                EXPECT_EQ(figureAfter(text, label), allTrim(str(sum ? f.*sum : f.invoiced - f.paid, 10, 2)))
                    << label << "\n" << text;
            if (!underWay) continue;
            for (const char* ofTheSave : {"Kerzen", "Barmer", "700.00", "900.00", "1000.00", "2000.00"})
                EXPECT_EQ(text.find(ofTheSave), std::string::npos) << ofTheSave << "\n" << text;
        }
    };
    colleagueSavingOrder([&] { check(committed, true); });
    EXPECT_EQ(waits.pauses(), 0);
    check(saved, false);
}

// A statement whose order cannot be read as committed within the bound (a journal under way that
// cannot be read) says so in place of its figures: no amount in the statement, none in the dunning
// amounts, and no sum left for the dialogs. Readable again, the figures come at once.
TEST_F(OrderControlTest, AStatementWhoseOrderCannotBeReadAsCommittedShowsNoFigure) {
    testing::PauseCount waits;
    smallOrder();
    PrivateScope scope;
    for (const char* n : {"nVSum", "nASum", "nGSum", "nSumme", "nSummeI", "nSummeII"}) scope.declare(n, Value(0.0));
    scope.declare("nMahnGeb", Value(5.0));
    const data::StepWaitBound bound(1);
    auto journal = std::make_unique<testing::UnreadableJournal>(table::resolveTableName("C:\\XOTR\\auftr", ".dbf").parent_path());
    const AccountStatement s = accountStatement("  4711");
    EXPECT_TRUE(s.unread);
    EXPECT_GT(waits.pauses(), 0);
    const std::vector<std::string> said = {"Nicht gelesen: der Auftrag wird gerade gespeichert.",
                                           "Keine Beträge - bitte später noch einmal aufrufen."};
    const std::vector<std::string> rows = split(s.text);
    ASSERT_EQ(rows.size(), 4u) << s.text;
    EXPECT_EQ(std::vector<std::string>(rows.begin() + 2, rows.end()), said);
    for (const std::string& amounts : {TABELLE("B", "in Höhe von"), TABELLE("T", "x")}) {
        EXPECT_EQ(split(amounts), said);
        EXPECT_EQ(amounts.find_first_of("0123456789"), std::string::npos) << amounts;
    }
    for (const char* n : {"nVSum", "nASum", "nGSum", "nSumme", "nSummeI", "nSummeII"}) EXPECT_TRUE(vars::get(n).isNil()) << n;

    journal.reset();
    waits.reset();
    EXPECT_EQ(split(accountStatement("  4711").text), kSmallOrder);
    EXPECT_EQ(waits.pauses(), 0);
}

TEST_F(OrderControlTest, TakeOverBuildsOnlyForAnotherOrder) {
    smallOrder();
    PrivateScope scope;
    scope.declare("cAufP", Value(std::string()));
    scope.declare("cString", Value(std::string()));
    scope.declare("aEditControls", Value::array());
    for (const char* n : {"nVSum", "nASum", "nGSum", "nSumme", "nSummeI", "nSummeII"}) scope.declare(n, Value(0.0));
    EXPECT_TRUE(KONTRRECH2("  4711"));
    EXPECT_EQ(split(vars::get("cString").str()), kSmallOrder);
    EXPECT_EQ(rTrim(area(1).get("STERN").str()), "3");  // the case is entered
    EXPECT_NEAR(vars::get("nGSum").num(), -178.49, 1e-9);
    EXPECT_DOUBLE_EQ(vars::get("nVSum").num(), 600);
    EXPECT_DOUBLE_EQ(vars::get("nASum").num(), 250);
    EXPECT_DOUBLE_EQ(vars::get("nSummeII").num(), 45.5);

    // The same key again reads nothing: a changed line does not show.
    area(3).goTop();
    area(3).put("BETRAGEU", Value(99.0));
    area(3).commit();
    EXPECT_TRUE(KONTRRECH2("  4711"));
    EXPECT_EQ(split(vars::get("cString").str()), kSmallOrder);
    // The same digits written otherwise are another key: built again.
    EXPECT_TRUE(KONTRRECH2("4711  "));
    EXPECT_EQ(vars::get("cAufP").str(), "4711  ");

    // An order whose case cannot be entered (another one is held) keeps the text shown.
    const std::string before = vars::get("cString").str();
    area(1).skip(1);
    EXPECT_TRUE(KONTRRECH2("  4712"));
    EXPECT_EQ(vars::get("cString").str(), before);
    EXPECT_EQ(vars::get("cAufP").str(), "  4712");
}

TEST_F(OrderControlTest, ChangeRoutineComparesTheMarkerExactly) {
    struct Case {
        const char* own;
        const char* stern;
        int answer;
    };
    const Case cases[] = {{"3", "3", 0}, {"3", "4", 2}, {"3", "", 2}, {"", "4", 2}, {"", "", 0}, {"3", "*", 2}};
    // A case another workstation holds is refused with the one held-case box.
    std::vector<std::string> boxes;
    const auto previous = term::setBoxWatcher([&](const term::ShownBox& b) { boxes.push_back(b.text); });
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.own) + "/" + c.stern);
        session().cPCNr.set(Value(c.own));
        put("STERN", Value(c.stern));
        if (c.answer != 0) script::answerMessageBox(gui::mb::ResOk);
        EXPECT_EQ(routines::call("KSPERR", {Value::array()}).num(), c.answer);
        EXPECT_EQ(script::remaining(), 0u);
    }
    term::setBoxWatcher(previous);
    // A case not marked for this workstation is refused with a box of its own.
    const std::string notOpened = "Der Auftrag ist an diesem Arbeitsplatz nicht zum Bearbeiten geöffnet; die Eingabe "
                                  "bleibt stehen.";
    EXPECT_EQ(boxes, (std::vector<std::string>{heldCaseText("4"), notOpened, heldCaseText("4"), heldCaseText("*")}));
}

TEST_F(OrderControlTest, ControlSheetOnThePort) {
    put("ANSP_VNAME", Value("Erika"));
    put("ANSP_NAME", Value("Kaiser"));
    put("ANSP_BEZ", Value("Tochter"));
    put("ANSP_TELP", Value("0201 123"));
    put("GESTORBEN", Value(ctod("01.03.2026")));
    const std::string head = "     Kontrollübersicht für Auftrag   4711   - gedruckt am: " + dtoc(today());
    const std::string longLine = "Wort " + replicate("abcdefghi ", 9) + "Ende!";  // 100 characters
    struct Case {
        std::string text;
        std::vector<std::string> statementRows;
    };
    const Case cases[] = {
        {"", {}},
        {"erste\r\n" + longLine + "\r\nletzte",
         {"erste", rTrim(left(longLine, 75)), "abcdefghi abcdefghi Ende!", "letzte"}},
    };
    vars::setPublic("cDrucker", Value("HP"));
    for (const Case& c : cases) {
        const std::size_t before = spooledJobs().size();
        table::areas().select(1);
        EXPECT_TRUE(routines::call("KONTRDRUCK", {Value(c.text), Value()}).logical());
        EXPECT_EQ(table::areas().selected(), 1);
        EXPECT_FALSE(table::areas().used(20));
        const auto jobs = spooledJobs();
        ASSERT_EQ(jobs.size(), before + 1);
        EXPECT_EQ(std::count(jobs.back().begin(), jobs.back().end(), '\f'), 1);  // one sheet ejected
        const auto pages = pagesOf(jobs.back());
        ASSERT_GE(pages.size(), 1u);
        std::vector<std::string> rows;
        for (const auto& r : pages[0]) rows.push_back(rTrim(cp::toUtf8(r, cp::CodePage::Cp850)));
        // Rows and columns count from 0: row 2 is the third line, column 5 follows five blanks.
        std::vector<std::string> expected = {"", "", head, "", "     Verstorbener:    Karl Kaiser",
                                             "     Sterbe-Datum:    01.03.2026",
                                             "     Ansprechpartner: Erika Kaiser, Tochter", "     Telefon:         0201 123"};
        if (!c.statementRows.empty()) expected.push_back("");
        if (!c.statementRows.empty()) expected.push_back("");
        for (const auto& s : c.statementRows) expected.push_back("     " + s);
        while (!rows.empty() && rows.back().empty()) rows.pop_back();
        EXPECT_EQ(rows, expected);
    }
}

// Each line of the statement on one row of the 79 columns of the sheet: the head gives up the
// blanks before its text, a footer with the last print's total a few blanks of its widest gap;
// only a line of words too long for the sheet is wrapped at word ends, as a paragraph.
TEST_F(OrderControlTest, SheetRowsKeepEachLineOfTheStatementOnOneRow) {
    const std::string longLine = "Wort " + replicate("abcdefghi ", 9) + "Ende!";
    struct Case {
        std::string line;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {kSmallOrder[0], {std::string(40, ' ') + "Rechnung JETZT: | ->letzter Druck hatte"}},
        {kSmallOrder[1], {std::string(58, ' ') + "eine andere Summe: <-"}},
        {kSmallOrder[8], {"unsere Rechnung über Leistungen II _____________________     45.50       0.00<-"}},
        {kSmallOrder[4], {kSmallOrder[4]}},
        {longLine, {rTrim(left(longLine, 75)), "abcdefghi abcdefghi Ende!"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(sheetRows(c.line, 79), c.rows);
    }
    std::string whole;
    for (const std::string& l : kSmallOrder) whole += (whole.empty() ? "" : "\r\n") + l;
    const auto rows = sheetRows(whole, 79);
    ASSERT_EQ(rows.size(), kSmallOrder.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_LE(len(rows[i]), 79u) << rows[i];
        // The words of every line stay, in their order.
        EXPECT_EQ(allTrim(rows[i]).substr(0, 8), allTrim(kSmallOrder[i]).substr(0, 8));
    }
}

TEST_F(OrderControlTest, ControlSheetOnTheWindowsPrinterFitsThePage) {
    vars::setPublic("cDrucker", Value("HP"));
    vars::setPublic("cLPT", Value("LPTA"));
    const std::string wide = replicate("Rechnung ", 8) + "1234567";  // 79 characters
    ASSERT_EQ(len(wide), 79u);
    const std::string text = "kurz\r\n" + wide + "\r\n" + "Wort " + replicate("abcdefghi ", 9) + "Ende!";
    struct Case {
        const char* fonts;  // the job's font list entry 1 ("" none)
    };
    for (const Case& c : {Case{""}, Case{"12.Courier New"}, Case{"14.Courier New Fett"}, Case{"10.Courier New"}}) {
        SCOPED_TRACE(c.fonts);
        const Value fonts = *c.fonts ? Value::array({Value(c.fonts)}) : Value::array();
        vars::setPublic("aFonts", fonts);
        table::areas().select(1);
        EXPECT_TRUE(KONTRDRUCK(text));
        // The job's font list is as it was.
        EXPECT_TRUE(vars::get("aFonts").identical(fonts));
        const auto texts = recorded(print::RecordedOp::Kind::Text);
        ASSERT_FALSE(texts.empty());
        const int document = texts.back().document;
        double widest = 0;
        std::vector<std::pair<double, std::string>> rows;
        for (const auto& op : texts) {
            if (op.document != document) continue;
            // Each line as printed, the blanks that pad it to 79 columns included.
            const double end = op.at.x + print::textAdvance(op.font, op.text);
            // Inside the printable area (to 205 mm) and clear of the sheet's right margin of
            // 10 mm (the A4 sheet's 210 mm less 10).
            EXPECT_LE(end, 2100 - 100) << op.text;
            widest = std::max(widest, end);
            rows.emplace_back(op.at.y, rTrim(op.text));
        }
        // The widest line fills most of the width (the font is not made smaller than needed).
        EXPECT_GT(widest, 2100 - 100 - 200);
        // The 79 columns are kept: the full line stands whole on its row of the grid.
        ASSERT_GE(rows.size(), 8u);
        EXPECT_EQ(rows[6].second, wide);
        EXPECT_DOUBLE_EQ(rows[6].first, (kTop - kBottom) - 100 - 11 * 42);
        // A font that fits already is kept.
        if (std::string(c.fonts) == "10.Courier New") EXPECT_EQ(texts.back().font.compoundName(), "10.Courier New");
        else EXPECT_LT(texts.back().font.points, 12.0);
    }
    vars::setPublic("cLPT", Value("LPT1"));
}

// A statement longer than the sheet goes on on a second page under the sheet's first line, and no
// line prints below the bottom of the printable area.
TEST_F(OrderControlTest, ALongControlSheetGoesOnOnASecondPage) {
    vars::setPublic("cDrucker", Value("HP"));
    vars::setPublic("cLPT", Value("LPTA"));
    std::string text;
    for (int i = 1; i <= 90; ++i) text += "Zeile " + std::to_string(i) + "\r\n";
    table::areas().select(1);
    EXPECT_TRUE(KONTRDRUCK(text));
    const auto texts = recorded(print::RecordedOp::Kind::Text);
    ASSERT_FALSE(texts.empty());
    const int document = texts.back().document;
    std::vector<std::string> lines;
    std::map<int, std::string> firstOfPage;
    for (const auto& op : texts) {
        if (op.document != document) continue;
        if (!allTrim(op.text).empty()) {
            EXPECT_GE(op.at.y - print::fontMetrics(op.font).descent, kBottom) << op.text << " auf Seite " << op.page;
        }
        if (!firstOfPage.count(op.page)) firstOfPage[op.page] = rTrim(op.text);
        if (rTrim(op.text).rfind("Zeile ", 0) == 0) lines.push_back(rTrim(op.text));
    }
    ASSERT_EQ(firstOfPage.size(), 2u);
    EXPECT_EQ(firstOfPage[2], rTrim(firstOfPage[1]) + "   - Seite 2");
    // Every line of the statement once, in its order.
    ASSERT_EQ(lines.size(), 90u);
    for (int i = 1; i <= 90; ++i) EXPECT_EQ(lines[std::size_t(i - 1)], "Zeile " + std::to_string(i));
    vars::setPublic("cLPT", Value("LPT1"));
}

TEST_F(OrderControlTest, ControlSheetOffsetsByPrinterKind) {
    auto t = table::Table::open(table::resolveTableName("C:\\XOTR\\drubef", ".dbf"), table::OpenMode::Exclusive);
    t->goTop();
    t->put("EPRES5", Value("050060030015"));
    t->put("HPRES5", Value("100 01  2021"));
    t->close();
    struct Case {
        const char* kind;
        double poffY, poffX, ppZ, ppS;
    };
    const Case cases[] = {{"EPSON", 50, 60, 30, 15}, {"EP", 50, 60, 30, 15}, {"HP", 100, 1, 2, 21}, {"", 100, 1, 2, 21},
                          {"ep", 100, 1, 2, 21}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        vars::setPublic("cDrucker", Value(c.kind));
        KONTRDRUCK("");
        EXPECT_EQ(vars::get("nPoffY").num(), c.poffY);
        EXPECT_EQ(vars::get("nPoffX").num(), c.poffX);
        EXPECT_EQ(vars::get("nPpZ").num(), c.ppZ);
        EXPECT_EQ(vars::get("nPpS").num(), c.ppS);
    }
}

gui::RecordEditor* editorOf(gui::Part* p) {
    while (p && !dynamic_cast<gui::RecordEditor*>(p)) p = p->parent();
    return dynamic_cast<gui::RecordEditor*>(p);
}

TEST_F(OrderControlTest, DialogMovesAndLeavesTheFormOnTheLastOrder) {
    smallOrder();
    settings().nTracking.set(1);
    settings().cSystem.set("1");
    PrivateScope formScope;
    formScope.declare("aButK", Value::array());
    ASSERT_TRUE(routines::call("REIN_IN_AUFTRAG").logical());
    ASSERT_EQ(rTrim(area(1).get("STERN").str()), "3");
    std::string shown;
    script::run([&] {
        auto* mle = dynamic_cast<gui::Mle*>(partVariable("oMle"));
        ASSERT_NE(mle, nullptr);
        shown = mle->editBuffer();
        EXPECT_EQ(vars::get("aButK").arrayLen(), 4u);
        auto* dlg = gui::topModal();
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(dlg->title, "Kontroll-Übersicht für einzelnen Auftrag");
    });
    script::key(gk::PgDn);
    script::run([&] {
        EXPECT_EQ(area(1).get("AUFTRNR").num(), 4712);
        EXPECT_EQ(rTrim(area(1).get("STERN").str()), "3");
        EXPECT_NE(dynamic_cast<gui::Mle*>(partVariable("oMle"))->editBuffer(), shown);
    });
    // Status is stored for the case this workstation holds, refused for another's.
    script::typeInto("STATUSTEXT", "bezahlt");
    script::run([&] { EXPECT_TRUE(editorOf(script::find("STATUSTEXT"))->save()); });
    script::run([&] {
        area(1).put("STERN", Value("4"));
        area(1).commit();
    });
    script::typeInto("STATUSTEXT", "offen");
    script::run([&] {
        EXPECT_FALSE(editorOf(script::find("STATUSTEXT"))->save());
        area(1).put("STERN", Value("3"));
        area(1).commit();
    });
    script::answerMessageBox(gui::mb::ResOk);  // held by another workstation: refused with its box
    // The refused status stays typed; leaving asks about it, and No gives it up.
    script::activate("Ende");
    script::answerMessageBox(gui::mb::ResNo);
    EXPECT_TRUE(AUFTRKONTROLLE(nullptr));
    EXPECT_EQ(area(1).get("AUFTRNR").num(), 4712);
    EXPECT_EQ(rTrim(area(1).get("STERN").str()), "3");
    EXPECT_EQ(rTrim(area(1).get("STATUSTEXT").str()), "bezahlt");
    EXPECT_EQ(script::find("STATUSTEXT"), nullptr);  // the window is gone with its controls
    // The stored status goes to the other offices: one triple, its after state with the status;
    // the refused edit and the occupancy markers are no change.
    auto tf = table::Table::open(table::resolveTableName("C:\\XOTR\\tbest", ".dbf"), table::OpenMode::Shared, true);
    ASSERT_TRUE(tf);
    ASSERT_EQ(tf->lastRec(), 3u);
    tf->goTo(2);
    EXPECT_EQ(tf->get("AUFTRNR").num(), 4712);
    EXPECT_EQ(rTrim(tf->get("STATUSTEXT").str()), "bezahlt");
    area(1).goTop();
    EXPECT_EQ(rTrim(area(1).get("STERN").str()), "");  // the first order was left
    EXPECT_EQ(vars::get("aButK").arrayLen(), 0u);
}

// The store of a typed status given up inside its step (another workstation takes the cases'
// transfer table once the step has begun and holds it past the bound, so that the recording
// after the store gives up): whichever way off the case asked to store it ("Ende", PgDn), the
// clerk is told once, the control stays open on the case with the status typed and nothing
// stored or sent; the next "Ende" stores it and sends it.
TEST_F(OrderControlTest, AStoreGivenUpInsideItsStepKeepsTheControlOpenWithTheTypedStatus) {
    smallOrder();
    settings().nTracking.set(1);
    settings().cSystem.set("1");
    const std::filesystem::path transfer = table::resolveTableName("C:\\XOTR\\tbest", ".dbf");
    table::Table::create(transfer, exchange::transferStructureOf(data::tableStructure("best")));
    PrivateScope formScope;
    formScope.declare("aButK", Value::array());
    ASSERT_TRUE(routines::call("REIN_IN_AUFTRAG").logical());
    std::vector<std::string> told;
    const data::GaveUpTeller previous = data::setGaveUpTeller([&told](const std::string& text) { told.push_back(text); });
    // The status as stored in the case 4711, read apart from the control's own work area.
    const auto storedStatus = [] {
        auto t = table::Table::open(table::resolveTableName("C:\\XOTR\\best", ".dbf"), table::OpenMode::Shared, true);
        t->goTop();
        return rTrim(t->get("STATUSTEXT").str());
    };
    const auto sent = [&transfer] {
        auto t = table::Table::open(transfer, table::OpenMode::Shared, true);
        std::vector<std::string> out;
        for (std::uint32_t r = 1; t && r <= t->lastRec(); ++r) {
            t->goTo(r);
            if (const std::string status = rTrim(t->get("STATUSTEXT").str()); !status.empty()) out.push_back(status);
        }
        return out;
    };
    struct Way {
        const char* name;
        std::function<void()> take;
        const char* status;
    };
    const std::vector<Way> ways = {
        {"Ende", [] { script::activate("Ende"); }, "telefoniert"},
        {"PgDn", [] { script::key(gk::PgDn); }, "zurückgerufen"},
    };
    std::string before;
    for (const Way& w : ways) {
        SCOPED_TRACE(w.name);
        told.clear();
        before = storedStatus();
        const std::vector<std::string> sentBefore = sent();
        std::vector<std::string> sentMeanwhile;
        std::string shownMeanwhile, storedMeanwhile;
        double caseMeanwhile = 0;
        {
            testing::HeldAtFirstWriteOfAStep other(transfer);
            script::run([&w] { dynamic_cast<gui::Sle*>(script::find("STATUSTEXT"))->setData(w.status); });
            w.take();
            script::answerMessageBox(gui::mb::ResYes);  // store what was typed
            script::run([&] {
                EXPECT_TRUE(other.held());
                auto* status = script::find("STATUSTEXT");
                ASSERT_NE(status, nullptr);
                shownMeanwhile = rTrim(dynamic_cast<gui::Sle*>(status)->editBuffer());
                caseMeanwhile = area(1).get("AUFTRNR").num();
                storedMeanwhile = storedStatus();
                other.letGo();
                sentMeanwhile = sent();
            });
            script::activate("Ende");
            script::answerMessageBox(gui::mb::ResYes);
            EXPECT_TRUE(AUFTRKONTROLLE(nullptr));
        }
        EXPECT_EQ(script::remaining(), 0u);
        script::clear();
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].rfind("Der Auftrag wurde nicht gespeichert. Das Eingegebene steht noch in der Maske.", 0), 0u)
            << told[0];
        EXPECT_EQ(shownMeanwhile, w.status);
        EXPECT_EQ(caseMeanwhile, 4711);
        EXPECT_EQ(storedMeanwhile, before);
        EXPECT_EQ(sentMeanwhile, sentBefore);
        EXPECT_EQ(storedStatus(), w.status);
        const std::vector<std::string> sentAfter = sent();
        EXPECT_GT(sentAfter.size(), sentBefore.size());
        EXPECT_NE(std::find(sentAfter.begin(), sentAfter.end(), w.status), sentAfter.end());
        EXPECT_EQ(script::find("STATUSTEXT"), nullptr);
        ASSERT_TRUE(routines::call("REIN_IN_AUFTRAG").logical());
    }
    data::setGaveUpTeller(previous);
}

TEST_F(OrderControlTest, ActionButtonsFollowTheHeldStateOfTheCaseShown) {
    smallOrder();
    // The case form behind the dialog, with its list of buttons.
    CaseForm form(caseform::Layout(800, 600));
    gui::PartArgs a;
    a.size = {600, 400};
    form.oDlg = AKDIALOG(a);
    form.oDlg->title = "Maske *";
    form.oDlg->create();
    caseform::setCurrentForm(&form);
    struct Current {
        ~Current() { caseform::setCurrentForm(nullptr); }
    } current;
    PrivateScope formScope;
    formScope.declare("aButK", Value::array());
    ASSERT_TRUE(routines::call("REIN_IN_AUFTRAG").logical());
    area(1).skip(1);
    put("STERN", Value("4"));  // 4712 is held by workstation 4
    area(1).goTop();
    auto enabled = [] {
        std::vector<bool> e;
        for (const char* caption : {"Mahnung", "Druck", "Abr.", "Abr.-w", "Ende"}) e.push_back(script::find(caption)->isEnabled());
        return e;
    };
    const std::vector<bool> all(5, true);
    const std::vector<bool> held = {false, false, false, false, true};
    script::key(gk::PgDn);
    script::run([&] {
        EXPECT_EQ(enabled(), held);
        EXPECT_TRUE(form.disabled);
    });
    // The refusal is told once the store's step has ended: no box waits inside it.
    std::vector<std::pair<std::string, bool>> told;
    const term::BoxWatcher watching =
        term::setBoxWatcher([&told](const term::ShownBox& b) { told.emplace_back(b.text, data::insideStep()); });
    script::typeInto("STATUSTEXT", "fremd");
    script::run([&] { EXPECT_FALSE(editorOf(script::find("STATUSTEXT"))->save()); });
    script::answerMessageBox(gui::mb::ResOk);  // "wird an einem anderen Arbeitsplatz bearbeitet"
    script::run([&] {
        term::setBoxWatcher(watching);
        EXPECT_EQ(told, (std::vector<std::pair<std::string, bool>>{{heldCaseText("4"), false}}));
    });
    script::key(gk::PgDn);
    script::answerMessageBox(gui::mb::ResNo);  // the refused text is asked about before the move
    script::run([&] { EXPECT_EQ(enabled(), all); });
    script::activate("Ende");
    EXPECT_TRUE(AUFTRKONTROLLE(nullptr));
    area(1).goTo(2);
    EXPECT_EQ(rTrim(area(1).get("STERN").str()), "4");  // another's marker stays
    EXPECT_EQ(rTrim(area(1).get("STATUSTEXT").str()), "");
    EXPECT_EQ(vars::get("aButK").arrayLen(), 0u);
}

// "Mahnung" opens the dunning dialog over the case, which is no print: what was typed into the
// case's fields is asked about in the words of what is about to happen ("Vor dem Öffnen der
// Mahnung speichern?", once "Vor dem Drucken speichern?"), and the print buttons keep theirs.
// Cancel opens nothing and keeps what was typed.
TEST_F(OrderControlTest, EachButtonAsksBeforeItsOwnAction) {
    vars::setPublic("xdmeu", Value("E"));
    smallOrder();
    PrivateScope formScope;
    formScope.declare("aButK", Value::array());
    ASSERT_TRUE(routines::call("REIN_IN_AUFTRAG").logical());
    int opened = 0;
    routines::add("MAHNUNG", [&opened](Args&) -> Value {
        ++opened;
        return Value();
    });
    std::vector<term::ShownBox> shown;
    const term::BoxWatcher before = term::setBoxWatcher([&shown](const term::ShownBox& b) { shown.push_back(b); });
    struct Restore {
        term::BoxWatcher w;
        ~Restore() { term::setBoxWatcher(w); }
    } restore{before};
    struct Case {
        const char* button;
        const char* question;
        const char* title;
    };
    const Case cases[] = {
        {"Mahnung", "Vor dem Öffnen der Mahnung speichern?", "Mahnung öffnen"},
        {"Druck", "Vor dem Drucken speichern?", "Drucken"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        shown.clear();
        script::typeInto("STATUSTEXT", "telefoniert");
        script::activate(c.button);
        script::answerMessageBox(gui::mb::ResCancel);
        script::activate("Ende");
        script::answerMessageBox(gui::mb::ResNo);
        EXPECT_TRUE(AUFTRKONTROLLE(nullptr));
        EXPECT_EQ(script::remaining(), 0u);
        script::clear();
        ASSERT_FALSE(shown.empty());
        EXPECT_NE(shown.front().text.find(c.question), std::string::npos) << shown.front().text;
        EXPECT_EQ(shown.front().title, c.title);
        EXPECT_EQ(opened, 0);
        EXPECT_EQ(rTrim(area(1).get("STATUSTEXT").str()), "");
    }
}

TEST_F(OrderControlTest, DialogPrintsAndStaysOnTheSameRecord) {
    // The statement prints with the euro leading (with DM leading the buttons say that nothing
    // prints, see the scenario order_control_statement_in_dm_mode).
    vars::setPublic("xdmeu", Value("E"));
    smallOrder();
    PrivateScope formScope;
    formScope.declare("aButK", Value::array());
    ASSERT_TRUE(routines::call("REIN_IN_AUFTRAG").logical());
    put("ABR_DATUM", Value(ctod("01.04.2026")));
    std::vector<std::vector<Value>> prints;
    routines::add("RECHDR2UNI", [&prints](Args& a) -> Value {
        std::vector<Value> args;
        for (std::size_t i = 0; i < a.size(); ++i) args.push_back(a[i]);
        prints.push_back(args);
        return Value();
    });
    const std::size_t jobsBefore = spooledJobs().size();
    for (int i = 0; i < 3; ++i) {
        // PgUp on the first record leaves and enters the same case; the statement stays.
        script::key(gk::PgUp);
        script::run([&] {
            EXPECT_EQ(area(1).get("AUFTRNR").num(), 4711);
            EXPECT_EQ(rTrim(area(1).get("STERN").str()), "3");
            EXPECT_EQ(vars::get("cAufP").str(), "  4711");
        });
        script::key(gk::alt('D'));
        script::activate("Abr.");
        script::activate("Abr.-w");
        script::activate("Ende");
        EXPECT_TRUE(AUFTRKONTROLLE(nullptr));
    }
    EXPECT_EQ(spooledJobs().size(), jobsBefore + 3);  // Alt+D prints the control sheet
    ASSERT_EQ(prints.size(), 6u);
    const std::vector<Value> paper = {Value("  4711"), Value("K"), Value("01.04.2026"), Value("15.04.2026"),
                                      Value("09.04.2026"), Value("j"), Value("0"), Value("1"), Value(false), Value(true)};
    for (std::size_t i = 0; i < paper.size(); ++i) EXPECT_TRUE(prints[0][i].identical(paper[i])) << i;
    EXPECT_EQ(prints[1][5].str(), "n");
    EXPECT_EQ(prints[1][7].str(), "w");
    EXPECT_EQ(vars::get("aButK").arrayLen(), 0u);
    EXPECT_NE(spooledJobs().back().find("Auftrag   4711   - gedruckt am"), std::string::npos);
}

}  // namespace
}  // namespace qvrx

namespace qvrx {
namespace {

// The branch copy of the case table on a removable drive: "\BAK\<code>\best.dbf" with its notes,
// and the branch's change log of the cases beside it when versions are given.
class BranchControlTest : public OrderControlTest {
protected:
    void SetUp() override {
        OrderControlTest::SetUp();
        notes({{"abc def"}, {"abc"}, {"x"}});
        lines({});
        letters({});
        boxes.clear();
        previousWatcher_ = term::setBoxWatcher([this](const term::ShownBox& b) { boxes.push_back(b.text); });
    }
    void TearDown() override {
        term::setBoxWatcher(previousWatcher_);
        OrderControlTest::TearDown();
    }
    static void notes(const std::vector<std::string>& texts) {
        table::Table& t = area(1);
        t.goTop();
        for (const auto& n : texts) {
            t.put("NOTIZ", Value::memo(n));
            t.skip(1);
        }
        t.commit();
        t.unlockAll();
        t.goTop();
    }
    std::filesystem::path stick(char letter, const std::string& code,
                                const std::vector<std::pair<double, std::string>>& rows) {
        const auto dir = root_ / (std::string("stick_") + letter);
        std::filesystem::create_directories(dir / "BAK" / code);
        os::setDrive(letter, dir);
        table::Table::create(dir / "BAK" / code / "best.dbf", data::tableStructure("best"));
        auto t = table::Table::open(dir / "BAK" / code / "best.dbf", table::OpenMode::Exclusive);
        for (const auto& [n, note] : rows) {
            t->appendBlank();
            t->put("AUFTRNR", Value(n));
            t->put("NOTIZ", Value::memo(note));
        }
        t->close();
        return dir / "BAK" / code;
    }
    static void answer(const std::string& code) {
        if (code == "<Esc>") {
            script::key(gk::Esc);
            return;
        }
        if (!code.empty()) script::typeInto("Filial-Kürzel :", code);
        script::key(gk::fn(10));
    }
    static int labelColour() {
        return int(dynamic_cast<gui::Part*>(partVariable("oGuiT"))->presParam(gui::pp::Background).numOr(-1));
    }
    static std::string branchNumber() { return dynamic_cast<gui::Sle*>(partVariable("oGuiF"))->editBuffer(); }
    static std::string branchNote() { return dynamic_cast<gui::Mle*>(partVariable("oMle2"))->editBuffer(); }
    static std::string statementShown() { return dynamic_cast<gui::Mle*>(partVariable("oMle"))->editBuffer(); }

    std::vector<std::string> boxes;
    term::BoxWatcher previousWatcher_;
};

TEST_F(BranchControlTest, BranchCodeIsAPieceOfTheList) {
    stick('G', "DU DO", {{4711, "abc"}});
    struct Case {
        const char* entry;
        bool opens;
        const char* box;  // "" none
    };
    const Case cases[] = {
        {"OB", false, ""},  {"X", false, ""}, {"", false, ""}, {"<Esc>", false, ""},
        {"S", false, "Kein Stick mit dem Ordner \\BAK\\S gefunden!"},
        {"du do", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        boxes.clear();
        table::areas().close(31);
        answer(c.entry);
        if (*c.box) script::answerMessageBox(gui::mb::ResOk);
        if (c.opens) script::key(gk::Esc);
        table::areas().select(4);
        EXPECT_EQ(AUFTRKONTROLLE_2("  4711", nullptr), c.opens);
        EXPECT_EQ(table::areas().selected(), 4);
        EXPECT_EQ(table::areas().used(31), c.opens);
        if (*c.box) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_NE(boxes[0].find(c.box), std::string::npos) << boxes[0];
        } else {
            EXPECT_TRUE(boxes.empty());
        }
        EXPECT_EQ(script::remaining(), 0u);
    }
    // The list is a setting of the installation.
    auto t = table::Table::open(table::resolveTableName("C:\\XOTR\\MWSTDAT", ".dbf"), table::OpenMode::Exclusive);
    t->goTop();
    EXPECT_EQ(rTrim(t->get("FILIALEN").str()), "DU DO E GE HE MS Z");
    t->put("FILIALEN", Value("OB"));
    t->close();
    answer("OB");
    script::answerMessageBox(gui::mb::ResOk);
    boxes.clear();
    EXPECT_FALSE(AUFTRKONTROLLE_2("  4711", nullptr));
    EXPECT_EQ(boxes.size(), 1u);  // "OB" passes now and is looked for on the drives
    // A settings table widened by the check run has the field empty: the usual list holds.
    t = table::Table::open(table::resolveTableName("C:\\XOTR\\MWSTDAT", ".dbf"), table::OpenMode::Exclusive);
    t->goTop();
    t->put("FILIALEN", Value(""));
    t->close();
    EXPECT_EQ(branchCodes(), kBranchCodes);
}

TEST_F(BranchControlTest, OrderMissingInTheBranchCopy) {
    const auto folder = stick('G', "GE", {{4712, "abc"}});
    answer("ge");
    script::answerMessageBox(gui::mb::ResOk);
    EXPECT_FALSE(AUFTRKONTROLLE_2("  4711", nullptr));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Auftrag in Stick\\BAK\\FILIALE\\best nicht vorhanden!");
    EXPECT_TRUE(table::areas().used(31));
    EXPECT_EQ(area(1).get("AUFTRNR").num(), 4711);
    // The index is built on this workstation; the stick's folder keeps its files.
    EXPECT_TRUE(os::exists("C:\\XOTR\\FILBEST.ntx"));
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(folder)) files.push_back(e.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"best.dbf", "best.dbt"}));
}

TEST_F(BranchControlTest, ABranchCopyThatCannotBeReadIsSaidAndTheFormGoesOn) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path& folder)> spoil;
        const char* named;  // the file the box names
    };
    const Case cases[] = {
        {"without best.dbf", [](const std::filesystem::path& f) { std::filesystem::remove(f / "best.dbf"); }, "best.dbf"},
        {"without best.dbt", [](const std::filesystem::path& f) { std::filesystem::remove(f / "best.dbt"); }, "best.dbt"},
        {"damaged header", [](const std::filesystem::path& f) { std::filesystem::resize_file(f / "best.dbf", 20); }, "best.dbf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        table::areas().close(31);
        const auto folder = stick('G', "GE", {{4711, "abc"}});
        c.spoil(folder);
        boxes.clear();
        answer("ge");
        script::answerMessageBox(gui::mb::ResOk);
        table::areas().select(4);
        EXPECT_FALSE(AUFTRKONTROLLE_2("  4711", nullptr));
        EXPECT_EQ(table::areas().selected(), 4);
        EXPECT_FALSE(table::areas().used(31));
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].find("Die Filialdatei kann nicht gelesen werden"), std::string::npos) << boxes[0];
        EXPECT_NE(lower(boxes[0]).find(c.named), std::string::npos) << boxes[0];
        EXPECT_EQ(script::remaining(), 0u);
        EXPECT_EQ(area(1).get("AUFTRNR").num(), 4711);
    }
    // A sound copy on the same stick opens the window again.
    table::areas().close(31);
    stick('G', "GE", {{4711, "abc"}});
    boxes.clear();
    answer("ge");
    script::key(gk::Esc);
    EXPECT_TRUE(AUFTRKONTROLLE_2("  4711", nullptr));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(BranchControlTest, NotesComparedWhileMovingAndTheCaseNoteStored) {
    stick('G', "GE", {{4712, "abc def"}, {4711, "abc"}});
    ASSERT_TRUE(routines::call("REIN_IN_AUFTRAG").logical());  // the case form has entered the case
    answer("ge");
    script::run([&] {
        EXPECT_EQ(statementShown(), "");
        EXPECT_EQ(branchNumber(), "004711");
        EXPECT_EQ(branchNote(), "abc");
        EXPECT_EQ(labelColour(), -1);  // default until the first move
    });
    script::key(gk::PgDn);  // 4712: "abc" against the branch's "abc def"
    script::run([&] {
        EXPECT_EQ(labelColour(), 7);
        EXPECT_EQ(branchNumber(), "  4712");
        EXPECT_EQ(branchNote(), "abc def");
        EXPECT_EQ(statementShown(), "");  // another order: not entered, nothing built
    });
    script::key(gk::PgUp);  // back to the opened order: "abc def" against "abc"
    script::run([&] {
        EXPECT_EQ(labelColour(), 0);
        EXPECT_NE(statementShown().find("Total-Saldo dieses Auftrages"), std::string::npos);
    });
    script::key(gk::PgDn);
    script::key(gk::PgDn);  // 4713 is not in the copy
    script::answerMessageBox(gui::mb::ResOk);
    script::run([&] {
        EXPECT_EQ(area(1).get("AUFTRNR").num(), 4713);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0], "Auftrag   4713existiert nicht in der Filiale !!!      0)");
        EXPECT_EQ(branchNumber(), "  4712");
    });
    // Alt+N on the note as shown stores nothing; Alt+E, typing, Alt+E discards the typing.
    script::key(gk::alt('N'));
    script::key(gk::alt('E'));
    script::run([&] { dynamic_cast<gui::Mle*>(partVariable("oMle1"))->setData("verworfen"); });
    script::key(gk::alt('E'));
    script::run([&] {
        EXPECT_EQ(dynamic_cast<gui::Mle*>(partVariable("oMle1"))->editBuffer(), "x");
        EXPECT_EQ(area(1).get("NOTIZ").str(), "x");
    });
    script::key(gk::alt('E'));
    script::run([&] { dynamic_cast<gui::Mle*>(partVariable("oMle1"))->setData("wie in der Filiale"); });
    script::key(gk::alt('N'));
    script::key(gk::Esc);
    EXPECT_TRUE(AUFTRKONTROLLE_2("  4711", nullptr));
    EXPECT_EQ(area(1).get("AUFTRNR").num(), 4713);
    EXPECT_EQ(area(1).get("NOTIZ").str(), "wie in der Filiale");
    EXPECT_FALSE(area(1).isLocked(area(1).recNo()));
    EXPECT_TRUE(table::areas().used(31));
    area(1).goTop();
    EXPECT_EQ(area(1).get("NOTIZ").str(), "abc def");
}

// Alt+E and Alt+N typed as Qt hands keys over: the window's "~Ende" shows the same letter as
// Alt+E, yet Alt+E switches the note to editable (it does not end the window) and Alt+N stores it.
TEST_F(BranchControlTest, AltEFromTheKeyboardSwitchesTheNoteThoughEndeShowsE) {
    stick('G', "GE", {{4711, "abc"}});
    ASSERT_TRUE(routines::call("REIN_IN_AUFTRAG").logical());
    answer("ge");
    auto typed = [](Qt::Key key) { script::run([key] { ASSERT_TRUE(testing::typedThroughQt(key, Qt::AltModifier)); }); };
    typed(Qt::Key_E);
    script::run([] {
        auto* note = dynamic_cast<gui::Mle*>(partVariable("oMle1"));
        ASSERT_NE(note, nullptr);
        EXPECT_TRUE(note->editable());
        note->setData("vom Tastenfeld");
    });
    typed(Qt::Key_N);
    script::key(gk::Esc);
    EXPECT_TRUE(AUFTRKONTROLLE_2("  4711", nullptr));
    EXPECT_EQ(script::remaining(), 0u);
    area(1).goTop();
    EXPECT_EQ(area(1).get("NOTIZ").str(), "vom Tastenfeld");
}

// The statement pane, editable with the branch, is only printed: a character the tables cannot
// hold is refused there in words that do not speak of storing (the port printer's code page has
// none of them either), while the case's note, which is stored, keeps the words of a stored field.
// Both keep what they held; the stored note is not touched.
TEST_F(BranchControlTest, StatementPaneRefusesACharacterWithoutSpeakingOfStoring) {
    stick('G', "GE", {{4711, "abc"}});
    ASSERT_TRUE(routines::call("REIN_IN_AUFTRAG").logical());
    struct Case {
        const char* pane;
        const char* box;
    } cases[] = {
        {"oMle", "Das Zeichen \"€\" kann in diesem Feld nicht verwendet werden - bitte \"EUR\" schreiben."},
        {"oMle1", "Das Zeichen \"€\" kann hier nicht gespeichert werden - bitte \"EUR\" schreiben."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pane);
        table::areas().close(31);
        boxes.clear();
        answer("ge");
        // The case's note is typed into once Alt+E has made it editable.
        if (std::string(c.pane) == "oMle1") script::key(gk::alt('E'));
        std::string held, kept = "?";
        const std::string pane = c.pane;
        script::run([pane, &held] {
            gui::Part* p = partVariable(pane);
            ASSERT_NE(p, nullptr);
            held = dynamic_cast<gui::Mle*>(p)->editBuffer();
            gui::setFocus(p);
            term::input().postText("€", p);
        });
        script::answerMessageBox(gui::mb::ResOk);
        script::run([pane, &kept] { kept = dynamic_cast<gui::Mle*>(partVariable(pane))->editBuffer(); });
        if (pane == "oMle1") script::key(gk::alt('E'));
        script::key(gk::Esc);
        EXPECT_TRUE(AUFTRKONTROLLE_2("  4711", nullptr));
        EXPECT_EQ(script::remaining(), 0u);
        script::clear();
        EXPECT_EQ(boxes, std::vector<std::string>{c.box});
        EXPECT_EQ(kept, held);
        EXPECT_EQ(kept.find("€"), std::string::npos);
        area(1).goTop();
        EXPECT_EQ(area(1).get("NOTIZ").str(), "abc def");
    }
}

// Three tracked saves of case 4711 in the change log of a data directory, one of 4712 between.
class NoteHistoryTest : public BranchControlTest {
protected:
    void log(const std::string& dir) {
        std::filesystem::create_directories(root_ / "C" / dir / "TTFL");
        table::Structure s = data::tableStructure("best");
        s.push_back({"TTDATUM", 'D', 8, 0});
        const auto file = table::resolveTableName("C:\\" + dir + "\\TTFL\\F00BEST.DBF", ".dbf");
        table::Table::create(file, s);
        auto t = table::Table::open(file, table::OpenMode::Exclusive);
        auto triple = [&](double order, const std::string& before, const std::string& after, const char* date) {
            for (const auto& n : {before, after, std::string()}) {
                t->appendBlank();
                t->put("AUFTRNR", Value(order));
                t->put("NOTIZ", Value::memo(n));
                t->put("TTDATUM", Value(ctod(date)));
            }
        };
        triple(4711, "", "eins", "01.03.2026");
        triple(4712, "", "fremd", "02.03.2026");
        triple(4711, "eins", "zwei", "03.03.2026");
        triple(4711, "zwei", "drei", "04.03.2026");
        t->close();
    }
    struct Shown {
        std::string title, note, number;
    };
    static Shown shown() {
        auto* dlg = gui::topModal();
        Shown s;
        s.title = dlg ? dlg->title : "";
        for (const auto& c : dlg ? dlg->drawingArea().childList() : std::vector<gui::PartRef>{}) {
            if (auto* m = dynamic_cast<gui::Mle*>(c.get())) s.note = m->editBuffer();
            if (auto* e = dynamic_cast<gui::Sle*>(c.get())) s.number = e->editBuffer();
        }
        return s;
    }
};

TEST_F(NoteHistoryTest, StepsThroughTheSavedNotes) {
    log("HIST");
    const auto logFile = table::resolveTableName("C:\\HIST\\TTFL\\F00BEST.DBF", ".dbf");
    const auto before = std::filesystem::last_write_time(logFile);
    std::vector<Shown> seen;
    auto look = [&] { script::run([&] { seen.push_back(shown()); }); };
    look();
    script::key(gk::Ctrl + gk::Up);
    look();
    script::key(gk::Ctrl + gk::Up);
    look();
    script::key(gk::Ctrl + gk::Up);  // stays on the oldest
    look();
    script::key(gk::Ctrl + gk::Down);
    script::key(gk::Ctrl + gk::Down);
    script::key(gk::Ctrl + gk::Down);  // past the newest: nothing
    look();
    script::key(gk::Enter);
    table::areas().select(7);
    EXPECT_TRUE(NOTIZVORIGE("C:\\HIST\\"));
    EXPECT_EQ(table::areas().selected(), 7);
    EXPECT_FALSE(table::areas().used(32));
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[0].title, "C:\\HIST\\ - Strg-updown - 04.03.2026");
    EXPECT_EQ(seen[0].note, "drei");
    EXPECT_EQ(seen[0].number, "004711");
    EXPECT_EQ(seen[1].note, "zwei");
    EXPECT_EQ(seen[2].note, "eins");
    EXPECT_EQ(seen[2].title, "C:\\HIST\\ - Strg-updown - 01.03.2026");
    EXPECT_EQ(seen[3].note, "eins");
    EXPECT_EQ(seen[4].note, "");
    EXPECT_EQ(seen[4].title, "C:\\HIST\\ - Strg-updown -   .  .    ");
    // Only shown: the log and the case are as before.
    EXPECT_EQ(std::filesystem::last_write_time(logFile), before);
    EXPECT_EQ(area(1).get("NOTIZ").str(), "abc def");
}

TEST_F(NoteHistoryTest, NoVersionsOrNoLog) {
    log("HIST");
    area(1).goBottom();  // 4713 has no saves
    script::run([&] { EXPECT_EQ(shown().note, ""); });
    script::key(gk::Esc);
    EXPECT_TRUE(NOTIZVORIGE("C:\\HIST\\"));
    EXPECT_TRUE(boxes.empty());

    script::answerMessageBox(gui::mb::ResOk);
    EXPECT_TRUE(NOTIZVORIGE("C:\\LEER\\"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("Kein Änderungsprotokoll vorhanden"), std::string::npos);
    EXPECT_FALSE(table::areas().used(32));

    // A log whose memo file is missing (a stick prepared without it) is said, naming the file.
    {
        const auto dir = os::resolvePath("C:\\HIST\\TTFL");
        std::filesystem::path memo;
        for (const auto& e : std::filesystem::directory_iterator(dir))
            if (lower(e.path().extension().string()) == ".dbt") memo = e.path();
        ASSERT_FALSE(memo.empty());
        const auto kept = memo.string() + ".weg";
        std::filesystem::rename(memo, kept);
        boxes.clear();
        script::answerMessageBox(gui::mb::ResOk);
        EXPECT_TRUE(NOTIZVORIGE("C:\\HIST\\"));
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].find("Das Änderungsprotokoll kann nicht gelesen werden"), std::string::npos) << boxes[0];
        EXPECT_NE(lower(boxes[0]).find("f00best.dbt"), std::string::npos) << boxes[0];
        EXPECT_FALSE(table::areas().used(32));
        std::filesystem::rename(kept, memo);
    }

    // A log another workstation holds exclusively.
    auto held = table::Table::open(table::resolveTableName("C:\\HIST\\TTFL\\F00BEST.DBF", ".dbf"),
                                   table::OpenMode::Exclusive);
    ASSERT_TRUE(held);
    boxes.clear();
    script::answerMessageBox(gui::mb::ResOk);
    EXPECT_TRUE(NOTIZVORIGE("C:\\HIST\\"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("anderen Arbeitsplatz"), std::string::npos);
}

// Every label, button and check box of the dialog shows its whole text, and no control lies on
// another's text, on each of the usual desktops.
TEST_F(OrderControlTest, EveryTextReadableOnTheUsualDesktops) {
    smallOrder();
    for (gui::Size d : {gui::Size{800, 600}, gui::Size{1024, 768}, gui::Size{1280, 1024}}) {
        SCOPED_TRACE(std::to_string(d.w) + "x" + std::to_string(d.h));
        gui::desktop().overrideSize(d);
        script::run([] {
            ASSERT_FALSE(gui::desktop().childList().empty());
            EXPECT_EQ(gui::textFaultsOfOpenDialogs(), "");
        });
        script::activate("Ende");
        AUFTRKONTROLLE(nullptr);
    }
}

}  // namespace
}  // namespace qvrx
