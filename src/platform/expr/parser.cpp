#include "platform/expr/expr.h"

#include <cmath>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/core/error.h"
#include "platform/core/sizelimit.h"
#include "platform/expr/fieldaccess.h"
#include "platform/expr/node.h"
#include "platform/expr/ops.h"
#include "platform/expr/readonly.h"
#include "platform/expr/vars.h"
#include "platform/table/expression.h"

namespace qvrx {

namespace expr {

bool isStandardFunction(std::string_view upperName);  // stdfuncs.cpp
ExprRef compile(std::string_view text, const Policy* policy);
std::string typeOf(const ExprRef& e);

namespace {

thread_local int t_quiet = 0;
thread_local int t_depth = 0;

std::string upper(std::string_view s) {
    std::string r(s);
    for (char& ch : r)
        if (ch >= 'a' && ch <= 'z') ch = char(ch - 'a' + 'A');
    return r;
}

bool identStart(char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '_'; }
bool identChar(char ch) { return identStart(ch) || (ch >= '0' && ch <= '9'); }
bool digit(char ch) { return ch >= '0' && ch <= '9'; }

// ---- errors -------------------------------------------------------------------------------------

ErrorInfo info(int gen, std::string description, std::string operation) {
    ErrorInfo e;
    e.genCode = gen;
    e.description = std::move(description);
    e.operation = std::move(operation);
    return e;
}

[[noreturn]] void fail(const Ctx& c, int pos, ErrorInfo e) {
    c.at(pos);
    raise(std::move(e));
}

// Thrown while a Type() test runs when the text would call a routine of the program (not a
// standard function): the type is then known only by running it, which the test does not do.
struct NeedsRun {};

void guardTypeTest(const std::string& name) {
    if (t_quiet > 0 && !isStandardFunction(name)) throw NeedsRun{};
}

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

class Lexer {
public:
    explicit Lexer(std::string_view text) : s_(text) {}

    std::vector<Tok> run() {
        std::vector<Tok> out;
        for (;;) {
            Tok t = next(out.empty() ? nullptr : &out.back());
            bool end = t.t == T::End;
            out.push_back(std::move(t));
            if (end) break;
        }
        return out;
    }

private:
    std::string_view s_;
    std::size_t i_ = 0;

    [[noreturn]] void err(std::size_t at, std::string m) { throw SyntaxError{int(at) + 1, std::move(m)}; }

    static bool endsOperand(const Tok* p) {
        if (!p) return false;
        switch (p->t) {
            case T::Num:
            case T::Str:
            case T::Ident:
            case T::True:
            case T::False:
            case T::Macro: return true;
            case T::Op: return p->s == ")" || p->s == "]" || p->s == "}" || p->s == "++" || p->s == "--";
            default: return false;
        }
    }

    // Reads "&name[.]" parts and following identifier characters into a macro token.
    void readMacroParts(Tok& t) {
        for (;;) {
            if (i_ < s_.size() && s_[i_] == '&' && i_ + 1 < s_.size() && identStart(s_[i_ + 1])) {
                ++i_;
                std::size_t b = i_;
                while (i_ < s_.size() && identChar(s_[i_])) ++i_;
                t.parts.push_back({true, upper(s_.substr(b, i_ - b))});
                if (i_ < s_.size() && s_[i_] == '.') ++i_;  // a dot ends the name
                continue;
            }
            if (i_ < s_.size() && identChar(s_[i_])) {
                std::size_t b = i_;
                while (i_ < s_.size() && identChar(s_[i_])) ++i_;
                t.parts.push_back({false, std::string(s_.substr(b, i_ - b))});
                continue;
            }
            break;
        }
    }

    Tok next(const Tok* prev) {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\r' || s_[i_] == '\n')) ++i_;
        Tok t;
        t.pos = int(i_) + 1;
        if (i_ >= s_.size()) return t;
        char ch = s_[i_];

        if (digit(ch) || (ch == '.' && i_ + 1 < s_.size() && digit(s_[i_ + 1]))) {
            std::size_t b = i_;
            while (i_ < s_.size() && digit(s_[i_])) ++i_;
            int dec = 0;
            if (i_ < s_.size() && s_[i_] == '.' && !(i_ + 1 < s_.size() && identStart(s_[i_ + 1]))) {
                ++i_;
                while (i_ < s_.size() && digit(s_[i_])) {
                    ++i_;
                    ++dec;
                }
            }
            if (i_ < s_.size() && identStart(s_[i_])) err(i_, "Zahl erwartet");  // "12abc"

            std::string lit(s_.substr(b, i_ - b));
            if (lit.size() > 40) err(b, "Zahl zu lang");
            t.t = T::Num;
            t.num = std::strtod(lit.c_str(), nullptr);
            t.dec = dec;
            t.s = lit;
            return t;
        }
        if (identStart(ch)) {
            std::size_t b = i_;
            while (i_ < s_.size() && identChar(s_[i_])) ++i_;
            if (i_ + 1 < s_.size() && s_[i_] == '&' && identStart(s_[i_ + 1])) {
                t.t = T::Macro;
                t.parts.push_back({false, std::string(s_.substr(b, i_ - b))});
                readMacroParts(t);
                return t;
            }
            t.t = T::Ident;
            t.s = std::string(s_.substr(b, i_ - b));
            return t;
        }
        if (ch == '"' || ch == '\'' || (ch == '[' && !endsOperand(prev))) {
            char close = ch == '[' ? ']' : ch;
            std::size_t e = s_.find(close, i_ + 1);
            if (e == std::string_view::npos) err(i_, "Text ohne Ende");
            t.t = T::Str;
            t.s = std::string(s_.substr(i_ + 1, e - i_ - 1));
            i_ = e + 1;
            return t;
        }
        if (ch == '&') {
            if (i_ + 1 < s_.size() && s_[i_ + 1] == '(') {
                ++i_;
                t.t = T::MacroParen;
                return t;
            }
            if (i_ + 1 < s_.size() && identStart(s_[i_ + 1])) {
                t.t = T::Macro;
                readMacroParts(t);
                return t;
            }
            err(i_, "Makro ohne Namen");
        }
        if (ch == '.') {
            static const char* const words[] = {".AND.", ".OR.", ".NOT.", ".T.", ".F.", ".Y.", ".N."};
            for (const char* w : words) {
                std::size_t n = std::strlen(w);
                if (i_ + n <= s_.size() && upper(s_.substr(i_, n)) == w) {
                    i_ += n;
                    std::string u = w;
                    if (u == ".T." || u == ".Y.") {
                        t.t = T::True;
                    } else if (u == ".F." || u == ".N.") {
                        t.t = T::False;
                    } else {
                        t.t = T::Op;
                        t.s = u;
                    }
                    return t;
                }
            }
            err(i_, "Unerwarteter Punkt");
        }
        static const char* const ops[] = {"**=", "**", ":=", "+=", "-=", "*=", "/=", "%=", "^=", "==", "!=",
                                          "<>",  "<=", ">=", "->", "++", "--", "::", "+",  "-",  "*",  "/",
                                          "%",   "^",  "=",  "#",  "<",  ">",  "$",  "!",  "(",  ")",  "[",
                                          "]",   "{",  "}",  ",",  ":",  "|",  "@"};
        for (const char* o : ops) {
            std::size_t n = std::strlen(o);
            if (s_.substr(i_, n) == o) {
                if (std::strcmp(o, "::") == 0) break;  // not an operator of ours
                i_ += n;
                t.t = T::Op;
                t.s = o;
                return t;
            }
        }
        err(i_, "Unerwartetes Zeichen");
    }
};

// ---- nodes --------------------------------------------------------------------------------------

void setHeight(Node& n, std::initializer_list<const Node*> kids) {
    int h = 0;
    for (const Node* k : kids)
        if (k && k->height > h) h = k->height;
    n.height = h + 1;
}

struct ConstNode final : Node {
    Value v;
    explicit ConstNode(Value val) : v(std::move(val)) {}
    Value eval(Ctx&) const override { return v; }
};

// A text literal holding "&name": the names are replaced when evaluated.
struct SubstNode final : Node {
    std::string text;
    explicit SubstNode(std::string t) : text(std::move(t)) {}
    Value eval(Ctx&) const override { return Value(substitute(text)); }
};

Value readName(const Ctx& c, int pos, const std::string& name, bool fieldsOnly = false) {
    Value v;
    if (fieldAccess().get(0, name, v)) return v;
    if (!fieldsOnly)
        if (auto m = vars::find(name)) return std::move(*m);
    ErrorInfo e = info(gen::NoVar, "Variable existiert nicht", name);
    e.args = {name};
    fail(c, pos, std::move(e));
}

// name: field of the current area, else memory variable.
// Text read from a file writes a variable only while it is a private of the calling routines
// (or none at all): never a program-wide one.
void guardWrite(Ctx& c, int pos, bool guarded, const std::string& name) {
    if (guarded && !vars::privateOrAbsent(name))
        fail(c, pos, info(gen::Readonly, "Variable darf hier nicht geändert werden", name));
}

// Puts back the work areas a routine called from text read from a file moved, however the call
// ends.
struct AreaKeeper {
    std::unique_ptr<FieldAccess::AreaState> state;
    explicit AreaKeeper(bool keep) {
        if (keep) state = fieldAccess().saveAreas();
    }
    void restore() {
        if (!state) return;
        auto s = std::move(state);
        s->restore();
    }
    ~AreaKeeper() {
        try {
            restore();
        } catch (...) {
            // A table that fails while being put back has raised its error already.
        }
    }
    AreaKeeper(const AreaKeeper&) = delete;
    AreaKeeper& operator=(const AreaKeeper&) = delete;
};

struct NameNode final : Node {
    std::string name;  // upper-case
    bool fieldsOnly = false;    // the policy allows no memory variables
    bool noFieldWrite = false;  // the policy allows no writes to fields
    bool guarded = false;       // compiled under a policy: writes only a private (guardWrite)
    explicit NameNode(std::string n) : name(std::move(n)) {}
    Value eval(Ctx& c) const override { return readName(c, pos, name, fieldsOnly); }
    bool assignable() const override { return true; }
    void assign(Ctx& c, const Value& v) const override {
        c.at(pos);
        if (noFieldWrite) {
            Value old;
            if (fieldAccess().get(0, name, old)) fail(c, pos, info(gen::Readonly, "Feld darf hier nicht geändert werden", name));
        } else if (fieldAccess().put(0, name, v)) {
            return;
        }
        guardWrite(c, pos, guarded, name);
        vars::set(name, guarded ? copyForText(v, ":=") : v);
    }
};

// M->name
struct MemvarNode final : Node {
    std::string name;
    bool guarded = false;  // compiled under a policy: writes only a private (guardWrite)
    explicit MemvarNode(std::string n) : name(std::move(n)) {}
    Value eval(Ctx& c) const override {
        if (auto m = vars::find(name)) return std::move(*m);
        fail(c, pos, info(gen::NoVar, "Variable existiert nicht", name));
    }
    bool assignable() const override { return true; }
    void assign(Ctx& c, const Value& v) const override {
        c.at(pos);
        guardWrite(c, pos, guarded, name);
        vars::set(name, guarded ? copyForText(v, ":=") : v);
    }
};

// Where an aliased reference points: a fixed area number, an alias name, or an expression giving
// either.
struct AreaRef {
    int number = 0;
    std::string alias;  // upper-case
    NodeP expr;

