/*
 * Keeps one expression compiler for the whole process and a context table for each thread.
 * Expr::resolve prefers a ready evaluator and otherwise compiles its text through the installed
 * compiler.
 */
#include "platform/table/expression.h"

#include <mutex>
#include <shared_mutex>

#include "platform/table/tableerror.h"

namespace qvrx::table {

namespace {
std::shared_mutex gMutex;
ExpressionCompiler gCompiler;
thread_local Table* tContext = nullptr;
thread_local bool tHasContext = false;
Table* (*gSelectedTable)() = nullptr;
}  // namespace

// Set by workareas.cpp: the table of the calling thread's selected work area.
void installSelectedTableHook(Table* (*hook)()) { gSelectedTable = hook; }

ExpressionCompiler setExpressionCompiler(ExpressionCompiler compiler) {
    std::unique_lock lock(gMutex);
    auto prev = std::move(gCompiler);
    gCompiler = std::move(compiler);
    return prev;
}

bool hasExpressionCompiler() {
    std::shared_lock lock(gMutex);
    return static_cast<bool>(gCompiler);
}

Evaluator compileExpression(std::string_view text, TextOrigin origin) {
    ExpressionCompiler c;
    {
        // Copied under the lock and called after its release, so a compiler may itself use the
        // functions that take gMutex.
        std::shared_lock lock(gMutex);
        c = gCompiler;
    }
    if (!c) tableError(gen::Unsupported, "Kein Übersetzer für Ausdrücke installiert: " + std::string(text), "COMPILE");
    return c(text, origin);
}

Table* contextTable() {
    // The separate flag lets a context of nullptr count as set instead of falling back to the
    // selected table.
    if (tHasContext) return tContext;
    return gSelectedTable ? gSelectedTable() : nullptr;
}

EvalContext::EvalContext(Table* t) : previous_(tHasContext ? tContext : nullptr) {
    wasSet_ = tHasContext;
    tContext = t;
    tHasContext = true;
}

// Contexts must end in reverse order of their creation, since each restores what it found.
EvalContext::~EvalContext() {
    tContext = previous_;
    tHasContext = wasSet_;
}

Evaluator Expr::resolve() const {
    if (eval) return eval;
    if (text.empty()) return {};
    return compileExpression(text);
}

}  // namespace qvrx::table
