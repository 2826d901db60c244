// Layout arithmetic of the case form.
//
// The form is drawn for an 800 x 600 desktop. On a desktop of W x H pixels every design value n
// becomes a layout constant INT(n * H / 600). A vertical position or height is plain arithmetic
// on layout constants; a horizontal one is the same arithmetic multiplied by the aspect factor
// (W / 800) / (H / 600), so the form keeps the proportions of its design on wide desktops.
// Horizontal values stay unrounded until they are handed to the toolkit.
#pragma once

#include <array>
#include <initializer_list>

#include "platform/gui/part.h"

namespace qvrx::caseform {

// A rectangle in the toolkit's coordinates (x from the left, y upwards from the bottom of the
// parent), not yet rounded.
struct Box {
    double x = 0, y = 0, w = 0, h = 0;
};

// The plain design value 5 of the left column's labels: multiplied by the aspect factor without
// first becoming a layout constant.
inline constexpr int kPlainFive = 1'000'000;

class Layout {
public:
    Layout(double desktopWidth, double desktopHeight);

    double width() const { return W_; }
    double height() const { return H_; }
    double horizontalFactor() const { return W_ / 800.0; }
    double verticalFactor() const { return H_ / 600.0; }
    double aspect() const { return horizontalFactor() / verticalFactor(); }

    // The layout constant of a design value: INT(n * vertical factor), truncated toward zero.
    int k(int design) const;
    // A horizontal value: the signed design values turned into layout constants one by one,
    // added up and multiplied by the aspect factor. kPlainFive stands for the plain number 5.
    double across(std::initializer_list<int> terms) const;
    // A vertical value: the signed design values turned into layout constants and added up.
    int up(std::initializer_list<int> terms) const;
    // The step from one of the form's 21 rows to the next: the design's 25, or more where the
    // window's drawing area is higher than the rows need (the drawing area is as high as the
    // window), so that the rows share that room instead of leaving an empty band above the first.
    double rowStep() const;
    // The y of the form's row r: row 20 at 5, every row above it one step higher (row 0 at 505 on
    // a drawing area as high as the design's rows).
    int row(int r) const;

    // The window on the desktop.
    Box window() const;
    // The five group boxes of the drawing area, in creation order.
    std::array<Box, 5> frames() const;

    // Sizes handed to the prompts and the spouse dialog.
    int nXmod() const { return int(350 * horizontalFactor()); }
    int nYmod() const { return int(250 * verticalFactor()); }
    int nXehe() const { return nXmod(); }
    int nYehe() const { return int(350 * verticalFactor()); }

private:
    double W_, H_;
};

// The toolkit's whole pixels of a box: its edges rounded to the nearest pixel.
gui::Point pointOf(const Box& b);
gui::Size sizeOf(const Box& b);

}  // namespace qvrx::caseform
