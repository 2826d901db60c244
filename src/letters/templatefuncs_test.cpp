// The template functions, called as templates call them.
#include "letters/templatefuncs.h"

#include <gtest/gtest.h>

#include "letters/letters_testhelper.h"
#include "letters/templatelang.h"
#include "platform/core/codepage.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/transform.h"
#include "platform/expr/expr.h"
#include "platform/expr/vars.h"
#include "platform/table/workareas.h"

namespace qvrx {
namespace {

using testing::LettersTest;

class TemplateFunctionsTest : public LettersTest {
protected:
    // Evaluates template text as a placeholder does.
    static Value ev(std::string_view text) { return compileTemplateExpression(text)->eval(); }
    static std::string evs(std::string_view text) { return ev(text).str(); }
};

TEST_F(TemplateFunctionsTest, Trimvt) {
    vars::setPublic("dMesse", Value(makeDate(2024, 3, 8)));
    struct Case {
        const char* text;
        const char* want;
    } cases[] = {
        // word options
        {"TRIMVT('Hans Peter Müller', 1)", "Hans"},
        {"TRIMVT('Müller', 1)", ""},
        {"TRIMVT('Hans Peter Müller', 2)", "Peter Müller"},
        {"TRIMVT('Müller', 2)", "Müller"},
        {"TRIMVT(' Hans', 2)", "Hans"},
        {"TRIMVT('Hans Peter', '1')", "Hans"},
        // letter spacing and mark-up
        {"TRIMVT('abc', 0, 1)", "a b c"},
        {"TRIMVT('abc', 0, 1, 1)", "<b>a b c</b>"},
        {"TRIMVT(' Text  ', 0, 0, 2)", "<u>Text</u>"},
        {"TRIMVT('Text', 0, 0, '3')", "<b><u>Text</u></b>"},
        {"TRIMVT('Text', 0, 0, 5)", "<b><i>Text</i></b>"},
        {"TRIMVT('Text', 0, 0, 6)", "<u><i>Text</i></u>"},
        {"TRIMVT('Text', 0, 0, 7)", "<b><u><i>Text</i></u></b>"},
        {"TRIMVT(' Text  ', 0, 0, 9)", " Text"},
        {"TRIMVT('Text  ')", "Text"},
        // numbers: default form, width and decimals, fill, suffix
        {"TRIMVT(7)", "7"},
        {"TRIMVT(1->BUSZEIT)", "9.50"},
        {"TRIMVT(7, 4, 0, '0')", "0007"},
        {"TRIMVT(7, 4)", "7"},
        {"TRIMVT(1234.5, 10, 2, '', ' EUR')", "1234.50 EUR"},
        // dates
        {"TRIMVT(dMesse)", "08.03.2024"},
        {"TRIMVT(dMesse, 2)", "8. März 2024"},
        {"TRIMVT(dMesse, 3)", "Freitag, 08.03.2024"},
        {"TRIMVT(dMesse, 3, ' den ')", "Freitag den 08.03.2024"},
        {"TRIMVT(dMesse, 4)", "Freitag, 8. März 2024"},
        // anything else
        {"TRIMVT(.T.)", ""},
        {"TRIMVT()", ""},
        {"TRIMVT({1})", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(evs(c.text), c.want) << c.text;
}

// A text "(...)" written in the placeholder is TRIMVT's argument list; the same text coming from
// the case is only a text.
TEST_F(TemplateFunctionsTest, TrimvtArgumentListOnlyFromTheTemplate) {
    EXPECT_EQ(VARIERSATZ("[$TRIMVT('(1->VORNAME,0,1,1)') ]"), "[<b>H a n s</b> ]");
    EXPECT_EQ(VARIFUNKERSATZ_2("[$(TRIMVT('(1->VORNAME,0,1,1)')) ]"), "[<b>H a n s</b> ]");
    setCase("NAME", Value("(1->VORNAME,0,1)"));
    EXPECT_EQ(VARIERSATZ("[$(TRIMVT(TRIM(1->NAME))) ]"), "[(1->VORNAME,0,1) ]");
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(TemplateFunctionsTest, Akommab) {
    vars::setPublic("aOrte", Value::array({Value("Essen  "), Value("Bochum")}));
    vars::setPublic("aLeer", Value::array());
    struct Case {
        const char* text;
        const char* want;
    } cases[] = {
        {"AKOMMAB('Hans')", "Hans, "},
        {"AKOMMAB('a', 'b', , 'd')", "a, b"},
        {"AKOMMAB('a', 'b', 'c', 'd')", "a, b, c, d"},
        {"AKOMMAB('a  ', 7, 1->GESTORBEN)", "a, 7, 01.03.2024"},
        {"AKOMMAB(aOrte)", "Essen, Bochum"},
        {"AKOMMAB(aLeer)", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(evs(c.text), c.want) << c.text;
}

TEST_F(TemplateFunctionsTest, GruenbetraegeSumsTheOrdersFormLines) {
    PrivateScope form;
    form.declare("aGruen");
    table::areas().select(5);
    table::Table* lines = table::areas().table(3);
    lines->goTo(4);
    lines->setFilter(table::Expr("RN = ' '"));
    EXPECT_EQ(evs("GRUENBETRAEGE()"), "");
    Value a = vars::get("aGruen");
    ASSERT_EQ(a.arrayLen(), 17u);
    EXPECT_EQ(a.at(1).str(), "_______120.50");
    EXPECT_EQ(a.at(2).str(), "_________0.00");
    EXPECT_EQ(a.at(11).str(), "_____1,234.50");
    // the total: elements 1 to 16 and the "gh" rows; "g0" counts nowhere
    EXPECT_EQ(a.at(17).str(), "_____1,360.00");
    EXPECT_EQ(table::areas().selected(), 5);
    EXPECT_EQ(lines->recNo(), 4u);
    EXPECT_EQ(lines->filterText(), "RN = ' '");

    EXPECT_EQ(evs("GRUENBETRAEGE('*')"), "");
    EXPECT_EQ(vars::get("aGruen").at(1).str(), "*******120.50");

    // An order without "g" lines: seventeen zeros behind the fill.
    setCase("AUFTRNR", Value(999999));
    EXPECT_EQ(VARIFUNKERSATZ_2("[$GRUENBETRAEGE() ]"), "[ ]");
    a = vars::get("aGruen");
    for (std::size_t i = 1; i <= 17; ++i) EXPECT_EQ(a.at(i).str(), "_________0.00") << i;
}

// The order's lines are found through the order-line index when it leads with the order number,
// and by a walk over every line otherwise: both give the same sums, also with lines of numbers
// that share digits with the order's and lines of the order far apart in the file. A deleted line
// counts for nothing, whether deleted lines are hidden or shown (it is no line of the order, as
// the invoice and the statement count it).
TEST_F(TemplateFunctionsTest, GruenbetraegeGivesTheSameSumsThroughTheIndexAndWithout) {
    PrivateScope form;
    form.declare("aGruen");
    table::Table* lines = table::areas().table(3);
    ASSERT_EQ(lines->orderKey().rfind("str(auftrnr,6,0)", 0), 0u);  // the index leads with the number
    struct Line {
        double nr;
        const char* neu;
        double eur;
        bool deleted;
    };
    const std::vector<Line> more = {{4711, "g1", 10.25, false},  {47110, "g1", 1000, false}, {471, "g2", 300, false},
                                    {4711, "g2", 0.5, false},    {4711, "g1", 2, true},     {47111, "g1", 70, false},
                                    {4711, "gg", 33.33, false},  {4712, "g1", 1, false},    {4711, "g1", 4.75, false},
                                    {4711, "gh", 8, true},       {4710, "g3", 9, false}};
    for (const Line& l : more) {
        ASSERT_TRUE(lines->appendBlank());
        lines->put(std::string_view("AUFTRNR"), Value(l.nr));
        lines->put(std::string_view("NEU"), Value(std::string(l.neu)));
        lines->put(std::string_view("BETRAGEU"), Value(l.eur));
        if (l.deleted) lines->deleteRecord();
        lines->commit();
    }
    lines->unlockAll();
    setCase("AUFTRNR", Value(4711));
    auto sums = [&] {
        EXPECT_EQ(evs("GRUENBETRAEGE()"), "");
        std::vector<std::string> out;
        const Value a = vars::get("aGruen");
        for (std::size_t i = 1; i <= a.arrayLen(); ++i) out.push_back(a.at(i).str());
        return out;
    };
    for (bool hidden : {false, true}) {
        SCOPED_TRACE(hidden ? "deleted lines hidden" : "deleted lines shown");
        table::sets::setDeletedHidden(hidden);
        // Sums worked out by hand from the live lines above: g1, g2, g3, gg (element 16), total.
        const double g1 = 10.25 + 4.75;
        const double g2 = 0.5, gg = 33.33, gh = 0;
        const double total = g1 + g2 + gg + gh;
        lines->setOrder(1);
        const std::vector<std::string> throughIndex = sums();
        lines->setOrder(0);
        const std::vector<std::string> byWalk = sums();
        lines->setOrder(1);
        EXPECT_EQ(throughIndex, byWalk);
        ASSERT_EQ(throughIndex.size(), 17u);
        EXPECT_EQ(throughIndex[0], transform(Value(g1), "@L_ 99,999,999.99"));
        EXPECT_EQ(throughIndex[1], transform(Value(g2), "@L_ 99,999,999.99"));
        EXPECT_EQ(throughIndex[2], "_________0.00");
        EXPECT_EQ(throughIndex[15], transform(Value(gg), "@L_ 99,999,999.99"));
        EXPECT_EQ(throughIndex[16], transform(Value(total), "@L_ 99,999,999.99"));
    }
    table::sets::setDeletedHidden(false);
}

// An error in the middle of the scan leaves area 3's filter and record, and the selected area, as
// they were.
TEST_F(TemplateFunctionsTest, GruenbetraegeRestoresAreaThreeOnError) {
    table::areas().select(3);
    table::UseOptions o;
    table::areas().use("C:\\XOTR\\vv", o);  // order data without the form-line fields
    table::Table* t = table::areas().table(3);
    ASSERT_TRUE(t->appendBlank());
    t->put(std::string_view("AUFTRNR"), Value(123456));
    ASSERT_TRUE(t->appendBlank());
    t->put(std::string_view("AUFTRNR"), Value(123456));
    t->commit();
    t->setFilter(table::Expr("AUFTRNR > 0"));
    t->goTo(2);
    table::areas().select(1);
    std::optional<ErrorInfo> e = guardedStep([] { GRUENBETRAEGE(); });
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(table::areas().selected(), 1);
    EXPECT_EQ(t->recNo(), 2u);
    EXPECT_EQ(t->filterText(), "AUFTRNR > 0");
}

TEST_F(TemplateFunctionsTest, Trauerfeier) {
    const std::string head = "Die Trauerfeier ist am Freitag, dem 08.03.2024, um 14.30 Uhr in der ";
    EXPECT_EQ(evs("TRAUERFEIER()"), head + "Kirche St. Josef.");
    EXPECT_EQ(evs("TRAUERFEIER(,,,,'Pfarrkirche')"), head + "Pfarrkirche St. Josef.");
    EXPECT_EQ(evs("TRAUERFEIER(,,,'Trauerhalle Nord ')"), head + "Trauerhalle Nord.");
    EXPECT_EQ(evs("TRAUERFEIER(,,,'San Marco')"), head + "Kirche San Marco.");
    EXPECT_EQ(evs("TRAUERFEIER(' Montag ', '11.03.2024', 9, 'Kapelle')"),
              "Die Trauerfeier ist am Montag, dem 11.03.2024, um  9.00 Uhr in der Kapelle.");
    // a day given as a number is the argument error
    EXPECT_TRUE(guardedStep([] { TRAUERFEIER(Value(3)); }).has_value());
}

TEST_F(TemplateFunctionsTest, GebGest) {
    EXPECT_EQ(evs("GEB_GEST(2)"), "geb: 03.05.1940,  gest: 01.03.2024");
    EXPECT_EQ(evs("GEB_GEST(1)"), "* 03.05.1940  \u2020 01.03.2024");
    EXPECT_EQ(cp::utf8ToCp1252(evs("GEB_GEST(1)")), "* 03.05.1940  \x86 01.03.2024");
    EXPECT_EQ(evs("GEB_GEST('gest.')"), "* 03.05.1940  gest. 01.03.2024");
    Value a = ev("GEB_GEST()");
    ASSERT_TRUE(a.isArray());
    EXPECT_EQ(a.at(1).str(), "* 03.05.1940");
    EXPECT_EQ(a.at(2).str(), "\u2020 01.03.2024");
    // The array form writes nothing in the plain substitution.
    EXPECT_EQ(VARIERSATZ("[$GEB_GEST() ]"), "[ ]");
}

TEST_F(TemplateFunctionsTest, SucheindateiLeavesAreaAndRecord) {
    table::areas().select(5);
    table::Table* lines = table::areas().table(3);
    lines->goTo(7);
    for (const char* text : {"'grab'", "'GRAB'", "'eIcHe'", "'stelle'"}) {
        EXPECT_EQ(evs(std::string("SUCHEINDATEI(3, 'BEZEICHF1', ") + text + ")"), "ja") << text;
        EXPECT_EQ(table::areas().selected(), 5);
        EXPECT_EQ(lines->recNo(), 7u);
    }
    EXPECT_EQ(evs("SUCHEINDATEI(3, 'BEZEICHF1', 'Kiefer')"), "nein");  // another order's line
    EXPECT_EQ(evs("SUCHEINDATEI(3, 'BEZEICHF1', 'Marmor')"), "nein");
    EXPECT_EQ(lines->recNo(), 7u);
}

TEST_F(TemplateFunctionsTest, SmallFunctions) {
    struct Case {
        const char* text;
        const char* want;
    } cases[] = {
        {"OHNEPROMPT('Name:  Müller ')", "Müller"},
        {"OHNEPROMPT(' ohne Trenner ')", "ohne Trenner"},
        {"OHNEPROMPT('a:b:c')", "b:c"},
        {"OHNEPROMPT('Tel: 0201', ': ')", "0201"},
        {"OHNEPROMPT('Ort=Essen', '=')", "Essen"},
        {"EFZUX('E')", "X"},
        {"EFZUX('F')", ""},
        {"EFZUX('e')", ""},
        {"EFZUX('E ')", ""},
        {"EFZUX('')", ""},
        {"NEUESFORMULAR()", ""},
        {"NEUESFORMULAR('Seite 2')", "Seite 2"},
    };
    for (const auto& c : cases) EXPECT_EQ(evs(c.text), c.want) << c.text;
}

TEST_F(TemplateFunctionsTest, FntSetAssignsThroughReferences) {
    PrivateScope form;
    form.declare("cFS", Value("12"));
    form.declare("cFF", Value("Arial"));
    form.declare("cFC", Value(""));
    EXPECT_TRUE(ev("FNT_SET(@cFS, '14', @cFF, 'Courier')").logical());
    EXPECT_EQ(vars::get("cFS").str(), "14");
    EXPECT_EQ(vars::get("cFF").str(), "Courier");
    EXPECT_TRUE(ev("FNT_SET(@cFS, '10', @cFC, 'rot')").logical());
    EXPECT_EQ(vars::get("cFS").str(), "10");
    EXPECT_EQ(vars::get("cFC").str(), "");  // empty before: left alone
}

// The variables TD2..TO4 name fields of the case; nothing declares them yet, so without them
// the functions give the error value.
TEST_F(TemplateFunctionsTest, EfFunctionsReadTheFieldsTheVariablesName) {
    EXPECT_EQ(VARIERSATZ("[$EF_DATUM() ]"), "[X X X X X ]");
    EXPECT_TRUE(boxes_.empty());
    PrivateScope form;
    form.declare("TD2", Value("BEERD_DAT"));
    form.declare("TD4", Value("MESSEDAT"));
    EXPECT_EQ(ev("EF_DATUM()").date(), makeDate(2024, 3, 8));
    vars::set("TD2", Value("GESTORBEN"));
    EXPECT_EQ(ev("EF_DATUM()").date(), makeDate(2024, 3, 1));
    vars::set("TD4", Value("KEINFELD"));
    EXPECT_EQ(evs("EF_DATUM()"), "X X X X X");
    form.declare("TO2", Value("BEIFRIED"));
    form.declare("TO4", Value("UEBERFRIED"));
    EXPECT_EQ(evs("EF_FRIEDHOF()"), std::string(28, ' '));  // both empty: the second
    form.declare("TZ2", Value("MESSEZEIT"));
    form.declare("TZ4", Value("BEERD_ZEIT"));
    EXPECT_DOUBLE_EQ(ev("EF_UHRZEIT()").num(), 14.3);
}

class CaseFormStandIn final : public ScriptObject {
public:
    std::string className() const override { return "XbpDialog"; }
    bool getMember(std::string_view name, Value& out) const override {
        if (name == "TW2") out = Value("");
        else if (name == "TW4") out = Value("Montag");
        else return false;
        return true;
    }
};

TEST_F(TemplateFunctionsTest, EfWochentagReadsTheCaseForm) {
    EXPECT_EQ(evs("EF_WOCHENTAG()"), "X X X X X");
    PrivateScope form;
    form.declare("oBest", Value(ObjectRef(std::make_shared<CaseFormStandIn>())));
    EXPECT_EQ(evs("EF_WOCHENTAG()"), "Montag");
}

}  // namespace
}  // namespace qvrx