    int resolve(Ctx& c, int pos) const {
        if (number > 0) return number;
        std::string a = alias;
        if (expr) {
            Value v = expr->eval(c);
            if (v.isNumber()) {
                double d = v.num();
                if (d >= 1 && d < 100000) return int(d);
                fail(c, pos, info(gen::NoAlias, "Arbeitsbereich nicht vorhanden", v.isNumber() ? "->" : ""));
            }
            if (!v.isString()) fail(c, pos, info(gen::NoAlias, "Alias nicht vorhanden", "->"));
            a = upper(v.str());
            while (!a.empty() && a.back() == ' ') a.pop_back();
            while (!a.empty() && a.front() == ' ') a.erase(a.begin());
        }
        int n = fieldAccess().areaOf(a);
        if (n <= 0) fail(c, pos, info(gen::NoAlias, "Alias nicht vorhanden", a));
        return n;
    }
};

// alias->field, n->field, (expr)->field, FIELD->field (area 0)
struct FieldNode final : Node {
    AreaRef area;
    bool current = false;
    std::string name;
    Value eval(Ctx& c) const override {
        int a = current ? 0 : area.resolve(c, pos);
        Value v;
        if (fieldAccess().get(a, name, v)) return v;
        fail(c, pos, info(gen::NoVar, "Feld existiert nicht", name));
    }
    bool assignable() const override { return true; }
    void assign(Ctx& c, const Value& v) const override {
        int a = current ? 0 : area.resolve(c, pos);
        c.at(pos);
        if (!fieldAccess().put(a, name, v)) fail(c, pos, info(gen::NoVar, "Feld existiert nicht", name));
    }
};

// alias->(expr), alias->&macro: evaluated with that area selected.
struct InAreaNode final : Node {
    AreaRef area;
    NodeP inner;
    Value eval(Ctx& c) const override {
        int a = area.resolve(c, pos);
        return fieldAccess().inArea(a, [&] { return inner->eval(c); });
    }
    bool assignable() const override { return inner->assignable(); }
    void assign(Ctx& c, const Value& v) const override {
        int a = area.resolve(c, pos);
        fieldAccess().inArea(a, [&] {
            inner->assign(c, v);
            return Value();
        });
    }
};

// A parameter of an enclosing code block.
struct ParamNode final : Node {
    int up = 0;
    int index = 0;
    Value& slot(Ctx& c) const {
        Env* e = c.env.get();
        for (int i = 0; i < up && e; ++i) e = e->parent.get();
        if (!e || index >= int(e->vals.size())) fail(c, pos, info(gen::NoVar, "Blockparameter fehlt", ""));
        return e->vals[std::size_t(index)];
    }
    Value eval(Ctx& c) const override { return slot(c); }
    bool assignable() const override { return true; }
    void assign(Ctx& c, const Value& v) const override { slot(c) = v; }
};

enum class Bin { Add, Sub, Mul, Div, Mod, Pow, Eq, ExactEq, Ne, Lt, Le, Gt, Ge, Contains };

Value applyBin(Bin op, const Value& a, const Value& b) {
    switch (op) {
        case Bin::Add: return opAdd(a, b);
        case Bin::Sub: return opSub(a, b);
        case Bin::Mul: return opMul(a, b);
        case Bin::Div: return opDiv(a, b);
        case Bin::Mod: return opMod(a, b);
        case Bin::Pow: return opPow(a, b);
        case Bin::Eq: return Value(opEqual(a, b));
        case Bin::ExactEq: return Value(opExactEqual(a, b));
        case Bin::Ne: return Value(!opEqual(a, b));
        case Bin::Lt: return Value(opCompare(a, b, "<") < 0);
        case Bin::Le: return Value(opCompare(a, b, "<=") <= 0);
        case Bin::Gt: return Value(opCompare(a, b, ">") > 0);
        case Bin::Ge: return Value(opCompare(a, b, ">=") >= 0);
        case Bin::Contains: return Value(opContains(a, b));
    }
    return Value();
}

struct BinNode final : Node {
    Bin op;
    NodeP a, b;
    Value eval(Ctx& c) const override {
        Value x = a->eval(c);
        Value y = b->eval(c);
        c.at(pos);
        return applyBin(op, x, y);
    }
};

struct AndOrNode final : Node {
    bool isAnd;
    NodeP a, b;
    Value eval(Ctx& c) const override {
        const char* name = isAnd ? ".AND." : ".OR.";
        Value x = a->eval(c);
        c.at(pos);
        bool l = asCondition(x, name);
        if (isAnd ? !l : l) return Value(l);
        Value y = b->eval(c);
        c.at(pos);
        return Value(asCondition(y, name));
    }
};

struct NotNode final : Node {
    NodeP a;
    Value eval(Ctx& c) const override {
        Value x = a->eval(c);
        c.at(pos);
        return Value(!asCondition(x, ".NOT."));
    }
};

struct NegNode final : Node {
    NodeP a;
    Value eval(Ctx& c) const override {
        Value x = a->eval(c);
        c.at(pos);
        return opNeg(x);
    }
};

// ":=" and the in-place forms "+=", ...
struct AssignNode final : Node {
    NodeP target, value;
    bool compound = false;
    Bin op = Bin::Add;
    Value eval(Ctx& c) const override {
        Value v = value->eval(c);
        if (compound) {
            Value old = target->eval(c);
            c.at(pos);
            v = applyBin(op, old, v);
        }
        target->assign(c, v);
        return v;
    }
};

// ++x, --x, x++, x--
struct IncDecNode final : Node {
    NodeP target;
    bool inc = true;
    bool prefix = true;
    Value eval(Ctx& c) const override {
        Value old = target->eval(c);
        c.at(pos);
        Value one(Number{1, -1, 0});
        Value nv = inc ? opAdd(old, one) : opSub(old, one);
        target->assign(c, nv);
        return prefix ? nv : old;
    }
};

struct ListNode final : Node {
    std::vector<NodeP> items;
    Value eval(Ctx& c) const override {
        Value v;
        for (const auto& n : items) v = n->eval(c);
        return v;
    }
    bool assignable() const override { return items.size() == 1 && items[0]->assignable(); }
    void assign(Ctx& c, const Value& v) const override { items[0]->assign(c, v); }
};

struct IifNode final : Node {
    NodeP cond, a, b;
    Value eval(Ctx& c) const override {
        Value x = cond->eval(c);
        c.at(pos);
        bool l = asCondition(x, "IIF");
        const Node* n = l ? a.get() : b.get();
        return n ? n->eval(c) : Value();
    }
};

struct CallNode final : Node {
    std::string name;                 // upper-case
    std::vector<NodeP> args;          // nullptr for an argument left empty
    std::vector<std::string> refs;    // per argument: the @ variable name, "" when by value
    std::uint64_t refMask = 0;
    bool guardRefs = false;           // compiled under a policy: only privates by reference
    bool keepAreas = false;           // compiled under a policy, and no value function: see AreaKeeper

