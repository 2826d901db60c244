// qvrx-realdisplay: the program as a clerk meets it on a plain X server, checked there.
//
//   qvrx-realdisplay --out FOLDER
//
// Starts its own X server (Xvfb, 1024x768, depth 24, no window manager, no compositor; the
// display number chosen by the server through -displayfd), prepares the demo office with the
// scenario runner (scripts/demo/office.scn, as scripts/run.sh does) in FOLDER/demo, and starts the
// real program there on the xcb platform: the start sequence of src/main.cpp in this process, its
// windows on that server. A driver thread then works through the windows a clerk works in, the
// way a clerk does: keys and clicks go through the X server (the XTEST extension), so they take
// the same way as a keyboard's and a mouse's. The round starts with the check run's offer on the
// console (Ctrl held at start, so that it comes at every hour of the day), refused. It also walks
// the batch windows with their warning "A C H T U N G !", the series, the dunning dialog (a letter
// field and the fee typed after clicks into them, the first click into the dialog while it is not
// yet the active window) and, on the console, a statistics page and the conflict screen of the
// data exchange. The series is also saved while a second workstation (a process of its own on the
// same data folder, this program started with --hold) keeps the series open: while the save's
// step waits for it, the series window must show the wait's notice whole on the screen and be
// drawn anew when uncovered; after the bound the question comes, and No keeps the dialog with
// what was typed and the series table as it was.
//
// After every step the driver compares what the X server holds with what each window of the
// program drew, in the part of each window's rectangle that no window above it covers, against
// the window's own picture (QWidget::grab, taken on the program's thread while it waits), twice:
// the root window's pixels (GetImage of the root) and the screen as a user's picture of the
// display reads it (xwd -root, run as a user runs it; it reads the screen window group by window
// group where the windows are not all of the root's visual and colormap, and then shows a window
// lying within another window of the program black, however it stands on the screen). Every
// pixel must agree in both, and a window's own picture must not be of one colour (a black window
// must not pass for a black screen). A window is checked after it was shown, after a window of another client was
// laid over it and taken away again, and after a key changed a field; the message boxes the
// windows open are checked as they stand and must take their keys.
//
// The server needs time to show what the program sent, more on a busy machine: each check is
// repeated until the pictures agree, at most kDeadline of real time (the program's first start
// also builds the font cache). A window that never agrees fails the run, and FOLDER/failure holds
// the screen, the window's own picture and the reason.
//
// Exit code 0 when every check passed, 1 otherwise; the last line says how many passed and
// failed.
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegion>
#include <QTextEdit>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>
#include <xcb/xproto.h>
#include <xcb/xtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/startsequence.h"
#include "platform/gui/part.h"
#include "platform/gui/textfit.h"
#include "platform/gui/controls.h"
#include "platform/os/drives.h"
#include "platform/table/table.h"
#include "platform/term/input.h"
#include "platform/term/screen.h"
#include "platform/os/programend.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The longest a check waits for the screen to agree with the windows (real time).
constexpr auto kDeadline = std::chrono::seconds(45);

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

pid_t serverPid = 0;

void stopServer() {
    if (serverPid > 0) {
        ::kill(serverPid, SIGTERM);
        int status = 0;
        ::waitpid(serverPid, &status, 0);
        serverPid = 0;
    }
}

// A program from the search path, by its full path ("" when there is none): the programs this
// test starts are started by their path with their arguments (no shell, no lookup in the child).
std::string onPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    for (std::size_t at = 0; at <= dirs.size();) {
        const std::size_t end = std::min(dirs.find(':', at), dirs.size());
        const std::string candidate = (end > at ? dirs.substr(at, end - at) : std::string(".")) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        at = end + 1;
    }
    return {};
}

// Starts Xvfb on a display of its own choosing; returns the display's number.
int startServer() {
    const std::string server = onPath("Xvfb");
    if (server.empty()) throw Failure("Xvfb nicht gefunden (ist das Paket xvfb installiert?)");
    int fds[2];
    if (::pipe(fds) != 0) throw Failure("keine Verbindung zum X-Server (pipe)");
    const pid_t pid = ::fork();
    if (pid < 0) throw Failure("X-Server nicht zu starten (fork)");
    if (pid == 0) {
        // The server goes with this process, however it ends.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::close(fds[0]);
        if (fds[1] != 3) {
            ::dup2(fds[1], 3);
            ::close(fds[1]);
        }
        const int devnull = ::open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            ::dup2(devnull, 0);
            ::dup2(devnull, 1);
            ::dup2(devnull, 2);
        }
        const char* argv[] = {server.c_str(), "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                              "-noreset", nullptr};
        ::execv(server.c_str(), const_cast<char* const*>(argv));
        ::_exit(127);
    }
    serverPid = pid;
    ::close(fds[1]);
    std::string number;
    const auto until = Clock::now() + std::chrono::seconds(60);
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count());
        if (left <= 0 || ::poll(&p, 1, left) <= 0) break;
        char c = 0;
        if (::read(fds[0], &c, 1) != 1) break;
        if (c == '\n') {
            ::close(fds[0]);
            return std::stoi(number);
        }
        number += c;
    }
    ::close(fds[0]);
    throw Failure("Xvfb meldet keine Anzeige (ist das Paket xvfb installiert?)");
}

