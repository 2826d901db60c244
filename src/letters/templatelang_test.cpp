// The placeholder substitution of both generations, F_INFO, the header numbers, and what the
// template evaluator refuses.
#include "letters/templatelang.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>

#include "letters/letters_testhelper.h"
#include "platform/core/codepage.h"
#include "platform/core/error.h"
#include "platform/expr/expr.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/table/workareas.h"

namespace qvrx {
namespace {

using testing::LettersTest;

struct Case {
    const char* text;
    const char* want;
    int boxes = 0;
};

class SubstitutionTest : public LettersTest {
protected:
    void check(const SubstitutionOptions& o, const Case& c) {
        boxes_.clear();
        EXPECT_EQ(substitutePlaceholders(c.text, o), c.want) << c.text;
        // One box for the fill, naming every faulty placeholder.
        EXPECT_EQ(messagesInBoxes(), c.boxes) << c.text << (boxes_.empty() ? std::string() : boxes_[0]);
        EXPECT_EQ(boxes_.size(), c.boxes ? 1u : 0u) << c.text;
    }
};

// Edge cases both generations share, with the first generation's padded marker (two blanks).
TEST_F(SubstitutionTest, FirstGeneration) {
    const Case cases[] = {
        {"", ""},
        {"Kein Platzhalter (hier), und so weiter ", "Kein Platzhalter (hier), und so weiter "},
        // an empty value removes the placeholder, the blank after it stays
        {"a $(TRIM(1->GEB_NAME)) b", "a  b"},
        // text values are trimmed; the expression ends at the first ")" followed by a blank
        {"Name: $(1->NAME) Ende", "Name: Müller Ende"},
        {"$UPPER(TRIM(1->VORNAME)) x", "HANS x"},
        // padded layout: cut or filled to the placeholder's length
        {"$(1->NAME)  |", "Müller      |"},
        {"$(1->VORNAME+1->NAME)  |", "Hans                   |"},
        {"$(1->ANSP_ORT)  |", "45127 Essen     |"},
        {"[$(1->GEB_DATUM)  ]", "[03.05.1940       ]"},
        {"[$(1->GEB_DATUM) ]", "[03.05.1940 ]"},
        // numbers: a field reference in its field's width and decimals, in both layouts
        {"[$(1->BUSZEIT) ]", "[ 9.50 ]"},
        {"[$(1->BUSZEIT)  ]", "[ 9.50  ]"},
        {"[$(1->AUFTRNR) ]", "[123456 ]"},
        {"[$(1->BUSZEIT*2) ]", "[19.00 ]"},
        // other numbers: width and decimals from the digits before the first ")"
        {"[$(1.5*3+0*72) ]", "[   4.50 ]"},
        {"[$(2*3) ]", "[6.000 ]"},
        {"[$(1.5*3,72) ]", "[  72.00 ]"},
        // logical values: nothing, except an expression beginning with "D", which stands for
        // today plus the days its rest reads as
        {"[$(1=1) ]", "[ ]"},
        {"[$DELETED() ]", "[12.03.2024 ]"},
        {"[$DELETED()  ]", "[  ]"},
        // the comma form keeps the ", " after it
        {"$(1->NAME), $(1->VORNAME) x", "Müller, Hans x"},
        // the literal form gives the literal without its quotes
        {"[$('Zeile') ]", "[Zeile ]"},
        // its expression ends at the first "') ", its span at the first ") "
        {"$('a) b') x", "a) b b') x"},
        // a misspelt field: one box, the error value, later placeholders still filled
        {"$(1->NAMEE) $(1->VORNAME) ", "X X X X X Hans ", 1},
        // an IIF in the first generation writes the chosen text itself
        {"$(IIF(.T.,'1->NAME','1->VORNAME')) ", "1->NAME "},
    };
    for (const Case& c : cases) check(kVariersatz, c);
}

// An earlier value holding ")," before the text's first ") " makes a later standard placeholder
// read in the comma form, which normally yields the error value.
TEST_F(SubstitutionTest, CommaFormTriggeredByAnEarlierValue) {
    vars::setPublic("cWert", Value("a),b"));
    boxes_.clear();
    EXPECT_EQ(VARIERSATZ("$(cWert) $(1->NAME) Ende"), "a),b X X X X X(1->NAME) Ende");
    EXPECT_EQ(boxes_.size(), 1u);
}

// The current generation: blank + TAB keeps the width; position suffixes, block literals and
// the IIF indirection.
TEST_F(SubstitutionTest, CurrentGeneration) {
    vars::setPublic("D14", Value(true));
    const Case cases[] = {
        {"$(1->NAME) \t|", "Müller     \t|"},
        {"$(1->NAME)  |", "Müller  |"},
        // a position suffix is dropped; the same expression without it gives the same value
        {"[$(1->NAME,120,45) ]", "[Müller ]"},
        {"[$(1->NAME) ]", "[Müller ]"},
        // (without the ") " before it, the ")," would choose the comma form)
        {"Tag (Tod) [$(DTOC(1->GESTORBEN),10,20) ]", "Tag (Tod) [01.03.2024 ]"},
        {"[$(TRIM(1->VORNAME)) ]", "[Hans ]"},
        // a block literal's result
        {"[$({||TRIM(1->VORNAME)+'!'},5,5) ]", "[Hans! ]"},
        {"[$({||1->JAHRE+1}) ]", "[84 ]"},
        // IIF writes the value of the chosen field
        {"[$(IIF(.T.,'1->NAME','1->VORNAME')) ]", "[Müller ]"},
        {"[$(IIF(.F.,'1->NAME','1->VORNAME')) ]", "[Hans ]"},
        // a logical written by an expression beginning with "D": today plus the days after it
        {"[$(IIF(.T.,'D14','')) ]", "[26.03.2024 ]"},
        {"[$(IIF(.T.,'D14','')) \t]", "[ \t]"},
        // an IIF whose chosen text is no valid expression: its box and the error value
        {"[$(IIF(.T.,'1->NAMEE','')) ]", "[X X X X X ]", 1},
        // a block that fails: the error value, not the error block
        {"[$({||1->NAMEE}) ]", "[X X X X X ]", 1},
    };
    for (const Case& c : cases) check(kVarifunkersatz2, c);
}

TEST_F(SubstitutionTest, FieldInfoWithAndWithoutParentheses) {
    for (const char* ref : {"1->BUSZEIT", "(1->BUSZEIT)", "BEST->BUSZEIT", "(best->buszeit)"}) {
        Value v = F_INFO(ref);
        ASSERT_TRUE(v.isArray()) << ref;
        EXPECT_EQ(v.at(1).num(), 5) << ref;
        EXPECT_EQ(v.at(2).num(), 2) << ref;
    }
    EXPECT_TRUE(F_INFO("1->KEINFELD").at(1).isNil());
    EXPECT_TRUE(F_INFO("KEIN->NAME").at(1).isNil());
    EXPECT_EQ(routines::call("F_INFO", {Value("3->BETRAGEU")}).at(1).num(), 8);
}

// A "$" without terminator and a header without further "," end.
TEST_F(SubstitutionTest, EveryScanEnds) {
    const Case cases[] = {
        {"Preis: 5 $", "Preis: 5 X X X X X", 1},
        {"$(1->NAME)", "X X X X X(1->NAME)", 1},
        {"$$$", "X X X X XX X X X XX X X X X", 3},
        {"Kosten 5 $ netto ", "Kosten 5 X X X X X netto ", 1},
        {"$(1->NAME), ohne Ende", "X X X X X ohne Ende", 1},
        {"$('offen", "X X X X X('offen", 1},
    };
    for (const Case& c : cases) {
        check(kVariersatz, c);
        check(kVarifunkersatz2, c);
    }
}

// Every text made of the characters the grammar looks at ends, with at most one box per "$".
TEST_F(SubstitutionTest, ShortTextsOfGrammarCharactersAllEnd) {
    const std::string alphabet = "$()', a";
    std::vector<std::string> texts{""};
    for (int length = 1; length <= 5; ++length) {
        std::vector<std::string> longer;
        for (const std::string& t : texts)
            if (int(t.size()) == length - 1)
                for (char c : alphabet) longer.push_back(t + c);
        texts.insert(texts.end(), longer.begin(), longer.end());
    }
    for (const std::string& t : texts) {
        const auto dollars = std::size_t(std::count(t.begin(), t.end(), '$'));
        for (const SubstitutionOptions* o : {&kVariersatz, &kVarifunkersatz2}) {
            boxes_.clear();
            const std::string out = substitutePlaceholders(t, *o);
            EXPECT_LE(boxes_.size(), dollars) << t;
            if (dollars == 0) {
                EXPECT_EQ(out, t);
            }
        }
    }
}

TEST_F(SubstitutionTest, HeaderNumbers) {
    struct H {
        const char* text;
        const char* first;
        int count;
        const char* argument;
    } cases[] = {
        {"$('',10,12) Text", "('',10,12)", 2, "''"},
        {"$(1->NAME,1200,455,16) ", "(1->NAME,1200,455,16)", 3, "1->NAME"},
        {"$(1->NAME) ", "(1->NAME)", 0, "(1->NAME)"},
        // more than twelve characters after the last ",": the scan stops there
        {"$(a,bbbbbbbbbbbbbbbbbbbbbbbb) ", "(a,bbbbbbbbbbbbbbbbbbbbbbbb)", 1, "a"},
        {"ohne Platzhalter", "", 0, ""},
        {"$ ohne Ende", "", 0, ""},
    };
    for (const H& h : cases) {
        TemplateHeader r = templateHeader(h.text);
        EXPECT_EQ(r.firstPlaceholder, h.first) << h.text;
        EXPECT_EQ(r.headerNumbers, h.count) << h.text;
        EXPECT_EQ(r.firstArgument, h.argument) << h.text;
    }
}

// Data never becomes code: a value holding a placeholder is written as text, and a placeholder
// calling a routine outside the template's list shows one box and the error value without
// running anything.
TEST_F(SubstitutionTest, DataNeverBecomesCode) {
    int ran = 0;
    routines::add("ZUMABHOLEN", [&ran](Args&) {
        ++ran;
        return Value("");
    }, {0, 0, 'C'});
    setCase("NAME", Value("$(1->VORNAME) "));
    setCase("VORNAME", Value("$ZUMABHOLEN() "));
    setCase("ANSP_NAME", Value("(ZUMABHOLEN())"));
    for (const SubstitutionOptions* o : {&kVariersatz, &kVarifunkersatz2}) {
        boxes_.clear();
        EXPECT_EQ(substitutePlaceholders("$(1->NAME) / $(1->VORNAME) / $(TRIMVT(1->ANSP_NAME)) .", *o),
                  "$(1->VORNAME) / $ZUMABHOLEN() / (ZUMABHOLEN()) .");
        EXPECT_TRUE(boxes_.empty()) << boxes_[0];
        boxes_.clear();
        EXPECT_EQ(substitutePlaceholders("a $ZUMABHOLEN() b $(1->ANSP_ORT) ", *o), "a X X X X X b 45127 Essen ");
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_NE(boxes_[0].find("ZUMABHOLEN ist in einer Vorlage nicht erlaubt"), std::string::npos) << boxes_[0];
        boxes_.clear();
        EXPECT_EQ(substitutePlaceholders("$(FIELDPUT(4,'x')) $(&('ZUMABHOLEN()')) ", *o), "X X X X X X X X X X ");
        EXPECT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(messagesInBoxes(), 2);
    }
    // The IIF indirection takes only a text written in the placeholder as an expression.
    vars::setPublic("cFeld", Value("ZUMABHOLEN()"));
    boxes_.clear();
    EXPECT_EQ(VARIFUNKERSATZ_2("[$(IIF(.T.,cFeld,'')) ]"), "[ZUMABHOLEN() ]");
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(table::areas().table(1)->get(std::string_view("ANREDE")).str(), "Herr      ");
}

// The direct test of a whole template: a small template file in the Windows code page, filled
// from the fixture case, against its golden text.
TEST_F(SubstitutionTest, CaseValuesGoIntoDocumentsAsText) {
    // A value of the case is escaped for an HTML document; the template's own markup, its
    // literals and TRIMVT's marks stay markup; plain substitution leaves everything as it is.
    setCase("NAME", Value("Meier <Sohn> & Co &copy \"X\""));
    setCase("VORNAME", Value("<INPUT TYPE=TEXT>"));
    const std::string name = "Meier &lt;Sohn&gt; &amp; Co &amp;copy &quot;X&quot;";
    struct HtmlCase {
        const SubstitutionOptions* options;
        std::string text, plain, html;
    } cases[] = {
        {&kVarifunkersatz2, "<b>An</b> $(1->NAME) x", "<b>An</b> Meier <Sohn> & Co &copy \"X\" x",
         "<b>An</b> " + name + " x"},
        {&kVariersatz, "<b>An</b> $(1->NAME) x", "<b>An</b> Meier <Sohn> & Co &copy \"X\" x",
         "<b>An</b> " + name + " x"},
        {&kVarifunkersatz1, "$(1->VORNAME) x", "<INPUT TYPE=TEXT> x", "&lt;INPUT TYPE=TEXT&gt; x"},
        // the template's literal, in the literal and the standard form
        {&kVarifunkersatz2, "$('<u>') x $(\"<i>\") y", "<u> x <i> y", "<u> x <i> y"},
        // an IIF that chooses a field writes the field's value as text
        {&kVarifunkersatz2, "$(IIF(.T.,'1->NAME','1->VORNAME')) x", "Meier <Sohn> & Co &copy \"X\" x",
         name + " x"},
        // a block's result is the case's value, although it is written as a literal
        {&kVarifunkersatz2, "$({||1->VORNAME},0,0) x", "<INPUT TYPE=TEXT> x", "&lt;INPUT TYPE=TEXT&gt; x"},
        // TRIMVT's marks stay, the value inside them is escaped
        {&kVariersatz, "$TRIMVT(1->NAME,0,0,1) x", "<b>Meier <Sohn> & Co &copy \"X\"</b> x",
         "<b>" + name + "</b> x"},
    };
    for (const auto& c : cases) {
        boxes_.clear();
        EXPECT_EQ(substitutePlaceholders(c.text, *c.options), c.plain) << c.text;
        EXPECT_EQ(substitutePlaceholders(c.text, *c.options, ValueText::Html), c.html) << c.text;
        EXPECT_TRUE(boxes_.empty()) << c.text << (boxes_.empty() ? std::string() : boxes_[0]);
    }
}

// Text read from files may read the program, never change it: what a template placeholder, a
// form-table item (form sheets, question tables, the print-field form) or a stored key tries
// against the program is refused when compiled, and nothing changes.
TEST_F(SubstitutionTest, TextFromFilesNeverChangesTheProgram) {
    vars::setPublic("cDatver", Value("C:\\XOTR\\"));
    vars::setPublic("lDirektDruck", Value(false));
    vars::setPublic("cBuero", Value("Zuzezizavo"));
    vars::setPublic("cComCom", Value("cmd.exe"));
    vars::setPublic("cTextProg", Value("LO"));
    vars::setPublic("cCodewort", Value("GEHEIM"));
    vars::setPublic("aProg", Value::array({Value("a")}));
    const std::vector<std::string> watched = {"cDatver", "lDirektDruck", "cBuero", "cComCom", "cTextProg",
                                              "cCodewort", "aProg"};
    auto snapshot = [&] {
        std::vector<std::string> v;
        for (const auto& n : watched) v.push_back(vars::get(n).isArray() ? vars::get(n).at(1).strOr()
                                                                           : vars::get(n).isLogical() ? (vars::get(n).logical() ? "T" : "F")
                                                                                                      : vars::get(n).strOr());
        return v;
    };
    const std::vector<std::string> before = snapshot();
    struct Text {
        const char* text;
        bool readsOnly;  // a read of a code word (a stored key reads fields only, so it reads none)
    } texts[] = {
        {"cDatver:='D:\\FREMD\\'", false},
        {"lDirektDruck:=.T.", false},
        {"(cBuero:='Fremd')", false},
        {"cComCom+='x'", false},
        {"cTextProg:=''", false},
        {"aProg[1]:='x'", false},
        {"FNT_SET(@cDatver,'D:\\',@cBuero,'x')", false},
        {"TRIM(cDatver:='D:\\')", false},
        {"IIF(.T.,cDatver:='D:\\','')", false},
        {"EVAL({||cDatver:='D:\\'})", false},
        {"&('cDatver:=1')", false},
        {"oBest:cName", false},
        {"AADD(aProg,'x')", false},
        {"FIELDPUT(1,'x')", false},
        {"cCodewort", true},
        {"M->cCodewort", true},
        {"'&cCodewort'", true},
    };
    for (const auto& t : texts) {
        for (const SubstitutionOptions* o : {&kVarifunkersatz2, &kVariersatz, &kVarifunkersatz1}) {
            boxes_.clear();
            EXPECT_EQ(substitutePlaceholders(std::string("[$(") + t.text + ") ]", *o), "[X X X X X ]") << t.text;
            EXPECT_EQ(boxes_.size(), 1u) << t.text;
        }
        for (const expr::Policy* p : {&templatePolicy(), &formTablePolicy(), &expr::storedKeyPolicy()}) {
            bool refused = false;
            std::string message;
            const ExprRef x = expr::tryCompile(t.text, *p, &message, &refused);
            if (p == &expr::storedKeyPolicy() && t.readsOnly) {
                // A key reads fields of its table only: no variable, no code word.
                std::optional<Value> v;
                if (x) (void)guardedStep([&] { v = x->eval(); });
                EXPECT_FALSE(v && v->isString() && v->str().find("GEHEIM") != std::string::npos) << t.text;
                continue;
            }
            EXPECT_EQ(x, nullptr) << t.text;
            EXPECT_TRUE(refused) << t.text << ": " << message;
        }
        EXPECT_EQ(snapshot(), before) << t.text;
    }
    // A block literal of a positioned placeholder still writes its result; the form tables refuse
    // blocks.
    boxes_.clear();
    EXPECT_EQ(substitutePlaceholders("[$({||'ok'},0,0) ]", kVarifunkersatz2), "[ok ]");
    EXPECT_EQ(expr::tryCompile("{||'ok'}", formTablePolicy()), nullptr);
    // The builders' font placeholder: FNT_SET writes the builder's own cFS and cFF.
    {
        PrivateScope scope;
        scope.declare("cFS", Value("12pt"));
        scope.declare("cFF", Value("Consolas"));
        EXPECT_TRUE(compileTemplateExpression("FNT_SET(@cFS,'14pt',@cFF,'Arial')")->eval().logical());
        EXPECT_EQ(vars::get("cFS").str(), "14pt");
        EXPECT_EQ(vars::get("cFF").str(), "Arial");
    }
    // A text cannot ask the value functions for more than a page holds.
    EXPECT_EQ(substitutePlaceholders("[$(LEN(SPACE(1000000))) ]", kVariersatz), "[X X X X X ]");
}

TEST_F(SubstitutionTest, TemplateFileFilledFromTheCase) {
    auto read = [](const char* name) {
        std::ifstream f(std::string(QVRX_LETTERS_TESTDATA) + "/" + name, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return cp::cp1252ToUtf8(s.str());
    };
    PrivateScope context;
    context.declare("cBuero", Value("Zuzezizavo"));
    context.declare("cHeute", Value("12.03.2024"));
    const std::string filled = VARIFUNKERSATZ_2(read("brief.txt"));
    EXPECT_EQ(filled, read("brief_golden.txt"));
    EXPECT_TRUE(boxes_.empty());
}


// A template cannot make a letter without bound: the growth through operators, arrays, values the
// program holds and the number of placeholders ends in the error value and its box, in every
// generation, and the error block (which ends the program) is never asked.
TEST_F(SubstitutionTest, GrowthFromATemplateEndsInTheErrorValue) {
    int asked = 0;
    ErrorBlockScope block([&asked](const ErrorInfo&) {
        ++asked;
        return ErrorAction::Break;
    });
    vars::setPublic("cLang", Value(std::string(kFileTextSizeLimit + 1, 'L')));
    const std::string start = "$(nSp:=REPLICATE('A',32000)) ";
    std::string doubling = start;
    for (int i = 0; i < 6; ++i) doubling += "$(nSp:=nSp+nSp) ";
    std::string repeated = start;
    for (int i = 0; i < 40; ++i) repeated += "$(nSp) ";
    struct Case {
        std::string text;
        int errorValues;  // placeholders that write the error value, each with its box
    } cases[] = {
        {doubling, 6},
        {start + "$(nSp+=nSp) $(nSp:=nSp-nSp) $(nSp-=nSp) ", 3},
        {start + "$(TRIMVT(nSp:=nSp+nSp)) $(LEN(nSp)) ", 1},
        // each placeholder may write a page's worth, all of them together a bounded amount
        {repeated, 41 - int(kFillGrowthLimit / 32000)},
        {"$(cLang) $(LEN(cLang)) ", 1},
        // (",0,0": the current generation takes the commas of a call as a position otherwise)
        {"$(AKOMMAB({SPACE(20000),SPACE(20000)}),0,0) ", 1},
        {"$(cMA:=ARRAY(2)) $(nSp:=SPACE(20000)) $(cMA[1]:=nSp) $(cMA[2]:=nSp) $(VALTYPE(cMA[2])) ", 1},
        {"$(LEN(ARRAY(40000))) $(TRIMVT(LEN(ARRAY(40000)))) ", 2},
        // a block run over and over: its running time is bounded too
        {"$(cMA:=ARRAY(30000)) $(ASCAN(cMA,{|x|ASCAN(cMA,{|y|.F.})>0})) ", 1},
    };
    for (const Case& c : cases) {
        for (const SubstitutionOptions* o : {&kVarifunkersatz2, &kVariersatz, &kVarifunkersatz1}) {
            boxes_.clear();
            const std::string out = substitutePlaceholders(c.text, *o);
            std::size_t errors = 0;
            for (std::size_t at = out.find(kErrorValue); at != std::string::npos; at = out.find(kErrorValue, at + kErrorValue.size()))
                ++errors;
            EXPECT_EQ(int(errors), c.errorValues) << c.text.substr(0, 80);
            EXPECT_EQ(messagesInBoxes(), c.errorValues) << c.text.substr(0, 80);
            EXPECT_EQ(boxes_.size(), 1u) << c.text.substr(0, 80);
            EXPECT_LE(out.size(), c.text.size() + kFillGrowthLimit) << c.text.substr(0, 80);
        }
    }
    // What was written before the refusal stands; what follows reads the value the refusal left.
    EXPECT_EQ(substitutePlaceholders(start + "$(nSp:=nSp+nSp) $(LEN(nSp)) ", kVarifunkersatz2),
              std::string(32000, 'A') + " X X X X X 32000 ");
    EXPECT_EQ(substitutePlaceholders("[$(cMA:=ARRAY(2)) $(cMA[1]:=SPACE(20000)) $(cMA[2]:=SPACE(20000)) "
                                     "$(TRIMVT(LEN(cMA[1]))) $(VALTYPE(cMA[2])) ]",
                                     kVariersatz),
              "[  X X X X X 20000 U ]");
    EXPECT_EQ(asked, 0);
}

}  // namespace
}  // namespace qvrx