    Value eval(Ctx& c) const override {
        const std::size_t n = args.size();
        Value small[8];
        std::vector<Value> big;
        Value* vals = small;
        if (n > 8) {
            big.resize(n);
            vals = big.data();
        }
        std::vector<VarRef> bound;
        std::vector<Value> before;  // values passed by reference, to write back only what changed
        for (std::size_t i = 0; i < n; ++i) {
            if (i < 64 && (refMask >> i) & 1u) {
                guardWrite(c, pos, guardRefs, refs[i]);
                VarRef r = vars::ref(refs[i]);
                if (!r) {
                    // By reference to a name nobody declared: it becomes a private of the caller.
                    vars::declarePrivate(refs[i]);
                    r = vars::ref(refs[i]);
                }
                vals[i] = r->get();
                if (bound.empty()) {
                    bound.resize(n);
                    before.resize(n);
                }
                before[i] = vals[i];
                bound[i] = std::move(r);
            } else if (args[i]) {
                vals[i] = args[i]->eval(c);
            }
        }
        c.at(pos);
        guardTypeTest(name);
        Args a(std::span<Value>(vals, n), refMask);
        AreaKeeper keeper(keepAreas);
        Value result = routines::call(name, a);
        keeper.restore();
        // Text read from a file gets no text longer than its size limit from a routine either.
        if (guardRefs && result.isString() && result.str().size() > sizeLimit())
            fail(c, pos, info(gen::StrOverflow, "Zeichenkette zu lang", name));
        for (std::size_t i = 0; i < bound.size(); ++i)
            if (bound[i] && !vals[i].identical(before[i]))
                bound[i]->set(guardRefs ? copyForText(vals[i], "@") : vals[i]);
        return result;
    }
};

struct ArrayNode final : Node {
    std::vector<NodeP> items;
    Value eval(Ctx& c) const override {
        ArrayData d;
        d.reserve(items.size());
        std::size_t bytes = 0;
        for (const auto& n : items) {
            d.push_back(n ? n->eval(c) : Value());
            if (d.back().isArray()) {
                c.at(pos);
                checkNesting(d.back(), "{}");
            }
            // The texts an array literal copies together stay within the size limit, as one text
            // does: a literal repeating a long text cannot multiply it.
            if (d.back().isString()) bytes += d.back().str().size();
            if (bytes > sizeLimit()) fail(c, pos, info(gen::StrOverflow, "Zeichenkette zu lang", "{}"));
        }
        return Value::array(std::move(d));
    }
};

struct IndexNode final : Node {
    NodeP base;
    NodeP index;
    std::string guardedRoot;  // compiled under a policy: the variable whose array is written
    Value& element(Ctx& c, const Value& arr) const {
        Value i = index->eval(c);
        c.at(pos);
        if (!arr.isArray()) raise(info(gen::Bound, "Kein Array", "[]"));
        if (!i.isNumber()) raise(info(gen::Arg, "Argumentfehler", "[]"));
        double d = i.num();
        if (!(d >= 1 && d <= double(arr.arrayLen()))) {
            ErrorInfo e = info(gen::Bound, "Arrayzugriff außerhalb der Grenzen", "[]");
            e.args = {std::to_string(std::llround(d))};
            raise(std::move(e));
        }
        return arr.at(std::size_t(d));
    }
    Value eval(Ctx& c) const override {
        Value arr = base->eval(c);
        return element(c, arr);
    }
    bool assignable() const override { return true; }
    void assign(Ctx& c, const Value& v) const override {
        if (!guardedRoot.empty()) guardWrite(c, pos, true, guardedRoot);
        Value arr = base->eval(c);
        Value& slot = element(c, arr);
        checkNesting(v, "[]", &arr);
        if (guardedRoot.empty()) {
            slot = v;
            return;
        }
        // Text from a file: its own copy goes in, and the variable's whole array stays within
        // the size limit (else the element keeps what it held).
        Value old = std::exchange(slot, copyForText(v, "[]"));
        if (std::optional<Value> root = vars::find(guardedRoot)) {
            try {
                c.at(pos);
                checkTextSize(*root, "[]");
            } catch (...) {
                slot = std::move(old);
                throw;
            }
        }
    }
};

const ScriptObject* scriptObject(Ctx& c, int pos, const Value& v, const std::string& member) {
    if (v.isObject())
        if (auto* o = dynamic_cast<const ScriptObject*>(v.object().get())) return o;
    fail(c, pos, info(gen::NoMethod, "Unbekannte Methode", member));
}

struct MemberNode final : Node {
    NodeP base;
    std::string name;  // upper-case
    Value eval(Ctx& c) const override {
        Value o = base->eval(c);
        const ScriptObject* so = scriptObject(c, pos, o, name);
        Value out;
        c.at(pos);
        if (!so->getMember(name, out)) fail(c, pos, info(gen::NoMethod, "Unbekannte Methode", name));
        return out;
    }
    bool assignable() const override { return true; }
    void assign(Ctx& c, const Value& v) const override {
        Value o = base->eval(c);
        auto* so = const_cast<ScriptObject*>(scriptObject(c, pos, o, name));
        c.at(pos);
        if (!so->setMember(name, v)) fail(c, pos, info(gen::NoMethod, "Unbekannte Methode", "_" + name));
    }
};

struct MethodNode final : Node {
    NodeP base;
    std::string name;
    std::vector<NodeP> args;
    Value eval(Ctx& c) const override {
        Value o = base->eval(c);
        auto* so = const_cast<ScriptObject*>(scriptObject(c, pos, o, name));
        std::vector<Value> vals(args.size());
        for (std::size_t i = 0; i < args.size(); ++i)
            if (args[i]) vals[i] = args[i]->eval(c);
        c.at(pos);
        Args a(vals);
        Value out;
        if (!so->callMethod(name, a, out)) fail(c, pos, info(gen::NoMethod, "Unbekannte Methode", name));
        return out;
    }
};

// The per-thread cache of compiled macro texts; a text compiled at run time by a text compiled
// under a policy is compiled under the same policy (and cached apart).
ExprRef cachedCompile(const std::string& text, const Policy* policy = nullptr) {
    if (policy) return compile(text, *policy);
    thread_local std::unordered_map<std::string, ExprRef> cache;
    auto it = cache.find(text);
    if (it != cache.end()) return it->second;
    ExprRef e = compile(text);
    if (cache.size() >= 512) cache.clear();
    cache.emplace(text, e);
    return e;
}

const Policy* policyOf(const Ctx& c) { return c.owner && *c.owner ? (*c.owner)->policy : nullptr; }

std::string macroText(Ctx& c, int pos, const std::vector<MacroPart>& parts) {
    std::string t;
    for (const auto& p : parts) {
        if (!p.var) {
            t += p.text;
            continue;
        }
        auto v = vars::find(p.text);
        if (!v) {
            ErrorInfo e = info(gen::NoVar, "Variable existiert nicht", p.text);
            e.args = {p.text};
            fail(c, pos, std::move(e));
        }
        if (!v->isString()) fail(c, pos, info(gen::Arg, "Makro ist kein Text", "&" + p.text));
        t += v->str();
    }
    return t;
}

// &name, &name., prefix&name.suffix
struct MacroNode final : Node {
    std::vector<MacroPart> parts;
    Value eval(Ctx& c) const override {
        std::string t = macroText(c, pos, parts);
        ExprRef e = cachedCompile(t, policyOf(c));
        return e->eval();
    }
    bool assignable() const override { return true; }
    void assign(Ctx& c, const Value& v) const override {
        std::string t = macroText(c, pos, parts);
        ExprRef e = cachedCompile(t, policyOf(c));
        e->assign(v);
    }
};

// &name(args): the routine whose name the variable holds (screens called by name).
struct MacroCallNode final : Node {
    std::vector<MacroPart> parts;
    std::vector<NodeP> args;
    Value eval(Ctx& c) const override {
        std::string name = macroText(c, pos, parts);
        while (!name.empty() && name.back() == ' ') name.pop_back();
        for (char& ch : name)
            if (ch >= 'a' && ch <= 'z') ch = char(ch - 'a' + 'A');
        if (const Policy* p = policyOf(c); p && !p->allows(name))
            fail(c, pos, info(gen::NoFunc, "Aufruf hier nicht erlaubt", name));
        guardTypeTest(name);
        std::vector<Value> vals(args.size());
        for (std::size_t i = 0; i < args.size(); ++i)
            if (args[i]) vals[i] = args[i]->eval(c);
        c.at(pos);
        Args a(vals);
        return routines::call(name, a);
    }
};

// &(expr)
struct MacroExprNode final : Node {
    NodeP inner;
    std::string textOf(Ctx& c) const {
        Value v = inner->eval(c);
        if (!v.isString()) fail(c, pos, info(gen::Arg, "Makro ist kein Text", "&()"));
        return v.str();
    }
    Value eval(Ctx& c) const override { return cachedCompile(textOf(c), policyOf(c))->eval(); }
    bool assignable() const override { return true; }
    void assign(Ctx& c, const Value& v) const override { cachedCompile(textOf(c), policyOf(c))->assign(v); }
};

struct BlockDef {
    std::size_t params = 0;
    std::vector<NodeP> body;
    std::string text;
    int height = 1;
};

class TextBlock final : public CodeBlock {
public:
    TextBlock(std::shared_ptr<const Compiled> owner, const BlockDef* def, std::shared_ptr<Env> env)
        : owner_(std::move(owner)), def_(def), env_(std::move(env)) {}