// Runs a program to its end with an environment variable changed; its exit code.
int runToEnd(const std::vector<std::string>& args, const char* envName, const char* envValue) {
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        ::setenv(envName, envValue, 1);
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Another workstation on the same data folder: a process of its own (this program, started with
// --hold FILE) that opens the table shared, as a colleague's invoice editor keeps the series open,
// and holds it until it is let go. Its process goes with this one, however this one ends.
class Colleague {
public:
    explicit Colleague(const fs::path& table) {
        const std::string self = fs::read_symlink("/proc/self/exe").string();
        const std::string file = table.string();
        const char* argv[] = {self.c_str(), "--hold", file.c_str(), nullptr};
        int toChild[2], fromChild[2];
        if (::pipe2(toChild, O_CLOEXEC) != 0) throw Failure("kein zweiter Arbeitsplatz (pipe)");
        if (::pipe2(fromChild, O_CLOEXEC) != 0) {
            ::close(toChild[0]);
            ::close(toChild[1]);
            throw Failure("kein zweiter Arbeitsplatz (pipe)");
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::dup2(toChild[0], 0);
            ::dup2(fromChild[1], 1);
            ::execv(self.c_str(), const_cast<char* const*>(argv));
            ::_exit(127);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        release_ = toChild[1];
        // Its word that it holds the table, at most a minute of real time (a busy machine).
        char c = 0;
        ssize_t n = -1;
        const auto until = Clock::now() + std::chrono::seconds(60);
        while (pid_ > 0) {
            pollfd p{fromChild[0], POLLIN, 0};
            const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count());
            if (left <= 0) break;
            const int ready = ::poll(&p, 1, left);
            if (ready < 0 && errno == EINTR) continue;
            if (ready > 0) n = ::read(fromChild[0], &c, 1);
            if (!(n < 0 && errno == EINTR)) break;
        }
        ::close(fromChild[0]);
        if (pid_ < 0 || n != 1 || c != 'x') {
            if (pid_ > 0) ::kill(pid_, SIGKILL);
            letGo();
            throw Failure("der zweite Arbeitsplatz hält " + file + " nicht offen");
        }
    }
    ~Colleague() { letGo(); }
    Colleague(const Colleague&) = delete;
    Colleague& operator=(const Colleague&) = delete;

    // The table let go: returns once the colleague's process has ended.
    void letGo() {
        if (release_ >= 0) ::close(release_);
        release_ = -1;
        if (pid_ > 0) {
            int status = 0;
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
        }
        pid_ = 0;
    }

private:
    pid_t pid_ = 0;
    int release_ = -1;
};

// The colleague's side (--hold FILE): the table open shared, 'x' on standard output once it is,
// held until standard input ends.
int holdOpen(const fs::path& file) {
    try {
        // The colleague's drives are the program's (its data folder then is its own one, as at
        // any workstation of the office).
        qvrx::os::loadDriveConfiguration();
        const auto table = qvrx::table::Table::open(file, qvrx::table::OpenMode::Shared);
        if (::write(1, "x", 1) != 1) return 1;
        char c;
        for (;;) {
            const ssize_t n = ::read(0, &c, 1);
            if (n == 0 || (n < 0 && errno != EINTR)) return 0;
        }
    } catch (const std::exception& e) {
        std::cerr << "FEHLER: " << file.string() << " nicht zu öffnen: " << e.what() << "\n";
        return 1;
    }
}

// The screen as a picture of the display taken with xwd -root reads it (the X utility, run as a
// user runs it). Where the windows on the screen are not all of the root window's visual and
// colormap, xwd reads the screen window group by window group, each group through its lowest
// window, and the X server hands back what covers that window as black: a window that stands
// painted in the server's picture of the root can still come out black there, and a user's
// picture of the display is this one.
QImage screenAsXwd(const std::string& xwd, int display) {
    int fds[2];
    if (::pipe(fds) != 0) throw Failure("xwd nicht zu starten (pipe)");
    const pid_t pid = ::fork();
    if (pid < 0) throw Failure("xwd nicht zu starten (fork)");
    if (pid == 0) {
        ::close(fds[0]);
        ::dup2(fds[1], 1);
        ::close(fds[1]);
        const std::string name = ":" + std::to_string(display);
        const char* argv[] = {xwd.c_str(), "-root", "-silent", "-display", name.c_str(), nullptr};
        ::execv(xwd.c_str(), const_cast<char* const*>(argv));
        ::_exit(127);
    }
    ::close(fds[1]);
    std::string data;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n > 0) data.append(buffer, std::size_t(n));
        else if (n == 0 || errno != EINTR) break;
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw Failure("xwd -root endete mit einem Fehler");
    // The dump: a header of 32-bit fields (most significant byte first), the window's name, the
    // colour table (12 bytes a colour), the pixels row by row.
    auto field = [&](int i) -> std::uint32_t {
        if (data.size() < std::size_t(4 * (i + 1))) throw Failure("xwd -root lieferte keinen vollständigen Kopf");
        const auto* b = reinterpret_cast<const unsigned char*>(data.data()) + 4 * i;
        return (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | b[3];
    };
    const std::uint32_t headerSize = field(0), format = field(2), width = field(4), height = field(5),
                        byteOrder = field(7), bitsPerPixel = field(11), bytesPerLine = field(12),
                        visualClass = field(13), redMask = field(14), greenMask = field(15), blueMask = field(16),
                        colours = field(19);
    // Z format, TrueColor or DirectColor with eight bits a colour: what a 24-bit screen gives.
    if (format != 2 || (visualClass != 4 && visualClass != 5) || redMask != 0xff0000 || greenMask != 0xff00 ||
        blueMask != 0xff || (bitsPerPixel != 24 && bitsPerPixel != 32))
        throw Failure("xwd -root lieferte ein Bild einer unerwarteten Art (Format " + std::to_string(format) +
                      ", " + std::to_string(bitsPerPixel) + " Bit je Bildpunkt)");
    const std::size_t start = std::size_t(headerSize) + std::size_t(colours) * 12;
    const std::size_t bytes = bitsPerPixel / 8;
    if (bytesPerLine < width * bytes || data.size() < start + std::size_t(bytesPerLine) * height)
        throw Failure("xwd -root lieferte zu wenige Bildpunkte");
    QImage image(int(width), int(height), QImage::Format_RGB32);
    for (std::uint32_t y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const unsigned char*>(data.data()) + start + std::size_t(y) * bytesPerLine;
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(int(y)));
        for (std::uint32_t x = 0; x < width; ++x) {
            const unsigned char* p = row + x * bytes;
            std::uint32_t v = 0;
            for (std::size_t k = 0; k < bytes; ++k)
                v |= std::uint32_t(p[k]) << (8 * (byteOrder == 0 ? k : bytes - 1 - k));
            out[x] = 0xff000000u | (v & 0xffffff);
        }
    }
    return image;
}

// Runs f on the program's thread (in whichever of its waits or loops comes next) and returns its
// result.
template <class F>
auto onProgramThread(F f) -> decltype(f()) {
    using R = decltype(f());
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(f));
    auto result = task->get_future();
    QMetaObject::invokeMethod(qApp, [task] { (*task)(); }, Qt::QueuedConnection);
    if (result.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
        throw Failure("das Programm nimmt seit 60 s keine Ereignisse an");
    return result.get();
}

// A window of the program as it drew itself.
struct Drawn {
    xcb_window_t id = 0;
    std::string title;
    bool box = false;
    QImage picture;
};

std::vector<Drawn> drawnWindows() {
    return onProgramThread([] {
        std::vector<Drawn> out;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->isVisible() || w->isMinimized() || !w->windowHandle()) continue;
            Drawn d;
            d.id = xcb_window_t(w->winId());
            d.title = w->windowTitle().toStdString();
            d.box = qobject_cast<QMessageBox*>(w) != nullptr;
            d.picture = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
            out.push_back(std::move(d));
        }
        return out;
    });
}

