// The insurance letters of an order and the claims on their numbers.
//
// A new text-mode letter claims its number at once: the driver appends a record, writes the order
// number and the letter number into it and marks it deleted until its mask is confirmed. Lists,
// prints and the letter editors do not show such a claim, but every walk that deletes, numbers or
// counts an order's letters must see it, or a case is deleted under an open letter mask, or
// another editor numbers its new letter like the claim. Those walks go through here: they read the
// order's records with the deleted ones (the claims) included, and a claim held by another
// workstation (its mask is open) is a letter held elsewhere.
//
// Letter numbers. The next number is the order's highest letter number plus one. Two workstations
// creating a letter for one order at the same moment would both find the same highest number, so
// each claims the number at once in the record it appended (order number and letter number written
// and committed) and then looks at the order's letters again: when a letter appended before its own
// carries the same number, it takes the highest number then present plus one and looks again.
// Appends are serialised by the table engine, so the earlier record always keeps its number and the
// later one moves on. A letter number has two places: an order with letter 99 gets no further one.
#pragma once

#include <cstdint>
#include <vector>

namespace qvrx::table {
class Table;
}

namespace qvrx::data {

// Every record of order `order` in the letters table, the claims (records marked deleted) among
// them, in the table's controlling order. The order index (the order number right-aligned in six
// places first) is sought; any other order reads the table through. The record pointer comes back.
std::vector<std::uint32_t> lettersOfOrder(table::Table& vv, double order);

// Gives the current record of `vv` (appended and locked by the caller) the letter number `first`
// of order `order`, or the next free one as described above. Returns the number given, or 0 when
// the order has no number left below 100 (the record keeps the order number and is left to the
// caller). The table stands on the record again afterwards.
int claimLetterNumber(table::Table& vv, double order, int first);

// Whether letter number `number` of order `order` belongs to another record than `own`: a letter
// (not marked deleted), or a claim appended before `own`. A claim appended later moves on by the
// rule above. The record pointer comes back.
bool letterNumberTaken(table::Table& vv, double order, int number, std::uint32_t own);

// The highest letter number of the order, claims included (0 without letters).
int highestLetterNumber(table::Table& vv, double order);

// Locks every record of the order's letters, claims included, adding to the locks this handle
// holds; the records locked by this call are added to `locked`. False when another workstation
// holds one of them (an open letter mask holds its claim): the locks this call took are given back
// then.
bool lockLettersOfOrder(table::Table& vv, double order, std::vector<std::uint32_t>& locked);

}  // namespace qvrx::data
