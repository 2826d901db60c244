// Colours, fonts and presentation parameters of window parts.
//
// Colours are given the way the dialogs compute them: a palette code -2..15, the system colour
// -47 (the entry-field background of the desktop theme), or an RGB number
// red + 256 * green + 65536 * blue + 16777216. Fonts are compound names "size.face [style]"
// ("8.Arial", "12.Courier New Fett") with German style words.
#pragma once

#include <QColor>
#include <QFont>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/value.h"

namespace qvrx::gui {

// Presentation-parameter kinds.
namespace pp {
inline constexpr int Foreground = 2;
inline constexpr int Background = 4;
inline constexpr int Font = 15;
}  // namespace pp

using PresParam = std::pair<int, Value>;
using PresParams = std::vector<PresParam>;

// Palette codes.
namespace clr {
inline constexpr int White = -2;
inline constexpr int Black = -1;
inline constexpr int Default = 0;
inline constexpr int Blue = 1;
inline constexpr int Red = 2;
inline constexpr int Pink = 3;
inline constexpr int Green = 4;
inline constexpr int Cyan = 5;
inline constexpr int Yellow = 6;
inline constexpr int Neutral = 7;
inline constexpr int DarkGray = 8;
inline constexpr int DarkBlue = 9;
inline constexpr int DarkRed = 10;
inline constexpr int DarkPink = 11;
inline constexpr int DarkGreen = 12;
inline constexpr int DarkCyan = 13;
inline constexpr int Brown = 14;
inline constexpr int PaleGray = 15;
inline constexpr int SysEntryBackground = -47;
inline constexpr long long RgbBase = 16777216;
}  // namespace clr

// The RGB number of a colour the way the dialogs compute it.
constexpr long long rgbNumber(int r, int g, int b) { return r + 256LL * g + 65536LL * b + clr::RgbBase; }

// The Qt colour of a colour code; nullopt for a code that names no colour (the caller keeps the
// widget's default then). Code 0 ("default background") maps to the theme's window colour when
// used as a background; as a foreground it is the theme's text colour.
// Palette codes 1 to 15 give a light tone of their colour as a background and a dark one as a
// text colour.
std::optional<QColor> colorOf(long long code, bool asBackground);
// The colour a drawing (a box in a presentation space) fills with: the palette at full strength,
// as pictures and charts need it.
std::optional<QColor> drawingColorOf(long long code);
// The contrast ratio of two colours by their relative luminance (1 to 21).
double contrastRatio(const QColor& a, const QColor& b);

// "10.Times New Roman", " 0.Times New Roman", "12.Courier New Fett" -> QFont. A size of 0 or an
// unreadable size keeps Qt's default point size; the style words "Fett", "Kursiv" (and the
// English "Bold", "Italic") are recognised at the end of the face.
QFont fontFromCompound(std::string_view compound);
// The compound name of a font: point size, ".", family, and " Fett", " Kursiv" or " Fett Kursiv".
std::string compoundFromFont(const QFont& font);
// The pixels a one-line text takes in the font of a compound name.
int textPixels(std::string_view compound, const std::string& text);

// Sets the pairs of `changes` in `params`: a kind already present is replaced in place, a new
// kind is appended. Kinds that `changes` does not name stay as they are.
void mergePresParams(PresParams& params, const PresParams& changes);
// Value of a kind, NIL when absent.
Value presParamValue(const PresParams& params, int kind);

}  // namespace qvrx::gui