class XServer {
public:
    explicit XServer(int number) : number_(number), xwd_(onPath("xwd")) {
        if (xwd_.empty()) throw Failure("xwd nicht gefunden (ist das Paket x11-apps installiert?)");
        const std::string name = ":" + std::to_string(number);
        conn_ = xcb_connect(name.c_str(), nullptr);
        if (!conn_ || xcb_connection_has_error(conn_)) throw Failure("keine Verbindung zur Anzeige " + name);
        const xcb_setup_t* setup = xcb_get_setup(conn_);
        screen_ = xcb_setup_roots_iterator(setup).data;
        minKeycode_ = setup->min_keycode;
        const int count = setup->max_keycode - setup->min_keycode + 1;
        auto* map = xcb_get_keyboard_mapping_reply(
            conn_, xcb_get_keyboard_mapping(conn_, setup->min_keycode, std::uint8_t(count)), nullptr);
        if (!map) throw Failure("Tastaturbelegung der Anzeige nicht lesbar");
        perKeycode_ = map->keysyms_per_keycode;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
        keysyms_.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(map));
        std::free(map);
    }
    ~XServer() {
        if (conn_) xcb_disconnect(conn_);
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    int width() const { return screen_->width_in_pixels; }
    int height() const { return screen_->height_in_pixels; }

    // The whole screen as the server holds it.
    QImage screen() {
        auto* reply = xcb_get_image_reply(conn_,
                                          xcb_get_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, screen_->root, 0, 0,
                                                        std::uint16_t(width()), std::uint16_t(height()), ~0u),
                                          nullptr);
        if (!reply) throw Failure("der Bildschirm ist nicht zu lesen (GetImage)");
        const int bytes = xcb_get_image_data_length(reply);
        if (bytes != width() * height() * 4) {
            std::free(reply);
            throw Failure("der Bildschirm hat nicht 32 Bit je Bildpunkt");
        }
        QImage image(xcb_get_image_data(reply), width(), height(), width() * 4, QImage::Format_RGB32);
        QImage copy = image.copy();
        std::free(reply);
        return copy;
    }

    // The whole screen as a user's picture of the display (xwd -root) reads it.
    QImage screenshot() { return screenAsXwd(xwd_, number_); }

    // The viewable windows on the root, from the bottom up, with their places.
    struct Placed {
        xcb_window_t id;
        QRect rect;
    };
    std::vector<Placed> stack() {
        std::vector<Placed> out;
        auto* tree = xcb_query_tree_reply(conn_, xcb_query_tree(conn_, screen_->root), nullptr);
        if (!tree) return out;
        const xcb_window_t* kids = xcb_query_tree_children(tree);
        const int n = xcb_query_tree_children_length(tree);
        for (int i = 0; i < n; ++i) {
            auto* attrs = xcb_get_window_attributes_reply(conn_, xcb_get_window_attributes(conn_, kids[i]), nullptr);
            auto* geo = xcb_get_geometry_reply(conn_, xcb_get_geometry(conn_, kids[i]), nullptr);
            if (attrs && geo && attrs->map_state == XCB_MAP_STATE_VIEWABLE)
                out.push_back({kids[i], QRect(geo->x, geo->y, geo->width + 2 * geo->border_width,
                                              geo->height + 2 * geo->border_width)});
            std::free(attrs);
            std::free(geo);
        }
        std::free(tree);
        return out;
    }

    // A window of another client over the given place, filled with one colour; 0 until taken away.
    xcb_window_t cover(const QRect& r, std::uint32_t colour) {
        const xcb_window_t id = xcb_generate_id(conn_);
        const std::uint32_t values[] = {colour, 1};
        xcb_create_window(conn_, XCB_COPY_FROM_PARENT, id, screen_->root, std::int16_t(r.x()), std::int16_t(r.y()),
                          std::uint16_t(r.width()), std::uint16_t(r.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(conn_, id);
        xcb_flush(conn_);
        return id;
    }
    void uncover(xcb_window_t id) {
        xcb_destroy_window(conn_, id);
        xcb_flush(conn_);
    }

    // The keyboard's input to the window (as a click on it would give it).
    void focus(xcb_window_t id) {
        xcb_set_input_focus(conn_, XCB_INPUT_FOCUS_POINTER_ROOT, id, XCB_CURRENT_TIME);
        xcb_flush(conn_);
    }

    // One key, as a keyboard sends it: press and release, with Shift or Alt held where asked.
    void key(xcb_keysym_t sym, bool alt = false) {
        auto [code, shift] = keycode(sym);
        const std::uint8_t shiftCode = keycode(0xffe1).first, altCode = keycode(0xffe9).first;
        if (alt) fake(XCB_KEY_PRESS, altCode);
        if (shift) fake(XCB_KEY_PRESS, shiftCode);
        fake(XCB_KEY_PRESS, code);
        fake(XCB_KEY_RELEASE, code);
        if (shift) fake(XCB_KEY_RELEASE, shiftCode);
        if (alt) fake(XCB_KEY_RELEASE, altCode);
        xcb_flush(conn_);
    }

    void click(QPoint at) {
        pointer(at);
        xcb_test_fake_input(conn_, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(conn_, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(conn_);
    }
    void pointer(QPoint at) {
        xcb_test_fake_input(conn_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, screen_->root, std::int16_t(at.x()),
                            std::int16_t(at.y()), 0);
        xcb_flush(conn_);
    }

private:
    void fake(std::uint8_t type, std::uint8_t code) {
        xcb_test_fake_input(conn_, type, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    }
    std::pair<std::uint8_t, bool> keycode(xcb_keysym_t sym) const {
        for (std::size_t i = 0; i < keysyms_.size(); ++i) {
            const std::size_t column = i % perKeycode_;
            if (keysyms_[i] == sym && column < 2) return {std::uint8_t(minKeycode_ + i / perKeycode_), column == 1};
        }
        throw Failure("die Tastatur der Anzeige hat keine Taste für das Zeichen " + std::to_string(sym));
    }

    int number_;
    std::string xwd_;
    xcb_connection_t* conn_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
    std::uint8_t minKeycode_ = 8;
    std::uint8_t perKeycode_ = 1;
    std::vector<xcb_keysym_t> keysyms_;
};

constexpr xcb_keysym_t kReturn = 0xff0d, kEscape = 0xff1b;
constexpr xcb_keysym_t fkey(int n) { return xcb_keysym_t(0xffbe + n - 1); }

// The clerk's round and its checks.
class Round {
public:
    Round(XServer& display, fs::path failures) : x_(display), failures_(std::move(failures)) {}

    int passed = 0;
    int failed = 0;

    // Every window of the program stands on the screen as it drew itself (see the head of the
    // file); `step` names the moment in a failure.
    void check(const std::string& step) {
        std::string why;
        const auto until = Clock::now() + kDeadline;
        for (;;) {
            why = mismatch();
            if (why.empty()) {
                ++passed;
                std::cout << "  ok: " << step << "\n" << std::flush;
                return;
            }
            if (Clock::now() > until) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
        fail(step + ": " + why);
    }

    // A window of another client laid over the topmost window of the program and taken away
    // again: what it covered is drawn again.
    void coverAndUncover(const std::string& step) {
        const Drawn top = topmost();
        const QRect place = placeOf(top.id);
        const QRect over(place.x() + place.width() / 6, place.y() + place.height() / 6, place.width() * 2 / 3,
                         place.height() * 2 / 3);
        const xcb_window_t cover = x_.cover(over, 0xff00ff);
        // Until the server shows the cover.
        waitUntil("die Abdeckung erscheint", [&] {
            const QImage s = x_.screen();
            return (s.pixel(over.center()) & 0xffffff) == 0xff00ff;
        });
        x_.uncover(cover);
        check(step + " (abgedeckt und wieder aufgedeckt)");
    }

    // Waits until the console window shows the text on one of its rows (or, gone, on none).
    void awaitConsole(const std::string& text, bool gone = false) {
        waitUntil("die Konsole zeigt \"" + text + "\"" + (gone ? " nicht mehr" : ""), [&] {
            return gone != onProgramThread([text] {
                const qvrx::term::Screen& s = qvrx::term::appScreen();
                for (int r = 0; r < s.rows(); ++r)
                    if (s.text(r, 0, s.cols()).find(text) != std::string::npos) return true;
                return false;
            });
        });
    }
    void awaitConsoleGone(const std::string& text) { awaitConsole(text, true); }

    // A menu's key typed on the console until the console shows what it leads to. A key that
    // meets the menu before it waits is gone (the menu drops keys typed ahead while a routine ran,
    // as a clerk's are): when the key has left the program's queue and the menu still waits
    // without showing it, it is typed again, as a clerk types it again.
    void menuKey(xcb_window_t console, const std::string& keys, const std::string& shows) {
        auto showing = [&] {
            return onProgramThread([shows] {
                const qvrx::term::Screen& s = qvrx::term::appScreen();
                for (int r = 0; r < s.rows(); ++r)
                    if (s.text(r, 0, s.cols()).find(shows) != std::string::npos) return true;
                return false;
            });
        };
        const auto until = Clock::now() + kDeadline;
        type(console, keys);
        auto typed = Clock::now();
        while (!showing()) {
            if (Clock::now() > until)
                throw Failure("nach " + std::to_string(kDeadline.count()) + " s nicht: die Konsole zeigt \"" + shows + "\"");
            const bool taken = onProgramThread([] { return !qvrx::term::input().pending(); });
            if (taken && Clock::now() - typed > std::chrono::seconds(5)) {
                type(console, keys);
                typed = Clock::now();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
    }

    // A key typed into the window's field that has the keyboard focus (one clicked into first
    // where none has it or it is not the one holding `holding`) changes what the field holds;
    // then the window is checked.
    void keyChangesField(xcb_window_t window, const std::string& keys, const std::string& step,
                         const std::string& holding = {}) {
        if (const auto at = fieldToClick(window, holding)) {
            // The click gives the window the keyboard as well: the keys follow it as typed.
            x_.click(*at);
            x_.pointer(QPoint(x_.width() - 1, x_.height() - 1));
            waitUntil("ein Feld hat nach dem Klick den Fokus (" + step + ")", [&] {
                return !fieldToClick(window, holding) && onProgramThread([] { return QApplication::activeWindow() != nullptr; });
            });
            const std::string before = focusedText();
            for (char c : keys) x_.key(xcb_keysym_t(static_cast<unsigned char>(c)));
            awaitChange(before, keys, step);
        } else {
            const std::string before = focusedText();
            type(window, keys);
            awaitChange(before, keys, step);
        }
        check(step + " nach einer Taste im Feld");
    }

    // A click into the window's entry field that the program names `name` (as a scenario names
    // it), then the keys typed as a clerk types them once the caret stands in the field: they
    // reach that field, inserted where the click put the caret, whichever part of the window had
    // the program's keyboard before. Then the window is checked.
    void clickAndType(xcb_window_t window, const std::string& name, const std::string& keys, const std::string& step) {
        const auto field = fieldNamed(window, name);
        if (!field) throw Failure("kein Eingabefeld \"" + name + "\" im Fenster (" + step + ")");
        const std::string before = field->second;
        clickInto(window, name, step);
        for (char c : keys) x_.key(xcb_keysym_t(static_cast<unsigned char>(c)));
        waitUntil("die Tasten \"" + keys + "\" stehen im Feld \"" + name + "\" (" + step + ", vorher \"" + before + "\")",
                  [&] {
                      const auto now = fieldNamed(window, name);
                      if (!now || now->second.size() != before.size() + keys.size()) return false;
                      for (std::size_t at = 0; at <= before.size(); ++at)
                          if (now->second == before.substr(0, at) + keys + before.substr(at)) return true;
                      return false;
                  });
        check(step + " nach Tasten im Feld \"" + name + "\"");
    }

    // A click into the window's entry field named `name`, until the window is the active one and
    // the caret stands in that field (what a clerk sees before typing).
    void clickInto(xcb_window_t window, const std::string& name, const std::string& step) {
        const auto field = fieldNamed(window, name);
        if (!field) throw Failure("kein Eingabefeld \"" + name + "\" im Fenster (" + step + ")");
        x_.click(field->first);
        x_.pointer(QPoint(x_.width() - 1, x_.height() - 1));
        waitUntil("das Feld \"" + name + "\" hat nach dem Klick die Schreibmarke (" + step + ")", [&] {
            return onProgramThread([window, name] {
                QWidget* f = QApplication::focusWidget();
                return f && QApplication::activeWindow() && xcb_window_t(f->window()->winId()) == window &&
                       partName(f) == name;
            });
        });
    }

    // The window's entry fields as they stand: each one's name (as the program names it) and text.
    std::vector<std::pair<std::string, std::string>> fieldsOf(xcb_window_t window) {
        return onProgramThread([window] {
            std::vector<std::pair<std::string, std::string>> out;
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (xcb_window_t(w->winId()) != window) continue;
                for (QWidget* e : w->findChildren<QWidget*>()) {
                    if (!e->isVisible()) continue;
                    if (auto* line = qobject_cast<QLineEdit*>(e)) out.emplace_back(partName(e), line->text().toStdString());
                    else if (auto* text = qobject_cast<QPlainTextEdit*>(e))
                        out.emplace_back(partName(e), text->toPlainText().toStdString());
                }
            }
            return out;
        });
    }

    // A wait's notice ("Bitte warten: ...") on the window as the program shows it: its text, the
    // text its control shows, where it stands on the screen, and what the window's texts have
    // wrong while it stands ("" when nothing); nullopt when the window shows no notice.
    struct Notice {
        std::string caption, shown, findings;
        QRect place;
    };
    std::optional<Notice> noticeOn(xcb_window_t window) {
        return onProgramThread([window]() -> std::optional<Notice> {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (xcb_window_t(w->winId()) != window) continue;
                for (QWidget* e : w->findChildren<QWidget*>()) {
                    auto* line = dynamic_cast<qvrx::gui::Static*>(qvrx::gui::Part::fromWidget(e));
                    if (!e->isVisible() || !line || line->widget() != e || line->caption().rfind("Bitte warten:", 0) != 0)
                        continue;
                    Notice n;
                    n.caption = line->caption();
                    qvrx::gui::ShownText shown;
                    if (qvrx::gui::shownText(*line, shown)) n.shown = shown.text;
                    n.place = QRect(e->mapToGlobal(QPoint(0, 0)), e->size());
                    if (qvrx::gui::Part* top = line->topLevel())
                        for (const auto& f : qvrx::gui::checkTexts(*top)) n.findings += f.describe() + "\n";
                    return n;
                }
            }
            return std::nullopt;
        });
    }

    // The text of the program's message box with that window.
    std::string boxText(xcb_window_t id) {
        return onProgramThread([id] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(w); box && xcb_window_t(w->winId()) == id)
                    return box->text().toStdString();
            return std::string();
        });
    }

    // True while the program shows a window whose title contains `title` (a message box when `box`).
    bool showing(const std::string& title, bool box = false) {
        for (const auto& w : windows())
            if (w.title.find(title) != std::string::npos && (!box || w.box)) return true;
        return false;
    }

    // Where the window stands on the screen (empty when it is not on it).
    QRect place(xcb_window_t id) { return placeOf(id); }

    // True when the place lies on the screen and no window above the window lies on it.
    bool uncovered(xcb_window_t id, const QRect& r) {
        if (!QRect(0, 0, x_.width(), x_.height()).contains(r)) return false;
        const auto stack = x_.stack();
        bool above = false;
        for (const auto& p : stack) {
            if (above && p.rect.intersects(r)) return false;
            if (p.id == id) above = true;
        }
        return above;
    }

    // The text of the window's entry field that the program names `name`, as it stands.
    std::string fieldText(xcb_window_t window, const std::string& name) {
        const auto field = fieldNamed(window, name);
        if (!field) throw Failure("kein Eingabefeld \"" + name + "\" im Fenster");
        return field->second;
    }

    void awaitChange(const std::string& before, const std::string& keys, const std::string& step) {
        waitUntil("die Tasten \"" + keys + "\" kommen im Feld an (" + step + ")",
                  [&] { return focusedText() != before; });
    }

    // Waits until the program shows a window whose title contains `title` (a message box when
    // `box`); its id.
    xcb_window_t awaitWindow(const std::string& title, bool box = false) {
        xcb_window_t id = 0;
        waitUntil("das Fenster \"" + title + "\" erscheint", [&] {
            for (const auto& w : windows())
                if (w.title.find(title) != std::string::npos && (!box || w.box)) {
                    id = w.id;
                    return placeOf(id).isValid();
                }
            return false;
        });
        return id;
    }

    void awaitGone(const std::string& title) {
        waitUntil("das Fenster \"" + title + "\" geht", [&] {
            for (const auto& w : windows())
                if (w.title.find(title) != std::string::npos) return false;
            return true;
        });
    }

    // A key into the window (its keyboard input given to it first).
    void key(xcb_window_t window, xcb_keysym_t sym, bool alt = false) {
        x_.focus(window);
        x_.key(sym, alt);
    }
    void type(xcb_window_t window, const std::string& text) {
        x_.focus(window);
        for (char c : text) x_.key(xcb_keysym_t(static_cast<unsigned char>(c)));
    }

    // Clicks the push button with that caption (without its access mark) in the window.
    void press(xcb_window_t window, const std::string& caption) {
        const std::optional<QPoint> at = onProgramThread([window, caption]() -> std::optional<QPoint> {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (xcb_window_t(w->winId()) != window) continue;
                for (QPushButton* b : w->findChildren<QPushButton*>()) {
                    if (!b->isVisible() || b->text().remove('&').toStdString() != caption) continue;
                    return b->mapToGlobal(b->rect().center());
                }
            }
            return std::nullopt;
        });
        if (!at) throw Failure("keine Schaltfläche \"" + caption + "\" im Fenster");
        x_.click(*at);
        // The pointer away again, so that no button stays lit under it.
        x_.pointer(QPoint(x_.width() - 1, x_.height() - 1));
    }

    // The text of the entry field that has the keyboard focus ("" when none has).
    std::string focusedText() {
        return onProgramThread([] {
            QWidget* f = QApplication::focusWidget();
            if (auto* e = qobject_cast<QLineEdit*>(f)) return e->text().toStdString();
            if (auto* e = qobject_cast<QPlainTextEdit*>(f)) return e->toPlainText().toStdString();
            if (auto* e = qobject_cast<QTextEdit*>(f)) return e->toPlainText().toStdString();
            return std::string();
        });
    }

    // Where the keyboard's input stands in the window: nullopt when an entry field of the window
    // has the focus (and holds `holding`, where given); otherwise the place a click brings it to:
    // the entry field that holds `holding`, or the window's first empty entry field (a field
    // with room for the key).
    std::optional<QPoint> fieldToClick(xcb_window_t window, const std::string& holding = {}) {
        return onProgramThread([window, holding]() -> std::optional<QPoint> {
            const QString wanted = QString::fromStdString(holding);
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (xcb_window_t(w->winId()) != window) continue;
                // The window's focus widget, also while the window is not the active one.
                QWidget* f = w->focusWidget();
                auto* line = qobject_cast<QLineEdit*>(f);
                if ((line && (wanted.isEmpty() || line->text().contains(wanted))) ||
                    (wanted.isEmpty() && (qobject_cast<QPlainTextEdit*>(f) || qobject_cast<QTextEdit*>(f))))
                    return std::nullopt;
                for (QLineEdit* e : w->findChildren<QLineEdit*>())
                    if (e->isVisible() && e->isEnabled() && !e->isReadOnly() && e->text().size() < e->maxLength() &&
                        (wanted.isEmpty() ? e->text().trimmed().isEmpty() : e->text().contains(wanted)))
                        return e->mapToGlobal(e->rect().center());
            }
            return std::nullopt;
        });
    }

    // The name the program gives the part a widget belongs to (its cargo, the first element of
    // an array cargo), as a scenario names it.
    static std::string partName(const QWidget* w) {
        const qvrx::gui::Part* p = qvrx::gui::Part::fromWidget(w);
        if (!p) return {};
        const qvrx::Value c = p->cargo.isArray() && p->cargo.arrayLen() > 0 ? p->cargo.at(1) : p->cargo;
        return c.isString() ? c.str() : std::string();
    }

    // The middle of the window's entry field named `name` on the screen, and its text.
    std::optional<std::pair<QPoint, std::string>> fieldNamed(xcb_window_t window, const std::string& name) {
        return onProgramThread([window, name]() -> std::optional<std::pair<QPoint, std::string>> {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (xcb_window_t(w->winId()) != window) continue;
                for (QWidget* e : w->findChildren<QWidget*>()) {
                    if (!e->isVisible() || partName(e) != name) continue;
                    if (auto* line = qobject_cast<QLineEdit*>(e))
                        return std::pair{e->mapToGlobal(e->rect().center()), line->text().toStdString()};
                    if (auto* text = qobject_cast<QPlainTextEdit*>(e))
                        return std::pair{e->mapToGlobal(e->rect().center()), text->toPlainText().toStdString()};
                }
            }
            return std::nullopt;
        });
    }

    // Leaves the window with Esc; a question it asks on the way (a window of the program that
    // comes up over it) is checked on the screen and answered with its preselected button (Enter)
    // or the key given, until the window is gone.
    void leave(xcb_window_t window, const std::string& title, const std::string& step, xcb_keysym_t answer = kReturn) {
        std::vector<xcb_window_t> before;
        for (const auto& w : windows()) before.push_back(w.id);
        key(window, kEscape);
        auto lastKey = Clock::now();
        const auto until = Clock::now() + kDeadline;
        for (;;) {
            bool open = false;
            std::optional<Listed> question;
            for (const auto& w : windows()) {
                if (w.id == window) open = true;
                else if (std::find(before.begin(), before.end(), w.id) == before.end()) question = w;
            }
            if (!open) return;
            if (question) {
                check(step + ": Rückfrage \"" + question->title + "\"");
                key(question->id, answer);
                awaitGoneId(question->id, question->title);
                lastKey = Clock::now();
            } else if (Clock::now() - lastKey > std::chrono::seconds(3)) {
                // Left standing after its question: Esc once more.
                key(window, kEscape);
                lastKey = Clock::now();
            }
            if (Clock::now() > until) throw Failure("das Fenster \"" + title + "\" lässt sich nicht mit Esc verlassen");
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
    }

    void awaitGoneId(xcb_window_t id, const std::string& title) {
        waitUntil("die Rückfrage \"" + title + "\" nimmt ihre Taste an und geht", [&] {
            for (const auto& w : windows())
                if (w.id == id) return false;
            return true;
        });
    }

    // Waits, at most kDeadline of real time, until `done` holds.
    void waitUntil(const std::string& what, const std::function<bool()>& done) {
        const auto until = Clock::now() + kDeadline;
        while (!done()) {
            if (Clock::now() > until) throw Failure("nach " + std::to_string(kDeadline.count()) + " s nicht: " + what);
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
    }

    void fail(const std::string& reason) {
        ++failed;
        std::cerr << "  FEHLER: " << reason << "\n" << std::flush;
        std::error_code ec;
        fs::create_directories(failures_, ec);
        const std::string n = std::to_string(failed);
        x_.screen().save(QString::fromStdString((failures_ / ("bildschirm-" + n + ".png")).string()));
        try {
            x_.screenshot().save(QString::fromStdString((failures_ / ("xwd-" + n + ".png")).string()));
        } catch (const Failure&) {
        }
        const auto now = drawnWindows();
        int k = 0;
        for (const auto& w : now)
            w.picture.save(QString::fromStdString((failures_ / ("fenster-" + n + "-" + std::to_string(++k) + ".png")).string()));
        if (FILE* f = std::fopen((failures_ / "gruende.txt").c_str(), "a")) {
            std::fprintf(f, "%s\n", reason.c_str());
            std::fclose(f);
        }
    }

private:
    struct Listed {
        xcb_window_t id;
        std::string title;
        bool box;
    };
    std::vector<Listed> windows() {
        return onProgramThread([] {
            std::vector<Listed> out;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isVisible() && !w->isMinimized() && w->windowHandle())
                    out.push_back({xcb_window_t(w->winId()), w->windowTitle().toStdString(),
                                   qobject_cast<QMessageBox*>(w) != nullptr});
            return out;
        });
    }

    QRect placeOf(xcb_window_t id) {
        for (const auto& p : x_.stack())
            if (p.id == id) return p.rect;
        return {};
    }

    Drawn topmost() {
        const auto drawn = drawnWindows();
        const auto stack = x_.stack();
        for (auto it = stack.rbegin(); it != stack.rend(); ++it)
            for (const auto& d : drawn)
                if (d.id == it->id) return d;
        throw Failure("kein Fenster des Programms auf dem Bildschirm");
    }

    // "" when every window of the program agrees, where it is not covered, with the screen as the
    // server holds it and with the screen as xwd -root reads it; otherwise what does not.
    std::string mismatch() {
        const auto drawn = drawnWindows();
        const auto stack = x_.stack();
        for (const auto& d : drawn) {
            // A window's own picture of one colour would let a black screen pass for it.
            if (!d.picture.isNull() && oneColour(d.picture))
                return "\"" + d.title + "\" zeichnet sich selbst einfarbig";
        }
        if (auto why = compare(drawn, stack, x_.screen(), "auf dem Bildschirm"); !why.empty()) return why;
        return compare(drawn, stack, x_.screenshot(), "im Bildschirmfoto (xwd -root)");
    }

    static bool oneColour(const QImage& picture) {
        const QRgb first = picture.pixel(0, 0) & 0xffffff;
        for (int y = 0; y < picture.height(); ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
            for (int x = 0; x < picture.width(); ++x)
                if ((row[x] & 0xffffff) != first) return false;
        }
        return true;
    }

    static std::string compare(const std::vector<Drawn>& drawn, const std::vector<XServer::Placed>& stack,
                               const QImage& shown, const std::string& where) {
        const QRect whole(0, 0, shown.width(), shown.height());
        for (const auto& d : drawn) {
            std::size_t at = stack.size();
            for (std::size_t i = 0; i < stack.size(); ++i)
                if (stack[i].id == d.id) at = i;
            if (at == stack.size()) return "\"" + d.title + "\" ist nicht auf dem Bildschirm";
            const QRect place = stack[at].rect;
            if (place.size() != d.picture.size())
                return "\"" + d.title + "\" ist auf dem Bildschirm " + std::to_string(place.width()) + "x" +
                       std::to_string(place.height()) + " groß, gezeichnet " + std::to_string(d.picture.width()) +
                       "x" + std::to_string(d.picture.height());
            QRegion seen = QRegion(place) & QRegion(whole);
            for (std::size_t j = at + 1; j < stack.size(); ++j) seen -= QRegion(stack[j].rect);
            long differing = 0, black = 0;
            QPoint first;
            for (const QRect& r : seen) {
                for (int y = r.top(); y <= r.bottom(); ++y) {
                    const auto* screenRow = reinterpret_cast<const QRgb*>(shown.constScanLine(y));
                    const auto* ownRow = reinterpret_cast<const QRgb*>(d.picture.constScanLine(y - place.y()));
                    for (int x = r.left(); x <= r.right(); ++x) {
                        if (((screenRow[x] ^ ownRow[x - place.x()]) & 0xffffff) == 0) continue;
                        if ((screenRow[x] & 0xffffff) == 0) ++black;
                        if (differing++ == 0) first = QPoint(x, y);
                    }
                }
            }
            if (differing > 0)
                return "\"" + d.title + "\": " + std::to_string(differing) + " Bildpunkte " + where +
                       " anders als gezeichnet (davon " + std::to_string(black) + " schwarz), der erste bei (" +
                       std::to_string(first.x()) + ", " + std::to_string(first.y()) + ")";
        }
        return {};
    }

    XServer& x_;
    fs::path failures_;
};

// A window opened from the case form by its button: shown, covered and uncovered, left.
void roundThrough(Round& round, xcb_window_t form, const std::string& button, const std::string& title,
                  xcb_keysym_t answer = kReturn) {
    round.press(form, button);
    const xcb_window_t w = round.awaitWindow(title);
    round.check("\"" + button + "\": " + title);
    round.coverAndUncover("\"" + button + "\"");
    round.leave(w, title, "\"" + button + "\"", answer);
    round.check("zurück in der Bestattungs-Maske nach \"" + button + "\"");
}

// A window opened from the case form by its button, worked in: shown, covered and uncovered, a
// key into its field, left with Esc (its questions checked and answered with their preselected
// button).
void workIn(Round& round, xcb_window_t form, const std::string& button, const std::string& title,
            const std::string& keys) {
    round.press(form, button);
    const xcb_window_t w = round.awaitWindow(title);
    round.check("\"" + button + "\": " + title);
    round.coverAndUncover("\"" + button + "\"");
    round.keyChangesField(w, keys, "\"" + button + "\"");
    round.leave(w, title, "\"" + button + "\"");
}

// After a batch window was left with its entries kept: the warning before the posting
// ("A C H T U N G !"), taken with Enter, and the box that reports the posting.
void postBatch(Round& round, const std::string& button) {
    const xcb_window_t warning = round.awaitWindow("A C H T U N G !");
    round.check("\"" + button + "\": Warnung \"A C H T U N G !\"");
    round.coverAndUncover("\"" + button + "\": Warnung \"A C H T U N G !\"");
    round.key(warning, kReturn);
    round.awaitGoneId(warning, "A C H T U N G !");
    const xcb_window_t report = round.awaitWindow("Programm STAPEL-EINGABE", true);
    round.check("\"" + button + "\": Meldung der Buchung");
    round.key(report, kReturn);
    round.awaitGoneId(report, "Programm STAPEL-EINGABE");
    round.check("zurück in der Bestattungs-Maske nach \"" + button + "\"");
}

// The bytes of a file as they stand.
std::string bytesOf(const fs::path& file) {
    std::string data;
    if (FILE* f = std::fopen(file.c_str(), "rb")) {
        char buffer[1 << 16];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) data.append(buffer, n);
        std::fclose(f);
    }
    if (data.empty()) throw Failure(file.string() + " ist nicht zu lesen");
    return data;
}

