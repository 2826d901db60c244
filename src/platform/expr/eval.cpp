// Evaluation: what each node of the tree does when it runs (reading and writing names, fields,
// elements and members, calling routines, macros, code blocks), the per-thread cache of macro
// texts, the depth guard, the bounds on a text read from a file while it runs, and Expr's own
// eval/assign/block.
#include <cmath>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/core/error.h"
#include "platform/core/sizelimit.h"
#include "platform/expr/expr_internal.h"
#include "platform/expr/fieldaccess.h"
#include "platform/expr/ops.h"
#include "platform/expr/readonly.h"
#include "platform/expr/vars.h"

namespace qvrx {

namespace expr {

namespace {
// Sum of the heights of all evaluations now nested on this thread. DepthGuard adds to it and takes
// off the same amount.
thread_local int t_depth = 0;
}  // namespace

namespace detail {

namespace {

// A Type() test does not run a routine of the program (not a standard function): NeedsRun.
void guardTypeTest(const std::string& name) {
    // Both call sites test this before routines::call, so the routine itself has not begun when
    // the exception leaves.
    if (t_quiet > 0 && !isStandardFunction(name)) throw NeedsRun{};
}

// A field hides a variable of the same name. Area 0 stands for the current work area, and with
// fieldsOnly the variables are not searched at all.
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
    // Callers run this before they store, so a refused write leaves the variable as it was.
    if (guarded && !vars::privateOrAbsent(name))
        fail(c, pos, info(gen::Readonly, "Variable darf hier nicht geändert werden", name));
}


// The ordering operators share one comparison and test only the sign of its result. The operator's
// text goes along for the error message. Ne is the opposite of Eq, not of ExactEq.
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

// A value that is no object and an object without script access fail alike. The pointer belongs to
// the object in v, so the caller must hold that value for as long as it uses the pointer.
const ScriptObject* scriptObject(Ctx& c, int pos, const Value& v, const std::string& member) {
    if (v.isObject())
        if (auto* o = dynamic_cast<const ScriptObject*>(v.object().get())) return o;
    fail(c, pos, info(gen::NoMethod, "Unbekannte Methode", member));
}

// Null means that no policy restricts the running text.
const Policy* policyOf(const Ctx& c) { return c.owner && *c.owner ? (*c.owner)->policy : nullptr; }

// Joins fixed pieces and the contents of variables: the piece "A" and a variable holding "1" give
// "A1". Fields are not consulted, and a variable must hold text, as numbers are not converted.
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

// A block written in expression text. It may be run long after the expression that made it has
// ended, so it shares ownership of the compiled tree, into which def_ points, and of the
// parameters of the enclosing block.
class TextBlock final : public CodeBlock {
public:
    TextBlock(std::shared_ptr<const Compiled> owner, const BlockDef* def, std::shared_ptr<Env> env)
        : owner_(std::move(owner)), def_(def), env_(std::move(env)) {}

