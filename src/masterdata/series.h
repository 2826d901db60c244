// The series dialog: edits the standard series of invoice and statement lines (table serie,
// index xserie on the line number) through a work copy of its own.
//
//   SERIENEINGABE(owner)       copies serie into the work copy "se8" + slot (work area 18,
//                              exclusive, index "se8X" + slot on zeile), fills it up to 20 rows
//                              with filler rows numbered 9999, lets the user edit the copy and at
//                              the end stores the used rows back or throws the copy away
//   SERIEEINFG(values)         insert routine: 0
//   SERIEAEND(values)          change routine: fills the row from the article it names (text of
//                              an empty description, price of a zero price, the other currency's
//                              price by the conversion factor)
//   SERIEENTF(values)          the shared delete question; after a Yes the dialog refreshes
//   SERIESUCH(start, owner)    the article pick list: the pick goes into the current row (a row
//                              without article that is no filler), else into the first blank row
//                              or a new row; texts and price only where empty, as for a number
//                              typed (masterdata/articlerow.h)
//   SERIENDRUCK(owner)         prints the copy as a list, 28 entries a page
//
// Storing the copy back is all or nothing: serie is taken exclusively first; while another
// workstation holds it open (its invoice editor keeps it open in work area 8) the user is told,
// may try again, and otherwise goes on editing with nothing lost. The new rows are appended
// before the old ones are removed, so a failure on the way leaves the series as it was; the store
// is one step of the folder's undo log, so a kill leaves it as it was too (while another
// workstation's merge holds that log, the user is told and goes on editing).
// Line numbers are checked as they are typed: a whole number from 1 to 9999 (or none, which
// stores 0).
#pragma once

#include <filesystem>
#include <string>

#include "platform/core/value.h"
#include "platform/gui/part.h"

namespace qvrx {

namespace data {
class AloneStep;
}
namespace table {
class Table;
}

bool SERIENEINGABE(gui::Part* owner);
int SERIEAEND(Value& values);
int SERIEENTF(const Value& values);
int SERIESUCH(const std::string& start, gui::Part* owner);
bool SERIENDRUCK();

// The save of the dialog: the rows of `serie` (open exclusively, with its index) replaced by the
// used rows (line number below 9999) of the table `copy`, in `step`, begun before serie was
// opened (data/alonestep.h): after a kill anywhere the series holds its old rows or the new ones,
// never both nor half packed. The step is committed here.
void replaceSeries(table::Table& serie, const std::filesystem::path& copy, data::AloneStep& step);

}  // namespace qvrx
