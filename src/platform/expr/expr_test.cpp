#include "platform/expr/expr.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/fieldaccess.h"
#include "platform/expr/routines.h"
#include "platform/expr/readonly.h"
#include "platform/expr/vars.h"

namespace qvrx {
namespace {

// A stand-in for the work areas: numbered areas with an alias and a record of named fields.
class FakeAreas final : public expr::FieldAccess {
public:
    struct Area {
        std::string alias;
        std::map<std::string, Value> fields;  // upper-case names
    };
    std::map<int, Area> areas;
    int selected = 1;

    bool get(int area, std::string_view name, Value& out) override {
        auto* f = find(area, name);
        if (!f) return false;
        out = *f;
        return true;
    }
    bool put(int area, std::string_view name, const Value& v) override {
        auto* f = find(area, name);
        if (!f) return false;
        *f = v;
        return true;
    }
    int areaOf(std::string_view alias) override {
        for (auto& [n, a] : areas)
            if (a.alias == alias) return n;
        return 0;
    }
    Value inArea(int area, const std::function<Value()>& f) override {
        int prev = selected;
        selected = area;
        struct Back {
            int& s;
            int p;
            ~Back() { s = p; }
        } back{selected, prev};
        return f();
    }

private:
    Value* find(int area, std::string_view name) {
        auto it = areas.find(area == 0 ? selected : area);
        if (it == areas.end()) return nullptr;
        auto f = it->second.fields.find(std::string(name));
        return f == it->second.fields.end() ? nullptr : &f->second;
    }
};

// The start-up installs the compiler before anything else touched the routine registry.
TEST(ExprStartUp, InstallFirstThenEvaluate) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: nothing registered yet
    EXPECT_EXIT(
        {
            expr::install();
            std::exit(expr::evaluate("Len('abc')").num() == 3 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

class ExprTest : public ::testing::Test {
protected:
    FakeAreas fake;
    PrivateScope scope;

    void SetUp() override {
        vars::releaseAll();
        fake.areas[1] = {"BEST",
                         {{"AUFTRNR", Value::number(123456, 6, 0)},
                          {"NAME", Value("Müller    ")},
                          {"VORNAME", Value("Hans      ")},
                          {"BETRAG", Value::number(10.5, 10, 2)},
                          {"BETRAGEU", Value::number(5.37, 10, 2)},
                          {"DATUM", Value(makeDate(2024, 3, 7))}}};
        fake.areas[3] = {"AUFTR",
                         {{"AUFTRNR", Value::number(4711, 6, 0)},
                          {"RN", Value("R")},
                          {"KENNZ", Value("A1")},
                          {"ZEILE", Value("003")},
                          {"BB", Value("7 ")}}};
        fake.selected = 1;
        expr::setFieldAccess(&fake);
    }
    void TearDown() override {
        expr::setFieldAccess(nullptr);
        vars::releaseAll();
    }

    static Value ev(std::string_view text) { return expr::evaluate(text); }
    static std::string evs(std::string_view text) { return ev(text).str(); }
    static double evn(std::string_view text) { return ev(text).num(); }
    static bool evl(std::string_view text) { return ev(text).logical(); }
    static int errorCode(std::string_view text) {
        try {
            expr::evaluate(text);
        } catch (const RuntimeError& e) {
            return e.info().genCode;
        }
        return 0;
    }
};

TEST_F(ExprTest, NumbersAndPrecedence) {
    struct Case {
        const char* text;
        double want;
    } cases[] = {
        {"1+2", 3},         {"2+3*4", 14},     {"(2+3)*4", 20},   {"2*3**2", 18},   {"2^10", 1024},
        {"7%3", 1},         {"10/4", 2.5},     {"-3+5", 2},       {"-(-3)", 3},       {"- (2*3)", -6},
        {"1.5*2", 3},       {".5+.25", 0.75},  {"10-2-3", 5},     {"2**3**2", 64},  {"100/10/2", 5},
        {"(1, 2, 3)", 3},   {"+4", 4},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(evn(c.text), c.want) << c.text;
}

TEST_F(ExprTest, LogicalAndComparison) {
    struct Case {
        const char* text;
        bool want;
    } cases[] = {
        {".T. .AND. .F.", false},       {".T. .OR. .F. .AND. .F.", true}, {"!.T.", false},
        {".NOT. .F.", true},            {"!1=2", true},                   {"'abc' = 'ab'", true},
        {"'ab' = 'abc'", false},        {"'abc' = ''", true},             {"'abc' == 'ab'", false},
        {"'abc' == 'abc'", true},       {"'abc' != 'ab'", false},         {"'abc' <> 'ab'", false},
        {"'10' = '1'", true},           {"3 # 3", false},                 {"'a' $ 'cat'", true},
        {"'A' $ 'cat'", false},         {"1 < 2", true},                  {"2 <= 2", true},
        {"3 > 4", false},               {"'Muller' < 'Müller'", true},    {"'Müller' < 'Mz'", true},
        {".F. < .T.", true},            {"NIL == NIL", true},             {"NIL = 1", false},
        {".t. .and. .y.", true},        {"CTOD('01.01.2024') < DATE() .OR. .T.", true},
    };
    for (const auto& c : cases) EXPECT_EQ(evl(c.text), c.want) << c.text;
}

TEST_F(ExprTest, ShortCircuitDoesNotTouchTheOtherSide) {
    EXPECT_FALSE(evl(".F. .AND. undefined_name"));
    EXPECT_TRUE(evl(".T. .OR. undefined_name"));
    EXPECT_EQ(evn("IIF(.T., 1, undefined_name)"), 1);
    EXPECT_EQ(evs("IF(.F., undefined_name, 'b')"), "b");
    EXPECT_TRUE(ev("IIF(.F., 1)").isNil());
}

TEST_F(ExprTest, TextAndDates) {
    struct Case {
        const char* text;
        const char* want;
    } cases[] = {
        {"'ab' + \"cd\" + [ef]", "abcdef"},
        {"'ab  ' - 'cd'", "abcd  "},
        {"DTOC(CTOD('28.02.2024') + 2)", "01.03.2024"},
        {"DTOC(2 + CTOD('28.02.2023'))", "02.03.2023"},
        {"DTOC(CTOD('01.03.2024') - 1)", "29.02.2024"},
        {"Str(CTOD('01.03.2024') - CTOD('28.02.2024'))", "         2"},
        {"str(5,6,0)", "     5"},
        {"StrZero(42,6,0)", "000042"},
        {"Upper('müller')", "MÜLLER"},
        {"SubStr('Bestattung', 4, 3)", "tat"},
        {"AllTrim('  x  ')", "x"},
        {"str(year(datum))+str(month(datum))+str(day(datum))", " 2024  3  7"},
        {"StrZero(Val(3->bb),2,0)", "07"},
        {"[a]+'[b]'", "a[b]"},
    };
    for (const auto& c : cases) EXPECT_EQ(evs(c.text), c.want) << c.text;
}

// SToD() gives a date for "yyyymmdd" and the empty date for any other text (a blank date field
// among them), never a number and never an abort.
TEST_F(ExprTest, StodGivesTheDateOrTheEmptyDate) {
    struct Case {
        const char* text;
        const char* want;  // DToS() of the result; "" for the empty date
    } cases[] = {
        {"20240101", "20240101"}, {"19991231", "19991231"}, {"20240229", "20240229"},
        {"", ""},                 {"        ", ""},         {"2024010", ""},
        {"202401011", ""},        {"20240230", ""},         {"20241301", ""},
        {"abcdefgh", ""},         {"1e3", ""},              {"2024-1-1", ""},
        {" 2024010", ""},         {"00000000", ""},
    };
    for (const auto& c : cases) {
        Value v = ev(std::string("SToD('") + c.text + "')");
        ASSERT_TRUE(v.isDate()) << c.text;
        EXPECT_EQ(rTrim(dtos(v.date())), c.want) << c.text;
    }
    fake.areas[1].fields["ZEILE"] = Value("        ");
    EXPECT_TRUE(ev("Empty(SToD(zeile))").logical());
}

// Str() of whole numbers takes a short way; it must give the value core's text in every case.
TEST_F(ExprTest, StrOfWholeNumbersMatchesTheValueCore) {
    ExprRef withWidth = expr::compile("Str(nV, nW, 0)");
    ExprRef widthOnly = expr::compile("Str(nV, nW)");
    ExprRef noWidth = expr::compile("Str(nV)");
    ExprRef zeros = expr::compile("StrZero(nV, nW, 0)");
    for (double v : {0.0, -0.0, 1.0, -1.0, 7.0, 42.0, -42.0, 999999.0, 1000000.0, -99999.0, 123456789012.0,
                     -123456789012345.0, 999999999999999.0, 1e15, 2.5, -0.4, 1e20}) {
        for (int w : {1, 2, 4, 6, 10, 20}) {
            vars::set("nV", Value(v));
            vars::set("nW", Value(w));
            EXPECT_EQ(withWidth->eval().str(), str(v, w, 0)) << v << "," << w;
            EXPECT_EQ(widthOnly->eval().str(), str(v, w, 0)) << v << "," << w;
            EXPECT_EQ(zeros->eval().str(), strZero(v, w, 0)) << v << "," << w;
        }
        vars::set("nV", Value(v));
        EXPECT_EQ(noWidth->eval().str(), str(Number{v, -1, -1})) << v;
        vars::set("nV", Value::number(v, 6, 0));
        EXPECT_EQ(noWidth->eval().str(), str(Number{v, 6, 0})) << v;
    }
}

TEST_F(ExprTest, NamesResolveFieldFirstThenVariable) {
    vars::declarePrivate("name", Value("variable"));
    vars::declarePrivate("cAuf", Value("4711"));
    EXPECT_EQ(evs("name"), "Müller    ");       // field of the current area wins
    EXPECT_EQ(evs("M->name"), "variable");      // memory variable only
    EXPECT_EQ(evs("FIELD->name"), "Müller    ");
    EXPECT_EQ(evs("memvar->name"), "variable");
    EXPECT_EQ(evn("3->auftrnr"), 4711);
    EXPECT_EQ(evn("auftr->auftrnr"), 4711);
    EXPECT_EQ(evn("(3)->auftrnr"), 4711);
    EXPECT_EQ(evn("('auftr')->auftrnr"), 4711);
    EXPECT_EQ(evn("(1->auftrnr)"), 123456);
    EXPECT_TRUE(evl("3->auftrnr == Val( cAuf )"));
    EXPECT_EQ(evs("3->(rn + kennz)"), "RA1");
    EXPECT_EQ(fake.selected, 1);  // the area is restored after ->(...)
    EXPECT_EQ(errorCode("nosuchname"), gen::NoVar);
    EXPECT_EQ(errorCode("nosuch->name"), gen::NoAlias);
    EXPECT_EQ(errorCode("3->nosuchfield"), gen::NoVar);
    EXPECT_EQ(errorCode("M->auftrnr"), gen::NoVar);
}

TEST_F(ExprTest, IndexKeyOfOrderLines) {
    fake.selected = 3;
    EXPECT_EQ(evs("str(auftrnr,6,0) + rn + kennz + zeile"), "  4711RA1003");
    EXPECT_EQ(evs("str(auftrnr,6,0)+rn+kennz+zeile"), "  4711RA1003");
    EXPECT_EQ(evs("str(auftrnr,6,0) + StrZero(Val(bb),2,0)"), "  471107");
}

TEST_F(ExprTest, AssignmentsAndInPlaceForms) {
    EXPECT_EQ(evn("x := 5"), 5);
    EXPECT_EQ(vars::get("X").num(), 5);
    EXPECT_EQ(evn("x += 2"), 7);
    EXPECT_EQ(evn("x *= 3"), 21);
    EXPECT_EQ(evn("x -= 1"), 20);
    EXPECT_EQ(evn("x /= 4"), 5);
    EXPECT_EQ(evn("x++"), 5);
    EXPECT_EQ(evn("x"), 6);
    EXPECT_EQ(evn("--x"), 5);
    EXPECT_EQ(evn("y := z := 2"), 2);
    EXPECT_EQ(vars::get("z").num(), 2);
    // a name that is a field of the current area assigns the field
    ev("name := 'Schmidt'");
    EXPECT_EQ(fake.areas[1].fields["NAME"].str(), "Schmidt");
    ev("3->kennz := 'B2'");
    EXPECT_EQ(fake.areas[3].fields["KENNZ"].str(), "B2");
    ev("M->name := 'var'");
    EXPECT_EQ(vars::get("name").str(), "var");
    EXPECT_EQ(errorCode("1 := 2"), gen::Syntax);
}

TEST_F(ExprTest, ArraysAndBlocks) {
    EXPECT_EQ(evn("{1,2,3}[2]"), 2);
    EXPECT_EQ(evn("Len({1,,3})"), 3);
    EXPECT_TRUE(ev("{1,,3}[2]").isNil());
    vars::declarePrivate("aGruen", Value::array({Value(1), Value::array({Value("a"), Value("b")})}));
    EXPECT_EQ(evs("aGruen[2][2]"), "b");
    EXPECT_EQ(evs("aGruen[2,1]"), "a");
    ev("aGruen[1] := 99");
    EXPECT_EQ(vars::get("aGruen").at(1).num(), 99);
    EXPECT_EQ(errorCode("aGruen[3]"), gen::Bound);
    EXPECT_EQ(errorCode("aGruen[0]"), gen::Bound);

    EXPECT_EQ(evn("Eval({|a,b| a+b}, 1, 2)"), 3);
    EXPECT_EQ(evn("Eval(Eval({|x| {|y| x*10+y}}, 4), 2)"), 42);
    // a block parameter hides the field of the same name
    EXPECT_EQ(evn("Eval({|name| name * 2}, 21)"), 42);
    // several expressions in a block: the last one is the result, all run
    EXPECT_EQ(evn("Eval({|| q := 1, q + 1})"), 2);
    EXPECT_EQ(vars::get("q").num(), 1);
    Value b = ev("{|| 'x' + 'y'}");
    ASSERT_TRUE(b.isBlock());
    EXPECT_EQ(b.block()->text(), "{|| 'x' + 'y'}");
    EXPECT_EQ(b.eval().str(), "xy");
    EXPECT_EQ(expr::type("{|| 1}"), "B");
}

TEST_F(ExprTest, BlockOutlivesItsExpression) {
    BlockRef blk;
    {
        ExprRef e = expr::compile("{|n| n + 1}");
        blk = e->eval().block();
    }
    Value arg(41);
    EXPECT_EQ(blk->eval(std::span<Value>(&arg, 1)).num(), 42);
    BlockRef c = expr::compileBlock("{|s| Upper(s)}");
    Value s("abc");
    EXPECT_EQ(c->eval(std::span<Value>(&s, 1)).str(), "ABC");
}

TEST_F(ExprTest, GetSetBlockOfACompiledName) {
    vars::declarePrivate("cText", Value("alt"));
    ExprRef e = expr::compile("cText");
    ASSERT_TRUE(e->assignable());
    BlockRef gs = e->block();
    EXPECT_EQ(gs->eval({}).str(), "alt");
    Value nv("neu");
    EXPECT_EQ(gs->eval(std::span<Value>(&nv, 1)).str(), "neu");
    EXPECT_EQ(vars::get("cText").str(), "neu");
    EXPECT_FALSE(expr::compile("cText + 'x'")->assignable());
}

TEST_F(ExprTest, MacrosReadAndWriteByName) {
    vars::declarePrivate("b_g", Value("betrageu"));
    vars::declarePrivate("field", Value("kennz"));
    vars::declarePrivate("cAlias", Value("auftr"));
    EXPECT_DOUBLE_EQ(evn("&b_g"), 5.37);
    EXPECT_DOUBLE_EQ(evn("&b_g."), 5.37);
    EXPECT_EQ(evs("3->&field"), "A1");
    EXPECT_EQ(evs("&cAlias->rn"), "R");
    EXPECT_DOUBLE_EQ(evn("&('bet' + 'rag')"), 10.5);
    ev("&b_g := 7.5");
    EXPECT_DOUBLE_EQ(fake.areas[1].fields["BETRAGEU"].num(), 7.5);
    // a computed variable name: "t" + number
    vars::declarePrivate("na", Value("3"));
    ev("nS&na := 12");
    EXPECT_EQ(vars::get("nS3").num(), 12);
    EXPECT_EQ(evn("nS&na. + 1"), 13);
    EXPECT_EQ(errorCode("&nosuchvar"), gen::NoVar);
    vars::declarePrivate("notText", Value(1));
    EXPECT_EQ(errorCode("&notText"), gen::Arg);
}

TEST_F(ExprTest, MacroSubstitutionInText) {
    for (int i = 1; i <= 6; ++i) vars::declarePrivate("k" + std::to_string(i), Value(std::string(1, char('A' + i))));
    EXPECT_EQ(expr::substitute("&k1/&k2,&k3/&k4,,,&k5/&k6"), "B/C,D/E,,,F/G");
    vars::declarePrivate("cDings1", Value("T:\\A.DBF"));
    EXPECT_EQ(expr::substitute("/C COPY &cDings1 C:\\XOTR\\"), "/C COPY T:\\A.DBF C:\\XOTR\\");
    EXPECT_EQ(expr::substitute("&k1.x &nosuch. & k1 &&k2"), "Bx &nosuch. & k1 &C");
    EXPECT_EQ(expr::substitute("Schmidt & Co"), "Schmidt & Co");
    // a text literal holding &name is substituted when evaluated
    EXPECT_EQ(evs("'&k1/&k2'"), "B/C");
}

TEST_F(ExprTest, CallsAndByReferenceArguments) {
    routines::add("T_FNTSET", [](Args& a) {
        a.set(0, a[1]);
        if (!isEmpty(a[2]) && !isEmpty(a[3])) a.set(2, a[3]);
        return Value(true);
    });
    vars::declarePrivate("cFS", Value("10"));
    vars::declarePrivate("cFF", Value(""));
    EXPECT_TRUE(evl("t_FntSet(@cFS, '12', @cFF, 'Arial')"));
    EXPECT_EQ(vars::get("cFS").str(), "12");
    EXPECT_EQ(vars::get("cFF").str(), "");  // empty third argument: unchanged
    vars::set("cFF", Value("Times"));
    ev("t_fntset(@cFS, '8', @cFF, 'Arial')");
    EXPECT_EQ(vars::get("cFS").str(), "8");
    EXPECT_EQ(vars::get("cFF").str(), "Arial");
    // without @ the variable stays as it was
    ev("t_fntset(cFS, '99', cFF, 'X')");
    EXPECT_EQ(vars::get("cFS").str(), "8");

    // a read-only session value may be passed by reference as long as the routine leaves it alone
    Slot<std::string> pcName;
    vars::bindSlot("cPCName", pcName, SlotBinding::ReadOnly);
    pcName.set("PC1");
    routines::add("T_LOOK", [](Args& a) { return Value(a.byRef(0) && a[0].str() == "PC1"); });
    EXPECT_TRUE(evl("t_look(@cPCName)"));
    EXPECT_EQ(errorCode("t_fntset(@cPCName, 'x')"), gen::Arg);
    EXPECT_EQ(pcName.get(), "PC1");
    vars::unbindSlot("cPCName");

    routines::add("T_COUNT", [](Args& a) { return Value(int(a.size())); });
    EXPECT_EQ(evn("t_count()"), 0);
    EXPECT_EQ(evn("t_count(1,,3)"), 3);
    EXPECT_EQ(evn("t_count(,)"), 2);
    EXPECT_EQ(errorCode("nosuchfunction(1)"), gen::NoFunc);
    EXPECT_EQ(errorCode("Str('x')"), gen::Arg);
    EXPECT_EQ(errorCode("SubStr('x')"), gen::Arg);  // too few arguments
}

class Weekday final : public ScriptObject {
public:
    std::string className() const override { return "Weekday"; }
    bool getMember(std::string_view name, Value& out) const override {
        if (name == "TW2") out = Value(tw2);
        else if (name == "TW4") out = Value("Freitag");
        else return false;
        return true;
    }
    bool setMember(std::string_view name, const Value& v) override {
        if (name != "TW2") return false;
        tw2 = v.str();
        return true;
    }
    bool callMethod(std::string_view name, Args& a, Value& out) override {
        if (name != "TWICE") return false;
        out = Value(a[0].num() * 2);
        return true;
    }
    std::string tw2;
};

TEST_F(ExprTest, MembersOfExposedObjects) {
    auto obj = std::make_shared<Weekday>();
    vars::declarePrivate("oBest", Value(ObjectRef(obj)));
    EXPECT_EQ(evs("IIF(Empty(oBest:TW2), oBest:TW4, oBest:TW2)"), "Freitag");
    ev("oBest:tw2 := 'Montag'");
    EXPECT_EQ(obj->tw2, "Montag");
    EXPECT_EQ(evn("oBest:twice(21)"), 42);
    EXPECT_EQ(errorCode("oBest:nosuch"), gen::NoMethod);
    EXPECT_EQ(errorCode("oBest:nosuch(1)"), gen::NoMethod);
    EXPECT_EQ(errorCode("cnt:x"), gen::NoVar);
}

// Dynamic scope: a routine's privates are seen by everything it calls, also through text, and a
// callee that declares the same name hides them until it returns.
TEST_F(ExprTest, DynamicScopeAcrossNestedCalls) {
    routines::add("T_INNER", [](Args&) {
        PrivateScope s;
        s.declare("cAufP", Value("inner"));
        Value seen = expr::evaluate("cAufP + '/' + nFrist");
        expr::evaluate("nFrist := 'changed'");
        return seen;
    });
    routines::add("T_OUTER", [](Args&) {
        PrivateScope s;
        s.declare("cAufP", Value("outer"));
        s.declare("nFrist", Value("14"));
        Value inner = expr::evaluate("t_inner()");
        return Value(inner.str() + "|" + expr::evaluate("cAufP + '/' + nFrist").str());
    });
    EXPECT_EQ(evs("t_outer()"), "inner/14|outer/changed");
    EXPECT_FALSE(vars::exists("cAufP"));  // gone with the routine that declared it
}

// What the letter templates ask of the evaluator: an IIF placeholder whose value is itself an
// expression text is evaluated again; a block literal yields a block whose result, written as a
// quoted literal, evaluates to the same value; Type() of each step is not faulty.
TEST_F(ExprTest, TemplatePlaceholders) {
    vars::declarePrivate("lDirekt", Value(true));
    std::string chosen = evs("IIF(lDirekt, '1->name', '3->kennz')");
    EXPECT_EQ(chosen, "1->name");
    EXPECT_EQ(expr::type(chosen), "C");
    EXPECT_EQ(evs(chosen), "Müller    ");
    vars::set("lDirekt", Value(false));
    EXPECT_EQ(evs(evs("IIF(lDirekt, '1->name', '3->kennz')")), "A1");

    struct Case {
        const char* placeholder;
        const char* quoted;
    } cases[] = {
        {"{|| AllTrim(1->name) + ', ' + DTOC(1->datum)}", "'Müller, 07.03.2024'"},
        {"{|| 1->betrag * 2}", "'21.00'"},
        {"{|| 1->datum + 1}", "'08.03.2024'"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(expr::type(c.placeholder), "B") << c.placeholder;
        Value r = ev(c.placeholder).eval();
        std::string text = r.isString() ? r.str() : r.isNumber() ? allTrim(str(r.numInfo())) : dtoc(r.date());
        std::string quoted = "'" + text + "'";
        EXPECT_EQ(quoted, c.quoted);
        EXPECT_EQ(expr::type(quoted), "C");
        EXPECT_EQ(evs(quoted), text);
    }
    // a value that is no valid expression is a syntax error when evaluated again
    vars::declarePrivate("cBad", Value("IIF(.T., 'a'"));
    EXPECT_EQ(expr::type("cBad"), "C");
    EXPECT_EQ(expr::type(evs("cBad")), "UE");
    EXPECT_EQ(errorCode(evs("cBad")), gen::Syntax);
}

// The text-mode drivers call their screens by the lower-case names held in variables.
TEST_F(ExprTest, ScreensCalledByName) {
    std::vector<std::string> called;
    routines::add("T_UPART1", [&](Args& a) {
        called.push_back("1:" + std::to_string(a.size()));
        return Value();
    });
    vars::declarePrivate("prog1", Value("t_upart1"));
    ev("&prog1()");
    ev("&prog1.(1, 2)");
    routines::call(vars::get("prog1").str());
    EXPECT_EQ(called, (std::vector<std::string>{"1:0", "1:2", "1:0"}));
    EXPECT_EQ(expr::type("&prog1()"), "UI");  // not run by the test
    vars::declarePrivate("cCall", Value("t_upart1(1)"));
    EXPECT_EQ(expr::type("&cCall"), "UI");
    EXPECT_EQ(expr::type("Eval({|| t_upart1()})"), "UI");
    EXPECT_EQ(called.size(), 3u);
    vars::set("prog1", Value("t_upnix"));
    EXPECT_EQ(errorCode("&prog1()"), gen::NoFunc);
}

TEST_F(ExprTest, TypeNeverRaises) {
    routines::add("T_SOMEROUTINE", [](Args&) { return Value(1); });
    vars::declarePrivate("cDruckabr", Value("x"));
    struct Case {
        const char* text;
        const char* want;
    } cases[] = {
        {"cDruckabr", "C"},          {"nOrientierung", "U"},       {"1 +", "UE"},
        {"'abc", "UE"},              {"DTOC(DATE())", "C"},        {"t_someroutine()", "UI"},
        {"nosuchroutine()", "U"},    {"auftrnr", "N"},             {"datum", "D"},
        {"1->name", "C"},            {"nosuch->name", "U"},        {".T.", "L"},
        {"{1,2}", "A"},              {"NIL", "U"},                 {"'a' + 1", "UE"},
        {"IIF(.T., 'x', 1)", "C"},   {"(cDruckabr)", "C"},         {"", "UE"},
    };
    for (const auto& c : cases) EXPECT_EQ(expr::type(c.text), c.want) << c.text;
    // Type() does not reach the error block
    int calls = 0;
    ErrorBlockScope guard([&](const ErrorInfo&) {
        ++calls;
        return ErrorAction::Break;
    });
    struct Quiet {
        const char* text;
        const char* want;
    } quietCases[] = {
        {"nosuchvariable + 1", "U"}, {"SubStr(1, 2)", "UE"},  {"'a' = 1", "UE"},      {"1 < .T.", "UE"},
        {"1 / 0", "UE"},             {"AAdd(1, 2)", "UE"},    {"Max(1, 'a')", "UE"},  {"Upper()", "UE"},
        {"{1}[5]", "UE"},            {"Eval(1)", "UE"},       {"nosuch->x", "U"},     {"&nosuch", "U"},
    };
    for (const auto& c : quietCases) EXPECT_EQ(expr::type(c.text), c.want) << c.text;
    EXPECT_EQ(calls, 0);
}

TEST_F(ExprTest, SyntaxErrorsNameTextAndPosition) {
    struct Case {
        const char* text;
        int pos;
    } cases[] = {
        {"1 +", 4}, {"str(auftrnr,6,0", 16}, {"'abc", 1}, {"a b", 3}, {")", 1}, {"12abc", 3}, {"a &", 3},
        {"{|a| a", 7}, {"x[]", 2}, {"f(@1)", 3},
    };
    for (const auto& c : cases) {
        int pos = 0;
        std::string msg;
        EXPECT_EQ(expr::tryCompile(c.text, &pos, &msg), nullptr) << c.text;
        EXPECT_EQ(pos, c.pos) << c.text << ": " << msg;
        try {
            expr::compile(c.text);
            ADD_FAILURE() << c.text;
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.info().genCode, gen::Syntax) << c.text;
            EXPECT_EQ(e.info().subsystem, "EXPR");
            EXPECT_NE(e.info().description.find("Position " + std::to_string(c.pos)), std::string::npos);
            EXPECT_NE(e.info().operation.find(c.text), std::string::npos);
        }
    }
}

TEST_F(ExprTest, RunTimeErrorsCarryTextAndPosition) {
    ErrorInfo seen;
    ErrorBlockScope guard([&](const ErrorInfo& e) {
        seen = e;
        return ErrorAction::Break;
    });
    EXPECT_THROW(ev("1 + 'a' + 2"), RuntimeError);
    EXPECT_EQ(seen.genCode, gen::Arg);
    EXPECT_EQ(seen.operation, "+");
    ASSERT_FALSE(seen.callChain.empty());
    EXPECT_EQ(seen.callChain.front(), "&(1 + 'a' + 2)(3)");
    EXPECT_THROW(ev("Upper(Str(1)) + SubStr(5, 1)"), RuntimeError);
    EXPECT_EQ(seen.operation, "SUBSTR");
    EXPECT_EQ(seen.callChain.front(), "&(Upper(Str(1)) + SubStr(5, 1))(17)");
}

TEST_F(ExprTest, NoCrashOrHangOnDeepOrRecursiveText) {
    std::string deep(100000, '(');
    EXPECT_EQ(errorCode(deep + "1"), gen::CompTooComplex);
    std::string chain = "1";
    for (int i = 0; i < 5000; ++i) chain += "+1";
    EXPECT_EQ(errorCode(chain), gen::CompTooComplex);
    EXPECT_EQ(errorCode(std::string(5000, '-') + "1"), gen::CompTooComplex);
    EXPECT_EQ(errorCode(std::string(5000, '!') + ".T."), gen::CompTooComplex);
    std::string idx = "a";
    for (int i = 0; i < 5000; ++i) idx += "[1]";
    EXPECT_EQ(errorCode(idx), gen::CompTooComplex);
    // an array cannot be made to contain itself, directly or through others (such a cycle could
    // never be freed, nor copied deeply)
    struct Cycle {
        const char* text;
    } cycles[] = {
        {"a := {}, AAdd(a, a)"},
        {"a := {}, b := {a}, AAdd(a, b)"},
        {"a := {0}, a[1] := a"},
        {"a := {{0}}, a[1][1] := a"},
        {"a := {0}, b := {a}, AFill(a, b)"},
        {"a := {0}, b := {a}, ACopy(b, a)"},
    };
    for (const Cycle& c : cycles) EXPECT_EQ(errorCode(c.text), gen::Limit) << c.text;
    ev("a := {1, 2}, ACopy(a, a)");  // onto itself: no new containment
    EXPECT_EQ(evn("Len(a)"), 2);
    EXPECT_EQ(evn("Len(AClone({{1}, {2, {3}}}))"), 2);
    // shared many times over: 2^40 copies are refused, not attempted
    ev("b := {1}");
    ev("AEval(Array(40), {|| b := {b, b}})");
    EXPECT_EQ(errorCode("AClone(b)"), gen::Arg);
    // nesting without end is refused before it can exhaust the stack when freed
    EXPECT_EQ(errorCode("c := {}, AEval(Array(2000), {|| c := {c}})"), gen::Limit);
    EXPECT_EQ(errorCode("c := {}, AEval(Array(2000), {|| AAdd(c, {1, {2}})})"), 0);
    EXPECT_EQ(errorCode("c := {}, AAdd(c, c), x := {c}"), gen::Limit);  // contains itself
    ev("ASize(c, 0)");
    EXPECT_EQ(errorCode("c := {1}, AEval(Array(2000), {|| d := {}, AAdd(d, c), c := d})"), gen::Limit);
    EXPECT_EQ(errorCode("c := {1}, AEval(Array(2000), {|| c := {c, c}})"), gen::Limit);
    EXPECT_EQ(errorCode("c := {1}, AEval(Array(2000), {|| d := {0}, d[1] := c, c := d})"), gen::Limit);
    EXPECT_EQ(evn("Len({{{{1}}}}[1][1][1])"), 1);
    // a macro that names itself
    vars::declarePrivate("m", Value("&m"));
    EXPECT_EQ(errorCode("&m"), gen::Limit);
    // a block that calls itself through a variable
    ev("bRec := {|n| Eval(bRec, n + 1)}");
    EXPECT_EQ(errorCode("Eval(bRec, 1)"), gen::Limit);
    EXPECT_EQ(errorCode(std::string(70000, ' ') + "1"), gen::CompTooComplex);
}

// A key text stored in a file may use fields of the current table, operators and the standard
// value functions; everything else is refused when compiled, before anything runs.
TEST_F(ExprTest, StoredKeyPolicyAllowsFieldsOperatorsAndValueFunctionsOnly) {
    static int programCalls = 0;
    routines::add("T_ZUMABHOLEN", [](Args&) {
        ++programCalls;
        return Value();
    });
    vars::declarePrivate("cGeheim", Value("geheim"));
    vars::declarePrivate("cMakro", Value("name"));
    fake.areas[1].fields["TEXT"] = Value("Text &cGeheim");
    const expr::Policy& policy = expr::storedKeyPolicy();
    struct Accepted {
        const char* text;
        const char* want;
    } accepted[] = {
        {"str(auftrnr,6,0) + Upper(name)", "123456MÜLLER    "},
        {"FIELD->vorname", "Hans      "},
        {"IIF(Empty(datum), Space(8), DToS(datum)) + Transform(betrag, '999.99')", "20240307 10.50"},
        {"StrZero(Val(SubStr(name, 1, 0)), 2, 0) + Left(AllTrim(vorname), 2) + ValType(datum)", "00HaD"},
        {"DToS(SToD('20240101') + Day(datum)) + Str(Month(datum), 2) + Chr(65) + text", "20240108 3AText &cGeheim"},
        {"{'a', 'b'}[2] + IF(betrag > 10 .AND. !Empty(name), 'j', 'n')", "bj"},
    };
    for (const auto& c : accepted) {
        std::string msg;
        ExprRef e = expr::tryCompile(c.text, policy, &msg);
        ASSERT_NE(e, nullptr) << c.text << ": " << msg;
        EXPECT_EQ(e->eval().str(), c.want) << c.text;
    }
    struct Refused {
        const char* text;
        int pos;
    } refused[] = {
        {"NAME+IIF(VALTYPE(T_ZUMABHOLEN())==\"U\",\"\",\"\")", 18},  // a routine of the program
        {"name + nosuch()", 8},             // unknown routine
        {"&cMakro", 1},                     // macros
        {"name + &(cMakro)", 8},
        {"M->cGeheim", 1},                  // variables
        {"Len(@name)", 5},
        {"BEST->name", 1},                  // other work areas
        {"3->name", 1},
        {"(3)->name", 1},
        {"name := 'x'", 6},                 // assignments
        {"betrag += 1", 8},
        {"++betrag", 1},
        {"betrag--", 7},
        {"Eval({|| name})", 1},             // evaluation of blocks and text
        {"Str(Len({|| 1}))", 9},
        {"Type('cGeheim')", 1},
        {"RecNo()", 1},                     // work areas and arrays
        {"FieldPut(1, 'x')", 1},
        {"Select('BEST')", 1},
        {"AAdd({}, name)", 1},
        {"name:member", 5},                 // objects
    };
    for (const auto& c : refused) {
        int pos = 0;
        std::string msg;
        bool refusedByPolicy = false;
        EXPECT_EQ(expr::tryCompile(c.text, policy, &msg, &refusedByPolicy, &pos), nullptr) << c.text;
        EXPECT_EQ(pos, c.pos) << c.text << ": " << msg;
        EXPECT_TRUE(refusedByPolicy) << c.text << ": " << msg;
        EXPECT_NE(msg.find("nicht erlaubt"), std::string::npos) << c.text << ": " << msg;
        EXPECT_NE(expr::tryCompile(c.text), nullptr) << c.text;  // the program itself may write them
    }
    EXPECT_EQ(programCalls, 0);
    // A literal is not substituted: it stands as written.
    EXPECT_EQ(expr::compile("'&cGeheim'", policy)->eval().str(), "&cGeheim");
    // A bare name is a field and nothing else: a variable of that name is not read.
    ExprRef key = expr::compile("cGeheim", policy);
    EXPECT_EQ(errorCode("cGeheim"), 0);
    try {
        key->eval();
        ADD_FAILURE() << "a variable was read";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.info().genCode, gen::NoVar);
    }
}

TEST_F(ExprTest, NotYetAvailableRoutinesShowTheMessageAndReturnNil) {
    routines::addPending("T_NOCHNICHT");
    std::vector<std::string> shown;
    auto prev = routines::setNotAvailableHook([&](const std::string& m) { shown.push_back(m); });
    EXPECT_TRUE(ev("t_NochNicht(1, 2)").isNil());
    routines::setNotAvailableHook(prev);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "Diese Funktion ist in dieser Version noch nicht verfügbar: T_NOCHNICHT");
    EXPECT_TRUE(routines::pending("t_nochnicht"));
    EXPECT_EQ(expr::type("t_nochnicht()"), "UI");
    routines::add("T_NOCHNICHT", [](Args&) { return Value("da"); });
    EXPECT_FALSE(routines::pending("T_NOCHNICHT"));
    EXPECT_EQ(evs("t_nochnicht()"), "da");
}

TEST_F(ExprTest, CompiledExpressionIsEvaluatedPerRecord) {
    ExprRef key = expr::compile("str(auftrnr,6,0) + rn + kennz + zeile");
    fake.selected = 3;
    std::vector<std::string> keys;
    for (int nr : {1, 22, 333}) {
        fake.areas[3].fields["AUFTRNR"] = Value::number(nr, 6, 0);
        keys.push_back(key->eval().str());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"     1RA1003", "    22RA1003", "   333RA1003"}));
}

}  // namespace
}  // namespace qvrx