    Value eval(std::span<Value> args) const override {
        DepthGuard g(def_->height);
        RoutineFrame f(owner_->label.c_str());
        const FileTextRun run(*owner_);
        run.blockRun();
        auto env = std::make_shared<Env>();
        env->vals.resize(def_->params);
        for (std::size_t i = 0; i < def_->params && i < args.size(); ++i) env->vals[i] = args[i];
        env->parent = env_;
        Ctx c{std::move(env), &f, &owner_};
        Value v;
        for (const auto& n : def_->body) v = n->eval(c);
        return v;
    }
    std::string text() const override { return def_->text; }

private:
    std::shared_ptr<const Compiled> owner_;
    const BlockDef* def_;
    std::shared_ptr<Env> env_;
};

struct BlockNode final : Node {
    BlockDef def;
    Value eval(Ctx& c) const override {
        if (!c.owner) fail(c, pos, info(gen::Arg, "Block ohne Ausdruck", "{||}"));
        return Value(BlockRef(std::make_shared<TextBlock>(*c.owner, &def, c.env)));
    }
};

// ---- parser -------------------------------------------------------------------------------------

class Parser {
public:
    Parser(std::string_view text, std::vector<Tok> toks, Compiled& out) : text_(text), t_(std::move(toks)), out_(out) {}

    NodeP parseAll() {
        auto list = std::make_unique<ListNode>();
        list->pos = peek().pos;
        do {
            list->items.push_back(parseExpr());
        } while (accept(","));
        if (peek().t != T::End) err(peek().pos, "Operator erwartet");
        if (list->items.size() == 1) return std::move(list->items[0]);
        return finish(std::move(list));
    }

private:
    std::string_view text_;
    std::vector<Tok> t_;
    std::size_t i_ = 0;
    int nesting_ = 0;
    Compiled& out_;
    std::vector<std::vector<std::string>> blockParams_;  // innermost last

    [[noreturn]] void err(int pos, std::string m, int gen = gen::Syntax) { throw SyntaxError{pos, std::move(m), gen}; }
    // Refuses a part of the text when the policy switches that part of the language off.
    void need(bool Policy::*part, int pos, const std::string& what) {
        if (policy() && !(policy()->*part)) refuse(pos, what);
    }

    // The policy the text is compiled under refuses what stands at pos.
    [[noreturn]] void refuse(int pos, const std::string& what) {
        std::string where = out_.policy && !out_.policy->where.empty() ? " " + std::string(out_.policy->where) : "";
        throw SyntaxError{pos, what + " ist" + where + " nicht erlaubt", gen::Syntax, true};
    }
    const Policy* policy() const { return out_.policy; }
    bool macrosAllowed() const { return !policy() || policy()->macros; }
    bool variablesAllowed() const { return !policy() || policy()->variables; }

    // An assignment target under the policy: fields only where it allows writes to them, memory
    // variables only those it lists as writable, an element only of such a variable's array.
    void checkTarget(Node& target, int pos) {
        if (!policy()) return;
        if (auto* n = dynamic_cast<NameNode*>(&target)) {
            if (!variablesAllowed()) refuse(pos, "Die Zuweisung an " + n->name);
            n->noFieldWrite = !policy()->fieldWrites;
            requireWritable(n->name, pos);
            n->guarded = true;
            return;
        }
        if (auto* m = dynamic_cast<MemvarNode*>(&target)) {
            requireWritable(m->name, pos);
            m->guarded = true;
            return;
        }
        if (dynamic_cast<FieldNode*>(&target) || dynamic_cast<InAreaNode*>(&target)) {
            if (!policy()->fieldWrites) refuse(pos, "Das Ändern eines Feldes");
            return;
        }
        if (auto* l = dynamic_cast<ListNode*>(&target); l && l->items.size() == 1) {
            checkTarget(*l->items[0], pos);
            return;
        }
        // A block's own parameter lives only while the block runs.
        if (dynamic_cast<ParamNode*>(&target)) return;
        if (auto* ix = dynamic_cast<IndexNode*>(&target)) {
            Node* root = ix->base.get();
            while (auto* inner = dynamic_cast<IndexNode*>(root)) root = inner->base.get();
            std::string name;
            if (auto* n = dynamic_cast<NameNode*>(root)) name = n->name;
            else if (auto* m = dynamic_cast<MemvarNode*>(root)) name = m->name;
            if (name.empty()) refuse(pos, "Die Zuweisung an ein solches Element");
            requireWritable(name, pos);
            ix->guardedRoot = name;
            return;
        }
        refuse(pos, "Diese Zuweisung");
    }
    // A memory variable the policy's read-only rule lets text write.
    void requireWritable(const std::string& upperName, int pos) {
        if (policy() && !readOnlyRuleOf(*policy()).mayWrite(upperName)) refuse(pos, "Die Zuweisung an " + upperName);
    }
    // A memory variable the policy's read-only rule lets text read.
    void requireReadable(const std::string& upperName, int pos) {
        if (policy() && !readOnlyRuleOf(*policy()).mayRead(upperName)) refuse(pos, "Das Lesen von " + upperName);
    }
    NodeP nameNode(std::string up, int pos) {
        if (variablesAllowed()) requireReadable(up, pos);
        auto n = std::make_unique<NameNode>(std::move(up));
        n->pos = pos;
        n->fieldsOnly = !variablesAllowed();
        return n;
    }

