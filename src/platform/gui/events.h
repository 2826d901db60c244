// Event codes of the application event queue, one table for the whole program.
//
// Toolkit events count from 1048576; user events from 134217728. Where the dialogs use one
// number with two meanings, the callers decide: 1048589 is the click of the left mouse button
// (the pick-list loops test it against the list; a control gaining the focus has its own code),
// and 1048592 is the double click of the left mouse button, which on a list box is also the
// selection of an item.
#pragma once

namespace qvrx::gui::ev {

inline constexpr int Base = 1048576;
inline constexpr int LbDown = Base + 2;
inline constexpr int Keyboard = Base + 4;   // mp1 = key code
inline constexpr int LbUp = Base + 7;
inline constexpr int RbDown = Base + 9;
inline constexpr int RbUp = Base + 10;
inline constexpr int LbClick = Base + 13;
inline constexpr int LbDblClick = Base + 16;  // also "item selected" on a list box
inline constexpr int SetInputFocus = Base + 20;
inline constexpr int KillInputFocus = Base + 21;
inline constexpr int SetDisplayFocus = Base + 22;
inline constexpr int KillDisplayFocus = Base + 23;
inline constexpr int Paint = Base + 24;
inline constexpr int ItemMarked = Base + 26;   // mp1 = 1-based index of the marked item
inline constexpr int TabActivate = Base + 28;
inline constexpr int Activate = Base + 33;
inline constexpr int ItemSelected = Base + 34; // popup menu: mp1 = 1-based item number
inline constexpr int Close = Base + 56;
inline constexpr int Quit = Base + 57;
inline constexpr int User = 134217728;         // user events: User, User + 1, ...

}  // namespace qvrx::gui::ev
