// Fuzz target: any form template through every positioned builder must end in a text or a
// run-time error, never in a crash or a hang, show at most one box per "$", never leave a
// double quote of a value unescaped in the form, and embed no page image from outside the data
// directory (the form lies four folders below it).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "letters/formbuilder.h"
#include "letters/routines.h"
#include "letters/templatelang.h"
#include "platform/core/error.h"
#include "platform/expr/expr.h"
#include "platform/expr/vars.h"
#include "platform/gui/app.h"
#include "platform/gui/part.h"
#include "platform/print/backends.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qvrx;
    static std::size_t boxes = 0;
    static const bool ready = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        gui::ensureApplication();
        gui::desktop().overrideSize({1024, 768});
        print::PrinterRoute route;
        route.kind = print::PrinterRoute::Kind::Recording;
        route.recording = std::make_shared<print::Recording>();
        print::setPrinterRoute(route);
        expr::registerStandardFunctions();
        registerLetterRoutines();
        setTemplateMessage([](const std::string&) { ++boxes; });
        return true;
    }();
    (void)ready;
    if (size > 2048) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::size_t dollars = 0;
    for (char c : text) dollars += c == '$';
    PrivateScope scope;
    scope.declare("cAusfuell", Value(size % 2 ? "HTML" : "PDF"));
    scope.declare("cZitat", Value("ab\"cd"));
    scope.declare("nZahl", Value(42));
    using Builder = std::string (*)(std::string, std::string&, std::string, std::string, const std::string&,
                                    const std::string&, const std::string&);
    for (Builder b : {Builder(&VARIPOSITION_2), Builder(&VARIPOSITION_1), Builder(&VARIPOSITION_01)}) {
        boxes = 0;
        std::string html;
        try {
            (void)b(text, html, "Arial", "12pt", "", "0.49cm", "");
        } catch (const RuntimeError&) {
        }
        if (boxes > dollars) std::abort();
        // A template without double quotes can bring one in only through a value.
        if (text.find('"') == std::string::npos && html.find("ab\"cd") != std::string::npos) std::abort();
        // A template without an image tag of its own (its text is written as it stands) shows
        // only the page images the builder embeds.
        if (text.find("<img") != std::string::npos) continue;
        for (std::size_t at = html.find("<img src=\""); at != std::string::npos; at = html.find("<img src=\"", at + 1)) {
            const std::size_t from = at + 10;
            const std::string src = html.substr(from, html.find('"', from) - from);
            if (!src.starts_with("../../../../")) std::abort();
            const std::filesystem::path named = std::filesystem::path("/data/" + src.substr(12)).lexically_normal();
            if (!named.string().starts_with("/data/") || src.find('\0') != std::string::npos) std::abort();
        }
    }
    vars::releaseAll();
    return 0;
}
