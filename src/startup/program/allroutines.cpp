/*
 * Fills the name-based routine registry, through which code finds a routine by its name instead of
 * by a C++ call. Each entry is a small adapter that takes the argument list, runs the C++ function
 * and returns a Value. One function adds the start-up's own names, the other runs the registration
 * of each folder and ends with the start-up's.
 */
#include "startup/program/allroutines.h"

#include "data/dataservices.h"
#include "exchange/startup.h"
#include "maintenance/routines.h"
#include "menus/menuroutines.h"
#include "output/outputroutines.h"
#include "platform/expr/routines.h"
#include "platform/term/routines.h"
#include "startup/program/colours.h"
#include "startup/program/currency.h"
#include "startup/program/mainproc.h"
#include "startup/program/startdialog.h"
#include "startup/program/startmodes.h"
#include "startup/program/tableline.h"
#include "startup/program/termine.h"
#include "startup/program/vatscreen.h"
#include "startup/program/workstation.h"
#include "startup/spine.h"
#include "ui/helpers.h"

namespace qvrx {

void registerStartupRoutines() {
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
    // The text goes back by two ways: as the result and, if the caller passed its variable by
    // reference, into that variable as well. An argument passed by value stays as it was.
    routines::add("DISPLAYLOGO", [](Args& a) {
        const std::string r = DISPLAYLOGO(a[0].strOr());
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

// StartFixture::SetUp makes nine calls of the same names in the same order, so a folder added here
// needs its call there too before the start-up tests can reach its routines.
void registerAllRoutines() {
    term::registerConsoleRoutines();
    registerSpineRoutines();
    registerDataServiceRoutines();
    registerOutputRoutines();
    registerMenuRoutines();
    registerUiRoutines();
    registerMaintenanceRoutines();
    registerExchangeRoutines();
    registerStartupRoutines();
}

}  // namespace qvrx
