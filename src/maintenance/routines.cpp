/*
 * Adapts the maintenance routines to the registry's calling form: each lambda unpacks its Args
 * into C++ parameters and returns a Value, an empty one where the routine itself yields nothing.
 */
#include "maintenance/routines.h"

#include "maintenance/archivecase.h"
#include "maintenance/archiveinquiry.h"
#include "maintenance/checkrun.h"
#include "maintenance/localruns.h"
#include "maintenance/ordercontrol.h"
#include "maintenance/widening.h"
#include "platform/expr/routines.h"

namespace qvrx {

void registerMaintenanceRoutines() {
    routines::add(
        "INEUX",
        [](Args& a) {
            std::optional<bool> lAsk;
            // A missing or non-logical argument leaves lAsk empty, which INEUX can tell from an
            // explicit false.
            if (a.has(0) && a[0].isLogical()) lAsk = a[0].logical();
            INEUX(lAsk);
            return Value();
        },
        {0, 1, 0});
    routines::add("INEUXC", [](Args&) { INEUXC(); return Value(); }, {0, -1, 0});
    routines::add("KINEU", [](Args&) { KINEU(); return Value(); }, {0, -1, 0});
    routines::add(
        "ERWEITERUNG",
        [](Args& a) {
            // A second argument that is not an array counts as no entries, so the layout stays
            // unchanged.
            ERWEITERUNG(a[0].strOr(), a[1]);
            return Value();
        },
        {2, 2, 0});
    // Both must be arrays before their elements are compared: two equal numbers give false.
    routines::add(
        "ACOMPARE", [](Args& a) { return Value(a[0].isArray() && a[1].isArray() && ACOMPARE(a[0], a[1])); },
        {2, 2, 'L'});
    routines::add("KONTR", [](Args&) { KONTR(); return Value(); }, {0, -1, 0});
    routines::add("ARBEGES", [](Args&) { ARBEGES(); return Value(); }, {0, -1, 0});
    routines::add("LBEGES", [](Args&) { LBEGES(); return Value(); }, {0, -1, 0});
}

}  // namespace qvrx
