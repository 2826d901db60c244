// The scenario runner: the whole program started through its real start sequence under the
// offscreen platform, driven by a script (script.h), with a fresh data directory as drive C:, a
// fake clock, given computer and user names and a given Ctrl state at start.
//
// Steps are played from the input queue itself: the runner puts a marker event (a queued call)
// behind every input it hands over; whichever wait of the program takes the marker lets the
// runner play the next steps, so every assertion sees the program as it stands waiting. A
// script that runs out while the program still waits fails with the screen it waited on.
#pragma once

#include <filesystem>
#include <string>

#include "runner/script.h"

namespace qvrx::scenario {

struct Options {
    std::filesystem::path out;   // output folder, absolute (the drive folders lie in it)
    bool dumpAlways = false;     // also write the final state when the script passes
    std::filesystem::path files; // the folder `put` copies from (scenarios/files/)
    std::size_t start = 0;       // the start of the script to play (Script::starts)
    // For a run that is left beside the next start: the runner writes one byte to readyFd when
    // it got there and then waits until holdFd is closed.
    int readyFd = -1, holdFd = -1;
    // The desktop every start lays its dialogs out for, instead of the script's (`--desktop`):
    // the same journey on the other usual desktops, its dialogs checked there.
    std::string desktop;  // "WxH", "" for the script's
};

struct Outcome {
    bool passed = false;
    int line = 0;              // script line of the failure (0: none or not tied to a line)
    std::string reason;        // one line, German
    int stepsPlayed = 0;
    bool programEnded = false;
    int exitCode = 0;
};

// Plays one start of the script (options.start): its folders prepared (the first start empties
// the run's folders), the program started, its steps played up to the next `restart` or the end.
// Needs a QApplication; call once per process (the program's start sequence sets process-wide
// state).
Outcome runScenario(const Script& script, const Options& options);

}  // namespace qvrx::scenario
