// The parser: the tokens of a text made into the tree of nodes (expr_internal.h), with the
// bounds on nesting and height, and the policy a text is compiled under applied to every part
// of it.
#include <algorithm>
#include <initializer_list>
#include <memory>
#include <utility>

#include "platform/expr/expr_internal.h"
#include "platform/expr/ops.h"
#include "platform/expr/readonly.h"
#include "platform/expr/routines.h"

namespace qvrx::expr::detail {

namespace {

// Turns the tokens of a text into a node tree by recursive descent: one method per level of
// precedence, each calling the next tighter one, down to parsePrimary, which comes back to
// parseExpr for whatever stands in brackets. compileOrThrowSyntax is the way in; it sets the
// policy, scans the text and hands the tokens to a Parser, which also notes called routines and
// macros in the Compiled. Nodes get their height from their children, and finish checks it, while
// Nest counts how deep the parser itself has recursed. Policy checks happen during parsing, so a
// refused text leaves no tree behind. Errors leave as a SyntaxError with a position, and the
// parser is not used again after one.
void setHeight(Node& n, std::initializer_list<const Node*> kids) {
    int h = 0;
    for (const Node* k : kids)
        if (k && k->height > h) h = k->height;
    n.height = h + 1;
}

// ---- parser -------------------------------------------------------------------------------------

class Parser {
public:
    // The token list must not be empty and must end with the End token, on which peek and take
    // fall back. The text is held as a view and has to outlive the parser, and the policy must
    // already be set in out.
    Parser(std::string_view text, std::vector<Tok> toks, Compiled& out) : text_(text), t_(std::move(toks)), out_(out) {}

    // Several expressions separated by commas become one ListNode; a single one is returned bare,
    // without a list around it.
    NodeP parseAll() {
        auto list = std::make_unique<ListNode>();
        list->pos = peek().pos;
        do {
            list->items.push_back(parseExpr());
        } while (accept(","));
        // parseExpr stops at the first token it cannot use. In "a b" that is b, so leftover tokens
        // mean that an operator is missing.
        if (peek().t != T::End) err(peek().pos, "Operator erwartet");
        if (list->items.size() == 1) return std::move(list->items[0]);
        return finish(std::move(list));
    }

private:
    std::string_view text_;
    std::vector<Tok> t_;
    std::size_t i_ = 0;
    // Number of Nest guards open at the moment.
    int nesting_ = 0;
    Compiled& out_;
    std::vector<std::vector<std::string>> blockParams_;  // innermost last

    // Throws and never returns, so callers need no path after it. Errors about size and depth pass
    // gen::CompTooComplex in place of the default code.
    [[noreturn]] void err(int pos, std::string m, int gen = gen::Syntax) { throw SyntaxError{pos, std::move(m), gen}; }
    // Refuses a part of the text when the policy switches that part of the language off.
    void need(bool Policy::*part, int pos, const std::string& what) {
        // The part is a pointer to one of the policy's switches; without a policy nothing is
        // refused.
        if (policy() && !(policy()->*part)) refuse(pos, what);
    }

    // The policy the text is compiled under refuses what stands at pos.
    [[noreturn]] void refuse(int pos, const std::string& what) {
        // Without a place in the policy the message reads, for example, "Eine Zuweisung ist nicht
        // erlaubt"; otherwise the place goes in after "ist". The final true tells a refusal from
        // the plain syntax errors that err throws.
        std::string where = out_.policy && !out_.policy->where.empty() ? " " + std::string(out_.policy->where) : "";
        throw SyntaxError{pos, what + " ist" + where + " nicht erlaubt", gen::Syntax, true};
    }
    const Policy* policy() const { return out_.policy; }
    bool macrosAllowed() const { return !policy() || policy()->macros; }
    // Decides how a bare name is treated: with variables switched off, nameNode marks it as a
    // field and nothing else.
    bool variablesAllowed() const { return !policy() || policy()->variables; }

