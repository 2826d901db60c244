#include "platform/expr/vars.h"

#include "platform/expr/readonly.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "platform/core/error.h"

namespace qvrx {

namespace {

std::string upperName(std::string_view name) {
    std::string s(name);
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
}

// The upper-case spelling of a name for a lookup, without a heap allocation for the usual short
// names (lookups run for every cell of a printed list).
class UpperKey {
public:
    explicit UpperKey(std::string_view name) {
        if (name.size() > sizeof(buf_)) {
            long_ = upperName(name);
            view_ = long_;
            return;
        }
        for (std::size_t i = 0; i < name.size(); ++i) {
            const char c = name[i];
            buf_[i] = (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
        }
        view_ = std::string_view(buf_, name.size());
    }
    UpperKey(const UpperKey&) = delete;
    UpperKey& operator=(const UpperKey&) = delete;
    std::string_view view() const { return view_; }

private:
    char buf_[48];
    std::string long_;
    std::string_view view_;
};

// FNV-1a over the (upper-case) name: cheap for the short names variables have.
std::size_t nameHash(std::string_view s) {
    std::uint64_t h = 14695981039346656037ull;
    for (const char c : s) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    return static_cast<std::size_t>(h);
}

// Lets the publics be looked up by a string_view key. Not noexcept on purpose: the map then keeps
// each entry's hash instead of hashing the keys again while it walks a bucket.
struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return nameHash(s); }
};

std::mutex g_publics;

// Generations: a number that changes whenever the variables a name can resolve to may have
// changed, so that a remembered resolution (vars::Lookup) can tell whether it still holds. The
// numbers come from one counter, so no two threads' frames ever carry the same one.
std::atomic<std::uint64_t> g_generations{2};
std::uint64_t nextGeneration() { return g_generations.fetch_add(1, std::memory_order_acq_rel); }

// The generation of the publics map; changed only under g_publics, whenever an entry is added,
// replaced or removed (not when a value or a slot's state changes: lookups read those afresh).
// A remembered lookup may read it without the lock: whoever has seen a change of the map through
// the lock (and told this thread) has also made the new number visible to it.
// Starts at 1, below every number the counter hands out, and is set without running code, so that
// a lookup made while static objects are built finds it already valid (0 means never resolved).
std::atomic<std::uint64_t> g_publicsGen{1};
void publicsChangedLocked() { g_publicsGen.store(nextGeneration()); }

[[noreturn]] void raiseWrite(std::string_view name, const char* what) {
    ErrorInfo e;
    e.description = what;
    e.operation = std::string(name);
    e.genCode = gen::Arg;
    throwError(std::move(e));
}

// A plain variable, private or public. Publics are read and written under the publics lock.
class PlainVar final : public Variable {
public:
    PlainVar(std::string name, bool isPublic, Value v, VarState st)
        : name_(std::move(name)), public_(isPublic), value_(std::move(v)), state_(st) {}
    std::uint64_t changeStamp() const override { return stamp_.load(std::memory_order_acquire); }

    VarState state() const override {
        if (!public_) return state_;
        std::lock_guard lock(g_publics);
        return state_;
    }
    Value get() const override {
        if (!public_) {
            if (state_ == VarState::Absent) raiseNoVariable(name_);
            return value_;
        }
        std::unique_lock lock(g_publics);
        if (state_ == VarState::Absent) {
            lock.unlock();
            raiseNoVariable(name_);
        }
        return value_;
    }
    void set(const Value& v) override {
        if (!public_) {
            setUnlocked(v);
            return;
        }
        std::lock_guard lock(g_publics);
        setUnlocked(v);
    }
    const std::string& name() const override { return name_; }

