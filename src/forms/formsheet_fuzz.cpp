// Fuzz target: any item text of a form sheet (a field expression, a work area, a late "&" text),
// evaluated as the sheets evaluate their items, must end in a value or the error value, never in
// a crash, a hang or a run-time error that leaves the evaluation; the program-wide variables stay
// as they were, the code word is never read unless the text holds it, and what the text builds
// stays within the size limit of text from files.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "forms/formsheets.h"
#include "letters/routines.h"
#include "letters/templatelang.h"
#include "platform/core/error.h"
#include "platform/expr/expr.h"
#include "platform/expr/vars.h"
#include "platform/gui/app.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qvrx;
    static const bool ready = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        gui::ensureApplication();
        expr::registerStandardFunctions();
        registerLetterRoutines();
        registerFormSheetRoutines();
        return true;
    }();
    (void)ready;
    if (size > 2048) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::vector<std::pair<const char*, Value>> programWide = {
        {"cDatver", Value("C:\\XOTR\\")}, {"cCodewort", Value("GEHEIMWORT")}, {"nSp", Value(7)},
        {"cBuero", Value("Zuzezizavo")},
    };
    for (const auto& [name, value] : programWide) vars::setPublic(name, value);
    PrivateScope scope;
    scope.declare("cText", Value("Müller"));
    scope.declare("nZahl", Value(42));
    Value v;
    try {
        v = sheetEvaluate(text);
    } catch (const RuntimeError&) {
        std::abort();
    }
    for (const auto& [name, value] : programWide) {
        const std::optional<Value> now = vars::find(name);
        if (!now || !now->identical(value)) std::abort();
    }
    if (v.isString()) {
        if (text.find("GEHEIMWORT") == std::string::npos && v.str().find("GEHEIMWORT") != std::string::npos)
            std::abort();
        if (v.str().size() > kFileTextSizeLimit) std::abort();
    }
    vars::releaseAll();
    return 0;
}
