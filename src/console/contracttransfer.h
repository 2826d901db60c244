// The transfer of one pre-need contract into the case table (program "9.3", reached by no menu):
//
//   VUEBER  asks for the contract number and the new order number (six digits, not yet a
//           case's), copies the contract, its insurance letters and its order lines from the
//           pre-need tables into the case tables under the new number, books the stock of the
//           articles on its lines (one piece a line marked "1"; a missing article is marked
//           "******" on the line) and deletes the contract's records from the pre-need tables.
//
// Only the contract's own records move: letters and lines of a real case that carries the
// contract's number stay where they are. Every table of both sets is held exclusively before
// anything is written, so a table that another workstation holds ends the program (when the
// user gives up) with nothing changed; the program-wide exclusive setting is left alone. The
// new case is sent whole to the other offices, and the contract's deletion mark is recorded as
// its last change, so that the other offices' check runs delete their copy of the contract.
#pragma once

namespace qvrx {

void VUEBER();

// Registers VUEBER.
void registerContractTransferRoutines();

}  // namespace qvrx
