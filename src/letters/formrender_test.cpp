// Field rendering, page frames and FONTBREITE on the recording printer.
#include "letters/formrender.h"

#include <gtest/gtest.h>

#include "letters/letters_testhelper.h"

#include "platform/gui/app.h"
#include "platform/print/backends.h"
#include "platform/print/fonts.h"

namespace qvrx {
namespace {

// Drives FormRenderer and the helpers behind it, comparing the HTML they produce with golden files
// or with fragments that must occur in it. Each renderer is bound to a string and appends to it as
// fields arrive, so the order of the field calls matters: a field can open an element or join the
// one before it. The at helper builds those fields, while the later tests call the escaping, font
// measuring and decimal functions directly. The printer route outlives a single call, so it is set
// before each test and reset afterwards.
class FormRenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        gui::ensureApplication();
        print::PrinterRoute route;
        route.kind = print::PrinterRoute::Kind::Recording;
        // A new recording for each test keeps the output of one test out of the next.
        route.recording = std::make_shared<print::Recording>();
        print::setPrinterRoute(route);
    }
    void TearDown() override { print::setPrinterRoute({}); }

    // Positions are in hundredths of a centimetre: y 1300 gives top "13cm". In PDF mode the
    // default width "0" leads to a text element, a real width such as "5cm" to an input field.
    static FormField at(const std::string& v, double x, double y, const std::string& mode = "PDF",
                        const std::string& width = "0", const std::string& height = "") {
        FormField f;
        f.value = v;
        f.count = 2;
        f.x = x;
        f.y = y;
        f.width = width;
        f.height = height;
        f.top = decimalText(y / 100) + "cm";
        f.left = decimalText(x / 100) + "cm";
        f.cssSize = "10pt";
        f.boxHeight = "0.508cm";
        f.lineHeight = "0.49cm";
        f.font = "Arial";
        f.size = "12pt";
        f.cFS = "12pt";
        f.cFF = "Arial";
        f.mode = mode;
        return f;
    }
};

// Joins into a text element, an input field, a centred input field, a text area and a
// right-aligned text element; the marks, check boxes, radio buttons and the submit button.
TEST_F(FormRenderTest, ElementsAndJoins) {
    std::string html;
    FormRenderer r(html);
    // A field at 0, 0 before any element becomes an element of its own.
    r.field(at("Anfang", 0, 0));
    r.field(at("Hans", 200, 100));
    r.field(at("Müller", 0, 0));
    r.field(at(",jun.", 0, 100));
    r.field(at("Alt", 300, 500, "PDF", "3cm"));
    // With x 0 and the y of the line above, the value joins that line's element instead of opening
    // one at the left edge.
    r.field(at("Neu", 0, 500));
    r.field(at("^Mitte", 300, 600, "PDF", "3cm"));
    r.field(at(",x", 0, 600));
    // A height besides the width turns the input field into a text area.
    r.field(at("Zeile", 300, 700, "PDF", "4cm", "2cm"));
    r.field(at("Zwei", 0, 0));
    r.field(at(">123,45", 1500, 800));
    r.field(at("6", 0, 800));
    r.field(at(">123,45", 1500, 900, "PDF", "3cm"));
    r.field(at("Cox", 100, 1000, "PDF", "1cm"));
    r.field(at("Cox", 100, 1100));
    r.field(at("R1X", 100, 1200, "PDF", "1cm"));
    r.field(at("R1x", 200, 1200, "PDF", "1cm"));
    r.field(at("SENDEN", 100, 1300, "PDF", "3cm"));
    // Lists without a vertical position, or of five numbers, write nothing.
    FormField one = at("Eins", 100, 0);
    // The helper sets 2, so the count has to be changed by hand to imitate a list of another
    // length.
    one.count = 1;
    r.field(one);
    FormField five = at("Fünf", 100, 1400);
    five.count = 5;
    r.field(five);
    testing::expectGolden("render_pdf.html", html);
}

