// How the evaluator reaches the fields of the calling thread's work areas. The table engine's
// adapter (fieldaccess.cpp) is the one the program uses; tests may put a stand-in in its place.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "platform/core/value.h"

namespace qvrx::expr {

class FieldAccess {
public:
    virtual ~FieldAccess() = default;
    // area 0 is the current area. False when the area holds no table or the table no such field.
    // Names arrive upper-case.
    virtual bool get(int area, std::string_view name, Value& out) = 0;
    // False when there is no such field; a value that does not fit raises the engine's error.
    virtual bool put(int area, std::string_view name, const Value& v) = 0;
    // Number of the area holding that alias, 0 when none.
    virtual int areaOf(std::string_view alias) = 0;
    // Runs f with the fields of that area as the bare names' table (alias->(expr)).
    virtual Value inArea(int area, const std::function<Value()>& f) = 0;

    // What a routine called from text read from a file leaves as it found it: the selected area
    // and every open area's record, order and filter. restore() puts back what the routine
    // changed; while the state is held, the tables tell their browses nothing of the moves.
    class AreaState {
    public:
        virtual ~AreaState() = default;
        virtual void restore() = 0;
    };
    // The state of the calling thread's work areas now; nullptr when there are none to keep.
    // `quiet`: while the state is held the tables tell their browses nothing of the moves (a
    // routine called from text); a routine with windows of its own keeps its browses told.
    virtual std::unique_ptr<AreaState> saveAreas(bool quiet = true) {
        (void)quiet;
        return nullptr;
    }
};

// The one keeper of the work areas a routine borrows: the selected area and every open area's
// record, order and filter as they were when it was made, put back when it ends, however the
// routine ends (restore() puts them back earlier). Used where text read from a file calls a
// routine, and where a form or a text-mode mask starts a routine that is not one of its own
// record commands: what the form shows and stores afterwards is its own record again.
class AreaKeeper {
public:
    enum class Browses { Quiet, Told };
    explicit AreaKeeper(bool keep = true, Browses browses = Browses::Told);
    ~AreaKeeper();
    void restore();
    AreaKeeper(const AreaKeeper&) = delete;
    AreaKeeper& operator=(const AreaKeeper&) = delete;

private:
    std::unique_ptr<FieldAccess::AreaState> state_;
};

// The access in force (the stand-in when one is set, else the table engine's).
FieldAccess& fieldAccess();
// Puts a stand-in in place (nullptr restores the table engine's). For tests.
void setFieldAccess(FieldAccess* access);

}  // namespace qvrx::expr
