// Internal: the tree a compiled expression is made of, and the evaluation context.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/error.h"
#include "platform/core/sizelimit.h"
#include "platform/core/value.h"

namespace qvrx::expr {

struct Compiled;
struct Policy;

// Parameters of the code blocks being run (innermost first through parent).
struct Env {
    std::vector<Value> vals;
    std::shared_ptr<Env> parent;
};

struct Ctx {
    std::shared_ptr<Env> env;
    RoutineFrame* frame = nullptr;  // marks the expression text and position in the call chain
    const std::shared_ptr<const Compiled>* owner = nullptr;
    void at(int pos) const {
        if (frame) frame->setLine(pos);
    }
};

struct Node {
    int pos = 1;     // 1-based character position in the text
    int height = 1;  // longest path to a leaf, bounded at compile time
    virtual ~Node() = default;
    virtual Value eval(Ctx& c) const = 0;
    virtual bool assignable() const { return false; }
    virtual void assign(Ctx& c, const Value& v) const;
};
using NodeP = std::unique_ptr<Node>;

struct Compiled {
    std::string text;
    std::string label;  // shown in the call chain: "&(" + text + ")"
    NodeP root;
    std::vector<std::string> calls;  // upper-case names of the routines the text calls
    bool hasMacro = false;
    bool callsByMacro = false;  // &name(...): the routine is known only when the text runs
    const Policy* policy = nullptr;  // what the text was allowed to reach; nullptr: everything
};

// Errors raised by the evaluator: through the error block, or straight as an exception while a
// Type() test runs on this thread.
[[noreturn]] void raise(ErrorInfo e);
bool quiet();
// The argument error of a routine (gen::Arg), raised as raise() does.
[[noreturn]] void argFail(const std::string& operation, const std::string& description = "Argumentfehler");

// The per-thread depth of nested evaluation; raises gen::Limit beyond kMaxEvalDepth.
class DepthGuard {
public:
    explicit DepthGuard(int cost);
    ~DepthGuard();
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

private:
    int cost_;
};

// Arrays nest at most this deep when text builds them: a deeper one (a loop wrapping an array
// into a new one again and again) is refused with gen::Limit, because copying, comparing and
// freeing it would recurse once per level.
inline constexpr int kMaxArrayNesting = 64;
// Raises gen::Limit (operation `op`) when putting v into an array would nest deeper than that, or
// when v contains itself or reaches `into`, the array that receives it (a cycle of arrays, which
// could never be freed).
void checkNesting(const Value& v, const char* op, const Value* into = nullptr);

// A value text read from a file writes into a variable (":=", an element, a by-reference
// argument): an array is copied, nested arrays included, so that a write through that variable
// never reaches an array the program holds. An array that contains itself, or whose copy would
// hold more elements or text bytes than the size limit allows, is refused with gen::Limit
// (operation `op`).
Value copyForText(const Value& v, const char* op);
// The same count for an array text has written an element into (the variable's whole array):
// gen::Limit when it holds more than the size limit allows.
void checkTextSize(const Value& v, const char* op);

// While a text compiled under a policy with a size limit runs (readonly.h): that limit is in force,
// and every run-time error of the text (the rule's own refusals, gen::StrOverflow and gen::Limit,
// and any other: a function called with wrong arguments, an area without index) breaks the
// evaluation off without asking the error block, which might end the program: the caller catches
// it and writes its error value. Nothing happens for a text without such a policy.
// The code blocks such a text runs are counted from the outermost evaluation on: past
// kMaxBlockRuns (a block run by ASCAN over a long array, blocks nested in blocks) the text is
// stopped with gen::Limit, so that its running time is bounded as its sizes are.
inline constexpr int kMaxBlockRuns = 10000;
class FileTextRun {
public:
    explicit FileTextRun(const Compiled& c);
    ~FileTextRun();
    FileTextRun(const FileTextRun&) = delete;
    FileTextRun& operator=(const FileTextRun&) = delete;
    // Counts one run of a code block of the text.
    void blockRun() const;

private:
    bool active_ = false;
    std::optional<SizeLimit> limit_;
    std::optional<ErrorBlockScope> block_;
};

}  // namespace qvrx::expr
