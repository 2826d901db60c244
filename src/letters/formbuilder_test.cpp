// The positioned form builders over the fixture case: the absolute layout in both fill-in modes,
// the flow layout, their faults and decisions, compared with small golden files
// (testdata/forms/; QVRX_WRITE_GOLDEN=1 writes them afresh for review).
#include "letters/formbuilder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "letters/formrender.h"
#include "letters/letters_testhelper.h"
#include "letters/templatelang.h"
#include "platform/core/error.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/gui/app.h"
#include "platform/gui/part.h"
#include "platform/print/backends.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "ui/progressbar.h"

namespace qvrx {
namespace {

class FormBuilderTest : public testing::FormsTest {
protected:
    void SetUp() override {
        FormsTest::SetUp();
        setCase("NOTIZ", Value("Erste Zeile"));
    }

    // VARIPOSITION_2 with the list line's usual arguments (12pt, 0.49cm).
    std::string build(const std::string& tpl, const std::string& mode, std::string* text = nullptr,
                      const std::string& font = "Arial") {
        vars::set("cAusfuell", Value(mode));
        std::string html;
        std::string out = VARIPOSITION_2(tpl, html, font, "12pt", "1cm 1cm 1cm 2cm", "0.49cm", "F\\x.txt");
        if (text) *text = out;
        return html;
    }

