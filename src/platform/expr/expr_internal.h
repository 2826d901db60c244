// Internal to the expression compiler and evaluator (scanner.cpp, parser.cpp, eval.cpp, expr.cpp):
// the tokens the scanner gives the parser, the syntax error both raise, and the shape of every
// node of the tree the parser builds (what each node does when evaluated is in eval.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/error.h"
#include "platform/core/value.h"
#include "platform/expr/expr.h"
#include "platform/expr/node.h"

namespace qvrx::expr {

bool isStandardFunction(std::string_view upperName);  // stdfuncs.cpp
ExprRef compile(std::string_view text, const Policy* policy);

namespace detail {

// Type() tests running on this thread (typeTest): errors then reach the test, not the error block.
inline thread_local int t_quiet = 0;

inline std::string upper(std::string_view s) {
    std::string r(s);
    for (char& ch : r)
        if (ch >= 'a' && ch <= 'z') ch = char(ch - 'a' + 'A');
    return r;
}

inline bool identStart(char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '_'; }
inline bool identChar(char ch) { return identStart(ch) || (ch >= '0' && ch <= '9'); }
inline bool digit(char ch) { return ch >= '0' && ch <= '9'; }

// ---- errors -------------------------------------------------------------------------------------

inline ErrorInfo info(int gen, std::string description, std::string operation) {
    ErrorInfo e;
    e.genCode = gen;
    e.description = std::move(description);
    e.operation = std::move(operation);
    return e;
}

[[noreturn]] inline void fail(const Ctx& c, int pos, ErrorInfo e) {
    c.at(pos);
    raise(std::move(e));
}

// Thrown while a Type() test runs when the text would call a routine of the program (not a
// standard function): the type is then known only by running it, which the test does not do.
struct NeedsRun {};

struct SyntaxError {
    int pos;
    std::string message;
    int gen = gen::Syntax;
    bool refused = false;  // the text is well formed, but its policy does not allow it
};

// ---- lexer --------------------------------------------------------------------------------------

enum class T { End, Num, Str, Ident, Op, True, False, Macro, MacroParen };

struct MacroPart {
    bool var;
    std::string text;  // literal text, or the upper-case variable name
};

struct Tok {
    T t = T::End;
    std::string s;  // operator, identifier (as written), string content
    int pos = 1;
    double num = 0;
    int dec = 0;
    std::vector<MacroPart> parts;  // for T::Macro
};

// The tokens of a text, the last one T::End; a text that cannot be read raises SyntaxError.
std::vector<Tok> scan(std::string_view text);

// ---- nodes --------------------------------------------------------------------------------------

struct ConstNode final : Node {
    Value v;
    explicit ConstNode(Value val) : v(std::move(val)) {}
    Value eval(Ctx&) const override;
};

// A text literal holding "&name": the names are replaced when evaluated.
struct SubstNode final : Node {
    std::string text;
    explicit SubstNode(std::string t) : text(std::move(t)) {}
    Value eval(Ctx&) const override;
};

struct NameNode final : Node {
    std::string name;  // upper-case
    bool fieldsOnly = false;    // the policy allows no memory variables
    bool noFieldWrite = false;  // the policy allows no writes to fields
    bool guarded = false;       // compiled under a policy: writes only a private (guardWrite)
    explicit NameNode(std::string n) : name(std::move(n)) {}
    Value eval(Ctx& c) const override;
    bool assignable() const override { return true; }
    void assign(Ctx& c, const Value& v) const override;
};

// M->name
struct MemvarNode final : Node {
    std::string name;
    bool guarded = false;  // compiled under a policy: writes only a private (guardWrite)
    explicit MemvarNode(std::string n) : name(std::move(n)) {}
    Value eval(Ctx& c) const override;
    bool assignable() const override { return true; }
    void assign(Ctx& c, const Value& v) const override;
};

// Where an aliased reference points: a fixed area number, an alias name, or an expression giving
// either.
struct AreaRef {
    int number = 0;
    std::string alias;  // upper-case
    NodeP expr;

