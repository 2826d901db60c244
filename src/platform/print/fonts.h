// Fonts of the printed page, named by compound names such as "12.Courier New" or
// "12.Courier New Fett": the point size, a full stop, the face name and optional style words.
//
// Style words (case-insensitive): "Fett" or "Bold" -> bold; "Kursiv" or "Italic" -> italic.
// They may be combined ("10.Arial Fett Kursiv"). The face name is matched without regard to case
// ("12.COURIER NEW Fett" is Courier New, bold).
//
// Face substitution: when the named face is installed it is used as it is. When it is missing,
// a metric-compatible face takes its place, so that text widths and line breaks stay as the
// layouts expect:
//
//   named face              substitute
//   ----------------------  -----------------
//   Courier New, Courier    Liberation Mono
//   Arial, Helvetica        Liberation Sans
//   Times New Roman, Times  Liberation Serif
//   any other missing face  Liberation Sans (then the toolkit's default face)
//
// All measurements are in tenths of a millimetre.
#pragma once

#include <string>
#include <string_view>

namespace qvrx::print {

struct FontSpec {
    double points = 12.0;   // nominal size in points (1/72 inch)
    std::string face;       // face name as given, style words removed ("Courier New")
    bool bold = false;
    bool italic = false;

    // The compound name, normalised: "12.Courier New Fett".
    std::string compoundName() const;
    bool operator==(const FontSpec&) const = default;
};

// Parses a compound font name. A missing or unreadable size gives 12 points; an empty face gives
// "Courier New". Never throws.
FontSpec parseFontName(std::string_view compound);

// The installed family that prints the face: the face itself when installed, else the
// substitute of the table above.
std::string resolvedFamily(std::string_view face);

// Whether the face itself is installed (no substitute counts).
bool isFontInstalled(std::string_view face);

// The substitute the table above names for a face, "" when the table names none.
std::string substituteFor(std::string_view face);

// Metrics of a font on the printed page, in tenths of a millimetre.
struct FontMetrics {
    double ascent = 0;        // baseline to top of the tallest glyphs
    double descent = 0;       // baseline to bottom of the lowest glyphs (positive)
    double height = 0;        // ascent + descent: the height of one character cell
    double averageCharWidth = 0;
    double maxCharWidth = 0;
};

FontMetrics fontMetrics(const FontSpec& font);

// Horizontal advance of the text in the font: the distance from the start point to the point where
// a following text would continue. Text is UTF-8.
double textAdvance(const FontSpec& font, std::string_view utf8);

}  // namespace qvrx::print
