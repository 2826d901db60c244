// Fuzz target: any template text through every generation of the substitution must end in a
// text, never in a crash, a hang or a run-time error that reaches the program's error block, and
// show at most one box per fill (none for a text without "$"). Text
// read from files may read the program, never change it: no program-wide variable changes (also
// none of a name the builders let templates write, nor an element of a program-wide array), and
// the code word never reaches the text unless the template itself holds it. What the
// placeholders write stays within the fill's bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "letters/routines.h"
#include "letters/templatelang.h"
#include "platform/core/error.h"
#include "platform/expr/expr.h"
#include "platform/expr/vars.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qvrx;
    static std::size_t boxes = 0;
    static std::size_t asked = 0;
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
    // Program-wide variables as the settings loader leaves them, and a public of a name that the
    // builders declare for themselves.
    const std::vector<std::pair<const char*, Value>> programWide = {
        {"cDatver", Value("C:\\XOTR\\")}, {"lDirektDruck", Value(false)}, {"cComCom", Value("cmd.exe")},
        {"cTextProg", Value("LO")},         {"cCodewort", Value("GEHEIMWORT")}, {"nSp", Value(7)},
        {"aGruen", Value::array({Value("1,00")})}, {"cBuero", Value("Zuzezizavo")},
    };
    for (const auto& [name, value] : programWide) vars::setPublic(name, value);
    auto unchanged = [&] {
        for (const auto& [name, value] : programWide) {
            if (!vars::publicExists(name)) return false;
            const std::optional<Value> now = vars::find(name);
            if (!now) return false;
            if (value.isArray()) {
                if (!now->isArray() || now->arrayLen() != 1 || !now->at(1).identical(value.at(1))) return false;
            } else if (!now->identical(value)) {
                return false;
            }
        }
        return true;
    };
    const bool mentionsCodeWord = text.find("GEHEIMWORT") != std::string::npos;
    // The program's error block, which could end the program, is never asked.
    ErrorBlockScope block([](const ErrorInfo&) {
        ++asked;
        return ErrorAction::Break;
    });
    PrivateScope scope;
    scope.declare("cBuero", Value("Zuzezizavo"));
    scope.declare("cWert", Value("a),b $(cBuero) "));
    scope.declare("nZahl", Value(42));
    for (const SubstitutionOptions* o : {&kVariersatz, &kVarifunkersatz2, &kVarifunkersatz1}) {
        boxes = 0;
        asked = 0;
        std::string out;
        try {
            out = substitutePlaceholders(text, *o);
        } catch (const RuntimeError&) {
            std::abort();
        }
        if (boxes > (dollars > 0 ? 1u : 0u) || asked > 0) std::abort();
        if (!unchanged()) std::abort();
        if (!mentionsCodeWord && out.find("GEHEIMWORT") != std::string::npos) std::abort();
        if (out.size() > text.size() + kFillGrowthLimit) std::abort();
    }
    (void)templateHeader(text);
    vars::releaseAll();
    return 0;
}
