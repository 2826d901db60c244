// A point before every step of the table engine that changes a file: each write of a table, memo
// or index file, each change of a file's length and the rename that puts a packed table in place.
// Tests set a hook here to end the process (or to fail) at a chosen step, so that a kill at each
// step of an append, a change or a pack can be made one after the other.
#pragma once

namespace qvrx::table::faults {

// Called with a short name of the step before it is made; nullptr (the default) does nothing.
using StepHook = void (*)(const char* step);
void setStepHook(StepHook hook);

// Marks the next step (the engine calls it).
void step(const char* what);

}  // namespace qvrx::table::faults