namespace qvrx {
namespace {

constexpr std::string_view kAllowedRoutines[] = {"FORMAT_IT"};
constexpr std::string_view kRefusedStandard[] = {"FIELDPUT", "TYPE"};
constexpr std::string_view kFileWritable[] = {"NAME", "CNEU", "NSP", "ALISTE"};
constexpr std::string_view kFileUnreadable[] = {"CGEHEIM"};
constexpr expr::Policy kFilePolicy{"in einer Vorlage", true, kRefusedStandard, kAllowedRoutines};
[[maybe_unused]] const bool kFileRuleAttached = [] {
    expr::attachReadOnlyRule(kFilePolicy, {kFileWritable, kFileUnreadable, 1000});
    return true;
}();
constexpr expr::Policy kKeyPolicy{"im Schlüssel", true, {}, {}, false};

// Texts from files compile under a policy: what it does not name is refused when compiling,
// before anything runs.
TEST_F(ExprTest, PolicyRefusesWhatItDoesNotAllow) {
    int ran = 0;
    routines::add("FORMAT_IT", [](Args& a) { return Value("<" + a[0].str() + ">"); }, {1, 1, 'C'});
    routines::add("ZAP_IT", [&ran](Args&) {
        ++ran;
        return Value("");
    }, {0, 0, 'C'});
    vars::setPublic("cOrt", Value("Essen"));

    struct Case {
        const expr::Policy* policy;
        const char* text;
        bool refused;
    } cases[] = {
        {&kFilePolicy, "FORMAT_it(Trim(1->NAME)) + cOrt", false},
        {&kFilePolicy, "IIF(.T., Upper(NAME), '')", false},
        {&kFilePolicy, "{|| Str(1->AUFTRNR)}", false},
        {&kFilePolicy, "cNeu := 'Bonn'", false},
        {&kFilePolicy, "cOrt := 'Bonn'", true},
        {&kFilePolicy, "ZAP_IT()", true},
        {&kFilePolicy, "Trim(ZAP_IT())", true},
        {&kFilePolicy, "{|| ZAP_IT()}", true},
        {&kFilePolicy, "FieldPut(1, 'x')", true},
        {&kFilePolicy, "Type('ZAP_IT()')", true},
        {&kFilePolicy, "&cOrt", true},
        {&kFilePolicy, "&('ZAP_IT()')", true},
        {&kFilePolicy, "1->NAME := 'x'", true},
        {&kFilePolicy, "1->(NAME) := 'x'", true},
        {&kKeyPolicy, "Str(AUFTRNR,6,0) + RN", false},
        {&kKeyPolicy, "M->cOrt", true},
        {&kKeyPolicy, "FORMAT_IT(NAME)", true},
        {&kKeyPolicy, "Len(@cOrt)", true},
    };
    for (const auto& c : cases) {
        std::string message;
        bool refused = false;
        ExprRef e = expr::tryCompile(c.text, *c.policy, &message, &refused);
        EXPECT_EQ(refused, c.refused) << c.text << ": " << message;
        EXPECT_EQ(e == nullptr, c.refused) << c.text;
        if (c.refused) {
            EXPECT_NE(message.find(" nicht erlaubt"), std::string::npos) << message;
            EXPECT_EQ(expr::type(c.text, *c.policy), "UE") << c.text;
            EXPECT_THROW(expr::compile(c.text, *c.policy), RuntimeError) << c.text;
        }
    }
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(expr::compile("FORMAT_IT(Trim(NAME))", kFilePolicy)->eval().str(), "<Müller>");
    EXPECT_EQ(expr::type("Trim(1->NAME)", kFilePolicy), "C");
    // The same texts compile as usual without a policy.
    EXPECT_NE(expr::tryCompile("ZAP_IT()"), nullptr);
}

// Text from a file writes only the variables its caller lists, and only while they are the
// callers' privates; it reads no code word; what its functions build stays small.
TEST_F(ExprTest, PolicyReadsTheProgramButNeverChangesIt) {
    routines::add("FORMAT_IT", [](Args& a) {
        if (a.byRef(0)) a.set(0, Value("gesetzt"));
        return Value("<" + a[0].strOr() + ">");
    }, {1, 1, 'C'});
    vars::setPublic("cOrt", Value("Essen"));
    vars::setPublic("cGeheim", Value("geheim"));
    vars::setPublic("aProg", Value::array({Value(1), Value(2)}));
    struct Case {
        const char* text;
        bool refused;
    } cases[] = {
        // writes to what the caller does not list
        {"cOrt := 'Bonn'", true}, {"cOrt += 'x'", true}, {"cOrt++", true}, {"--cOrt", true},
        {"M->cOrt := 1", true}, {"(cOrt) := 1", true}, {"FORMAT_IT(@cOrt)", true}, {"aProg[1] := 9", true},
        {"aProg[2][1] := 9", true}, {"{|| cOrt := 'Bonn'}", true}, {"IIF(.T., cOrt := 'x', '')", true},
        {"AAdd(aProg, 3)", false},  // the array functions are the caller's to refuse (kRefusedStandard)
        // reads of a code word
        {"cGeheim", true}, {"M->cGeheim", true}, {"'a&cGeheim'", true}, {"Len(@cGeheim)", true},
        // what the caller lists
        {"nSp := 5", false}, {"nSp++", false}, {"M->nSp += 1", false}, {"aListe[1] := 'x'", false},
        {"FORMAT_IT(@cNeu)", false}, {"{|x| x := 1}", false}, {"cOrt + 'x'", false},
    };
    for (const auto& c : cases) {
        std::string message;
        bool refused = false;
        ExprRef e = expr::tryCompile(c.text, kFilePolicy, &message, &refused);
        EXPECT_EQ(refused, c.refused) << c.text << ": " << message;
        EXPECT_EQ(e == nullptr, c.refused) << c.text;
        if (c.refused) {
            EXPECT_NE(message.find("ist in einer Vorlage nicht erlaubt"), std::string::npos) << message;
        }
    }

    // A listed name that is a program-wide variable is not written either; the callers' private
    // of that name is.
    vars::setPublic("nSp", Value(1));
    vars::setPublic("aListe", Value::array({Value("a")}));
    for (const char* text : {"nSp := 5", "nSp++", "M->nSp := 5", "FORMAT_IT(@nSp)", "aListe[1] := 'x'"}) {
        try {
            expr::compile(text, kFilePolicy)->eval();
            ADD_FAILURE() << text << ": a program-wide variable was written";
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.info().genCode, gen::Readonly) << text;
        }
    }
    EXPECT_EQ(vars::get("nSp").num(), 1);
    EXPECT_EQ(vars::get("aListe").at(1).str(), "a");
    {
        PrivateScope scope;
        scope.declare("nSp", Value(1));
        scope.declare("aListe", Value::array({Value("a")}));
        expr::compile("nSp := nSp + 4", kFilePolicy)->eval();
        expr::compile("FORMAT_IT(@nSp)", kFilePolicy)->eval();
        expr::compile("aListe[1] := 'x'", kFilePolicy)->eval();
        EXPECT_EQ(vars::get("nSp").str(), "gesetzt");
        EXPECT_EQ(vars::get("aListe").at(1).str(), "x");
        // An absent listed name becomes a private of the innermost frame and ends with it.
        expr::compile("cNeu := 'neu'", kFilePolicy)->eval();
        EXPECT_FALSE(vars::publicExists("cNeu"));
    }
    EXPECT_EQ(vars::get("nSp").num(), 1);
    EXPECT_FALSE(vars::exists("cNeu"));
    vars::release("nSp");
    vars::release("aListe");

