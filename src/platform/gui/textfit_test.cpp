#include "platform/gui/textfit.h"

#include <gtest/gtest.h>

#include <QFontMetrics>

#include <functional>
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
    EXPECT_NE(all.find("Dialog \"Prüfdialog\" (kleinste Schrift 10 pt): \"Kaffeetrinken:\""), std::string::npos) << all;
    EXPECT_EQ(textSizesOfOpenDialogs(), "Dialog \"Prüfdialog\": kleinste Schrift 10 pt");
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

TEST_F(TextFitTest, LabelWithoutRoomKeepsItsFontIsFoundAndOffersItsTextAsTooltip) {
    auto d = dialog();
    auto field = make<Sle>(at(&d->drawingArea(), {10, 100}, {150, 25}));
    field->create();
    auto right = make<Sle>(at(&d->drawingArea(), {232, 100}, {100, 25}));
    right->create();
    auto s = label(*d, {170, 100}, {60, 25}, "Kaffeetrinken:");
    ASSERT_GT(textWidth(*s, "Kaffeetrinken:"), 230 - 162 + 1);
    // The field to the left leaves 8 pixels and the one to the right 1 beside the gap: the label
    // takes them, its font stays the dialog's, and the check finds it cut.
    EXPECT_EQ(s->widget()->x(), 162);
    EXPECT_EQ(s->widget()->geometry().right(), 230);
    EXPECT_EQ(s->widget()->font().pointSize(), 10);
    EXPECT_TRUE(s->presParam(pp::Font).isNil());
    const auto found = checkTexts(*d);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].kind, TextFinding::TooWide);
    EXPECT_EQ(s->widget()->toolTip().toStdString(), "Kaffeetrinken:");
    // A shorter text fits; the tooltip the layout gave it stays.
    s->setToolTip("Kaffeetrinken");
    s->setCaption("Kaffee:");
    EXPECT_TRUE(checkTexts(*d).empty());
    EXPECT_EQ(s->widget()->toolTip().toStdString(), "Kaffeetrinken");
}

TEST_F(TextFitTest, RightAlignedLabelMovesItsEndRightUpToTheFieldBesideIt) {
    auto d = dialog();
    auto field = make<Sle>(at(&d->drawingArea(), {10, 100}, {100, 25}));
    field->create();
    auto entry = make<Sle>(at(&d->drawingArea(), {200, 100}, {100, 25}));
    entry->create();
    auto s = label(*d, {110, 100}, {70, 25}, "Familienstand:");
    const int needed = textWidth(*s, "Familienstand:");
    ASSERT_GT(needed, 70 + 2);
    ASSERT_LE(needed, 200 - 110 - 4);
    // The left field leaves nothing: the end moves right, a gap short of the entry at most.
    EXPECT_GT(s->widget()->geometry().right(), 179);
    EXPECT_LE(s->widget()->geometry().right(), 197);
    EXPECT_TRUE(checkTexts(*d).empty());
}

TEST_F(TextFitTest, WrappingLabelTakesTheFreeRowsBelowIt) {
    auto d = dialog(600, 300);
    auto below = make<Sle>(at(&d->drawingArea(), {10, 50}, {300, 25}));
    below->create();
    const std::string text = "Auf-Leistung (Zeile1)(bzw. Rg-Leist. Zeile2)";
    auto s = label(*d, {10, 200}, {150, 25}, text, opt::Right | opt::VCenter | opt::WordBreak);
    // Two lines: the label grows downwards (its top stays), not into the field below.
    EXPECT_GT(s->widget()->height(), 25);
    EXPECT_EQ(s->currentPos().y + s->currentSize().h, 225);
    EXPECT_GE(s->currentPos().y, 75);
    EXPECT_TRUE(checkTexts(*d).empty());
    // Without the room below it is found too high.
    auto low = label(*d, {300, 80}, {60, 20}, text, opt::Left | opt::WordBreak);
    below->setPosAndSize({290, 40}, {300, 39});
    low->setSize({60, 20});
    const auto found = checkTexts(*d);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found[0].kind, TextFinding::TooHigh);
}

TEST_F(TextFitTest, NarrowButtonAndCheckBoxKeepTheirFontAndAreFound) {
    auto d = dialog();
    auto b = make<PushButton>(at(&d->drawingArea(), {10, 10}, {30, 25}), Value("~Kennz"));
    b->create();
    auto c = make<CheckBox>(at(&d->drawingArea(), {10, 60}, {50, 25}), "Erledigt");
    c->create();
    EXPECT_EQ(b->widget()->font().pointSize(), 10);
    EXPECT_EQ(c->widget()->font().pointSize(), 10);
    const auto found = checkTexts(*d);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].text, "Kennz");
    EXPECT_EQ(found[1].text, "Erledigt");
}

// Each kind of finding with the smallest dialog that shows it: a font below the floor, labels in
// two sizes, two controls on each other, a field past its frame, a field past the window.
TEST_F(TextFitTest, SmallFontsMixedSizesOverlapsFramesAndWindowEdgesAreFound) {
    struct Case {
        const char* name;
        std::function<void(Dialog&)> build;
        TextFinding::Kind kind;
        const char* says;
    };
    auto sle = [](Dialog& d, Point pos, Size size) {
        auto f = make<Sle>(at(&d.drawingArea(), pos, size));
        f->create();
        return f;
    };
    const Case cases[] = {
        {"6 pt",
         [](Dialog& d) { label(d, {10, 100}, {200, 25}, "Obd:")->setPresParam({{pp::Font, Value("6.Arial")}}); },
         TextFinding::TooSmall, "\"Obd:\" steht in 6 pt, kleiner als 7 pt"},
        {"two sizes",
         [](Dialog& d) {
             label(d, {10, 100}, {200, 25}, "Name:");
             label(d, {10, 50}, {200, 25}, "Vorname:")->setPresParam({{pp::Font, Value("8.Arial")}});
         },
         TextFinding::MixedSizes, "Beschriftungen in mehreren Größen: 8, 10 pt"},
        {"overlap",
         [&](Dialog& d) {
             sle(d, {10, 100}, {100, 25});
             sle(d, {100, 110}, {100, 25});
         },
         TextFinding::Overlapping, "GuiSle und GuiSle liegen aufeinander"},
        {"past the frame",
         [&](Dialog& d) {
             make<GroupBox>(at(&d.drawingArea(), {5, 5}, {300, 190}), "Rahmen")->create();
             sle(d, {200, 100}, {150, 25});
         },
         TextFinding::OutsideFrame, "GuiSle ragt aus dem Rahmen \"Rahmen\""},
        {"past the window",
         [&](Dialog& d) { sle(d, {550, 100}, {100, 25}); },
         TextFinding::Clipped, "GuiSle wird von dem Fenster abgeschnitten"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = dialog();
        c.build(*d);
        const auto found = checkTexts(*d);
        ASSERT_EQ(found.size(), 1u) << (found.size() > 1 ? found[1].describe() : "");
        EXPECT_EQ(found[0].kind, c.kind);
        EXPECT_NE(found[0].describe().find(c.says), std::string::npos) << found[0].describe();
        d->destroy();
    }
    // 7 points is read: the floor itself passes, and is the dialog's smallest size.
    auto d = dialog();
    label(*d, {10, 100}, {200, 25}, "Obd:")->setPresParam({{pp::Font, Value("7.Arial")}});
    EXPECT_TRUE(checkTexts(*d).empty());
    EXPECT_DOUBLE_EQ(smallestShownPoints(*d), 7);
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
