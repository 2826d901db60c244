// The dialogs' side of what the tables can hold (platform/core/storable.h): single- and
// multi-line entry fields refuse every text that reaches their widget with a character the tables
// cannot hold (a key, Qt's own paste, a drop); a field that takes keys into a buffer of its own
// asks the same check first and refuses through the same box.
#pragma once

namespace qvrx::gui {

// Names the refused character in a box as soon as the key or paste has been handled, ahead of
// whatever is queued; the caller keeps the field as it was. A field whose text no table keeps (a
// search, a pane that is only printed) refuses in words that do not speak of storing.
void refuseUnstorable(char32_t c, bool notStored = false);

}  // namespace qvrx::gui
