#include "letters/lettertext.h"

#include "platform/core/text.h"

namespace qvrx::letters {

std::string documentValue(std::string_view value, DocumentFormat format) {
    if (format == DocumentFormat::Plain) return std::string(value);
    std::string out;
    out.reserve(value.size());
    for (const char c : value) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string printFileHtml(std::string_view text) {
    std::string html = documentValue(text);
    html = strTran(html, std::string(kPrintBoldOn), "<B>");
    return strTran(html, std::string(kPrintBoldOff), "</B>");
}

LetterSource letterSourceOf(const Value& argument) {
    const std::string kind = argument.isString() ? upper(allTrim(argument.str())) : std::string();
    if (kind == "HTML") return LetterSource::Markup;
    if (kind == "DATEI") return LetterSource::PrintFile;
    return LetterSource::Text;
}

Value letterSourceArgument(LetterSource source) {
    switch (source) {
        case LetterSource::Markup: return Value("HTML");
        case LetterSource::PrintFile: return Value("DATEI");
        case LetterSource::Text: break;
    }
    return Value("TEXT");
}

}  // namespace qvrx::letters
