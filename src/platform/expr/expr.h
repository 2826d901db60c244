// Expressions given as text: compiled once into an immutable tree, evaluated many times (index
// keys and filters per record), on any thread. Names resolve at evaluation time in the calling
// thread's work areas and private frames:
//   name            field of the current work area, else memory variable
//   M->name         memory variable only; FIELD->name field of the current area only
//   n->field, alias->field, (alias)->field, (n)->field   field of another area
// Routines are called through the routine registry (routines.h); @var passes a variable by
// reference. Code blocks {|a,b| e1, e2}, arrays {..} with [i] indexing, obj:member for exposed
// objects (ScriptObject), macros &name, &name. and &(expr), IIF/IF, := and the in-place forms.
//
//   alias->(expr), alias->&name   evaluated with that area selected
// A bare name that is assigned (name := x) writes the field of the current area when there is
// one, else the memory variable (created as a private of the innermost frame when absent).
// Text literals holding "&name" are substituted when evaluated. Block parameters are local to the
// block; everything else is found by name at run time.
//
// Errors: a syntax error raises a run-time error (gen::Syntax, subsystem "EXPR") whose
// description names the position and the text; errors while evaluating reach the error block as
// run-time errors with the expression text and the position of the failing part in the call chain
// (an entry "&(text)(position)"). Nesting, text length and evaluation depth are bounded, so no
// text can crash or hang the program.
//
// Use: the start-up calls expr::install() once (the table engine then compiles keys and filters
// here). An entry field bound to a variable or field by name takes expr::compile(name)->block(),
// a get/set block.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "platform/core/value.h"
#include "platform/expr/routines.h"

namespace qvrx {

namespace expr {
struct Compiled;
}

class Expr {
public:
    Value eval() const;
    const std::string& text() const;
    // The expression names something that can be assigned (variable, field, element, member).
    bool assignable() const;
    // Assigns to that target; raises when it is not assignable.
    void assign(const Value& v) const;
    // A code block running this expression; when assignable, a call with one non-NIL argument
    // assigns it first (a get/set block for entry fields).
    BlockRef block() const;

    explicit Expr(std::shared_ptr<const expr::Compiled> c) : c_(std::move(c)) {}
    const expr::Compiled& compiled() const { return *c_; }

private:
    std::shared_ptr<const expr::Compiled> c_;
};
using ExprRef = std::shared_ptr<const Expr>;

// An object the program exposes to expressions for obj:member and obj:method(...).
// Member names arrive upper-case.
class ScriptObject : public Object {
public:
    // False when the object has no such member.
    virtual bool getMember(std::string_view name, Value& out) const;
    virtual bool setMember(std::string_view name, const Value& v);
    virtual bool callMethod(std::string_view name, Args& args, Value& result);
};

namespace expr {

// Longest text accepted, deepest bracket nesting and longest operator chain of one text; beyond
// them compile raises gen::CompTooComplex.
inline constexpr std::size_t kMaxTextLength = 64 * 1024;
inline constexpr int kMaxNesting = 200;
inline constexpr int kMaxHeight = 500;
// Total depth of nested evaluations on one thread (macros inside macros, blocks calling blocks,
// routines evaluating text); beyond it evaluation raises gen::Limit instead of exhausting the stack.
inline constexpr int kMaxEvalDepth = 2000;

// What a text may reach when it comes from a file rather than from the program (a template
// placeholder, a form field, a key stored in an index file). A text compiled under a policy is
// checked once, when it is compiled: every call node must name a routine the policy allows, and
// macros, memory variables and writes to fields are refused unless the policy allows them. What
// such a text compiles at run time (nothing, while macros are refused) is compiled under the same
// policy. Policies are static objects: the compiled text keeps a pointer to its policy.
struct Policy {
    // Shown in the refusal ("in einer Vorlage").
    std::string_view where;
    // The standard functions of the value core, less those listed in `refusedStandard`.
    bool standardFunctions = true;
    std::span<const std::string_view> refusedStandard;
    // Routines of the program the text may call besides (upper-case names).
    std::span<const std::string_view> routines;
    // Memory variables may be read (and assigned, and passed by reference); without them a bare
    // name is a field of the current table and nothing else.
    bool variables = true;
    // alias->field, n->field and (expr)->field: work areas other than the current one.
    bool otherAreas = true;
    // &name, &(expr) and &name(...). ("&name" inside a text literal only reads a variable: it
    // follows `variables`, and the literal stands as written without them.)
    bool macros = false;
    // alias->field := ..., and a bare name assigned while it names a field.
    bool fieldWrites = false;
    // :=, the in-place forms, ++ and --.
    bool assignments = true;
    // Code blocks, and obj:member / obj:method(...).
    bool blocks = true;
    bool objects = true;

    // Whether a call of the routine (upper-case name) is allowed.
    bool allows(std::string_view upperName) const;
};

// Compiles; raises the syntax error (gen::Syntax) on bad text.
ExprRef compile(std::string_view text);
// Compiles under a policy; a text the policy refuses raises the syntax error as well.
ExprRef compile(std::string_view text, const Policy& policy);
// Compiles without raising; nullptr and the 1-based error position on bad text.
ExprRef tryCompile(std::string_view text, int* errorPos = nullptr, std::string* message = nullptr);
// The same under a policy; `refused` tells a text the policy refuses (the message then names
// what is refused) from a syntax error.
ExprRef tryCompile(std::string_view text, const Policy& policy, std::string* message = nullptr,
                   bool* refused = nullptr, int* errorPos = nullptr);

// The standard value functions: text, numbers, dates and conversions. Not among them: the work-area
// functions, the array functions and those that evaluate text or code blocks (Type, Eval).
const std::set<std::string, std::less<>>& valueFunctionNames();
// Every standard function (the value functions, the work-area and array functions, Type, Eval).
const std::set<std::string, std::less<>>& standardFunctionNames();
// The key and condition stored in an index header: fields of the table being worked on (bare names
// and FIELD->name), operators, constants, IIF and the standard value functions; no routine of the
// program, no macro, no variable, no other work area, no assignment, no code block.
const Policy& storedKeyPolicy();
// Compiles (through a small per-thread cache) and evaluates.
Value evaluate(std::string_view text);
// Type() of an expression text; never raises: "U" undefined (unknown name, or an error while
// evaluating), "UE" syntax error, "UI" when the result is only known by running a routine, else
// the type letter of the value.
std::string type(std::string_view text);
// Type() of a text compiled under a policy: "UE" also when the policy refuses it.
std::string type(std::string_view text, const Policy& policy);
// The type test of a compiled text (nullptr: "UE") together with the value the test computed: the
// test evaluates the text quietly (an error gives "U" or "UE" and reaches no error block) unless
// the text calls a routine of the program ("UI", no value: its type is known only by running it).
// A caller that goes on to use the value takes it from here instead of running the text again.
struct TypeTest {
    std::string type;
    std::optional<Value> value;
};
TypeTest typeTest(const ExprRef& e);
// Macro substitution in text: "&name" (and "&name." where a dot ends the name) is replaced by the
// text value of the memory variable; names that are not text variables are left as written.
std::string substitute(std::string_view text);
// Code block from the text of a block literal "{|a| ...}".
BlockRef compileBlock(std::string_view text);

// Registers the standard functions of the value core (once; also done on the first use of the
// routine registry).
void registerStandardFunctions();
// Start-up: registers the standard functions and installs this compiler into the table engine,
// which then compiles index keys, conditions and filters through it (a key or condition read from
// an index file under storedKeyPolicy()).
void install();

}  // namespace expr
}  // namespace qvrx
