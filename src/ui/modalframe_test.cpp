// The ways out of the modal frame, walked through every modal window of this folder: the message
// window, the prompt and the multi-field dialog. On every way out the window ends modeless and the
// focus is back in the field that had it; an error inside the loop (here: the input runs out)
// ends the window too before it reaches the caller.
#include "ui/modalframe.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ui/dialog.h"
#include "ui/modal.h"
#include "ui/ui_testhelper.h"

namespace qvrx {
namespace {

namespace gk = term::gkey;

// One modal window of the folder, opened over `owner`; it returns what the window answered.
struct Member {
    const char* name;
    std::function<std::string(gui::Part* owner)> open;
    bool enterLeaves;  // Enter in its entry field ends it (the multi-field dialog moves on instead)
};

std::vector<Member> members() {
    return {
        {"message window", [](gui::Part* owner) { return MODALFEN("Text", "T", owner, 300, 200); }, true},
        {"prompt",
         [](gui::Part* owner) {
             return MODALDIALOG("2", "Anzahl:", owner, 200, 150, Value::array({Value(""), Value("")}));
         },
         true},
        {"multi-field dialog",
         [](gui::Part* owner) {
             const Value r = MODALDIALOGA(Value::array({Value("Anzahl")}), "Drucken", owner, 200, 150,
                                          Value::array({Value("1")}));
             return r.at(1).strOr();
         },
         false},
    };
}

struct Way {
    const char* name;
    std::function<void()> input;  // nothing queued: the input runs out inside the loop
    bool error;
};

std::vector<Way> ways() {
    return {
        {"Esc", [] { gui::script::key(gk::Esc); }, false},
        {"F10", [] { gui::script::key(gk::fn(10)); }, false},
        {"OK", [] { gui::script::activate("OK"); }, false},
        {"close box", [] { gui::script::close(); }, false},
        {"Enter", [] { gui::script::key(gk::Enter); }, false},
        {"error", [] {}, true},
    };
}

class ModalFrameTest : public testing::UiTest {};

TEST_F(ModalFrameTest, EveryWayOutEndsTheWindowAndGivesTheFocusBack) {
    auto owner = AKDIALOG(at(nullptr, {0, 0}, {800, 560}));
    owner->create();
    auto field = gui::make<gui::Sle>(at(&owner->drawingArea(), {10, 10}, {100, 24}));
    field->create();
    int walked = 0;
    for (const Member& m : members()) {
        for (const Way& w : ways()) {
            if (std::string(w.name) == "Enter" && !m.enterLeaves) continue;
            const std::string label = std::string(m.name) + ", " + w.name;
            gui::setFocus(field.get());
            gui::drainEvents();
            w.input();
            if (w.error) {
                EXPECT_THROW(m.open(owner.get()), term::ScriptExhausted) << label;
            } else {
                m.open(owner.get());
                EXPECT_EQ(gui::focusPart(), field.get()) << label;
            }
            EXPECT_EQ(gui::topModal(), nullptr) << label;
            EXPECT_EQ(gui::script::remaining(), 0u) << label;
            gui::script::clear();
            ++walked;
        }
    }
    EXPECT_EQ(walked, 3 * 6 - 1);
}

}  // namespace
}  // namespace qvrx
