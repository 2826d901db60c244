// The letter texts of the correspondence menu (item 1, program "3.1"): short letters kept in
// TXDAT (work area 8, index xtx on the name) with an address, a date, three subject lines and 33
// body lines, maintained through the driver STTX and printed by TXDR.
//
//   UPTX1  the name prompt; "h" alone (F2) lists the letters, "H" is a name, "!" (F10) leaves
//   UPTX2  the mask: the address source, the letter head, two pages of body lines and the final
//          question, whose "d" prints the letter before it is stored
//   UPTX3  the display with the delete or change question; "d" prints without the mask
//   TXDR   the print: copies, the fixed grid of the letter, a series letter over a range of orders
//
// The address source is an order number (the client of the case), an address key of the address
// directory, or "serie": a series letter, whose name lines 1 and 2 hold the first and the last
// order number of the range; it is stored in lower case, and its lines are not fetched from
// anywhere. An order number may be typed without its leading blanks ("4711"); a source of digits
// followed by other characters is sought as typed and is not found. Answering "n" at a question
// of the mask fetches the address lines again from the source, so edits of the name, street and
// town lines are lost, while date, subject and body lines remain.
//
// The name prompt, the display question, the body-line pages and the final question are shared
// with the follow-up pages (followup.h), which work the same way on the table FOLGE.
#pragma once

#include <functional>
#include <string>

namespace qvrx {

namespace table {
class Table;
}

void PRTX();
void UPTX1();
void UPTX2();
void UPTX3();
void TXDR();

// Registers PRTX, the three screens and TXDR.
void registerLetterTextRoutines();

// ---- shared with the follow-up pages --------------------------------------------------------

// The work area of the letter texts and of the follow-up pages.
inline constexpr int kTextArea = 8;

// The name prompt of a text program: asks for `nr` until it is not blank; "h" alone lists the
// texts of work area 8 in name order (`line` gives the row of the current record; records without
// a name leave their row empty), "!" first returns at once. Otherwise work area 8 is selected and
// the name sought; the driver finds the table at its end when the name is not there.
void textNamePrompt(const std::function<std::string(table::Table&)>& line);

// The question of the display at row, column 5: "Soll dieser Text gelöscht werden ?" when deleting
// ("j"/"J" marks the text deleted), "Soll dieser Text geändert werden ? (d=drucken)" otherwise
// ("d" prints through `print`). Asked until the answer counts; antw holds it afterwards.
void textDisplayQuestion(int row, const std::function<void()>& print);

// Entry fields for the lines Z<first> to Z<last> of the current record, one a row from `row` at
// column 5 with the label "z1 " .. "z58", the fields at column 9; read together.
void textLinePage(int row, int first, int last);

// The closing question "Alle Eingaben O.K. ? (j/n) (d=drucken)" at row, column 5, asked until
// the answer is a lower-case "j", "n" or "d".
enum class FinalAnswer { Store, Correct, Print };
FinalAnswer askStoreOrPrint(int row);

// Stores the text under its name: TXNAME := nr, the deletion mark cleared, the screen cleared.
void storeTextName();

// The rest of one pass of a text mask after its first screen page: the question at questionRow
// ("a" abandons a new text, "n" marks only a new text deleted), on "j" the screen cleared, the
// further pages and the final question at finalRow ("d" prints through `print`, then stores; "j"
// stores; "n" clears the screen as "n" did before). True when the mask is done.
bool finishTextMaskPass(int questionRow, const std::function<void()>& furtherPages, int finalRow,
                        const std::function<void()>& print);

}  // namespace qvrx
