#include "platform/gui/textfit.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QWidget>

#include "platform/gui/controls.h"
#include "platform/gui/gui_testhelper.h"

namespace qvrx::gui {
namespace {

using testing::at;

class TextFitTest : public testing::GuiFixture {
protected:
    std::shared_ptr<Dialog> dialog(int w = 600, int h = 200) {
        auto d = make<Dialog>(at(nullptr, {0, 0}, {w, h}, {{pp::Font, Value("10.Arial")}}));
        d->title = "Prüfdialog";
        d->create();
        return d;
    }
    static int textWidth(Part& p, const std::string& text) {
        return QFontMetrics(p.widget()->font()).horizontalAdvance(QString::fromUtf8(text.c_str()));
    }
    static std::shared_ptr<Static> label(Dialog& d, Point pos, Size size, const std::string& text,
                                         int options = opt::Right | opt::VCenter) {
        auto s = make<Static>(at(&d.drawingArea(), pos, size), stype::Text, text, options);
        s->create();
        return s;
    }
};

TEST_F(TextFitTest, LabelMadeTooNarrowIsFoundWithItsText) {
    auto d = dialog();
    auto s = label(*d, {100, 100}, {200, 25}, "Kaffeetrinken:");
    EXPECT_TRUE(checkTexts(*d).empty());
    const int needed = textWidth(*s, "Kaffeetrinken:");
    s->setSize({needed / 2, 25});  // after the dialog was built: nothing mends it
    const auto found = checkTexts(*d);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].kind, TextFinding::TooWide);
    EXPECT_EQ(found[0].part, s.get());
    EXPECT_EQ(found[0].text, "Kaffeetrinken:");
    EXPECT_EQ(found[0].needed, needed);
    EXPECT_EQ(found[0].width, needed / 2);
    // The text is cut at its left edge: its area starts left of the label.
    EXPECT_LT(found[0].area.left(), s->widget()->x());
    EXPECT_NE(found[0].describe().find("\"Kaffeetrinken:\" braucht " + std::to_string(needed) + " Pixel"),
              std::string::npos);
    // The open dialogs' summary names the dialog and the text.
    d->show();
    const std::string all = textFaultsOfOpenDialogs();
    EXPECT_NE(all.find("Dialog \"Prüfdialog\": \"Kaffeetrinken:\""), std::string::npos) << all;
}

TEST_F(TextFitTest, ControlOnALabelsTextIsFoundWithBothTexts) {
    auto d = dialog();
    auto s = label(*d, {10, 100}, {200, 25}, "Telefon:", opt::Left | opt::VCenter);
    // Placed by hand after both were built, so the toolkit's own mending does not run.
    auto b = make<PushButton>(at(&d->drawingArea(), {300, 100}, {40, 25}), Value("~Such"));
    b->create();
    b->setPos({12, 100});
    const auto found = checkTexts(*d);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].kind, TextFinding::Covered);
    EXPECT_EQ(found[0].text, "Telefon:");
    EXPECT_EQ(found[0].by, b.get());
    EXPECT_EQ(found[0].byText, "\"Such\"");
    EXPECT_NE(found[0].describe().find("\"Telefon:\" wird von \"Such\" verdeckt"), std::string::npos);
}

TEST_F(TextFitTest, HiddenControlsAndFramesCoverNothing) {
    auto d = dialog();
    auto frame = make<GroupBox>(at(&d->drawingArea(), {5, 5}, {590, 190}), "Rahmen");
    frame->create();
    auto s = label(*d, {100, 100}, {200, 25}, "Trauerbriefe:");
    PartArgs hidden = at(&d->drawingArea(), {120, 100}, {60, 25});
    hidden.visible = false;
    hidden.pos.x = 250;
    auto b = make<PushButton>(hidden, Value("Such"));
    b->create();
    EXPECT_TRUE(checkTexts(*d).empty());
    // Shown, it lies on the label's text: the label gives the room up.
    b->show();
    EXPECT_EQ(s->widget()->geometry().right(), 248);
    EXPECT_TRUE(checkTexts(*d).empty());
}

