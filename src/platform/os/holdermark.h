// A holder's mark: the first byte of a small note file, locked by the handle that wrote the note
// for as long as that handle stays open. A reader asks whether another handle holds it: a note
// whose mark nobody holds was left by a holder that is gone (its process ended, or killed).
// The lock belongs to the open file (not to the process), so a second handle of the same process
// counts as another holder, as a note of another thread of this process must.
#pragma once

namespace qvrx::os {

// Takes the mark of the open note `fd` without waiting: true when taken.
bool takeHolderMark(int fd);
// True when a handle other than `fd` holds the mark of its note.
bool holderMarkHeldElsewhere(int fd);

}  // namespace qvrx::os
