// The fields a dialog is opened for are shown whole, without scrolling.
//
// A dialog names such a field by setting the part's `essential` flag (the record editor does so
// for the FieldDefs marked essential). The check looks at what the user sees:
//   hiddenEssentials()   lists every essential field of a window that is not wholly in sight:
//                        cut by the window, by a panel, or by the visible part of a scrolled
//                        pane, or whose text needs more room than the field gives (a line wider
//                        than a one-line field, more lines than a text field shows); tests and
//                        the scenario runner ask it. A text field of the office's own text
//                        (Mle::officeText, a template's text of any length) counts as in sight
//                        when it is taller than the field only while its vertical scroll bar
//                        is shown: the bar is the sign that the text goes on.
// Fields the dialog hides on purpose (not visible) are left out.
#pragma once

#include <string>
#include <vector>

#include "platform/gui/part.h"

namespace qvrx::gui {

struct HiddenField {
    Part* part = nullptr;
    std::string name;    // the field's name (its cargo), or its class name
    std::string reason;  // one German line: what of it cannot be seen
};

std::vector<HiddenField> hiddenEssentials(Part& top);
// The findings of every open dialog, one line each ("Dialog \"Titel\": Feld \"VK_PREIS\" ...");
// empty when every essential field is in sight.
std::string hiddenEssentialsOfOpenDialogs();

}  // namespace qvrx::gui
