// The pre-need table set: the tables of the pre-need contracts in place of the case tables.
//
//   VDATEI  opens the tables chosen by the seven-character mask in the caller's memory variable
//           schdat, the pre-need twin of DATEI: "1" at position n opens table n into work area n
//           with its one index as the controlling order; any other character, and a position
//           past the end of a shorter mask, leaves the area alone:
//             1 vbest  xvauftrn (order number with leading zeros)   2 vvv  xvvvauf
//             3 vauftr xvaufauf   4 varb xvarbauf   5 vers xverskz   6 art xart_lei   7 lzu xlzu
//           Every table goes through the table opener (data directory, retries, question), shared
//           unless the engine's exclusive setting is on. No workstation is registered in varb.
//           Afterwards the area of the last position opened is selected; a mask that opens
//           nothing leaves the selection as it was.
#pragma once

namespace qvrx {

void VDATEI();

// Registers VDATEI.
void registerPreneedTableRoutines();

}  // namespace qvrx