    const Tok& peek(std::size_t ahead = 0) const {
        std::size_t k = i_ + ahead;
        return k < t_.size() ? t_[k] : t_.back();
    }
    bool isOp(const char* s, std::size_t ahead = 0) const {
        const Tok& t = peek(ahead);
        return t.t == T::Op && t.s == s;
    }
    bool accept(const char* s) {
        if (isOp(s)) {
            ++i_;
            return true;
        }
        return false;
    }
    void expect(const char* s) {
        if (!accept(s)) err(peek().pos, std::string("\"") + s + "\" erwartet");
    }
    Tok take() {
        Tok t = peek();
        if (i_ < t_.size() - 1) ++i_;
        return t;
    }

    template <class N>
    NodeP finish(std::unique_ptr<N> n) {
        if (n->height > kMaxHeight) err(n->pos, "Ausdruck zu komplex", gen::CompTooComplex);
        return n;
    }

    struct Nest {
        Parser& p;
        explicit Nest(Parser& pp, int pos) : p(pp) {
            if (++p.nesting_ > kMaxNesting) p.err(pos, "Ausdruck zu tief verschachtelt", gen::CompTooComplex);
        }
        ~Nest() { --p.nesting_; }
    };

    NodeP parseExpr() {
        Nest guard(*this, peek().pos);
        return parseAssign();
    }

    NodeP parseAssign() {
        NodeP lhs = parseOr();
        static const std::pair<const char*, Bin> forms[] = {{"+=", Bin::Add}, {"-=", Bin::Sub}, {"*=", Bin::Mul},
                                                            {"/=", Bin::Div}, {"%=", Bin::Mod}, {"^=", Bin::Pow},
                                                            {"**=", Bin::Pow}};
        int pos = peek().pos;
        bool plain = isOp(":=");
        const std::pair<const char*, Bin>* form = nullptr;
        for (const auto& f : forms)
            if (isOp(f.first)) form = &f;
        if (!plain && !form) return lhs;
        need(&Policy::assignments, pos, "Eine Zuweisung");
        if (!lhs->assignable()) err(pos, "Zuweisung an einen Wert");
        checkTarget(*lhs, pos);
        ++i_;
        auto n = std::make_unique<AssignNode>();
        n->pos = pos;
        n->target = std::move(lhs);
        n->value = parseExpr();
        if (form) {
            n->compound = true;
            n->op = form->second;
        }
        setHeight(*n, {n->target.get(), n->value.get()});
        return finish(std::move(n));
    }

    NodeP parseOr() { return parseAndOr(false); }
    NodeP parseAnd() { return parseAndOr(true); }

    // .OR. binds weaker than .AND., which binds weaker than .NOT.; both associate to the left.
    NodeP parseAndOr(bool isAnd) {
        auto operand = [&] { return isAnd ? parseNot() : parseAnd(); };
        NodeP l = operand();
        while (isOp(isAnd ? ".AND." : ".OR.")) {
            int pos = take().pos;
            auto n = std::make_unique<AndOrNode>();
            n->pos = pos;
            n->isAnd = isAnd;
            n->a = std::move(l);
            n->b = operand();
            setHeight(*n, {n->a.get(), n->b.get()});
            l = finish(std::move(n));
        }
        return l;
    }

    NodeP parseNot() {
        if (isOp(".NOT.") || isOp("!")) {
            int pos = take().pos;
            Nest guard(*this, pos);
            auto n = std::make_unique<NotNode>();
            n->pos = pos;
            n->a = parseNot();
            setHeight(*n, {n->a.get()});
            return finish(std::move(n));
        }
        return parseRel();
    }

    NodeP parseRel() {
        NodeP l = parseAdd();
        for (;;) {
            static const std::pair<const char*, Bin> rel[] = {{"==", Bin::ExactEq}, {"=", Bin::Eq}, {"!=", Bin::Ne},
                                                              {"<>", Bin::Ne},      {"#", Bin::Ne}, {"<=", Bin::Le},
                                                              {">=", Bin::Ge},      {"<", Bin::Lt}, {">", Bin::Gt},
                                                              {"$", Bin::Contains}};
            const std::pair<const char*, Bin>* hit = nullptr;
            for (const auto& r : rel)
                if (isOp(r.first)) hit = &r;
            if (!hit) return l;
            int pos = take().pos;
            auto n = std::make_unique<BinNode>();
            n->pos = pos;
            n->op = hit->second;
            n->a = std::move(l);
            n->b = parseAdd();
            setHeight(*n, {n->a.get(), n->b.get()});
            l = finish(std::move(n));
        }
    }

    NodeP binLevel(NodeP (Parser::*next)(), std::initializer_list<std::pair<const char*, Bin>> ops) {
        NodeP l = (this->*next)();
        for (;;) {
            const std::pair<const char*, Bin>* hit = nullptr;
            for (const auto& o : ops)
                if (isOp(o.first)) hit = &o;
            if (!hit) return l;
            int pos = take().pos;
            auto n = std::make_unique<BinNode>();
            n->pos = pos;
            n->op = hit->second;
            n->a = std::move(l);
            n->b = (this->*next)();
            setHeight(*n, {n->a.get(), n->b.get()});
            l = finish(std::move(n));
        }
    }

    NodeP parseAdd() { return binLevel(&Parser::parseMul, {{"+", Bin::Add}, {"-", Bin::Sub}}); }
    NodeP parseMul() { return binLevel(&Parser::parsePow, {{"*", Bin::Mul}, {"/", Bin::Div}, {"%", Bin::Mod}}); }
    NodeP parsePow() { return binLevel(&Parser::parseUnary, {{"**", Bin::Pow}, {"^", Bin::Pow}}); }

    NodeP parseUnary() {
        if (isOp("-") || isOp("+")) {
            Tok t = take();
            Nest guard(*this, t.pos);
            NodeP a = parseUnary();
            if (t.s == "+") return a;
            if (auto* k = dynamic_cast<ConstNode*>(a.get()); k && k->v.isNumber()) {
                k->v = opNeg(k->v);
                k->pos = t.pos;
                return a;
            }
            auto n = std::make_unique<NegNode>();
            n->pos = t.pos;
            n->a = std::move(a);
            setHeight(*n, {n->a.get()});
            return finish(std::move(n));
        }
        if (isOp("++") || isOp("--")) {
            Tok t = take();
            need(&Policy::assignments, t.pos, "Eine Zuweisung");
            Nest guard(*this, t.pos);
            NodeP a = parseUnary();
            if (!a->assignable()) err(t.pos, "Zuweisung an einen Wert");
            checkTarget(*a, t.pos);
            auto n = std::make_unique<IncDecNode>();
            n->pos = t.pos;
            n->inc = t.s == "++";
            n->prefix = true;
            n->target = std::move(a);
            setHeight(*n, {n->target.get()});
            return finish(std::move(n));
        }
        return parsePostfix();
    }

