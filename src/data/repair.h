// Two repair utilities that no menu reaches; they are called by name.
//
// REORG packs the tables best, vv, auftr and vers of the data directory (exclusive, one after
// the other, with deleted records visible while it works) and rebuilds their index files from
// the catalogue, so that the indexes fit the packed tables. It keeps what every pack of them
// keeps (data/packing.h): cases and letters whose deletion may still give way stay as they are,
// and the order lines stay unpacked (indexed only) while a write-back journal is left, which the
// screen says. Afterwards "vers" stays open, exclusive and without index, in the selected work
// area.
//
// REPTBEST rebuilds the case transfer table "C:\XOTR\REP\tbest.dbf" (triples: before, after,
// difference) into "C:\XOTR\REP\tbrep.dbf": for every triple it writes a record that holds only
// the order number and then the after state twice, so that the receiver takes the whole case.
// Then it shows " Es ist vollbracht ", waits for a key and ends the program. Without the source
// table it does nothing. A last triple that ends before its after state (one record left over)
// has nothing to send: it is not written (an empty case numbered 0 would be sent otherwise), and
// the screen says so before the final prompt.
#pragma once

#include <string>

namespace qvrx {

void REORG();
void REPTBEST();

inline constexpr const char* kRepairSource = "C:\\XOTR\\REP\\tbest.dbf";
inline constexpr const char* kRepairTarget = "c:\\xotr\\rep\\tbrep";
// Line shown when a last triple without its after state was left out.
std::string incompleteTripleText(unsigned long recordNumber);

void registerRepairRoutines();

}  // namespace qvrx
