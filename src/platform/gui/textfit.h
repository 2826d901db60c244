// Whether the texts of a dialog can be read: every label, button and check box shows its whole
// text in a font of at least kSmallestReadablePoints, the labels of a dialog in one size, no
// control lies on the text of another, on another control, past the frame of its group or past
// the window or panel that shows it.
//
// The toolkit knows each control's text, font and place, so it can measure what the user sees:
//   checkTexts()   lists what is wrong in a dialog (a text wider or higher than its control, a
//                  font too small to be read, labels in more than one size, a control lying on
//                  another's text or on another control, a control running past its group's
//                  frame or cut by the window or panel it lies in); tests and the scenario
//                  runner ask it
//   fitText()      mends a label the way the dialogs' scaling allows, without ever changing a
//                  font: a right-aligned label takes the free room to its left (and gives up what
//                  a control placed on its right end covers), a left-aligned one the free room
//                  to its right; a label that wraps at word ends (opt::WordBreak) takes the free
//                  rows below it. What still does not fit stays a finding: the dialog's layout
//                  gives the label room or a shorter text with the full one as its tooltip.
//                  While it is cut, a label shows its text shortened with "…" and the whole text
//                  as its tooltip, so that a font the user made larger still tells everything.
// Parts call fitText() themselves when they are created, shown or given a new caption, and for
// the labels a newly placed control lies on, so a dialog is mended as it is built.
#pragma once

#include <QRect>

#include <string>
#include <vector>

#include "platform/gui/part.h"

namespace qvrx::gui {

// The smallest font a dialog may show a text in; below it a text is as lost as a cut one.
inline constexpr int kSmallestReadablePoints = 7;

struct TextFinding {
    enum Kind {
        TooWide,       // the text is wider than its control
        TooHigh,       // the text's lines are higher than its control
        TooSmall,      // the text's font is below kSmallestReadablePoints
        MixedSizes,    // the dialog's labels stand in more than one size
        Covered,       // a control lies on the text
        Overlapping,   // a control lies on another control
        OutsideFrame,  // a control runs past the frame of the group it stands in
        Clipped,       // a control runs past the window or the panel it lies in
    } kind = TooWide;
    Part* part = nullptr;     // the control whose text cannot be read
    std::string text;         // its text as shown (access markers removed), or its class name
    int needed = 0;           // TooWide/TooHigh: the pixels the text needs
    int width = 0;            // TooWide/TooHigh: the pixels the text has
    double points = 0;        // TooSmall: the size of the font
    std::string sizes;        // MixedSizes: the sizes, "7, 8 pt"
    Part* by = nullptr;       // Covered/Overlapping: the control lying on it; OutsideFrame: the frame;
                              // Clipped: the window or panel that cuts it
    std::string byText;       // its text, or its class name when it shows none
    QRect area;               // the text's area in the dialog (Covered: the covered part)
    // One German line: what is wrong, with the texts and places.
    std::string describe() const;
};

// Looks at every visible control of a dialog (or any top-level part).
std::vector<TextFinding> checkTexts(Part& top);
// The size of the smallest font a visible control of the dialog shows a text in (labels,
// buttons, check boxes, entry fields, lists), in points; 0 when it shows none.
double smallestShownPoints(Part& top);
// The size a control's text is shown in, in points (a font set in pixels converted).
double shownPoints(const Part& p);
// The findings of every open dialog, one line each ("Dialog \"Titel\" (kleinste Schrift 8 pt):
// ..."); empty when all texts can be read.
std::string textFaultsOfOpenDialogs();
// The smallest font of every open dialog, one line each ("Dialog \"Titel\": kleinste Schrift
// 8 pt").
std::string textSizesOfOpenDialogs();

// The text a control shows and the area it needs, in the control's own pixels; false for
// controls that show no text of their own.
struct ShownText {
    std::string text;
    QRect area;      // where the text stands inside the control (may reach beyond it)
    int room = 0;    // the width the control gives the text
    int height = 0;  // the height the control gives the text
};
bool shownText(Part& p, ShownText& out);

// Mends the control's room (see above); does nothing while its text fits.
void fitText(Part& p);
// Mends the part's text and those of every part inside it (after a change of font).
void fitTextsWithin(Part& p);
// Mends the texts that the control lies on (called when a control is placed or shown).
void fitTextsUnder(Part& p);

}  // namespace qvrx::gui
