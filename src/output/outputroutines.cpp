/*
 * Wraps each output routine in an adapter that takes the arguments as Values, calls the C++
 * function and hands back a Value, an empty one where the function returns nothing.
 */
#include "output/outputroutines.h"

#include "output/frame.h"
#include "output/grid.h"
#include "output/printjob.h"
#include "platform/expr/routines.h"

namespace qvrx {

void registerOutputRoutines() {
    using routines::add;
    add("SAGE", [](Args& a) {
        // Row and column fall back to 0 when they are not numbers; the third value passes
        // unconverted, because SAGE picks the text form by its kind.
        SAGE(a[0].numOr(0), a[1].numOr(0), a[2]);
        return Value();
    }, {0, 3, 'U'});
    // False comes back only when the port is not ready and the user cancels.
    add("DRUCKER_AN", [](Args& a) { return Value(DRUCKER_AN(a[0])); }, {0, 1, 'L'});
    add("DRUCKER_ANW", [](Args& a) { return Value(DRUCKER_ANW(a[0])); }, {0, 1, 'L'});
    add("DRUCKER_AUS", [](Args&) { return Value(DRUCKER_AUS()); }, {0, 0, 'L'});
    add("NEUESEITE", [](Args&) { return Value(NEUESEITE()); }, {0, 0, 'L'});
    add("PRINTERPS", [](Args& a) { return PRINTERPS(a[0], a[1]); }, {0, 2, 'O'});
    add("DESTROYDEVICE", [](Args& a) {
        DESTROYDEVICE(a[0]);
        return Value();
    }, {0, 1, 'U'});
    add("ISPRINTER", [](Args&) { return Value(ISPRINTER()); }, {0, 0, 'L'});
    add("FDRG", [](Args& a) { return FDRG(a[0], a[1], a[2], a[3], a[4]); }, {0, 5, 'A'});
    add("BILD", [](Args&) {
        BILD();
        return Value();
    }, {0, 0, 'U'});
    add("UEBDR", [](Args&) {
        UEBDR();
        return Value();
    }, {0, 0, 'U'});
    add("SCPR", [](Args&) {
        SCPR();
        return Value();
    }, {0, 0, 'U'});
    add("LENDE", [](Args&) {
        LENDE();
        return Value();
    }, {0, 0, 'U'});
}

}  // namespace qvrx
