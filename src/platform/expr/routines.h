// The registry of routines callable by name: from expression text, macros, template functions,
// browse callbacks and the text-mode drivers that call their screens by a name held in a variable.
//
// Only registered routines can be called from text. Names are case-insensitive (registered and
// looked up upper-case). Arguments arrive as values; an argument written as @var in text is passed
// by reference: the routine sees the variable's value and whatever it stores with Args::set() is
// written back into the variable when the routine returns.
//
// Routines of parts of the program that are not built yet are listed (in one place, see
// pending_routines.cpp) as "not yet available": calling one shows "Diese Funktion ist in dieser
// Version noch nicht verfügbar: " + name through the not-available hook and returns NIL. A real
// registration under the same name replaces the pending entry.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/value.h"

namespace qvrx {

// Arguments of one call. Absent trailing arguments are not passed (size() is the count of passed
// arguments, as PCount()); an argument left empty in the middle ("f(a,,c)") is NIL.
class Args {
public:
    Args() = default;
    explicit Args(std::span<Value> values, std::uint64_t refMask = 0) : v_(values), refMask_(refMask) {}

    std::size_t size() const { return v_.size(); }
    // NIL for an index past the passed arguments (0-based).
    const Value& operator[](std::size_t i) const;
    // Passed and not NIL.
    bool has(std::size_t i) const { return i < v_.size() && !v_[i].isNil(); }
    // Passed as @var.
    bool byRef(std::size_t i) const { return i < 64 && i < v_.size() && ((refMask_ >> i) & 1u); }
    // Stores into argument i; written back into the caller's variable when passed by reference.
    void set(std::size_t i, Value v);
    std::span<Value> values() const { return v_; }

private:
    std::span<Value> v_;
    std::uint64_t refMask_ = 0;
};

using RoutineFn = std::function<Value(Args&)>;

struct RoutineInfo {
    int minArgs = 0;    // fewer passed arguments raise the argument error
    int maxArgs = -1;   // -1: any number; more passed arguments raise the argument error
    // Type letter of the result where it is fixed ('C', 'N', ...), 0 when it depends on the call.
    char resultType = 0;
};

namespace routines {

// Registers (or replaces) a routine under its name.
void add(std::string_view name, RoutineFn fn, RoutineInfo info = {});
// Registered, or listed as not yet available.
bool exists(std::string_view name);
// Registered with a real implementation.
bool implemented(std::string_view name);
// Calls by name. An unknown name raises the run-time error "unknown routine" (gen::NoFunc); a
// routine listed as not yet available shows the not-available message and returns NIL.
Value call(std::string_view name, Args& args);
Value call(std::string_view name, std::vector<Value> args = {});
// Info of a registered (implemented) routine; nullopt when there is none.
std::optional<RoutineInfo> info(std::string_view name);

// Not-yet-available routines.
void addPending(std::string_view name);
bool pending(std::string_view name);
std::vector<std::string> pendingNames();
}  // namespace routines

// The names the program calls but whose routines are not built yet (pending_routines.cpp).
std::span<const std::string_view> pendingRoutineNames();

namespace routines {
// The hook that shows the not-available message (one box). The console and GUI install theirs;
// until then the message goes to the error output. Passing an empty function restores that.
using NotAvailableHook = std::function<void(const std::string& message)>;
NotAvailableHook setNotAvailableHook(NotAvailableHook hook);
// "Diese Funktion ist in dieser Version noch nicht verfügbar: " + name
std::string notAvailableMessage(std::string_view name);

}  // namespace routines
}  // namespace qvrx
