// A point before every file step the table engine does not see: a file written whole, a copy, a
// rename, an erase, a folder made or removed (the os layer's HeldFolder, copy and whole-file
// writers). Tests set a hook here, beside the engine's own (platform/table/faults.h), to end the
// process at a chosen step, so that a routine can be killed between any two of its file changes.
#pragma once

namespace qvrx::os::faults {

// Called with a short name of the step before it is made; nullptr (the default) does nothing.
using FileStepHook = void (*)(const char* step);
void setFileStepHook(FileStepHook hook);

// Marks the next file step (the os layer calls it).
void fileStep(const char* what);

}  // namespace qvrx::os::faults
