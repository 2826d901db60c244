// One order whose lines hold every section code (" ", "0", "1", "2", "A", "3"), a code of no
// section ("B"), credit lines and a deleted line, with one insurance letter paying part of it;
// and the figures every routine must show of it, computed here from the line amounts alone. The
// walks through the order's sums in billing/ and reports/ write this order and check each
// routine against these figures.
#pragma once

#include <string>
#include <vector>

namespace qvrx::testing {

struct OrderSumsLine {
    const char* rn;     // the section code
    const char* kennz;  // the row group: "1" an own service, "2" one bought in
    double euro;
    bool deleted = false;
};

// The order's number, its lines in record order and what its insurance letter paid.
inline constexpr double kOrderSumsOrder = 4711;
const std::vector<OrderSumsLine>& orderSumsLines();
inline constexpr double kOrderSumsPaid = 2000.00;

// The one table of expected figures: the sum of each section by its codes, the row groups'
// sums over the lines of a section, the payments.
struct OrderSumsFigures {
    double i = 0, ii = 0, iii = 0, outside = 0;
    double ownGroup = 0, otherGroups = 0;  // lines of a section in group "1", in the others
    double paid = 0;
    // The texts of the lines the invoice lists (sections I to III) and of those it never lists
    // (outside costs, no section, deleted).
    std::vector<std::string> invoiceTexts, otherTexts;
    double invoice() const { return i + ii + iii; }
    double total() const { return invoice() + outside; }
    double balance() const { return total() - paid; }
};
OrderSumsFigures orderSumsFigures();

// The text of the n-th line (from 1): "Posten 01" ...
std::string orderSumsText(int n);

// Writes the case (Brandt, client Hanna Brandt), the lines and the letter into the tables of the
// data directory "C:\XOTR\" whose names begin with `prefix` ("" the live tables, "a" the archive),
// then builds the catalogue's indexes.
void writeOrderSums(const std::string& prefix = "");

}  // namespace qvrx::testing
