// The text-mode maintenance of the stock receipts (data-maintenance item 8, program "1.8"): the
// entry PRZART and its three screens on the driver BEWART, which walks every receipt of an
// article.
//
//   UPZART1  the article-number prompt (1000 to 999999, the article must exist; F2 or "h" alone:
//            the search by group letter); leaves the article in work area 6 and work area 7 on
//            the article's first receipt
//   UPZART2  the receipt mask: date, count, purchase price in both currencies (EUROZ2); "j"
//            stores the receipt and moves the article's stock by the count (for a change: by
//            the difference to the stored count; a new receipt also sets its date of last
//            receipt), "a" abandons a new receipt, "n" shows the mask again
//   UPZART3  the display with the change or delete question; a deletion takes the receipt's
//            count off the article's stock in the same step as the receipt goes
//
// Receipt and stock are written together under the article record's lock: when the lock cannot
// be had ("No" at the lock box) or the stock would leave its range (below), neither is stored and
// the user is told why. Both locks are released once the save is written. Receipts have no change
// tracking.
#pragma once

#include <string>

namespace qvrx {

// The one rule of an article's stock, for every program that writes it: the stock stays within
// what its field holds, -999 to 9999. A stock receipt that would leave the range is refused when
// it is typed; the masks that type the stock hold no more than the field; a sale or return that
// an invoice or a contract transfer books ends at the range's end (bookedStock). The year start
// takes any stock in the range.
inline constexpr double kLowestStock = -999;
inline constexpr double kHighestStock = 9999;
inline bool stockInRange(double stock) { return stock >= kLowestStock && stock <= kHighestStock; }
// The stock after a booking of `change` pieces, kept within the range.
inline double bookedStock(double stock, double change) {
    const double after = stock + change;
    return after < kLowestStock ? kLowestStock : after > kHighestStock ? kHighestStock : after;
}
// The range as the messages name it: "-99 bis 9999".
std::string stockRangeText();

void PRZART();
void UPZART1();
void UPZART2();
void UPZART3();

// Registers PRZART and the three screens.
void registerStockReceiptRoutines();

}  // namespace qvrx
