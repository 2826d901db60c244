/*
 * Runs the registered console routines the way expression text does, through the evaluator, and
 * checks the results on a private screen. The fixture swaps that screen in as the application
 * screen and resets the shared console, keyboard and input, because they outlive each test. Input
 * is queued before the call that reads it.
 */
#include "platform/term/routines.h"

#include <gtest/gtest.h>

#include "platform/expr/expr.h"
#include "platform/expr/vars.h"
#include "platform/term/console.h"

namespace qvrx::term {
namespace {

class ConsoleRoutines : public ::testing::Test {
protected:
    void SetUp() override {
        registerConsoleRoutines();
        // The screen is switched before console().reset(), so the reset already works with scr as
        // the application screen.
        prev = setAppScreen(&scr);
        input().clear();
        input().setInteractive(false);
        keyboard().reset();
        console().reset();
    }
    void TearDown() override {
        console().reset();
        keyboard().reset();
        input().clear();
        // Comes last so that the resets still run with scr in place; it must happen before the
        // fixture destroys scr, or the application screen would dangle.
        setAppScreen(prev);
    }
    Screen scr;
    Screen* prev = nullptr;
};

TEST_F(ConsoleRoutines, CalledFromExpressionText) {
    // The call returns the previous setting, hence "W/N" from the fresh screen, while W/R (0x47)
    // takes effect for the output below.
    EXPECT_EQ(expr::evaluate("SetColor(\"W/R,GR+/B\")").str().substr(0, 3), "W/N");
    expr::evaluate("DevPos(3, 4)");
    expr::evaluate("DevOut(\"Text\")");
    EXPECT_EQ(scr.text(3, 4, 4), "Text");
    EXPECT_EQ(scr.cell(3, 4).attr, 0x47);
    // "Text" fills columns 4 to 7, which leaves the cursor at 8.
    EXPECT_EQ(expr::evaluate("Col()").num(), 8);
    EXPECT_EQ(expr::evaluate("MaxRow()").num(), 24);
    expr::evaluate("__SetFunction(10, \"!     \")");
    EXPECT_EQ(*keyboard().functionText(10), "!     ");
    expr::evaluate("__Keyboard(\"ab\")");
    EXPECT_EQ(expr::evaluate("Inkey()").num(), 'a');
    EXPECT_EQ(expr::evaluate("LastKey()").num(), 'a');
    EXPECT_EQ(expr::evaluate("NextKey()").num(), 'b');
    input().postText("N");
    EXPECT_EQ(expr::evaluate("Alert(\"Weiter?\", {\"Ja\", \"Nein\"})").num(), 2);
}

TEST_F(ConsoleRoutines, GetOnAMemoryVariableChangesItsType) {
    PrivateScope scope;
    scope.declare("nr", Value("      "));
    console().addGet(5, 10, blockForVariable("nr"));
    input().postText("123456");
    console().read();
    EXPECT_EQ(vars::get("nr").str(), "123456");
    // The same variable now holds an empty date instead of a string, and the second GET has to
    // deliver a date for it.
    vars::set("nr", Value(Date{}));
    console().addGet(5, 10, blockForVariable("nr"));
    input().postText("11.11.1111");
    console().read();
    EXPECT_TRUE(vars::get("nr").isDate());
    EXPECT_FALSE(vars::get("nr").date().empty());
}

}  // namespace
}  // namespace qvrx::term
