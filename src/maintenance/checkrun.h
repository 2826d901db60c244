// The check run INEUX: the upkeep run of the shared tables in the data directory cDatver.
//
// One pass takes the mark off a case or contract with one name marked (no deletion: it stays, the
// repair goes to the other offices and onto the conflict screen), deletes the cases and letters
// marked for deletion once their deletion can no longer give way to an edit made elsewhere (until
// then they stay as they are, see exchange/merge.h), clears the occupancy markers of the cases,
// packs the tables, empties the workstation slot table, rebuilds every index file of the
// catalogue, widens the print-text table and creates missing tables - but never a table of
// records: a missing one stops the run before it changes anything. It refuses to start while
// another workstation holds "arb.dbf" open. Its question has two hidden answers: "A" merges the
// offices' article tables, "B" splits old orders off into an archive (archive.h).
#pragma once

#include <optional>
#include <string>

namespace qvrx {

// lAsk absent counts as true: show the warning and ask; false: start the main run at once.
void INEUX(std::optional<bool> lAsk = std::nullopt);

namespace maintenance {

// Texts of the run.
inline constexpr const char* kRefusal =
    "Prüflauf wird abgebrochen, da noch weitere Benutzer das Programm ausführen!";
inline constexpr const char* kWorking = "Bitte warten ..... ich arbeite ......";
inline constexpr const char* kQuestion = "Programm starten ? (j/n/a)";

// The account that takes the payments, written into the print-text table when the check run
// adds its payment-text fields. Configuration of the installation; empty by default.
struct PaymentAccount {
    std::string holder, account, bank, bankCode;
};
void setPaymentAccount(PaymentAccount account);
const PaymentAccount& paymentAccount();

// The main run alone (steps after the question), for the callers in this folder. False when it
// stopped before changing anything: a table of records (cases, letters, order lines, addresses,
// their pre-need and archive tables) is missing, which the user is told with the file's name.
bool checkRunMain();

// Brings a table up to the program's layout when the layout has grown since the table was made
// (fields gained at the end, fields widened; never narrower), keeping its records. True when it
// widened the table (its index files are then no longer built on it).
bool widenToLayout(const std::string& name);

// When no other workstation works with the data: finishes or drops what a widening ended half
// way left in the data directory and in "C:\XOTR\" (finishBrokenWidenings), before any of
// their tables is opened. False, changing nothing, while another workstation works.
bool finishBrokenWidenings();

}  // namespace maintenance
}  // namespace qvrx
