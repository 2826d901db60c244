// The program's windows on an X11 display take the screen's own colormap.
//
// Qt's X11 platform gives every window a colormap the program creates (one per visual, also for
// the screen's own visual). A picture of the display taken the usual way (xwd -root, and the
// tools built like it) then sees windows of several colormaps and reads the screen window group
// by window group, each group through the lowest window in it: the windows of one colormap that lie
// wholly within a lower window of the same colormap (a dialog over the case form, the start dialog
// over the console window, every question box) are read through that lower window, and the X
// server hands back the parts of it that other windows cover as black. The windows stand painted
// on the screen, but every such picture of it shows them black. With the screen's own colormap
// the program's windows are of one kind with the root window and such a picture is read whole.
#pragma once

namespace qvrx::gui {

// Installs the switch for every window created from now on (GUI thread, QApplication existing);
// does nothing on other platforms or when already installed.
void installScreenColormap();

}  // namespace qvrx::gui
