// Ending the program: one service, callable from any thread and from inside nested loops.
//
// endProgram() runs the registered exit hooks once, in ascending order (equal orders in the
// order of registration), and then ends the process. The table layer registers "write and close
// the tables of every thread" (order exitorder::Tables); the GUI registers how to leave its
// loops (exitorder::Gui). A hook that throws is reported on stderr and the next one runs.
//
// Only the first call runs the hooks. A call from another thread while they run waits for them
// and then ends the process too; a call from inside a hook goes straight to the end.
//
// The process ends through the terminator: by default the standard streams are flushed and the
// process exits at once with the code (other threads may still be running; the hooks have
// written everything that matters). Tests install a terminator that throws ProgramEnded, so the
// call unwinds instead of ending the test process (ProgramEndCapture does this and resets the
// service afterwards).
#pragma once

#include <functional>
#include <string>

namespace qvrx::os {

namespace exitorder {
inline constexpr int Tables = 100;
inline constexpr int Gui = 200;
}  // namespace exitorder

using ExitHook = std::function<void()>;
// Returns an id for removeExitHook.
int addExitHook(std::string name, ExitHook hook, int order = 0);
void removeExitHook(int id);

[[noreturn]] void endProgram(int exitCode = 0);
bool isProgramEnding();

// Must not return normally (if it does, the process exits at once).
using Terminator = std::function<void(int exitCode)>;
Terminator setTerminator(Terminator terminator);  // returns the previous one; empty = default

// What a test terminator throws.
struct ProgramEnded {
    int exitCode = 0;
};

// For tests: installs a terminator that throws ProgramEnded and records the call; on
// destruction puts the previous terminator back and makes the service usable again (the hooks
// stay registered).
class ProgramEndCapture {
public:
    ProgramEndCapture();
    ~ProgramEndCapture();
    ProgramEndCapture(const ProgramEndCapture&) = delete;
    ProgramEndCapture& operator=(const ProgramEndCapture&) = delete;
    int calls() const;
    int exitCode() const;

private:
    Terminator previous_;
};

}  // namespace qvrx::os
