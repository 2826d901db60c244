// The check of a printed page as a reader sees it: no text run printed over another, no text run
// (partly) off the printable area of the sheet.
//
// A run's place is the box its visible characters take: from the start point of its first
// non-blank character to the end of its last one, and from the baseline down by the font's
// descent and up by its ascent, both scaled to the point size (so that rows set one point size
// apart, as a line printer sets them, do not count as touching). Blanks print nothing and are not
// part of the box. Two runs overlap when their boxes share more than a quarter of a character in
// both directions (a quarter of the smaller font's average character width across, a quarter of
// its point size up and down). A run lies outside when its box reaches more than a quarter of a
// character past an edge of the printable area.
//
// Texts drawn twice on the same spot with the same text (printing bold by striking twice) are one
// run to the reader and do not count as overlapping.
#pragma once

#include <string>
#include <vector>

#include "platform/print/recording.h"

namespace qvrx::print {

struct PageFinding {
    // BrokenLine: one line of text broken into pieces on several rows (found by the scenario
    // runner's page check, scenario::brokenLines()).
    enum class Kind { Overlap, OutsideArea, BrokenLine };
    Kind kind = Kind::Overlap;
    int document = 0;           // 1-based document of the recording
    std::string documentName;   // its name as the job gave it
    int page = 0;               // 1-based page within the document
    std::string text;           // the run found (for Overlap: the one drawn first)
    Rect place;                 // its box (tenths of a millimetre, origin lower left)
    std::string other;          // Overlap: the run it overlaps; BrokenLine: the piece on the next row
    Rect otherPlace;
    Rect area;                  // the printable area of the sheet
    Rect sheet;                 // the sheet (0, 0, width, height)

    // One German line naming the page, the texts and their places in millimetres from the
    // page's top left corner.
    std::string describe() const;
};

// The box of a text run as placed by drawText (see above); an empty box (x0 == x1) for a run of
// blanks only.
Rect runBox(Point at, const FontSpec& font, std::string_view utf8);

// Checks every page of the recorded operations. At most `limit` findings are returned, in the
// order of the pages.
std::vector<PageFinding> checkPages(const std::vector<RecordedOp>& ops, std::size_t limit = 50);

}  // namespace qvrx::print