    static int count(const std::string& s, const std::string& what) {
        int n = 0;
        for (std::size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
        return n;
    }

};

// The edge cases of the absolute layout, one template in both fill-in modes.
constexpr const char* kEdgeCases =
    "Name: $(1->name,1050,2480) "
    "$(1->name,600,1050,2480) "
    "$(1->notiz,300,600,1050,2480) "
    "$(250,600,1050,2480) "
    "$(300,1050,2480) "
    "$('CX',500,1050,2480) "
    "$('Cx',500,1050,2480) "
    "$({||2+3},100,200) "
    "$('',100,200) "
    "$(1->vorname,1050) "
    "$(FNT_SET(@cFS,'14pt',@cFF,'Arial')) "
    "$(1->vorname,100,2000) "
    "$('seite2.png') "
    "$(1->name,100,200) "
    "$('seite3.png') ende";

TEST_F(FormBuilderTest, AbsoluteLayoutInBothModes) {
    std::string text;
    testing::expectGolden("absolute_pdf.html", build(kEdgeCases, "PDF", &text));
    // Values stand in the template text; font, page and header placeholders disappear, the
    // one-number list leaves its value and writes nothing.
    EXPECT_EQ(text, "Name: Müller Müller Erste Zeile   CX Cx 5  Hans  Hans  Müller  ende");
    EXPECT_TRUE(boxes_.empty());
    const std::string html = build(kEdgeCases, "HTML");
    testing::expectGolden("absolute_html.html", html);
    EXPECT_EQ(count(html, "<INPUT"), 0);
    EXPECT_EQ(count(html, "<TEXTAREA"), 0);
}

TEST_F(FormBuilderTest, GeometryOfAField) {
    // 12pt and 0.49cm: LH 4.9 mm, y 2480 - 49 = 2431; box height 0.508cm, offset -1.8.
    const std::string html = build("$(1->name,1050,2480) ", "PDF");
    EXPECT_NE(html.find("top:24.292cm;left:10.5cm;"), std::string::npos) << html;
    EXPECT_NE(html.find("font-size:10pt;font-family:Arial;\" >Müller</div>\r\n"), std::string::npos) << html;
    // A factor below 0.2 scales the font size: 12pt x 0.352778 x 0.15 x 10 = 6.35 mm, so y is
    // 2416; the offset is (0.15 - 0.508) x 100.
    vars::set("cAusfuell", Value("PDF"));
    std::string h2;
    VARIPOSITION_2("$(1->name,1050,2480) ", h2, "Arial", "12pt", "", "0.15", "");
    EXPECT_NE(h2.find("top:23.802cm;"), std::string::npos) << h2;
}

TEST_F(FormBuilderTest, FaultyExpressionGivesOneBoxAndNoField) {
    std::string text;
    const std::string html = build("A $(1->nmae,100,200) B", "PDF", &text);
    EXPECT_EQ(html, "");
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0], "Fehler bei der Variablen:1->nmae");
    // The error value covers as many characters as the expression is long.
    EXPECT_EQ(text, "A X X X X Xae,100,200) B");
    // Characters are counted, not bytes.
    build("A $(1->nämé,100,200) B", "PDF", &text);
    EXPECT_EQ(text, "A X X X X Xmé,100,200) B");
}

TEST_F(FormBuilderTest, AWorkAreaOfTwentyOrMoreIsReadNotTakenAsWidth) {
    table::Table::create(xotr() / "weit.dbf", {{"NAME", 'C', 10, 0}});
    {
        auto t = table::Table::open(xotr() / "weit.dbf", table::OpenMode::Exclusive);
        t->appendBlank();
        t->put("NAME", Value("Weit"));
        t->close();
    }
    table::areas().select(25);
    ASSERT_TRUE(table::areas().use("C:\\XOTR\\weit"));
    table::areas().select(1);
    std::string text;
    const std::string html = build("$(25->name,100,200) ", "PDF", &text);
    EXPECT_EQ(text, "Weit ");
    EXPECT_NE(html.find(">Weit</div>"), std::string::npos) << html;
    EXPECT_EQ(html.find("<INPUT"), std::string::npos);
}

TEST_F(FormBuilderTest, ValuesAreEscapedAndTrimvtMarksStay) {
    setCase("NAME", Value("Müller \"der Alte\" <b>"));
    const std::string html = build("$(1->name,600,1050,2480) $(1->name,1050,1000) "
                                   "$(TRIMVT(1->vorname,0,0,1),100,3000) $('<i>Hinweis</i>',100,3500) ",
                                   "PDF");
    EXPECT_NE(html.find("value=\"Müller &quot;der Alte&quot; &lt;b&gt;\" /></div>"), std::string::npos) << html;
    EXPECT_NE(html.find("\" >Müller &quot;der Alte&quot; &lt;b&gt;</div>"), std::string::npos) << html;
    EXPECT_NE(html.find("\" ><b>Hans</b></div>"), std::string::npos) << html;
    EXPECT_NE(html.find("\" ><i>Hinweis</i></div>"), std::string::npos) << html;
}

TEST_F(FormBuilderTest, PageImageOfTheTemplateFolder) {
    vars::setPublic("cFAVp", Value("V"));
    const std::string html = build("$('brief.png') ", "PDF");
    EXPECT_NE(html.find("<img src=\"../../../../V/brief.png\" alt=\"Bild2\""), std::string::npos) << html;
}

// A page image the template names lies inside the data directory's folders by its real path: a
// link leading out, "..", a NUL are refused (the page begins without a picture, and the box says
// why); a drive or an absolute path only names a file inside the template folder.
TEST_F(FormBuilderTest, PageImagesOnlyFromTheDataDirectory) {
    vars::setPublic("cFAVp", Value("V"));
    std::filesystem::create_directories(xotr() / "V");
    const std::filesystem::path outside = xotr().parent_path() / "outside";
    std::filesystem::create_directories(outside);
    std::ofstream(outside / "x.png", std::ios::binary) << "png";
    std::filesystem::create_symlink(outside / "x.png", xotr() / "V" / "link.png");
    std::filesystem::create_symlink(outside, xotr() / "V" / "ordner");
    struct Case {
        std::string name;
        bool refused;
    } cases[] = {
        {"../../../outside/x.png", true},
        {"../x.png", false},  // the data directory itself
        {"link.png", true},
        {"ordner/x.png", true},
        {std::string("brief") + '\0' + "x.png", true},
        {"C:/x.png", false},
        {(outside / "x.png").string(), false},
        {"brief.png", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes_.clear();
        std::string text;
        const std::string html = build("Seite 1 $('" + c.name + "') Seite 2 $(1->name,100,200) ", "PDF", &text);
        // The page begins either way, and the fields after it stand on it.
        EXPECT_NE(html.find("<DIV id=\"Rahmen2\""), std::string::npos);
        EXPECT_NE(html.find(">Müller</div>"), std::string::npos);
        EXPECT_EQ(text, "Seite 1  Seite 2 Müller ");
        const std::size_t img = html.find("<img src=\"");
        if (c.refused) {
            EXPECT_EQ(img, std::string::npos) << html;
            ASSERT_EQ(boxes_.size(), 1u);
            EXPECT_NE(boxes_[0].find("liegt nicht im Datenverzeichnis"), std::string::npos) << boxes_[0];
            continue;
        }
        // What is embedded names a file of the data directory (the document lies four folders
        // below it).
        ASSERT_NE(img, std::string::npos) << html;
        const std::string src = html.substr(img + 10, html.find('"', img + 10) - img - 10);
        ASSERT_TRUE(src.starts_with("../../../../V/")) << src;
        const std::filesystem::path named =
            std::filesystem::path(xotr().string() + "/" + src.substr(12)).lexically_normal();
        EXPECT_NE(named.lexically_relative(xotr()).begin()->string(), "..") << src;
        EXPECT_TRUE(boxes_.empty());
    }
}

// A run-time error inside a placeholder, or a value that is no text where a text must come,
// never reaches the program's error block (which could end the program): the placeholder's box
// and error value, and the fill goes on with the next placeholder.
TEST_F(FormBuilderTest, RunTimeErrorOfAnExpressionBecomesItsErrorValue) {
    int asked = 0;
    ErrorBlockScope block([&](const ErrorInfo&) {
        ++asked;
        return ErrorAction::Break;
    });
    struct Case {
        std::string expression;
        std::string box;
    } cases[] = {
        {"SUBSTR(1->name,'x')", "Fehler bei der Variablen:SUBSTR(1->name,'x')\r\nArgumentfehler: SUBSTR"},
        {"VAL('7')", "Fehler bei der Variablen:VAL('7')\r\nDer Ausdruck ergibt keinen Text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        boxes_.clear();
        std::string text;
        const std::string html = build("A $(" + c.expression + ",100,200) B $(1->name,100,300) ", "PDF", &text);
        EXPECT_EQ(asked, 0);
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(boxes_[0], c.box);
        EXPECT_EQ(text.rfind("A X X X X X", 0), 0u) << text;
        // The next placeholder is still filled in.
        EXPECT_EQ(count(html, "</div>"), 1) << html;
    }
    // The progress bar is gone also after an error.
    for (auto& c : gui::desktop().childList()) EXPECT_EQ(dynamic_cast<ProgressBar*>(c.get()), nullptr);
}

TEST_F(FormBuilderTest, ProgressBarOnTheDesktop) {
    struct Seen {
        int color = 0;
        std::optional<double> min, max;
        gui::Point pos;
        gui::Size size;
        double count = 0;
    };
    std::vector<Seen> seen;
    // The box of a faulty placeholder shows while the bar stands.
    setTemplateMessage([&](const std::string&) {
        for (auto& c : gui::desktop().childList())
            if (auto* bar = dynamic_cast<ProgressBar*>(c.get()))
                seen.push_back({bar->color.load(), bar->minimum(), bar->maximum(), bar->currentPos(),
                                bar->currentSize(), bar->runningCount()});
    });
    build("$(1->name,100,200) $(1->name,100,300) $(1->nmae,100,400) ", "PDF");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].color, 5);
    EXPECT_EQ(seen[0].min, 1);
    EXPECT_EQ(seen[0].max, 20);
    EXPECT_EQ(seen[0].pos, (gui::Point{400, 350}));
    EXPECT_EQ(seen[0].size, (gui::Size{224, 24}));
    EXPECT_EQ(seen[0].count, 3);  // from 1, two fields
    for (auto& c : gui::desktop().childList()) EXPECT_EQ(dynamic_cast<ProgressBar*>(c.get()), nullptr);
}

TEST_F(FormBuilderTest, TemplateWithoutPlaceholders) {
    std::string html = "<p>";
    vars::set("cAusfuell", Value("PDF"));
    EXPECT_EQ(VARIPOSITION_2("kein Feld", html, "Arial", "12pt", "", "0.49cm", ""), "kein Feld");
    EXPECT_EQ(html, "<p>");
    html.clear();
    EXPECT_EQ(VARIPOSITION("kein Feld", html, "Arial", "12pt", "", "0.49cm"), "kein Feld");
    EXPECT_EQ(html, "<FORM NAME=\"Formular\"></FORM>");
}

TEST_F(FormBuilderTest, FlowLayout) {
    // 10pt and 0.5cm: LH 5 mm, so the vertical positions are lowered by 50.
    std::string html;
    const std::string text = VARIPOSITION("A $(1->name,1000,700) $(1->vorname,2000,700) (1->anrede) "
                                          "$(1->name) $(350,3000,700) "
                                          "$(1->name,500,1300) $(1->name,10,20,30,400) $(1->name,5,6,7) ",
                                          html, "Courier New", "10pt", "1cm 1cm", "0.5cm");
    testing::expectGolden("flow.html", html);
    EXPECT_EQ(text, "A Müller Hans (1->anrede) Müller  Müller Müller Müller ");
    // A factor below 0.2 scales the font size: "0.1" at 10pt is 3.52778 mm.
    html.clear();
    VARIPOSITION("$(1->name,10,20,30,400) ", html, "Courier New", "10pt", "", "0.1");
    EXPECT_NE(html.find(";height:       364.72;\">"), std::string::npos) << html;
}

TEST_F(FormBuilderTest, FlowLayoutFaults) {
    std::string html;
    // A function call in a plain placeholder is cut at its first ")".
    VARIPOSITION("$(TRIM(1->name)) ", html, "Arial", "12pt", "", "0.49cm");
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0], "Fehler bei der Variablen:TRIM(1->name");
    // A value before the first span stands inside the form.
    html.clear();
    VARIPOSITION("$(1->name) ", html, "Arial", "12pt", "", "0.49cm");
    EXPECT_EQ(html, "<FORM NAME=\"Formular\"> Müller</FORM>");
}

TEST_F(FormBuilderTest, RegisteredWithTheHtmlByReference) {
    vars::set("cAusfuell", Value("PDF"));
    scope_->declare("cH", Value(""));
    const Value r = expr::evaluate("VARIPOSITION_2('$(1->name,100,200) ', @cH, 'Arial', '12pt', '', '0.49cm', '')");
    EXPECT_EQ(r.str(), "Müller ");
    EXPECT_NE(vars::get("cH").str().find(">Müller</div>"), std::string::npos);
    scope_->declare("cF", Value(""));
    expr::evaluate("VARIPOSITION('$(1->name,100,200) ', @cF, 'Arial', '12pt', '', '0.49cm')");
    EXPECT_NE(vars::get("cF").str().find("Müller</span>"), std::string::npos);
    EXPECT_FALSE(routines::pending("VARIPOSITION_2"));
    EXPECT_FALSE(routines::pending("VARIPOSITION"));
}

}  // namespace
}  // namespace qvrx
