/*
 * Checks how an edit field works on a variable that it reaches only through a get/set block. A
 * test binds a Get to a local value, calls setFocus to load the edit buffer, feeds keys and cursor
 * moves, then compares buffer, position and the typeOut flag. assign carries the buffer back
 * through the block, so results are read from the value after it. Insert mode and the date format
 * live outside the Get, and the fixture sets both before each test.
 */
#include "platform/term/get.h"

#include <gtest/gtest.h>

#include "platform/core/dates.h"
#include "platform/core/settings.h"

namespace qvrx::term {
namespace {

// A get bound to a local value.
struct Bound {
    Value v;
    // Both lambdas hold this, so a Bound has to stay where it was built and outlive its Get; the
    // block of a copy would still read and write the first object's v.
    BlockRef block = blockOf([this] { return v; }, [this](const Value& x) { v = x; });
};

void typeText(Get& g, std::u32string_view s) {
    for (char32_t c : s) g.type(c);
}

class GetTest : public ::testing::Test {
protected:
    void SetUp() override {
        setInsertMode(false);
        settings::setDateFormat("dd.mm.yyyy");
    }
    // Insert mode outlasts a test, so it is switched off again for tests outside this fixture.
    void TearDown() override { setInsertMode(false); }
};

TEST_F(GetTest, TextFieldTypedFullRunsOutAndAssigns) {
    Bound b{Value("      ")};
    Get g(b.block, "cAuf");
    g.setFocus();
    EXPECT_EQ(g.length(), 6);
    typeText(g, U"12345");
    EXPECT_FALSE(g.typeOut());
    // Five of six characters leave the cursor on the last position, index 5; only the sixth key
    // sets typeOut.
    EXPECT_EQ(g.pos(), 5);
    g.type(U'6');
    EXPECT_TRUE(g.typeOut());
    EXPECT_EQ(g.buffer(), "123456");
    g.assign();
    EXPECT_EQ(b.v.str(), "123456");
}

TEST_F(GetTest, EditingMovesAndDeletes) {
    Bound b{Value("abcdef")};
    Get g(b.block);
    g.setFocus();
    g.end();
    EXPECT_EQ(g.pos(), 5);  // the field is full: on the last position
    g.home();
    g.right();
    g.right();
    // The cursor is on index 2: del takes out the c and pads with a blank, then backSpace removes
    // the b before the cursor and steps back to 1.
    g.del();
    EXPECT_EQ(g.buffer(), "abdef ");
    g.backSpace();
    EXPECT_EQ(g.buffer(), "adef  ");
    EXPECT_EQ(g.pos(), 1);
    setInsertMode(true);
    // Inserting pushes def right and uses up one of the trailing blanks; the Y after it, in
    // overwrite mode, replaces the d at index 2.
    g.type(U'X');
    EXPECT_EQ(g.buffer(), "aXdef ");
    setInsertMode(false);
    g.type(U'Y');
    EXPECT_EQ(g.buffer(), "aXYef ");
    g.delEnd();
    EXPECT_EQ(g.buffer(), "aXY   ");
    g.undo();
    EXPECT_EQ(g.buffer(), "abcdef");
    EXPECT_FALSE(g.changed());
    g.home();
    g.left();
    EXPECT_TRUE(g.typeOut());
}

TEST_F(GetTest, WordMovesAndWordDeletes) {
    Bound b{Value("eins zwei drei")};
    Get g(b.block);
    g.setFocus();
    g.wordRight();
    EXPECT_EQ(g.pos(), 5);
    g.wordRight();
    EXPECT_EQ(g.pos(), 10);
    g.wordLeft();
    EXPECT_EQ(g.pos(), 5);
    g.delWordRight();
    EXPECT_EQ(g.buffer(), "eins drei     ");
}

TEST_F(GetTest, PicturesRestrictAndShapeTheTyping) {
    struct Case {
        Value start;
        const char* picture;
        std::u32string typed;
        std::string buffer;
        bool full;
    };
    // A refused key uses up no position, so 1a2b3 under 99999 gives 123 and two blanks. Literals
    // are stepped over: a1b2 under NN-NN lands as a1-b2.
    const Case cases[] = {
        {Value("     "), "@!", U"abcä", "ABCÄ ", false},
        {Value("     "), "", U"abcde", "abcde", true},
        {Value("     "), "99999", U"1a2b3", "123  ", false},
        {Value("     "), "AAAAA", U"a1b2c", "abc  ", false},
        {Value("     "), "NN-NN", U"a1b2", "a1-b2", true},
        {Value("    "), "@R 99-99", U"1234", "12-34", true},
        {Value(false), "Y", U"j", "Y", true},
        {Value(false), "", U"t", "T", true},
    };
    for (const auto& c : cases) {
        Bound b{c.start};
        Get g(b.block, "", c.picture);
        g.setFocus();
        typeText(g, c.typed);
        EXPECT_EQ(g.buffer(), c.buffer) << c.picture;
        EXPECT_EQ(g.typeOut(), c.full) << c.picture;
    }
    // The R picture keeps its literals out of the value.
    Bound b{Value("    ")};
    Get g(b.block, "", "@R 99-99");
    g.setFocus();
    typeText(g, U"1234");
    g.assign();
    EXPECT_EQ(b.v.str(), "1234");
}

TEST_F(GetTest, NumbersClearOnTheFirstKeyAndTakeSignAndPoint) {
    Bound b{Value::number(0, 4, 0)};
    Get g(b.block, "ebeleg", "9999");
    g.setFocus();
    EXPECT_EQ(g.buffer(), "   0");
    // The first typed digit clears the shown number and starts at the left, so 2024 fills all four
    // places.
    typeText(g, U"2024");
    EXPECT_TRUE(g.typeOut());
    g.assign();
    EXPECT_DOUBLE_EQ(b.v.num(), 2024);

    Bound amount{Value::number(12.5, 8, 2)};
    Get a(amount.block);
    a.setFocus();
    EXPECT_EQ(a.buffer(), "   12.50");
    typeText(a, U"3.5");
    a.assign();
    EXPECT_DOUBLE_EQ(amount.v.num(), 3.5);
    EXPECT_EQ(amount.v.numInfo().decimals, 2);

    Bound neg{Value::number(0, 3, 0)};
    Get n(neg.block);
    n.setFocus();
    typeText(n, U"-5");
    n.assign();
    EXPECT_DOUBLE_EQ(neg.v.num(), -5);

    // A key that moves keeps the number and types over it.
    Bound keep{Value::number(123, 3, 0)};
    Get k(keep.block);
    k.setFocus();
    k.right();
    k.type(U'9');
    k.assign();
    EXPECT_DOUBLE_EQ(keep.v.num(), 193);
}

TEST_F(GetTest, DatesStepOverTheSeparatorsAndReportBadDates) {
    Bound b{Value(makeDate(2025, 3, 5))};
    Get g(b.block);
    g.setFocus();
    EXPECT_EQ(g.buffer(), "05.03.2025");
    typeText(g, U"11.11.1111");  // what F10 types
    EXPECT_TRUE(g.typeOut());
    EXPECT_FALSE(g.badDate());
    g.assign();
    EXPECT_EQ(b.v.date(), makeDate(1111, 11, 11));

    Get bad(b.block);
    bad.setFocus();
    // Digits alone skip the dots and give 31.02.2025, a day the calendar lacks.
    typeText(bad, U"31022025");
    EXPECT_TRUE(bad.badDate());

    Bound empty{Value(Date{})};
    Get e(empty.block);
    e.setFocus();
    EXPECT_EQ(e.buffer(), "  .  .    ");
    // Blanks between the separators are the empty date, not a bad one.
    EXPECT_FALSE(e.badDate());
    EXPECT_TRUE(e.unTransform().date().empty());
}

TEST_F(GetTest, TheVariableMayChangeItsTypeBetweenReads) {
    Bound b{Value("      ")};
    Get g(b.block);
    g.setFocus();
    EXPECT_EQ(g.type(), 'C');
    g.killFocus();
    b.v = Value(makeDate(2025, 1, 2));
    // The type is looked up again on setFocus, so the same Get now edits a date where it held text
    // before.
    g.setFocus();
    EXPECT_EQ(g.type(), 'D');
    EXPECT_EQ(g.buffer(), "02.01.2025");
}

TEST_F(GetTest, KillFocusShowsTheValueAndUnchangedFieldsAreNotWritten) {
    int writes = 0;
    Value v("abc");
    // The setter counts its calls, so an assign that writes nothing shows up as an unchanged
    // count.
    Get g(blockOf([&] { return v; }, [&](const Value& x) { v = x; ++writes; }));
    g.setFocus();
    g.right();
    g.assign();
    EXPECT_EQ(writes, 0);
    g.type(U'X');
    g.assign();
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(v.str(), "aXc");
    g.killFocus();
    EXPECT_FALSE(g.hasFocus());
    EXPECT_EQ(g.displayText(), "aXc");
}

TEST_F(GetTest, EmptyAndOddFieldsNeverBreak) {
    // A field of no characters, a NIL value, an unreadable picture: every edit is harmless.
    const Value starts[] = {Value(""), Value(), Value::number(0, 1, 0), Value("x")};
    const char* pictures[] = {"", "@", "@!", "@R", "@R ", "---", "@S5 XX"};
    for (const auto& start : starts) {
        for (const char* pic : pictures) {
            Bound b{start};
            Get g(b.block, "", pic);
            g.setFocus();
            g.type(U'a');
            g.type(U'1');
            g.end();
            g.wordLeft();
            g.wordRight();
            g.backSpace();
            g.del();
            g.delWordLeft();
            g.delWordRight();
            g.toDecPos();
            g.left();
            g.right();
            g.delEnd();
            g.assign();
            EXPECT_GE(g.pos(), 0);
            // The position may equal the length, and for an empty field both bounds are 0.
            EXPECT_LE(g.pos(), std::max(0, g.length()));
        }
    }
}

}  // namespace
}  // namespace qvrx::term
