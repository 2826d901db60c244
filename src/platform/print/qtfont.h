// Internal to the print module: the Qt side of fonts and units.
#pragma once

#include <QFont>

#include "platform/print/fonts.h"

namespace qvrx::print::detail {

// Resolution of the reference device on which all text is measured, and at which the PDF is
// drawn. Measuring on one fixed device keeps the recorded positions and the drawn ones equal.
inline constexpr int kReferenceDpi = 1200;

// Tenths of a millimetre per inch.
inline constexpr double kUnitsPerInch = 254.0;

QFont toQFont(const FontSpec& font);

}  // namespace qvrx::print::detail
