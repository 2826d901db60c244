// src/forms/: the printed forms: the form-print dialogue with the official, cemetery-office,
// cremation and death-registration forms, the letters to insurers and pension bodies and the
// death notice (with their addressee step); the form sheets on the port and the Windows printer
// with the form administration and its fonts dialog; the cheques, the free texts and the
// follow-up page print. It stands on billing/, masterdata/, letters/ and the folders below them.
//
// The form-print dialogue: the one dialogue that the official forms and the letters to
// insurers and pension bodies run. It asks for an order number (with "h" and "h10" as lookups
// and "!" to leave), finds the case, pre-fills the form's fields from it, lets the user correct
// them on one or two input screens, asks "j" (print), "a" (abandon) or anything else (edit
// again), prints the fields at their rows and columns of the printer grid and closes: all tables
// closed, all memory variables released (the menu loads the settings again).
//
// A form is data: its start values, its input screens, its pre-fill and its print layout
// (FormProgram). The form fields are memory variables named as the form names them ("t1",
// "t2a", ...), visible to everything the dialogue calls, as are the dialogue's own variables
// `schdat`, `auf`, `nr`, `zei`, `antw`, `anz`, `eanz` and `nP`.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/value.h"

namespace qvrx {

class PrivateScope;

namespace table {
class Table;
}

namespace forms {

// One line of an input screen: the label (written as given, trailing blanks included) and the
// form field whose entry field follows one column after the label. A line with a column of its
// own (`col` 0 or more) has no label: its entry field stands at that column.
struct ScreenLine {
    int row = 0;
    std::string label;
    std::string field;
    int col = -1;
};

// One value of the print layout: the form field written at a row and column of the printer grid,
// or, where the layout prints something built at print time, the value `value` gives.
struct PrintCell {
    int row = 0;
    int col = 0;
    std::string field;
    std::function<Value()> value = {};
};

struct FormProgram {
    std::string name;                  // the routine's name, for the error chain
    std::string mask = "1000000";      // the table mask `schdat` handed to DATEI
    std::string filler = "   ";        // written at row 2, column 2 of the prompt screen
    std::string title;                 // written at row 2, column 9 of the prompt screen
    int labelCol = 5;                  // column of the input screens' labels
    std::vector<std::vector<ScreenLine>> screens;  // one or two input screens
    std::string confirmText = "Alle Eingabe O.K. (j/n/a)";
    int confirmRow = 24;
    // Sets every form field from the case record (current in work area 1), once per case.
    std::function<void(table::Table& caseRecord)> preFill;
    std::vector<std::vector<PrintCell>> sides;  // one or two printed sides
    std::string turnPrompt = "Bitte Formular umdrehen..... weiter mit ENTER...";
    bool clearBeforeTurn = false;  // the screen is cleared before the turn prompt
};

// Runs the dialogue of a form to its end.
void runFormDialogue(const FormProgram& form);

// The pieces of the dialogue that the letters to insurers run in their own order: they put an
// addressee step at the head of their edit loop and print onto paper.
//
// Declares the dialogue's own variables in the letter's scope.
void declareDialogueVariables(PrivateScope& scope);
// The prompt screen with the form's filler and title, the order prompt and the case lookup.
// `given` is an order number handed in by a caller: it serves as the first entry (no prompt when
// its value is in range) and for the first lookup only. True with the case current in work
// area 1; false when the user left with "!" (the dialogue is then closed and the screen cleared).
// `keepOpen`: leaving with "!" selects work area 1 and keeps the tables open instead of the
// closing. `leaveWhenGivenMissing`: a handed-in number without a case gets the message once and
// the lookup ends (false, tables left as they are) instead of the empty order prompt.
struct CaseChoice {
    bool keepOpen = false;
    bool leaveWhenGivenMissing = false;
};
bool chooseCase(const FormProgram& form, const std::string& given = {}, const CaseChoice& choice = {});
// An order number handed in by a caller as the order-number index holds it: a text as it is, a
// number right-aligned in six characters; "" for anything else.
std::string givenOrder(const Value& v);
// Whether a caller's table mask opens the case table and the address directory (areas 1 and 5).
bool masksLetterTables(const std::string& mask);
// The text of a memory variable ("" when it is absent or holds no text).
std::string textVar(std::string_view name);
// Places the entry field of a memory variable at a row and column.
void fieldAt(int row, int col, const std::string& name);
// Writes a label with SAGE and places the entry field one column after its end.
void labelledField(int row, int col, const std::string& label, const std::string& name);
// Reads the waiting entry fields; the list is empty afterwards.
void readFields();

// The prompts of the dialogue.
inline constexpr const char* kOrderPrompt = "Bitte Auftr-Nr eingeben : ";
inline constexpr const char* kNoSuchOrder = "Auftrags-Nr nicht vorhanden";
inline constexpr const char* kInsertForm = "Bitte Formular einlegen..... weiter mit ENTER...";

}  // namespace forms
}  // namespace qvrx