std::string shownFields(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string out;
    for (const auto& [name, text] : fields) out += (out.empty() ? "" : ", ") + name + "=\"" + text + "\"";
    return out;
}

// The series saved while another workstation keeps the series open (as a colleague's invoice
// editor does). The save's step waits for the series a bounded while: meanwhile the series window
// in front of the clerk shows what it waits for - on the screen, whole, with its bound, on no
// control - and is drawn anew when a window covered it. After the bound the step is given back
// and the clerk asked whether to try again; No keeps the dialog as it was with what was typed,
// and the series stands as before, also once the dialog is left without saving.
void seriesSaveWaitsForAnotherWorkstation(Round& round, xcb_window_t form, const fs::path& office) {
    const fs::path serie = office / "c" / "XOTR" / "serie.dbf";
    const std::string stored = bytesOf(serie);
    const std::string title = "Serien von Artikeln/Leistungen bearbeiten";
    round.press(form, "Serie");
    const xcb_window_t series = round.awaitWindow(title);
    round.keyChangesField(series, "7", "Serie neben einem zweiten Arbeitsplatz");
    const auto typed = round.fieldsOf(series);
    const QRect standing = round.place(series);

    Colleague colleague(serie);
    round.key(series, kEscape);
    const xcb_window_t store = round.awaitWindow("Programm SERIE FÜR RECHNUNG beenden.", true);
    round.type(store, "j");
    round.awaitGoneId(store, "Änderungen speichern?");

    // While the save waits: the notice on the series window.
    std::optional<Round::Notice> notice;
    round.waitUntil("das Serienfenster zeigt, worauf das Speichern wartet", [&] {
        notice = round.noticeOn(series);
        if (!notice && round.showing("Serie speichern", true))
            throw Failure("die Rückfrage nach der Wartezeit kam, ohne dass das Serienfenster das Warten zeigte");
        return notice.has_value();
    });
    const std::string expected = "Bitte warten: Die Serie wird an einem anderen Arbeitsplatz gehalten (höchstens 20 Sekunden)";
    if (notice->caption.rfind(expected, 0) != 0)
        throw Failure("der Hinweis im Serienfenster lautet \"" + notice->caption + "\", erwartet \"" + expected + " ...\"");
    if (notice->shown != notice->caption)
        throw Failure("der Hinweis im Serienfenster zeigt nur \"" + notice->shown + "\" von \"" + notice->caption + "\"");
    if (!notice->findings.empty()) throw Failure("Text im Serienfenster nicht lesbar, während es wartet:\n" + notice->findings);
    if (!round.place(series).contains(notice->place) || !round.uncovered(series, notice->place))
        throw Failure("der Hinweis im Serienfenster steht nicht ganz und frei auf dem Bildschirm");
    round.check("Serie wartet beim Speichern: Hinweis im Fenster");
    round.coverAndUncover("Serie wartet beim Speichern");
    // Both checks were made while it waited: the notice stands on.
    if (!round.noticeOn(series))
        throw Failure("die Wartezeit war um, bevor das wartende Serienfenster auf dem Bildschirm geprüft war");

    // After the bound: the question, asked after the step was given back.
    const xcb_window_t again = round.awaitWindow("Serie speichern", true);
    const std::string asked = round.boxText(again);
    if (asked.find("Die Serie ist an einem anderen Arbeitsplatz geöffnet") == std::string::npos ||
        asked.find("Nochmal versuchen?") == std::string::npos)
        throw Failure("die Rückfrage nach der Wartezeit lautet \"" + asked + "\"");
    if (round.noticeOn(series)) throw Failure("der Hinweis steht noch im Serienfenster, während gefragt wird");
    round.check("Serie: Rückfrage \"Nochmal versuchen?\"");
    round.type(again, "n");
    round.awaitGoneId(again, "Serie speichern");

    // No: the dialog as it stood, with what was typed; the series as before.
    round.check("Serie nach \"Nein\"");
    if (const auto now = round.fieldsOf(series); now != typed)
        throw Failure("nach \"Nein\" hält das Serienfenster " + shownFields(now) + ", getippt war " + shownFields(typed));
    if (round.place(series) != standing) throw Failure("nach \"Nein\" steht das Serienfenster nicht mehr, wo es stand");
    if (bytesOf(serie) != stored) throw Failure("die Serie wurde geändert, obwohl sie nicht gespeichert wurde");
    colleague.letGo();
    round.leave(series, title, "Serie ohne Speichern", 'n');
    round.check("zurück in der Bestattungs-Maske nach der Serie");
    if (bytesOf(serie) != stored) throw Failure("die Serie wurde beim Verlassen ohne Speichern geändert");
}

