#include "platform/gui/screencolormap.h"

#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QPlatformSurfaceEvent>
#include <QWindow>

#ifdef QVRX_HAVE_XCB
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#include <cstdint>
#include <cstdlib>
#endif

namespace qvrx::gui {

namespace {

#ifdef QVRX_HAVE_XCB
// Gives the window the colormap of its screen when it has the screen's visual (a window of
// another visual, e.g. one with an alpha channel, keeps the colormap made for that visual).
void useScreenColormap(xcb_connection_t* c, xcb_window_t window) {
    auto* attrs = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    if (!attrs) return;
    auto* geo = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    if (!geo) {
        std::free(attrs);
        return;
    }
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem; xcb_screen_next(&it)) {
        const xcb_screen_t* s = it.data;
        if (s->root != geo->root) continue;
        if (attrs->visual == s->root_visual && attrs->colormap != s->default_colormap) {
            const std::uint32_t value = s->default_colormap;
            xcb_change_window_attributes(c, window, XCB_CW_COLORMAP, &value);
            xcb_flush(c);
        }
        break;
    }
    std::free(geo);
    std::free(attrs);
}

class ScreenColormap : public QObject {
public:
    explicit ScreenColormap(xcb_connection_t* c) : c_(c) {}

    // Every native window Qt creates (top-level windows, popups, native child widgets) reports
    // the creation of its surface before it is first shown.
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::PlatformSurface && watched->isWindowType() &&
            static_cast<QPlatformSurfaceEvent*>(e)->surfaceEventType() == QPlatformSurfaceEvent::SurfaceCreated) {
            auto* w = static_cast<QWindow*>(watched);
            if (w->surfaceType() != QSurface::OpenGLSurface && w->surfaceType() != QSurface::VulkanSurface)
                useScreenColormap(c_, xcb_window_t(w->winId()));
        }
        return false;
    }

private:
    xcb_connection_t* c_;
};
#endif

}  // namespace

void installScreenColormap() {
#ifdef QVRX_HAVE_XCB
    static bool installed = false;
    if (installed || !qApp) return;
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection()) return;
    installed = true;
    auto* c = x11->connection();
    qApp->installEventFilter(new ScreenColormap(c));
    // Windows made before (none in the program; a test may have made some).
    for (QWindow* w : QGuiApplication::allWindows())
        if (w->handle()) useScreenColormap(c, xcb_window_t(w->winId()));
#endif
}

}  // namespace qvrx::gui
