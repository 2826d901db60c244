// Internal to the print module: the Qt side of fonts and units.
#pragma once

#include <QByteArray>
#include <QFont>

#include <string_view>

#include "platform/print/fonts.h"

namespace qvrx::print::detail {

// Resolution of the reference device on which all text is measured, and at which the PDF is
// drawn. Measuring on one fixed device keeps the recorded positions and the drawn ones equal.
inline constexpr int kReferenceDpi = 1200;

// Tenths of a millimetre per inch.
inline constexpr double kUnitsPerInch = 254.0;

// The Qt font that prints the font (made once per font and kept).
QFont toQFont(const FontSpec& font);

// The advance of the text shaped as a whole by a font made for this one call, as textAdvance
// measures a text that it cannot add up character by character (for tests of that shortcut).
double shapedAdvance(const FontSpec& font, std::string_view utf8);

// Whether a font's GSUB or GPOS table (empty: the font has none) leaves Latin and common-script
// text alone but for kerning and marks, so that a text's advance is the sum of its characters'.
bool layoutTableIsContextFree(const QByteArray& table);

}  // namespace qvrx::print::detail
