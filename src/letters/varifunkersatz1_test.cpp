// The superseded copy of the substitution against the current generation: a table of templates
// with what each gives, the differences marked by their two results.
#include <gtest/gtest.h>

#include "letters/letters_testhelper.h"
#include "letters/templatelang.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"

namespace qvrx {
namespace {

using testing::LettersTest;

class EarlierSubstitutionTest : public LettersTest {};

TEST_F(EarlierSubstitutionTest, AgainstTheCurrentGeneration) {
    vars::setPublic("cHeute", Value("12.03.2024"));
    struct Case {
        const char* text;
        std::string earlier;  // VARIFUNKERSATZ_1
        std::string current;  // VARIFUNKERSATZ_2
        int boxes = 0;        // of each
    };
    const Case cases[] = {
        {"Kein Platzhalter (hier), und so weiter", "Kein Platzhalter (hier), und so weiter",
         "Kein Platzhalter (hier), und so weiter"},
        {"Sehr geehrte $('Frau') Meier", "Sehr geehrte Frau Meier", "Sehr geehrte Frau Meier"},
        // before a blank and a TAB: padded to the placeholder's ten characters
        {"$(1->NAME) \tx", "Müller     \tx", "Müller     \tx"},
        // an extended placeholder loses its position
        {"$(1->NAME,10,20) x", "Müller x", "Müller x"},
        // a plain placeholder keeps its parentheses
        {"$(cHeute) x", "12.03.2024 x", "12.03.2024 x"},
        // the comma form, chosen because a later ") " follows the first "),"
        {"$(1->ANSP_ORT), den $(1->VORNAME) x", "45127 Essen, den Hans x", "45127 Essen, den Hans x"},
        // without a later ") " there is no expression: the error value takes the comma along
        {"$(1->ANSP_ORT), den", "X X X X X den", "X X X X X den", 1},
        // a line break after ")" runs on to the next ") "
        {"$(1->NAME)\r\nweiter $(1->VORNAME) x", "X X X X X Hans x", "X X X X X Hans x", 1},
        // a field's number right-aligned in its width in running text
        {"[$(1->BUSZEIT) ]", "[ 9.50 ]", "[ 9.50 ]"},
        // an inline value holding an apostrophe: the earlier copy rejects it
        {"$({||\"O'Neil\"},1) x", "X X X X X x", "O'Neil x", 1},
    };
    for (const Case& c : cases) {
        boxes_.clear();
        EXPECT_EQ(VARIFUNKERSATZ_1(c.text), c.earlier) << c.text;
        const int earlierBoxes = int(boxes_.size());
        boxes_.clear();
        EXPECT_EQ(VARIFUNKERSATZ_2(c.text), c.current) << c.text;
        const int currentBoxes = int(boxes_.size());
        EXPECT_EQ(earlierBoxes, c.boxes) << c.text;
        EXPECT_EQ(currentBoxes, c.text == std::string("$({||\"O'Neil\"},1) x") ? 0 : c.boxes) << c.text;
        // By name the same as directly.
        boxes_.clear();
        EXPECT_EQ(routines::call("VARIFUNKERSATZ_1", {Value(c.text)}).str(), c.earlier) << c.text;
    }
}

TEST_F(EarlierSubstitutionTest, EvaluatesAgainForEveryTypeTest) {
    // Besides the type query's evaluation: a text three times more, a number four, a date five;
    // the current generation takes the value from its type query and runs the expression once.
    struct Case {
        const char* placeholder;
        int earlier;
    };
    for (const Case& c : {Case{"$(TRANSFORM(nZaehl++,'9')) x", 1 + 3}, Case{"$(nZaehl++) x", 1 + 4},
                          Case{"$(DATE()+nZaehl++*0) x", 1 + 5}}) {
        testing::EvaluationCounter counter;
        (void)VARIFUNKERSATZ_1(c.placeholder);
        EXPECT_EQ(counter.count(), c.earlier) << c.placeholder;
        counter.reset();
        (void)VARIFUNKERSATZ_2(c.placeholder);
        EXPECT_EQ(counter.count(), 1) << c.placeholder;
    }
    EXPECT_TRUE(boxes_.empty()) << boxes_.front();
}

}  // namespace
}  // namespace qvrx
