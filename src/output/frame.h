// The standard frame of the text-mode screens and the report frame of the printed lists.
//
// A list runs: declare and set funk (" "), unr (report number, five characters), ueb (title),
// its own counters; UEBDR (title screen, choice into funk); leave when funk is "!"; ask its own
// parameters; SCPR (output to the screen or the printer, lines per page into max); SAGE for each
// cell, paging by max; LENDE. The frame routines read unr, ueb and funk and set funk, max and nP
// in the caller's scope; they declare none of them.
#pragma once

#include <string>

namespace qvrx {

// The eight frame characters of the double-line boxes (top-left, top, top-right, right,
// bottom-right, bottom, bottom-left, left).
extern const char* const kDoubleFrame;

// Draws the standard frame over what the screen shows (nothing inside the boxes is cleared): the
// title " Bestattungsverwaltung " and the currency/working-mode tag in the upper box.
void BILD();
// Report title screen: clears the screen, draws the frame, report number, title, date and time,
// and asks until funk is "1" (view), "2" (print) or "!" (leave).
void UEBDR();
// Output switch by funk: "1" screen (max 19), otherwise the print job (max 50, nP 2).
void SCPR();
// End of a list: on screen waits for a key at " Weiter mit ENTER ...", on the printer breaks the
// page and ends the job; printer margin back to 0.
void LENDE();

// The report choice of the title screen: ADMENU when it is there, else the same box menu asked
// through BOXMENU. "!" when neither can be asked.
std::string reportChoice();

}  // namespace qvrx
