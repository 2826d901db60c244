// The one reader of typed amounts: the forms an office types, each read to its value, and the
// forms that could mean two amounts or none refused with the same words.
#include "platform/core/amount.h"

#include <gtest/gtest.h>

#include <optional>

namespace qvrx {
namespace {

TEST(TypedAmount, TheFormsOfficesTypeAndTheOnesThatCouldMeanTwoAmounts) {
    struct Case {
        const char* typed;
        std::optional<double> value;  // nullopt: refused
    };
    const Case cases[] = {
        // A thousands point with a decimal comma, as German offices write.
        {"1.250,00", 1250.00},
        {"1.250,5", 1250.5},
        {"1.250.000", 1250000},
        {"1.250.000,99", 1250000.99},
        {"  12.345,67  ", 12345.67},
        // Plain forms and the decimal comma.
        {"1250", 1250},
        {"1250,00", 1250},
        {"12,5", 12.5},
        {",5", 0.5},
        {"12,", 12},
        {"1250,505", 1250.505},
        {"1.250,000", 1250},
        {"0,125", 0.125},
        {"0", 0},
        {"-12,50", -12.5},
        {"+3", 3},
        // A single point that cannot part thousands marks decimals.
        {"12.5", 12.5},
        {"12.50", 12.5},
        {"0.250", 0.25},
        {"12345.678", 12345.678},
        {"1.2500", 1.25},
        // Refused: a point before three digits alone, a point after the comma, groups not of
        // three, two commas, letters, no digit at all.
        {"1.250", std::nullopt},
        {"12.345", std::nullopt},
        {"1,250", std::nullopt},
        {"12,345", std::nullopt},
        {"1,250.00", std::nullopt},
        {"1.25,00", std::nullopt},
        {"12.3456,00", std::nullopt},
        {"1..250", std::nullopt},
        {"1,2,3", std::nullopt},
        {"12a", std::nullopt},
        {"EUR 12", std::nullopt},
        {"1 250,00", std::nullopt},
        {"-", std::nullopt},
        {",", std::nullopt},
        {".", std::nullopt},
        {"--5", std::nullopt},
    };
    for (const Case& c : cases) {
        const TypedAmount a = readTypedAmount(c.typed);
        if (c.value) {
            EXPECT_EQ(a.kind, TypedAmount::Kind::Number) << c.typed;
            EXPECT_DOUBLE_EQ(a.value, *c.value) << c.typed;
        } else {
            EXPECT_TRUE(a.refused()) << c.typed << " read as " << a.value;
            EXPECT_EQ(a.value, 0) << c.typed;
        }
    }
}

TEST(TypedAmount, BlankIsNoRefusalAndEveryRefusalHasTheSameWords) {
    EXPECT_TRUE(readTypedAmount("").blank());
    EXPECT_TRUE(readTypedAmount("   ").blank());
    EXPECT_EQ(readTypedAmount("  ").value, 0);
    // One message, naming what was typed, for every refused form.
    for (const char* typed : {"1.250", "12a", "1,250.00"}) {
        const std::string m = amountRefusal(typed);
        EXPECT_EQ(m, "\"" + std::string(typed) + "\" ist kein eindeutiger Betrag. Bitte zum Beispiel 1250,00 oder "
                                                 "1.250,00 eingeben.");
    }
    EXPECT_EQ(amountRefusal("  1.250 "), amountRefusal("1.250"));
}

// A whole-number field takes what the amount reader takes when it has no fraction, and a field
// with decimals takes any amount; each refusal names the field and what was typed.
TEST(TypedAmount, WholeNumberFieldsRefuseFractionsAndNameTheField) {
    struct Case {
        const char* typed;
        int width, decimals;
        const char* refusal;  // empty: taken
    };
    const std::string whole = " ist keine eindeutige ganze Zahl. Bitte ohne Nachkommastellen eingeben, zum Beispiel 12 oder 4711.";
    const std::string amount = " ist kein eindeutiger Betrag. Bitte zum Beispiel 1250,00 oder 1.250,00 eingeben.";
    const Case cases[] = {
        {"4711,5", 6, 0, "whole"},  {"2,5", 4, 0, "whole"},   {"1.000", 6, 0, "whole"},
        {"abc", 6, 0, "whole"},     {"4711", 6, 0, ""},       {"4711,00", 6, 0, ""},
        {"1.000.000", 7, 0, ""},    {"-3", 4, 0, ""},         {"", 4, 0, ""},
        {"1234567", 6, 0, "big"},   {"4711,5", 8, 2, ""},     {"2,5", 8, 2, ""},
        {"1.000", 8, 2, "amount"},  {"abc", 8, 2, "amount"},
    };
    for (const Case& c : cases) {
        const std::string got = numberFieldRefusal("Auftrag", c.typed, c.width, c.decimals);
        const std::string kind = c.refusal;
        if (kind.empty()) EXPECT_EQ(got, "") << c.typed;
        else if (kind == "big") EXPECT_EQ(got, "Die Zahl im Feld \"Auftrag\" ist zu groß: " + std::string(c.typed));
        else EXPECT_EQ(got, "Im Feld \"Auftrag\": \"" + std::string(c.typed) + "\"" + (kind == "whole" ? whole : amount)) << c.typed;
    }
    EXPECT_TRUE(readTypedWholeNumber("4711,5").refused());
    EXPECT_DOUBLE_EQ(readTypedWholeNumber(" 4711,00 ").value, 4711);
    EXPECT_TRUE(readTypedWholeNumber("").blank());
}

}  // namespace
}  // namespace qvrx
