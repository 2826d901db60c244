// Memory variables: the one store of every variable that text can see or that a routine reads or
// writes in its caller's scope by name.
//
// - Publics are program-wide, shared by all threads and guarded by one lock (values included).
// - Privates live in frames; every thread has its own stack of frames, the bottom frame always
//   present. A routine that declares privates opens a PrivateScope for the length of its call;
//   every routine it calls (also through an evaluated expression) sees and changes them by name,
//   and a callee declaring the same name hides the caller's variable until it returns. Lookup goes
//   from the innermost frame outwards, then to the publics.
// - A variable is absent, declared without a value (it then reads as .F.), or holding a value.
// - Assigning to a name that no frame and no public holds creates a private in the innermost frame.
// - Names are case-insensitive (stored upper-case).
// - Typed C++ members (the program-wide settings) are bound by name as Slot<T>; text reads and
//   writes them like publics, "release all" makes them absent, and reading an absent slot from C++
//   raises the same run-time error as reading it from text.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/value.h"

namespace qvrx {

enum class VarState { Absent, Declared, Assigned };

// One memory variable as seen through a reference (@var arguments, reference bindings).
class Variable {
public:
    virtual ~Variable() = default;
    virtual VarState state() const = 0;
    // Raises the run-time error "variable does not exist" (gen::NoVar) when absent.
    virtual Value get() const = 0;
    // Raises when the variable is read-only or (for a typed slot) the value has the wrong type.
    virtual void set(const Value& v) = 0;
    virtual const std::string& name() const = 0;
    // A number that is replaced by one never handed out before whenever the variable is
    // assigned, declared or released; equal numbers mean an unchanged variable. A kind of
    // variable that cannot tell answers a new number on every call (always changed).
    virtual std::uint64_t changeStamp() const;
};
using VarRef = std::shared_ptr<Variable>;

// Raises the run-time error for reading an absent variable (gen::NoVar, subsystem BASE).
[[noreturn]] void raiseNoVariable(std::string_view name);

namespace vars {

// The lock that guards every public value (also the bound slots). Held only briefly.
std::mutex& publicsMutex();
// A number never handed out before (change stamps, see Variable::changeStamp).
std::uint64_t freshStamp();
// A number that moves whenever any variable of the store is assigned, declared or released, a
// frame of privates changes, or a public is declared, released or bound, on any thread (it may
// move for other reasons too). While it stays, every Lookup's stamp stays.
std::uint64_t changeCount();

// Visible variable (innermost private, else public); nullopt when absent.
std::optional<Value> find(std::string_view name);
// As find(), but raises the "variable does not exist" error when absent.
Value get(std::string_view name);
bool exists(std::string_view name);
// Assigns the visible variable; creates a private in the innermost frame when there is none.
void set(std::string_view name, Value v);
// False when the visible variable is a typed slot bound read-only, which text may not assign (C++
// code sets it through its slot); true otherwise, also when there is none.
bool writable(std::string_view name);
// Reference to the visible variable (nullptr when absent); reads and writes go to that variable
// for as long as the reference is held, even after it went out of scope.
VarRef ref(std::string_view name);

// Public declaration: an existing public keeps its value, a new one is declared (reads .F.).
void declarePublic(std::string_view name);
// Declares the public if needed and assigns it.
void setPublic(std::string_view name, Value v);
bool publicExists(std::string_view name);

// Private declaration in the innermost frame of the calling thread (hides callers' variables).
void declarePrivate(std::string_view name);
void declarePrivate(std::string_view name, Value v);

// Makes the visible variable of that name absent (a private is removed from its frame).
void release(std::string_view name);
// Makes every variable absent: all publics and bound slots except those bound to survive, and
// the privates of every frame of the calling thread (the frames stay open).
void releaseAll();

// A name that one thread looks up again and again (a print routine's job state, once per printed
// cell). It remembers which variable the name resolved to and resolves it afresh only when the
// set of visible variables may have changed since: a private declared, released or bound by
// reference, a scope that held privates ended, "release all", or any public declared, released or
// bound. Values are read afresh on every call, so assignments are always seen. Each thread keeps
// its own object (thread_local at the place of use); on another thread it resolves again.
class Lookup {
public:
    explicit Lookup(std::string_view name);
    Lookup(const Lookup&) = delete;
    Lookup& operator=(const Lookup&) = delete;

    // The same answers as vars::find(name) and vars::ref(name).
    std::optional<Value> find();
    VarRef ref();
    // A number that stays the same only while find() and ref() give the same answers: it changes
    // when the name comes to stand for another variable (or for none) and when the variable it
    // stands for is assigned, declared or released. Something worked out from the variable's
    // value (a print job's route, its page object) may be kept for as long as this number stays;
    // what an array or object value holds is not covered (their elements change in place).
    std::uint64_t stamp();

private:
    // The private that hides the name, else the public map's entry (locked by the caller).
    void resolvePrivate();
    void resolvePublicLocked();

