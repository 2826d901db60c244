#include "case/layout.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace qvrx::caseform {

Layout::Layout(double desktopWidth, double desktopHeight) : W_(desktopWidth), H_(desktopHeight) {}

int Layout::k(int design) const { return int(design * verticalFactor()); }

double Layout::across(std::initializer_list<int> terms) const {
    double sum = 0;
    for (int t : terms) {
        if (t == kPlainFive) sum += 5;
        else if (t == -kPlainFive) sum -= 5;
        else sum += t < 0 ? -k(-t) : k(t);
    }
    return sum * aspect();
}

int Layout::up(std::initializer_list<int> terms) const {
    int sum = 0;
    for (int t : terms) sum += t < 0 ? -k(-t) : k(t);
    return sum;
}

double Layout::rowStep() const {
    // The drawing area less a margin of 10 above the first row's fields and the 5 below the last
    // row, shared by the 20 steps between row 0 and row 20.
    const double room = window().h - k(10) - k(5) - k(20);
    return std::max(double(k(25)), room / 20.0);
}

int Layout::row(int r) const { return k(5) + int(std::lround((20 - r) * rowStep())); }

Box Layout::window() const {
    return {across({5}), double(k(30)), W_ - across({10}), H_ - k(30)};
}

std::array<Box, 5> Layout::frames() const {
    // A frame reaches from 5 below its lowest row to 5 above the lower edge of the row above its
    // first: the upper frames hold rows 1 to 9, up to 5 above row 0's lower edge.
    auto span = [this](int top, int bottom) { return double(row(top) + k(5) - (row(bottom) - k(5))); };
    const double y9 = row(9) - k(5);  // 505 - 9 x 25 - 5 on the design's rows
    const double h9 = span(0, 9);     // 9 x 25 + 10
    return {{
        {across({kPlainFive, -5}), y9, across({170, 60, 15}), h9},
        {across({kPlainFive, -5}), double(row(13) - k(5)), across({430, -5}), span(9, 13)},
        {across({kPlainFive, -5}), double(row(20) - k(5)), across({430, -5}), span(13, 20)},
        {across({250, -5}), y9, across({170, 5}), h9},
        // The right frame reaches the desktop's right edge less a margin: its width is taken in
        // pixels from W and is not scaled again.
        {across({430, -5}), y9, W_ - across({430, 15}), h9},
    }};
}

gui::Point pointOf(const Box& b) { return {int(std::lround(b.x)), int(std::lround(b.y))}; }
// Both edges are rounded, so that neighbours that touch in the design still touch.
gui::Size sizeOf(const Box& b) {
    return {int(std::lround(b.x + b.w) - std::lround(b.x)), int(std::lround(b.y + b.h) - std::lround(b.y))};
}

}  // namespace qvrx::caseform
