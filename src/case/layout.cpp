#include "case/layout.h"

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

Box Layout::window() const {
    return {across({5}), double(k(30)), W_ - across({10}), H_ - k(30)};
}

std::array<Box, 5> Layout::frames() const {
    const double y9 = row(9) - k(5);           // 505 - 9 x 25 - 5
    const double h9 = 9.0 * k(25) + k(10);     // 9 x 25 + 10
    return {{
        {across({kPlainFive, -5}), y9, across({170, 60, 15}), h9},
        {across({kPlainFive, -5}), double(row(13) - k(5)), across({430, -5}), 4.0 * k(25) + k(10)},
        {across({kPlainFive, -5}), double(row(20) - k(5)), across({430, -5}), 7.0 * k(25) + k(10)},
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
