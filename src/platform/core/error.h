// Run-time errors and the error block.
//
// A run-time error carries what the original error object carried. When an operation fails it
// calls raiseError() at the point of failure, before anything unwinds; the installed error block
// answers:
//   Retry   - the caller repeats the failed operation (only when the error says canRetry),
//   Default - the operation goes on with its default result (only when canDefault; warnings
//             always do),
//   Break   - a RuntimeError is thrown and unwinds to the nearest recovery point; where there is
//             none, the program ends through the program-end service.
// With no block installed every error breaks.
//
// Frame markers (RoutineFrame) give the chain of calling routines shown in error texts.
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qvrx {

enum class Severity { Whocares = 0, Warning = 1, Error = 2, Catastrophic = 3 };

enum class ErrorAction { Retry, Default, Break };

// General error codes (the original runtime's numbering, as far as the program tests them).
namespace gen {
inline constexpr int Arg = 1;        // argument error
inline constexpr int Bound = 2;      // array access out of bounds
inline constexpr int StrOverflow = 3;
inline constexpr int NumOverflow = 4;
inline constexpr int ZeroDiv = 5;
inline constexpr int NumErr = 6;
inline constexpr int Syntax = 7;
inline constexpr int CompTooComplex = 8;
inline constexpr int Mem = 11;
inline constexpr int NoFunc = 12;    // unknown routine
inline constexpr int NoMethod = 13;
inline constexpr int NoVar = 14;     // variable does not exist
inline constexpr int NoAlias = 15;
inline constexpr int NoVarMethod = 16;
inline constexpr int BadAlias = 17;
inline constexpr int DupAlias = 18;
inline constexpr int Create = 20;
inline constexpr int Open = 21;      // also: drive not ready
inline constexpr int Close = 22;
inline constexpr int Read = 23;
inline constexpr int Write = 24;
inline constexpr int Print = 25;
inline constexpr int Unsupported = 30;
inline constexpr int Limit = 31;
inline constexpr int Corruption = 32;
inline constexpr int DataType = 33;
inline constexpr int DataWidth = 34;
inline constexpr int NoTable = 35;
inline constexpr int NoOrder = 36;
inline constexpr int Shared = 37;
inline constexpr int Unlocked = 38;
inline constexpr int Readonly = 39;
inline constexpr int AppendLock = 40;
inline constexpr int Lock = 41;
}  // namespace gen

struct ErrorInfo {
    std::string description;   // "argument error", "Datei nicht gefunden", ...
    std::string operation;     // the failed operation or routine ("SUBSTR", "DBUSEAREA", ...)
    std::string subsystem = "BASE";  // "BASE", "DBFNTX", "TERM", "EXPR", "OS", ...
    int genCode = 0;           // one of gen::
    int subCode = 0;           // subsystem's own code
    int osCode = 0;            // operating-system error code, 0 when none
    Severity severity = Severity::Error;
    bool canRetry = false;
    bool canDefault = false;
    std::string filename;      // file concerned, if any
    int threadId = 0;          // number of the thread that raised it
    std::vector<std::string> callChain;  // innermost first: "ROUTINE(line)"
    std::vector<std::string> args;       // arguments of the failed operation, as text

    // One-line summary for logs and exception messages.
    std::string summary() const;
};

class RuntimeError : public std::runtime_error {
public:
    explicit RuntimeError(ErrorInfo info);
    const ErrorInfo& info() const { return info_; }

private:
    ErrorInfo info_;
};

using ErrorBlock = std::function<ErrorAction(const ErrorInfo&)>;

// The error block is program-wide (one block, as the original's ErrorBlock()), except while a
// thread runs a guarded step: that step's block answers the errors of that thread alone.
// errorBlock() is the block that answers the calling thread; setErrorBlock() sets the
// program-wide one and returns the previous program-wide block.
ErrorBlock errorBlock();
ErrorBlock setErrorBlock(ErrorBlock block);

// Installs a block for the length of one guarded step on the calling thread and restores what
// that thread had before; other threads keep the program-wide block.
class ErrorBlockScope {
public:
    explicit ErrorBlockScope(ErrorBlock block);
    ~ErrorBlockScope();
    ErrorBlockScope(const ErrorBlockScope&) = delete;
    ErrorBlockScope& operator=(const ErrorBlockScope&) = delete;

private:
    ErrorBlock previous_;
    bool previousScoped_;
};

// Fills thread and call chain, then asks the installed block. Returns Retry or Default as
// answered (Retry only when canRetry, Default only when canDefault or for warnings); throws
// RuntimeError on Break or when the answer is not allowed.
ErrorAction raiseError(ErrorInfo info);

// For operations that can neither retry nor default: asks the block, then always throws.
[[noreturn]] void throwError(ErrorInfo info);

// Convenience: argument error of a standard function.
[[noreturn]] void argError(const std::string& operation, const std::string& description = "Argumentfehler");

// A guarded step with its own error block (every error breaks by default): the step runs with
// `block` installed, the previous block comes back afterwards, and a RuntimeError that breaks
// out of the step is caught here and returned. Nothing is returned when the step ran through.
// Used where a routine "abandons the step at the first run-time error" (the drive-readiness
// test, the settings loader).
std::optional<ErrorInfo> guardedStep(const std::function<void()>& step, ErrorBlock block = {});

// The recovery point at the top of the program and of every thread it starts: runs the body; a
// RuntimeError that unwinds to it (the error block answered break and no nearer recovery point
// caught it) goes to the unhandled-error handler, which the start-up installs to end the program
// through the program-end service. Without a handler the error's summary goes to stderr.
// Returns false when an error reached the recovery point.
using UnhandledErrorHandler = std::function<void(const ErrorInfo&)>;
UnhandledErrorHandler setUnhandledErrorHandler(UnhandledErrorHandler handler);  // returns the previous
bool runAtRecoveryPoint(const std::function<void()>& body);

// A routine's outcome that is no fault: a write step that gave up waiting for what another
// workstation holds (data/stepwait.h). It unwinds to where its routine was called - a menu entry,
// a button, a key, a routine called by name, and last the recovery point - and is told to the
// clerk there; the program goes on. The teller is installed by the layer that knows such outcomes:
// it tells `e` and answers true when `e` is one and the calling thread stands outside every step
// (inside one it unwinds further, so that the outermost step is taken back whole), false for
// every other error, which keeps the error block's way.
using OutcomeTeller = std::function<bool(const RuntimeError&)>;
OutcomeTeller setOutcomeTeller(OutcomeTeller teller);  // returns the previous
// Asks the installed teller; false without one.
bool toldAsOutcome(const RuntimeError& e);

// Frame marker of a routine; the chain of open frames (per thread) is the call chain.
class RoutineFrame {
public:
    explicit RoutineFrame(const char* routine, int line = 0);
    ~RoutineFrame();
    RoutineFrame(const RoutineFrame&) = delete;
    RoutineFrame& operator=(const RoutineFrame&) = delete;
    void setLine(int line) { line_ = line; }

    const char* routine() const { return routine_; }
    int line() const { return line_; }

private:
    const char* routine_;
    int line_;
    RoutineFrame* outer_;
    friend std::vector<std::string> callChain();
    friend std::string procName(int);
};

// Innermost first, "ROUTINE(line)" or "ROUTINE".
std::vector<std::string> callChain();
// Name of the n-th routine up the chain (0 = innermost), "" past the end (ProcName()).
std::string procName(int level = 0);

// A number for the calling thread: 1 for the first thread that asks (the main thread at
// start-up), then 2, 3, ... in order of first use. Threads of the OS layer may set a name.
int currentThreadNumber();
void setCurrentThreadName(std::string name);
std::string currentThreadName();

}  // namespace qvrx