    // Callers hold the lock for publics.
    void setUnlocked(const Value& v) {
        value_ = v;
        state_ = VarState::Assigned;
        stamp_.store(nextGeneration(), std::memory_order_release);
    }
    void releaseUnlocked() {
        value_ = Value();
        state_ = VarState::Absent;
        stamp_.store(nextGeneration(), std::memory_order_release);
    }
    VarState stateUnlocked() const { return state_; }
    bool isPublic() const { return public_; }
    const Value& valueUnlocked() const { return value_; }

private:
    std::string name_;
    bool public_;
    Value value_;
    VarState state_;
    std::atomic<std::uint64_t> stamp_{nextGeneration()};
};

// A public bound to a typed slot.
class SlotVar final : public Variable {
public:
    SlotVar(std::string name, SlotBase& slot, SlotBinding kind) : name_(std::move(name)), slot_(&slot), kind_(kind) {}
    VarState state() const override { return slot_->state(); }
    Value get() const override { return slot_->getValue(name_); }
    std::uint64_t changeStamp() const override { return slot_->changeStamp(); }
    void set(const Value& v) override {
        if (kind_ == SlotBinding::ReadOnly) raiseWrite(name_, "Variable ist schreibgeschützt");
        slot_->setValue(v, name_);
    }
    const std::string& name() const override { return name_; }
    SlotBase* slot() const { return slot_; }
    SlotBinding kind() const { return kind_; }

private:
    std::string name_;
    SlotBase* slot_;
    SlotBinding kind_;
};

// The store's own kinds of variable. Both classes are final, so comparing the exact type is the
// same test as a dynamic_cast, without its walk through the class hierarchy on every lookup.
PlainVar* asPlain(Variable* v) { return v && typeid(*v) == typeid(PlainVar) ? static_cast<PlainVar*>(v) : nullptr; }
SlotVar* asSlot(Variable* v) { return v && typeid(*v) == typeid(SlotVar) ? static_cast<SlotVar*>(v) : nullptr; }

using PublicMap = std::unordered_map<std::string, std::shared_ptr<Variable>, NameHash, std::equal_to<>>;

PublicMap& publics() {
    static auto* m = new PublicMap();
    return *m;
}

struct FrameEntry {
    std::string name;  // upper-case
    std::size_t hash;  // nameHash(name): most entries a lookup passes differ in it
    VarRef var;
    bool owned;  // false for a by-reference binding to another variable
};
using Frame = std::vector<FrameEntry>;

struct ThreadFrames {
    std::vector<Frame> frames{1};  // the bottom frame is always there
    // Changed whenever an entry of any frame is added, replaced or removed, or a frame that holds
    // entries is closed (opening an empty frame changes no lookup).
    std::uint64_t gen = nextGeneration();
};
thread_local ThreadFrames t_frames;

void framesChanged() { t_frames.gen = nextGeneration(); }

void releaseEntry(FrameEntry& e) {
    if (!e.owned) return;
    if (auto* p = asPlain(e.var.get())) p->releaseUnlocked();
}

// Innermost private of that (upper-case) name with its hash, nullptr when none.
FrameEntry* findPrivate(std::string_view up, std::size_t h) {
    auto& fr = t_frames.frames;
    for (auto f = fr.rbegin(); f != fr.rend(); ++f)
        for (auto e = f->rbegin(); e != f->rend(); ++e)
            if (e->hash == h && e->name == up) return &*e;
    return nullptr;
}

FrameEntry* findPrivate(std::string_view up) { return findPrivate(up, nameHash(up)); }

std::shared_ptr<Variable> findPublicLocked(std::string_view up) {
    auto& m = publics();
    auto it = m.find(up);
    return it == m.end() ? nullptr : it->second;
}

void declareIn(Frame& f, std::string up, Value v, VarState st) {
    framesChanged();
    // A second declaration in the same frame replaces the first.
    for (auto& e : f)
        if (e.name == up) {
            releaseEntry(e);
            e.var = std::make_shared<PlainVar>(up, false, std::move(v), st);
            e.owned = true;
            return;
        }
    auto var = std::make_shared<PlainVar>(up, false, std::move(v), st);
    const std::size_t h = nameHash(up);
    f.push_back({std::move(up), h, std::move(var), true});
}

}  // namespace