    // Sizes and counts: bounded by the policy while its text runs, not elsewhere.
    auto limited = [](const char* text) {
        try {
            expr::compile(text, kFilePolicy)->eval();
        } catch (const RuntimeError& e) {
            return e.info().genCode;
        }
        return 0;
    };
    for (const char* text : {"Len(Space(5000))", "Len(Replicate('ab', 600))", "Len(PadR('x', 2000))",
                             "Len(Array(2000))", "Len(StrTran(Space(900), ' ', 'xx'))"}) {
        EXPECT_NE(limited(text), 0) << text;
        EXPECT_EQ(errorCode(text), 0) << text;
    }
    EXPECT_EQ(limited("Len(Space(1000))"), 0);
}

// Under a policy a bare name that is a field is not written, and without variables a bare name
// reads fields only.
TEST_F(ExprTest, PolicyKeepsFieldsAndVariablesApart) {
    try {
        expr::compile("NAME := 'x'", kFilePolicy)->eval();
        ADD_FAILURE() << "a field was written";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.info().genCode, gen::Readonly);
    }
    EXPECT_EQ(evs("NAME"), "Müller    ");
    expr::compile("cNeu := 'y'", kFilePolicy)->eval();
    EXPECT_EQ(vars::get("cNeu").str(), "y");
    EXPECT_EQ(errorCode("1"), 0);
    try {
        expr::compile("cNeu", kKeyPolicy)->eval();
        ADD_FAILURE() << "a variable was read";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.info().genCode, gen::NoVar);
    }
    // A literal stands as written where variables may not be read.
    vars::setPublic("cX", Value("Geheim"));
    EXPECT_EQ(expr::compile("'a&cX'", kKeyPolicy)->eval().str(), "a&cX");
    EXPECT_EQ(expr::compile("'a&cX'", kFilePolicy)->eval().str(), "aGeheim");
}