    // An assignment target under the policy: fields only where it allows writes to them, memory
    // variables only those it lists as writable, an element only of such a variable's array.
    void checkTarget(Node& target, int pos) {
        // Called once the target is parsed and known to be assignable. Besides refusing, it leaves
        // marks on the node for the evaluation, because part of the decision depends on what a
        // name stands for when the text runs.
        if (!policy()) return;
        // A bare name may be a field or a variable, so both cases are provided for: noFieldWrite
        // covers the field, the writable list the variable. With variables switched off the
        // assignment is refused even if field writes are allowed; such a text has to write
        // FIELD->name.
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
        // A field named through an alias cannot be a variable, so the field switch alone decides.
        if (dynamic_cast<FieldNode*>(&target) || dynamic_cast<InAreaNode*>(&target)) {
            if (!policy()->fieldWrites) refuse(pos, "Das Ändern eines Feldes");
            return;
        }
        // A target in brackets, as in (x) := 1, is a list of one and is judged by what is inside.
        // A longer list falls through to the refusal at the end.
        if (auto* l = dynamic_cast<ListNode*>(&target); l && l->items.size() == 1) {
            checkTarget(*l->items[0], pos);
            return;
        }
        // A block's own parameter lives only while the block runs.
        if (dynamic_cast<ParamNode*>(&target)) return;
        // a[1][2] is an IndexNode whose base is the IndexNode a[1]; the walk goes down the bases
        // to a, and the rule is applied to that name.
        if (auto* ix = dynamic_cast<IndexNode*>(&target)) {
            Node* root = ix->base.get();
            while (auto* inner = dynamic_cast<IndexNode*>(root)) root = inner->base.get();
            std::string name;
            if (auto* n = dynamic_cast<NameNode*>(root)) name = n->name;
            else if (auto* m = dynamic_cast<MemvarNode*>(root)) name = m->name;
            // The root has no variable name, as with an array literal, a call result or a block
            // parameter. A parameter may be assigned as a whole, but its elements may not, since
            // the array in it can belong to someone else.
            if (name.empty()) refuse(pos, "Die Zuweisung an ein solches Element");
            requireWritable(name, pos);
            ix->guardedRoot = name;
            return;
        }
        // Whatever kind of target was not dealt with above is refused, so a new assignable node
        // stays closed under a policy until it gets a branch here.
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
        // With variables switched off the name can only be a field, so the rule about readable
        // variables does not apply.
        if (variablesAllowed()) requireReadable(up, pos);
        auto n = std::make_unique<NameNode>(std::move(up));
        n->pos = pos;
        n->fieldsOnly = !variablesAllowed();
        return n;
    }

    const Tok& peek(std::size_t ahead = 0) const {
        // Looking past the last token gives the End token, so callers may look ahead without
        // checking the length.
        std::size_t k = i_ + ahead;
        return k < t_.size() ? t_[k] : t_.back();
    }
    bool isOp(const char* s, std::size_t ahead = 0) const {
        // The token kind is compared as well, so that a string literal "+" is not taken for the
        // operator.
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
    // Returns a copy, which stays valid while the parser moves on. The End token is not stepped
    // over: taking it again and again returns it each time, and the index stays in range.
    Tok take() {
        Tok t = peek();
        if (i_ < t_.size() - 1) ++i_;
        return t;
    }

    template <class N>
    NodeP finish(std::unique_ptr<N> n) {
        // Needed besides the nesting limit because operator chains are built in a loop: 1+1+1
        // never nests deeper, yet its tree grows from height 1 to 2 to 3. The height must be set
        // before this call. Leaves such as constants and names skip it and keep height 1.
        if (n->height > kMaxHeight) err(n->pos, "Ausdruck zu komplex", gen::CompTooComplex);
        return n;
    }

    // Counts one level for as long as the object lives. A constructor that throws leaves the count
    // raised because its destructor does not run, which does not matter since the exception ends
    // the parse.
    struct Nest {
        Parser& p;
        explicit Nest(Parser& pp, int pos) : p(pp) {
            if (++p.nesting_ > kMaxNesting) p.err(pos, "Ausdruck zu tief verschachtelt", gen::CompTooComplex);
        }
        ~Nest() { --p.nesting_; }
    };

    // Entry for a complete expression, also for arguments, indexes, block bodies and bracketed
    // parts. The guard here bounds the recursion through all of them.
    NodeP parseExpr() {
        Nest guard(*this, peek().pos);
        return parseAssign();
    }

    // The left side is read as an ordinary expression first; only the operator behind it shows
    // that it was a target.
    NodeP parseAssign() {
        NodeP lhs = parseOr();
        static const std::pair<const char*, Bin> forms[] = {{"+=", Bin::Add}, {"-=", Bin::Sub}, {"*=", Bin::Mul},
                                                            {"/=", Bin::Div}, {"%=", Bin::Mod}, {"^=", Bin::Pow},
                                                            {"**=", Bin::Pow}};
        int pos = peek().pos;
        bool plain = isOp(":=");
        const std::pair<const char*, Bin>* form = nullptr;
        // An operator token is compared as a whole, so "*=" cannot match "**=" and the order of
        // the forms does not matter.
        for (const auto& f : forms)
            if (isOp(f.first)) form = &f;
        if (!plain && !form) return lhs;
        // Asked before the target is looked at, so a text that may not assign gets the refusal and
        // not a complaint about its left side.
        need(&Policy::assignments, pos, "Eine Zuweisung");
        if (!lhs->assignable()) err(pos, "Zuweisung an einen Wert");
        checkTarget(*lhs, pos);
        ++i_;
        auto n = std::make_unique<AssignNode>();
        n->pos = pos;
        n->target = std::move(lhs);
        // Going back to parseExpr makes assignments group to the right: a := b := 1 gives b its
        // value first and then a.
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
        // Each level takes its operands from the tighter one, so a .OR. b .AND. c becomes a .OR.
        // (b .AND. c).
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
            // A row of .NOT. recurses here without passing parseExpr, so it needs its own guard.
            Nest guard(*this, pos);
            auto n = std::make_unique<NotNode>();
            n->pos = pos;
            n->a = parseNot();
            setHeight(*n, {n->a.get()});
            return finish(std::move(n));
        }
        // Comparisons are part of the operand: .NOT. a = b negates the result of a = b.
        return parseRel();
    }

