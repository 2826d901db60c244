#include "output/grid.h"

#include <gtest/gtest.h>

#include <cmath>

#include "output/output_testhelper.h"
#include "output/printjob.h"
#include "platform/expr/vars.h"
#include "platform/print/fonts.h"

namespace qvrx {
namespace {

using Kind = print::RecordedOp::Kind;

Value var(std::string_view name) { return vars::find(name).value_or(Value()); }

// A started document on the recorded printer, with the caller's grid cell as private variables.
class GridTest : public testing::OutputTest {
protected:
    void SetUp() override {
        OutputTest::SetUp();
        ps_ = PRINTERPS();
        printerSpaceOf(ps_)->raw().startDocument();
        font_ = Value(ObjectRef(std::make_shared<PrinterFontObject>(printerSpaceOf(ps_))));
        scope_ = std::make_unique<PrivateScope>();
        scope_->declare("nZei", Value(0));
        scope_->declare("nSpa", Value(0));
        scope_->declare("aPenPos");
    }
    void TearDown() override {
        scope_.reset();
        printerSpaceOf(ps_)->raw().releaseDevice();
        OutputTest::TearDown();
    }
    Value draw(double row, double col, std::string_view text, const Value& fonts = Value::array(), int fontNo = 1) {
        vars::set("nZei", Value(row));
        vars::set("nSpa", Value(col));
        return FDRG(ps_, font_, Value(text), Value(fontNo), fonts);
    }
    print::RecordedOp lastText() const {
        const auto t = recorded(Kind::Text);
        return t.empty() ? print::RecordedOp{} : t.back();
    }