TEST_F(TextFitTest, RightAlignedLabelTakesTheFreeRoomToItsLeft) {
    auto d = dialog();
    auto field = make<Sle>(at(&d->drawingArea(), {10, 100}, {60, 25}));
    field->create();
    auto s = label(*d, {200, 100}, {30, 25}, "Best.-Art (E/F/S/A):");
    const int needed = textWidth(*s, "Best.-Art (E/F/S/A):");
    ASSERT_LT(needed, 200 + 30 - 72);  // the room up to the field suffices
    // Its right end stays; it reaches left just as far as its text needs, the font unchanged.
    EXPECT_EQ(s->widget()->geometry().right(), 229);
    EXPECT_EQ(s->widget()->width(), needed);
    EXPECT_EQ(s->widget()->font().pointSize(), 10);
    EXPECT_TRUE(checkTexts(*d).empty());
}

TEST_F(TextFitTest, LabelWithoutRoomStepsItsFontDown) {
    auto d = dialog();
    auto field = make<Sle>(at(&d->drawingArea(), {10, 100}, {150, 25}));
    field->create();
    auto s = label(*d, {170, 100}, {70, 25}, "Kaffeetrinken:");
    // The field to the left leaves 8 pixels: the label takes them, then the font steps down.
    EXPECT_EQ(s->widget()->x(), 162);
    EXPECT_LT(s->widget()->font().pointSize(), 10);
    // The shown font only: the label's presentation parameters stay as the dialog set them.
    EXPECT_TRUE(s->presParam(pp::Font).isNil());
    EXPECT_TRUE(checkTexts(*d).empty());
}

TEST_F(TextFitTest, ButtonPlacedOnALabelEndsTheLabelBeforeIt) {
    auto d = dialog();
    auto s = label(*d, {100, 100}, {120, 25}, "WAZ:");
    auto b = make<PushButton>(at(&d->drawingArea(), {200, 100}, {40, 25}), Value("~Such"));
    b->create();
    // The label now ends a pixel's gap before the button, its text right-aligned there.
    EXPECT_EQ(s->widget()->geometry().right(), 198);
    EXPECT_EQ(s->widget()->font().pointSize(), 10);
    EXPECT_TRUE(checkTexts(*d).empty());
}

TEST_F(TextFitTest, NarrowButtonAndCheckBoxStepTheirFontDown) {
    auto d = dialog();
    auto b = make<PushButton>(at(&d->drawingArea(), {10, 10}, {30, 25}), Value("~Kennz"));
    b->create();
    auto c = make<CheckBox>(at(&d->drawingArea(), {10, 60}, {50, 25}), "Erledigt");
    c->create();
    EXPECT_LT(b->widget()->font().pointSize(), 10);
    EXPECT_LT(c->widget()->font().pointSize(), 10);
    // Far too narrow: the smallest font, and the check still tells.
    auto tiny = make<PushButton>(at(&d->drawingArea(), {100, 10}, {12, 25}), Value("Zusammenfassung"));
    tiny->create();
    EXPECT_EQ(tiny->widget()->font().pointSize(), 4);
    const auto found = checkTexts(*d);
    ASSERT_EQ(found.size(), 1u) << found[0].describe();
    EXPECT_EQ(found[0].text, "Zusammenfassung");
}

TEST_F(TextFitTest, AccessMarkerIsNotCountedAsText) {
    auto d = dialog();
    auto s = label(*d, {100, 100}, {300, 25}, "~Artikel-Nr.:");
    ShownText t;
    ASSERT_TRUE(shownText(*s, t));
    EXPECT_EQ(t.text, "Artikel-Nr.:");
    EXPECT_EQ(t.area.width(), textWidth(*s, "Artikel-Nr.:"));
}

}  // namespace
}  // namespace qvrx::gui
