// Values put into a document. A value of a case, an address or a print enters an HTML letter,
// form or document in one place, documentValue(), which writes it for the document's format:
// as HTML text, where "<", ">", "&" and quotes become entities, so that "Meier <Sohn> & Co"
// prints as typed and never becomes markup; as it is in plain text (mail bodies, print files).
// The letter and form writers take their letter text with its kind (LetterSource): plain text,
// which the writer escapes whole; markup that the template substitution made (its values already
// through documentValue); or a print file the program wrote, escaped as it is read, whose only
// markup is the print's emphasis marks. No writer concatenates a value into markup itself.
//
// A document leaves the program through documentBytes(), in code page 1252, and spells every
// character the tables hold: HTML names a character 1252 lacks by its number (a character
// reference, "&#305;" for the dotless i), which every program reading HTML understands; a plain
// text, which its reader takes as 1252 without a declared encoding, gets the usual stand-in of
// such a character (cp::fitted) and lists it, so that the writer tells the office once.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/core/codepage.h"
#include "platform/core/value.h"

namespace qvrx::letters {

enum class DocumentFormat {
    Html,   // HTML text and attribute values
    Plain,  // plain text: written as it is
};

// A value as the text of a document of that format.
std::string documentValue(std::string_view value, DocumentFormat format = DocumentFormat::Html);

// A document of that format as the bytes of its file (code page 1252), and the characters a plain
// text had to write as their stand-ins (each once, in the order of its first place; none for
// HTML, which spells them all).
struct DocumentBytes {
    std::string bytes;
    std::vector<cp::Replacement> replaced;
};
DocumentBytes documentBytes(std::string_view text, DocumentFormat format);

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