// Text from a file grows nothing past its rule's size limit (here 1000 bytes): a sequence of texts
// as template placeholders run them one after the other ends in the rule's refusal at the step
// that would pass the limit, the variables keep what they held, and the refusal never asks the
// program's error block (which could end the program); other errors still reach it.
TEST_F(ExprTest, TextFromFilesGrowsNoFurtherThanItsSizeLimit) {
    routines::add("FORMAT_IT", [](Args& a) { return Value("<" + a[0].strOr() + ">"); }, {1, 1, 'C'});
    int asked = 0;
    ErrorBlockScope block([&asked](const ErrorInfo&) {
        ++asked;
        return ErrorAction::Break;
    });
    struct Case {
        std::vector<const char*> steps;  // the last one is refused, the others run
        int gen;
        const char* type = "UE";  // the type test of the refused step: it asks no error block
    } cases[] = {
        {{"nSp := Replicate('A', 600)", "nSp := nSp + nSp"}, gen::StrOverflow},
        {{"nSp := Replicate('A', 600)", "nSp += nSp"}, gen::StrOverflow},
        {{"nSp := Replicate('A', 600)", "nSp := nSp - nSp"}, gen::StrOverflow},
        {{"nSp := Replicate('A', 600)", "nSp -= nSp"}, gen::StrOverflow},
        {{"nSp := Replicate('A', 400)", "nSp := nSp + 'B'", "nSp := nSp + nSp + nSp"}, gen::StrOverflow},
        {{"nSp := Replicate('A', 600)", "aListe := {nSp, nSp}"}, gen::StrOverflow},
        {{"nSp := {Replicate('A', 600)}", "nSp := {nSp, nSp}"}, gen::Limit},
        {{"nSp := Array(600)", "aListe := {nSp, nSp}"}, gen::Limit},
        {{"aListe := Array(2)", "aListe[1] := Replicate('A', 600)", "aListe[2] := Replicate('A', 600)"}, gen::Limit},
        {{"aListe := {{0}, 0}", "aListe[1][1] := Replicate('A', 600)", "aListe[2] := Replicate('B', 500)"}, gen::Limit},
        {{"nSp := Array(200)", "AScan(nSp, {|x| AScan(nSp, {|y| .F.}) > 0})"}, gen::Limit},
        {{"Len(MemoLine('x', 5000))"}, gen::Limit},
        {{"Len(PadR('x', 5000))"}, gen::Limit},
        {{"Len(Array(5000))"}, gen::Limit},
        {{"nSp := Replicate('A', 999)", "FORMAT_IT(nSp)"}, gen::StrOverflow, "UI"},
    };
    for (const Case& c : cases) {
        PrivateScope texts;
        texts.declare("nSp", Value(0));
        texts.declare("aListe");
        const std::string what = c.steps.back();
        for (std::size_t i = 0; i + 1 < c.steps.size(); ++i) expr::compile(c.steps[i], kFilePolicy)->eval();
        const Value before = vars::get("nSp");
        try {
            expr::compile(c.steps.back(), kFilePolicy)->eval();
            ADD_FAILURE() << what << ": grew past the limit";
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.info().genCode, c.gen) << what;
            EXPECT_TRUE(expr::stoppedByRule(e.info())) << what;
        }
        EXPECT_TRUE(vars::get("nSp").identical(before)) << what;
        EXPECT_EQ(expr::type(c.steps.back(), kFilePolicy), c.type) << what;
    }
    EXPECT_EQ(asked, 0);
    // Other run-time errors of such a text break it off too, without asking the error block
    // (which could end the program): its caller writes its error value.
    EXPECT_THROW(expr::compile("Substr('abc', 'x')", kFilePolicy)->eval(), RuntimeError);
    EXPECT_THROW(expr::compile("CTOD('01.01.2026') - 9999999999999999999", kFilePolicy)->eval(), RuntimeError);
    EXPECT_EQ(asked, 0);
    // The program's own texts still ask it.
    EXPECT_THROW(ev("Substr('abc', 'x')"), RuntimeError);
    EXPECT_EQ(asked, 1);
    // The program's own texts keep the value core's limit.
    EXPECT_EQ(evn("x := Replicate('A', 600), Len(x + x + x)"), 1800);
    EXPECT_EQ(evn("Len({x, x, x}[3])"), 600);
}

