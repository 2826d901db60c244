/*
 * Routes run-time errors from the point of failure to whoever answers them. raiseError completes
 * the ErrorInfo, asks the block that errorBlock picks for the calling thread, and either returns
 * the answer or throws a RuntimeError, which guardedStep or runAtRecoveryPoint catches.
 * Program-wide handlers sit behind mutexes and are copied out before being called, while the
 * scoped block, the routine frames and the thread number are thread-local and need no lock.
 */
#include "platform/core/error.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace qvrx {

namespace {
std::mutex g_blockMutex;
ErrorBlock g_block;
thread_local RoutineFrame* t_innermost = nullptr;
thread_local int t_threadNumber = 0;
thread_local std::string t_threadName;
std::atomic<int> g_nextThread{1};
std::mutex g_unhandledMutex;
UnhandledErrorHandler g_unhandled;
// Built on first call, so a teller can be installed even during static initialisation; callers
// hold g_unhandledMutex.
OutcomeTeller& outcomeTeller() {
    static OutcomeTeller teller;
    return teller;
}
}  // namespace

// Zero codes and empty texts drop out: genCode 1 with operation SUBSTR gives "BASE/1
// Argumentfehler: SUBSTR".
std::string ErrorInfo::summary() const {
    std::string s = subsystem + "/" + std::to_string(genCode);
    if (subCode) s += "/" + std::to_string(subCode);
    s += " " + description;
    if (!operation.empty()) s += ": " + operation;
    if (!filename.empty()) s += " (" + filename + ")";
    if (osCode) s += " OS " + std::to_string(osCode);
    return s;
}

RuntimeError::RuntimeError(ErrorInfo info) : std::runtime_error(info.summary()), info_(std::move(info)) {}

// The block a guarded step of this thread put in place; it answers for this thread only, so a
// step guarded on one thread never answers an error another thread raises meanwhile.
thread_local ErrorBlock t_scopedBlock;
// Kept apart from the block itself, because an empty scoped block must still hide the program-wide
// one.
thread_local bool t_scoped = false;

ErrorBlock errorBlock() {
    if (t_scoped) return t_scopedBlock;
    std::lock_guard lock(g_blockMutex);
    return g_block;
}

ErrorBlock setErrorBlock(ErrorBlock block) {
    std::lock_guard lock(g_blockMutex);
    std::swap(block, g_block);
    return block;
}

// Scopes nest by saving the outer state, so they must end on the same thread in reverse order.
ErrorBlockScope::ErrorBlockScope(ErrorBlock block) : previous_(std::move(t_scopedBlock)), previousScoped_(t_scoped) {
    t_scopedBlock = std::move(block);
    t_scoped = true;
}
ErrorBlockScope::~ErrorBlockScope() {
    t_scopedBlock = std::move(previous_);
    t_scoped = previousScoped_;
}

ErrorAction raiseError(ErrorInfo info) {
    if (info.threadId == 0) info.threadId = currentThreadNumber();
    // Taken now, since unwinding destroys the frames that callChain walks.
    if (info.callChain.empty()) info.callChain = callChain();
    ErrorBlock block = errorBlock();
    ErrorAction action = block ? block(info) : ErrorAction::Break;
    if (action == ErrorAction::Retry && info.canRetry) return action;
    if (action == ErrorAction::Default && (info.canDefault || info.severity <= Severity::Warning)) return action;
    // Reached on Break or a refused Retry: a warning still goes on with its default, but only if a
    // block was there to answer; with none it is thrown.
    if (info.severity <= Severity::Warning && block) return ErrorAction::Default;
    throw RuntimeError(std::move(info));
}

void throwError(ErrorInfo info) {
    info.canRetry = false;
    info.canDefault = false;
    // A warning would let raiseError return Default, so it is lifted to Error first.
    if (info.severity <= Severity::Warning) info.severity = Severity::Error;
    raiseError(std::move(info));
    // raiseError only returns for retry/default, which this error does not allow.
    throw RuntimeError(std::move(info));
}

void argError(const std::string& operation, const std::string& description) {
    ErrorInfo e;
    e.description = description;
    e.operation = operation;
    e.genCode = gen::Arg;
    throwError(std::move(e));
}

std::optional<ErrorInfo> guardedStep(const std::function<void()>& step, ErrorBlock block) {
    // Not the same as leaving the block empty: with this one a warning defaults and the step
    // continues, with none it would end the step.
    if (!block) block = [](const ErrorInfo&) { return ErrorAction::Break; };
    ErrorBlockScope scope(std::move(block));
    try {
        step();
    } catch (const RuntimeError& e) {
        return e.info();
    }
    return std::nullopt;
}

UnhandledErrorHandler setUnhandledErrorHandler(UnhandledErrorHandler handler) {
    std::lock_guard lock(g_unhandledMutex);
    std::swap(handler, g_unhandled);
    return handler;
}

OutcomeTeller setOutcomeTeller(OutcomeTeller teller) {
    std::lock_guard lock(g_unhandledMutex);
    std::swap(teller, outcomeTeller());
    return teller;
}

bool toldAsOutcome(const RuntimeError& e) {
    OutcomeTeller teller;
    {
        std::lock_guard lock(g_unhandledMutex);
        teller = outcomeTeller();
    }
    return teller && teller(e);
}

bool runAtRecoveryPoint(const std::function<void()>& body) {
    try {
        body();
        return true;
    } catch (const RuntimeError& e) {
        UnhandledErrorHandler handler;
        {
            // The lock ends before the call, so a handler may itself call setUnhandledErrorHandler
            // without deadlock.
            std::lock_guard lock(g_unhandledMutex);
            handler = g_unhandled;
        }
        if (handler)
            handler(e.info());
        else
            std::fprintf(stderr, "%s\n", e.what());
        return false;
    }
}

// Keeps the pointer, not a copy, so the name must outlive the frame. Frames must close in reverse
// order on their own thread.
RoutineFrame::RoutineFrame(const char* routine, int line) : routine_(routine), line_(line), outer_(t_innermost) {
    t_innermost = this;
}

RoutineFrame::~RoutineFrame() { t_innermost = outer_; }

std::vector<std::string> callChain() {
    std::vector<std::string> out;
    for (RoutineFrame* f = t_innermost; f; f = f->outer_) {
        std::string s = f->routine_;
        if (f->line_ > 0) s += "(" + std::to_string(f->line_) + ")";
        out.push_back(std::move(s));
    }
    return out;
}

std::string procName(int level) {
    RoutineFrame* f = t_innermost;
    for (; f && level > 0; --level) f = f->outer_;
    return f ? std::string(f->routine_) : std::string();
}

int currentThreadNumber() {
    // 0 means not yet numbered; fetch_add returns the old value, so the first thread gets 1.
    if (t_threadNumber == 0) t_threadNumber = g_nextThread.fetch_add(1);
    return t_threadNumber;
}

void setCurrentThreadName(std::string name) { t_threadName = std::move(name); }
std::string currentThreadName() { return t_threadName; }

}  // namespace qvrx
