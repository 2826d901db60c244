/*
 * Drives the GUI parts through Qt widgets and compares what the program's own interface reports
 * with what the widgets show. A typical test makes a dialog, creates it, hangs controls on its
 * drawing area and then feeds input in one of three ways: as Qt events sent to a widget, as calls
 * of handleEvent() or keyboard() on a part, or as steps queued through script. Input that goes
 * through the event queue takes effect only once it is taken out with nextEvent() and handed to
 * dispatch(), or drainEvents() is called, so many checks stand deliberately before or after that
 * step. Focus, modal window, box watcher, key handlers, clock and script queue are shared by the
 * whole program, which is why several tests put back what they changed.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QAbstractButton>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <thread>
#include <tuple>

#include "platform/core/clock.h"
#include "platform/core/dates.h"
#include "platform/gui/app.h"
#include "platform/gui/controls.h"
#include "platform/gui/keys.h"
#include "platform/gui/msgbox.h"
#include "platform/gui/script.h"
#include "platform/gui/gui_testhelper.h"
#include "platform/gui/textfit.h"
#include "platform/term/boxlog.h"

namespace qvrx::gui {
namespace {

namespace gk = term::gkey;

// Adds nothing to GuiFixture and only gives the tests their suite name. The expected numbers count
// on a desktop 768 pixels high and a scale of 1.28 at the start of a test, so changing the
// fixture's desktop moves the geometry expected below.
class GuiTest : public testing::GuiFixture {};

using testing::at;

// Positions given to parts count from the parent's lower left corner upwards, while Qt counts from
// the upper left corner downwards. Each expected top is therefore parent height - y - own height.
TEST_F(GuiTest, BottomLeftGeometryLandsInQtCoordinates) {
    auto dlg = make<Dialog>(at(nullptr, {100, 200}, {400, 300}));
    dlg->create();
    auto sle = make<Sle>(at(&dlg->drawingArea(), {12, 48}, {200, 24}));
    sle->create();
    // The dialog's top is 768 - 200 - 300 = 268, and the field's top inside it is 300 - 48 - 24 =
    // 228.
    EXPECT_EQ(dlg->widget()->geometry(), QRect(100, 768 - 200 - 300, 400, 300));
    EXPECT_EQ(sle->widget()->geometry(), QRect(12, 300 - 48 - 24, 200, 24));
    // The absolute position stays in the bottom-left system: 100 + 12 = 112 and 200 + 48 = 248.
    EXPECT_EQ(sle->absolutePos(), (Point{112, 248}));

    // A new parent size moves the control so that its distance to the bottom stays.
    dlg->setSize({400, 360});
    EXPECT_EQ(dlg->drawingArea().currentSize(), (Size{400, 360}));
    // Growing the dialog from 300 to 360 leaves its lower edge in place, so its own top rises from
    // 268 to 208, while the field's top inside it goes from 228 to 288. Without the second move
    // the field would drift away from the lower edge.
    EXPECT_EQ(sle->widget()->geometry(), QRect(12, 360 - 48 - 24, 200, 24));
    EXPECT_EQ(dlg->widget()->geometry().top(), 768 - 200 - 360);
}

TEST_F(GuiTest, OwnedWindowsGoWithTheirOwner) {
    auto owner = make<Dialog>(at(nullptr, {0, 0}, {400, 300}));
    owner->create();
    PartArgs a = at(nullptr, {50, 50}, {200, 100});
    // The owner may be named by its drawing area as well as by the dialog itself; either way the
    // Qt parent is looked for at the window, as the check on parentWidget() shows.
    a.owner = &owner->drawingArea();
    auto notice = make<Dialog>(a);
    notice->create();
    notice->setModalState(2);
    EXPECT_EQ(notice->widget()->parentWidget(), owner->widget());
    // Ownership does not shift the position: the owned window is still placed against the desktop,
    // 768 - 50 - 100 = 618 from the top, not against its owner.
    EXPECT_EQ(notice->widget()->geometry(), QRect(50, 768 - 50 - 100, 200, 100));
    PartArgs b = at(nullptr, {60, 60}, {200, 100});
    b.owner = owner.get();
    auto listed = make<Dialog>(b);
    // Set before create(), because the Qt parent is chosen there. Such a window gets no Qt parent,
    // so Qt would not delete it along with the owner; that it still goes when the owner is
    // destroyed is the work of the part's own owner link.
    listed->taskList = true;
    listed->create();
    EXPECT_EQ(listed->widget()->parentWidget(), nullptr);
    owner->destroy();
    EXPECT_FALSE(notice->isCreated());
    EXPECT_FALSE(listed->isCreated());
    // The notice was the modal window when its owner was destroyed. Had it stayed registered,
    // input to all later windows would be measured against a window that is gone.
    EXPECT_EQ(topModal(), nullptr);
    EXPECT_TRUE(desktop().childList().empty());
}

TEST_F(GuiTest, ScaleFollowsDesktopSize) {
    EXPECT_DOUBLE_EQ(scaleX(), 1.28);
    EXPECT_DOUBLE_EQ(scaleY(), 1.28);
    // Scaled values lose their fraction instead of being rounded: 12 * 1.28 = 15.36 gives 15, and
    // 450 * 1.28 is exactly 576.
    EXPECT_EQ(sx(12), 15);
    EXPECT_EQ(sx(450), 576);
    desktop().overrideSize({1920, 1080});
    // The factors are worked out from the current desktop size, not kept from the start. 1920 /
    // 800 = 2.4 makes 72 into 172.8, cut to 172, where rounding would give 173; 1080 / 600 = 1.8
    // makes 24 into 43.2, cut to 43.
    EXPECT_EQ(sx(72), 172);
    EXPECT_EQ(sy(24), 43);
}

TEST_F(GuiTest, PresentationParametersColourAndFontInheritance) {
    PresParams dpp{{pp::Font, Value("14.Courier New")}};
    auto dlg = make<Dialog>(at(nullptr, {0, 0}, {300, 200}, dpp));
    dlg->create();
    auto sle = make<Sle>(at(&dlg->drawingArea(), {10, 10}, {100, 24}, {{pp::Foreground, Value(1)}, {pp::Background, Value(3)}}));
    sle->create();
    const QPalette pal = sle->widget()->palette();
    // The second argument of colorOf() picks the role: false asks for the text tone of a colour
    // number, true for its background tone. The same number can give two different colours, so a
    // check has to ask with the role the widget uses.
    EXPECT_EQ(pal.color(QPalette::Text), *colorOf(1, false));
    EXPECT_EQ(pal.color(QPalette::Base), *colorOf(3, true));
    // No font of its own: the dialog's.
    EXPECT_EQ(sle->widget()->font().pointSize(), 14);
    // Only the kinds given change.
    sle->setPresParam({{pp::Background, Value(double(rgbNumber(255, 255, 200)))}});
    // setPresParam() merges by kind. The new background replaces the old entry and the foreground
    // stays, so the list still holds two entries, not three.
    EXPECT_EQ(sle->widget()->palette().color(QPalette::Base), QColor(255, 255, 200));
    EXPECT_EQ(sle->widget()->palette().color(QPalette::Text), *colorOf(1, false));
    EXPECT_EQ(sle->presParams().size(), 2u);
}

// Covers the three outcomes of wrapCaption: a caption that fits on one line, one that is broken
// into lines, and one whose lines need more height than the button has.
TEST_F(GuiTest, ButtonCaptionWrapsAtWordEndsInItsOwnFont) {
    const std::string caption = "~Lokaler Betrieb (direkt mit großem ´L´ / Übertragung mit großem 'O')";
    auto dlg = make<Dialog>(at(nullptr, {0, 0}, {900, 200}, {{pp::Font, Value("12.Arial")}}));
    dlg->create();
    auto wide = make<PushButton>(at(&dlg->drawingArea(), {10, 10}, {880, 30}), Value(caption));
    wide->wrapCaption = true;
    wide->create();
    auto narrow = make<PushButton>(at(&dlg->drawingArea(), {10, 50}, {400, 60}), Value(caption));
    narrow->wrapCaption = true;
    narrow->create();
    // Room enough: one line. Too narrow: lines broken at blanks, none wider than the room; the
    // font stays the dialog's and the caption the one given.
    EXPECT_EQ(wide->shownCaption(), caption);
    const std::string shown = narrow->shownCaption();
    ASSERT_NE(shown.find('\n'), std::string::npos);
    // Each break takes the place of one blank, so turning the breaks back into blanks must give
    // the caption exactly. A break inside a word, or a blank lost at a line's end, would show
    // here.
    std::string joined = shown;
    std::replace(joined.begin(), joined.end(), '\n', ' ');
    EXPECT_EQ(joined, caption);
    const QFontMetrics fm(narrow->widget()->font());
    // The tilde marks the access key and is not drawn, so it is taken out before the line is
    // measured; left in, it would make the first line seem wider than it is.
    for (const QString& line : QString::fromStdString(shown).remove('~').split('\n'))
        EXPECT_LE(fm.horizontalAdvance(line), 400) << line.toStdString();
    EXPECT_EQ(narrow->widget()->font().pointSize(), 12);
    EXPECT_EQ(narrow->caption.strOr(), caption);
    // checkTexts() goes through the whole dialog, so this covers both buttons. It is also the
    // baseline for the single finding expected after the resize.
    EXPECT_TRUE(checkTexts(*dlg).empty());
    // Made narrower, it wraps again; too low for its lines, the check finds it.
    narrow->setSize({250, 30});
    const std::string lower = narrow->shownCaption();
    EXPECT_GE(std::count(lower.begin(), lower.end(), '\n'), 1);
    const auto found = checkTexts(*dlg);
    // Exactly one finding: the narrow button with two or more lines in 30 pixels of height. The
    // wide button was not touched and must not appear.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].kind, TextFinding::TooHigh);
}

// A compound name is the size, a dot, the family and then the optional words "Fett" (bold) and
// "Kursiv" (italic) in that order. Going back from the QFont must give the same text, so a family
// of several words such as "Times New Roman" must not lose a word to the style.
TEST_F(GuiTest, CompoundFontNamesRoundTrip) {
    struct Case {
        const char* in;
        int size;
        const char* family;
        bool bold, italic;
        const char* out;
    } cases[] = {
        {"8.Arial", 8, "Arial", false, false, "8.Arial"},
        {"12.Courier New Fett", 12, "Courier New", true, false, "12.Courier New Fett"},
        {"10.Times New Roman Fett Kursiv", 10, "Times New Roman", true, true, "10.Times New Roman Fett Kursiv"},
        {"11.Courier New Kursiv", 11, "Courier New", false, true, "11.Courier New Kursiv"},
    };
    for (const auto& c : cases) {
        QFont f = fontFromCompound(c.in);
        EXPECT_EQ(f.pointSize(), c.size) << c.in;
        EXPECT_EQ(f.family().toStdString(), c.family) << c.in;
        EXPECT_EQ(f.bold(), c.bold) << c.in;
        EXPECT_EQ(f.italic(), c.italic) << c.in;
        EXPECT_EQ(compoundFromFont(f), c.out);
    }
    // A size of 0 keeps the default size but takes the face.
    QFont z = fontFromCompound(" 0.Times New Roman");
    // The leading blank in the input is part of the case: it must end up neither in the size nor
    // in the family.
    EXPECT_EQ(z.family().toStdString(), "Times New Roman");
    EXPECT_GT(z.pointSize(), 0);
}

TEST_F(GuiTest, ColourCodes) {
    EXPECT_EQ(*colorOf(-2, true), QColor(255, 255, 255));
    EXPECT_EQ(*colorOf(-1, true), QColor(0, 0, 0));
    // The palette keeps its hue in a quiet tone: grey stays grey, a light one behind text.
    const QColor neutral = *colorOf(7, true);
    // colorOf() gives a toned grey lighter than 192, while drawingColorOf() gives the plain 192
    // grey for the same number. Drawing code and widget colours must therefore not swap the two
    // functions.
    EXPECT_TRUE(neutral.red() == neutral.green() && neutral.green() == neutral.blue());
    EXPECT_GT(neutral.red(), 192);
    EXPECT_EQ(*drawingColorOf(7), QColor(192, 192, 192));
    EXPECT_TRUE(colorOf(-47, true).has_value());
    EXPECT_EQ(*colorOf(rgbNumber(1, 2, 3), true), QColor(1, 2, 3));
    // Numbers outside the known codes give no value, so a caller has to test the result before
    // dereferencing it. 16 lies just past the palette of 1 to 15, and -3 is a negative number that
    // is not a code, although -47 is one.
    EXPECT_FALSE(colorOf(16, true).has_value());
    EXPECT_FALSE(colorOf(-3, true).has_value());
}

// Every text colour of the palette reads on every background colour of it, and on the theme's
// window and entry backgrounds; each tone keeps the hue of its colour number.
TEST_F(GuiTest, PaletteTonesKeepTheirHueAndTextContrast) {
    // The saturated colour behind each palette number, number c at index c - 1. Only hue, or the
    // lack of it, is compared with this table, so a tone may be changed in lightness or saturation
    // without touching it.
    const QColor full[] = {QColor(0, 0, 255),   QColor(255, 0, 0),   QColor(255, 0, 255), QColor(0, 255, 0),
                           QColor(0, 255, 255), QColor(255, 255, 0), QColor(192, 192, 192), QColor(128, 128, 128),
                           QColor(0, 0, 128),   QColor(128, 0, 0),   QColor(128, 0, 128), QColor(0, 128, 0),
                           QColor(0, 128, 128), QColor(128, 128, 0), QColor(224, 224, 224)};
    std::vector<long long> backgrounds = {clr::White, clr::Default, clr::SysEntryBackground};
    std::vector<long long> texts = {clr::Black, clr::Default};
    for (int c = 1; c <= 15; ++c) {
        backgrounds.push_back(c);
        texts.push_back(c);
    }
    // Every background meets every text colour: 18 backgrounds (3 + 15) times 17 texts (2 + 15)
    // make 306 pairs. Changing one tone can break a pair far away from it, so no combination is
    // left out.
    for (long long bg : backgrounds) {
        for (long long fg : texts) {
            const double ratio = contrastRatio(*colorOf(bg, true), *colorOf(fg, false));
            EXPECT_GE(ratio, 4.5) << "text " << fg << " on " << bg;
        }
    }
    for (int c = 1; c <= 15; ++c) {
        SCOPED_TRACE(c);
        const QColor f = full[c - 1], bg = *colorOf(c, true), fg = *colorOf(c, false);
        // hsvHue() is -1 for a colour without hue. Comparing hues would mean nothing there, so the
        // greys are held to a low saturation instead.
        if (f.hsvHue() < 0) {  // the greys stay grey
            EXPECT_LT(bg.hsvSaturation(), 10);
            EXPECT_LT(fg.hsvSaturation(), 10);
            continue;
        }
        // Hues lie on a circle of 360 degrees, so the shorter way round counts: 350 and 10 differ
        // by min(340, 20) = 20. Without this, a red tone at hue 355 would seem 355 degrees away
        // from pure red at 0.
        auto hueDistance = [](int a, int b) { return std::min(std::abs(a - b), 360 - std::abs(a - b)); };
        EXPECT_LE(hueDistance(bg.hsvHue(), f.hsvHue()), 15) << bg.name().toStdString();
        EXPECT_LE(hueDistance(fg.hsvHue(), f.hsvHue()), 15) << fg.name().toStdString();
        // Calm: no background at full saturation.
        EXPECT_LT(bg.hsvSaturation(), 100) << bg.name().toStdString();
    }
    // The known pair: black on white.
    EXPECT_NEAR(contrastRatio(QColor(0, 0, 0), QColor(255, 255, 255)), 21.0, 1e-9);
}

// Tab follows the window's reading order: the stops listed, in the list's order, then the others
// as they were made; a disabled or hidden stop is passed over; Shift+Tab walks back; without a
// list, the order in which the stops were made.
TEST_F(GuiTest, TabWalksTheWindowsReadingOrder) {
    auto dlg = make<Dialog>(at(nullptr, {0, 0}, {400, 300}));
    dlg->create();
    std::map<std::string, std::shared_ptr<Sle>> f;
    // Made row by row: A B / C D / E; read down the columns: A C E, then B D.
    for (const auto& [name, x, y] : {std::tuple{"A", 10, 250}, {"B", 200, 250}, {"C", 10, 200}, {"D", 200, 200},
                                     {"E", 10, 150}}) {
        // y counts from the bottom, so 250 is the top row and 150 the lowest.
        auto s = make<Sle>(at(&dlg->drawingArea(), {x, y}, {100, 24}));
        s->cargo = Value(name);
        s->tabStop = true;
        s->create();
        f[name] = s;
    }
    // Starts at the named field, sends the key the given number of times and collects the cargo of
    // the part that has the focus after each step. focusPart() is asked again each time because
    // every key moves the focus; the keys go straight to keyboard(), so the event queue plays no
    // part.
    auto walk = [&](const char* from, int key, int steps) {
        setFocus(f[from].get());
        std::string seen;
        for (int i = 0; i < steps; ++i) {
            focusPart()->keyboard(key);
            seen += focusPart()->cargo.strOr();
        }
        return seen;
    };
    EXPECT_EQ(walk("A", gk::Tab, 5), "BCDEA");  // as made
    dlg->setTabOrder({f["A"].get(), f["C"].get(), f["E"].get(), f["B"].get()});
    // The order is now A C E B and then D, so five steps from A give C, E, B, D and back round to
    // A. Backwards from A the walk wraps to the end first: D, B, E, C, A.
    EXPECT_EQ(walk("A", gk::Tab, 5), "CEBDA");  // D unlisted: after the listed ones
    EXPECT_EQ(walk("A", gk::ShiftTab, 5), "DBECA");
    f["E"]->disable();
    f["B"]->hide();
    // E is disabled and B is hidden, which leaves A, C and D of the five. Both stay in the tab
    // order list and are only stepped over while in that state.
    EXPECT_EQ(walk("A", gk::Tab, 3), "CDA");
}

// The dialog of a typical form: an entry field bound to a variable, highlighted while it has
// the focus and written back when it loses it; an OK button asking before it closes.
TEST_F(GuiTest, DialogLoopWithFocusSlotsDataLinkAndNestedMessageBox) {
    std::string name = "abc";
    auto dlg = make<Dialog>(at(nullptr, {100, 100}, {300, 200}));
    dlg->title = "Test";
    dlg->create();
    auto sle = make<Sle>(at(&dlg->drawingArea(), {12, 120}, {200, 24}, {{pp::Foreground, Value(1)}, {pp::Background, Value(0)}}));
    sle->cargo = Value("NAME");
    sle->tabStop = true;
    // The data link serves both directions: called with an argument it stores the value, called
    // without one it only reads. setData() without arguments loads the field through it and
    // getData() writes the field back.
    sle->dataLink = Value(makeBlock([&name](std::span<Value> a) -> Value {
        if (!a.empty()) name = a[0].str();
        return Value(name);
    }));
    sle->create();
    sle->setData();
    int highlighted = 0;
    sle->setSlot(SlotKind::SetInputFocus, [&](const Value&, const Value&, Part& self) {
        self.setPresParam({{pp::Foreground, Value(0)}, {pp::Background, Value(3)}});
        ++highlighted;
    });
    sle->setSlot(SlotKind::KillInputFocus, [](const Value&, const Value&, Part& self) {
        self.setPresParam({{pp::Foreground, Value(1)}, {pp::Background, Value(0)}});
        // The write-back happens only here, when the focus leaves. Until then the variable keeps
        // its old text, however much has been typed.
        static_cast<Sle&>(self).getData();
    });
    auto ok = make<PushButton>(at(&dlg->drawingArea(), {114, 12}, {72, 24}), Value("~OK"));
    ok->tabStop = true;
    ok->create();
    int asked = 0;
    ok->setSlot(SlotKind::Activate, [&](const Value&, const Value&, Part&) {
        ++asked;
        // The box is asked from inside the button's slot, so it waits within the dispatch() of the
        // outer loop. Only the answer Yes posts Close, and that is what ends the loop below.
        if (confirmBox(dlg.get(), "fertig?", "Frage", mb::YesNo, mb::Question, 2) == mb::ResYes)
            postEvent(ev::Close, {}, {}, dlg.get());
    });
    dlg->setModalState(2);
    dlg->show();
    setFocus(sle.get());

    // The steps are queued in the order they are used up: two characters, Tab to move on to the
    // button, then two presses, each followed by the answer its box will take. The first answer is
    // No, so the dialog has to stay open for the second press.
    script::typeInto("name", "xy");
    script::key(gk::Tab);
    script::activate("OK");
    script::answerMessageBox(mb::ResNo);
    script::activate("OK");
    script::answerMessageBox(mb::ResYes);

    int keys = 0;
    bool colouredWhileFocused = false;
    // The shape of a dialog's own loop: nextEvent() only hands the event out, and nothing happens
    // to a part until dispatch() is called. The loop may therefore look at an event first, drop it
    // or stop at it, as it does with Close.
    for (;;) {
        Event e = nextEvent();
        if (e.code == ev::Close) break;
        if (e.code == ev::Keyboard && targetOf(e) == sle.get() && gk::isChar(e.key())) {
            // A typed key reaches the field only when it is handed to it.
            const std::string before = sle->editBuffer();
            dispatch(e);
            EXPECT_NE(sle->editBuffer(), before);
            ++keys;
            colouredWhileFocused = sle->widget()->palette().color(QPalette::Base) == *colorOf(3, true);
            continue;
        }
        dispatch(e);
    }
    dlg->setModalState(1);
    EXPECT_EQ(lastEvent(), ev::Close);
    // Only "x" and "y" count; Tab goes through the same loop but is not a character.
    EXPECT_EQ(keys, 2);
    EXPECT_TRUE(colouredWhileFocused);
    EXPECT_EQ(highlighted, 1);
    EXPECT_EQ(name, "abcxy");  // written back when the focus left
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(ok->hasInputFocus());
    EXPECT_EQ(sle->widget()->palette().color(QPalette::Base), *colorOf(0, true));
    EXPECT_EQ(script::remaining(), 0u);
    dlg->destroy();
}

// The first click into a window that is not the active one (a window just shown where no window
// manager activates new windows): Qt moves the window's focus to the field clicked without a
// focus event, the press reaches the field, and the window's activation follows with a focus
// event of its own. The keys typed next go to the field clicked, not to the part that had the
// program's focus before: the window itself, where they were lost, or another field.
TEST_F(GuiTest, FirstClickIntoAWindowNotYetActiveGivesTheFieldTheKeys) {
    // Run once for each part that may have held the program's focus before the click, since the
    // keys could get lost in the window or land in the wrong field.
    for (const bool windowFocused : {true, false}) {
        SCOPED_TRACE(windowFocused ? "the window had the focus" : "another field had the focus");
        auto dlg = make<Dialog>(at(nullptr, {100, 100}, {300, 200}));
        dlg->title = "Brief";
        dlg->create();
        auto other = make<Sle>(at(&dlg->drawingArea(), {12, 150}, {200, 24}));
        other->create();
        auto field = make<Sle>(at(&dlg->drawingArea(), {12, 100}, {200, 24}));
        field->create();
        field->setData("Sehr geehrter Herr");
        dlg->show();
        setFocus(windowFocused ? static_cast<Part*>(dlg.get()) : other.get());
        // Another window is the active one.
        auto before = make<Dialog>(at(nullptr, {500, 100}, {200, 100}));
        before->create();
        before->show();
        before->widget()->activateWindow();
        QCoreApplication::processEvents();
        // The case means something only if the dialog really is inactive at this point. In an
        // active window Qt would send the field an ordinary focus event and the test would pass
        // without trying anything.
        ASSERT_FALSE(dlg->widget()->isActiveWindow());
        // Clears out the events left by showing and activating the windows, so that what is
        // handled later comes from the click and the key alone.
        drainEvents();

        // The click as Qt hands it over: the window's focus moved to the field, then the press.
        QLineEdit* edit = field->lineEdit();
        edit->setFocus(Qt::MouseFocusReason);
        const QPoint inside(5, 5);
        QMouseEvent press(QEvent::MouseButtonPress, inside, edit->mapToGlobal(inside), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(edit, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, inside, edit->mapToGlobal(inside), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(edit, &release);
        dlg->widget()->activateWindow();
        QCoreApplication::processEvents();
        // The press near the field's left edge set the cursor there. It goes to the end without
        // marking, so that the "x" is appended and replaces nothing.
        edit->end(false);
        // The key as Qt hands it to its focus widget, the field clicked.
        QKeyEvent key(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x");
        QCoreApplication::sendEvent(edit, &key);
        // The key sent to the widget is only queued. It reaches a part here, and which part that
        // is depends on the program's own focus, not on the widget Qt gave the event to.
        drainEvents();
        EXPECT_EQ(focusPart(), field.get());
        EXPECT_EQ(field->editBuffer(), "Sehr geehrter Herrx");
        EXPECT_EQ(other->editBuffer(), "");
        before->destroy();
        dlg->destroy();
    }
}

TEST_F(GuiTest, ModalWindowDropsInputAimedAtOthers) {
    auto other = make<Dialog>(at(nullptr, {0, 0}, {200, 200}));
    other->create();
    auto otherSle = make<Sle>(at(&other->drawingArea(), {10, 10}, {100, 24}));
    otherSle->create();
    auto dlg = make<Dialog>(at(nullptr, {300, 0}, {200, 200}));
    dlg->create();
    auto sle = make<Sle>(at(&dlg->drawingArea(), {10, 10}, {100, 24}));
    sle->create();
    // State 2 makes the dialog modal and state 1, further down, lifts it. In between, key events
    // for parts of other windows are dropped on arrival and are not kept for later.
    dlg->setModalState(2);

    QKeyEvent k1(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    QCoreApplication::sendEvent(otherSle->widget(), &k1);
    EXPECT_FALSE(eventPending());
    EXPECT_EQ(otherSle->editBuffer(), "");  // not typed directly either

    QKeyEvent k2(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, "b");
    QCoreApplication::sendEvent(sle->widget(), &k2);
    ASSERT_TRUE(eventPending());
    EXPECT_EQ(sle->editBuffer(), "");  // queued, not yet handed over
    Event e = nextEvent();
    EXPECT_EQ(e.code, ev::Keyboard);
    EXPECT_EQ(e.key(), 'b');
    EXPECT_EQ(targetOf(e), sle.get());
    dispatch(e);
    EXPECT_EQ(sle->editBuffer(), "b");

    // Posted events pass whatever the modal state.
    postEvent(ev::User, {}, {}, otherSle.get());
    EXPECT_EQ(nextEvent().code, ev::User);

    dlg->setModalState(1);
    QKeyEvent k3(QEvent::KeyPress, Qt::Key_C, Qt::NoModifier, "c");
    QCoreApplication::sendEvent(otherSle->widget(), &k3);
    EXPECT_TRUE(eventPending());
}

TEST_F(GuiTest, ApplicationKeyHandlerTakesPrecedence) {
    auto dlg = make<Dialog>(at(nullptr, {0, 0}, {200, 200}));
    dlg->create();
    auto sle = make<Sle>(at(&dlg->drawingArea(), {10, 10}, {100, 24}));
    sle->create();
    int called = 0;
    // A handler registered for a key replaces the field's own handling: "q" reaches the handler
    // together with the part it was meant for and is not typed, while "r" has no handler and lands
    // in the field.
    setAppKeyHandler('q', [&](int key, Part* target) {
        EXPECT_EQ(key, 'q');
        EXPECT_EQ(target, sle.get());
        ++called;
    });
    sle->handleEvent(ev::Keyboard, Value('q'), {});
    sle->handleEvent(ev::Keyboard, Value('r'), {});
    EXPECT_EQ(called, 1);
    EXPECT_EQ(sle->editBuffer(), "r");
    // Passing an empty handler removes the entry, and the one registered before comes back as the
    // result, so a caller can put it back later.
    auto old = setAppKeyHandler('q', {});
    EXPECT_TRUE(bool(old));
    EXPECT_FALSE(bool(appKeyHandler('q')));
}

TEST_F(GuiTest, WaitsInScriptedRuns) {
    // With no time limit and nothing left in queue or script, a wait could never end. A scripted
    // run throws instead of hanging.
    EXPECT_THROW(nextEvent(), term::ScriptExhausted);
    clock::setFake(makeDate(2024, 3, 1), 1000);
    // Waiting with a limit takes no real time here: the fake clock is moved on by the limit, in
    // hundredths of a second, from 1000 to 1050, and the result is empty. An event already queued
    // is handed out at once, so the clock then stays at 1050.
    EXPECT_FALSE(nextEvent(50).has_value());
    EXPECT_EQ(clock::hundredthsOfDay(), 1050);
    postEvent(ev::User + 1, Value(1), Value(1), nullptr);
    auto e = nextEvent(50);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->code, ev::User + 1);
    EXPECT_EQ(clock::hundredthsOfDay(), 1050);
    clock::useRealClock();
}

TEST_F(GuiTest, MessageBoxAskedFromAnotherThreadIsServedByTheWaitingLoop) {
    script::answerMessageBox(mb::ResYes);
    std::atomic<int> result{0};
    // confirmBox() called on the worker holds that thread until the box has been answered. The box
    // itself is served by the main thread, in its calls of nextEvent().
    std::thread worker([&] { result = confirmBox(nullptr, "Weiter?", "Frage", mb::YesNo, mb::Question, 2); });
    // The main thread has to keep asking for events before it joins, because join() alone would
    // wait for a worker that in turn waits for this loop. The result starts at 0 and is atomic, as
    // both threads use it; the count limits how long the loop goes on.
    for (int i = 0; i < 1000000 && result == 0; ++i) {
        (void)nextEvent(0);
        std::this_thread::yield();
    }
    worker.join();
    EXPECT_EQ(result, mb::ResYes);
}

// Enter takes the preselected button, counted from 1. Escape ignores the preselection and takes
// Cancel where there is one, otherwise No, and OK in a box with nothing else; with Yes and No and
// Yes preselected, it still answers No.
TEST_F(GuiTest, EnterAnswersThePreselectedButtonAndEscapeLeavesTheBox) {
    struct Case {
        int buttons, preselected, key, expected;
    } cases[] = {
        {mb::YesNo, 2, script::PressEnter, mb::ResNo},
        {mb::YesNo, 1, script::PressEnter, mb::ResYes},
        {mb::YesNoCancel, 3, script::PressEnter, mb::ResCancel},
        {mb::OkCancel, 1, script::PressEnter, mb::ResOk},
        {mb::YesNo, 1, script::PressEscape, mb::ResNo},
        {mb::YesNoCancel, 1, script::PressEscape, mb::ResCancel},
        {mb::Ok, 1, script::PressEscape, mb::ResOk},
    };
    for (const auto& c : cases) {
        script::answerMessageBox(c.key);
        EXPECT_EQ(confirmBox(nullptr, "Frage", "Titel", c.buttons, mb::Information, c.preselected), c.expected)
            << c.buttons << "/" << c.preselected << "/" << c.key;
    }
}

TEST_F(GuiTest, AnswersMustComeInOrder) {
    script::answerFile("/tmp/x.txt");
    // A queued answer must suit what is asked. The file answer is refused for a message box but
    // stays in the queue, so the file dialog that follows still receives it.
    EXPECT_THROW(msgBox("Hallo"), std::runtime_error);
    auto f = fileOpenDialog(nullptr, "Datei", "/tmp");
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(*f, "/tmp/x.txt");
    script::answerFile("");
    EXPECT_FALSE(fileOpenDialog(nullptr, "Datei", "/tmp").has_value());
    script::answerFont("12.Courier New Fett");
    EXPECT_EQ(fontDialog(nullptr, "10.Arial").value_or(""), "12.Courier New Fett");
    // By now every queued answer is used up, which is reported as ScriptExhausted: an answer is
    // missing, as opposed to one of the wrong kind being next.
    EXPECT_THROW(msgBox("leer"), term::ScriptExhausted);
}

TEST_F(GuiTest, EveryMessageBoxIsReportedWithTitleTextAndButtons) {
    std::vector<term::ShownBox> seen;
    // There is one watcher for the whole program. The earlier one is kept and put back, because
    // this lambda refers to the local list and must not be called after the test.
    const auto previous = term::setBoxWatcher([&](const term::ShownBox& b) { seen.push_back(b); });
    script::answerMessageBox(script::PressEnter);
    script::answerMessageBox(mb::ResNo);
    msgBox("Gespeichert", "Hinweis");
    confirmBox(nullptr, "Wirklich löschen?", "Frage", mb::YesNoCancel, mb::Question);
    term::setBoxWatcher(previous);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].kind, "Meldung");
    EXPECT_EQ(seen[0].title, "Hinweis");
    EXPECT_EQ(seen[0].text, "Gespeichert");
    EXPECT_EQ(seen[0].buttons, (std::vector<std::string>{"OK"}));
    EXPECT_EQ(seen[1].buttons, (std::vector<std::string>{"Ja", "Nein", "Abbrechen"}));
}

// The handler is asked only when a box finds no answer waiting. The first box gets the answer
// queued by the handler, the second gets nothing and throws, and the third finds its answer ready,
// so the handler's count stays at 2.
TEST_F(GuiTest, ABoxWithoutAnswerAsksTheMissingAnswerHandlerFirst) {
    int asked = 0;
    const auto previous = script::setAnswerMissingHandler([&] {
        if (++asked == 1) script::answerMessageBox(mb::ResCancel);
    });
    EXPECT_EQ(confirmBox(nullptr, "Weiter?", "Frage", mb::OkCancel, mb::Question), mb::ResCancel);
    EXPECT_THROW(msgBox("nichts mehr"), term::ScriptExhausted);  // the handler queued nothing
    script::answerMessageBox(mb::ResOk);
    EXPECT_EQ(msgBox("beantwortet"), mb::ResOk);
    EXPECT_EQ(asked, 2);
    script::setAnswerMissingHandler(previous);
}

// Takes each code to the Qt key, modifiers and text that stand for it and back again. Two codes
// falling together on the way, or a modifier getting lost, would return a different number.
TEST_F(GuiTest, KeyCodeTableRoundTrips) {
    const int codes[] = {
        // virtual keys, alone and with Shift, Ctrl, Alt
        65569, 65570, 65571, 65572, 65573, 65574, 65575, 65576, 65581, 65582,
        131081, 196643, 196644, 196645, 196647, 196653, 196654,
        589859, 589860, 589861, 589863, 589869, 524415, 589862, 589864, 589946, 720935,
        327795,
        // F1..F10
        65648, 65649, 65650, 65651, 65652, 65653, 65654, 65655, 65656, 65657,
        // Alt with letters, Alt+ß
        327766, 327763, 327748, 327745, 327751, 327899, 327750, 327770, 327749, 327758, 327755,
        // character codes and Ctrl+letter
        8, 9, 13, 27, 20, 21, 25, 23, 'a', 'Z', ' ', '1', 223, 228, 252, 214,
        // more chords the dialogs use
        gk::Ctrl + gk::fn(1), gk::Ctrl + gk::fn(5), gk::Ctrl + gk::fn(6), gk::Alt + gk::fn(7),
        gk::Alt + gk::fn(8), gk::Alt + gk::fn(9), gk::fn(11), gk::fn(12), gk::Ctrl + gk::Shift + gk::Home,
        gk::alt('w'), gk::alt('r'), gk::alt('t'), gk::alt('p'), gk::alt('k'), gk::ShiftTab};
    for (int code : codes) {
        QtKey k = qtKeyFromGui(code);
        ASSERT_NE(k.key, 0) << code;
        // Keys that type nothing carry no text and are passed as 0. For the others the whole code
        // point is taken, not a UTF-16 unit.
        char32_t typed = k.text.isEmpty() ? 0 : char32_t(k.text.toUcs4().front());
        EXPECT_EQ(term::guiKeyFromQt(k.key, k.modifiers, typed), code) << code << " " << term::guiKeyName(code);
    }
}

// The parts here are never created, so no widget is needed for class names, member lookup or the
// parent's child list. The lookups by name ignore case: "GUIMLE" and "DATALINK" are found like
// their usual spellings.
TEST_F(GuiTest, ClassNamesAndMembers) {
    auto dlg = make<Dialog>(at(nullptr, {0, 0}, {200, 200}));
    auto mle = make<Mle>(at(&dlg->drawingArea(), {0, 0}, {10, 10}));
    EXPECT_EQ(mle->className(), "GuiMle");
    EXPECT_TRUE(mle->isDerivedFrom("GUIMLE"));
    EXPECT_TRUE(mle->isDerivedFrom("GuiPart"));
    EXPECT_FALSE(mle->isDerivedFrom("GuiSle"));
    auto sle = make<Sle>(at(&dlg->drawingArea(), {0, 0}, {10, 10}));
    EXPECT_TRUE(sle->hasMember("DATALINK"));
    EXPECT_TRUE(sle->hasMember("editBuffer"));
    EXPECT_FALSE(sle->hasMember("dispData"));
    EXPECT_FALSE(sle->hasMember("preValidate"));
    EXPECT_EQ(dlg->drawingArea().childList().size(), 2u);
    sle->destroy();
    // destroy() takes the part off its parent's list even though it was never created.
    EXPECT_EQ(dlg->drawingArea().childList().size(), 1u);
}

TEST_F(GuiTest, EntryFieldMarkingAndBufferLength) {
    auto dlg = make<Dialog>(at(nullptr, {0, 0}, {200, 200}));
    dlg->create();
    auto sle = make<Sle>(at(&dlg->drawingArea(), {10, 10}, {100, 24}));
    sle->bufferLength = 4;
    sle->create();
    sle->setData("ab");
    for (int k : {'c', 'd', 'e'}) sle->handleEvent(ev::Keyboard, Value(k), {});
    // With "ab" present and room for 4, "c" and "d" are taken and "e" is dropped. The limit counts
    // the whole content, not only what is typed.
    EXPECT_EQ(sle->editBuffer(), "abcd");
    EXPECT_TRUE(sle->changed());
    sle->setMarked({2, 4});
    // A marking is a pair of positions counted from 1, the second lying just behind the last
    // marked character. Equal positions mean a bare cursor, which is what Home leaves at {1, 1}.
    EXPECT_EQ(sle->queryMarked(), (std::pair<int, int>{2, 4}));
    sle->handleEvent(ev::Keyboard, Value(gk::Home), {});
    EXPECT_EQ(sle->queryMarked(), (std::pair<int, int>{1, 1}));
    sle->handleEvent(ev::Keyboard, Value(gk::Delete), {});
    EXPECT_EQ(sle->editBuffer(), "bcd");
    sle->setMarked({1, 3});
    sle->copyMarked();
    // In "bcd" the marking {1, 3} covers positions 1 and 2, so "bc" is copied.
    EXPECT_EQ(clipboardText().value_or(""), "bc");
}

TEST_F(GuiTest, ListBoxMarksAndReportsDoubleClickAsSelection) {
    auto dlg = make<Dialog>(at(nullptr, {0, 0}, {200, 200}));
    dlg->create();
    auto list = make<ListBox>(at(&dlg->drawingArea(), {10, 10}, {150, 150}));
    list->cargo = Value("LISTE");
    list->create();
    list->addItem("000001 - Anna Meier");
    list->addItem("000002 - Karl Huber");
    list->markItem(1);
    list->handleEvent(ev::Keyboard, Value(gk::Down), {});
    EXPECT_EQ(list->markedIndex(), 2);
    EXPECT_EQ(list->markedText(), "000002 - Karl Huber");
    int selected = 0;
    list->setSlot(SlotKind::ItemSelected, [&](const Value& mp1, const Value&, Part&) { selected = int(mp1.num()); });
    // Empties the queue of whatever marking has posted, so that the next event is certain to be
    // the double click.
    drainEvents();
    script::dblClick("liste", 1);
    Event e = nextEvent();
    EXPECT_EQ(e.code, ev::LbDblClick);
    // The queue carries the double click code, yet the slot that runs is ItemSelected, with the
    // item's index in mp1. Loops look for the event code, while the control's owner uses the slot.
    dispatch(e);
    EXPECT_EQ(selected, 1);
}

TEST_F(GuiTest, SampleDialogRendersToPng) {
    desktop().overrideSize({800, 600});
    auto dlg = make<Dialog>(at(nullptr, {200, 150}, {400, 300}, {{pp::Font, Value("10.Arial")}}));
    dlg->title = "Beispiel";
    dlg->create();
    dlg->drawingArea().setPresParam({{pp::Background, Value(7)}});
    auto title = make<Static>(at(&dlg->drawingArea(), {20, 240}, {360, 30}), stype::Text,
                              "Datensatz 15 ist z.Zt. gesperrt!", opt::HCenter | opt::VCenter);
    title->create();
    auto label = make<Static>(at(&dlg->drawingArea(), {20, 190}, {100, 24}), stype::Text, "Name :", opt::Right | opt::VCenter);
    label->create();
    auto sle = make<Sle>(at(&dlg->drawingArea(), {130, 190}, {200, 24}, {{pp::Foreground, Value(1)}, {pp::Background, Value(3)}}));
    sle->create();
    sle->setData("Meier");
    auto bar = make<Static>(at(&dlg->drawingArea(), {20, 140}, {360, 24}), stype::RaisedBox);
    bar->create();
    {
        // Drawing needs the presentation space, which is held between lockPS() and unlockPS(); the
        // two calls belong together.
        PresSpace& ps = bar->lockPS();
        ps.setAreaColor(5);
        // Six squares, 23 pixels apart: the first runs from x 9 to 29, the second from 32 to 52,
        // the last from 124 to 144.
        for (int i = 0; i < 6; ++i) ps.box(9 + 23 * i, 2, 29 + 23 * i, 21);
        bar->unlockPS();
    }
    auto list = make<ListBox>(at(&dlg->drawingArea(), {20, 50}, {360, 80}));
    list->create();
    list->addItem("000001 - Anna Meier");
    list->addItem("000002 - Karl Huber");
    list->markItem(1);
    auto ok = make<PushButton>(at(&dlg->drawingArea(), {164, 12}, {72, 24}), Value("~OK"));
    ok->create();
    dlg->show();
    QCoreApplication::processEvents();
    const std::string path = (std::filesystem::current_path() / "sample_dialog.png").string();
    ASSERT_TRUE(grabToPng(*dlg, path));
    QImage img(QString::fromStdString(path));
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(img.size(), QSize(400, 300));
    // The first cyan square of the bar: bar at Qt y 300-140-24 = 136, square rows 2..21 from
    // its bottom.
    EXPECT_EQ(img.pixelColor(20 + 15, 136 + 24 - 1 - 10), QColor(0, 255, 255));
    drainEvents();
}

}  // namespace
}  // namespace qvrx::gui

namespace qvrx::gui {
namespace {

TEST_F(GuiTest, MultiLineFieldWithDataLink) {
    std::string text = "Zeile 1\r\nZeile 2";
    auto dlg = make<Dialog>(at(nullptr, {0, 0}, {400, 300}));
    dlg->create();
    auto mle = make<Mle>(at(&dlg->drawingArea(), {30, 40}, {340, 230}, {{pp::Background, Value(-47)}, {pp::Font, Value("11.Courier New")}}));
    mle->horizScroll = true;
    mle->wordWrap = false;
    mle->dataLink = Value(makeBlock([&](std::span<Value> a) -> Value {
        // The text comes back to the variable only through this call with an argument, so the
        // check on the variable further down shows that getData() has really written.
        if (!a.empty()) text = a[0].str();
        return Value(text);
    }));
    mle->create();
    mle->setData();
    // Lines break with CR LF in the stored text as in what the field hands back.
    EXPECT_EQ(mle->editBuffer(), "Zeile 1\r\nZeile 2");
    const auto* shown = static_cast<QPlainTextEdit*>(mle->widget());
    EXPECT_EQ(shown->document()->blockCount(), 2);
    // Inside the widget the lines are separate text blocks without a carriage return. CR LF is put
    // back when the field's content is asked for, so code that reads the widget directly sees
    // other line ends than editBuffer() gives.
    EXPECT_FALSE(shown->toPlainText().contains(QChar('\r')));
    // Loading the field does not count as a change; only what the user does afterwards is meant
    // to.
    EXPECT_FALSE(mle->changed());
    EXPECT_EQ(mle->widget()->font().pointSize(), 11);
    // Takes the cursor to the end of the whole text, so that the "!" follows "Zeile 2" and does
    // not land at the start.
    mle->handleEvent(ev::Keyboard, Value(gk::Ctrl + gk::End), {});
    mle->handleEvent(ev::Keyboard, Value('!'), {});
    EXPECT_TRUE(mle->changed());
    EXPECT_EQ(mle->getData(), "Zeile 1\r\nZeile 2!");
    EXPECT_EQ(text, "Zeile 1\r\nZeile 2!");
    // The lock holds for keys handed to the part as well as for the widget: the "?" leaves no
    // trace.
    mle->setEditable(false);
    mle->handleEvent(ev::Keyboard, Value('?'), {});
    EXPECT_EQ(mle->editBuffer(), "Zeile 1\r\nZeile 2!");
}

TEST_F(GuiTest, ComboCheckAndScrollBar) {
    auto dlg = make<Dialog>(at(nullptr, {0, 0}, {400, 300}));
    dlg->create();
    auto combo = make<ComboBox>(at(&dlg->drawingArea(), {10, 200}, {150, 24}));
    combo->create();
    combo->addItem("Brief");
    combo->addItem("Umschlag");
    combo->markItem(1);
    combo->handleEvent(ev::Keyboard, Value(gk::Down), {});
    EXPECT_EQ(combo->markedIndex(), 2);
    EXPECT_EQ(combo->markedText(), "Umschlag");
    Event e = nextEvent();
    EXPECT_EQ(e.code, ev::ItemMarked);
    // The first event in the queue already speaks of item 2, so marking item 1 from code has put
    // no event ahead of it. A loop that waits for ItemMarked is woken by the user's key, not by
    // the dialog filling its list.
    EXPECT_EQ(int(e.mp1.num()), 2);

    auto check = make<CheckBox>(at(&dlg->drawingArea(), {10, 150}, {150, 24}), "~Kopie");
    check->create();
    EXPECT_FALSE(check->selected());
    check->handleEvent(ev::Keyboard, Value(gk::Space), {});
    EXPECT_TRUE(check->selected());
    check->setSelected(false);
    EXPECT_FALSE(static_cast<QAbstractButton*>(check->widget())->isChecked());

    auto bar = make<ScrollBar>(at(&dlg->drawingArea(), {370, 10}, {20, 280}));
    // Range and value are set before create() and must survive it, as there is no widget yet to
    // hold them.
    bar->setRange(1, 20);
    bar->setValue(5);
    bar->create();
    EXPECT_EQ(bar->value(), 5);
    bar->setValue(50);
    EXPECT_EQ(bar->value(), 20);  // kept inside the range
}

TEST_F(GuiTest, AccessKeysAndButtonCaptions) {
    EXPECT_EQ(accessText("~OK").toStdString(), "&OK");
    // Qt reads a single "&" as the sign for an access key. The tilde becomes that sign and a real
    // "&" is doubled, so that it is shown as a character.
    EXPECT_EQ(accessText("Drucken & ~Senden").toStdString(), "Drucken && &Senden");
    auto dlg = make<Dialog>(at(nullptr, {0, 0}, {200, 100}));
    dlg->create();
    // A number in place of a text as caption gives the button a picture, so there must be an icon
    // afterwards.
    auto save = make<PushButton>(at(&dlg->drawingArea(), {10, 10}, {30, 26}), Value(27));
    save->create();
    EXPECT_FALSE(static_cast<QPushButton*>(save->widget())->icon().isNull());
    auto zaehle = make<PushButton>(at(&dlg->drawingArea(), {50, 10}, {80, 26}), Value("~Zähle"));
    zaehle->create();
    EXPECT_EQ(zaehle->plainCaption(), "Zähle");
    // A click of the button only queues its activation.
    int activated = 0;
    zaehle->setSlot(SlotKind::Activate, [&](const Value&, const Value&, Part&) { ++activated; });
    // Qt's click() returns before the slot has run. The activation waits in the queue, which lets
    // a dialog's loop see it, or drop it, before anything happens.
    static_cast<QPushButton*>(zaehle->widget())->click();
    EXPECT_EQ(activated, 0);
    drainEvents();
    EXPECT_EQ(activated, 1);
    // A disabled button does nothing, however its press arrives (a loop's access letter posts the
    // activation as a click does); enabled again, it acts again.
    zaehle->disable();
    // Posting goes past the widget, where Qt would have stopped a click on a disabled button. The
    // disabled state therefore has to be checked again when the event is handed over.
    postEvent(ev::Activate, {}, {}, zaehle.get());
    drainEvents();
    EXPECT_EQ(activated, 1);
    zaehle->enable();
    postEvent(ev::Activate, {}, {}, zaehle.get());
    drainEvents();
    EXPECT_EQ(activated, 2);
}

}  // namespace
}  // namespace qvrx::gui

namespace qvrx::gui {
namespace {

// Typed umlauts and ß reach the field; the euro sign, which the tables cannot hold, is refused by
// name in a box and the field keeps what was typed before it.
TEST_F(GuiTest, TypedUmlautsReachTheFieldAndTheEuroSignIsRefusedByName) {
    std::vector<std::string> boxes;
    const term::BoxWatcher before = term::setBoxWatcher([&](const term::ShownBox& b) { boxes.push_back(b.text); });
    auto dlg = make<Dialog>(at(nullptr, {0, 0}, {300, 100}));
    dlg->create();
    auto sle = make<Sle>(at(&dlg->drawingArea(), {10, 10}, {200, 24}));
    // The cargo may be a list; the script then finds the field by the list's first entry, again
    // without regard to case.
    sle->cargo = Value::array({Value("STRASSE")});
    sle->create();
    script::typeInto("strasse", "Große Ölgasse 5 €");
    // The answer is for the box that the euro sign brings up. It must be queued before the loop
    // runs, since the box asks for it in the middle of handing over the keys.
    script::answerMessageBox(mb::ResOk);
    while (auto e = nextEvent(0)) dispatch(*e);
    // Put back before the test ends, because the watcher refers to the local list of texts.
    term::setBoxWatcher(before);
    EXPECT_EQ(sle->editBuffer(), "Große Ölgasse 5 ");
    EXPECT_EQ(boxes, (std::vector<std::string>{"Das Zeichen \"€\" kann hier nicht gespeichert werden - bitte \"EUR\" schreiben."}));
    EXPECT_TRUE(sle->hasInputFocus());
}

// A field whose text no table keeps refuses the character the tables cannot hold as a stored one
// does, typed or pasted, single- or multi-line; only its words differ: they do not speak of
// storing. The flag counts as it stands when the text comes in (set after the field was made).
TEST_F(GuiTest, AFieldThatIsNotStoredRefusesInWordsThatFit) {
    std::vector<std::string> boxes;
    const term::BoxWatcher before = term::setBoxWatcher([&](const term::ShownBox& b) { boxes.push_back(b.text); });
    auto dlg = make<Dialog>(at(nullptr, {0, 0}, {400, 300}));
    dlg->create();
    auto storedSle = make<Sle>(at(&dlg->drawingArea(), {10, 10}, {200, 24}));
    storedSle->cargo = Value("stored-sle");
    storedSle->create();
    auto searchSle = make<Sle>(at(&dlg->drawingArea(), {10, 40}, {200, 24}));
    searchSle->cargo = Value("search-sle");
    searchSle->create();
    // Set after create() here and before it on the multi-line field below, so both orders are
    // covered.
    searchSle->notStored = true;
    auto storedMle = make<Mle>(at(&dlg->drawingArea(), {10, 70}, {300, 80}));
    storedMle->cargo = Value("stored-mle");
    storedMle->create();
    auto printedMle = make<Mle>(at(&dlg->drawingArea(), {10, 160}, {300, 80}));
    printedMle->cargo = Value("printed-mle");
    printedMle->notStored = true;
    printedMle->create();
    const std::string stored = "Das Zeichen \"€\" kann hier nicht gespeichert werden - bitte \"EUR\" schreiben.";
    const std::string unused = "Das Zeichen \"€\" kann in diesem Feld nicht verwendet werden - bitte \"EUR\" schreiben.";
    struct Case {
        const char* field;
        bool paste;
        // Refers to one of the two texts above, which live until the end of the test, so the table
        // holds no copies.
        const std::string& box;
        const char* kept;
    } cases[] = {
        {"stored-sle", false, stored, "Müller "},   {"stored-sle", true, stored, ""},
        {"search-sle", false, unused, "Müller "},   {"search-sle", true, unused, ""},
        {"stored-mle", false, stored, "Müller "},   {"stored-mle", true, stored, ""},
        {"printed-mle", false, unused, "Müller "},  {"printed-mle", true, unused, ""},
    };
    for (const Case& c : cases) {
        // Names the field and the way in, as all eight cases go through the same checks.
        SCOPED_TRACE(std::string(c.field) + (c.paste ? " pasted" : " typed"));
        boxes.clear();
        Part* field = script::find(c.field);
        ASSERT_NE(field, nullptr);
        // Each field serves two cases, so it is emptied first. The two classes are asked for one
        // by one because a Part pointer alone does not give setData().
        if (auto* sle = dynamic_cast<Sle*>(field)) sle->setData("");
        if (auto* mle = dynamic_cast<Mle*>(field)) mle->setData("");
        if (c.paste) {
            // A paste arrives as one text through Ctrl+V, whereas typed text arrives key by key.
            // When typed, the characters before the euro sign are therefore already in the field
            // when the box comes up, and "Müller " stays.
            setClipboardText("5 €");
            script::focus(c.field);
            script::key(gk::ctrl('V'));
        } else {
            script::typeInto(c.field, "Müller €");
        }
        script::answerMessageBox(mb::ResOk);
        while (auto e = nextEvent(0)) dispatch(*e);
        // Nothing may be left over: an answer still waiting would mean that no box was shown.
        EXPECT_EQ(script::remaining(), 0u);
        // Keeps a step left behind by a failed case from being taken for input of the next one.
        script::clear();
        const std::string kept = dynamic_cast<Sle*>(field) ? dynamic_cast<Sle*>(field)->editBuffer()
                                                           : dynamic_cast<Mle*>(field)->editBuffer();
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(boxes, std::vector<std::string>{c.box});
    }
    term::setBoxWatcher(before);
}

}  // namespace
}  // namespace qvrx::gui