    std::vector<NodeP> parseArgs(const char* close, std::vector<std::string>* refs = nullptr) {
        std::vector<NodeP> args;
        if (accept(close)) return args;
        for (;;) {
            if (isOp(",") || isOp(close)) {
                args.push_back(nullptr);  // left empty
                if (refs) refs->push_back("");
            } else if (refs && isOp("@")) {
                int pos = take().pos;
                const Tok& t = peek();
                if (t.t != T::Ident) err(pos, "Variablenname nach @ erwartet");
                if (!variablesAllowed()) refuse(pos, "@" + t.s);
                std::string name = upper(take().s);
                requireReadable(name, pos);
                requireWritable(name, pos);
                refs->push_back(name);
                auto k = std::make_unique<NameNode>(name);
                k->pos = pos;
                args.push_back(std::move(k));
            } else {
                args.push_back(parseExpr());
                if (refs) refs->push_back("");
            }
            if (accept(close)) return args;
            expect(",");
        }
    }

    static int maxHeight(const std::vector<NodeP>& v) {
        int h = 0;
        for (const auto& n : v)
            if (n && n->height > h) h = n->height;
        return h;
    }

    NodeP parsePostfix() {
        NodeP p = parsePrimary();
        for (;;) {
            if (isOp("[")) {
                int pos = take().pos;
                Nest guard(*this, pos);
                std::vector<NodeP> idx = parseArgs("]");
                if (idx.empty()) err(pos, "Index erwartet");
                for (auto& i : idx) {
                    if (!i) err(pos, "Index erwartet");
                    auto n = std::make_unique<IndexNode>();
                    n->pos = pos;
                    n->base = std::move(p);
                    n->index = std::move(i);
                    setHeight(*n, {n->base.get(), n->index.get()});
                    p = finish(std::move(n));
                }
            } else if (isOp(":") && peek(1).t == T::Ident) {
                int pos = take().pos;
                need(&Policy::objects, pos, "Ein Objekt");
                std::string name = upper(take().s);
                if (isOp("(")) {
                    take();
                    Nest guard(*this, pos);
                    auto n = std::make_unique<MethodNode>();
                    n->pos = pos;
                    n->name = std::move(name);
                    n->args = parseArgs(")");
                    n->base = std::move(p);
                    n->height = std::max(n->base->height, maxHeight(n->args)) + 1;
                    p = finish(std::move(n));
                } else {
                    auto n = std::make_unique<MemberNode>();
                    n->pos = pos;
                    n->name = std::move(name);
                    n->base = std::move(p);
                    setHeight(*n, {n->base.get()});
                    p = finish(std::move(n));
                }
            } else if ((isOp("++") || isOp("--")) && p->assignable()) {
                Tok t = take();
                checkTarget(*p, t.pos);
                auto n = std::make_unique<IncDecNode>();
                n->pos = t.pos;
                n->inc = t.s == "++";
                n->prefix = false;
                n->target = std::move(p);
                setHeight(*n, {n->target.get()});
                p = finish(std::move(n));
            } else {
                return p;
            }
        }
    }

    // After "->": the field, or a parenthesised expression / macro evaluated in that area.
    NodeP parseAliased(AreaRef area, int pos) {
        const Tok& t = peek();
        if (t.t == T::Ident) {
            auto n = std::make_unique<FieldNode>();
            n->pos = pos;
            n->name = upper(take().s);
            n->area = std::move(area);
            if (n->area.expr) setHeight(*n, {n->area.expr.get()});
            return finish(std::move(n));
        }
        if (t.t == T::Macro || t.t == T::MacroParen || isOp("(")) {
            auto n = std::make_unique<InAreaNode>();
            n->pos = pos;
            n->area = std::move(area);
            n->inner = parsePrimary();
            n->height = std::max(n->inner->height, n->area.expr ? n->area.expr->height : 0) + 1;
            return finish(std::move(n));
        }
        err(t.pos, "Feldname erwartet");
    }

    NodeP memvarOrField(const std::string& aliasUp, int pos) {
        if (aliasUp == "M" || aliasUp == "MEMVAR") {
            const Tok& t = peek();
            if (t.t != T::Ident) err(t.pos, "Variablenname erwartet");
            if (!variablesAllowed()) refuse(pos, aliasUp + "->" + t.s);
            requireReadable(upper(t.s), pos);
            auto n = std::make_unique<MemvarNode>(upper(take().s));
            n->pos = pos;
            return n;
        }
        if (aliasUp == "FIELD" || aliasUp == "_FIELD") {
            const Tok& t = peek();
            if (t.t != T::Ident) err(t.pos, "Feldname erwartet");
            auto n = std::make_unique<FieldNode>();
            n->pos = pos;
            n->current = true;
            n->name = upper(take().s);
            return n;
        }
        need(&Policy::otherAreas, pos, "Ein anderer Arbeitsbereich");
        AreaRef a;
        a.alias = aliasUp;
        return parseAliased(std::move(a), pos);
    }

    NodeP parseCall(const std::string& nameUp, int pos) {
        Nest guard(*this, pos);
        if (nameUp == "IIF" || nameUp == "IF") {
            std::vector<NodeP> args = parseArgs(")");
            if (args.size() < 2 || args.size() > 3 || !args[0]) err(pos, "IIF erwartet zwei oder drei Argumente");
            auto n = std::make_unique<IifNode>();
            n->pos = pos;
            n->cond = std::move(args[0]);
            n->a = std::move(args[1]);
            if (args.size() == 3) n->b = std::move(args[2]);
            setHeight(*n, {n->cond.get(), n->a.get(), n->b.get()});
            return finish(std::move(n));
        }
        if (policy() && !policy()->allows(nameUp)) refuse(pos, "Der Aufruf von " + nameUp);
        auto n = std::make_unique<CallNode>();
        n->pos = pos;
        n->name = nameUp;
        n->args = parseArgs(")", &n->refs);
        n->guardRefs = policy() != nullptr;
        n->keepAreas = policy() != nullptr && !valueFunctionNames().contains(nameUp);
        for (std::size_t i = 0; i < n->refs.size() && i < 64; ++i)
            if (!n->refs[i].empty()) n->refMask |= std::uint64_t(1) << i;
        n->height = maxHeight(n->args) + 1;
        out_.calls.push_back(nameUp);
        return finish(std::move(n));
    }

    NodeP parseBlock(int pos) {
        // "{|" already taken
        need(&Policy::blocks, pos, "Ein Codeblock");
        std::vector<std::string> params;
        if (!accept("|")) {
            for (;;) {
                const Tok& t = peek();
                if (t.t != T::Ident) err(t.pos, "Parametername erwartet");
                params.push_back(upper(take().s));
                if (accept("|")) break;
                expect(",");
            }
        }
        auto n = std::make_unique<BlockNode>();
        n->pos = pos;
        n->def.params = params.size();
        blockParams_.push_back(std::move(params));
        do {
            n->def.body.push_back(parseExpr());
        } while (accept(","));
        blockParams_.pop_back();
        int endPos = peek().pos;
        expect("}");
        std::size_t b = std::size_t(pos - 1), e = std::size_t(endPos);
        n->def.text = std::string(text_.substr(b, e - b));
        n->def.height = maxHeight(n->def.body) + 1;
        n->height = n->def.height;
        return finish(std::move(n));
    }

