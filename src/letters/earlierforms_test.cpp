// The superseded copies of the absolute form builder against the current one: a table of
// templates with what each builder writes, then what only the copies do.
#include <gtest/gtest.h>

#include "letters/formbuilder.h"
#include "letters/formrender.h"
#include "letters/letters_testhelper.h"
#include "letters/templatelang.h"
#include "platform/core/text.h"
#include "platform/expr/expr.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/gui/app.h"
#include "platform/gui/part.h"
#include "platform/print/backends.h"
#include "ui/progressbar.h"

namespace qvrx {
namespace {

using Builder = std::string (*)(std::string, std::string&, std::string, std::string, const std::string&,
                                const std::string&, const std::string&);

class EarlierFormsTest : public testing::FormsTest {
protected:
    // A builder with 12pt and 0.49cm, the usual list-line arguments.
    std::string build(Builder b, const std::string& tpl, const std::string& mode, std::string* text = nullptr) {
        vars::set("cAusfuell", Value(mode));
        std::string html;
        const std::string out = b(tpl, html, "Arial", "12pt", "1cm 1cm 1cm 2cm", "0.49cm", "F\\x.txt");
        if (text) *text = out;
        return html;
    }

    static bool has(const std::string& s, const std::string& what) { return s.find(what) != std::string::npos; }
};

TEST_F(EarlierFormsTest, EdgeCasesOfEveryGeneration) {
    struct Case {
        const char* tpl;
        const char* mode;
        std::string text;                   // the filled template, the same for all three
        std::vector<std::string> current;   // pieces of the form HTML of VARIPOSITION_2 and _1
        std::vector<std::string> oldest;    // pieces of the form HTML of VARIPOSITION_01
        std::vector<std::string> absent{};  // pieces none of them writes
    };
    const Case cases[] = {
        // page frames: the first page image opens frame 2, each closes the page before it
        {"$('seite2.png') $('seite3.png') ", "PDF", "  ",
         {"</DIV>\r\n<DIV id=\"Rahmen2\" style=", "alt=\"Bild2\"", "</DIV>\r\n<DIV id=\"Rahmen3\" style="},
         {"</DIV>\r\n<DIV id=\"Rahmen2\" style=", "alt=\"Bild3\"", "title=\"Seite2ff\" /></div>\r\n"}},
        // a "$" without ") " is removed alone and writes an empty block at the top left
        {"a $ b", "PDF", "a  b", {"left:0cm;", "font-family:Arial;\" ></div>"}, {"left:0cm;", " ! important;\" ></div>"}},
        // a width with two numbers: an empty entry field, in mode "HTML" an empty block
        {"$(150,100,200) ", "PDF", " ", {"<INPUT TYPE=TEXT", "width:1.5cm;"}, {"<INPUT TYPE=TEXT", "width:1.5cm;"}},
        {"$(150,100,200) ", "HTML", " ", {"width:1.5cm;height:0.49cm;", "</font></div>"}, {"<INPUT TYPE=TEXT"}},
        // a height and a width: a text area that ends on the given line
        {"$(300,150,100,200) ", "PDF", " ", {"<TEXTAREA", "width:1.5cm;height:         3.00cm !important"},
         {"<TEXTAREA", "width:1.5cm;height:         3.00cm !important"}},
        // check boxes and radio buttons, and what mode "HTML" shows of them
        {"$('CX',50,100,200) $('Cx',50,300,400) $('R1X',50,300,600) $('R1x',50,300,800) ", "PDF", "CX Cx R1X R1x ",
         {"value=\"CX\" checked=\"checked\"", "value=\"Cx\"  />", "NAME=\"R1\"", "value=\"R1X\" checked", "value=\"R1x\"  />"},
         {"value=\"CX\" checked=\"checked\"", "value=\"Cx\"  />", "NAME=\"R1\"", "value=\"R1x\"  />"}},
        {"$('CX',50,100,200) $('Cx',50,300,400) $('R1X',50,300,600) ", "HTML", "CX Cx R1X ",
         {"\">X</font></div>", "\"> </font></div>"}, {"value=\"CX\" checked=\"checked\"", "NAME=\"R1\""}},
        // a value beginning with "," joins without a blank, any other after one
        {"$(1->name,100,200) $(',') $(1->vorname) ", "PDF", "Müller , Hans ", {">Müller, Hans</div>"}, {">Müller, Hans</div>"}},
        // more than four numbers: the value stands in the text, nothing is written
        {"$(1->name,1,2,3,4,100,200) ", "PDF", "Müller ", {}, {}, {"Müller"}},
        // a numeric expression below 20 shows its value
        {"$(12,100,200) ", "PDF", "12 ", {"\" >12</div>"}, {"\" >12</div>"}},
        // a double quote of a value is escaped
        {"$(cZitat,100,200) ", "PDF", "a\"b ", {">a&quot;b</div>"}, {">a&quot;b</div>"}, {"a\"b"}},
        // the oldest builder knows no centring: "^" stays in the value
        {"$('^mitte',1000,200) ", "PDF", "^mitte ", {"text-align:center;"}, {" ! important;\" >^mitte</div>"}},
    };
    scope_->declare("cZitat", Value("a\"b"));
    for (const Case& c : cases) {
        for (Builder b : {Builder(&VARIPOSITION_2), Builder(&VARIPOSITION_1), Builder(&VARIPOSITION_01)}) {
            const bool oldest = b == &VARIPOSITION_01;
            std::string text;
            const std::string html = build(b, c.tpl, c.mode, &text);
            EXPECT_EQ(text, c.text) << c.tpl << " oldest=" << oldest;
            for (const std::string& piece : oldest ? c.oldest : c.current)
                EXPECT_TRUE(has(html, piece)) << c.tpl << " oldest=" << oldest << " lacks " << piece << "\n" << html;
            for (const std::string& piece : c.absent)
                EXPECT_FALSE(has(html, piece)) << c.tpl << " oldest=" << oldest << " has " << piece;
        }
    }
    EXPECT_TRUE(boxes_.empty()) << boxes_.front();
}

TEST_F(EarlierFormsTest, EarlierCopyEvaluatesLikeTheEarlierSubstitution) {
    // A one-character expression goes without the type test: an undefined one gives the error
    // value without a box, where the current builder asks the type test and shows the box.
    std::string text;
    EXPECT_TRUE(has(build(&VARIPOSITION_1, "$(q,100,200) ", "PDF", &text), "\" >X X X X X</div>"));
    EXPECT_EQ(text, "X X X X X ");
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(build(&VARIPOSITION_2, "$(q,100,200) ", "PDF", &text), "");
    EXPECT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(text, "X X X X X(q,100,200) ");
    // One defined character is written by its type.
    scope_->declare("q", Value(7));
    EXPECT_TRUE(has(build(&VARIPOSITION_1, "$(q,100,200) ", "PDF", &text), "\" >7</div>"));
    // Besides the type test a number is evaluated three times; the current builder takes the value
    // from its type test and runs the expression once.
    for (auto [b, times] : {std::pair{Builder(&VARIPOSITION_1), 4}, std::pair{Builder(&VARIPOSITION_2), 1},
                            std::pair{Builder(&VARIPOSITION_01), 4}}) {
        testing::EvaluationCounter counter;
        build(b, "$(nZaehl++) ", "PDF");
        EXPECT_EQ(counter.count(), times);
    }
    // A block literal's text holding an apostrophe: the copies quote with apostrophes only and
    // reject it, the current builder quotes it the other way.
    for (Builder b : {Builder(&VARIPOSITION_1), Builder(&VARIPOSITION_01), Builder(&VARIPOSITION_2)}) {
        boxes_.clear();
        build(b, "$({||\"O'Neil\"},100,200) ", "PDF", &text);
        const bool current = b == &VARIPOSITION_2;
        EXPECT_EQ(text, current ? "O'Neil " : "X X X X X\"},100,200) ");
        EXPECT_EQ(boxes_.size(), current ? 0u : 1u);
    }
    // Without a declared fill-in mode the earlier copy fills in as "PDF".
    scope_.reset();
    std::string html;
    VARIPOSITION_1("$(150,100,200) ", html, "Arial", "12pt", "", "0.49cm", "");
    EXPECT_TRUE(has(html, "<INPUT TYPE=TEXT")) << html;
}

TEST_F(EarlierFormsTest, FontPlaceholderAndProgressBar) {
    // The earlier copy has the bar and the font placeholder (one step); "12pt" is HTML size 3.
    std::vector<double> steps;
    int shown = 0;
    setTemplateMessage([&](const std::string&) {
        ++shown;
        for (auto& c : gui::desktop().childList())
            if (auto* bar = dynamic_cast<ProgressBar*>(c.get())) steps.push_back(bar->runningCount());
    });
    const std::string tpl = "$(FNT_SET(@cFS,'12pt',@cFF,'Arial')) $(1->name,100,200) $(1->nmae,100,400) ";
    const std::string html = build(&VARIPOSITION_1, tpl, "HTML");
    EXPECT_TRUE(has(html, "<font size=3 face=\"Arial\">Müller</font></div>")) << html;
    EXPECT_EQ(steps, std::vector<double>{3});
    // The oldest has neither: no bar while its box shows, and no font placeholder.
    steps.clear();
    shown = 0;
    std::string text;
    build(&VARIPOSITION_01, "$(1->nmae,100,400) ", "PDF", &text);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(text, "X X X X Xae,100,400) ");
    EXPECT_TRUE(steps.empty());
    for (auto& c : gui::desktop().childList()) EXPECT_EQ(dynamic_cast<ProgressBar*>(c.get()), nullptr);
}

TEST_F(EarlierFormsTest, OldestRightAlignmentAndPictureExtension) {
    // Width of a block: (characters + 1) x the width of one "M" in millimetres / 10.
    const double mm = FONTBREITE("Arial", "12pt", "M");
    // A ">" block ends at x in "Courier-Bold".
    std::string html = build(&VARIPOSITION_01, "$('>rechts',1000,200) ", "HTML");
    const std::string width = decimalText(7 * mm / 10) + "cm";
    EXPECT_TRUE(has(html, ";left:" + decimalText(10 - 7 * mm / 10) + "cm;width:" + width + ";")) << html;
    EXPECT_TRUE(has(html, "text-align:right;font:10pt Courier-Bold ! important;\" >rechts</div>")) << html;
    // A ">" field ends at x, in "Courier", padded on the left.
    html = build(&VARIPOSITION_01, "$('>12',300,1000,200) ", "PDF");
    EXPECT_TRUE(has(html, "<div style=\"position:absolute;text-align:right;top:")) << html;
    EXPECT_TRUE(has(html, ";left:7cm;width:3cm;")) << html;
    const auto k = std::int64_t(3 * 10 / FONTBREITE("Courier", "10pt") + 1);
    EXPECT_TRUE(has(html, "font-family:Courier;text-align:right;\" value=\"" + padL("12", k) + "\" /></div>")) << html;
    // A value without place after a page image widens the picture and stands after it.
    html = build(&VARIPOSITION_01, "$('seite2.png') $(1->vorname) ", "PDF");
    const std::string wider = decimalText(21 + 5 * mm / 10) + "cm";
    EXPECT_TRUE(has(html, "border:none;width:" + wider + ";height:29.7cm;\" title=\"Seite2ff\" /> Hans</div>"))
        << html;
    // Before anything is written there is nothing to extend.
    EXPECT_EQ(build(&VARIPOSITION_01, "$(1->vorname) ", "PDF"), "");
}

TEST_F(EarlierFormsTest, TemplateWithoutPlaceholderAndAbsentOutput) {
    for (const char* name : {"VARIPOSITION_1", "VARIPOSITION_01"}) {
        std::string html = "<p>";
        const Builder b = std::string(name) == "VARIPOSITION_1" ? Builder(&VARIPOSITION_1) : Builder(&VARIPOSITION_01);
        EXPECT_EQ(b("kein Feld", html, "Arial", "12pt", "", "0.49cm", ""), "kein Feld");
        EXPECT_EQ(html, "<p>");
        // An absent output text is the empty text.
        const Value r = routines::call(name, {Value("$(1->name,100,200) "), Value(), Value("Arial"), Value("12pt"),
                                              Value(""), Value("0.49cm"), Value("")});
        EXPECT_EQ(r.str(), "Müller ") << name;
    }
    for (auto& c : gui::desktop().childList()) EXPECT_EQ(dynamic_cast<ProgressBar*>(c.get()), nullptr);
}

TEST_F(EarlierFormsTest, ByNameAsDirectly) {
    const std::string tpl = "$(1->name,100,200) $('>x',1000,400) $(150,100,600) ";
    for (const char* name : {"VARIPOSITION_1", "VARIPOSITION_01"}) {
        const Builder b = std::string(name) == "VARIPOSITION_1" ? Builder(&VARIPOSITION_1) : Builder(&VARIPOSITION_01);
        std::string text;
        const std::string html = build(b, tpl, "PDF", &text);
        scope_->declare("cH", Value(""));
        scope_->declare("cT", Value(tpl));
        const Value r = expr::evaluate(std::string(name) + "(cT, @cH, 'Arial', '12pt', '', '0.49cm', '')");
        EXPECT_EQ(r.str(), text) << name;
        EXPECT_EQ(vars::get("cH").str(), html) << name;
        EXPECT_FALSE(routines::pending(name));
    }
}

}  // namespace
}  // namespace qvrx
