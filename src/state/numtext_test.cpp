/*
 * Checks the routines that turn texts into numbers and numbers into texts, partly by direct C++
 * call and partly by name through expression text. The fixture registers the routines, starts a
 * session that supplies picture and decimal sign, and sets the currency label w_g. That state is
 * shared by the whole process, so a case that alters the sign, the label or the program name leans
 * on the set-up and tear-down around it. The sibling-edition case also needs an open table with
 * one record.
 */
#include "data/numtext.h"

#include <gtest/gtest.h>

#include <cmath>

#include "data/data_testhelper.h"
#include "platform/core/error.h"
#include "platform/expr/expr.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/os/files.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "state/session.h"

namespace qvrx {
namespace {

class NumberTextTest : public qvrx::testing::DriveCTest {
protected:
    void SetUp() override {
        DriveCTest::SetUp();
        registerNumberTextRoutines();
        initSession();  // cPicture "@ 99,999.99", cKomma "."
        vars::setPublic("w_g", Value("EUR"));
    }
    void TearDown() override {
        // The sibling-edition case ends with a foreign program name in force; clearing it here
        // keeps later cases from getting that edition's texts.
        os::setProgramFileName("");
        unbindSession();
        DriveCTest::TearDown();
    }
    static Value eval(const std::string& text) { return expr::evaluate(text); }
};

TEST_F(NumberTextTest, GermanNumbersAreReadWithoutTurningDecimalPointsIntoThousands) {
    struct Case {
        Value in;
        double out;
    } cases[] = {
        {Value("1.234,56"), 1234.56},
        {Value("12,5"), 12.5},
        {Value("12.50"), 12.5},           // a decimal point, not a thousands separator
        {Value("1.234.567,89"), 1234567.89},
        {Value("1.234"), 1234},           // grouped in threes: thousands
        {Value("1.234.567"), 1234567},
        {Value("  -3,75"), -3.75},
        {Value("1234.567"), 1234.567},    // a first group of four digits is no grouping
        {Value("12,50 EUR"), 12.5},
        {Value("abc"), 0},
        {Value(""), 0},
        {Value(12.5), 12.5},              // a number: what its default text shows
        {Value::number(7, 6, 0), 7},
        {Value(Date{2460000}), 0},
        {Value(true), 0},
        {Value(), 0},
    };
    // The tolerance absorbs binary rounding of values such as 1234.56. A failure names the input
    // text, or the type letter where the input is no text.
    for (const auto& c : cases) {
        EXPECT_NEAR(KWERT(c.in).value, c.out, 1e-9) << (c.in.isString() ? c.in.str() : std::string(1, c.in.typeLetter()));
    }
    // By name, also without an argument.
    EXPECT_NEAR(eval("KWERT('12.50')").num(), 12.5, 1e-9);
    EXPECT_EQ(eval("KWERT()").num(), 0);
}

TEST_F(NumberTextTest, PlainZeroAndTimeTexts) {
    EXPECT_EQ(STRX(Number{1234}, 6, 0), "001234");
    EXPECT_EQ(eval("STRX(1234, 6, 0)").str(), "001234");
    // Zero gives an empty text, not "0.00 Uhr".
    EXPECT_EQ(STRU(Number{0}), "");
    // Without further arguments the number takes five characters with two decimals: " 8.30", then
    // " Uhr".
    EXPECT_EQ(STRU(Number{8.3}), " 8.30 Uhr");
    EXPECT_EQ(eval("STRU(8.3)").str(), " 8.30 Uhr");
    EXPECT_EQ(STRU(Number{14.5}, 6, 1), "  14.5 Uhr");
    EXPECT_EQ(STRP(Number{12.5}, 8, 2), "   12.50");
    EXPECT_EQ(STRL(Number{12.5}, 8), "12.50");  // decimals default to 2, leading blanks gone
    EXPECT_EQ(STRL(Number{12.5}, 8, 0), "13");
}

TEST_F(NumberTextTest, AmountTextsCarryTheCurrencyLabel) {
    EXPECT_EQ(STRPE(Number{12.5}, 8, 2), "   12.50 EUR");
    EXPECT_EQ(STREP(Number{12.5}, 8, 2), "EUR    12.50");
    // The label is used with its trailing blank. In front, "DM ", the separating blank and "
    // 12.50" add up to five blanks before the digits.
    vars::setPublic("w_g", Value("DM "));
    EXPECT_EQ(STRPE(Number{12.5}, 8, 2), "   12.50 DM ");
    EXPECT_EQ(eval("STREP(12.5, 8, 2)").str(), "DM     12.50");
}

TEST_F(NumberTextTest, CommaNotationUsesThePicture) {
    // Set through the slot, because the name cKomma is bound read-only.
    session().cKomma.set(",");
    // Nine characters come back although 8 is passed: as many as 99,999.99 in the picture has.
    EXPECT_EQ(STRP(Number{1234.5}, 8, 2), " 1,234.50");
    EXPECT_EQ(STRL(Number{1234.5}, 8, 2), "1,234.50");
    EXPECT_EQ(STRL(Number{1234.5}, 8, 0), "1235");  // 0 decimals: the plain text all the same
    EXPECT_EQ(STRPE(Number{1234.5}, 8, 2), " 1,234.50 EUR");
}

TEST_F(NumberTextTest, SiblingEditionPutsThePlaceOfTheCaseInFront) {
    const auto path = table::resolveTableName("C:\\vo", ".dbf");
    table::Table::create(path, {{"VER_ORT", 'C', 20, 0}});
    table::areas().select(1);
    ASSERT_TRUE(table::areas().use("C:\\vo"));
    table::areas().table(1)->appendBlank();
    table::areas().table(1)->put("VER_ORT", Value("  Hamm  "));

    EXPECT_EQ(STRV(Number{42}, 7, 0), "0000042");  // this program: always the zero text
    EXPECT_EQ(STRS(Number{42}, 7, 0), "0000042");
    os::setProgramFileName("dobrx.exe");
    EXPECT_EQ(STRV(Number{42}, 7, 0), "Hamm 0000042");
    // STRV keeps all seven digits after the place and a blank; STRS joins without a blank and pads
    // to six, giving "Hamm" and "000042".
    EXPECT_EQ(STRS(Number{42}, 7, 0), "Hamm000042");
    EXPECT_EQ(STRV(Number{42}, 6, 0), "000042");  // length 6: the zero text in every edition
    EXPECT_EQ(STRS(Number{42}, 6, 0), "000042");
}

TEST_F(NumberTextTest, PlaceholdersAnswerFalseAndBadArgumentsRaise) {
    for (const char* name : {"MAGICHELPLABEL", "CLICKCALC", "WIN_CLIP_FILE", "MCOMBOBOX", "ORTOHNEPLZ"}) {
        ASSERT_TRUE(routines::implemented(name)) << name;
        Value v = routines::call(name);
        EXPECT_TRUE(v.isLogical() && !v.logical()) << name;
    }
    // A text argument is not converted, even when it holds digits.
    EXPECT_THROW(eval("STRX('12', 6, 0)"), RuntimeError);
}

}  // namespace
}  // namespace qvrx
