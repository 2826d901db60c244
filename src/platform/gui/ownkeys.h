// Keys a window's own loop takes itself.
//
// Qt runs a button's access letter ("~D": Alt+D) before the program sees the key, and takes it
// away from the program when it does. A window whose loop gives a key a meaning of its own claims
// that key: Qt is then told that the focus wants it, so the key reaches the loop and acts once,
// as the loop says (two buttons sharing a letter included, which Qt would only cycle through).
// A loop that hands such a key on to its target after acting on it (the part passes it to its
// widget) does not wake the access letter either: the key stays the widget's.
// In a window that an application-modal dialog shuts off no access letter acts at all.
#pragma once

#include <vector>

namespace qvrx::gui {

class Part;

// The keys (gui key codes) claimed for the window of `part`, replacing earlier claims.
void claimKeys(Part& part, const std::vector<int>& keys);
// Whether the window of `part` claims the key.
bool keyClaimed(Part* part, int key);

}  // namespace qvrx::gui