    Value ps_, font_;
    std::unique_ptr<PrivateScope> scope_;
};

// Positions of the grid cells on the recorded paper (L = 50, T - B = 2800).
TEST_F(GridTest, CellPositionsFromOffsetsAndSteps) {
    struct Case {
        double ppz, pps, offX, offY, row, col;
        double x, y;
    };
    const Case cases[] = {
        {42, 25, 100, 100, 10, 4, 250, 2280},       // 2800 - 100 - 420; 100 + 50 + 100
        {42, 25, 100, 100, 0, 0, 150, 2700},        // the top left cell
        {42, 25, 0, 0, 1, 1, 75, 2758},             // without offsets
        {42.5, 25.5, 100, 100, 3, 3, 226, 2573},    // INT(127.5) = 127, INT(76.5) = 76
        {42, 25, 100, 100, 79, 0, 150, 2800 - 100 - 3318},  // row 79 is still placed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.row) + "/" + std::to_string(c.col));
        vars::setPublic("nPpZ", Value(c.ppz));
        vars::setPublic("nPpS", Value(c.pps));
        vars::setPublic("nPoffX", Value(c.offX));
        vars::setPublic("nPoffY", Value(c.offY));
        draw(c.row, c.col, "X");
        EXPECT_EQ(lastText().at, (print::Point{c.x, c.y}));
    }
}

TEST_F(GridTest, ZeroStepsTakeTheFontsCellSize) {
    const print::FontMetrics m = print::fontMetrics(print::parseFontName("12.Courier New"));
    ASSERT_GT(m.height, 0);
    ASSERT_GT(m.averageCharWidth, 0);
    draw(2, 3, "X");
    EXPECT_EQ(lastText().at.x, 100 + 50 + std::trunc(3 * m.averageCharWidth));
    EXPECT_EQ(lastText().at.y, 2800 - 100 - std::trunc(2 * m.height));
}

TEST_F(GridTest, CellAfterTheTextInAFixedPitchFont) {
    // The cell width is the character width of the font: three characters move three cells, and
    // the row stays even though the font's height has a fraction.
    for (int row : {0, 1, 7, 33}) {
        SCOPED_TRACE(row);
        const Value pos = draw(row, 10, "Abc");
        EXPECT_EQ(var("nSpa").num(), 13);
        EXPECT_EQ(var("nZei").num(), row);
        ASSERT_TRUE(pos.isArray());
        ASSERT_EQ(pos.arrayLen(), 2u);
        EXPECT_NEAR(pos.at(1).num(), 3 * 25.4, 0.5);
        EXPECT_EQ(pos.at(2).num(), 0);
        EXPECT_TRUE(var("aPenPos").isArray()) << "the caller's aPenPos is set";
        EXPECT_EQ(var("aPenPos").at(1).num(), pos.at(1).num());
    }
    // With whole-number steps: the cell where the end of the text lies.
    vars::setPublic("nPpZ", Value(42));
    vars::setPublic("nPpS", Value(25));
    draw(4, 10, "Abc");  // 250 + 76.2 - 250 = 326.2 / 25
    EXPECT_EQ(var("nSpa").num(), 13);
    EXPECT_EQ(var("nZei").num(), 4);
    draw(4, 0, "");  // an empty text moves nothing
    EXPECT_EQ(var("nSpa").num(), 0);
}

TEST_F(GridTest, FontChoiceFromTheListOrTheDefaultList) {
    struct Case {
        Value fonts;
        int number;
        const char* font;
    };
    const Value own = Value::array({Value("10.Arial"), Value("12.Times New Roman Fett")});
    const Case cases[] = {
        {Value::array(), 1, "12.Courier New"},
        {Value::array(), 4, "12.Courier New Fett"},
        {Value(), 1, "12.Courier New"},  // not a list: the default list
        {own, 1, "10.Arial"},
        {own, 2, "12.Times New Roman Fett"},
        {own, 9, "10.Arial"},  // a number the list lacks: its first entry
        {Value::array(), 0, "12.Courier New"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.font);
        draw(1, 1, "Text", c.fonts, c.number);
        EXPECT_EQ(lastText().font.compoundName(), c.font);
    }
    EXPECT_FALSE(printerFontOf(font_)->realised()) << "the font is released after each text";
}

TEST_F(GridTest, AFontEntryChangedBetweenTextsIsDrawnInItsNewFont) {
    // The same list, its first entry replaced between two texts, and a list of its own with the
    // same names: each text in the font its entry names at the time.
    const Value fonts = Value::array({Value("12.Courier New")});
    draw(1, 1, "a", fonts);
    EXPECT_EQ(lastText().font.compoundName(), "12.Courier New");
    fonts.at(1) = Value("14.Arial Fett");
    draw(2, 1, "b", fonts);
    EXPECT_EQ(lastText().font.compoundName(), "14.Arial Fett");
    EXPECT_EQ(var("nSpa").num(), 1 + std::trunc(print::textAdvance(print::parseFontName("14.Arial Fett"), "b") /
                                                print::fontMetrics(print::parseFontName("14.Arial Fett")).averageCharWidth +
                                                1e-6));
    draw(3, 1, "c", Value::array({Value("12.Courier New")}));
    EXPECT_EQ(lastText().font.compoundName(), "12.Courier New");
    EXPECT_EQ(var("nSpa").num(), 2);
}

TEST_F(GridTest, RowsFromEightyOnDrawNothing) {
    vars::setPublic("nPpZ", Value(42));
    vars::setPublic("nPpS", Value(25));
    rec_->clear();
    const Value pos = draw(80, 5, "unten");
    EXPECT_TRUE(recorded(Kind::Text).empty());
    EXPECT_EQ(var("nZei").num(), 80);
    EXPECT_EQ(var("nSpa").num(), 5);
    EXPECT_EQ(pos.at(1).num(), 0);
}

TEST_F(GridTest, NothingToDrawOnOrNoText) {
    rec_->clear();
    vars::set("nZei", Value(2));
    FDRG(Value(), font_, Value("x"), Value(1), Value::array());
    FDRG(ps_, font_, Value(), Value(1), Value::array());
    FDRG(ps_, font_, Value(12), Value(1), Value::array());
    EXPECT_TRUE(recorded(Kind::Text).empty());
    EXPECT_EQ(var("nZei").num(), 2);
}

}  // namespace
}  // namespace qvrx