void clerksRound(Round& round, const fs::path& office) {
    // The check run's offer on the console, which comes before half past eight and, as here at
    // any hour, with Ctrl held at start: checked on the screen and refused with "n", as a clerk
    // starting the day refuses it.
    round.awaitConsole("Programm starten ? (j/n/a)");
    const xcb_window_t early = round.awaitWindow(" - Bestattungs-Institut Tavo Morvellink Zuzezizavo");
    round.check("Angebot des Prüflaufs auf der Konsole");
    round.type(early, "n");
    round.awaitConsoleGone("Programm starten ? (j/n/a)");
    // The start dialog over the console window.
    const xcb_window_t start = round.awaitWindow("würdevoll und nah");
    round.check("Startdialog und Konsolenfenster");
    round.coverAndUncover("Startdialog");
    // Local mode straight into the case form: first the appointments ahead on the console.
    round.type(start, "L");
    round.awaitGone("würdevoll und nah");
    round.check("Konsole mit den kommenden Terminen");
    const xcb_window_t console = round.awaitWindow(" - Bestattungs-Institut Tavo Morvellink Zuzezizavo");
    round.key(console, kReturn);

    const xcb_window_t form = round.awaitWindow("Bestattungs-Aufnahme/Pflege-Maske");
    round.check("Bestattungs-Maske");
    round.coverAndUncover("Bestattungs-Maske");

    // The appointments: shown, covered, a key in the search field, the deletion question and its
    // answer typed on the keyboard, Esc.
    round.press(form, "Term");
    const std::string term = "Eingabe/Änderung von Terminen";
    const xcb_window_t appointments = round.awaitWindow(term);
    round.check("Termine");
    round.coverAndUncover("Termine");
    const std::string before = round.focusedText();
    round.type(appointments, "1");
    {
        const auto until = Clock::now() + kDeadline;
        while (round.focusedText() == before && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(40));
        if (round.focusedText() == before) throw Failure("die Taste \"1\" kommt im Suchfeld der Termine nicht an");
    }
    round.check("Termine nach einer Taste im Suchfeld");
    round.key(appointments, fkey(9));
    const xcb_window_t question = round.awaitWindow("Datensatz löschen", true);
    round.check("Termine: Rückfrage \"Datensatz löschen\"");
    round.coverAndUncover("Rückfrage \"Datensatz löschen\"");
    round.type(question, "n");
    round.awaitGoneId(question, "Datensatz löschen");
    round.check("Termine nach \"Nein\" auf der Tastatur");
    round.leave(appointments, term, "Termine");
    round.check("zurück in der Bestattungs-Maske nach den Terminen");

    // The other windows of the case form a clerk works in.
    roundThrough(round, form, "Vers", "Versicherungsanschreiben zu Auftrag");
    // The invoice editor's closing question answered with its letter: "n" (No) closes it.
    roundThrough(round, form, "Rech", "Rechnung zu Auftrag", 'n');
    roundThrough(round, form, "Aufst", "Aufstellung zu Auftrag");
    roundThrough(round, form, "Kont", "Kontroll-Übersicht für einzelnen Auftrag");
    roundThrough(round, form, "Adr", "Eingabe/Änderung von Versicherungs-Adressen");
    roundThrough(round, form, "Leist", "Eingabe/Änderung von Artikeln und Leistungen");
    workIn(round, form, "Stapel", "Eingabe von erhaltenen Rechnungen", "1");
    postBatch(round, "Stapel");
    workIn(round, form, "Stap-V", "Eingabe von erhaltenen Versicherungs-Zahlungen", "1");
    postBatch(round, "Stap-V");
    workIn(round, form, "Serie", "Serien von Artikeln/Leistungen bearbeiten", "1");
    seriesSaveWaitsForAnotherWorkstation(round, form, office);

    // The dunning dialog, from the order control.
    round.press(form, "Kont");
    const std::string control = "Kontroll-Übersicht für einzelnen Auftrag";
    const xcb_window_t orders = round.awaitWindow(control);
    round.check("\"Kont\": " + control);
    round.press(orders, "Mahnung");
    const std::string dunningTitle = "Mahnungen zum Auftrag";
    const xcb_window_t dunning = round.awaitWindow(dunningTitle);
    round.check("Mahnungen");
    round.coverAndUncover("Mahnungen");
    // The first click in the dialog goes into the salutation of the letter: the keys typed then
    // stand in that field.
    round.clickAndType(dunning, "Block4", "Qx", "Mahnungen");
    // A fee typed into its field and the field left by a click into another one: the fee is
    // taken, and the amount block turns to the table that lists it.
    round.clickAndType(dunning, "Mahngebühr/EUR:", "5", "Mahnungen");
    round.clickInto(dunning, "Block8", "Mahnungen");
    std::string fee, amounts;
    try {
        round.waitUntil("die Gebühr 5.00 steht im Feld und in der Tabelle des Briefs", [&] {
            fee = round.fieldText(dunning, "Mahngebühr/EUR:");
            amounts = round.fieldText(dunning, "Block6");
            return fee == " 5.00" && amounts.find("Gebühr für diese Mahnung") != std::string::npos;
        });
    } catch (const Failure& e) {
        throw Failure(std::string(e.what()) + " (im Feld \"" + fee + "\", in der Tabelle \"" + amounts + "\")");
    }
    round.check("Mahnungen nach der Gebühr");
    // Leaving asks whether the edited letter is to be stored: No keeps the stored one.
    round.leave(dunning, dunningTitle, "Mahnungen", 'n');
    round.check("zurück in der Kontroll-Übersicht nach den Mahnungen");
    round.leave(orders, control, "Kont");
    round.check("zurück in der Bestattungs-Maske nach der Kontroll-Übersicht");

    // The case form closed with Esc: its question ("Das Programm sofort beenden?") answered No
    // on the keyboard leads to the main menu on the console.
    round.key(form, kEscape);
    const xcb_window_t end = round.awaitWindow("", true);
    round.check("Bestattungs-Maske: Rückfrage \"Das Programm sofort beenden?\"");
    round.coverAndUncover("Rückfrage \"Das Programm sofort beenden?\"");
    round.type(end, "n");
    round.awaitGoneId(end, "Das Programm sofort beenden?");
    round.awaitConsole("H A U P T A U S W A H L");
    round.awaitGone("Bestattungs-Aufnahme/Pflege-Maske");
    round.check("Hauptauswahl auf der Konsole");

    // The conflict screen of the data exchange.
    round.menuKey(console, "7", "K  Konfliktprotokoll Datenaustausch");
    round.type(console, "K");
    round.awaitConsole("Konfliktprotokoll des Datenaustauschs");
    round.check("Konfliktprotokoll: Auswahl");
    round.type(console, "1");
    round.awaitConsole("Weiter mit ENTER");
    round.check("Konfliktprotokoll");
    round.coverAndUncover("Konfliktprotokoll");
    round.key(console, kReturn);
    round.awaitConsole("K  Konfliktprotokoll Datenaustausch");
    round.check("zurück in der Auswahl nach dem Konfliktprotokoll");
    round.type(console, "!");
    round.awaitConsoleGone("K  Konfliktprotokoll Datenaustausch");

    // A statistics page on the console: the range typed there, the page.
    round.menuKey(console, "S", "6  Nach Friedhöfen");
    round.type(console, "6");
    round.awaitConsole("Statistik Friedhof");
    round.type(console, "1");
    round.awaitConsole("von Auftrags-Nr ");
    round.type(console, "1001");
    round.awaitConsole("1001");
    round.check("Statistik: Auftrags-Nr. getippt");
    round.key(console, kReturn);
    round.type(console, "1003");
    round.key(console, kReturn);
    round.awaitConsole("STATISTIK - FRIEDHÖFE");
    round.check("Statistik-Seite");
    round.coverAndUncover("Statistik-Seite");
    round.key(console, kReturn);
    round.awaitConsole("6  Nach Friedhöfen");
    round.check("zurück in der Auswahl nach der Statistik");
}

}  // namespace