TEST_F(FormRenderTest, HtmlModeMarksAndFontSizes) {
    std::string html;
    FormRenderer r(html);
    r.field(at("Cox", 100, 100, "HTML", "2cm"));
    r.field(at("CX", 100, 200, "HTML", "2cm"));
    r.field(at("Cx", 100, 300, "HTML"));
    r.field(at("R1X", 100, 400, "HTML"));
    r.field(at("Rax", 100, 500, "HTML"));
    r.field(at("^Mitte", 1000, 600, "HTML", "4cm"));
    r.field(at("plus", 0, 600, "HTML"));
    testing::expectGolden("render_html.html", html);

    struct {
        const char* cFS;
        // A plain "7" passes through as the HTML size with an unquoted face, whereas "8" is taken
        // as points like "8pt" and gives 1. Sizes above the scale stay at 7, and "3pt" gives 4.
        const char* tag;
    } sizes[] = {{"7", "<font size=7 face=Arial>"},   {"8", "<font size=1 face=\"Arial\">"},
                 {"8pt", "<font size=1 face=\"Arial\">"}, {"12pt", "<font size=3 face=\"Arial\">"},
                 {"36pt", "<font size=7 face=\"Arial\">"}, {"40pt", "<font size=7 face=\"Arial\">"},
                 {"3pt", "<font size=4 face=\"Arial\">"}};
    for (const auto& s : sizes) {
        // A fresh string for each size, so a tag written for an earlier row cannot satisfy the
        // search.
        std::string h;
        FormRenderer rs(h);
        FormField f = at("x", 100, 100, "HTML");
        f.cFS = s.cFS;
        rs.field(f);
        EXPECT_NE(h.find(s.tag), std::string::npos) << s.cFS << ": " << h;
    }
}

TEST_F(FormRenderTest, PageFrame) {
    std::string html;
    FormRenderer r(html);
    r.field(at("Seite 1", 100, 100));
    r.pageFrame(2, "../../../../F/seite2.png", "29.7cm", "21cm");
    // Nothing on the new page to join yet: the field at 0, 0 is an element of its own.
    r.field(at("Seite 2", 0, 0));
    // The open text element is closed first, then the old frame, and only then does the new frame
    // begin.
    EXPECT_NE(html.find("</div>\r\n</DIV>\r\n<DIV id=\"Rahmen2\" style=\"position:relative;width:29.7cm;height:21cm;"),
              std::string::npos);
    EXPECT_NE(html.find("page-break-before:always;\">\r\n"), std::string::npos);
    EXPECT_NE(html.find("<img src=\"../../../../F/seite2.png\" alt=\"Bild2\" align=\"left\""), std::string::npos);
    EXPECT_NE(html.find("title=\"Seite2ff\" /></div>\r\n<div style=\"position:absolute;top:0cm;left:0cm;"),
              std::string::npos)
        << html;
}

TEST_F(FormRenderTest, EscapingByValueSource) {
    const std::string v = "Müller \"der Alte\" <b>&";
    EXPECT_EQ(htmlText(v, ValueSource::Data), "Müller &quot;der Alte&quot; &lt;b&gt;&amp;");
    // Marked text keeps its bold tags but has quotes and other tags escaped.
    EXPECT_EQ(htmlText("<b>A\"B</b><br>", ValueSource::Marked), "<b>A&quot;B</b>&lt;br&gt;");
    EXPECT_EQ(htmlText("<br>", ValueSource::Template), "<br>");
    EXPECT_EQ(plainText(htmlText(v, ValueSource::Data)), v);
    // The expression decides as well as the value: the last case holds a tag too, yet a bare field
    // reference makes it plain data.
    EXPECT_EQ(valueSourceOf("<b>x</b>", "TRIMVT(1->name,0,0,1)"), ValueSource::Marked);
    EXPECT_EQ(valueSourceOf("ja", "IIF(1->x,'ja','nein')"), ValueSource::Template);
    EXPECT_EQ(valueSourceOf("<b>", "1->name"), ValueSource::Data);

    // A value in an attribute stays inside it; in text it shows as typed.
    std::string html;
    FormRenderer r(html);
    r.field(at(v, 100, 100, "PDF", "5cm"));
    r.field(at("<b>", 0, 100));
    r.field(at(v, 100, 200));
    // The joined value follows after one blank, inside the same attribute and escaped like the
    // first.
    EXPECT_NE(html.find("value=\" Müller &quot;der Alte&quot; &lt;b&gt;&amp; &lt;b&gt;\" /></div>"), std::string::npos)
        << html;
    EXPECT_NE(html.find("\" >Müller &quot;der Alte&quot; &lt;b&gt;&amp;</div>"), std::string::npos) << html;
    // A family list's quotes do not end the style attribute.
    std::string h2;
    FormRenderer r2(h2);
    FormField f = at("x", 100, 100);
    f.font = "\"Consolas\", monospace";
    r2.field(f);
    EXPECT_NE(h2.find("font-family:'Consolas', monospace;\" >x</div>"), std::string::npos) << h2;
}

