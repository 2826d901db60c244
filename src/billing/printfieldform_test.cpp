/*
 * Drives the modal print-field form through scripted GUI input and checks its layout, the values
 * it shows and returns, and its ways out. BSEINGABE blocks in its own event loop, so each test
 * queues its script steps and closing key before the call. Steps that look into the open form copy
 * what they need into local variables, because the fields are gone once the call returns. The
 * expectations are then checked on those copies and on the returned items.
 */
#include "billing/printfieldform.h"

#include <gtest/gtest.h>

#include "billing/billing_testhelper.h"
#include "masterdata/browsedialog.h"
#include "platform/core/error.h"
#include "platform/expr/vars.h"
#include "platform/gui/app.h"
#include "platform/gui/controls.h"
#include "platform/gui/script.h"
#include "platform/table/workareas.h"
#include "ui/dialog.h"

namespace qvrx {
namespace {

namespace gk = term::gkey;
namespace script = gui::script;

class PrintFieldFormTest : public testing::InvoiceTest {
protected:
    // The base set-up must come first: it leaves the table open in work area 1 that is changed
    // here. Items with area "1" and field FAMSTAND therefore read the short code "vh".
    void SetUp() override {
        InvoiceTest::SetUp();
        registerPrintFieldFormRoutines();
        table::Table& best = *table::areas().table(1);
        best.put("FAMSTAND", Value("vh"));
        best.commit();
    }
    // Builds the ten values in the order the form reads them. Fonts, row and column are fixed
    // because the form only passes them through.
    static Value item(const char* seite, const char* na, const char* prompt, const char* text, const char* bereich,
                      const char* feld) {
        return Value::array({Value(seite), Value(na), Value(prompt), Value(text), Value(0.0), Value(bereich),
                             Value(feld), Value(0.0), Value(1.0), Value(2.0)});
    }
    // The entry fields of the open form, in creation order, with their positions.
    static std::vector<gui::Sle*> entryFields() {
        std::vector<gui::Sle*> out;
        // The form is found through the focus, which it sets to its first field, or to its window
        // if the first item has none. Without a focused dialog the list is empty, so a test fails
        // on its expectations instead of on a null pointer.
        gui::Part* focus = gui::focusPart();
        auto* dlg = focus ? dynamic_cast<gui::Dialog*>(focus->topLevel()) : nullptr;
        if (!dlg) return out;
        for (const gui::PartRef& p : dialogControls(*dlg))
            if (auto* sle = dynamic_cast<gui::Sle*>(p.get())) out.push_back(sle);
        return out;
    }
};

// At scale 1 a row is 25 high, counted down from 430, and a column is full once 430 - 25 * j drops
// below 30. For j = 16 that is exactly 30 and still fits; j = 17 gives 5, so the 18th item (index
// 17) starts again at the top, 370 further right.
TEST_F(PrintFieldFormTest, SeventeenRowsAColumnTheSecondColumnFurtherRight) {
    ArrayData items;
    // cVar needs no value: a text item with area "v" shows its own text, and its field name is not
    // evaluated.
    for (int k = 0; k < 20; ++k) items.push_back(item("p", "t", "Feld:", "x", "v", "cVar"));
    std::vector<gui::Point> pos;
    script::run([&] {
        for (gui::Sle* s : entryFields()) pos.push_back(s->currentPos());
    });
    script::key(gk::fn(10));
    const Value result = BSEINGABE(Value::array(items), nullptr);
    ASSERT_TRUE(result.isArray());
    const double nF = gui::desktop().currentSize().w / 800.0;
    ASSERT_EQ(pos.size(), 20u);
    EXPECT_EQ(pos[0].x, static_cast<int>(140 * nF));
    EXPECT_EQ(pos[16].x, pos[0].x);
    EXPECT_EQ(pos[17].x, pos[0].x + static_cast<int>(370 * nF));
    EXPECT_EQ(pos[17].y, pos[0].y);
}

TEST_F(PrintFieldFormTest, ValuesAreFetchedShownAndReturnedAsText) {
    Value items = Value::array({item("p", "v", "Wert:", "", "v", "12.5"),            // expression item
                                item("p", "f", "Familie:", "", "1", "FAMSTAND"),     // shown field item
                                item("R", "f", "versteckt:", "", "1", "FAMSTAND"),   // hidden by page
                                item("p", "x", "", "", "1", "FAMSTAND"),             // fetched value
                                item("p", "t", "Anzahl:", "2", "v", "cAnz"),
                                item("p", "x", "", "", "v", "nWert * 2")});          // deferred
    items.at(1).arr()->push_back(Value(7.0));  // an eleventh value is dropped
    std::vector<std::string> shown;
    script::run([&] {
        for (gui::Sle* s : entryFields()) shown.push_back(s->editBuffer());
    });
    script::key(gk::fn(10));
    const Value r = BSEINGABE(items, nullptr);
    ASSERT_TRUE(r.isArray());
    // Three of the six items get an entry field; the hidden one and both of kind "x" do not.
    EXPECT_EQ(shown, (std::vector<std::string>{"12.5", "vh", "2"}));
    EXPECT_EQ(r.at(1).arrayLen(), 10u);
    EXPECT_EQ(r.at(1).at(7).str(), "12.5");
    // The long form is put into the item after the field was filled, but on closing the field's
    // own text "vh" is written back over it. The fourth item has no field, so there "verheiratet"
    // survives.
    EXPECT_EQ(r.at(2).at(7).str(), "vh");
    EXPECT_EQ(r.at(4).at(7).str(), "verheiratet");
    EXPECT_EQ(r.at(5).at(4).str(), "2");
    // An expression of an item that is not shown comes back wrapped for the print to evaluate, so
    // nWert need not exist here.
    EXPECT_EQ(r.at(6).at(7).str(), "&(nWert * 2)");
}

// An item that grows a text or an array past the size limit of text from files shows the error
// value, and the form goes on (the error block, which would end the program, is not asked).
TEST_F(PrintFieldFormTest, ItemsGrowingPastTheLimitShowTheErrorValue) {
    int asked = 0;
    ErrorBlockScope block([&asked](const ErrorInfo&) {
        ++asked;
        return ErrorAction::Break;
    });
    // The three oversized items would show something else if they were evaluated: the second, an
    // array, would leave its field name in place, and the third would show a number. The last item
    // proves that evaluation carries on normally after the errors.
    Value items = Value::array({item("p", "v", "A:", "", "v", "REPLICATE('A',30000)+REPLICATE('A',30000)"),
                                item("p", "f", "B:", "", "1", "{SPACE(20000),SPACE(20000)}"),
                                item("p", "v", "C:", "", "v", "LEN(ARRAY(40000))"),
                                item("p", "f", "D:", "", "1", "FAMSTAND")});
    std::vector<std::string> shown;
    script::run([&] {
        for (gui::Sle* s : entryFields()) shown.push_back(s->editBuffer());
    });
    script::key(gk::fn(10));
    ASSERT_TRUE(BSEINGABE(items, nullptr).isArray());
    EXPECT_EQ(shown, (std::vector<std::string>{"X X X X X", "X X X X X", "X X X X X", "vh"}));
    EXPECT_EQ(asked, 0);
}

TEST_F(PrintFieldFormTest, EscReturnsFalseAndLeavesTheItems) {
    Value items = Value::array({item("p", "t", "Anzahl:", "2", "v", "cAnz")});
    // Changes the field before Esc, so the unchanged "2" below shows that the edit was dropped and
    // not merely absent.
    script::run([] { entryFields().at(0)->setData("5"); });
    script::key(gk::Esc);
    // The default of true makes the check fail if an array comes back instead of .F.
    EXPECT_FALSE(BSEINGABE(items, nullptr).logicalOr(true));
    EXPECT_EQ(items.at(1).at(4).str(), "2");
}

TEST_F(PrintFieldFormTest, ExpressionsFromFormTablesMayNotRunRoutinesOfTheProgram) {
    Value items = Value::array({item("p", "v", "Wert:", "", "v", "RECHDRUNI('  4711', 'HP', '', '', 1)")});
    // The policy's refusal is raised while the expression is compiled, outside the part that turns
    // run-time errors into the error value, so it leaves the form as an exception. This happens
    // while the fields are being built, before the event loop, so no key is queued.
    EXPECT_THROW(BSEINGABE(items, nullptr), RuntimeError);
    EXPECT_TRUE(printCalls().empty());
}

TEST_F(PrintFieldFormTest, TheCallersBoxOwnerIsGivenBackOnEveryWayOut) {
    // The calling form keeps the owner of its boxes in oCB, as the case form does.
    gui::PartArgs a;
    a.visible = false;
    auto caller = gui::make<gui::Dialog>(a);
    // Created although invisible, so that its drawing area has a widget to check for at the end.
    caller->create();
    gui::Part* callerArea = &caller->drawingArea();
    const Value ok = Value::array({item("p", "t", "Anzahl:", "2", "v", "cAnz")});
    const Value broken = Value::array({item("p", "v", "Wert:", "", "v", "RECHDRUNI('  4711', 'HP', '', '', 1)")});
    struct Case {
        const char* way;
        Value items;
        int key;
    };
    // Key 0 stands for the way out by exception, where no key is sent because the event loop is
    // not reached.
    for (const Case& c : {Case{"F10", ok, gk::fn(10)}, Case{"Esc", ok, gk::Esc}, Case{"error", broken, 0}}) {
        SCOPED_TRACE(c.way);
        PrivateScope scope;
        // Declared afresh for each way out, as the calling form would. BSEINGABE declares its own
        // oCB on top, which must end with the call, whether by return or by exception.
        scope.declare("oCB", Value(ObjectRef(callerArea->shared_from_this())));
        if (c.key) {
            script::key(c.key);
            BSEINGABE(c.items, caller.get());
        } else {
            EXPECT_THROW(BSEINGABE(c.items, caller.get()), RuntimeError);
        }
        // A later box of the caller is owned by its own, living window.
        EXPECT_EQ(partVariable("oCB"), callerArea);
        ASSERT_NE(partVariable("oCB"), nullptr);
        EXPECT_NE(partVariable("oCB")->widget(), nullptr);
    }
    caller->destroy();
}

}  // namespace
}  // namespace qvrx
