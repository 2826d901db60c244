// src/orders/: what is done with the orders after the case form: the order control of one case
// with its account statement and note history, the dunning dialog with its text blocks, letters
// and print, and the batch entries of invoices and payments with their common part. It stands on
// masterdata/ (the browse-and-edit dialog), letters/, ui/, the exchange, the program-wide state
// and the folders below them.
//
// One registration of the orders' routines: the batch entries with the record routines and
// pickers their editors call by name, the account statement, the dunning routines, the order
// control and the note history.
#pragma once

namespace qvrx {

void registerOrderRoutines();

}  // namespace qvrx