    NodeP parsePrimary() {
        Tok t = take();
        switch (t.t) {
            case T::End: err(t.pos, "Ausdruck erwartet");
            case T::Num: {
                if (isOp("->")) {
                    need(&Policy::otherAreas, t.pos, "Ein anderer Arbeitsbereich");
                    take();
                    AreaRef a;
                    a.number = t.num >= 1 && t.num < 100000 && t.dec == 0 ? int(t.num) : -1;
                    if (a.number < 0) err(t.pos, "Ungültiger Arbeitsbereich");
                    return parseAliased(std::move(a), t.pos);
                }
                auto n = std::make_unique<ConstNode>(Value::number(t.num, -1, t.dec));
                n->pos = t.pos;
                return n;
            }
            case T::Str: {
                bool subst = false;
                for (std::size_t k = 0; k + 1 < t.s.size(); ++k)
                    if (t.s[k] == '&' && identStart(t.s[k + 1])) subst = true;
                NodeP n;
                // Substituting variables into a literal only reads them; without variables the
                // literal stands as written.
                if (!variablesAllowed()) subst = false;
                if (subst) {
                    // A name the policy keeps from being read is not read this way either.
                    for (std::size_t k = 0; k + 1 < t.s.size(); ++k) {
                        if (t.s[k] != '&' || !identStart(t.s[k + 1])) continue;
                        std::size_t e = k + 1;
                        while (e < t.s.size() && identChar(t.s[e])) ++e;
                        requireReadable(upper(t.s.substr(k + 1, e - k - 1)), t.pos);
                    }
                }
                if (subst) {
                    out_.hasMacro = true;
                    n = std::make_unique<SubstNode>(t.s);
                } else {
                    n = std::make_unique<ConstNode>(Value(t.s));
                }
                n->pos = t.pos;
                return n;
            }
            case T::True:
            case T::False: {
                auto n = std::make_unique<ConstNode>(Value(t.t == T::True));
                n->pos = t.pos;
                return n;
            }
            case T::Macro: {
                if (!macrosAllowed()) refuse(t.pos, "Ein Makro (&)");
                out_.hasMacro = true;
                if (isOp("->")) {
                    // &cAlias->field: the macro text is the alias
                    take();
                    AreaRef a;
                    auto m = std::make_unique<MacroTextNode>();
                    m->parts = t.parts;
                    m->pos = t.pos;
                    a.expr = std::move(m);
                    return parseAliased(std::move(a), t.pos);
                }
                if (isOp("(")) {
                    take();
                    Nest guard(*this, t.pos);
                    out_.callsByMacro = true;
                    auto n = std::make_unique<MacroCallNode>();
                    n->pos = t.pos;
                    n->parts = std::move(t.parts);
                    n->args = parseArgs(")");
                    n->height = maxHeight(n->args) + 1;
                    return finish(std::move(n));
                }
                auto n = std::make_unique<MacroNode>();
                n->pos = t.pos;
                n->parts = std::move(t.parts);
                return n;
            }
            case T::MacroParen: {
                if (!macrosAllowed()) refuse(t.pos, "Ein Makro (&)");
                out_.hasMacro = true;
                Nest guard(*this, t.pos);
                expect("(");
                auto n = std::make_unique<MacroExprNode>();
                n->pos = t.pos;
                n->inner = parseExpr();
                expect(")");
                setHeight(*n, {n->inner.get()});
                return finish(std::move(n));
            }
            case T::Ident: {
                std::string up = upper(t.s);
                if (isOp("(")) {
                    take();
                    return parseCall(up, t.pos);
                }
                if (isOp("->")) {
                    take();
                    return memvarOrField(up, t.pos);
                }
                for (std::size_t d = 0; d < blockParams_.size(); ++d) {
                    const auto& ps = blockParams_[blockParams_.size() - 1 - d];
                    for (std::size_t k = 0; k < ps.size(); ++k)
                        if (ps[k] == up) {
                            auto n = std::make_unique<ParamNode>();
                            n->pos = t.pos;
                            n->up = int(d);
                            n->index = int(k);
                            return n;
                        }
                }
                if (up == "NIL") {
                    auto n = std::make_unique<ConstNode>(Value());
                    n->pos = t.pos;
                    return n;
                }
                return nameNode(std::move(up), t.pos);
            }
            case T::Op: break;
        }
        if (t.s == "(") {
            Nest guard(*this, t.pos);
            auto list = std::make_unique<ListNode>();
            list->pos = t.pos;
            do {
                list->items.push_back(parseExpr());
            } while (accept(","));
            expect(")");
            list->height = maxHeight(list->items) + 1;
            NodeP inner = finish(std::move(list));
            if (isOp("->")) {
                need(&Policy::otherAreas, t.pos, "Ein anderer Arbeitsbereich");
                take();
                AreaRef a;
                a.expr = std::move(inner);
                return parseAliased(std::move(a), t.pos);
            }
            return inner;
        }
        if (t.s == "{") {
            Nest guard(*this, t.pos);
            if (accept("|")) return parseBlock(t.pos);
            auto n = std::make_unique<ArrayNode>();
            n->pos = t.pos;
            n->items = parseArgs("}");
            n->height = maxHeight(n->items) + 1;
            return finish(std::move(n));
        }
        err(t.pos, t.s == ")" ? "Unerwartete Klammer" : "Ausdruck erwartet");
    }

