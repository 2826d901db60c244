/*
 * Prepares the workstation for the chosen start mode and then brings the session's settings up to
 * date. The mode's own work on the settings table comes first, and the common ending reloads the
 * settings afterwards.
 */
#include "startup/program/startmodes.h"

#include "data/opener.h"
#include "platform/core/error.h"
#include "platform/expr/vars.h"
#include "platform/os/drives.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/console.h"
#include "startup/settings.h"

namespace qvrx {

namespace {
constexpr const char* kLocalSettings = "C:\\XOTR\\mwstdat";
constexpr const char* kInstall = "C:\\XOTR\\";

std::string textVar(std::string_view name) {
    const auto v = vars::find(name);
    return v && v->isString() ? v->str() : std::string();
}

// The end of every mode: default directory, cleared screen, fresh settings.
void finish(const std::string& datverBefore) {
    if (!datverBefore.empty()) os::setDefaultDirectory(datverBefore);
    term::console().clearScreen();
    HPAR();
    EUROV();
}
}  // namespace

void startModeHandling(std::string_view mode) {
    RoutineFrame frame("MAIN");
    // Read before anything is changed or reloaded. If cDatver is missing or not a string this is
    // empty, and finish() then leaves the default directory alone.
    const std::string datverBefore = textVar("cDatver");
    if (mode == "L") {
        DBAUFMACHEN(kLocalSettings, std::nullopt, "E");
        table::areas().table()->put("DATVER", Value(kInstall));
        // Closed before finish() runs, so the table is no longer open here when the settings are
        // reloaded.
        table::areas().close();
    }
    finish(datverBefore);
}

}  // namespace qvrx