// A write through a writable name never reaches an array the program holds: what text assigns,
// puts into an element or gets back by reference is its own copy, nested arrays included.
TEST_F(ExprTest, TextFromFilesNeverReachesAProgramArray) {
    vars::setPublic("aProg", Value::array({Value("a"), Value::array({Value("b")})}));
    routines::add("FORMAT_IT", [](Args& a) {
        if (a.byRef(0)) a.set(0, vars::get("aProg"));
        return vars::get("aProg");
    }, {1, 1, 'A'});
    struct Case {
        std::vector<const char*> steps;
        const char* own;  // what the text changed in its own copy, and its value
        const char* changed;
    } cases[] = {
        {{"nSp := aProg", "nSp[1] := 'x'", "nSp[2][1] := 'y'"}, "nSp[1] + nSp[2][1]", "xy"},
        {{"M->nSp := aProg", "nSp[2][1] := 'y'"}, "nSp[2][1]", "y"},
        {{"nSp := {aProg}", "nSp[1][1] := 'x'", "nSp[1][2][1] := 'y'"}, "nSp[1][1] + nSp[1][2][1]", "xy"},
        {{"aListe := {0}", "aListe[1] := aProg", "aListe[1][1] := 'x'"}, "aListe[1][1]", "x"},
        {{"aListe := {0}", "aListe[1] := aProg[2]", "aListe[1][1] := 'y'"}, "aListe[1][1]", "y"},
        {{"nSp := aProg[2]", "nSp[1] := 'y'"}, "nSp[1]", "y"},
        {{"FORMAT_IT(@nSp)", "nSp[1] := 'x'", "nSp[2][1] := 'y'"}, "nSp[1] + nSp[2][1]", "xy"},
        {{"nSp := FORMAT_IT(1)", "nSp[1] := 'x'"}, "nSp[1]", "x"},
        {{"nSp := IIF(.T., aProg, {})", "nSp[1] := 'x'"}, "nSp[1]", "x"},
    };
    for (const Case& c : cases) {
        PrivateScope texts;
        texts.declare("nSp", Value(0));
        texts.declare("aListe");
        for (const char* step : c.steps) expr::compile(step, kFilePolicy)->eval();
        const Value prog = vars::get("aProg");
        EXPECT_EQ(prog.at(1).str(), "a") << c.steps.back();
        EXPECT_EQ(prog.at(2).at(1).str(), "b") << c.steps.back();
        EXPECT_EQ(expr::compile(c.own, kFilePolicy)->eval().str(), c.changed) << c.own;
    }
    // An array that contains itself cannot be copied, nor made.
    PrivateScope texts;
    texts.declare("nSp", Value(0));
    vars::setPublic("aSelf", Value::array({Value(1)}));
    vars::get("aSelf").at(1) = vars::get("aSelf");
    try {
        expr::compile("nSp := aSelf", kFilePolicy)->eval();
        ADD_FAILURE() << "a self-containing array was copied";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.info().genCode, gen::Limit);
    }
    vars::get("aSelf").at(1) = Value();  // lets it be freed
    // The program's own texts share arrays, as the language does.
    ev("aMine := aProg, aMine[1] := 'z'");
    EXPECT_EQ(vars::get("aProg").at(1).str(), "z");
}

