// The archive inquiry ARBEGES: an archived order on the screen or on the printer. It reads the
// four archive tables of the data directory (abest, avv, aauftr, aarb, each with its one index)
// and changes nothing. No menu reaches it; it runs until the user leaves at the title screen or
// at the order-number prompt ("!"), then closes all tables and releases all memory variables.
//
// One pass: the report frame's title screen "7.3  " "Archiv-Auskunft" with the choice screen or
// printer, the order number (the six typed characters are the seek key, so a number typed from
// the left with fewer than six digits is "nicht im Archiv"), then
//   - the archived case on two pages (LBEGES);
//   - the invoice lines from row 3, each group of `kennz` closed by its sum at column 55, then the
//     order total; lines whose code names no section ("4" among them) are shown with "N" and
//     the code but counted nowhere; a line or group
//     sum that would fall below row 20 starts a new page after a pause;
//   - the insurance letters from row 5 with their paid amounts, the sum of the payments and the
//     invoice total; a long list breaks its pages the same way.
// On the screen it pauses after the line page and after the insurance page; on the printer it
// leaves those pauses out, breaks the printed page where the screen is cleared and ends every
// order with a page break and the end of the print job.
//
// On the insurance page the paid amount stands at column 52, under its head, so that the
// recording date before it shows all ten characters.
//
// A data directory that lacks one of the archive tables gets the message "Die Archiv-Datei ...
// ist nicht vorhanden!" and the inquiry ends as on leaving.
#pragma once

namespace qvrx {

void ARBEGES();

}  // namespace qvrx
