// Table widening: brings one table up to a newer field layout while keeping its records.
//
//   ERWEITERUNG(table, fields)  fields the table lacks are appended at the end, fields whose
//                               definition changed get the new definition in their old place;
//                               the table's T-file ("t" + name), when there is one, is rebuilt
//                               with the same layout plus the four tracking fields.
//   ACOMPARE(a, b)              element-by-element comparison of two arrays, recursing into
//                               nested arrays.
//
// A field definition is an array {name, type letter, length, decimals}. The table must be open
// in the selected work area. When nothing changes the call returns at once and the table stays
// open. Otherwise the new layout is built in a numbered side table (name + three digits), the
// old files are kept as name + "_" (an existing backup is never replaced; its table file, renamed
// after its memo file, marks it whole), and the wider copy is written beside the table under a
// passing name, made durable and put in the table's place once it is whole: a table without memo
// files by one rename; one with a memo file has its table file set aside first, so that no
// workstation finds the old table file beside the copy's memo file, then the copy's memo file and
// its table file take their places. The selected area is left holding the last side table, so
// the caller reopens what it needs. A process ended at any step leaves the old table whole under
// its name, or a finished wider copy (and the table file set aside) that finishBrokenWidening
// puts in place. Beside the finished copy lies a note of the table it was made from (size and
// checksum of its files): the copy replaces only that table; one changed since (another
// workstation saved into it while the copy waited) keeps its records, the copy is dropped and
// the user told.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/value.h"
#include "platform/table/dbf.h"

namespace qvrx {

void ERWEITERUNG(std::string_view cDatei, const Value& aErweiterung);
void ERWEITERUNG(std::string_view cDatei, const table::Structure& aErweiterung);

// What a widening ended half way left beside the table `name` (program name without extension):
// a finished wider copy is put in place while the table is still the one it was made from (else
// it is dropped with a message and a table file set aside comes back), an unfinished one dropped,
// and a table an older version set aside as name + "_" before a kill comes back under its name.
// Run before the table is opened, while no other workstation works with the data.
void finishBrokenWidening(const std::string& name);
// The same for every table of `folder` (with its trailing backslash).
void finishBrokenWidenings(const std::string& folder);

bool ACOMPARE(const Value& a1, const Value& a2);

// A field definition as the four-element array, and the other way round.
Value fieldDefinition(const table::FieldDef& f);
table::FieldDef fieldFromDefinition(const Value& def);

}  // namespace qvrx
