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

// The one range of an article's stock: up to what its stock field holds (9999), down to what the
// count of a stock receipt holds (-99), because the year start carries a stock into the count of
// its newest receipt. A stock receipt that would leave it is refused when it is typed, not a year
// later by the year start.
inline constexpr double kLowestStock = -99;
inline constexpr double kHighestStock = 9999;
inline bool stockInRange(double stock) { return stock >= kLowestStock && stock <= kHighestStock; }
// The range as the messages name it: "-99 bis 9999".
std::string stockRangeText();

void PRZART();
void UPZART1();
void UPZART2();
void UPZART3();

// Registers PRZART and the three screens.
void registerStockReceiptRoutines();

}  // namespace qvrx
