// Fuzz target: any template text through every generation of the substitution must end in a
// text or a run-time error, never in a crash or a hang, and show at most one box per "$".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "letters/routines.h"
#include "letters/templatelang.h"
#include "platform/core/error.h"
#include "platform/expr/expr.h"
#include "platform/expr/vars.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qvrx;
    static std::size_t boxes = 0;
    static const bool ready = [] {
        expr::registerStandardFunctions();
        registerLetterRoutines();
        setTemplateMessage([](const std::string&) { ++boxes; });
        return true;
    }();
    (void)ready;
    if (size > 4096) return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    std::size_t dollars = 0;
    for (char c : text) dollars += c == '$';
    PrivateScope scope;
    scope.declare("cBuero", Value("Zuzezizavo"));
    scope.declare("cWert", Value("a),b $(cBuero) "));
    scope.declare("nZahl", Value(42));
    for (const SubstitutionOptions* o : {&kVariersatz, &kVarifunkersatz2, &kVarifunkersatz1}) {
        boxes = 0;
        try {
            (void)substitutePlaceholders(text, *o);
        } catch (const RuntimeError&) {
        }
        if (boxes > dollars) std::abort();
    }
    (void)templateHeader(text);
    vars::releaseAll();
    return 0;
}
