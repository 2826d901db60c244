#include "app/startsequence.h"

#include <iostream>

#include "app/allroutines.h"
#include "data/install.h"
#include "platform/core/error.h"
#include "platform/core/settings.h"
#include "platform/expr/expr.h"
#include "platform/gui/app.h"
#include "platform/gui/msgbox.h"
#include "platform/os/drives.h"
#include "platform/os/files.h"
#include "platform/os/programend.h"
#include "platform/os/programs.h"
#include "platform/term/input.h"
#include "startup/mainproc.h"

namespace qvrx {

void DBESYS() {
    // German collation is the table layer's only one; the date format follows the century.
    qvrx::settings::setDateFormat(qvrx::settings::century() ? "dd.mm.yyyy" : "dd.mm.yy");
}

std::string consoleWindowTitle() {
    return os::programFileName() + " - Bestattungs-Institut Tavo Morvellink Zuzezizavo";
}

std::unique_ptr<term::ConsoleWindow> APPSYS() {
    auto window = std::make_unique<term::ConsoleWindow>(consoleWindowTitle(), "8.Arial");
    window->makeApplicationWindow();
    window->show();
    return window;
}

void platformStart() {
    gui::ensureApplication();
    // Pauses on the real clock keep the windows responsive; a routine that is not built yet says so
    // in a box.
    gui::installPauseHook();
    gui::installNotAvailableBox();
    term::input().setInteractive(true);
    term::input().captureStartState();
    os::loadDriveConfiguration();
    os::loadProgramConfiguration();
    expr::install();
    registerAllRoutines();
    // A run-time error that reached the top ends the program (the error block has told it); a
    // step given up is no such error (data/stepwait.h): it never reaches this handler.
    setUnhandledErrorHandler([](const ErrorInfo& e) {
        std::cerr << e.description << " (" << e.operation << ")\n";
        os::endProgram(1);
    });
}

void runProgram() {
    // A step given up that no nearer caller told (a menu entry, a button, a key, a routine called
    // by name tell it where it was started) is told here, and the program goes on at its start
    // instead of ending.
    bool ok = false;
    for (bool again = true; again;) {
        again = false;
        ok = runAtRecoveryPoint([&again] {
            try {
                data::installIfMissing();
                MAIN();
            } catch (const RuntimeError& e) {
                if (!toldAsOutcome(e)) throw;
                again = true;
            }
        });
    }
    joinBestIndex();
    os::endProgram(ok ? 0 : 1);
}

}  // namespace qvrx
