/*
 * Keeps a process-wide table from upper-case name to routine and runs calls made by name. Lookups
 * and registrations first pass through ready(), which fills in the standard functions once, on top
 * of the pending names seeded when the table is created. A call takes its entry out under a shared
 * lock and runs it with the lock released. An entry with an empty function marks a pending name,
 * which leads to the not-available hook instead of a routine.
 */
#include "platform/expr/routines.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "platform/core/error.h"
#include "platform/expr/node.h"

namespace qvrx {

namespace expr {
void defineStandardFunctions();  // stdfuncs.cpp
}
// The names of routines known to the program but not built yet (pending_routines.cpp).
std::span<const std::string_view> pendingRoutineNames();

namespace {

// Folds ASCII letters only, whatever the locale: "abc1" becomes "ABC1", while the bytes of an
// umlaut stay as they are.
std::string upperName(std::string_view name) {
    std::string s(name);
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
}

struct Entry {
    RoutineFn fn;  // empty for a pending routine
    RoutineInfo info;
};

// Entries are immutable and shared, so replacing one leaves a call already running on the old
// entry unharmed.
struct Registry {
    std::shared_mutex mutex;
    std::unordered_map<std::string, std::shared_ptr<const Entry>> map;
    std::mutex hookMutex;
    routines::NotAvailableHook hook;
};

// Allocated once and never deleted, so the table outlives static destructors that may still call
// routines.
Registry& reg() {
    static Registry* r = [] {
        auto* rr = new Registry();
        for (std::string_view n : pendingRoutineNames())
            rr->map.emplace(upperName(n), std::make_shared<const Entry>());
        return rr;
    }();
    return *r;
}

// The standard functions are registered on the first use of the registry, before any other
// registration, so that a routine of the program registered under the same name replaces them.
std::once_flag g_standardOnce;
// Set while this thread registers the standard functions: an add() made from there comes back
// through ready(), and entering the same call_once again would deadlock.
thread_local bool t_registeringStandard = false;

Registry& ready() {
    if (!t_registeringStandard) {
        std::call_once(g_standardOnce, [] {
            t_registeringStandard = true;
            // Clears the flag on an exception too; call_once then counts as not done and the next
            // use tries again.
            struct Reset {
                ~Reset() { t_registeringStandard = false; }
            } reset;
            expr::defineStandardFunctions();
        });
    }
    return reg();
}

std::shared_ptr<const Entry> lookup(std::string_view name) {
    Registry& r = ready();
    std::string up = upperName(name);
    std::shared_lock lock(r.mutex);
    auto it = r.map.find(up);
    return it == r.map.end() ? nullptr : it->second;
}

const Value& nilValue() {
    static const Value nil;
    return nil;
}

}  // namespace

const Value& Args::operator[](std::size_t i) const { return i < v_.size() ? v_[i] : nilValue(); }

void Args::set(std::size_t i, Value v) {
    if (i < v_.size()) v_[i] = std::move(v);
}

namespace routines {

void add(std::string_view name, RoutineFn fn, RoutineInfo info) {
    Registry& r = ready();
    auto e = std::make_shared<const Entry>(Entry{std::move(fn), info});
    std::unique_lock lock(r.mutex);
    // Assignment replaces a pending or earlier entry, whereas addPending() uses emplace and so
    // never displaces a registered routine.
    r.map[upperName(name)] = std::move(e);
}

bool exists(std::string_view name) { return lookup(name) != nullptr; }

bool implemented(std::string_view name) {
    auto e = lookup(name);
    return e && e->fn;
}

bool pending(std::string_view name) {
    auto e = lookup(name);
    return e && !e->fn;
}

std::optional<RoutineInfo> info(std::string_view name) {
    auto e = lookup(name);
    if (e && e->fn) return e->info;
    return std::nullopt;
}

std::string notAvailableMessage(std::string_view name) {
    return "Diese Funktion ist in dieser Version noch nicht verfügbar: " + std::string(name);
}

Value call(std::string_view name, Args& args) {
    auto e = lookup(name);
    if (!e) {
        ErrorInfo err;
        err.description = "Unbekannte Funktion";
        err.operation = upperName(name);
        err.genCode = gen::NoFunc;
        throwError(std::move(err));
    }
    if (!e->fn) {
        Registry& r = reg();
        NotAvailableHook hook;
        {
            // The hook is copied out and called unlocked, so it may itself call
            // setNotAvailableHook().
            std::lock_guard lock(r.hookMutex);
            hook = r.hook;
        }
        std::string msg = notAvailableMessage(upperName(name));
        if (hook)
            hook(msg);
        else
            std::fprintf(stderr, "%s\n", msg.c_str());
        return Value();
    }
    const int n = int(args.size());
    // With minArgs 1 and maxArgs 2, zero or three arguments are refused; a pending name returns
    // before this check.
    if (n < e->info.minArgs || (e->info.maxArgs >= 0 && n > e->info.maxArgs)) expr::argFail(upperName(name));
    try {
        return e->fn(args);
    } catch (const RuntimeError& err) {
        // A routine whose step gave up (an ordinary outcome, error.h) is told here, where it was
        // called, once no step of this thread is open any more; its caller goes on with NIL.
        if (toldAsOutcome(err)) return Value();
        throw;
    }
}

Value call(std::string_view name, std::vector<Value> values) {
    // The arguments view this local vector, so whatever the routine stores with set() is lost on
    // return.
    Args a(values);
    return call(name, a);
}

void addPending(std::string_view name) {
    Registry& r = ready();
    std::unique_lock lock(r.mutex);
    r.map.emplace(upperName(name), std::make_shared<const Entry>());
}

std::vector<std::string> pendingNames() {
    Registry& r = ready();
    std::vector<std::string> out;
    std::shared_lock lock(r.mutex);
    for (auto& [k, e] : r.map)
        if (!e->fn) out.push_back(k);
    // The map has no defined order; sorting makes the list repeatable.
    std::sort(out.begin(), out.end());
    return out;
}

NotAvailableHook setNotAvailableHook(NotAvailableHook hook) {
    Registry& r = reg();
    std::lock_guard lock(r.hookMutex);
    // After the swap the parameter holds the previous hook, which the caller can keep to restore
    // later.
    std::swap(hook, r.hook);
    return hook;
}

}  // namespace routines
}  // namespace qvrx
