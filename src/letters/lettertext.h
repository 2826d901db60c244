// Values put into a document. A value of a case, an address or a print enters an HTML letter,
// form or document in one place, documentValue(), which writes it for the document's format:
// as HTML text, where "<", ">", "&" and quotes become entities, so that "Meier <Sohn> & Co"
// prints as typed and never becomes markup; as it is in plain text (mail bodies, print files).
// The letter and form writers take their letter text with its kind (LetterSource): plain text,
// which the writer escapes whole; markup that the template substitution made (its values already
// through documentValue); or a print file the program wrote, escaped as it is read, whose only
// markup is the print's emphasis marks. No writer concatenates a value into markup itself.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/value.h"

namespace qvrx::letters {

enum class DocumentFormat {
    Html,   // HTML text and attribute values
    Plain,  // plain text: written as it is
};

// A value as the text of a document of that format.
std::string documentValue(std::string_view value, DocumentFormat format = DocumentFormat::Html);

// What the first argument of the HTML letter writers is. The caller says it: a short text that
// looks like a file name is letter text like any other.
enum class LetterSource {
    Text,       // the letter as plain text: every character prints as it stands
    Markup,     // HTML whose values went through documentValue (the template choosers, the dunning letter)
    PrintFile,  // the name of a print file the program has just written (plain text, emphasis marks)
};

// The emphasis marks a print writes into the print file of a letter (Z1214 in letter mode); the
// letter writer turns them into bold. Control characters, so that no typed value can carry them.
inline constexpr std::string_view kPrintBoldOn = "\x0E";
inline constexpr std::string_view kPrintBoldOff = "\x0F";

// The text of a print file as the HTML of a letter: escaped, its emphasis marks "<B>" and "</B>".
std::string printFileHtml(std::string_view text);

// The letter writers' source argument as the routine registry passes it (argument 8): "HTML"
// markup, "DATEI" a print file, anything else (also none) plain text.
LetterSource letterSourceOf(const Value& argument);
Value letterSourceArgument(LetterSource source);

}  // namespace qvrx::letters
