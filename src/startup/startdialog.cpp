#include "startup/startdialog.h"

#include <array>
#include <memory>

#include "platform/core/clock.h"
#include "platform/core/error.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/gui/app.h"
#include "platform/gui/part.h"
#include "platform/os/drives.h"
#include "platform/os/files.h"
#include "state/settings.h"

namespace qvrx {

// ---------------------------------------------------------------------------------------------
// Picture view

BitView::BitView(gui::Static& canvas) : oCanvas_(&canvas) {}

BitView& BitView::create() {
    // The canvas repaints itself from what display() left in its drawing; a repaint asked for
    // through the queue draws the picture again.
    oCanvas_->setSlot(gui::SlotKind::Paint, [this](const Value&, const Value&, gui::Part&) { display(); });
    return *this;
}

bool BitView::load(const Value& cFile) {
    if (!cFile.isString() || !os::isFile(cFile.str())) return false;
    nMode_ = 0;
    file.clear();
    const std::string u = upper(cFile.str());
    bool ok = false;
    if (u.find(".BMP") != std::string::npos || u.find(".GIF") != std::string::npos ||
        u.find(".JPG") != std::string::npos || u.find(".PNG") != std::string::npos) {
        ok = oBitmap_.load(os::resolvePath(cFile.str()).string());
        if (ok) {
            nMode_ = 1;
            file = cFile.str();
        }
    }
    // Metafiles (".EMF", ".MET") cannot be read by the toolkit: nothing is loaded.
    return ok;
}

std::array<int, 4> BitView::fitRect(int bw, int bh, int W, int H, bool autoScale) {
    double tx1 = 1, ty1 = 1, tx2 = W - 2, ty2 = H - 2;
    if (autoScale) {
        const double aspect = bh > 0 ? double(bw) / double(bh) : 1.0;
        if (aspect > 1)
            ty2 = tx2 / aspect;
        else
            tx2 = ty2 * aspect;
    } else {
        tx2 = bw;
        ty2 = bh;
    }
    if (tx2 < W - 2) {
        const double d = (W - 2 - tx2) / 2;
        tx1 += d;
        tx2 += d;
    }
    if (ty2 < H - 2) {
        const double d = (H - 2 - ty2) / 2;
        ty1 += d;
        ty2 += d;
    }
    return {int(tx1), int(ty1), int(tx2), int(ty2)};
}

bool BitView::display(std::optional<std::array<int, 4>> aClip) {
    const int W = oCanvas_->currentSize().w;
    const int H = oCanvas_->currentSize().h;
    const std::array<int, 4> c = aClip.value_or(std::array<int, 4>{1, 1, W - 1, H - 1});
    gui::PresSpace& ps = oCanvas_->lockPS();
    ps.clear();
    ps.setClip(c[0] - 1, c[1] - 1, c[2] + 1, c[3] + 1);
    ps.setAreaColor(-2);
    ps.box(0, 0, W, H);
    if (nMode_ == 1 && !oBitmap_.isNull()) {
        const auto t = fitRect(oBitmap_.width(), oBitmap_.height(), W, H, autoScale);
        ps.drawBitmap(oBitmap_, t[0], t[1], t[2], t[3], 0, 0, oBitmap_.width(), oBitmap_.height());
    }
    ps.clearClip();
    oCanvas_->unlockPS();
    if (nMode_ == 1) clock::pause(1);
    return false;
}

// ---------------------------------------------------------------------------------------------
// Start dialog

namespace {

gui::PartArgs at(gui::Part* parent, gui::Point pos, gui::Size size, bool visible = true) {
    gui::PartArgs a;
    a.parent = parent;
    a.pos = pos;
    a.size = size;
    a.visible = visible;
    return a;
}

// The font keys of the dialog; nullopt for a key that is none.
std::optional<const char*> fontForKey(int key) {
    switch (key) {
        case '7': return "7.Arial";
        case '8': return "8.Arial";
        case '9': return "9.Arial";
        case 'a': return "10.Arial";
        case 'b': return "11.Arial";
        case 'c': return "12.Arial";
        case '0': return nullptr;
        default: return std::nullopt;
    }
}

}  // namespace

std::string DISPLAYLOGO(const std::string& /*cLn*/) {
    RoutineFrame frame("DISPLAYLOGO");
    // Desktop size and the scale factor.
    const gui::Size desk = gui::desktop().currentSize();
    const double f = desk.w / 800.0;
    auto s = [f](double v) { return int(v * f); };

    // The window, owned by the console window.
    gui::PartArgs a = at(nullptr, {50, 50}, {desk.w - 100, desk.h - 100}, false);
    a.owner = gui::applicationWindow();
    auto dlg = gui::make<gui::Dialog>(a);
    dlg->taskList = true;
    dlg->title = kStartDialogTitle;
    dlg->create();

    // The size of the window's drawing area places the picture and the buttons.
    gui::DrawingArea& da = dlg->drawingArea();
    const int W = da.currentSize().w;
    const int H = da.currentSize().h;

    // The picture area and the logo.
    auto picture = gui::make<gui::Static>(at(&da, {0, s(60)}, {W, H - s(60)}), gui::stype::Text);
    picture->create();
    BitView view(*picture);
    view.create();
    const Value datver = vars::find("cDatver").value_or(Value(""));
    view.load(Value(datver.strOr() + "QVR.BMP"));
    view.display();
    da.setSlot(gui::SlotKind::Paint, [&view, &picture](const Value&, const Value&, gui::Part& self) {
        (void)picture;
        const int w = self.currentSize().w, h = self.currentSize().h;
        view.display(std::array<int, 4>{0, 0, w, h});
    });

    // 5., 6. The two buttons.
    std::string result;
    bool done = false;
    // Both buttons are high enough for two lines: the long caption of the first wraps at a word
    // end where the button is too narrow for it, in the dialog's one font.
    // Both lines with room above and below them.
    const int buttonHeight = s(46);
    auto local = gui::make<gui::PushButton>(at(&da, {s(10), s(10)}, {W / 2 - s(20), buttonHeight}), Value(kLocalButton));
    local->isDefault = true;
    local->wrapCaption = true;
    local->create();
    local->setSlot(gui::SlotKind::Activate, [&](const Value&, const Value&, gui::Part&) {
        result = "l";
        done = true;
    });
    auto network =
        gui::make<gui::PushButton>(at(&da, {W / 2 + s(10), s(10)}, {W / 2 - s(20), buttonHeight}), Value(kNetworkButton));
    network->wrapCaption = true;
    network->create();
    network->setSlot(gui::SlotKind::Activate, [&](const Value&, const Value&, gui::Part&) {
        result = "n";
        done = true;
    });

    // Shown modal to the console window, the local-mode button focused.
    dlg->show();
    dlg->setModalState(2);
    gui::setFocus(local.get());

    // Until a button or a mode key has chosen.
    auto close = [&] {
        dlg->setModalState(1);
        dlg->destroy();
    };
    try {
        while (!done) {
            gui::Event e = gui::nextEvent();
            if (e.isKey()) {
                const int k = e.key();
                if (k == 'L' || k == 'N' || k == 'l' || k == 'n' || k == 'O' || k == 'T') {
                    result = std::string(1, char(k));
                    done = true;
                } else if (const auto font = fontForKey(k)) {
                    const char* face = *font;
                    if (face) {
                        settings().cBFont.set(face);
                    } else {
                        // No font: the dialogs use the toolkit's default.
                        settings().cBFont.release();
                        settings().cBFont.declare();
                    }
                }
            }
            gui::dispatch(e);
        }
    } catch (...) {
        close();
        throw;
    }
    // The dialog closed; the key or button chosen.
    close();
    return result;
}

}  // namespace qvrx
