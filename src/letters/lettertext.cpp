/*
 * Turns values and finished texts into what a letter file holds: values are escaped first, whole
 * documents become code page 1252 bytes last. It also maps the kind of a letter source to its
 * routine argument and back.
 */
#include "letters/lettertext.h"

#include <cstdint>

#include "platform/core/text.h"
#include "platform/core/utf8.h"

namespace qvrx::letters {

std::string documentValue(std::string_view value, DocumentFormat format) {
    if (format == DocumentFormat::Plain) return std::string(value);
    std::string out;
    out.reserve(value.size());
    // One pass over the bytes, so an inserted "&" is not escaped again; a second call on the
    // result would do that. UTF-8 lead and continuation bytes match no case and pass through
    // whole.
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

// HTML must arrive already escaped, since markup is not touched here. "€" becomes one byte, "ł"
// becomes "&#322;".
DocumentBytes documentBytes(std::string_view text, DocumentFormat format) {
    if (format == DocumentFormat::Plain) {
        cp::FittedText fitted = cp::fitted(text, cp::CodePage::Cp1252);
        return {cp::utf8ToCp1252(fitted.text), std::move(fitted.replaced)};
    }
    DocumentBytes out;
    out.bytes.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const char32_t c = utf8::next(text, pos);
        if (const int byte = cp::fromUnicode(c, cp::CodePage::Cp1252); byte >= 0) {
            out.bytes += static_cast<char>(byte);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // A byte of a damaged text is no character: nothing to name.
            out.bytes += '?';
        } else {
            out.bytes += "&#" + std::to_string(std::uint32_t(c)) + ";";
        }
    }
    return out;
}

// Escaping comes first; done after the marks, it would turn the new tags into visible text.
std::string printFileHtml(std::string_view text) {
    std::string html = documentValue(text);
    html = strTran(html, std::string(kPrintBoldOn), "<B>");
    return strTran(html, std::string(kPrintBoldOff), "</B>");
}

// Blanks and letter case do not matter: " datei " is a print file.
LetterSource letterSourceOf(const Value& argument) {
    const std::string kind = argument.isString() ? upper(allTrim(argument.str())) : std::string();
    if (kind == "HTML") return LetterSource::Markup;
    if (kind == "DATEI") return LetterSource::PrintFile;
    return LetterSource::Text;
}

// The inverse of letterSourceOf: each kind survives the round trip.
Value letterSourceArgument(LetterSource source) {
    switch (source) {
        case LetterSource::Markup: return Value("HTML");
        case LetterSource::PrintFile: return Value("DATEI");
        case LetterSource::Text: break;
    }
    return Value("TEXT");
}

}  // namespace qvrx::letters