// Grants the store access to a slot's state and bound name.
struct SlotAccess {
    static void name(SlotBase& s, std::string n) { s.boundName_ = std::move(n); }
    // The slot's value as a lookup sees it (nullopt when absent, .F. when only declared), read
    // under one hold of the lock.
    static std::optional<Value> find(const SlotBase& s) {
        std::lock_guard lock(g_publics);
        if (s.state_ == VarState::Absent) return std::nullopt;
        if (s.state_ == VarState::Declared) return Value(false);
        return s.toValueUnlocked();
    }
};

namespace {

// The value of a variable found by name: nullopt when absent.
std::optional<Value> valueOf(const Variable& v) {
    if (typeid(v) == typeid(SlotVar)) return SlotAccess::find(*static_cast<const SlotVar&>(v).slot());
    if (v.state() == VarState::Absent) return std::nullopt;
    return v.get();
}

}  // namespace

void raiseNoVariable(std::string_view name) {
    ErrorInfo e;
    e.description = "Variable existiert nicht";
    e.operation = std::string(name);
    e.genCode = gen::NoVar;
    e.args = {std::string(name)};
    throwError(std::move(e));
}

// ---- slots --------------------------------------------------------------------------------------

VarState SlotBase::state() const {
    std::lock_guard lock(g_publics);
    return state_;
}

void SlotBase::declare() {
    std::lock_guard lock(g_publics);
    if (state_ == VarState::Absent) {
        clearUnlocked();
        state_ = VarState::Declared;
        touchedLocked();
    }
}

void SlotBase::release() {
    std::lock_guard lock(g_publics);
    clearUnlocked();
    state_ = VarState::Absent;
    touchedLocked();
}

Value SlotBase::getValue(std::string_view nameForError) const {
    std::unique_lock lock(g_publics);
    if (state_ == VarState::Absent) {
        lock.unlock();
        raiseNoVariable(nameForError);
    }
    if (state_ == VarState::Declared) return Value(false);
    return toValueUnlocked();
}

void SlotBase::setValue(const Value& v, std::string_view nameForError) {
    std::unique_lock lock(g_publics);
    if (!fromValueUnlocked(v)) {
        lock.unlock();
        raiseWrite(nameForError, "Typfehler bei Zuweisung");
    }
    state_ = VarState::Assigned;
    touchedLocked();
}

template <> Value Slot<std::string>::toValueUnlocked() const { return Value(value_); }
template <> bool Slot<std::string>::fromValueUnlocked(const Value& v) {
    if (!v.isString()) return false;
    value_ = v.str();
    return true;
}
template <> Value Slot<double>::toValueUnlocked() const { return Value(value_); }
template <> bool Slot<double>::fromValueUnlocked(const Value& v) {
    if (!v.isNumber()) return false;
    value_ = v.num();
    return true;
}
template <> Value Slot<Number>::toValueUnlocked() const { return Value(value_); }
template <> bool Slot<Number>::fromValueUnlocked(const Value& v) {
    if (!v.isNumber()) return false;
    value_ = v.numInfo();
    return true;
}
template <> Value Slot<bool>::toValueUnlocked() const { return Value(value_); }
template <> bool Slot<bool>::fromValueUnlocked(const Value& v) {
    if (!v.isLogical()) return false;
    value_ = v.logical();
    return true;
}
template <> Value Slot<Date>::toValueUnlocked() const { return Value(value_); }
template <> bool Slot<Date>::fromValueUnlocked(const Value& v) {
    if (!v.isDate()) return false;
    value_ = v.date();
    return true;
}
template <> Value Slot<Value>::toValueUnlocked() const { return value_; }
template <> bool Slot<Value>::fromValueUnlocked(const Value& v) {
    value_ = v;
    return true;
}

std::uint64_t Variable::changeStamp() const { return nextGeneration(); }

