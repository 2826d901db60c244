// The two year-start programs of the year-end menu.
//
//   PRINV  "8.2": the counted stock and the purchase price of every article typed into the
//          article table, fifteen articles a page in number order; each line is written under
//          the article's record lock. The price shown and edited is the one the printed
//          inventory values the article at (a side stored blank read from its twin); only a
//          price changed on the line is written, into the leading side, and the other
//          currency's price follows by EUROINV. A price passed over keeps both sides as stored.
//   ERLZU  "8.3": opens the new year's stock-receipt file. With both tables opened exclusively
//          it zeroes the yearly figures of every article and thins out the receipts so that
//          each article keeps only the newest receipts that make up its stock, the oldest of
//          them cut down to the part still in stock; older receipts are deleted. The receipts
//          are walked newest first along a temporary index "xtemp.ntx" (article number and
//          receipt date) in the data directory. Before anything changes, the walk is made once
//          without writing: a cut count that the receipt's count field cannot hold (-99 to 999)
//          names its article and the run changes nothing. It ends with a message saying how many
//          articles were zeroed and how many receipts were deleted and cut.
//
// ERLZU gets both tables before it changes anything: when another workstation holds one of
// them, it says so, naming the table, and changes nothing. Its changes and its mark "ERLZU.MRK"
// (the day and time it ran, shown on its first screen as "Zuletzt ausgeführt am ...") are one
// step of the folder's undo log: a kill leaves every figure as it was or the whole run done. Only lower-case answers count in both
// programs. Nothing of them is tracked for the other offices.
#pragma once

namespace qvrx {

void PRINV();
void ERLZU();

// The mark of ERLZU's last run, in the data directory.
inline constexpr const char* kYearStartMark = "ERLZU.MRK";

// Registers the two programs.
void registerYearStartRoutines();

}  // namespace qvrx
