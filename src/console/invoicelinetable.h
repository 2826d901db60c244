// The line table of the text-mode invoice and statement editors: 27 fixed-width text lines held
// in the memory variables t1..t27 (the editors, the line builder EUROTABF and the amount reader
// EUROSPEI reach a line by its computed name in `tabf`), and what the loader and the write-back
// of one order's section keep beside it in C++.
//
// Layout 1 (invoice, sections " " and "2"): 1-2 number, 4-9 article, 16-60 text, 62-69 leading
// amount, 71 invoice group, 72 VAT key, 75-82 second amount, 120-123 `ttmm`.
// Layout 2 (statement, section "3"): 14 paid mark, 16-50 text 1, 62-69 leading amount, 71, 72,
// 75-89 text 2, 120-123 `ttmm`, 124-131 second amount.
//
// The table has exactly 27 lines: every walk stops at the first empty line or after line 27,
// and a line beyond 27 reads as empty.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/orderhold.h"
#include "platform/os/file.h"

namespace qvrx::linetable {

inline constexpr int kLines = 27;
inline constexpr int kInvoiceWidth = 125;    // a blank line of the invoice editor
inline constexpr int kStatementWidth = 133;  // a blank line of the statement editor
inline constexpr int kBlankWidth = 125;      // what the console routines write into a line they empty

// The name of line n: "t" and n without leading blanks ("t9", "t10").
std::string lineName(int n);
// Line n as text; "" for a number outside 1..27 or a variable that holds no text.
std::string line(int n);
void setLine(int n, const std::string& text);

// Columns (characters) from..from+len-1 (1-based) of a line, blanks beyond its end.
std::string columns(const std::string& line, int from, int len);
// The numeric value of the 8 amount columns from `from`.
double amountAt(const std::string& line, int from);

// Empty for the write-back: the first 120 columns are blank.
bool emptyForWriteBack(const std::string& line);
// Empty for the display and the prints: the first 125 columns are blank.
bool emptyForDisplay(const std::string& line);

// The range the 8 amount columns hold (2 decimals).
inline constexpr double kLowestAmount = -9999.99;
inline constexpr double kHighestAmount = 99999.99;
bool amountFits(double amount);
// The message for an amount that does not fit.
inline constexpr std::string_view kAmountTooLarge =
    "Betrag passt nicht in die Rechnungszeile (-9999.99 bis 99999.99) - nicht übernommen!";
// Shows kAmountTooLarge in a message box when the amount does not fit; true when it fits.
bool checkAmount(double amount);
// True when the amount columns of a line hold a number (and not the asterisks of an amount that
// did not fit, or other text).
bool amountColumnsValid(const std::string& line, int from);

// The guard of one order's section: a byte of the data directory's lock file AUFTRBEA.LCK per
// order and section (data/orderhold.h, the one rule of whether an order's lines are held).
using SectionGuard = data::SectionGuard;

// What the loader hands the write-back besides the table: the order and section, the records of
// the loaded lines (kept stored and locked until the write-back replaces them), the booked mark
// of each table line (it moves with the line when lines are inserted or deleted), and the guard.
struct OrderSection {
    bool loaded = false;
    double auftrnr = 0;
    std::string rn = " ";
    std::vector<std::uint32_t> records;
    std::array<char, kLines> booked{};
    // The paid mark of each invoice line (the invoice layout has no column for it): a disbursement
    // marked paid stays paid when its invoice is opened and stored again.
    std::array<char, kLines> paid{};
    SectionGuard guard;

    void clear();
    // Line n's booked mark ("G" or " "); insertion and deletion move the marks as the lines move.
    std::string bookedMark(int n) const;
    // Line n's paid mark as loaded (one character, " " when none).
    std::string paidMark(int n) const;
    // Blank marks at line `at`, the marks of lines at..last-1 one line down.
    void insertMark(int at, int last);
    // The marks of lines at+1..last one line up, line last's marks blank.
    void deleteMark(int at, int last);
};

// The section of the editor now running (one per program).
OrderSection& orderSection();

// The message that names an order whose section another workstation is editing.
std::string sectionBusyText(double auftrnr);

}  // namespace qvrx::linetable