// The type test of a text gives the value it computed, so that a caller runs the text once; its
// own errors, also those of the value core's functions, never ask the program's error block.
TEST_F(ExprTest, TypeTestGivesItsValueAndAsksNoErrorBlock) {
    int ran = 0;
    routines::add("FORMAT_IT", [&ran](Args& a) {
        ++ran;
        return Value("<" + a[0].strOr() + ">");
    }, {1, 1, 'C'});
    int asked = 0;
    ErrorBlockScope block([&asked](const ErrorInfo&) {
        ++asked;
        return ErrorAction::Break;
    });
    PrivateScope texts;
    texts.declare("nSp", Value(1));
    struct Case {
        const char* text;
        const char* type;
        std::optional<double> value;
        double nSpAfter;
    } cases[] = {
        {"nSp := nSp + 1", "N", 2, 2},
        {"nSp++", "N", 2, 3},
        {"Len(Replicate('A', 5000))", "UE", std::nullopt, 3},
        {"nUnbekannt + 1", "U", std::nullopt, 3},
        {"FORMAT_IT('x')", "UI", std::nullopt, 3},
        {"1 +", "UE", std::nullopt, 3},
    };
    for (const Case& c : cases) {
        const expr::TypeTest t = expr::typeTest(expr::tryCompile(c.text, kFilePolicy));
        EXPECT_EQ(t.type, c.type) << c.text;
        EXPECT_EQ(t.value.has_value(), c.value.has_value()) << c.text;
        if (t.value && c.value) EXPECT_EQ(t.value->num(), *c.value) << c.text;
        EXPECT_EQ(vars::get("nSp").num(), c.nSpAfter) << c.text;
    }
    EXPECT_EQ(ran, 0);
    // The value core's own refusal (a text past its limit) in a program's text: the test answers it.
    EXPECT_EQ(expr::type("Len(Space(100000000))"), "UE");
    EXPECT_EQ(asked, 0);
}

}  // namespace
}  // namespace qvrx
