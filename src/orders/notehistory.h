// The note history of a case: how the note NOTIZ of the case of work area 1 looked after each
// tracked save, read from the case change log "TTFL\F<nn>BEST.DBF" of a data directory.
//
//   NOTIZVORIGE(cDir)  copies the order's records of the log into the local "C:\XOTR\FB_temp.dbf"
//                      and shows the after state of every save triple in a small window over the
//                      order control: newest first, Ctrl+Up older, Ctrl+Down newer; Enter, F10,
//                      Esc and the close box end it. It only shows. The log is read shared and is
//                      never written: a missing log, one without its memo file, a damaged or
//                      unreadable one, or one held by another workstation gives a message
//                      naming the file instead of the window.
#pragma once

#include <string>

namespace qvrx {

// cDir ends with a backslash. Always true.
bool NOTIZVORIGE(const std::string& cDir);

void registerNoteHistoryRoutines();

}  // namespace qvrx