TEST_F(FormRenderTest, Fontbreite) {
    // One character counts ten times.
    EXPECT_DOUBLE_EQ(FONTBREITE("Arial", "12pt", "W"), FONTBREITE("Arial", "12pt", "WWWWWWWWWW"));
    EXPECT_DOUBLE_EQ(FONTBREITE("Arial", "12pt"), FONTBREITE("Arial", "12pt", "          "));
    // The factor 1.9 instead of 2 leaves room for rounding in the glyph widths.
    EXPECT_GT(FONTBREITE("Arial", "24pt", "W"), FONTBREITE("Arial", "12pt", "W") * 1.9);
    // Marks around a name are not measured; a lone closing mark is.
    EXPECT_DOUBLE_EQ(FONTBREITE("Arial", "12pt", "<b>Müller</b>"), FONTBREITE("Arial", "12pt", "Müller"));
    EXPECT_DOUBLE_EQ(FONTBREITE("Arial", "12pt", "<b><i>Müller</i></b>"), FONTBREITE("Arial", "12pt", "Müller"));
    EXPECT_GT(FONTBREITE("Arial", "12pt", "Müller</b>"), FONTBREITE("Arial", "12pt", "Müller"));
    // Ten "M" of Arial at 12pt: 10 x 0.833 em x 4.23 mm, numerically the millimetres of one.
    EXPECT_NEAR(FONTBREITE("Arial", "12pt", "M"), 3.53, 0.02);
}

TEST_F(FormRenderTest, FontbreiteOfACssFamilyList) {
    EXPECT_EQ(measuringFace("Arial"), "Arial");
    // The first installed family wins, so this line needs Liberation Serif on the machine. Generic
    // names map to a fixed face, and a list with no match falls back to its first name.
    EXPECT_EQ(measuringFace("\"Nirgendwo Sans\", 'Liberation Serif', monospace"), "Liberation Serif");
    EXPECT_EQ(measuringFace("\"Nirgendwo Sans\", monospace"), "Courier New");
    EXPECT_EQ(measuringFace("'Nirgendwo', sans-serif"), "Arial");
    EXPECT_EQ(measuringFace("Nirgendwo, Woanders"), "Nirgendwo");
    // Where Consolas is installed it is measured itself, and the comparison with Courier New would
    // not hold.
    if (!print::isFontInstalled("Consolas")) {
        EXPECT_DOUBLE_EQ(FONTBREITE("\"Consolas\", monospace", "12pt", "Müller"),
                         FONTBREITE("Courier New", "12pt", "Müller"));
    }
    EXPECT_DOUBLE_EQ(FONTBREITE("\"Nirgendwo\", \"Times New Roman\", serif", "12pt", "Müller"),
                     FONTBREITE("Times New Roman", "12pt", "Müller"));
    // Shows that the faces really measure differently; otherwise the equalities above would prove
    // nothing.
    EXPECT_NE(FONTBREITE("Times New Roman", "12pt", "Müller"), FONTBREITE("Courier New", "12pt", "Müller"));
}

TEST_F(FormRenderTest, DecimalTextOfCssLengths) {
    EXPECT_EQ(decimalText(10.5), "10.5");
    EXPECT_EQ(decimalText(6), "6");
    EXPECT_EQ(decimalText(24.292), "24.292");
    // A tiny negative value rounds to "0" without a minus sign.
    EXPECT_EQ(decimalText(-0.00001), "0");
    EXPECT_EQ(decimalText(1.0 / 3), "0.3333");
}

}  // namespace
}  // namespace qvrx