    int resolve(Ctx& c, int pos) const;
};

// alias->field, n->field, (expr)->field, FIELD->field (area 0)
struct FieldNode final : Node {
    AreaRef area;
    bool current = false;
    std::string name;
    Value eval(Ctx& c) const override;
    bool assignable() const override { return true; }
    void assign(Ctx& c, const Value& v) const override;
};

// alias->(expr), alias->&macro: evaluated with that area selected.
struct InAreaNode final : Node {
    AreaRef area;
    NodeP inner;
    Value eval(Ctx& c) const override;
    bool assignable() const override { return inner->assignable(); }
    void assign(Ctx& c, const Value& v) const override;
};

// A parameter of an enclosing code block.
struct ParamNode final : Node {
    int up = 0;
    int index = 0;
    Value& slot(Ctx& c) const;
    Value eval(Ctx& c) const override;
    bool assignable() const override { return true; }
    void assign(Ctx& c, const Value& v) const override;
};

enum class Bin { Add, Sub, Mul, Div, Mod, Pow, Eq, ExactEq, Ne, Lt, Le, Gt, Ge, Contains };

struct BinNode final : Node {
    Bin op;
    NodeP a, b;
    Value eval(Ctx& c) const override;
};

struct AndOrNode final : Node {
    bool isAnd;
    NodeP a, b;
    Value eval(Ctx& c) const override;
};

struct NotNode final : Node {
    NodeP a;
    Value eval(Ctx& c) const override;
};

struct NegNode final : Node {
    NodeP a;
    Value eval(Ctx& c) const override;
};

// ":=" and the in-place forms "+=", ...
struct AssignNode final : Node {
    NodeP target, value;
    bool compound = false;
    Bin op = Bin::Add;
    Value eval(Ctx& c) const override;
};

// ++x, --x, x++, x--
struct IncDecNode final : Node {
    NodeP target;
    bool inc = true;
    bool prefix = true;
    Value eval(Ctx& c) const override;
};

struct ListNode final : Node {
    std::vector<NodeP> items;
    Value eval(Ctx& c) const override;
    bool assignable() const override { return items.size() == 1 && items[0]->assignable(); }
    void assign(Ctx& c, const Value& v) const override;
};

struct IifNode final : Node {
    NodeP cond, a, b;
    Value eval(Ctx& c) const override;
};

struct CallNode final : Node {
    std::string name;                 // upper-case
    std::vector<NodeP> args;          // nullptr for an argument left empty
    std::vector<std::string> refs;    // per argument: the @ variable name, "" when by value
    std::uint64_t refMask = 0;
    bool guardRefs = false;           // compiled under a policy: only privates by reference
    bool keepAreas = false;           // compiled under a policy, and no value function: see AreaKeeper

    Value eval(Ctx& c) const override;
};

struct ArrayNode final : Node {
    std::vector<NodeP> items;
    Value eval(Ctx& c) const override;
};

struct IndexNode final : Node {
    NodeP base;
    NodeP index;
    std::string guardedRoot;  // compiled under a policy: the variable whose array is written
    Value& element(Ctx& c, const Value& arr) const;
    Value eval(Ctx& c) const override;
    bool assignable() const override { return true; }
    void assign(Ctx& c, const Value& v) const override;
};

struct MemberNode final : Node {
    NodeP base;
    std::string name;  // upper-case
    Value eval(Ctx& c) const override;
    bool assignable() const override { return true; }
    void assign(Ctx& c, const Value& v) const override;
};

struct MethodNode final : Node {
    NodeP base;
    std::string name;
    std::vector<NodeP> args;
    Value eval(Ctx& c) const override;
};

// &name, &name., prefix&name.suffix
struct MacroNode final : Node {
    std::vector<MacroPart> parts;
    Value eval(Ctx& c) const override;
    bool assignable() const override { return true; }
    void assign(Ctx& c, const Value& v) const override;
};

// &name(args): the routine whose name the variable holds (screens called by name).
struct MacroCallNode final : Node {
    std::vector<MacroPart> parts;
    std::vector<NodeP> args;
    Value eval(Ctx& c) const override;
};

// &(expr)
struct MacroExprNode final : Node {
    NodeP inner;
    std::string textOf(Ctx& c) const;
    Value eval(Ctx& c) const override;
    bool assignable() const override { return true; }
    void assign(Ctx& c, const Value& v) const override;
};

struct BlockDef {
    std::size_t params = 0;
    std::vector<NodeP> body;
    std::string text;
    int height = 1;
};

struct BlockNode final : Node {
    BlockDef def;
    Value eval(Ctx& c) const override;
};

// A macro whose text is used as it stands (an alias name), not compiled.
struct MacroTextNode final : Node {
    std::vector<MacroPart> parts;
    Value eval(Ctx& c) const override;
};

// ---- compiling ----------------------------------------------------------------------------------

// The per-thread cache of compiled macro texts (eval.cpp).
ExprRef cachedCompile(const std::string& text, const Policy* policy = nullptr);
// The label a text shows in the call chain: "&(" + text + ")".
std::string labelFor(std::string_view text);
// Scans and parses a text into its tree; raises SyntaxError (parser.cpp).
std::shared_ptr<Compiled> compileOrThrowSyntax(std::string_view text, const Policy* policy = nullptr);

}  // namespace detail
}  // namespace qvrx::expr
