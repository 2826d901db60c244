// How the evaluator reaches the fields of the calling thread's work areas. The table engine's
// adapter (fieldaccess.cpp) is the one the program uses; tests may put a stand-in in its place.
#pragma once

#include <functional>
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
};

// The access in force (the stand-in when one is set, else the table engine's).
FieldAccess& fieldAccess();
// Puts a stand-in in place (nullptr restores the table engine's). For tests.
void setFieldAccess(FieldAccess* access);

}  // namespace qvrx::expr