    NodeP parseRel() {
        // The comparisons share one level and group to the left, so a = b = c compares the result
        // of a = b with c.
        return binLevel(&Parser::parseAdd, {{"==", Bin::ExactEq}, {"=", Bin::Eq}, {"!=", Bin::Ne}, {"<>", Bin::Ne},
                                            {"#", Bin::Ne}, {"<=", Bin::Le}, {">=", Bin::Ge}, {"<", Bin::Lt},
                                            {">", Bin::Gt}, {"$", Bin::Contains}});
    }

    // Shared loop for the binary levels: what has been built so far becomes the left operand of
    // the next operator, so 10 - 3 - 2 is (10 - 3) - 2 = 5.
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
    // Powers group to the left as well, so 2**3**2 is 8**2 = 64. The operands come from
    // parseUnary, so a sign binds tighter than the power: -2**2 is (-2)**2 = 4.
    NodeP parsePow() { return binLevel(&Parser::parseUnary, {{"**", Bin::Pow}, {"^", Bin::Pow}}); }

    NodeP parseUnary() {
        if (isOp("-") || isOp("+")) {
            Tok t = take();
            Nest guard(*this, t.pos);
            NodeP a = parseUnary();
            // A plus sign leaves no node, so the operand's type is not checked for it when the
            // text runs.
            if (t.s == "+") return a;
            // A minus before a number literal is folded into the constant, which keeps its
            // decimals and takes the position of the sign. -(5) does not get here because brackets
            // make a ListNode, so it becomes a NegNode.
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
            // The operand is read with its postfix parts, so ++a[1] raises the element and not a.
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

    // Expects the opening bracket to be taken already and takes the closing one itself. With refs,
    // that list grows in step with the arguments: one entry each, empty where no variable is
    // passed by reference.
    std::vector<NodeP> parseArgs(const char* close, std::vector<std::string>* refs = nullptr) {
        std::vector<NodeP> args;
        if (accept(close)) return args;
        for (;;) {
            // A place left empty still counts: f(,x) has two arguments, the first null, and f(x,)
            // has two with the second null. f() has none, since the closing bracket was accepted
            // before the loop.
            if (isOp(",") || isOp(close)) {
                args.push_back(nullptr);  // left empty
                if (refs) refs->push_back("");
            } else if (refs && isOp("@")) {
                int pos = take().pos;
                const Tok& t = peek();
                if (t.t != T::Ident) err(pos, "Variablenname nach @ erwartet");
                if (!variablesAllowed()) refuse(pos, "@" + t.s);
                std::string name = upper(take().s);
                // The called routine can both read the variable and write into it, so the policy
                // must allow both. Just parseCall passes refs; in methods, macro calls, indexes
                // and array literals "@" does not start an argument.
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

    // Skips the null entries of empty places and gives 0 for no arguments, so a call without
    // arguments gets height 1.
    static int maxHeight(const std::vector<NodeP>& v) {
        int h = 0;
        for (const auto& n : v)
            if (n && n->height > h) h = n->height;
        return h;
    }

    NodeP parsePostfix() {
        NodeP p = parsePrimary();
        // Each round wraps the result so far, so a chain such as a[1]:b[2] is applied from left to
        // right.
        for (;;) {
            if (isOp("[")) {
                int pos = take().pos;
                Nest guard(*this, pos);
                std::vector<NodeP> idx = parseArgs("]");
                if (idx.empty()) err(pos, "Index erwartet");
                // Several indexes in one bracket nest like separate brackets: a[1,2] builds the
                // same tree as a[1][2]. Each step moves p into the new node and then replaces it.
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
                // The name must follow at once; a colon before anything else ends the postfix part
                // and is left to the caller.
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
                // An operand that cannot be assigned does not enter this branch. In 5++ the
                // operator is left over, and parseAll reports it.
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
            // An alias given by name or number has no node, so the field keeps height 1; only a
            // computed alias adds to it.
            if (n->area.expr) setHeight(*n, {n->area.expr.get()});
            return finish(std::move(n));
        }
        if (t.t == T::Macro || t.t == T::MacroParen || isOp("(")) {
            auto n = std::make_unique<InAreaNode>();
            n->pos = pos;
            n->area = std::move(area);
            // Takes just the bracket or macro and not what follows: in kunde->(nr)+1 the addition
            // is done outside that area.
            n->inner = parsePrimary();
            n->height = std::max(n->inner->height, n->area.expr ? n->area.expr->height : 0) + 1;
            return finish(std::move(n));
        }
        err(t.pos, "Feldname erwartet");
    }

    NodeP memvarOrField(const std::string& aliasUp, int pos) {
        // Names a memory variable outright, so the field question of a bare name does not arise.
        // The policy is asked before the token is taken; the message shows the name as written,
        // the rule gets it in upper case.
        if (aliasUp == "M" || aliasUp == "MEMVAR") {
            const Tok& t = peek();
            if (t.t != T::Ident) err(t.pos, "Variablenname erwartet");
            if (!variablesAllowed()) refuse(pos, aliasUp + "->" + t.s);
            requireReadable(upper(t.s), pos);
            auto n = std::make_unique<MemvarNode>(upper(take().s));
            n->pos = pos;
            return n;
        }
        // Stays in the current area, so it is allowed even where the policy switches other areas
        // off.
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
        // IIF becomes a node of its own before the policy's function list is asked: a policy need
        // not list it, and it does not appear among the routines the text calls. The condition is
        // required, while either branch may be left empty or the third argument left out.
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
        // Checked before the arguments are read, so the refusal names the outer routine even if an
        // argument would be refused too.
        if (policy() && !policy()->allows(nameUp)) refuse(pos, "Der Aufruf von " + nameUp);
        auto n = std::make_unique<CallNode>();
        n->pos = pos;
        n->name = nameUp;
        n->args = parseArgs(")", &n->refs);
        // These marks are for the evaluation. Without a policy both stay off; with one, keepAreas
        // is left off for the plain value functions.
        n->guardRefs = policy() != nullptr;
        n->keepAreas = policy() != nullptr && !valueFunctionNames().contains(nameUp);
        // Bit i stands for argument i: f(a, @b, @c) gives the refs "", "B" and "C" and the mask 2
        // + 4 = 6. The loop stops at 64 because a wider shift of a 64-bit value is undefined.
        for (std::size_t i = 0; i < n->refs.size() && i < 64; ++i)
            if (!n->refs[i].empty()) n->refMask |= std::uint64_t(1) << i;
        n->height = maxHeight(n->args) + 1;
        // Added after the arguments are parsed, so in f(g()) G comes before F; a routine called
        // twice is listed twice.
        out_.calls.push_back(nameUp);
        return finish(std::move(n));
    }

    NodeP parseBlock(int pos) {
        // "{|" already taken
        need(&Policy::blocks, pos, "Ein Codeblock");
        std::vector<std::string> params;
        // "{|" is taken already, so a second "|" straight away means a block without parameters,
        // as in {|| NAME}.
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
        // Has to be counted before the list is moved away in the next step.
        n->def.params = params.size();
        // While the body is parsed, its parameter names hide variables and the parameters of outer
        // blocks. They are taken off again before the text behind the block is read.
        blockParams_.push_back(std::move(params));
        do {
            n->def.body.push_back(parseExpr());
        } while (accept(","));
        blockParams_.pop_back();
        int endPos = peek().pos;
        expect("}");
        // Positions count from 1, and both braces belong to the stored text: for "{|x| x}" with
        // pos 1 and endPos 7 this takes 7 characters from index 0.
        std::size_t b = std::size_t(pos - 1), e = std::size_t(endPos);
        n->def.text = std::string(text_.substr(b, e - b));
        n->def.height = maxHeight(n->def.body) + 1;
        n->height = n->def.height;
        return finish(std::move(n));
    }

    NodeP parsePrimary() {
        // The token is taken before its kind is known, so the branches below look at what comes
        // after it with isOp.
        Tok t = take();
        switch (t.t) {
            case T::End: err(t.pos, "Ausdruck erwartet");
            case T::Num: {
                if (isOp("->")) {
                    need(&Policy::otherAreas, t.pos, "Ein anderer Arbeitsbereich");
                    take();
                    AreaRef a;
                    // Just a whole number from 1 to 99999 written without decimals selects an
                    // area. The range is checked before the conversion, which would be undefined
                    // for a number too large for an int.
                    a.number = t.num >= 1 && t.num < 100000 && t.dec == 0 ? int(t.num) : -1;
                    if (a.number < 0) err(t.pos, "Ungültiger Arbeitsbereich");
                    return parseAliased(std::move(a), t.pos);
                }
                // The decimals are kept as written in the text; the width is left open as -1.
                auto n = std::make_unique<ConstNode>(Value::number(t.num, -1, t.dec));
                n->pos = t.pos;
                return n;
            }
            case T::Str: {
                bool subst = false;
                // An "&" counts only directly before the start of a name: "Hof & Feld" stays a
                // constant, "R&D" refers to the variable D. Comparing k + 1 with the size keeps an
                // empty literal from wrapping around.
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
                        // In "x&ab" the "&" is at 1, e runs from 2 to 4, and the name checked is
                        // AB.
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
                    // Such a call adds nothing to the list of called routines, so this flag tells
                    // a reader of the list that it may be incomplete.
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
                // The token covers just the "&"; the bracket follows as a token of its own.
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
                // The order of these tests decides what a name means: call, alias, block
                // parameter, NIL, and last a field or variable. A parameter named like a routine
                // is therefore still called when a bracket follows.
                if (isOp("(")) {
                    take();
                    return parseCall(up, t.pos);
                }
                if (isOp("->")) {
                    take();
                    return memvarOrField(up, t.pos);
                }
                // Searches from the innermost block outwards. In {|x| {|y| x + y}} the inner body
                // finds y with up 0 and x with up 1, which is the number of steps to the enclosing
                // block's values.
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
            // Brackets keep their ListNode even around a single expression, unlike in parseAll.
            // checkTarget and the folding of a minus sign see the difference.
            list->height = maxHeight(list->items) + 1;
            NodeP inner = finish(std::move(list));
            // Here the value of the bracket is the alias, so which area is meant is decided when
            // the text runs.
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
            // "{" opens a block or an array, and the next token decides. In an array an empty
            // place is kept as a null item, and {} gives an array without items.
            if (accept("|")) return parseBlock(t.pos);
            auto n = std::make_unique<ArrayNode>();
            n->pos = t.pos;
            n->items = parseArgs("}");
            n->height = maxHeight(n->items) + 1;
            return finish(std::move(n));
        }
        err(t.pos, t.s == ")" ? "Unerwartete Klammer" : "Ausdruck erwartet");
    }
};

}  // namespace

std::string labelFor(std::string_view text) {
    // The label is cut to 200 characters, and line breaks and tabs become blanks so that it fits
    // on one line of the call chain. The full text stays in Compiled::text.
    std::string t(text.substr(0, 200));
    for (char& ch : t)
        if (ch == '\n' || ch == '\r' || ch == '\t') ch = ' ';
    return "&(" + t + ")";
}

// Returns a finished tree or throws a SyntaxError. The policy is kept as a plain pointer, so it
// must live at least as long as the compiled text.
std::shared_ptr<Compiled> compileOrThrowSyntax(std::string_view text, const Policy* policy) {
    auto c = std::make_shared<Compiled>();
    c->policy = policy;
    c->text = std::string(text);
    c->label = labelFor(text);
    // The length is checked before scanning, so an oversized text is turned away before any tokens
    // are made.
    if (text.size() > kMaxTextLength) throw SyntaxError{1, "Ausdruck zu lang", gen::CompTooComplex};
    std::vector<Tok> toks = scan(text);
    // The End token alone means that the text had nothing in it but perhaps blanks.
    if (toks.size() == 1) throw SyntaxError{1, "Leerer Ausdruck"};
    Parser p(text, std::move(toks), *c);
    c->root = p.parseAll();
    return c;
}

}  // namespace qvrx::expr::detail