int main(int argc, char** argv) {
    fs::path out;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--out" && i + 1 < argc) out = argv[++i];
        if (a == "--hold" && i + 1 < argc) return holdOpen(argv[i + 1]);
    }
    if (out.empty()) {
        std::cerr << "Aufruf: qvrx-realdisplay --out ORDNER\n";
        return 2;
    }
    out = fs::absolute(out).lexically_normal();
    std::error_code ec;
    fs::remove_all(out, ec);
    fs::create_directories(out / "runtime", ec);
    fs::permissions(out / "runtime", fs::perms::owner_all, ec);

    int display = 0;
    try {
        display = startServer();
    } catch (const Failure& e) {
        std::cerr << "FEHLER: " << e.what() << "\n0 passed, 1 failed\n";
        return 1;
    }
    // The demo office, as scripts/run.sh prepares it before the first start.
    const fs::path demo = out / "demo";
    if (runToEnd({QVRX_SCENARIO_RUNNER, QVRX_DEMO_DIR "/office.scn", "--out", demo.string()}, "QT_QPA_PLATFORM",
                 "offscreen") != 0) {
        stopServer();
        std::cerr << "FEHLER: das Demo-Büro ließ sich nicht vorbereiten (" << (demo / "failure").string()
                  << ")\n0 passed, 1 failed\n";
        return 1;
    }
    fs::copy_file(fs::path(QVRX_DEMO_DIR) / "QVR.BMP", demo / "c" / "XOTR" / "QVR.BMP",
                  fs::copy_options::overwrite_existing, ec);
    if (FILE* f = std::fopen((demo / "drives.conf").c_str(), "w")) {
        std::fputs("C = c\nM = c\n", f);
        std::fclose(f);
    }
    ::setenv("DISPLAY", (":" + std::to_string(display)).c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::setenv("XDG_RUNTIME_DIR", (out / "runtime").c_str(), 1);
    ::setenv("QVRX_DRIVES_FILE", (demo / "drives.conf").c_str(), 1);
    ::unsetenv("QVRX_PRINTER");
    // Ctrl held at start: the check run is offered at every hour, not only before half past
    // eight, so that the round is the same whenever it runs.
    ::setenv("QVRX_CTRL_HELD", "1", 1);
    fs::current_path(demo);

    QApplication app(argc, argv);
    std::thread driver([display, out, demo] {
        int passed = 0, failed = 0;
        try {
            XServer x(display);
            x.pointer(QPoint(x.width() - 1, x.height() - 1));
            Round round(x, out / "failure");
            try {
                clerksRound(round, demo);
            } catch (const Failure& e) {
                round.fail(e.what());
            }
            passed = round.passed;
            failed = round.failed;
        } catch (const std::exception& e) {
            std::cerr << "  FEHLER: " << e.what() << "\n";
            ++failed;
        }
        std::cout << passed << " passed, " << failed << " failed\n" << std::flush;
        std::cerr << std::flush;
        // The server is not taken down first: the program's connection to it would see it go and
        // end the process on its own. It ends with this process (see startServer).
        std::_Exit(failed == 0 ? 0 : 1);
    });
    driver.detach();

    // The program does not end before the round is over: a program that ends on its own fails it.
    qvrx::os::addExitHook("realdisplay", [] {
        std::cerr << "FEHLER: das Programm endete mitten in der Runde\n0 passed, 1 failed\n" << std::flush;
        std::_Exit(1);
    });
    // The program itself, as src/main.cpp starts it.
    try {
        qvrx::platformStart();
    } catch (const std::exception& e) {
        std::cerr << "FEHLER: " << e.what() << "\n0 passed, 1 failed\n";
        std::_Exit(1);
    }
    qvrx::DBESYS();
    auto window = qvrx::APPSYS();
    qvrx::runProgram();
}
