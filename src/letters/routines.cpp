#include "letters/routines.h"

#include "letters/address.h"
#include "letters/formbuilder.h"
#include "letters/mergeexport.h"
#include "letters/templatefuncs.h"
#include "letters/templatelang.h"
#include "platform/core/error.h"
#include "platform/expr/routines.h"

namespace qvrx {

void registerLetterRoutines() {
    registerTemplateFunctions();
    registerAddressRoutines();
    registerFormRoutines();
    registerExportRoutines();
    auto textOf = [](Args& a, const char* op) -> const std::string& {
        if (!a[0].isString()) argError(op);
        return a[0].str();
    };
    routines::add("VARIERSATZ", [textOf](Args& a) { return Value(VARIERSATZ(textOf(a, "VARIERSATZ"))); }, {1, 1, 'C'});
    routines::add("VARIFUNKERSATZ_2", [textOf](Args& a) {
        return Value(VARIFUNKERSATZ_2(textOf(a, "VARIFUNKERSATZ_2")));
    }, {1, 1, 'C'});
    routines::add("VARIFUNKERSATZ_1", [textOf](Args& a) {
        return Value(VARIFUNKERSATZ_1(textOf(a, "VARIFUNKERSATZ_1")));
    }, {1, 1, 'C'});
    routines::add("F_INFO", [textOf](Args& a) { return F_INFO(textOf(a, "F_INFO")); }, {1, 1, 'A'});
}

}  // namespace qvrx
