/*
 * Runs DINGS against a real dialog whose parts are put into the variables it reads, then checks
 * where the controls went and that selecting them changes only their own state. A second test puts
 * no window parts there and expects a run-time error.
 */
#include "survey/surveytrial.h"

#include <gtest/gtest.h>

#include "platform/core/error.h"
#include "survey/survey_testhelper.h"

namespace qvrx {
namespace {

class SurveyTrialTest : public testing::SurveyTest {};

gui::Part* partIn(const char* name) { return gui::Part::fromObject(vars::get(name).object().get()); }

TEST_F(SurveyTrialTest, PlacesTheControlsAndTheyOnlyChangeWhatTheyShow) {
    gui::PartArgs a;
    a.pos = {0, 0};
    a.size = {400, 400};
    auto dlg = gui::make<gui::Dialog>(a);
    dlg->create();
    gui::PartArgs g;
    g.parent = &dlg->drawingArea();
    g.size = {200, 80};
    auto holder = gui::make<gui::GroupBox>(g);
    holder->create();
    vars::setPublic("oGui1", Value(ObjectRef(holder)));
    vars::setPublic("drawingArea", Value(ObjectRef(dlg->drawingAreaRef())));
    // DINGS assigns oGui and oGui2 with vars::set, so both are declared beforehand.
    vars::declarePublic("oGui");
    vars::declarePublic("oGui2");

    DINGS();
    const auto radios = holder->childList();
    ASSERT_EQ(radios.size(), 2u);
    EXPECT_EQ(radios[0]->currentPos(), (gui::Point{8, 32}));
    EXPECT_EQ(radios[1]->currentSize(), (gui::Size{120, 24}));
    auto* group = dynamic_cast<gui::GroupBox*>(partIn("oGui2"));
    ASSERT_TRUE(group);
    EXPECT_EQ(group->caption, "Gruppe");
    EXPECT_EQ(group->parent(), &dlg->drawingArea());
    const auto checks = group->childList();
    ASSERT_EQ(checks.size(), 3u);
    // The check boxes are made from y 56 down to 8, so the last child is also the one oGui still
    // holds.
    EXPECT_EQ(partIn("oGui"), checks[2].get()) << "the last control made";

    auto* box = dynamic_cast<gui::CheckBox*>(checks[0].get());
    ASSERT_TRUE(box);
    EXPECT_EQ(box->caption, "Checkbox");
    box->handleEvent(gui::ev::Keyboard, Value(term::gkey::Space), {});
    // Queued events run here, so the state is asked only afterwards.
    gui::drainEvents();
    EXPECT_TRUE(box->selected());
    auto* r1 = dynamic_cast<gui::RadioButton*>(radios[1].get());
    r1->handleEvent(gui::ev::Keyboard, Value(term::gkey::Space), {});
    gui::drainEvents();
    EXPECT_TRUE(r1->selected());
    EXPECT_EQ(gui::topModal(), nullptr);
    // These are the holder and the group DINGS made; the radio buttons and check boxes are
    // children of those.
    EXPECT_EQ(dlg->drawingArea().childList().size(), 2u) << "nothing else appeared";
}

TEST_F(SurveyTrialTest, MissingParentIsARunTimeError) {
    // The text in oGui1 already fails, before any control is made.
    vars::setPublic("oGui1", Value("kein Fenster"));
    vars::setPublic("drawingArea", Value());
    EXPECT_THROW(DINGS(), RuntimeError);
}

}  // namespace
}  // namespace qvrx
