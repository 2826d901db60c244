// The frame of the upkeep programs that work on a whole table at once (deleting old appointments
// or cash-book entries, carrying appointments over, numbering receipts): their header, their
// confirmation, the wait notice and the message that ends them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/core/value.h"

namespace qvrx::table {
class Table;
}
namespace qvrx::data {
class AloneStep;
}

namespace qvrx {

class PrivateScope;

// Clears the screen, draws the frame and writes the program number, the title held in ueb, the
// date and the time.
void drawUpkeepHeader(const char* number);

// The start of an upkeep program: its title in ueb and a blank answer in antw, declared in the
// program's scope, and the header drawn with them (drawUpkeepHeader).
void startUpkeep(PrivateScope& scope, const char* number, const char* title);

// The confirmation at row 9: the question, one column after it an entry field on antw. True on
// "j"; false on "n", and on "a" when `aDeclines`; any other answer, capitals included, sets antw
// back to a blank and asks again.
bool upkeepConfirmed(const char* question, bool aDeclines = true, int row = 9);

// The program's fields read, then its confirmation (upkeepConfirmed at row 9); on a decline the
// program is left (leaveProgram) and false comes back.
bool upkeepGoesAhead(const char* question, bool aDeclines = true);

// "Bitte warten .........." at row 13, column 5, shown while the table is worked on.
void pleaseWait();

// A message that ends an upkeep program: the screen cleared, the text from row 5 on at column 5
// (each ';' and each row too long for the screen begin a new row, broken at a blank), and a wait
// with "Weiter mit ENTER ...".
void endWithMessage(const std::string& text);


// One step of an upkeep program over the data folder's tables held alone (data/alonestep.h):
// begun, or refused with the whole message naming what holds the folder's log; `body` runs inside
// it and commits it. A wait inside it that gives up (data/stepwait.h) takes the step back whole.
// Either refusal ends the program with its message (endWithMessage, `done` saying what the
// program changed before this step, "Es wurde nichts geändert." when empty) and leaves it; false
// then. `routine` names the program for another workstation refused meanwhile.
bool upkeepAloneStep(const std::string& routine, const std::string& done,
                     const std::function<void(data::AloneStep&)>& body);

// A deletion run over the shared table t (its records in file order): every record for which
// `old` holds is counted first; with none, the run ends at once (NoneFound). Otherwise the count
// is shown ("n Einträge werden gelöscht.") and the user is asked once more ("j" goes on, anything
// else declines). Each record is then locked without waiting, read again and tested again under
// its lock: a record that another workstation holds (a new entry being typed there, still
// without a date, among them) or that no longer qualifies is left alone.
struct DeletionRun {
    int deleted = 0;
    int skipped = 0;
};
enum class DeletionOutcome { Done, NoneFound, Declined };
DeletionOutcome runDeletion(table::Table& t, const std::function<bool()>& old, DeletionRun& run);
// The end of a deletion run: "n Einträge gelöscht." at row 5 and, when some were left because
// another workstation held them, how many at row 6; a `note` (when given) at row 7; then
// "Weiter mit ENTER ...".
void endDeletionRun(const DeletionRun& run, const std::string& note = {});

// A memory variable's date; the empty date when it holds none.
Date dateOf(const Value& v);

}  // namespace qvrx
