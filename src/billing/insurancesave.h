// The save of the insurance-letter editor: the work copy written back into VV with change
// tracking. Part of VERSEINGABE (insuranceletters.h); it has no entry of its own.
//
// Every row of the order is written into VV; each row whose letter changed is recorded through the
// exchange's TrackedSave (src/exchange/trackedsave.h): its own before/after/difference triple in
// "tvv.dbf" and in the history file "TTFL\F" + two digits + "VV.DBF", never merged into a waiting
// triple, with the save's stamp entered into the stamp store.
//
// "tvv.dbf", the history file and the stamp store are held exclusively before anything is written; while
// another workstation holds one of them the user is told after each OK and may cancel, and then
// nothing is written at all (the changes are dropped, which the user is told). A row that came
// from VV goes back into its own record, also when its line number changed, so the order never
// gets a letter twice; only new rows are appended.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/value.h"

namespace qvrx {

struct InsuranceSave {
    std::string cAuf;                       // the order number as six characters
    std::vector<std::uint32_t> vvRecords;   // VV records of the work copy's first rows, in order
    // name1 values the field-name aid replaced: (work-copy record, name written, value before).
    std::vector<std::tuple<std::uint32_t, std::string, Value>> fieldNameRows;
};

// Writes the work copy (work area 12) back into VV (work area 2). False when the user gave up
// while a tracking file was held elsewhere: nothing was written. The work copy is left open (its
// blank rows removed); the caller closes it, releases the VV locks and erases the copy.
bool writeInsuranceLetters(const InsuranceSave& save);

}  // namespace qvrx
