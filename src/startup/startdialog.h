// The start dialog (DISPLAYLOGO) with the firm's logo, and the picture view (BitView) that draws
// the logo into a static control.
#pragma once

#include <optional>
#include <string>

#include "platform/gui/controls.h"

namespace qvrx {

// Draws a picture file into a canvas (a static control) and fits it there keeping its
// proportions. Bitmap kinds are BMP, GIF, JPG and PNG; metafiles (EMF, MET) are not supported
// by the toolkit, so their load fails and the view stays empty.
class BitView {
public:
    explicit BitView(gui::Static& canvas);
    // Connects the view to its canvas: the canvas's repaint shows the picture again.
    BitView& create();
    // Loads a picture; true when it was loaded. A load that gets past the existence test empties
    // the view first, so a failed load shows nothing.
    bool load(const Value& cFile);
    // Draws the picture into the rectangle (x1, y1, x2, y2) of the canvas (bottom-left origin),
    // the whole canvas when none is given. Returns false.
    bool display(std::optional<std::array<int, 4>> aClip = std::nullopt);

    bool autoScale = true;
    std::string file;
    int mode() const { return nMode_; }

    // The target rectangle of a bw x bh picture on a W x H canvas (x1, y1, x2, y2).
    static std::array<int, 4> fitRect(int bw, int bh, int W, int H, bool autoScale);

private:
    gui::Static* oCanvas_;
    gui::Bitmap oBitmap_;
    int nMode_ = 0;
};

// The start dialog: returns "L", "N", "l", "n", "O" or "T". The incoming value of cLn is not
// used. The font keys 7, 8, 9, a, b, c and 0 set cBFont while the dialog stays open.
std::string DISPLAYLOGO(const std::string& cLn = {});

// The title line of the dialog (the firm's slogan followed by " :").
inline constexpr const char* kStartDialogTitle = "Bestattungs-Institut Tavo Morvellink - würdevoll und nah :";
inline constexpr const char* kLocalButton = "~Lokaler Betrieb (direkt mit großem ´L´ / Übertragung mit großem 'O')";
inline constexpr const char* kNetworkButton = "~Netzwerk-Betrieb (direkt mit großem ´N´)";

}  // namespace qvrx
