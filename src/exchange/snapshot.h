// Record snapshots and differences: the building blocks of change tracking and of the merges.
//
//   SATZGET(area, rec)                 the record's field values as an array, in field order
//   SATZPUT(area, rec, values, flag, skip)  writes an array into a record; in the tracking work
//                                      areas stamps the four tracking fields instead of copying
//   SATZDIFF(kind, old, new, kindText, n4)  what changed between two snapshots, plus key fields
//   FELDPUT(area, rec, diff)           writes only the elements of a difference that are not NIL
//
// Work areas with a fixed meaning for the exchange (contract/formats.md, "Work areas and the
// record helpers"):
//   11  one transfer table (T-file) at a time, always exclusive
//   21  one change log at a time, always exclusive
//   10  a T-file record copied without stamping (SATZPUT leaves the tracking fields alone)
//   1, 3  the case table and the order lines; SATZPUT stamps there, so a T-file opened in one
//         of them for repair work is stamped as well
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/core/value.h"

namespace qvrx {

namespace exchange {
inline constexpr int kTransferArea = 11;
inline constexpr int kLogArea = 21;
inline constexpr int kPlainCopyArea = 10;
// Number of tracking fields (TTDATUM, TTZEIT, TTUSER, TTFLAG) behind a tracked table's fields.
inline constexpr int kTrackingFieldCount = 4;
// Number of log fields (USERNAME, PCNAME, PCART) behind a T-file's fields in a change log.
inline constexpr int kLogFieldCount = 3;

// True for the work areas in which SATZPUT stamps the tracking fields (1, 3, 11, 21).
bool stampsInArea(int nArea);
// The trailing fields SATZPUT leaves out in a work area: 4 in 1, 3, 10, 11, 21, else 0.
int trailingFieldsOfArea(int nArea);
// The TTFLAG text with the character at `position` (1-based) replaced by `flag` (padded to 20).
std::string stampFlag(std::string_view ttflag, int position, std::string_view flag);
// Position of the system number in TTFLAG: Val(cSystem); raises a run-time error when it lies
// outside 1..20 (an unconfigured workstation must not write into someone else's position).
int systemPosition(std::string_view cSystem);
// The writer's system number: cSystem of the settings ("1" in network mode).
std::string currentSystem();
// The same as a number (0 when it holds none), as the stamps carry it.
int currentSystemNumber();

// While an object lives, SATZPUT stamps with its date and time instead of the clock's: every
// triple of one save carries the save's one stamp (see TrackedSave).
class StampOverride {
public:
    StampOverride(std::string dtosDate, std::string time);
    ~StampOverride();
    StampOverride(const StampOverride&) = delete;
    StampOverride& operator=(const StampOverride&) = delete;

private:
    std::string previousDate_, previousTime_;
    bool hadPrevious_ = false;
};
}  // namespace exchange

// Snapshot of record nRec of area nArea; the record pointer of that area stays on nRec and the
// previously selected area is selected again. A record number behind the last gives the empty
// values of every field. Raises a run-time error when the area is empty.
Value SATZGET(int nArea, std::uint32_t nRec);

// Writes aValues into record nRec of area nArea (the caller holds the record). In areas 1, 3,
// 11 and 21 the tracking fields are stamped (TTDATUM today, TTZEIT the time, TTUSER cSystem,
// the flag at position Val(cSystem) of TTFLAG) and left out of the copy together with the last
// nSkip fields; the table there must have TTDATUM, TTZEIT, TTUSER, TTFLAG as the four fields
// before the skipped ones, or a run-time error is raised before anything is written. In area 10
// the last four fields are left out without stamping. A NIL element writes 0, "" or the empty
// date into N, C and D fields and leaves other fields alone. Returns aValues.
Value SATZPUT(int nArea, std::uint32_t nRec, const Value& aValues, std::string_view cFlag, int nSkip = 0);

// Difference of two snapshots over the fields 1 .. FCount - n4 of the selected area's table:
// NIL where old and new are identical, else the new value. Then the key elements are copied
// from aNew into the result and into aOld (changed in place): element 1 always; element 23
// (BB of VV) when xKind is 2 or "2" or cKind is "VV" (any case); elements 14, 2, 3 (RN, KENNZ,
// ZEILE of AUFTR) when xKind is 3 and cKind is "TT", or cKind is "AUFTR" (any case). *nDiff
// receives the number of the last differing field (unchanged when none differs).
Value SATZDIFF(const Value& xKind, const Value& aOld, const Value& aNew, std::string_view cKind, int n4 = 0,
               int* nDiff = nullptr);

// Writes the elements of aDiff that are not NIL into the fields of the same number of record
// nRec of area nArea (elements past the table's fields are ignored); no stamping, no lock.
void FELDPUT(int nArea, std::uint32_t nRec, const Value& aDiff);

// Number of fields in which two snapshots differ over the first `count` elements (NIL and a
// missing element count as equal to each other only).
int differingFields(const Value& aOld, const Value& aNew, int count);

}  // namespace qvrx