    // A macro whose text is used as it stands (an alias name), not compiled.
    struct MacroTextNode final : Node {
        std::vector<MacroPart> parts;
        Value eval(Ctx& c) const override { return Value(macroText(c, pos, parts)); }
    };
};

std::string labelFor(std::string_view text) {
    std::string t(text.substr(0, 200));
    for (char& ch : t)
        if (ch == '\n' || ch == '\r' || ch == '\t') ch = ' ';
    return "&(" + t + ")";
}

std::shared_ptr<Compiled> compileOrThrowSyntax(std::string_view text, const Policy* policy = nullptr) {
    auto c = std::make_shared<Compiled>();
    c->policy = policy;
    c->text = std::string(text);
    c->label = labelFor(text);
    if (text.size() > kMaxTextLength) throw SyntaxError{1, "Ausdruck zu lang", gen::CompTooComplex};
    Lexer lx(text);
    std::vector<Tok> toks = lx.run();
    if (toks.size() == 1) throw SyntaxError{1, "Leerer Ausdruck"};
    Parser p(text, std::move(toks), *c);
    c->root = p.parseAll();
    return c;
}

}  // namespace

// ---- shared internals ---------------------------------------------------------------------------

void Node::assign(Ctx& c, const Value&) const { fail(c, pos, info(gen::Arg, "Zuweisung an einen Wert", ":=")); }

bool quiet() { return t_quiet > 0; }

void raise(ErrorInfo e) {
    if (e.subsystem.empty()) e.subsystem = "BASE";
    if (t_quiet > 0) {
        e.threadId = currentThreadNumber();
        throw RuntimeError(std::move(e));
    }
    throwError(std::move(e));
}

void argFail(const std::string& operation, const std::string& description) {
    ErrorInfo e;
    e.genCode = gen::Arg;
    e.description = description;
    e.operation = operation;
    raise(std::move(e));
}

DepthGuard::DepthGuard(int cost) : cost_(cost < 1 ? 1 : cost) {
    if (t_depth + cost_ > kMaxEvalDepth) {
        cost_ = 0;
        raise(info(gen::Limit, "Ausdrücke zu tief verschachtelt", "EVAL"));
    }
    t_depth += cost_;
}

DepthGuard::~DepthGuard() { t_depth -= cost_; }

}  // namespace expr

// ---- Expr ---------------------------------------------------------------------------------------

namespace expr {

namespace {
thread_local int t_fileRuns = 0;   // FileTextRuns in force on this thread
thread_local int t_blockRuns = 0;  // blocks run since the outermost began
}  // namespace

FileTextRun::FileTextRun(const Compiled& c) {
    if (!c.policy) return;
    const std::size_t bytes = readOnlyRuleOf(*c.policy).sizeLimit;
    if (bytes == 0) return;
    active_ = true;
    if (t_fileRuns++ == 0) t_blockRuns = 0;
    limit_.emplace(bytes);
    block_.emplace([outer = errorBlock()](const ErrorInfo& e) {
        if (stoppedByRule(e)) return ErrorAction::Break;
        return outer ? outer(e) : ErrorAction::Break;
    });
}

FileTextRun::~FileTextRun() {
    if (active_) --t_fileRuns;
}

void FileTextRun::blockRun() const {
    if (!active_ || ++t_blockRuns <= kMaxBlockRuns) return;
    raise(info(gen::Limit, "Zu viele Durchläufe", "{||}"));
}

}  // namespace expr

Value Expr::eval() const {
    expr::DepthGuard g(c_->root->height);
    RoutineFrame f(c_->label.c_str());
    const expr::FileTextRun run(*c_);
    expr::Ctx c{nullptr, &f, &c_};
    return c_->root->eval(c);
}

const std::string& Expr::text() const { return c_->text; }

bool Expr::assignable() const { return c_->root->assignable(); }

void Expr::assign(const Value& v) const {
    expr::DepthGuard g(c_->root->height);
    RoutineFrame f(c_->label.c_str());
    const expr::FileTextRun run(*c_);
    expr::Ctx c{nullptr, &f, &c_};
    c_->root->assign(c, v);
}

BlockRef Expr::block() const {
    auto c = c_;
    return makeBlock(
        [c](std::span<Value> args) -> Value {
            Expr e(c);
            if (!args.empty() && !args[0].isNil() && e.assignable()) e.assign(args[0]);
            return e.eval();
        },
        "{||" + c_->text + "}");
}

bool ScriptObject::getMember(std::string_view, Value&) const { return false; }
bool ScriptObject::setMember(std::string_view, const Value&) { return false; }
bool ScriptObject::callMethod(std::string_view, Args&, Value&) { return false; }

namespace expr {

const Policy& storedKeyPolicy() {
    static const std::vector<std::string_view> valueFunctions(valueFunctionNames().begin(), valueFunctionNames().end());
    static const Policy policy = [] {
        Policy p;
        p.where = "in einem gespeicherten Schlüssel";
        p.standardFunctions = false;
        p.routines = valueFunctions;
        p.variables = false;
        p.otherAreas = false;
        p.macros = false;
        p.assignments = false;
        p.fieldWrites = false;
        p.blocks = false;
        p.objects = false;
        return p;
    }();
    return policy;
}

ExprRef tryCompile(std::string_view text, int* errorPos, std::string* message) {
    try {
        return std::make_shared<const Expr>(compileOrThrowSyntax(text));
    } catch (const SyntaxError& e) {
        if (errorPos) *errorPos = e.pos;
        if (message) *message = e.message;
        return nullptr;
    }
}

bool stoppedByRule(const ErrorInfo& e) { return e.genCode == gen::StrOverflow || e.genCode == gen::Limit; }

bool ReadOnlyRule::mayWrite(std::string_view upperName) const {
    for (std::string_view w : writable)
        if (w == upperName) return true;
    return false;
}

bool ReadOnlyRule::mayRead(std::string_view upperName) const {
    for (std::string_view u : unreadable)
        if (u == upperName) return false;
    return true;
}

namespace {

// The rules attached to policies: few, attached once at start-up, read at every compile.
struct AttachedRules {
    std::mutex mutex;
    std::deque<std::pair<const Policy*, ReadOnlyRule>> rules;  // stable: rules are handed out by reference
};
AttachedRules& attachedRules() {
    static AttachedRules r;
    return r;
}

}  // namespace

void attachReadOnlyRule(const Policy& policy, const ReadOnlyRule& rule) {
    AttachedRules& a = attachedRules();
    std::lock_guard lock(a.mutex);
    for (auto& [p, r] : a.rules)
        if (p == &policy) {
            r = rule;
            return;
        }
    a.rules.emplace_back(&policy, rule);
}

const ReadOnlyRule& readOnlyRuleOf(const Policy& policy) {
    static const ReadOnlyRule nothingWritable{};
    AttachedRules& a = attachedRules();
    std::lock_guard lock(a.mutex);
    for (const auto& [p, r] : a.rules)
        if (p == &policy) return r;
    return nothingWritable;
}

bool Policy::allows(std::string_view upperName) const {
    for (std::string_view r : routines)
        if (r == upperName) return true;
    if (!standardFunctions || !isStandardFunction(upperName)) return false;
    for (std::string_view r : refusedStandard)
        if (r == upperName) return false;
    return true;
}

ExprRef tryCompile(std::string_view text, const Policy& policy, std::string* message, bool* refused, int* errorPos) {
    if (refused) *refused = false;
    try {
        return std::make_shared<const Expr>(compileOrThrowSyntax(text, &policy));
    } catch (const SyntaxError& e) {
        if (message) *message = e.message;
        if (refused) *refused = e.refused;
        if (errorPos) *errorPos = e.pos;
        return nullptr;
    }
}

ExprRef compile(std::string_view text) { return compile(text, nullptr); }
ExprRef compile(std::string_view text, const Policy& policy) { return compile(text, &policy); }

ExprRef compile(std::string_view text, const Policy* policy) {
    try {
        return std::make_shared<const Expr>(compileOrThrowSyntax(text, policy));
    } catch (const SyntaxError& e) {
        ErrorInfo info;
        info.genCode = e.gen;
        info.subsystem = "EXPR";
        info.description = "Syntaxfehler an Position " + std::to_string(e.pos) + ": " + e.message;
        info.operation = labelFor(text);
        info.args = {std::string(text.substr(0, 200)), std::to_string(e.pos)};
        raise(std::move(info));
    }
}

Value evaluate(std::string_view text) { return cachedCompile(std::string(text))->eval(); }

std::string type(std::string_view text) { return typeOf(tryCompile(text)); }

std::string type(std::string_view text, const Policy& policy) { return typeOf(tryCompile(text, policy)); }

std::string typeOf(const ExprRef& e) { return typeTest(e).type; }

TypeTest typeTest(const ExprRef& e) {
    if (!e) return {"UE", std::nullopt};
    if (e->compiled().callsByMacro) return {"UI", std::nullopt};
    for (const std::string& name : e->compiled().calls) {
        if (isStandardFunction(name)) continue;
        if (!routines::exists(name)) return {"U", std::nullopt};
        return {"UI", std::nullopt};
    }
    ++t_quiet;
    struct Leave {
        ~Leave() { --t_quiet; }
    } leave;
    // The value core's own errors (a text past the size limit, ...) would otherwise ask the
    // program's error block, which may end the program: the test answers them itself.
    ErrorBlockScope quietBlock([](const ErrorInfo&) { return ErrorAction::Break; });
    try {
        Value v = e->eval();
        std::string letter(1, v.typeLetter());
        return {std::move(letter), std::move(v)};
    } catch (const NeedsRun&) {
        return {"UI", std::nullopt};
    } catch (const RuntimeError& err) {
        int g = err.info().genCode;
        if (g == gen::NoVar || g == gen::NoAlias || g == gen::NoFunc) return {"U", std::nullopt};
        return {"UE", std::nullopt};
    }
}

std::string substitute(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        char ch = text[i];
        if (ch != '&' || i + 1 >= text.size() || !identStart(text[i + 1])) {
            out += ch;
            ++i;
            continue;
        }
        std::size_t b = i + 1, e = b;
        while (e < text.size() && identChar(text[e])) ++e;
        std::size_t end = e;
        if (end < text.size() && text[end] == '.') ++end;  // a dot ends the name and goes with it
        auto v = vars::find(text.substr(b, e - b));
        if (v && v->isString())
            out += v->str();
        else
            out.append(text.substr(i, end - i));
        i = end;
    }
    return out;
}

BlockRef compileBlock(std::string_view text) {
    ExprRef e = compile(text);
    Value v = e->eval();
    if (!v.isBlock()) {
        ErrorInfo info;
        info.genCode = gen::Arg;
        info.subsystem = "EXPR";
        info.description = "Kein Codeblock";
        info.operation = labelFor(text);
        raise(std::move(info));
    }
    return v.block();
}

void install() {
    registerStandardFunctions();
    table::setExpressionCompiler([](std::string_view text, table::TextOrigin origin) -> table::Evaluator {
        ExprRef e;
        if (origin == table::TextOrigin::File) {
            e = tryCompile(text, storedKeyPolicy());
            if (!e) return {};
        } else {
            e = compile(text);
        }
        return [e] { return e->eval(); };
    });
}

}  // namespace expr
}  // namespace qvrx
