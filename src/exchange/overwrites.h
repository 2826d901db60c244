// A save that writes over a field another workstation of the same office stored after the writer
// read the record (an address both changed while it was shown at two workstations). Decided as
// the merges decide a field changed at two places (contract/decisions.md, "One order of changes";
// contract/telling.md, "What the conflict log names"): the save,
// later than the value it replaces, wins; the value lost goes to the conflict log with the stamp
// it was saved under, and the user is shown the box the merges show (conflictMessage).
#pragma once

#include <string>
#include <vector>

#include "exchange/stamps.h"
#include "platform/core/value.h"

namespace qvrx::exchange {

struct OverwrittenField {
    std::string field;
    Value kept, lost;  // this save's value, and the value stored meanwhile that it replaces
    Stamp lostStamp;   // the stamp held for the field before the save
};

// The stamps held for the fields of `tracked`'s record `key` in the data directory's stamp store,
// read before the save holds the store (empty stamps while another program holds it).
std::vector<Stamp> heldStamps(const std::string& tracked, const std::string& key, const std::vector<std::string>& fields);

// Writes the values lost to the conflict log of the data directory and shows the merges' box;
// nothing when `fields` is empty. `saveStamp`: the stamp of the save that won.
void reportOverwritten(const std::string& tracked, const std::string& key, const Stamp& saveStamp,
                       const std::vector<OverwrittenField>& fields);

}  // namespace qvrx::exchange
