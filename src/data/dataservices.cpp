/*
 * Chains the registrations of four data modules into one call and adds no routine of its own.
 */
#include "data/dataservices.h"

#include "data/lookups.h"
#include "data/numtext.h"
#include "data/premove.h"
#include "data/repair.h"

namespace qvrx {

void registerDataServiceRoutines() {
    registerPreNeedRoutines();
    registerRepairRoutines();
    registerLookupRoutines();
    registerNumberTextRoutines();
}

}  // namespace qvrx
