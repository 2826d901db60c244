// The statement print: the one-page "A U F S T E L L U N G" of an order (the totals of the
// firm's own invoice sections, the outside costs paid in the client's name, the payments received
// on the insurance letters and the balance) on the Windows printer or as an HTML letter; then the
// statement date and outside-cost total in the case, a reminder appointment, a copy of the printed
// rows in AUFTR_B, a cover letter and an envelope.
//
//   RECHDR2UNI(cAuf, cDrucker, date, payDate, discountDate, envelope, coverLetters, copies,
//              check, mode)
//
// cDrucker "K" reads the rows from the order lines (the order control); any other value reads
// them from the statement editor's work copy in area 13, after the sum checks of the saved rows
// against the totals stored in the case. `copies` "1", "2", ...: that many pages on paper; "w"
// one HTML letter; "0" nothing printed. Each run also writes the scratch print file
// "c:\xotr\dummy.abr" (or the letter's "c:\xotr\dHTML.abr") in code page 850. `check` runs the
// statement line check first. A copies text that is neither a number nor "w", or an envelope
// answer other than j, k or n (or empty), is refused with a box before anything is printed.
//
// The run prints on the Windows printer whatever route was set: cLPT is "LPTA" while it runs and
// gets its former value back on every way out. Nothing happens while DM leads.
#pragma once

#include <string>

#include "platform/core/value.h"

namespace qvrx {

// True when the statement went out; false when nothing was printed or the letter writer refused
// the letter (nothing recorded then).
bool RECHDR2UNI(const std::string& cAuf, const std::string& cDrucker, const std::string& dateText,
                const std::string& payDateText, const std::string& discountDateText, const std::string& envelope,
                const std::string& coverLetters, const std::string& copies, bool check, const Value& mode);

// Records a statement printed from the editor's work copy without saving, once exactly those rows
// are saved: what RECHDR2UNI records after a print of `copies`, from the stored lines.
void recordStatementPrint(const std::string& cAuf, const std::string& dateText, const std::string& copies);

// The office an order number belongs to, by the third and fourth character of the number written
// six wide: "1" first branch office, "2" second, "3" third, "0" head office.
std::string officeOfOrder(double order);

// Registers RECHDR2UNI.
void registerStatementPrintRoutines();

}  // namespace qvrx
