// The template text language: "$" placeholders whose expressions are filled in from the current
// case, and the evaluator that runs them.
//
// A placeholder is "$", an expression and a terminator (") " in the standard form, ")," in the
// comma form, "') " in the literal form). Its value is written in place of the placeholder,
// formatted by type; a placeholder whose expression cannot be evaluated shows
// "Fehler bei der Variablen:" and the expression in a box and leaves "X X X X X" in the text.
//
// Templates are plain files that anyone with access to the data directory can change, and the
// values come from cases typed by any user. So:
//  - expressions compile under templatePolicy(): fields, memory variables, the value core's
//    functions and the template functions; nothing that writes tables, runs programs or
//    compiles text at run time;
//  - a value written into the text is never examined again: a "$" in a value stays text;
//  - the current generation's IIF indirection and TRIMVT's argument-list form take a text as an
//    expression only when it is written as a quoted literal in the placeholder itself.
//
// The generations are option sets of one engine: VARIERSATZ, VARIFUNKERSATZ_2 and the superseded
// copy VARIFUNKERSATZ_1 differ only in their options.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/value.h"
#include "platform/expr/expr.h"

namespace qvrx {

// ---- What text read from files may do ----------------------------------------------------------
// Templates, form-sheet tables, question tables and print-field items are files that offices copy
// between them and users edit. Their text may read the program, never change it: it compiles
// under a policy with the read-only rule of platform/expr/readonly.h attached, the lists below
// being the one place where each caller names what it declares writable for the call. So a placeholder can no longer move
// the data directory (cDatver := ...) and with it the table opener, the writers, the mail outbox
// and what VORTEXT and NACHTEXT read, switch the next form to print without a viewer
// (lDirektDruck), or change the office (cBuero), the command interpreter (cComCom) or the word
// processor (cTextProg). A refused text gets the box "Fehler bei der Variablen:" + text + CRLF +
// "... ist in einer Vorlage nicht erlaubt" (the sheets and the print-field form write their error
// value), and nothing has run. Index keys keep their stricter key policy
// (expr::storedKeyPolicy()).
//
// Templates (templatePolicy()): the substitution of every generation (VARIERSATZ,
// VARIFUNKERSATZ_2, VARIFUNKERSATZ_1: the choosers' running text, mail bodies, dunning blocks),
// the positioned form builders (VARIPOSITION_2, VARIPOSITION_1, VARIPOSITION and the oldest) and
// the direct print. They read fields, variables, the value core's functions and the template
// functions below; block literals stay (a positioned placeholder may hold one, whose result is
// written), objects and macros are refused. They write only:
//   nSp                 declared by the builders, free for template expressions;
//   aGruen              declared by the builders; GRUENBETRAEGE fills it, elements may be set;
//   cFC cFS cFF cFB     the builders' font variables, set through FNT_SET(@cFS, ..., @cFF, ...);
//   cMA                 declared by the choosers, free for template expressions.
// Form tables (formTablePolicy()): the items of the form sheets (feld, bereich), the "&" texts of
// their question tables and the items of the print-field form read fields, variables, the value
// core's functions and the template functions except GRUENBETRAEGE; they write nothing, and
// neither blocks nor objects nor macros are allowed. (The answers of a question table go only
// into the question variables the sheet print names itself.)
// Both: the code words (kCodeWords) are not readable; the array functions that change an array in
// place are refused with FIELDPUT, TYPE, EVAL and AEVAL; texts and arrays built while the text
// runs (by the functions, by "+" and "-" and their in-place forms, by array literals) stay within
// kFileTextSizeLimit, about what a page can hold, and past it the placeholder or item writes its
// error value; an array written into a variable is the text's own copy; every function the text
// calls leaves the work areas' records, orders and filters as it found them (readonly.h). A
// placeholder's expression runs once per fill (its type test gives the value), and what the
// placeholders of one fill write is bounded (FillBudget below).
inline constexpr std::string_view kTemplateWritable[] = {"NSP", "AGRUEN", "CFC", "CFS", "CFF", "CFB", "CMA"};
inline constexpr std::string_view kCodeWords[] = {
    "CCODEWORT",  "CCODEWORT1", "CCODEWORT2", "QOXUZCQQX8", "CCODEWORT4", "CCODEWORT5", "CCODEWORT6",
    "CCODEWORT7", "CCODEWORT8", "CCODEWORT9", "CCODEWORTS", "CCODEWORTP", "CCODEWORTM", "CCODEWORTF",
};
inline constexpr std::size_t kFileTextSizeLimit = 32 * 1024;
// Files named by such text (the templates VORTEXT and NACHTEXT read, the template and image of a
// chooser's list line, a positioned form's page image): a name relative to the data directory
// (cDatver) reaches a file only when the file's real path lies inside the data directory's folders
// (os::realPathInside: no NUL, no symbolic link or ".." leading out). dataFolderFile() is that
// check; readDataFolderText() reads such a file (Windows code page) as checked. nullopt: refused,
// or (reading) missing or unreadable.
// regularDataFolderFile() is the check of a file about to be used: it must also open, without
// waiting, as a regular file (a pipe or device named like a template reads as missing).
// readDataFolderText() opens the file once and checks it on the descriptor it reads from.
std::optional<std::filesystem::path> dataFolderFile(std::string_view name);
std::optional<std::filesystem::path> regularDataFolderFile(std::string_view name);
std::optional<std::string> readDataFolderText(std::string_view name);
// The same read of a file given by the real path such a check gave: checked again on its open
// descriptor.
std::optional<std::string> readCheckedDataFile(const std::filesystem::path& real);
const expr::Policy& templatePolicy();
const expr::Policy& formTablePolicy();
inline constexpr std::string_view kTemplateRoutines[] = {
    "TRIMVT",  "AKOMMAB",     "GRUENBETRAEGE", "TRAUERFEIER", "GEB_GEST",   "SUCHEINDATEI",  "FNT_SET",
    "OHNEPROMPT", "EFZUX",    "EF_DATUM",      "EF_UHRZEIT",  "EF_FRIEDHOF", "EF_WOCHENTAG", "NEUESFORMULAR",
    "BRIEFADRESSE", "ANREDE", "F_INFO", "MYMEMOLINE",
    // the blocks of the dunning letters, which their templates may call by name
    "ADRESSE", "ANLAGEN", "BETREFF", "DATUMERSETZEN", "MAHNDATUM", "MFG", "NACHTEXT", "ORTDATUM", "SEHRGEEHRTE",
    "UNTERSCHRIFT", "VORTEXT",
};

// The value written in place of a placeholder that cannot be evaluated.
inline constexpr std::string_view kErrorValue = "X X X X X";
// The box text of a faulty placeholder (followed directly by the expression).
inline constexpr std::string_view kPlaceholderError = "Fehler bei der Variablen:";

// Options of one generation of the substitution.
struct SubstitutionOptions {
    // What follows a placeholder that keeps its width (padded layout).
    std::string_view paddedMarker;
    // Standard-form expressions of five or more characters with ",", "{||", "->" or ":" lose
    // their position suffix and enclosing parentheses; a block literal is run and replaced by
    // a quoted literal of its result.
    bool positionedExpressions = false;
    // An expression beginning with "IIF" yields the text of the expression that is written.
    bool iifIndirection = false;
    // The earlier engine evaluated the expression anew for every type test and once more for
    // the value: a text three times, a number four, a date five, anything else four.
    bool repeatedEvaluation = false;
    // The value of an inline function is quoted with apostrophes only: a text value holding
    // one is rejected with the placeholder's message instead of being quoted the other way.
    bool apostropheQuotesOnly = false;
};
// VARIERSATZ: the first generation (dunning and instalment texts, first-generation choosers).
inline constexpr SubstitutionOptions kVariersatz{"  ", false, false};
// VARIFUNKERSATZ_2: the current generation (templates of the chooser, mail bodies).
inline constexpr SubstitutionOptions kVarifunkersatz2{" \t", true, true};

// VARIFUNKERSATZ_1: the superseded copy of the current generation (no caller in the program).
inline constexpr SubstitutionOptions kVarifunkersatz1{" \t", true, true, true, true};

// How the values of the placeholders are written into the text.
enum class ValueText {
    // As they are: mail bodies, letter blocks and prints that stay plain text.
    Plain,
    // As HTML text, for a template that becomes an HTML letter or form document: a value of the
    // case has "<", ">", "&" and quotes escaped, so that it prints as typed and never becomes
    // markup; TRIMVT's marks stay markup, and so does text the template itself carries (its own
    // literals, the text around the placeholders).
    Html,
};

// Fills every placeholder of the text.
std::string substitutePlaceholders(std::string_view text, const SubstitutionOptions& options,
                                   ValueText values = ValueText::Plain);
std::string VARIERSATZ(std::string_view cText);
std::string VARIFUNKERSATZ_2(std::string_view cText);
std::string VARIFUNKERSATZ_1(std::string_view cText);

// F_INFO(cRef): {length, decimals} of the field "area->field" (optionally in parentheses);
// two NIL values when the area or the field does not exist.
Value F_INFO(std::string_view cRef);

// The first placeholder of a template and its header numbers, which the chooser and the direct
// print examine before they choose a route.
struct TemplateHeader {
    std::string firstPlaceholder;  // "" when the template has no complete placeholder
    int headerNumbers = 0;
    std::string firstArgument;
};
TemplateHeader templateHeader(std::string_view text);

// How the substitution shows its message box; tests record instead. Empty: the GUI's box.
using TemplateMessage = std::function<void(const std::string& text)>;
TemplateMessage setTemplateMessage(TemplateMessage show);  // returns the previous one
// Shows a box of the substitution; within a fill (FillMessages) the box is gathered instead.
void showTemplateMessage(const std::string& text);
// One box per fill: while the outermost object of this kind lives on a thread, the boxes of the
// substitution (faulty placeholders, missing text files) are gathered; when it ends, one box
// names the first kShownFillMessages of them and counts the rest. Fills nested in a fill (a
// template function filling another template) add to the outer fill's box.
inline constexpr std::size_t kShownFillMessages = 5;
class FillMessages {
public:
    FillMessages();
    ~FillMessages();
    FillMessages(const FillMessages&) = delete;
    FillMessages& operator=(const FillMessages&) = delete;
};

// The template's own compile and type test (the template policy, a small per-thread cache).
ExprRef compileTemplateExpression(std::string_view text);

// The pieces the positioned form builders share with the substitution.
// The box of a faulty placeholder: "Fehler bei der Variablen:" + expression (+ CRLF + detail).
void placeholderFault(const std::string& e, const std::string& detail = {});
// The type test and the value of a placeholder's expression under the template policy, in one
// run of the expression: the test computes the value, or, for an expression that calls a
// template function (whose type is known only by running it), the one evaluation here does.
// nullopt when the test fails (unknown name, syntax error, something the policy refuses) or a
// run-time error stops the text; its box has then been shown.
std::optional<Value> placeholderValue(const std::string& e);
// One evaluation of a placeholder's compiled expression: nullopt, with the placeholder's box, when
// a run-time error stops it (the read-only rule's limits: the box says the value is too long; any
// other: the box names the error). No such error reaches the program's error block.
std::optional<Value> evaluatePlaceholder(const ExprRef& x, const std::string& e);
// The same for another run of template text (a block literal's block).
std::optional<Value> evaluatePlaceholder(const std::function<Value()>& run, const std::string& e);

// What the placeholders of one fill may write into the text: each value at most
// kFileTextSizeLimit bytes, all of them together at most kFillGrowthLimit. A value past either is
// refused and its placeholder writes the error value (with the box kValueTooLong), so that no
// template makes a letter or form without bound.
inline constexpr std::size_t kFillGrowthLimit = 32 * kFileTextSizeLimit;
inline constexpr std::string_view kValueTooLong = "Der Wert ist zu lang.";
class FillBudget {
public:
    // Counts the bytes of a value about to be written; false when they are past a limit.
    bool take(std::size_t bytes);

private:
    std::size_t used_ = 0;
};
// A value written by type: text trimmed, a number by the number rule (the field's width and
// decimals from `fieldInfo`, the result of F_INFO, when e names a field), a date as date text,
// anything else "" (or today plus n days for an expression "D<n>" in the trimmed layout).
std::string formatPlaceholderValue(const Value& v, const std::string& e, const Value& fieldInfo, bool padded = false,
                                   std::int64_t width = 0);
// The quoted literal of a text; nullopt when it holds both kinds of quotes and cannot be written
// as a literal without becoming code.
std::optional<std::string> quotedLiteral(const std::string& r);

// Whether `text` is written as a quoted literal ('text' or "text") inside `expression`: only such
// a text is taken as an expression by the IIF indirection and TRIMVT's argument-list form.
bool writtenAsLiteral(std::string_view text, std::string_view expression);

}  // namespace qvrx
