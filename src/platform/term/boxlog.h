// Every box the program shows, told to whoever watches: the console alert and the message boxes
// of the dialog toolkit report each box as it comes up, with its title, text and buttons. The
// scenario runner watches to check the texts the user was shown; nobody else does.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace qvrx::term {

struct ShownBox {
    std::string kind;   // "Meldung" (message box) or "Alert" (console alert)
    std::string title;  // empty for console alerts
    std::string text;
    std::vector<std::string> buttons;
};

using BoxWatcher = std::function<void(const ShownBox&)>;

// Installs the watcher (an empty one: nobody watches); returns the previous one.
BoxWatcher setBoxWatcher(BoxWatcher watcher);
// Called by the boxes as they come up (any thread).
void reportBox(const ShownBox& box);

// The rows a message stands whole in, each at most `width` columns wide (a column per character):
// a new row at each ';' and where the next word would pass the width (a word longer than that
// stands alone on its row); empty rows are left out. The console alert breaks its text here, so
// that no caller can have a row cut at the screen's edge.
std::vector<std::string> messageRows(const std::string& text, std::size_t width);

}  // namespace qvrx::term