    std::string up_;
    std::size_t hash_;
    std::uint64_t framesGen_ = 0;   // the thread's frames as last resolved (0: never)
    std::uint64_t publicsGen_ = 0;  // the publics as last resolved (0: never)
    VarRef private_;                // the innermost private entry of the name, when there is one
    VarRef public_;                 // the public of the name, when there is one
};

}  // namespace vars

// Opens a frame of private variables on the calling thread for the length of a routine's call.
class PrivateScope {
public:
    PrivateScope();
    ~PrivateScope();
    PrivateScope(const PrivateScope&) = delete;
    PrivateScope& operator=(const PrivateScope&) = delete;

    // Declared without a value (reads .F.).
    void declare(std::string_view name);
    void declare(std::string_view name, Value v);
    // The name in this frame refers to another variable (a by-reference parameter).
    void bindRef(std::string_view name, VarRef target);

private:
    std::size_t depth_;
};

// ---- typed slots -------------------------------------------------------------------------------

// Type-erased part of a slot, as the store sees it.
class SlotBase {
public:
    virtual ~SlotBase() = default;
    VarState state() const;
    bool exists() const { return state() != VarState::Absent; }
    // Absent -> declared without a value; an existing slot keeps its value.
    void declare();
    void release();
    // Text-side access (locked): .F. when declared without a value; raises when absent.
    Value getValue(std::string_view nameForError) const;
    void setValue(const Value& v, std::string_view nameForError);
    // See Variable::changeStamp.
    std::uint64_t changeStamp() const {
        return std::atomic_ref<std::uint64_t>(const_cast<std::uint64_t&>(stamp_)).load(std::memory_order_acquire);
    }

protected:
    // Called under the publics lock after every change of the state or the value.
    void touchedLocked() { std::atomic_ref<std::uint64_t>(stamp_).store(vars::freshStamp(), std::memory_order_release); }
    virtual Value toValueUnlocked() const = 0;
    // False when the value's type does not fit the slot.
    virtual bool fromValueUnlocked(const Value& v) = 0;
    virtual void clearUnlocked() = 0;
    VarState state_ = VarState::Absent;
    std::string boundName_;
    alignas(8) std::uint64_t stamp_ = vars::freshStamp();
    friend struct SlotAccess;
};

// T is one of std::string, double, Number (keeps the width and decimals, as a field's value
// has them), bool, Date, Value.
template <class T>
class Slot final : public SlotBase {
public:
    // Raises the "variable does not exist" error when absent; the empty T when declared only.
    T get() const {
        std::unique_lock lock(vars::publicsMutex());
        if (state_ == VarState::Absent) {
            std::string name = boundName_.empty() ? std::string("?") : boundName_;
            lock.unlock();
            raiseNoVariable(name);
        }
        return value_;
    }
    void set(T v) {
        std::lock_guard lock(vars::publicsMutex());
        value_ = std::move(v);
        state_ = VarState::Assigned;
        touchedLocked();
    }
    // Value when assigned, else the given default (never raises).
    T getOr(T dflt) const {
        std::lock_guard lock(vars::publicsMutex());
        return state_ == VarState::Assigned ? value_ : dflt;
    }

protected:
    Value toValueUnlocked() const override;
    bool fromValueUnlocked(const Value& v) override;
    void clearUnlocked() override { value_ = T{}; }

private:
    T value_{};
};

enum class SlotBinding {
    Normal,     // text reads and writes it; release all makes it absent
    ReadOnly,   // text reads it; writes raise; release all leaves it alone (session values)
};

namespace vars {
// Binds a slot as a public under a name. The slot must outlive the binding (or be unbound).
// A plain public of the same name is replaced.
void bindSlot(std::string_view name, SlotBase& slot, SlotBinding kind = SlotBinding::Normal);
void unbindSlot(std::string_view name);
}  // namespace vars

// Specialisations (defined in vars.cpp).
template <> Value Slot<std::string>::toValueUnlocked() const;
template <> bool Slot<std::string>::fromValueUnlocked(const Value&);
template <> Value Slot<double>::toValueUnlocked() const;
template <> bool Slot<double>::fromValueUnlocked(const Value&);
template <> Value Slot<Number>::toValueUnlocked() const;
template <> bool Slot<Number>::fromValueUnlocked(const Value&);
template <> Value Slot<bool>::toValueUnlocked() const;
template <> bool Slot<bool>::fromValueUnlocked(const Value&);
template <> Value Slot<Date>::toValueUnlocked() const;
template <> bool Slot<Date>::fromValueUnlocked(const Value&);
template <> Value Slot<Value>::toValueUnlocked() const;
template <> bool Slot<Value>::fromValueUnlocked(const Value&);

}  // namespace qvrx
