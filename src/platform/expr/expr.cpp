// The expression language's public face: compiling a text (under a policy or not, raising or
// answering nullptr), the policy for keys stored in index files and the read-only rules attached
// to policies, the type test, the substitution of &name in texts, and the start-up that hands
// the table engine its compiler. Scanning is in scanner.cpp, parsing in parser.cpp, evaluation
// in eval.cpp.
#include "platform/expr/expr.h"

#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/core/error.h"
#include "platform/expr/expr_internal.h"
#include "platform/expr/readonly.h"
#include "platform/expr/vars.h"
#include "platform/table/expression.h"

namespace qvrx::expr {

// Turns expression text into shared, immutable trees and wraps every entry point around one
// compiler call that throws SyntaxError. The tryCompile forms turn that exception into nullptr,
// while the compile forms turn it into a run-time error. A policy travels by address: the compiler
// gets it as a pointer, and read-only rules are looked up by that same pointer in a mutex-guarded
// list. The type test works on a finished tree and evaluates it only when no program routine would
// have to run. install() must run before the table engine can compile its keys and filters here.
std::string typeOf(const ExprRef& e);


const Policy& storedKeyPolicy() {
    // The policy's span and the string_views in it own nothing: this static vector holds the
    // views, and the set behind valueFunctionNames() holds the characters. Both have to live as
    // long as the policy.
    static const std::vector<std::string_view> valueFunctions(valueFunctionNames().begin(), valueFunctionNames().end());
    static const Policy policy = [] {
        Policy p;
        p.where = "in einem gespeicherten Schlüssel";
        // Off, so that a name passes allows() only through the routines list. Switched on, it
        // would also admit Type, Eval and the work-area and array functions.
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

// The out parameters are written only on failure, so after a success they keep what the caller had
// in them.
ExprRef tryCompile(std::string_view text, int* errorPos, std::string* message) {
    try {
        return std::make_shared<const Expr>(detail::compileOrThrowSyntax(text));
    } catch (const detail::SyntaxError& e) {
        if (errorPos) *errorPos = e.pos;
        if (message) *message = e.message;
        return nullptr;
    }
}

bool stoppedByRule(const ErrorInfo& e) { return e.genCode == gen::StrOverflow || e.genCode == gen::Limit; }

// Comparison is exact, so names must arrive in upper case. An unlisted name is refused here,
// whereas mayRead lets an unlisted name through.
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

// Policies are matched by address, not content: a copy of a policy has no rule of its own.
// Attaching again overwrites the entry in place, so references already handed out then show the
// new rule.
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
    // Static because the result is a reference, which must stay valid for a policy without a rule
    // too.
    static const ReadOnlyRule nothingWritable{};
    AttachedRules& a = attachedRules();
    std::lock_guard lock(a.mutex);
    for (const auto& [p, r] : a.rules)
        if (p == &policy) return r;
    return nothingWritable;
}

// The routines list is asked first and wins: a name in it passes even when standardFunctions is
// false or refusedStandard names it. storedKeyPolicy() relies on this to admit its value
// functions.
bool Policy::allows(std::string_view upperName) const {
    for (std::string_view r : routines)
        if (r == upperName) return true;
    if (!standardFunctions || !isStandardFunction(upperName)) return false;
    for (std::string_view r : refusedStandard)
        if (r == upperName) return false;
    return true;
}

ExprRef tryCompile(std::string_view text, const Policy& policy, std::string* message, bool* refused, int* errorPos) {
    // Cleared up front, so a success never leaves an old true behind; message and errorPos change
    // only on failure.
    if (refused) *refused = false;
    try {
        return std::make_shared<const Expr>(detail::compileOrThrowSyntax(text, &policy));
    } catch (const detail::SyntaxError& e) {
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
        return std::make_shared<const Expr>(detail::compileOrThrowSyntax(text, policy));
    } catch (const detail::SyntaxError& e) {
        ErrorInfo info;
        info.genCode = e.gen;
        info.subsystem = "EXPR";
        info.description = "Syntaxfehler an Position " + std::to_string(e.pos) + ": " + e.message;
        info.operation = detail::labelFor(text);
        // substr cuts at 200 characters, which bounds the copy of a long text carried in the
        // error; a shorter text is taken whole.
        info.args = {std::string(text.substr(0, 200)), std::to_string(e.pos)};
        raise(std::move(info));
    }
}

Value evaluate(std::string_view text) { return detail::cachedCompile(std::string(text))->eval(); }

// Bad text becomes nullptr in tryCompile, which typeTest answers with "UE", so no syntax error is
// raised.
std::string type(std::string_view text) { return typeOf(tryCompile(text)); }

std::string type(std::string_view text, const Policy& policy) { return typeOf(tryCompile(text, policy)); }

std::string typeOf(const ExprRef& e) { return typeTest(e).type; }

TypeTest typeTest(const ExprRef& e) {
    if (!e) return {"UE", std::nullopt};
    if (e->compiled().callsByMacro) return {"UI", std::nullopt};
    // The first name that is not a standard function decides, before anything is evaluated: "U" if
    // no such routine is registered, "UI" if one is. Only a text whose calls are all standard gets
    // past this loop.
    for (const std::string& name : e->compiled().calls) {
        if (isStandardFunction(name)) continue;
        if (!routines::exists(name)) return {"U", std::nullopt};
        return {"UI", std::nullopt};
    }
    // A counter rather than a flag, so a type test nested in another does not end the outer one's
    // quiet state. Leave takes the step back on every way out, exceptions included.
    ++detail::t_quiet;
    struct Leave {
        ~Leave() { --detail::t_quiet; }
    } leave;
    // The value core's own errors (a text past the size limit, ...) would otherwise ask the
    // program's error block, which may end the program: the test answers them itself.
    ErrorBlockScope quietBlock([](const ErrorInfo&) { return ErrorAction::Break; });
    try {
        Value v = e->eval();
        // The letter has to be read before v is moved into the result.
        std::string letter(1, v.typeLetter());
        return {std::move(letter), std::move(v)};
    } catch (const detail::NeedsRun&) {
        return {"UI", std::nullopt};
    } catch (const RuntimeError& err) {
        int g = err.info().genCode;
        if (g == gen::NoVar || g == gen::NoAlias || g == gen::NoFunc) return {"U", std::nullopt};
        return {"UE", std::nullopt};
    }
}

// One pass from left to right; inserted values are not scanned again, so an "&name" inside a value
// stays as it is. With cText holding "abc", "&cText.x" gives "abcx" and "&cText..x" gives "abc.x",
// since only the first dot belongs to the name.
std::string substitute(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        char ch = text[i];
        if (ch != '&' || i + 1 >= text.size() || !detail::identStart(text[i + 1])) {
            out += ch;
            ++i;
            continue;
        }
        std::size_t b = i + 1, e = b;
        while (e < text.size() && detail::identChar(text[e])) ++e;
        std::size_t end = e;
        if (end < text.size() && text[end] == '.') ++end;  // a dot ends the name and goes with it
        // For an unknown name or a non-text value the whole stretch from i to end is copied,
        // including the ampersand and the closing dot.
        auto v = vars::find(text.substr(b, e - b));
        if (v && v->isString())
            out += v->str();
        else
            out.append(text.substr(i, end - i));
        i = end;
    }
    return out;
}

// The text is evaluated once to obtain the block, so any expression whose value is a block is
// accepted, not just a literal.
BlockRef compileBlock(std::string_view text) {
    ExprRef e = compile(text);
    Value v = e->eval();
    if (!v.isBlock()) {
        ErrorInfo info;
        info.genCode = gen::Arg;
        info.subsystem = "EXPR";
        info.description = "Kein Codeblock";
        info.operation = detail::labelFor(text);
        raise(std::move(info));
    }
    return v.block();
}

void install() {
    registerStandardFunctions();
    table::setExpressionCompiler([](std::string_view text, table::TextOrigin origin) -> table::Evaluator {
        ExprRef e;
        // A bad or refused text from a file yields an empty evaluator, which the caller must test
        // for; a bad text from the program raises instead.
        if (origin == table::TextOrigin::File) {
            e = tryCompile(text, storedKeyPolicy());
            if (!e) return {};
        } else {
            e = compile(text);
        }
        // The captured ExprRef keeps the tree alive as long as the evaluator. Names resolve anew
        // on each call, so one evaluator serves record after record.
        return [e] { return e->eval(); };
    });
}

}  // namespace qvrx::expr
