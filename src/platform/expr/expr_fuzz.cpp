// Fuzz target: any text through the compiler, Type(), macro substitution and the evaluator must
// end in a value or a run-time error, never in a crash, a hang or unbounded memory.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/core/error.h"
#include "platform/expr/expr.h"
#include "platform/expr/vars.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qvrx;
    static const bool ready = [] {
        expr::registerStandardFunctions();
        return true;
    }();
    (void)ready;
    if (size > 4096) return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    PrivateScope scope;
    scope.declare("cText", Value("abc"));
    scope.declare("nZahl", Value(42));
    scope.declare("aListe", Value::array({Value(1), Value("zwei")}));
    scope.declare("cMakro", Value("nZahl + 1"));
    (void)expr::type(text);
    (void)expr::substitute(text);
    try {
        ExprRef e = expr::tryCompile(text);
        if (e) {
            Value v = e->eval();
            if (v.isBlock()) (void)v.eval();
        }
    } catch (const RuntimeError&) {
    }
    // As a key text read from an index file.
    try {
        if (ExprRef k = expr::tryCompile(text, expr::storedKeyPolicy())) (void)k->eval();
    } catch (const RuntimeError&) {
    }
    vars::releaseAll();
    return 0;
}
