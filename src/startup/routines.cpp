/*
 * Makes the start-up's routines callable by name through the routine registry. Each adapter runs
 * the C++ function of the same name; those without a result of their own return an empty Value.
 */
#include "startup/routines.h"

#include "platform/expr/routines.h"
#include "startup/colours.h"
#include "startup/currency.h"
#include "startup/mainproc.h"
#include "startup/startdialog.h"
#include "startup/startmodes.h"
#include "startup/tableline.h"
#include "startup/termine.h"
#include "startup/vatscreen.h"
#include "startup/workstation.h"

namespace qvrx {

void registerStartupRoutines() {
    // The currency routines register themselves under their own names; the entries below cover the
    // rest of the start-up.
    registerCurrencyRoutines();
    routines::add("FARBEN", [](Args&) {
        FARBEN();
        return Value();
    }, {0, 0});
    routines::add("STANDARD", [](Args&) {
        STANDARD();
        return Value();
    }, {0, 0});
    routines::add("MWST", [](Args&) {
        MWST();
        return Value();
    }, {0, 0});
    routines::add("EUROTABF", [](Args&) {
        EUROTABF();
        return Value();
    }, {0, 0});
    routines::add("EUROSPEI", [](Args&) {
        EUROSPEI();
        return Value();
    }, {0, 0});
    routines::add("TERMINE", [](Args&) {
        TERMINE();
        return Value();
    }, {0, 0});
    routines::add("DISPLAYLOGO", [](Args& a) {
        const std::string r = DISPLAYLOGO(a[0].strOr());
        // Only an argument passed by reference is overwritten with the text. Every caller gets it
        // as the result, so an expression can use it without giving a variable.
        if (a.byRef(0)) a.set(0, Value(r));
        return Value(r);
    }, {0, 1, 'C'});
    routines::add("PC_KONFIGURIEREN", [](Args&) {
        PC_KONFIGURIEREN();
        return Value();
    }, {0, 0});
    routines::add("EROFF", [](Args&) {
        EROFF();
        return Value();
    }, {0, 0});
    routines::add("BESTINDEX", [](Args&) {
        BESTINDEX();
        return Value();
    }, {0, 0});
}

}  // namespace qvrx