// ---- the store ----------------------------------------------------------------------------------

namespace vars {

std::mutex& publicsMutex() { return g_publics; }

std::uint64_t freshStamp() { return nextGeneration(); }

std::uint64_t changeCount() { return g_generations.load(std::memory_order_acquire); }

VarRef ref(std::string_view name) {
    const UpperKey key(name);
    const std::string_view up = key.view();
    if (FrameEntry* e = findPrivate(up)) return e->var;
    std::shared_ptr<Variable> v;
    {
        std::lock_guard lock(g_publics);
        v = findPublicLocked(up);
        if (!v) return nullptr;
        if (auto* p = asPlain(v.get()); p && p->stateUnlocked() == VarState::Absent) return nullptr;
    }
    if (auto* s = asSlot(v.get()); s && !s->slot()->exists()) return nullptr;
    return v;
}

std::optional<Value> find(std::string_view name) {
    const UpperKey key(name);
    const std::string_view up = key.view();
    if (FrameEntry* e = findPrivate(up)) {
        if (const PlainVar* p = asPlain(e->var.get()); p && !p->isPublic()) {
            // A private of this thread: no lock, one look at its state.
            if (p->stateUnlocked() == VarState::Absent) return std::nullopt;
            return p->valueUnlocked();
        }
        return valueOf(*e->var);
    }
    std::shared_ptr<Variable> v;
    {
        std::lock_guard lock(g_publics);
        v = findPublicLocked(up);
        if (!v) return std::nullopt;
        if (auto* p = asPlain(v.get())) {
            if (p->stateUnlocked() == VarState::Absent) return std::nullopt;
            return p->valueUnlocked();
        }
    }
    return valueOf(*v);
}

Value get(std::string_view name) {
    if (auto v = find(name)) return std::move(*v);
    raiseNoVariable(upperName(name));
}

bool exists(std::string_view name) { return ref(name) != nullptr; }

bool writable(std::string_view name) {
    const VarRef v = ref(name);
    auto* s = asSlot(v.get());
    return !(s && s->kind() == SlotBinding::ReadOnly);
}

void set(std::string_view name, Value v) {
    const UpperKey key(name);
    const std::string_view up = key.view();
    if (FrameEntry* e = findPrivate(up); e && e->var->state() != VarState::Absent) {
        e->var->set(v);
        return;
    }
    std::shared_ptr<Variable> pub;
    {
        std::lock_guard lock(g_publics);
        pub = findPublicLocked(up);
        if (auto* p = asPlain(pub.get())) {
            if (p->stateUnlocked() != VarState::Absent) {
                p->setUnlocked(v);
                return;
            }
            pub = nullptr;
        }
    }
    if (pub) {  // a bound slot, assigned even when absent
        pub->set(v);
        return;
    }
    declareIn(t_frames.frames.back(), std::string(up), std::move(v), VarState::Assigned);
}

void declarePublic(std::string_view name) {
    std::string up = upperName(name);
    std::shared_ptr<Variable> v;
    {
        std::lock_guard lock(g_publics);
        auto& m = publics();
        auto it = m.find(up);
        if (it == m.end()) {
            m.emplace(up, std::make_shared<PlainVar>(up, true, Value(false), VarState::Declared));
            publicsChangedLocked();
            return;
        }
        v = it->second;
        if (auto* p = asPlain(v.get())) {
            if (p->stateUnlocked() == VarState::Absent) {
                // A reference holder may still see the old (released) variable; start a new one.
                it->second = std::make_shared<PlainVar>(up, true, Value(false), VarState::Declared);
                publicsChangedLocked();
            }
            return;
        }
    }
    if (auto* s = asSlot(v.get())) s->slot()->declare();
}

void setPublic(std::string_view name, Value v) {
    declarePublic(name);
    std::string up = upperName(name);
    std::shared_ptr<Variable> var;
    {
        std::lock_guard lock(g_publics);
        var = findPublicLocked(up);
        if (auto* p = asPlain(var.get())) {
            p->setUnlocked(v);
            return;
        }
    }
    if (var) var->set(v);
}

bool publicExists(std::string_view name) {
    const UpperKey key(name);
    const std::string_view up = key.view();
    std::shared_ptr<Variable> v;
    {
        std::lock_guard lock(g_publics);
        v = findPublicLocked(up);
        if (!v) return false;
        if (auto* p = asPlain(v.get())) return p->stateUnlocked() != VarState::Absent;
    }
    return v->state() != VarState::Absent;
}

bool privateOrAbsent(std::string_view name) {
    const UpperKey key(name);
    if (FrameEntry* e = findPrivate(key.view()); e && e->var->state() != VarState::Absent) {
        const PlainVar* p = asPlain(e->var.get());
        return p && !p->isPublic();
    }
    return !publicExists(name);
}

void declarePrivate(std::string_view name) { declareIn(t_frames.frames.back(), upperName(name), Value(false), VarState::Declared); }

void declarePrivate(std::string_view name, Value v) {
    declareIn(t_frames.frames.back(), upperName(name), std::move(v), VarState::Assigned);
}

void release(std::string_view name) {
    const UpperKey key(name);
    const std::string_view up = key.view();
    auto& fr = t_frames.frames;
    for (auto f = fr.rbegin(); f != fr.rend(); ++f)
        for (auto e = f->begin(); e != f->end(); ++e)
            if (e->name == up) {
                releaseEntry(*e);
                f->erase(e);
                framesChanged();
                return;
            }
    std::shared_ptr<Variable> v;
    {
        std::lock_guard lock(g_publics);
        auto& m = publics();
        auto it = m.find(up);
        if (it == m.end()) return;
        if (auto* p = asPlain(it->second.get())) {
            p->releaseUnlocked();
            m.erase(it);
            publicsChangedLocked();
            return;
        }
        v = it->second;
    }
    if (auto* s = asSlot(v.get()); s && s->kind() == SlotBinding::Normal) s->slot()->release();
}

void releaseAll() {
    std::vector<SlotBase*> slots;
    {
        std::lock_guard lock(g_publics);
        publicsChangedLocked();
        auto& m = publics();
        for (auto it = m.begin(); it != m.end();) {
            if (auto* p = asPlain(it->second.get())) {
                p->releaseUnlocked();
                it = m.erase(it);
                continue;
            }
            if (auto* s = asSlot(it->second.get()); s && s->kind() == SlotBinding::Normal)
                slots.push_back(s->slot());
            ++it;
        }
    }
    for (SlotBase* s : slots) s->release();
    for (Frame& f : t_frames.frames) {
        for (FrameEntry& e : f) releaseEntry(e);
        f.clear();
    }
    framesChanged();
}

void bindSlot(std::string_view name, SlotBase& slot, SlotBinding kind) {
    std::string up = upperName(name);
    SlotAccess::name(slot, up);
    std::lock_guard lock(g_publics);
    auto& m = publics();
    if (auto it = m.find(up); it != m.end())
        if (auto* p = asPlain(it->second.get())) p->releaseUnlocked();
    m[up] = std::make_shared<SlotVar>(up, slot, kind);
    publicsChangedLocked();
}

void unbindSlot(std::string_view name) {
    std::string up = upperName(name);
    std::lock_guard lock(g_publics);
    auto& m = publics();
    if (auto it = m.find(up); it != m.end() && asSlot(it->second.get())) {
        m.erase(it);
        publicsChangedLocked();
    }
}

// ---- remembered lookups -------------------------------------------------------------------------

Lookup::Lookup(std::string_view name) : up_(upperName(name)), hash_(nameHash(up_)) {}

void Lookup::resolvePrivate() {
    if (framesGen_ == t_frames.gen) return;
    const FrameEntry* e = findPrivate(up_, hash_);
    private_ = e ? e->var : nullptr;
    framesGen_ = t_frames.gen;
}

void Lookup::resolvePublicLocked() {
    const std::uint64_t gen = g_publicsGen.load();
    if (publicsGen_ == gen) return;
    public_ = findPublicLocked(up_);
    publicsGen_ = gen;
}

std::optional<Value> Lookup::find() {
    resolvePrivate();
    if (private_) {
        if (const PlainVar* p = asPlain(private_.get()); p && !p->isPublic()) {
            if (p->stateUnlocked() == VarState::Absent) return std::nullopt;
            return p->valueUnlocked();
        }
        return valueOf(*private_);
    }
    // The public as last resolved, when no public has been declared, released or bound since:
    // then a name that no public holds needs no lock at all, and a bound slot only its own.
    if (publicsGen_ == g_publicsGen.load()) {
        if (!public_) return std::nullopt;
        if (auto* s = asSlot(public_.get())) return SlotAccess::find(*s->slot());
    }
    std::shared_ptr<Variable> v;
    {
        std::lock_guard lock(g_publics);
        resolvePublicLocked();
        if (!public_) return std::nullopt;
        if (auto* p = asPlain(public_.get())) {
            if (p->stateUnlocked() == VarState::Absent) return std::nullopt;
            return p->valueUnlocked();
        }
        v = public_;
    }
    return valueOf(*v);
}

VarRef Lookup::ref() {
    resolvePrivate();
    if (private_) return private_;
    if (publicsGen_ == g_publicsGen.load()) {  // as in find()
        if (!public_) return nullptr;
        if (auto* s = asSlot(public_.get())) return s->slot()->exists() ? public_ : nullptr;
    }
    std::shared_ptr<Variable> v;
    {
        std::lock_guard lock(g_publics);
        resolvePublicLocked();
        v = public_;
        if (!v) return nullptr;
        if (auto* p = asPlain(v.get()); p && p->stateUnlocked() == VarState::Absent) return nullptr;
    }
    if (auto* s = asSlot(v.get()); s && !s->slot()->exists()) return nullptr;
    return v;
}

std::uint64_t Lookup::stamp() {
    resolvePrivate();
    if (private_) return private_->changeStamp();
    if (publicsGen_ != g_publicsGen.load()) {
        std::lock_guard lock(g_publics);
        resolvePublicLocked();
    }
    if (public_) return public_->changeStamp();
    // No variable: the resolution itself. Both numbers come from the one counter, so whichever
    // of them changed is above every number handed out before.
    return std::max(framesGen_, publicsGen_);
}

}  // namespace vars

