// The text-mode maintenance of the stock receipts (data-maintenance item 8, program "1.8"): the
// entry PRZART and its three screens on the driver BEWART, which walks every receipt of an
// article.
//
//   UPZART1  the article-number prompt (1000 to 999999, the article must exist; F2 or "h" alone:
//            the search by group letter); leaves the article in work area 6 and work area 7 on
//            the article's first receipt
//   UPZART2  the receipt mask: date, count, purchase price in both currencies (EUROZ2); "j"
//            books the count into the article's stock (a new receipt also sets its date of last
//            receipt), "a" abandons a new receipt, "n" shows the mask again
//   UPZART3  the display with the change or delete question; "j" takes the receipt's count off
//            the article's stock again, and deletes the receipt in the delete function
//
// The stock changes are made under the article record's lock. Receipts have no change tracking.
#pragma once

namespace qvrx {

void PRZART();
void UPZART1();
void UPZART2();
void UPZART3();

// Registers PRZART and the three screens.
void registerStockReceiptRoutines();

}  // namespace qvrx
