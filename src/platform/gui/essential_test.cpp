#include "platform/gui/essential.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QScrollBar>

#include "platform/gui/controls.h"
#include "platform/gui/gui_testhelper.h"

namespace qvrx::gui {
namespace {

using testing::at;

class EssentialTest : public testing::GuiFixture {};

// One field in a dialog of 400x200 pixels: where it stands, what it shows, whether the dialog
// names it essential, and whether the check is to find it.
struct FieldCase {
    const char* what;
    bool multi;
    Point pos;
    Size size;
    const char* text;
    bool essential;
    bool found;
};

TEST_F(EssentialTest, AnEssentialFieldIsFoundWhenAnyOfItIsOutOfSight) {
    const std::string fourLines = "Herrn\nPeter Hoffmann\nBirkenweg 7\n46393 Zidudodo";
    const FieldCase cases[] = {
        {"one line inside the window", false, {10, 10}, {200, 24}, "17.03.2026", true, false},
        {"one line reaching past the right edge", false, {300, 10}, {200, 24}, "17.03.2026", true, true},
        {"one line below the window's lower edge", false, {10, -12}, {200, 24}, "17.03.2026", true, true},
        {"a date wider than its field", false, {10, 10}, {30, 24}, "46393 Zidudodo, den 17.03.2026", true, true},
        {"the same field, not essential", false, {10, 10}, {30, 24}, "46393 Zidudodo, den 17.03.2026", false, false},
        {"four lines in a field for four", true, {10, 10}, {300, 150}, fourLines.c_str(), true, false},
        {"four lines in a field for two", true, {10, 10}, {300, 45}, fourLines.c_str(), true, true},
        {"four lines and blank ones after them", true, {10, 10}, {300, 150}, "a\nb\nc\nd\n\n\n\n\n\n\n\n\n\n\n", true, false},
        {"a line wrapping into more rows than shown", true, {10, 10}, {80, 30},
         "Auftragnummer: 4711 (bitte bei Antwort/Zahlung stets angeben)", true, true},
    };
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto d = make<Dialog>(at(nullptr, {0, 0}, {400, 200}, {{pp::Font, Value("10.Arial")}}));
        d->title = "Prüfdialog";
        d->create();
        std::shared_ptr<Part> f;
        if (c.multi) {
            auto m = make<Mle>(at(&d->drawingArea(), c.pos, c.size));
            m->horizScroll = false;
            f = m;
        } else {
            f = make<Sle>(at(&d->drawingArea(), c.pos, c.size));
        }
        f->cargo = Value("Feld1");
        f->essential = c.essential;
        f->create();
        if (auto* m = dynamic_cast<Mle*>(f.get())) m->setData(c.text);
        else static_cast<Sle*>(f.get())->setData(c.text);
        d->show();
        const auto found = hiddenEssentials(*d);
        EXPECT_EQ(!found.empty(), c.found);
        if (c.found && !found.empty()) {
            EXPECT_EQ(found[0].part, f.get());
            EXPECT_EQ(found[0].name, "Feld1");
            EXPECT_NE(hiddenEssentialsOfOpenDialogs().find("Dialog \"Prüfdialog\": Feld \"Feld1\" "), std::string::npos)
                << hiddenEssentialsOfOpenDialogs();
        } else {
            EXPECT_EQ(hiddenEssentialsOfOpenDialogs(), "");
        }
        d->destroy();
    }
}

// A field of the office's own text (a template's, of any length) taller than its field is in sight
// while its scroll bar shows that it goes on; without the bar it is cut without a sign. Any other
// essential field taller than its field stays a finding, scroll bar or not.
TEST_F(EssentialTest, AnOfficeTextFieldCountsInSightOnlyWithItsScrollBar) {
    std::string forty;
    for (int i = 1; i <= 40; ++i) forty += "Zeile " + std::to_string(i) + " des Schlusstextes\n";
    struct Case {
        const char* what;
        bool office;
        bool barShown;  // false: the field shows no scroll bar
        const char* text;
        bool found;
    };
    const Case cases[] = {
        {"office text, forty lines, scroll bar", true, true, forty.c_str(), false},
        {"office text, forty lines, no scroll bar", true, false, forty.c_str(), true},
        {"office text, three lines, scroll bar", true, true, "a\nb\nc\nd\ne", false},
        {"office text, three lines, no scroll bar", true, false, "a\nb\nc\nd\ne", true},
        {"office text that fits, no scroll bar needed", true, false, "eine Zeile", false},
        {"other text, forty lines, scroll bar", false, true, forty.c_str(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto d = make<Dialog>(at(nullptr, {0, 0}, {400, 200}, {{pp::Font, Value("10.Arial")}}));
        d->title = "Prüfdialog";
        d->create();
        auto m = make<Mle>(at(&d->drawingArea(), {10, 10}, {300, 50}));
        m->officeText = c.office;
        m->cargo = Value("Block7");
        m->essential = true;
        m->create();
        m->setData(c.text);
        auto* edit = qobject_cast<QPlainTextEdit*>(m->widget());
        ASSERT_NE(edit, nullptr);
        if (!c.barShown) edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        d->show();
        // The text's layout reaches the scroll bar's range as the window's events are handled.
        QCoreApplication::processEvents();
        EXPECT_EQ(edit->verticalScrollBar()->isVisible(), c.barShown && std::string(c.text).find('\n') != std::string::npos);
        const auto found = hiddenEssentials(*d);
        EXPECT_EQ(!found.empty(), c.found) << (found.empty() ? std::string() : found[0].reason);
        d->destroy();
    }
}

// A field the dialog hides on purpose is no finding.
TEST_F(EssentialTest, AHiddenFieldIsLeftOut) {
    auto d = make<Dialog>(at(nullptr, {0, 0}, {400, 200}));
    d->create();
    auto s = make<Sle>(at(&d->drawingArea(), {300, 10}, {200, 24}));
    s->essential = true;
    s->create();
    d->show();
    EXPECT_EQ(hiddenEssentials(*d).size(), 1u);
    s->hide();
    EXPECT_TRUE(hiddenEssentials(*d).empty());
    d->destroy();
}

}  // namespace
}  // namespace qvrx::gui
