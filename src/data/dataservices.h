// One registration of the data services that are called by name: the pre-need move
// VORVERTRAG_WIRD_VERTRAG, the repair utilities REORG and REPTBEST, the case lookups H and H10
// and the F9 filling F9, the number-to-text helpers STRX ... STRS, KWERT, and the placeholder
// functions. The start-up calls it once, together with the start spine's registration.
#pragma once

namespace qvrx {

void registerDataServiceRoutines();

}  // namespace qvrx
