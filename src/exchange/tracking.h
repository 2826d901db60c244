// Change tracking after a save (TRCKNG) and the manual transfer of a whole case (TTAUSBEST).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <string_view>

#include "platform/core/value.h"

namespace qvrx::table {
class Table;
class WriteStep;
}

namespace qvrx {

namespace exchange {
inline constexpr std::string_view kDataError =
    "Fehler bei der Datenzusammenstellung! Rufen Sie SOFORT den Programmierer an!";
inline constexpr std::string_view kDataErrorFatal =
    "Unkorrigierbarer Fehler bei der Datenzusammenstellung! Rufen Sie SOFORT den Programmierer an!";
// The busy notice of a tracked work area ("Ein anderer Auftrag wird jetzt gerade transferiert!"
// for cases and order lines, "Ein anderer Eintrag ..." for insurance letters, "Eine andere
// Adresse ..." for addresses).
std::string busyText(int nArea);
// Key elements (1-based) that identify one record of the table tracked in a work area.
std::vector<int> keyElements(int nArea);
// SATZDIFF's kind arguments for the table tracked in a work area.
Value diffKind(int nArea);
std::string diffKindText(int nArea);
// Appends a blank record to `t`; a refused append raises the run-time error of a failed append.
void appendBlankOrFail(table::Table& t);
// Appends a blank record to `t` (open in work area `area`) and writes the values into it with
// SATZPUT (stamped with `flag` where the area stamps); a refused append raises the run-time error
// of a failed append.
void appendStamped(table::Table& t, int area, const Value& values, std::string_view flag, int skip = 0);
}  // namespace exchange

// Records the change of record nRec of area nArea against the snapshot aOld (areas 1 cases or,
// with cKind "V", pre-need contracts; 2 insurance letters; 3 order lines; 5 addresses): a
// before/after/difference triple in the area's T-file, merged into a triple of the same record
// that is still pending, and appended to the change log. Returns false, writing nothing, when
// nTracking is not 1 or when an inconsistent T-file could not be repaired; true otherwise.
// A save that took the mark off one name of a case held deleted takes the other name's mark off
// too, in the record, before anything is recorded (namemarks.h), tracking on or off.
// The caller holds the record lock; the selected area is the same afterwards.
bool TRCKNG(int nArea, std::uint32_t nRec, const Value& aOld, std::string_view cKind = {});

// The write step of a tracked record's save (trackedsave.h, beginDataStep), named after the
// current record of work area `nArea` (cKind as TRCKNG takes it). A writer that stores its record
// and then records it with TRCKNG or trackRenumbering begins it before the record's first write
// and commits it after the recording: the store and its save for the other offices are one step,
// so a kill anywhere leaves the record as it was with nothing sent, or stored and sent.
namespace exchange {
std::unique_ptr<table::WriteStep> beginRecordSave(int nArea, std::string_view cKind = {});
}

// Records the renumbering of the case nRec of area 1 (cKind "V": a pre-need contract) whose
// snapshot aOld still carries the old number, as one change held under one exclusive hold of the
// T-file: the old number's deletion mark ("#" before NAME and ANSP_NAME, so that the check run of
// every office deletes it) against the snapshot, then the record whole (before state empty) under
// its new number. Each triple goes to the change log of its number. Returns false, writing
// nothing, when tracking is off, the area is not a case table or the numbers do not differ.
bool trackRenumbering(int nArea, std::uint32_t nRec, const Value& aOld, std::string_view cKind = {});

// Deletes an order's letters (work area 2) and lines (work area 3), records the caller holds
// locked, and records their deletion for the other offices, each through the tracked save: a
// letter its deletion mark ("#" in KENNZAB, by which every office's check run removes it) as a
// change of its own, then `deleteRows` (the caller's own deletion of the records), then the
// sections the lines stood in, sent as they now stand (empty where no line is left). Nothing is
// recorded while tracking is off; the rows are deleted all the same.
void deleteOrderRows(double order, const std::vector<std::uint32_t>& letters, const std::vector<std::uint32_t>& lines,
                     const std::function<void()>& deleteRows);

// Sends the case of work area 1 whole into the T-files. Without an argument it asks first
// (askWholeCaseParts), before its step; with one it sends all three parts without asking.
Value TTAUSBEST(const Value& xArg = Value());
// The same with the clerk's answers already given (askWholeCaseParts): the parts answered "j"
// ("Bestattungsdaten", "Rechnung", "Zahlungen") are sent, nothing is asked. A caller that writes
// the case in a step of its own asks before that step and sends inside it.
Value TTAUSBEST(std::vector<std::string> answers);
namespace exchange {
// The whole-case transfer's questions: "Die Daten dieser Maske wirklich übertragen?" (OK/Cancel)
// and the three parts ("Daten übertragen mit j : "), each preset "j"; nullopt when either was
// cancelled. Asked while no step is open and nothing is held for one.
std::optional<std::vector<std::string>> askWholeCaseParts();
}  // namespace exchange

}  // namespace qvrx
