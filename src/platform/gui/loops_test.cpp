// Nested loops, threads, menus and the capture of mouse input.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QListWidget>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>

#include <vector>

#include <atomic>
#include <filesystem>
#include <thread>

#include "platform/expr/routines.h"
#include "platform/os/programend.h"
#include "platform/gui/app.h"
#include "platform/gui/controls.h"
#include "platform/gui/menu.h"
#include "platform/gui/msgbox.h"
#include "platform/gui/ownkeys.h"
#include "platform/gui/qtkeys_testhelper.h"
#include "platform/gui/script.h"
#include "platform/gui/gui_testhelper.h"

namespace qvrx::gui {
namespace {

namespace gk = term::gkey;

class LoopTest : public testing::GuiFixture {
protected:
    LoopTest() : GuiFixture({800, 600}) {}
};

using testing::at;
using qvrx::testing::typedThroughQt;

// A small notice window with its own loop: Esc answers "ESC", Enter "!", OK or the title bar "".
std::string notice(Part* owner, const std::string& text) {
    Part* saved = focusPart();
    PartArgs a = at(nullptr, {250, 250}, {300, 150});
    a.owner = owner;
    auto w = make<Dialog>(a);
    w->create();
    make<Static>(at(&w->drawingArea(), {20, 80}, {260, 30}), stype::Text, text, opt::HCenter | opt::VCenter)->create();
    auto ok = make<PushButton>(at(&w->drawingArea(), {114, 12}, {72, 24}), Value("OK"));
    ok->tabStop = true;
    ok->create();
    ok->setSlot(SlotKind::Activate, [](const Value&, const Value&, Part& self) { postEvent(ev::Close, {}, {}, self.topLevel()); });
    w->setModalState(2);
    w->show();
    setFocus(ok.get());
    std::string result;
    for (;;) {
        Event e = nextEvent();
        if (e.code == ev::Keyboard && e.key() == gk::Esc) {
            result = "ESC";
            postEvent(ev::Activate, {}, {}, ok.get());
        } else if (e.code == ev::Keyboard && (e.key() == gk::Enter || e.key() == gk::fn(10))) {
            result = "!";
            postEvent(ev::Activate, {}, {}, ok.get());
        }
        dispatch(e);
        if (e.code == ev::Close) break;
    }
    w->setModalState(1);
    w->destroy();
    setFocus(saved);
    return result;
}

// A message box inside a notice inside a focus-loss handler inside a dialog loop.
TEST_F(LoopTest, LoopsNestAndModalStateStacks) {
    auto dlg = make<Dialog>(at(nullptr, {100, 100}, {400, 300}));
    dlg->create();
    auto a = make<Sle>(at(&dlg->drawingArea(), {10, 200}, {100, 24}));
    a->cargo = Value("A");
    a->tabStop = true;
    a->create();
    auto b = make<Sle>(at(&dlg->drawingArea(), {10, 150}, {100, 24}));
    b->cargo = Value("B");
    b->tabStop = true;
    b->create();
    std::vector<std::string> trace;
    a->setSlot(SlotKind::KillInputFocus, [&](const Value&, const Value&, Part&) {
        trace.push_back("kill A, modal " + std::to_string(topModal() == dlg.get()));
        trace.push_back("notice " + notice(dlg.get(), "Datensatz 15 ist z.Zt. gesperrt!"));
        trace.push_back("after notice, modal " + std::to_string(topModal() == dlg.get()));
    });
    b->setSlot(SlotKind::SetInputFocus, [&](const Value&, const Value&, Part&) { trace.push_back("set B"); });
    dlg->setModalState(2);
    setFocus(a.get());

    script::key(gk::Tab);  // A loses the focus: the notice opens
    script::run([&] {
        // Inside the notice: the outer dialog takes no typed input now.
        EXPECT_NE(topModal(), dlg.get());
        EXPECT_FALSE(inputAllowed(b.get()));
        EXPECT_EQ(msgBox("Hinweis"), mb::ResOk);
    });
    script::answerMessageBox(mb::ResOk);
    script::key(gk::Esc);  // leaves the notice
    script::close();       // the outer dialog's title bar

    for (;;) {
        Event e = nextEvent();
        dispatch(e);
        if (e.code == ev::Close && targetOf(e) == dlg.get()) break;
    }
    dlg->setModalState(1);
    // The nested loop takes the events queued before it (B's focus gain from the Tab); the
    // notice's focus restore gives the focus back to B, which gains it once more.
    const std::vector<std::string> expected = {"kill A, modal 1", "set B", "notice ESC", "after notice, modal 1", "set B"};
    EXPECT_EQ(trace, expected);
    EXPECT_TRUE(b->hasInputFocus());
    EXPECT_EQ(topModal(), nullptr);
}

TEST_F(LoopTest, ErrorRaisedUnderQtReachesTheLoop) {
    detail::deferError(std::make_exception_ptr(std::runtime_error("kaputt")));
    EXPECT_THROW(nextEvent(), std::runtime_error);
}

// A bar drawn from a worker thread: the thread fills the presentation space, the painting
// happens on the GUI thread.
TEST_F(LoopTest, StaticDrawnFromAnotherThread) {
    auto dlg = make<Dialog>(at(nullptr, {0, 0}, {200, 100}));
    dlg->create();
    auto bar = make<Static>(at(&dlg->drawingArea(), {10, 10}, {100, 24}), stype::RaisedBox);
    bar->create();
    dlg->show();
    std::thread worker([&] {
        for (int i = 0; i < 4; ++i) {
            PresSpace& ps = bar->lockPS();
            ps.setAreaColor(5);
            ps.box(2 + 23 * i, 2, 22 + 23 * i, 21);
            bar->unlockPS();
        }
    });
    worker.join();
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->snapshot().size(), 4u);
    QImage img = bar->widget()->grab().toImage();
    EXPECT_EQ(img.pixelColor(2 + 23 * 3 + 5, 24 - 1 - 10), QColor(0, 255, 255));
    EXPECT_FALSE(eventPending());  // no paint slot: nothing queued
}

// The picture view's drawing: a picture stretched into a box, cut off by a clip box.
TEST_F(LoopTest, PictureDrawnStretchedAndClipped) {
    const std::string png = (std::filesystem::current_path() / "pic_2x2.png").string();
    QImage src(2, 2, QImage::Format_RGB32);
    src.setPixelColor(0, 0, Qt::red);    // top left
    src.setPixelColor(1, 0, Qt::green);  // top right
    src.setPixelColor(0, 1, Qt::blue);   // bottom left
    src.setPixelColor(1, 1, Qt::white);  // bottom right
    ASSERT_TRUE(src.save(QString::fromStdString(png)));
    Bitmap bmp;
    EXPECT_FALSE(bmp.load("logo.emf"));
    ASSERT_TRUE(bmp.load(png));
    EXPECT_EQ(bmp.width(), 2);
    EXPECT_EQ(bmp.height(), 2);

    auto dlg = make<Dialog>(at(nullptr, {0, 0}, {200, 200}));
    dlg->create();
    auto view = make<Static>(at(&dlg->drawingArea(), {0, 0}, {100, 100}));
    view->create();
    {
        PresSpace& ps = view->lockPS();
        ps.setAreaColor(-2);
        ps.box(0, 0, 99, 99);
        ps.setClip(0, 0, 59, 99);      // the right part stays white
        ps.drawBitmap(bmp, 0, 0, 99, 99);
        ps.clearClip();
        view->unlockPS();
    }
    QImage img = view->widget()->grab().toImage();
    EXPECT_EQ(img.pixelColor(10, 10), QColor(Qt::red));     // top left of the picture
    EXPECT_EQ(img.pixelColor(10, 90), QColor(Qt::blue));    // bottom left
    EXPECT_EQ(img.pixelColor(55, 10), QColor(Qt::green));   // inside the clip
    EXPECT_EQ(img.pixelColor(80, 10), QColor(Qt::white));   // clipped away
    EXPECT_TRUE(view->setBitmap(png));
    EXPECT_EQ(view->bitmapSize(), QSize(2, 2));

    // The same picture as the program's icon 1.
    registerIcon(1, png);
    auto withIcon = make<Dialog>(at(nullptr, {0, 0}, {100, 100}));
    withIcon->icon = 1;
    withIcon->create();
    EXPECT_FALSE(withIcon->widget()->windowIcon().isNull());
}

TEST_F(LoopTest, PaintSlotRunsThroughTheQueue) {
    auto dlg = make<Dialog>(at(nullptr, {0, 0}, {200, 100}));
    dlg->create();
    auto st = make<Static>(at(&dlg->drawingArea(), {10, 10}, {100, 24}));
    int painted = 0;
    st->setSlot(SlotKind::Paint, [&](const Value&, const Value&, Part&) { ++painted; });
    st->create();
    dlg->show();
    (void)st->widget()->grab();  // a repaint the window system asks for
    EXPECT_EQ(painted, 0);
    drainEvents();
    EXPECT_GE(painted, 1);
}

TEST_F(LoopTest, PopupMenuChoiceFromScript) {
    auto dlg = make<Dialog>(at(nullptr, {0, 0}, {200, 100}));
    dlg->create();
    auto menu = make<PopupMenu>(PartArgs{}, "GuiGet Popup");
    menu->addItem("~Ausschneiden");
    menu->addItem("~Kopieren");
    menu->addItem("");
    menu->addItem("~Einfügen");
    menu->enableItem(4, false);
    EXPECT_EQ(menu->numItems(), 4);
    EXPECT_FALSE(menu->isItemEnabled(3));
    int chosen = 0;
    menu->setSlot(SlotKind::ItemSelected, [&](const Value& mp1, const Value&, Part&) { chosen = int(mp1.num()); });
    script::answerPopup(2);
    EXPECT_EQ(menu->popup(dlg.get(), {10, 10}), 2);
    drainEvents();
    EXPECT_EQ(chosen, 2);
    script::answerPopup(4);  // disabled: no choice
    EXPECT_EQ(menu->popup(dlg.get(), {10, 10}), 0);
}

TEST_F(LoopTest, MouseInputIsQueuedAndStillWorksOnTheControl) {
    auto dlg = make<Dialog>(at(nullptr, {0, 0}, {300, 300}));
    dlg->create();
    auto list = make<ListBox>(at(&dlg->drawingArea(), {10, 10}, {200, 200}));
    list->create();
    list->addItem("eins");
    list->addItem("zwei");
    dlg->show();
    QCoreApplication::processEvents();
    drainEvents();
    QWidget* vp = static_cast<QAbstractScrollArea*>(list->widget())->viewport();
    const QRect r = static_cast<QListWidget*>(list->widget())->visualItemRect(static_cast<QListWidget*>(list->widget())->item(1));
    const QPointF p = r.center();
    QMouseEvent press(QEvent::MouseButtonPress, p, vp->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(vp, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, p, vp->mapToGlobal(p), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(vp, &release);
    std::vector<int> codes;
    while (auto e = nextEvent(0)) {
        EXPECT_EQ(targetOf(*e), list.get());
        codes.push_back(e->code);
    }
    EXPECT_EQ(codes, (std::vector<int>{ev::LbDown, ev::ItemMarked, ev::LbUp, ev::LbClick}));
    EXPECT_EQ(list->markedIndex(), 2);
}

TEST_F(LoopTest, RadioButtonsOfOneGroupExcludeEachOther) {
    auto dlg = make<Dialog>(at(nullptr, {0, 0}, {300, 300}));
    dlg->create();
    auto group = make<GroupBox>(at(&dlg->drawingArea(), {10, 10}, {200, 120}), "Ausgabe");
    group->create();
    auto r1 = make<RadioButton>(at(group.get(), {10, 60}, {150, 24}), "~Drucker", true);
    auto r2 = make<RadioButton>(at(group.get(), {10, 20}, {150, 24}), "~Bildschirm");
    r1->create();
    r2->create();
    int activated = 0;
    r2->setSlot(SlotKind::Activate, [&](const Value& on, const Value&, Part&) { activated += on.logical() ? 1 : 0; });
    r2->handleEvent(ev::Keyboard, Value(gk::Space), {});
    EXPECT_TRUE(r2->selected());
    EXPECT_FALSE(r1->selected());
    drainEvents();
    EXPECT_EQ(activated, 1);
}

// Interactive runs: the wait runs Qt's loop until the window system delivers something.
TEST_F(LoopTest, InteractiveWaitTakesWhatQtDelivers) {
    auto dlg = make<Dialog>(at(nullptr, {0, 0}, {200, 100}));
    dlg->create();
    auto sle = make<Sle>(at(&dlg->drawingArea(), {10, 10}, {100, 24}));
    sle->create();
    dlg->show();
    setFocus(sle.get());
    drainEvents();
    term::input().setInteractive(true);
    QTimer::singleShot(0, sle->widget(), [&] {
        QKeyEvent k(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x");
        QCoreApplication::sendEvent(sle->widget(), &k);
    });
    Event e = nextEvent();
    term::input().setInteractive(false);
    EXPECT_EQ(e.code, ev::Keyboard);
    EXPECT_EQ(e.key(), 'x');
    EXPECT_EQ(targetOf(e), sle.get());
    dispatch(e);
    EXPECT_EQ(sle->editBuffer(), "x");
}

TEST_F(LoopTest, ProgramEndTakesTheWindowsAway) {
    auto dlg = make<Dialog>(at(nullptr, {0, 0}, {200, 100}));
    dlg->create();
    dlg->setModalState(2);
    os::ProgramEndCapture capture;
    EXPECT_THROW(os::endProgram(0), os::ProgramEnded);
    EXPECT_EQ(capture.calls(), 1);
    EXPECT_FALSE(dlg->isCreated());
    EXPECT_TRUE(desktop().childList().empty());
    EXPECT_EQ(topModal(), nullptr);
}

// Access letters act only in the window that takes input, and never on a key the window's loop
// claims for itself: there the key goes to the loop alone.
TEST_F(LoopTest, AccessLettersLeaveClaimedKeysAndShutOffWindowsAlone) {
    auto owner = make<Dialog>(at(nullptr, {0, 0}, {300, 200}));
    owner->create();
    auto ownerField = make<Sle>(at(&owner->drawingArea(), {10, 150}, {100, 24}));
    ownerField->create();
    auto newCase = make<PushButton>(at(&owner->drawingArea(), {10, 10}, {72, 24}), Value("~Neu"));
    newCase->create();
    auto dlg = make<Dialog>(at(nullptr, {50, 50}, {300, 200}));
    dlg->create();
    auto field = make<Sle>(at(&dlg->drawingArea(), {10, 150}, {100, 24}));
    field->create();
    auto print = make<PushButton>(at(&dlg->drawingArea(), {10, 10}, {72, 24}), Value("~Druck"));
    print->create();
    dlg->setModalState(2);
    setFocus(field.get());
    drainEvents();
    auto queued = [] {
        std::vector<int> keys;
        while (auto e = nextEvent(0))
            if (e->isKey()) keys.push_back(e->key());
        return keys;
    };

    // The owner's letter, typed while the dialog is modal: taken from Qt and dropped.
    EXPECT_TRUE(typedThroughQt(Qt::Key_N, Qt::AltModifier, ownerField.get()));
    EXPECT_TRUE(queued().empty());
    // In the modal dialog a letter nobody claims is Qt's; a claimed one goes to the loop alone.
    EXPECT_FALSE(typedThroughQt(Qt::Key_D, Qt::AltModifier, field.get()));
    claimKeys(*field, {gk::alt('D')});
    EXPECT_TRUE(keyClaimed(print.get(), gk::alt('D')));
    EXPECT_FALSE(keyClaimed(ownerField.get(), gk::alt('D')));
    EXPECT_TRUE(typedThroughQt(Qt::Key_D, Qt::AltModifier, field.get()));
    EXPECT_EQ(queued(), std::vector<int>{gk::alt('D')});
    EXPECT_FALSE(typedThroughQt(Qt::Key_X, Qt::AltModifier, field.get()));
    claimKeys(*dlg, {});
    EXPECT_FALSE(typedThroughQt(Qt::Key_D, Qt::AltModifier, field.get()));

    // Without the modal dialog the owner's letter is Qt's again.
    dlg->setModalState(1);
    EXPECT_FALSE(typedThroughQt(Qt::Key_N, Qt::AltModifier, ownerField.get()));
}

// One press of a button, one run of its action, however the press is made and whatever the
// action does meanwhile (two message boxes and a save): the editors' loop prints on Alt+D itself
// and hands the key on to the field, and a button's action may meet a second press while it runs.
// A second press after the action has ended runs it again.
TEST_F(LoopTest, EachPressOfAButtonRunsItsActionOnce) {
    enum class Press { AltD, Click, Enter };
    // The two ways the program's loops treat Enter on a button: the start dialog leaves it to
    // its default button, the modal dialogs activate the button with the focus themselves.
    enum class OnEnter { DefaultButton, LoopActivates };
    struct Case {
        const char* name;
        bool claimed;  // the window's loop takes Alt+D itself
        OnEnter onEnter;
        std::vector<Press> presses;
        bool pressedWhileRunning;  // clicked and activated again from within the first run
        int runs;
    };
    const Case cases[] = {
        {"Alt+D the loop claims", true, OnEnter::LoopActivates, {Press::AltD}, false, 1},
        {"Alt+D as the button's access letter", false, OnEnter::LoopActivates, {Press::AltD}, false, 1},
        {"mouse click", false, OnEnter::LoopActivates, {Press::Click}, false, 1},
        {"Enter on the default button", false, OnEnter::DefaultButton, {Press::Enter}, false, 1},
        {"Enter on the button the loop activates", false, OnEnter::LoopActivates, {Press::Enter}, false, 1},
        {"Alt+D again after the print", true, OnEnter::LoopActivates, {Press::AltD, Press::AltD}, false, 2},
        {"a click, then the access letter", false, OnEnter::LoopActivates, {Press::Click, Press::AltD}, false, 2},
        {"Enter, then Alt+D the loop claims", true, OnEnter::DefaultButton, {Press::Enter, Press::AltD}, false, 2},
        {"pressed again while the print runs", true, OnEnter::LoopActivates, {Press::AltD}, true, 1},
        {"clicked again while the print runs", false, OnEnter::LoopActivates, {Press::Click}, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto dlg = make<Dialog>(at(nullptr, {0, 0}, {300, 200}));
        dlg->create();
        auto field = make<Sle>(at(&dlg->drawingArea(), {10, 150}, {100, 24}));
        field->create();
        auto print = make<PushButton>(at(&dlg->drawingArea(), {10, 10}, {72, 24}), Value("~Druck"));
        print->isDefault = c.onEnter == OnEnter::DefaultButton;
        print->create();
        int runs = 0, boxes = 0;
        std::vector<int> saved;
        script::setAnswerMissingHandler([&boxes] {
            ++boxes;
            script::answerMessageBox(mb::ResOk);
        });
        auto click = [&print] {
            QWidget* w = print->widget();
            const QPointF p = QRectF(w->rect()).center();
            QMouseEvent down(QEvent::MouseButtonPress, p, w->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(w, &down);
            QMouseEvent up(QEvent::MouseButtonRelease, p, w->mapToGlobal(p), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(w, &up);
        };
        print->setSlot(SlotKind::Activate, [&](const Value&, const Value&, Part&) {
            ++runs;
            msgBox("Drucker bereit?");
            if (c.pressedWhileRunning && runs == 1) {
                // The user presses again; a loop inside the print takes what is queued.
                click();
                postEvent(ev::Activate, {}, {}, print.get());
                drainEvents();
            }
            msgBox("Gedruckt.");
            saved.push_back(runs);
        });
        dlg->setModalState(2);
        dlg->show();
        // The window the user types into is the active one.
        dlg->widget()->activateWindow();
        QCoreApplication::processEvents();
        setFocus(field.get());
        drainEvents();
        claimKeys(*dlg, c.claimed ? std::vector<int>{gk::alt('D')} : std::vector<int>{});

        // The editors' loop: its own keys first, then every event to its target; it runs until
        // the queue is empty, and Qt has finished the clicks it began.
        auto loop = [&] {
            do {
                while (auto e = nextEvent(0)) {
                    if (e->isKey() && e->key() == gk::alt('D')) postEvent(ev::Activate, {}, {}, print.get());
                    else if (e->isKey() && e->key() == gk::Enter && targetOf(*e) == print.get() &&
                             c.onEnter == OnEnter::LoopActivates)
                        print->activate();
                    dispatch(*e);
                }
                qvrx::testing::settleClicks(*print);
            } while (eventPending());
        };
        for (Press press : c.presses) {
            if (press == Press::AltD) {
                setFocus(field.get());
                qvrx::testing::pressedOnKeyboard(Qt::Key_D, Qt::AltModifier);
            } else if (press == Press::Click) {
                click();
            } else {
                setFocus(print.get());
                postKey(gk::Enter, print.get());
            }
            loop();
        }

        EXPECT_EQ(runs, c.runs);
        EXPECT_EQ(boxes, 2 * c.runs);
        EXPECT_EQ(saved.size(), size_t(c.runs));
        EXPECT_FALSE(print->activating());
        script::setAnswerMissingHandler({});
        claimKeys(*dlg, {});
        dlg->setModalState(1);
        dlg->destroy();
    }
}

TEST_F(LoopTest, DesktopReservedChordsArriveThroughCtrlAlt) {
    for (int n : {7, 8, 9}) {
        EXPECT_EQ(term::guiKeyFromQt(Qt::Key_F1 + n - 1, Qt::ControlModifier | Qt::AltModifier), gk::Alt + gk::fn(n));
        EXPECT_EQ(term::guiKeyFromQt(Qt::Key_F1 + n - 1, Qt::AltModifier), gk::Alt + gk::fn(n));
    }
}

TEST_F(LoopTest, ModifierStateAndClipboardAndTone) {
    term::input().setScriptedModifiers(int(term::Modifier::Ctrl));
    EXPECT_TRUE(keyHeld(gk::CtrlKey));
    EXPECT_FALSE(keyHeld(gk::ShiftKey));
    term::input().setScriptedModifiers(0);
    setClipboardText("Grabstein");
    EXPECT_EQ(clipboardText().value_or(""), "Grabstein");
    const int before = toneCount();
    tone(1000, 10);
    EXPECT_EQ(toneCount(), before + 1);
}

TEST_F(LoopTest, NotAvailableRoutineShowsItsBox) {
    installNotAvailableBox();
    routines::addPending("NOCHNICHT");
    script::answerMessageBox(mb::ResOk);
    routines::call("NochNicht");
    EXPECT_EQ(script::remaining(), 0u);
    routines::setNotAvailableHook({});
}

}  // namespace
}  // namespace qvrx::gui
