// The start dialog's answers and font keys, and the picture view's fit.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QWidget>

#include "platform/expr/vars.h"
#include "platform/gui/app.h"
#include "platform/gui/controls.h"
#include "platform/gui/script.h"
#include "platform/gui/textfit.h"
#include "platform/term/input.h"
#include "startup/program_testhelper.h"
#include "startup/startdialog.h"
#include "state/settings.h"

namespace qvrx::starttest {
namespace {

class StartDialogTest : public StartFixture {
protected:
    void SetUp() override {
        StartFixture::SetUp();
        EUROV();
    }
    static void typed(const std::string& text) {
        gui::script::run([text] { term::input().postText(text); });
    }
};

TEST_F(StartDialogTest, KeysAndButtons) {
    const std::pair<const char*, const char*> keys[] = {{"L", "L"}, {"N", "N"}, {"l", "l"}, {"n", "n"},
                                                        {"O", "O"}, {"T", "T"}, {"otxL", "L"}, {"o t\rN", "N"}};
    for (auto [typedKeys, want] : keys) {
        typed(typedKeys);
        EXPECT_EQ(DISPLAYLOGO(), want) << typedKeys;
        EXPECT_EQ(term::input().size(), 0u);
    }
    for (const char* want : {"l", "n"}) {
        answerDialog(want, true, {});
        EXPECT_EQ(DISPLAYLOGO(), want);
    }
    // The window is gone afterwards.
    EXPECT_EQ(gui::topModal(), nullptr);
}

TEST_F(StartDialogTest, FontKeysSetTheDialogFont) {
    const std::pair<const char*, const char*> cases[] = {{"7T", "7.Arial"}, {"8T", "8.Arial"}, {"9T", "9.Arial"},
                                                         {"aT", "10.Arial"}, {"bT", "11.Arial"}, {"cT", "12.Arial"},
                                                         {"c7T", "7.Arial"}, {"dT", "10.Arial"}};
    for (auto [typedKeys, want] : cases) {
        EUROV();  // the start value "10.Arial" from the installation
        typed(typedKeys);
        EXPECT_EQ(DISPLAYLOGO(), "T");
        EXPECT_EQ(settings().cBFont.get(), want) << typedKeys;
    }
    // 0: no font; the variable exists without a value.
    typed("b0L");
    EXPECT_EQ(DISPLAYLOGO(), "L");
    EXPECT_EQ(vars::ref("cBFont")->state(), VarState::Declared);
}

TEST_F(StartDialogTest, LocalButtonShowsItsWholeCaptionInItsOwnSize) {
    const QFont before = QApplication::font();
    QFont large = before;
    large.setPointSize(12);
    QApplication::setFont(large);
    QSize local, network;
    int localPoints = 0, networkPoints = 0;
    std::string localShown, faults;
    gui::script::run([&] {
        gui::Dialog* d = gui::topModal();
        ASSERT_NE(d, nullptr);
        for (const auto& c : d->drawingArea().childList()) {
            auto* b = dynamic_cast<gui::PushButton*>(c.get());
            if (!b) continue;
            QWidget* w = b->widget();
            const bool isLocal = b->plainCaption().starts_with("Lokaler");
            (isLocal ? local : network) = w->size();
            (isLocal ? localPoints : networkPoints) = w->font().pointSize();
            if (isLocal) localShown = b->shownCaption();
        }
        faults = gui::textFaultsOfOpenDialogs();
    });
    typed("l");
    EXPECT_EQ(DISPLAYLOGO(), "l");
    QApplication::setFont(before);
    // Both buttons as wide as the desktop gives them (W / 2 - 20 f) and in the one font; the long
    // caption breaks at a word end onto a second line the button's height holds.
    EXPECT_EQ(local, network);
    EXPECT_NEAR(local.width(), (1024 - 100) / 2 - 20 * 1024 / 800, 2);
    EXPECT_EQ(localPoints, 12);
    EXPECT_EQ(networkPoints, 12);
    EXPECT_NE(localShown.find('\n'), std::string::npos);
    EXPECT_EQ(faults, "");
}

TEST(BitViewFit, EdgeCases) {
    using A = std::array<int, 4>;
    EXPECT_EQ(BitView::fitRect(400, 200, 802, 602, true), (A{1, 101, 800, 500}));
    EXPECT_EQ(BitView::fitRect(200, 400, 802, 602, true), (A{251, 1, 550, 600}));
    // A square picture takes the full target height.
    EXPECT_EQ(BitView::fitRect(100, 100, 802, 602, true), (A{101, 1, 700, 600}));
    // Own size, larger than the canvas: from (1, 1), cut off by the clip.
    EXPECT_EQ(BitView::fitRect(1000, 900, 802, 602, false), (A{1, 1, 1000, 900}));
}

TEST_F(StartDialogTest, BitViewLoadsBitmapKindsOnly) {
    gui::PartArgs a;
    a.size = {200, 100};
    auto canvas = gui::make<gui::Static>(a, gui::stype::Text);
    BitView view(*canvas);
    QImage img(4, 2, QImage::Format_RGB32);
    img.fill(Qt::red);
    ASSERT_TRUE(img.save(QString::fromStdString((xotr() / "logo.bmp.old.png").string()), "PNG"));
    ASSERT_TRUE(img.save(QString::fromStdString((xotr() / "bild.png").string()), "PNG"));
    EXPECT_TRUE(view.load(Value("C:\\XOTR\\logo.bmp.old.png")));  // ".BMP" anywhere in the name
    EXPECT_EQ(view.mode(), 1);
    EXPECT_TRUE(view.load(Value("C:\\XOTR\\BILD.PNG")));
    // A missing file changes nothing; a file of no known kind empties the view.
    EXPECT_FALSE(view.load(Value("C:\\XOTR\\fehlt.bmp")));
    EXPECT_EQ(view.mode(), 1);
    std::filesystem::copy_file(xotr() / "bild.png", xotr() / "bild.emf");
    EXPECT_FALSE(view.load(Value("C:\\XOTR\\bild.emf")));
    EXPECT_EQ(view.mode(), 0);
    EXPECT_EQ(view.file, "");
    EXPECT_FALSE(view.load(Value(42)));
}

// Every text of the start dialog reads whole on each of the usual desktops.
TEST_F(StartDialogTest, EveryTextReadableOnTheUsualDesktops) {
    for (gui::Size d : {gui::Size{800, 600}, gui::Size{1024, 768}, gui::Size{1280, 1024}}) {
        SCOPED_TRACE(std::to_string(d.w) + "x" + std::to_string(d.h));
        gui::desktop().overrideSize(d);
        gui::script::run([] {
            ASSERT_FALSE(gui::desktop().childList().empty());
            EXPECT_EQ(gui::textFaultsOfOpenDialogs(), "");
        });
        typed("L");
        EXPECT_EQ(DISPLAYLOGO(), "L");
    }
}

}  // namespace
}  // namespace qvrx::starttest
