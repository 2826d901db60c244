// The entry loop of the text-mode masks that edit one record of the selected table under its
// record lock (the appointments; the cash-book entries, standard texts and day-end amounts; the
// addresses, articles, invoice-series lines, stock receipts and insurance letters), and the key
// prompt of the programs whose key is a date.
//
// A new mask supplies an EntryMask:
//   closeRow   the row of its closing question (the rows from there on are cleared for it)
//   fields     draws its fields and reads them (readFields), then runs its own checks; false
//              when a check refused, so that the mask is shown again as it now stands
//   store      what "j" writes: the record recalled (SATZRECALL), its key, the commit and what
//              the mask keeps in step with it; it may also give the record up (a key taken
//              meanwhile). True when the mask ends; false when its step gave up (the clerk told
//              why): nothing of the store stands, and the mask stands again at its closing
//              question with what was typed, the record's lock taken again - a record being
//              created and one being changed alike. The store's answer decides: a store that
//              gave up ends nothing of its own (no walk, no lock given back)
//   abandoned  (optional) what "a" writes besides what closeMask did (the appended record
//              marked deleted, antw and nr blanked)
//   check      (optional) what "j" checks before store, where the store may be refused by what
//              the mask does not show (another workstation, a sum out of range): Store lets it
//              store; Again (the clerk told why and chose to correct) shows the mask again as it
//              stands, with what was typed; Leave ends the mask without a store (the check put
//              the record back as it was)
// and locks the record (SATZSPERREN) before it runs the loop. The loop owns the ways out: "j"
// stores and ends, "n" shows the mask again (a record being created is marked deleted until
// "j" recalls it), "a" (while creating, and in a change once its store gave up) ends without a
// store and lets the record's lock go; see closeMask in protocol.h. A change dropped so keeps
// what its record holds as stored.
// The loop runs outside any step. While creating, the record (appended marked deleted, see
// createLoop) stays deleted while the clerk types, and what was typed is written into it, still
// deleted, before check and store: the store's step is the only one that makes it stand, and its
// give-up takes back nothing the clerk typed. Whatever the record holds, what was typed is kept
// apart from it before the store (a take-back leaves the record as stored, the step's writes
// gone, the buffer read again) and put back after a give-up. The mask then comes back at its
// closing question, the answer given there cleared: no field is read and no lookup runs on the
// way (the cash entry's text number would replace the booking text typed), so that "j" stores
// what was typed; "n" leads through the fields as any pass does.
//
// A new program keyed by a date supplies its key rule (the date part of its index key) to
// datePrompt and, when it shows something beside the date typed, the step that shows it.
#pragma once

#include <functional>
#include <string>

#include "platform/core/value.h"

namespace qvrx {

namespace table {
class Table;
}

enum class EntryCheck { Store, Again, Leave };

struct EntryMask {
    int closeRow;
    std::function<bool()> fields;
    std::function<bool()> store;
    std::function<void()> abandoned = {};
    std::function<EntryCheck()> check = {};
};

// How the loop ended: stored on "j" (store ran), or abandoned on "a" (or left at a refused check).
enum class EntryEnd { Stored, Abandoned };

// Runs the mask until "j" or "a" ends it.
EntryEnd runEntryMask(const EntryMask& mask);

// The key prompt of the date-keyed programs: the rows from 5 cleared, nr set to today and read at
// row 5 ("Datum"). A leave date returns at once; otherwise `typed` (when given) shows what goes
// with the date, the rows from 7 are cleared and key(date) is sought exactly in the controlling
// index of the selected table (`routine` names the caller for a missing table).
void datePrompt(const char* routine, std::string (*key)(Date), void (*typed)(Date) = nullptr);

// The write of a date-keyed mask on "j": the record recalled, the date typed (nr) into DATUM, the
// record written.
void storeUnderDateTyped(table::Table& t);

// After a record of a date-keyed walk was stored or given up: nr back to today, so that a change
// of another day's record ends the walk through that day.
void endDayWalk();

}  // namespace qvrx
