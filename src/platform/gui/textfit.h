// Whether the texts of a dialog can be read: every label, button and check box shows its whole
// text, and no control lies on the text of another.
//
// The toolkit knows each control's text, font and place, so it can measure what the user sees:
//   checkTexts()   lists what is wrong in a dialog (a text wider than its control, a control
//                  lying on another's text); tests and the scenario runner ask it
//   fitText()      mends a control the way the dialogs' scaling allows: a right-aligned label
//                  takes the free room to its left (and gives up what a control placed on its
//                  right end covers); where that is not enough, the control's font steps down a
//                  point at a time until the text fits
// Parts call fitText() themselves when they are created, shown or given a new caption, and for
// the labels a newly placed control lies on, so a dialog is mended as it is built.
#pragma once

#include <QRect>

#include <string>
#include <vector>

#include "platform/gui/part.h"

namespace qvrx::gui {

struct TextFinding {
    enum Kind { TooWide, Covered } kind = TooWide;
    Part* part = nullptr;     // the control whose text cannot be read
    std::string text;         // its text as shown (access markers removed)
    int needed = 0;           // TooWide: the width the text needs, in pixels
    int width = 0;            // TooWide: the width the text has
    Part* by = nullptr;       // Covered: the control lying on the text
    std::string byText;       // its text, or its class name when it shows none
    QRect area;               // the text's area in the dialog (Covered: the covered part)
    // One German line: what is wrong, with the texts and places.
    std::string describe() const;
};

// Looks at every visible control of a dialog (or any top-level part).
std::vector<TextFinding> checkTexts(Part& top);
// The findings of every open dialog, one line each ("Dialog \"Titel\": ..."); empty when all
// texts can be read.
std::string textFaultsOfOpenDialogs();

// The text a control shows and the area it needs, in the control's own pixels; false for
// controls that show no text of their own.
struct ShownText {
    std::string text;
    QRect area;   // where the text stands inside the control (may reach beyond it)
    int room = 0; // the width the control gives the text
};
bool shownText(Part& p, ShownText& out);

// Mends the control's text (see above); does nothing while it fits.
void fitText(Part& p);
// Mends the part's text and those of every part inside it (after a change of font).
void fitTextsWithin(Part& p);
// Mends the texts that the control lies on (called when a control is placed or shown).
void fitTextsUnder(Part& p);

}  // namespace qvrx::gui