// ---- private scopes -----------------------------------------------------------------------------

PrivateScope::PrivateScope() {
    t_frames.frames.emplace_back();
    depth_ = t_frames.frames.size();
}

PrivateScope::~PrivateScope() {
    auto& fr = t_frames.frames;
    while (fr.size() >= depth_ && fr.size() > 1) {
        if (!fr.back().empty()) framesChanged();
        for (FrameEntry& e : fr.back()) releaseEntry(e);
        fr.pop_back();
    }
}

void PrivateScope::declare(std::string_view name) {
    declareIn(t_frames.frames[depth_ - 1], upperName(name), Value(false), VarState::Declared);
}

void PrivateScope::declare(std::string_view name, Value v) {
    declareIn(t_frames.frames[depth_ - 1], upperName(name), std::move(v), VarState::Assigned);
}

void PrivateScope::bindRef(std::string_view name, VarRef target) {
    framesChanged();
    std::string up = upperName(name);
    Frame& f = t_frames.frames[depth_ - 1];
    for (auto& e : f)
        if (e.name == up) {
            releaseEntry(e);
            e.var = std::move(target);
            e.owned = false;
            return;
        }
    const std::size_t h = nameHash(up);
    f.push_back({std::move(up), h, std::move(target), false});
}

}  // namespace qvrx
