// The account statement of an order: a fixed-pitch text that sets the current sums of the three
// invoice sections and of the outside costs against the totals the last invoice and statement
// prints stored in the case, lists the order's insurance letters with their policy and paid
// amounts and ends with the order's balance.
//
//   accountStatement(cAuf)  builds the text from the case of work area 1, the insurance letters
//                           in area 2 (index by order) and the order lines in area 3 (index by
//                           order), the letters and lines read as committed; the one builder of
//                           the order controls and the dunning table
//   KONTRRECH2(cAuf)        the order controls' record-change step: for an order other than the
//                           one taken over last (cAufP) it enters the case, reloads the dialog's
//                           data-linked fields (aEditControls), builds the statement into cString
//                           and the sums, and shows it in oMle; for the same order it does nothing
#pragma once

#include <string>
#include <string_view>

#include "platform/core/value.h"

namespace qvrx {

struct AccountStatement {
    std::string text;
    double sumI = 0, sumII = 0, sumIII = 0;  // the three invoice sections
    double sum = 0;                          // sections I to III
    double outside = 0;                      // outside costs
    double paid = 0;                         // paid amounts of the insurance letters
    double balance = 0;                      // sum + outside - paid: positive while money is owed
    // The order's lines and letters could not be read as committed within the bound: the text
    // says so after its two header lines in place of every figure, and every sum is 0.
    bool unread = false;
};

// The statement of the order cAuf (six characters, blank-filled on the left). Reads work areas
// 1 to 3 without locks and selects no other area. The order's lines and letters are read as
// committed (data/committedread.h): beside a save under way at another workstation they count as
// they stood before it, and the read waits (bounded, its notice naming the workstation) only where
// a journal under way cannot be read; the last-print totals come from the case area 1 stands on
// (the case the order control has entered). The pointers of areas 2 and 3 are left after the
// order's last letter and line. Line ends are CR LF; the closing "=" rule has none.
AccountStatement accountStatement(const std::string& cAuf);
// Whether a text (a statement, the dunning letter's amount block, as built or as stored) is the
// one a statement not read gives in place of its figures: then it holds no amount, and a letter
// carrying it is neither printed nor stored so.
bool statementNotRead(std::string_view text);
// The two lines every statement begins with (the columns of the sum now and of the last
// print), each with its CR LF.
std::string statementHeader();
// The pixels the widest line of a statement text takes in a font (a compound name such as
// "8.Courier"); the panes that show a statement are sized, or their font chosen, by it.
int statementPixels(std::string_view font, std::string_view text);

// Puts the sums into the dialogs' variables nSummeI, nSummeII, nSumme, nASum, nVSum and nGSum;
// a statement not read leaves them empty (NIL).
void publishStatementSums(const AccountStatement& s);

// Shows every data-linked field of an array of controls anew from its link.
void reloadControls(const Value& controls);

// Always true.
bool KONTRRECH2(const std::string& cAuf);

void registerAccountStatementRoutines();

}  // namespace qvrx
