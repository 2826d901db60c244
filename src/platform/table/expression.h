// How the table engine evaluates key, condition and filter expressions given as text.
//
// The engine itself knows no expression language. The expression layer installs a compiler with
// setExpressionCompiler(); the engine then turns every text it meets (an index key stored in an
// NTX header, a filter text, a FOR condition) into an Evaluator and calls it once per record.
// Texts read from files compile under a restricted set (TextOrigin below).
//
// Record context: while the engine evaluates for a table, it makes that table the calling
// thread's context table (EvalContext below). A compiled expression resolves a bare field name
// in contextTable() (field index by Table::fieldPos(), value by Table::get()), and `alias->field`
// or `n->field` through the calling thread's work areas (workareas.h: areas().table(alias)).
// Outside any EvalContext, contextTable() is the table of the thread's selected work area.
//
// C++ code can skip the text entirely and hand the engine an Evaluator (a lambda) together with
// a text to record, e.g. for tests or for keys the program builds in C++.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/core/value.h"

namespace qvrx::table {

class Table;

// One compiled expression; evaluated with no arguments in the current record context.
using Evaluator = std::function<Value()>;

// Where a text comes from. The program's own texts (keys it builds indexes with, filters, FOR
// conditions) may use the whole language. A text read from a file (the key and condition stored in
// an index header) is data that anyone could have written: it may use fields of the table being
// worked on, operators and the standard value functions, nothing that reaches routines of the
// program, variables, other tables or files.
enum class TextOrigin { Program, File };

// Compiles a text. A program text that is bad raises a run-time error (syntax error, unknown
// name); a text from a file that is bad or needs more than it may use gives an empty evaluator
// (nothing raised), so that the caller can report the file it came from.
using ExpressionCompiler = std::function<Evaluator(std::string_view text, TextOrigin origin)>;

// Installs the program-wide compiler (the expression layer does this at start-up); returns the
// previous one.
ExpressionCompiler setExpressionCompiler(ExpressionCompiler compiler);
bool hasExpressionCompiler();
// Compiles with the installed compiler; raises gen::Unsupported when none is installed.
Evaluator compileExpression(std::string_view text, TextOrigin origin = TextOrigin::Program);

// The table whose fields bare names refer to on this thread (nullptr: none).
Table* contextTable();

// Makes `t` the calling thread's context table for the lifetime of the object (nests).
class EvalContext {
public:
    explicit EvalContext(Table* t);
    ~EvalContext();
    EvalContext(const EvalContext&) = delete;
    EvalContext& operator=(const EvalContext&) = delete;

private:
    Table* previous_;
    bool wasSet_;
};

// A key, condition or filter: the text (recorded in index headers, reported by filterText())
// and, optionally, a ready evaluator. With no evaluator the text is compiled when needed.
struct Expr {
    std::string text;
    Evaluator eval;
    Expr() = default;
    Expr(const char* t) : text(t) {}
    Expr(std::string t) : text(std::move(t)) {}
    Expr(std::string t, Evaluator e) : text(std::move(t)), eval(std::move(e)) {}
    bool empty() const { return text.empty() && !eval; }
    // The evaluator, compiling the text when none was given.
    Evaluator resolve() const;
};

}  // namespace qvrx::table
