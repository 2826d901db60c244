// The insurance letters on paper: the print run of the editor's buttons and one letter.
//
//   VERSDRUCK(cAuf, oDlg, cBB)  the letter of the work copy's current row (cBB its line number)
//                               or, for a cBB beginning with "A", of every row of order cAuf from
//                               the first on but the deleted ones, wherever the copy stands; then
//                               "Anzahl der Umschläge eingeben:" offering the number of letters
//                               printed, and one landscape envelope per printed letter (a negative
//                               answer: the small envelope, eight rows higher; 0, empty or Esc:
//                               none). A current row that is no live letter of the order (a blank
//                               row, a deleted letter) prints nothing and says so; an order
//                               without letters too.
//   VERSDRUCK1()                the letter of the current row of work area 12 for the case of
//                               work area 1: from the template "V\VersDruck.txt" when the data
//                               directory holds it, otherwise in the fixed layout, one print job;
//                               false when the template's print was cancelled or failed
//
// The fixed layout is shared with the text-mode letter print: insuranceLetterPage() prints it for
// any insurance row and case with the emphasis strings the caller's route needs. The footer's
// office comes from the office-footer table (data/officefooters.h).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "data/officefooters.h"
#include "letters/envelopes.h"
#include "platform/core/value.h"
#include "platform/gui/part.h"

namespace qvrx::table {
class Table;
}

namespace qvrx {

bool VERSDRUCK(const std::string& cAuf, gui::Part* oDlg, const Value& cBB);
bool VERSDRUCK1();

// The envelope of an insurance letter (row `row`, case `kase`): the insurer's address lines (the
// second name line where it does not begin with a blank) and, beside the address between street
// and town, the deceased's surname; placed by letters::printEnvelopes.
letters::Envelope insuranceEnvelope(table::Table& row, table::Table& kase);

// How the cheque notice of a letter paid to the firm is printed on a route.
enum class ChequeNotice {
    Switches,  // the port: each line framed by the emphasis switches
    BoldFont,  // the Windows printer: in "12.Courier New Fett", the name then at column 42
    None,      // any other route: neither the notice nor the deceased's name
};
// The route's way for the printer route cLPT: "LPT1" switches, "LPTA" the bold font, else none.
ChequeNotice chequeNoticeFor(const std::string& cLPT);

// Prints the fixed layout of the letter of insurance row `row` for case `kase` through SAGE, into
// the print job the caller has started: address block and date, the deceased, the enclosures and
// the client, the payment part, the office footer. emphasisOn and emphasisOff are the control
// strings (escape included) that Z1214 turns into what the route needs.
void insuranceLetterPage(table::Table& row, table::Table& kase, ChequeNotice notice, const std::string& emphasisOn,
                         const std::string& emphasisOff);

// The parts of the fixed layout, for the prints that place the rest of the letter their own way
// (the text-mode letter print): the address block with the date, the deceased, the order, the
// cause of death, the enclosures and the client (rows 8 to 36); the client's bank data (rows 37
// to 40); the four lines of the cheque notice (row, text) with the head office's street and town
// from the office-footer table; the office footer of an order number.
void insuranceLetterHead(table::Table& row, table::Table& kase);
void insuranceLetterBankData(table::Table& kase);
std::vector<std::pair<int, std::string>> chequeNoticeLines();
data::OfficeFooter insuranceLetterFooter(double orderNumber);
// The deceased's first name and surname, trimmed, joined by a blank.
std::string insuranceLetterDeceased(table::Table& kase);
// The payee mark of the row says "A": the insurer pays to the client's bank account.
bool paidToClient(table::Table& row);
// A letter deleted in its editor (F9 in the window, the delete question in text mode): the row
// stays with its number and the insurer code "LEER" (a row marked deleted counts alike). The
// prints of every letter of an order pass it over: it is neither printed nor counted for the
// envelopes.
bool deletedLetter(table::Table& row);
// A letter of order `order` that stands for itself: a row of the order (not one of the blank rows
// the editor's list is filled with, whose order number is 0) that is not deleted.
bool liveLetterOf(table::Table& row, double order);
// Why the row is no letter to print or fill a template from: "" for a live letter of the order,
// otherwise the message that says so (a blank row, a deleted letter).
std::string noLetterReason(table::Table& row, double order);

// Registers VERSDRUCK and VERSDRUCK1.
void registerInsurancePrintRoutines();

}  // namespace qvrx
