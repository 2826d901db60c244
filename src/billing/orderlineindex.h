// The order-line index check that the invoice and statement editors run when Ctrl is held as
// they open: does the order-line index xaufauf still find the newest order line? If not, the user
// may have it rebuilt.
//
//   R5INDEXCHECK()  works in the selected work area (the editors select area 3): opens auftr there
//                   without index, takes the key of its last visible record, opens it again with
//                   xaufauf and seeks that key. Found: true. Not found: "Soll die Auftragsdatei
//                   reindiziert werden (ca. 1 min.)?"; Yes rebuilds the index and gives true, any
//                   other answer false. auftr stays open shared with xaufauf in both cases,
//                   except when the engine refuses the index as out of step with the table and
//                   the user declines the rebuild: auftr then stays open without index.
//
// Only one entry is tested: damage that leaves the newest line findable goes unnoticed.
#pragma once

namespace qvrx {

bool R5INDEXCHECK();

}  // namespace qvrx
