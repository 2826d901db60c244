/*
 * Tests a drive by really switching to it and reading its directory, turns a failure into a code,
 * and then goes back to the directory saved at the start.
 */
#include "state/drive.h"

#include <filesystem>

#include "platform/core/error.h"
#include "platform/expr/routines.h"
#include "platform/os/drives.h"

namespace qvrx {

int ISDRIVEREADY(std::string_view cDrive) {
    RoutineFrame frame("ISDRIVEREADY");
    const std::filesystem::path savedDirectory = os::defaultDirectory();
    int result = 0;
    {
        // Break makes an error arrive below as an exception, and the caller's own error block is
        // not called.
        ErrorBlockScope trap([](const ErrorInfo&) { return ErrorAction::Break; });
        try {
            // An empty text has no first character to read; the second handler turns this into -2.
            if (cDrive.empty()) throw std::invalid_argument("no drive letter");
            os::setCurrentDrive(cDrive[0]);
            // The directory itself is not needed, only whether reading it fails.
            os::currentDirectory(cDrive[0]);
        } catch (const RuntimeError& e) {
            result = e.info().osCode == os::kDriveNotReady ? -1 : -2;
        } catch (const std::exception&) {
            result = -2;
        }
    }
    // Put the previous drive and directory back.
    try {
        if (!savedDirectory.empty() && savedDirectory != os::defaultDirectory())
            os::setDefaultDirectory(savedDirectory.string());
    } catch (const RuntimeError&) {
        // The former directory is gone; the drive test itself has answered.
    }
    return result;
}

void registerDriveRoutines() {
    routines::add("ISDRIVEREADY", [](Args& a) {
        if (!a.has(0) || !a[0].isString()) argError("ISDRIVEREADY");
        return Value(ISDRIVEREADY(a[0].str()));
    }, {1, 1, 'N'});
}

}  // namespace qvrx
