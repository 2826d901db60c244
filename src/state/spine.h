// One call that makes the routines of the start spine callable by name: the table opener and
// record helpers, the settings loader and the code-word scrambling, the standard table set and
// the drive-readiness test.
#pragma once

namespace qvrx {

void registerSpineRoutines();

}  // namespace qvrx
