#include "ui/progressbar.h"

#include <algorithm>
#include <cmath>

namespace qvrx {

ProgressBar::ProgressBar(gui::PartArgs args) : gui::Static(std::move(args), gui::stype::RaisedBox) {
    // Members in the order of construction: colour, squares, current, every, maxWait, minimum,
    // maximum; the last rule leaves every = Int(100 / 1) and the count at 0.
    color = 2;
    squares_ = 1;
    setCurrent(Value(0));
    every_ = 1;
    maxWait = 100;
    setMinimum(Value(0));
    setMaximum(Value(100));
}

ProgressBar::~ProgressBar() {
    thread_.setInterval(std::nullopt);
    signal_.post();
}

std::shared_ptr<ProgressBar> PROGRESSBAR(gui::PartArgs args) { return gui::make<ProgressBar>(std::move(args)); }

void ProgressBar::create() {
    gui::Static::create();
    const gui::Size sz = currentSize();
    squares_ = int(sz.w / double(sz.h + 1));
    // The thread repeats its pass without pause until destroy() clears the interval. Showing the
    // control is the start action; it is done here, on the GUI thread that owns the widget.
    show();
    thread_.setInterval(0);
    thread_.start([this] { execute(); });
}

void ProgressBar::destroy() {
    thread_.setInterval(std::nullopt);
    if (thread_.isActive()) {
        signal_.post();
        if (!thread_.isCurrent()) thread_.join();
    }
    gui::Static::destroy();
}

std::optional<double> ProgressBar::minimum() const {
    std::lock_guard lock(boundsMutex_);
    return min_;
}

std::optional<double> ProgressBar::maximum() const {
    std::lock_guard lock(boundsMutex_);
    return max_;
}

void ProgressBar::setMinimum(const Value& n) {
    if (!n.isNumber()) return;
    double m = 0;
    {
        std::lock_guard lock(boundsMutex_);
        if (max_ && n.num() > *max_) {
            min_ = *max_;
            max_ = n.num();
        } else {
            min_ = n.num();
        }
        m = *min_;
    }
    setCurrent(Value(m));
}

void ProgressBar::setMaximum(const Value& n) {
    if (!n.isNumber()) return;
    std::optional<double> m;
    {
        std::lock_guard lock(boundsMutex_);
        if (min_ && n.num() < *min_) {
            max_ = *min_;
            min_ = n.num();
        } else {
            max_ = n.num();
        }
        m = min_;
    }
    setCurrent(m ? Value(*m) : Value());
}

void ProgressBar::setCurrent(const Value& n) {
    if (!n.isNumber()) return;
    currentPos_ = n.num();
    std::optional<double> lo, hi;
    {
        std::lock_guard lock(boundsMutex_);
        lo = min_;
        hi = max_;
    }
    if (lo && hi) {
        // A bar without squares (narrower than tall) never wakes the thread by count.
        const int sq = squares_.load();
        every_ = sq > 0 ? (long long)std::floor((*hi - *lo) / sq) : 0;
        running_ = n.num();
    }
}

void ProgressBar::increment(const Value& n) {
    const double step = n.isNumber() ? n.num() : 1;
    double now = running_.load();
    while (!running_.compare_exchange_weak(now, now + step)) {
    }
    now += step;
    const long long e = every_.load();
    if (e != 0 && (long long)std::fmod(now, double(e)) == 0) signal_.post();
}

void ProgressBar::execute() {
    signal_.wait(maxWait.load());
    display();
}

double ProgressBar::range() const {
    std::lock_guard lock(boundsMutex_);
    return (min_ && max_) ? *max_ - *min_ : 0;
}

void ProgressBar::display() {
    gui::PresSpace& ps = lockPS();
    // Every redraw paints the whole bar anew; the earlier drawing is not kept.
    ps.clear();
    const gui::Size sz = currentSize();
    const int W = sz.w - 2;
    const int H = sz.h - 2;
    // A bar without room inside its border (the writers' bar on a desktop 800 wide has no
    // width) shows nothing; the square loops below need a positive size to end.
    if (W <= 0 || H <= 0) {
        unlockPS();
        ++redraws_;
        return;
    }
    if (W > H)
        displayHoriz(ps, W, H);
    else
        displayVert(ps, W, H);
    unlockPS();
    ++redraws_;
}

void ProgressBar::displayHoriz(gui::PresSpace& ps, int W, int H) {
    // Filled width; the count itself is used, not its distance from the minimum. An empty range
    // fills nothing.
    const double r = range();
    double nX = r != 0 ? W * running_.load() / r : 0;
    nX = std::min(nX, double(W));
    ps.setAreaColor(-2);
    ps.box(int(nX) + 1, 1, W, H);
    ps.setAreaColor(color.load());
    const int sq = int(W / double(H + 1));
    squares_ = sq;
    int x0 = std::max(2, 2 + (W - sq * (H + 1)) / 2);
    int x1 = x0 + H - 2;
    while (x1 < nX) {
        ps.box(x0, 2, x1, H - 1);
        x0 += H + 1;
        x1 += H + 1;
    }
    if (x1 < W) ps.box(x0, 2, x1, H - 1);
}

void ProgressBar::displayVert(gui::PresSpace& ps, int W, int H) {
    const double r = range();
    double nY = r != 0 ? H * running_.load() / r : 0;
    nY = std::min(nY, double(H));
    ps.setAreaColor(-2);
    ps.box(1, int(nY), W, H);
    ps.setAreaColor(color.load());
    const int sq = int(H / double(W + 1));
    squares_ = sq;
    int y0 = std::max(2, 2 + (H - sq * (W + 1)) / 2);
    int y1 = y0 + W - 2;
    while (y1 < nY) {
        ps.box(2, y0, W - 1, y1);
        y0 += W + 1;
        y1 += W + 1;
    }
    if (y1 < H) ps.box(2, y0, W - 1, y1);
}

void ProgressBar::setBarSize(gui::Size size) {
    gui::PresSpace& ps = lockPS();
    const gui::Size sz = currentSize();
    ps.setAreaColor(-2);
    ps.box(1, 1, sz.w - 2, sz.h - 2);
    unlockPS();
    setSize(size);
}

}  // namespace qvrx