    Value eval(std::span<Value> args) const override {
        // Each run counts the body's height again, so a block that calls itself ends at the depth
        // limit and not in a stack overflow.
        DepthGuard g(def_->height);
        RoutineFrame f(owner_->label.c_str());
        // The bounds on file text are set up anew here, because the block may be called when no
        // evaluation of its text is in progress.
        const FileTextRun run(*owner_);
        run.blockRun();
        // New parameters for every run, so a recursive call does not overwrite those of its
        // caller. Missing arguments stay NIL and surplus ones are dropped.
        auto env = std::make_shared<Env>();
        env->vals.resize(def_->params);
        for (std::size_t i = 0; i < def_->params && i < args.size(); ++i) env->vals[i] = args[i];
        env->parent = env_;
        Ctx c{std::move(env), &f, &owner_};
        Value v;
        // All expressions of the body run in order and the last one gives the result. An empty
        // body gives NIL.
        for (const auto& n : def_->body) v = n->eval(c);
        return v;
    }
    std::string text() const override { return def_->text; }

private:
    std::shared_ptr<const Compiled> owner_;
    const BlockDef* def_;
    std::shared_ptr<Env> env_;
};

}  // namespace

// The per-thread cache of compiled macro texts; a text compiled at run time by a text compiled
// under a policy is compiled under the same policy (and cached apart).
ExprRef cachedCompile(const std::string& text, const Policy* policy) {
    // Texts under a policy bypass the cache below. Its entries were compiled without a policy, and
    // the key is the text alone, so it could not tell the two apart.
    if (policy) return compile(text, *policy);
    thread_local std::unordered_map<std::string, ExprRef> cache;
    auto it = cache.find(text);
    if (it != cache.end()) return it->second;
    ExprRef e = compile(text);
    // At 512 texts the whole cache is emptied, and a text met again is compiled again. This bounds
    // programs that build ever new macro texts.
    if (cache.size() >= 512) cache.clear();
    cache.emplace(text, e);
    return e;
}

Value ConstNode::eval(Ctx&) const { return v; }

Value SubstNode::eval(Ctx&) const { return Value(substitute(text)); }

Value NameNode::eval(Ctx& c) const { return readName(c, pos, name, fieldsOnly); }

// Tries the field first and then the variable, in the same order as reading.
void NameNode::assign(Ctx& c, const Value& v) const {
    c.at(pos);
    // With field writes barred, a field of this name is an error. Falling through to a variable
    // would store the value where the next read, which finds the field first, does not look.
    if (noFieldWrite) {
        Value old;
        if (fieldAccess().get(0, name, old)) fail(c, pos, info(gen::Readonly, "Feld darf hier nicht geändert werden", name));
    } else if (fieldAccess().put(0, name, v)) {
        return;
    }
    guardWrite(c, pos, guarded, name);
    vars::set(name, guarded ? copyForText(v, ":=") : v);
}

// Goes straight to the variables, so it reaches one that a field of the same name hides.
Value MemvarNode::eval(Ctx& c) const {
    if (auto m = vars::find(name)) return std::move(*m);
    fail(c, pos, info(gen::NoVar, "Variable existiert nicht", name));
}

void MemvarNode::assign(Ctx& c, const Value& v) const {
    c.at(pos);
    guardWrite(c, pos, guarded, name);
    vars::set(name, guarded ? copyForText(v, ":=") : v);
}

// A fixed number wins over everything else. Otherwise the expression, if there is one, gives a
// number or an alias, and the plain alias is the last choice.
int AreaRef::resolve(Ctx& c, int pos) const {
    if (number > 0) return number;
    std::string a = alias;
    if (expr) {
        Value v = expr->eval(c);
        if (v.isNumber()) {
            double d = v.num();
            // The range is tested before the cast, and the fraction is cut off: 3.7 selects area
            // 3.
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

// Unlike a plain name, a field reference does not fall back to a variable.
Value FieldNode::eval(Ctx& c) const {
    int a = current ? 0 : area.resolve(c, pos);
    Value v;
    if (fieldAccess().get(a, name, v)) return v;
    fail(c, pos, info(gen::NoVar, "Feld existiert nicht", name));
}

void FieldNode::assign(Ctx& c, const Value& v) const {
    int a = current ? 0 : area.resolve(c, pos);
    // Set after the area is resolved, since an alias expression may have moved the position.
    c.at(pos);
    if (!fieldAccess().put(a, name, v)) fail(c, pos, info(gen::NoVar, "Feld existiert nicht", name));
}

Value InAreaNode::eval(Ctx& c) const {
    int a = area.resolve(c, pos);
    // The inner expression is passed as a function, so that it is evaluated inside inArea and not
    // before the call.
    return fieldAccess().inArea(a, [&] { return inner->eval(c); });
}

void InAreaNode::assign(Ctx& c, const Value& v) const {
    int a = area.resolve(c, pos);
    fieldAccess().inArea(a, [&] {
        inner->assign(c, v);
        // The function must return a Value here too; this one is not used.
        return Value();
    });
}

// Climbs `up` levels of enclosing blocks and then takes the parameter by index. In {|x| {|y| x +
// y}} the inner block finds y at level 0 and x at level 1. The result is a reference, so an
// assignment changes the parameter for all blocks that share the level.
Value& ParamNode::slot(Ctx& c) const {
    Env* e = c.env.get();
    for (int i = 0; i < up && e; ++i) e = e->parent.get();
    if (!e || index >= int(e->vals.size())) fail(c, pos, info(gen::NoVar, "Blockparameter fehlt", ""));
    return e->vals[std::size_t(index)];
}

Value ParamNode::eval(Ctx& c) const { return slot(c); }

void ParamNode::assign(Ctx& c, const Value& v) const { slot(c) = v; }

Value BinNode::eval(Ctx& c) const {
    Value x = a->eval(c);
    Value y = b->eval(c);
    // The operands have moved the position to their own places. It is set back so that an error in
    // the operation points at the operator.
    c.at(pos);
    return applyBin(op, x, y);
}

Value AndOrNode::eval(Ctx& c) const {
    const char* name = isAnd ? ".AND." : ".OR.";
    Value x = a->eval(c);
    c.at(pos);
    bool l = asCondition(x, name);
    // .F. decides an .AND. and .T. an .OR.; the right side is then not evaluated, so its errors
    // and side effects do not occur.
    if (isAnd ? !l : l) return Value(l);
    Value y = b->eval(c);
    c.at(pos);
    return Value(asCondition(y, name));
}

Value NotNode::eval(Ctx& c) const {
    Value x = a->eval(c);
    c.at(pos);
    return Value(!asCondition(x, ".NOT."));
}

Value NegNode::eval(Ctx& c) const {
    Value x = a->eval(c);
    c.at(pos);
    return opNeg(x);
}

Value AssignNode::eval(Ctx& c) const {
    // The right side runs before the old value is read. With x = 1, x += (x := 5) adds 5 to 5 and
    // gives 10.
    Value v = value->eval(c);
    if (compound) {
        Value old = target->eval(c);
        c.at(pos);
        v = applyBin(op, old, v);
    }
    target->assign(c, v);
    // The assigned value is the result, which makes chains such as a := b := 1 work.
    return v;
}

Value IncDecNode::eval(Ctx& c) const {
    Value old = target->eval(c);
    c.at(pos);
    // One without decimals of its own and without a width.
    Value one(Number{1, -1, 0});
    Value nv = inc ? opAdd(old, one) : opSub(old, one);
    target->assign(c, nv);
    // With x = 5, both forms store 6, but ++x yields 6 and x++ yields 5.
    return prefix ? nv : old;
}

Value ListNode::eval(Ctx& c) const {
    Value v;
    for (const auto& n : items) v = n->eval(c);
    return v;
}

// Only the first item is the target; the list must have one.
void ListNode::assign(Ctx& c, const Value& v) const { items[0]->assign(c, v); }

Value IifNode::eval(Ctx& c) const {
    Value x = cond->eval(c);
    c.at(pos);
    bool l = asCondition(x, "IIF");
    // Only the chosen branch is evaluated. A branch left out gives NIL.
    const Node* n = l ? a.get() : b.get();
    return n ? n->eval(c) : Value();
}

// Evaluates the arguments from left to right, calls the routine and then writes changed reference
// arguments back to their variables. Up to eight arguments live on the stack, more go into a
// vector.
Value CallNode::eval(Ctx& c) const {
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
        // The mask has a bit for each of the first 64 arguments. Shifting further would be
        // undefined, so later arguments go by value. An argument left out stays NIL.
        if (i < 64 && (refMask >> i) & 1u) {
            guardWrite(c, pos, guardRefs, refs[i]);
            VarRef r = vars::ref(refs[i]);
            if (!r) {
                // By reference to a name nobody declared: it becomes a private of the caller.
                vars::declarePrivate(refs[i]);
                r = vars::ref(refs[i]);
            }
            vals[i] = r->get();
            // Both lists are sized at the first reference argument. Without one they stay empty
            // and the loop after the call does nothing.
            if (bound.empty()) {
                bound.resize(n);
                before.resize(n);
            }
            // For an array this copy shares the elements. Changes to elements are visible without
            // a write-back, and only an exchange of the whole array counts as a change.
            before[i] = vals[i];
            bound[i] = std::move(r);
        } else if (args[i]) {
            vals[i] = args[i]->eval(c);
        }
    }
    c.at(pos);
    guardTypeTest(name);
    // The arguments are a view of vals, so what the routine stores in a parameter can be read
    // there after the call.
    Args a(std::span<Value>(vals, n), refMask);
    // The work areas a routine called from text read from a file moved are put back, however the
    // call ends.
    AreaKeeper keeper(keepAreas, AreaKeeper::Browses::Quiet);
    Value result = routines::call(name, a);
    keeper.restore();
    // Text read from a file gets no text longer than its size limit from a routine either.
    if (guardRefs && result.isString() && result.str().size() > sizeLimit())
        fail(c, pos, info(gen::StrOverflow, "Zeichenkette zu lang", name));
    // An unchanged parameter is not written, as that would undo a change the routine made to the
    // variable by another way. If the routine throws, this loop is not reached and nothing is
    // written back.
    for (std::size_t i = 0; i < bound.size(); ++i)
        if (bound[i] && !vals[i].identical(before[i]))
            bound[i]->set(guardRefs ? copyForText(vals[i], "@") : vals[i]);
    return result;
}

Value ArrayNode::eval(Ctx& c) const {
    ArrayData d;
    d.reserve(items.size());
    std::size_t bytes = 0;
    for (const auto& n : items) {
        // An element left out between commas becomes NIL and keeps its place.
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

// Finds the element for both reading and writing. The reference points into the array's storage,
// so the array must not be resized while it is in use.
Value& IndexNode::element(Ctx& c, const Value& arr) const {
    Value i = index->eval(c);
    c.at(pos);
    if (!arr.isArray()) raise(info(gen::Bound, "Kein Array", "[]"));
    if (!i.isNumber()) raise(info(gen::Arg, "Argumentfehler", "[]"));
    double d = i.num();
    // The test is done on the double, before the cast, and is worded so that NaN fails too. With
    // three elements, 2.9 selects the second, but 3.5 is out of range.
    if (!(d >= 1 && d <= double(arr.arrayLen()))) {
        ErrorInfo e = info(gen::Bound, "Arrayzugriff außerhalb der Grenzen", "[]");
        e.args = {std::to_string(std::llround(d))};
        raise(std::move(e));
    }
    return arr.at(std::size_t(d));
}

Value IndexNode::eval(Ctx& c) const {
    Value arr = base->eval(c);
    return element(c, arr);
}

void IndexNode::assign(Ctx& c, const Value& v) const {
    // Refused before the base and the index are evaluated, so their side effects do not happen.
    if (!guardedRoot.empty()) guardWrite(c, pos, true, guardedRoot);
    Value arr = base->eval(c);
    Value& slot = element(c, arr);
    // Checked before the store, with the receiving array passed along, so a refused value has not
    // touched the element.
    checkNesting(v, "[]", &arr);
    if (guardedRoot.empty()) {
        slot = v;
        return;
    }
    // Text from a file: its own copy goes in, and the variable's whole array stays within
    // the size limit (else the element keeps what it held).
    Value old = std::exchange(slot, copyForText(v, "[]"));
    // The size is measured from the variable down and with the new element in place, since the
    // element may lie deep inside nested arrays. That is why the store comes first and is taken
    // back on failure.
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

Value MemberNode::eval(Ctx& c) const {
    // The local value keeps the object alive while the member is read.
    Value o = base->eval(c);
    const ScriptObject* so = scriptObject(c, pos, o, name);
    Value out;
    c.at(pos);
    if (!so->getMember(name, out)) fail(c, pos, info(gen::NoMethod, "Unbekannte Methode", name));
    return out;
}

void MemberNode::assign(Ctx& c, const Value& v) const {
    Value o = base->eval(c);
    // The lookup returns a const pointer for the sake of readers. The object itself is held as
    // non-const, so removing the const is allowed.
    auto* so = const_cast<ScriptObject*>(scriptObject(c, pos, o, name));
    c.at(pos);
    // The underscore in the reported name tells a failed write from a failed read.
    if (!so->setMember(name, v)) fail(c, pos, info(gen::NoMethod, "Unbekannte Methode", "_" + name));
}

Value MethodNode::eval(Ctx& c) const {
    Value o = base->eval(c);
    // The receiver is checked before the arguments run, so a call on a wrong value has no side
    // effects from them.
    auto* so = const_cast<ScriptObject*>(scriptObject(c, pos, o, name));
    std::vector<Value> vals(args.size());
    for (std::size_t i = 0; i < args.size(); ++i)
        if (args[i]) vals[i] = args[i]->eval(c);
    c.at(pos);
    // No reference mask is given and nothing is written back: method arguments go by value.
    Args a(vals);
    Value out;
    if (!so->callMethod(name, a, out)) fail(c, pos, info(gen::NoMethod, "Unbekannte Methode", name));
    return out;
}

// The text is put together on every evaluation and so follows the variables' present contents. It
// then runs as an expression of its own with no enclosing parameters, so a macro inside a block
// cannot name the block's parameters.
Value MacroNode::eval(Ctx& c) const {
    std::string t = macroText(c, pos, parts);
    ExprRef e = cachedCompile(t, policyOf(c));
    return e->eval();
}

void MacroNode::assign(Ctx& c, const Value& v) const {
    std::string t = macroText(c, pos, parts);
    ExprRef e = cachedCompile(t, policyOf(c));
    e->assign(v);
}

Value MacroCallNode::eval(Ctx& c) const {
    std::string name = macroText(c, pos, parts);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    // Only a to z are raised, byte by byte, which leaves the bytes of UTF-8 characters alone.
    for (char& ch : name)
        if (ch >= 'a' && ch <= 'z') ch = char(ch - 'a' + 'A');
    // The name is known only now, so the policy is asked at run time, before any argument is
    // evaluated.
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

// Here the macro text comes from an expression, which must give character or memo.
std::string MacroExprNode::textOf(Ctx& c) const {
    Value v = inner->eval(c);
    if (!v.isString()) fail(c, pos, info(gen::Arg, "Makro ist kein Text", "&()"));
    return v.str();
}

Value MacroExprNode::eval(Ctx& c) const { return cachedCompile(textOf(c), policyOf(c))->eval(); }

void MacroExprNode::assign(Ctx& c, const Value& v) const { cachedCompile(textOf(c), policyOf(c))->assign(v); }

// Creates the block without running it. It shares the current parameters instead of copying them,
// so it sees later changes to them. The owner is needed to keep the tree alive.
Value BlockNode::eval(Ctx& c) const {
    if (!c.owner) fail(c, pos, info(gen::Arg, "Block ohne Ausdruck", "{||}"));
    return Value(BlockRef(std::make_shared<TextBlock>(*c.owner, &def, c.env)));
}

// Gives the joined text itself and does not compile it.
Value MacroTextNode::eval(Ctx& c) const { return Value(macroText(c, pos, parts)); }

}  // namespace detail

// ---- shared internals ---------------------------------------------------------------------------

void Node::assign(Ctx& c, const Value&) const {
    // Reached by nodes that have no assign of their own, such as constants and operators.
    detail::fail(c, pos, detail::info(gen::Arg, "Zuweisung an einen Wert", ":="));
}

bool quiet() { return detail::t_quiet > 0; }

// During a quiet test the error is thrown directly and does not pass through throwError, so the
// thread number is filled in here.
void raise(ErrorInfo e) {
    if (e.subsystem.empty()) e.subsystem = "BASE";
    if (detail::t_quiet > 0) {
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

// A cost below 1 counts as 1, so that no evaluation is free. The limit is on the sum: a text of
// height 10 run inside one of height 20 needs 30. A refused guard leaves the count unchanged.
DepthGuard::DepthGuard(int cost) : cost_(cost < 1 ? 1 : cost) {
    if (t_depth + cost_ > kMaxEvalDepth) {
        cost_ = 0;
        raise(detail::info(gen::Limit, "Ausdrücke zu tief verschachtelt", "EVAL"));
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

// Takes effect only for a text with a policy whose rule sets a size limit. For others the object
// stays inactive and its other methods do nothing.
FileTextRun::FileTextRun(const Compiled& c) {
    if (!c.policy) return;
    const std::size_t bytes = readOnlyRuleOf(*c.policy).sizeLimit;
    if (bytes == 0) return;
    active_ = true;
    // Only the outermost run resets the count. Nested file texts use up the same allowance and
    // cannot renew it.
    if (t_fileRuns++ == 0) t_blockRuns = 0;
    limit_.emplace(bytes);
    // No error of the text reaches the program's error block, which could end the program: the
    // text is broken off and its caller writes its error value.
    block_.emplace([](const ErrorInfo&) { return ErrorAction::Break; });
}

FileTextRun::~FileTextRun() {
    // Must mirror the constructor: an inactive run was not counted.
    if (active_) --t_fileRuns;
}

void FileTextRun::blockRun() const {
    // Counts all runs, not just nested ones, so it also ends a long loop that calls a block over
    // and over without going deeper. Exactly kMaxBlockRuns runs pass and the next one fails.
    if (!active_ || ++t_blockRuns <= kMaxBlockRuns) return;
    raise(detail::info(gen::Limit, "Zu viele Durchläufe", "{||}"));
}

}  // namespace expr

// The depth is checked first, before a frame or any bounds are set up. There are no parameters at
// the top level, hence the null environment.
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
    // Assigning needs the same bounds as reading, since the target may contain an index or alias
    // expression that runs code.
    const expr::FileTextRun run(*c_);
    expr::Ctx c{nullptr, &f, &c_};
    c_->root->assign(c, v);
}

BlockRef Expr::block() const {
    // The copy captured below keeps the compiled text alive after this Expr is gone.
    auto c = c_;
    return makeBlock(
        [c](std::span<Value> args) -> Value {
            Expr e(c);
            // Works as reader and writer in one: an argument other than NIL is assigned first, and
            // the value is then read back. NIL counts as no argument and so cannot be stored this
            // way.
            if (!args.empty() && !args[0].isNil() && e.assignable()) e.assign(args[0]);
            return e.eval();
        },
        "{||" + c_->text + "}");
}

// The defaults know no members. The member and method nodes turn false into the "Unbekannte
// Methode" error, so an override returns false for names it does not handle.
bool ScriptObject::getMember(std::string_view, Value&) const { return false; }
bool ScriptObject::setMember(std::string_view, const Value&) { return false; }
bool ScriptObject::callMethod(std::string_view, Args&, Value&) { return false; }

}  // namespace qvrx
