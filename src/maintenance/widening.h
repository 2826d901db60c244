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
// open (its T-file is given the table's layout when it lacks a field of it). Otherwise the new
// layout is built in a numbered side table (name + three digits), the old files are kept as
// name + "_" (an existing backup is never replaced; its table file, copied after its memo file,
// marks it whole), and the wider copy, written beside the table under a passing name, takes the
// table's place: its memo file by a rename, its table file written over the table file in place,
// which is held alone meanwhile. The table and its T-file are one step of the folder's undo log
// (data/alonestep.h): a process ended at any step leaves both in their old layout (the next
// opening of a table of the folder puts them back before it reads them) or both widened; the
// table file is never missing at its name. The copy replaces only the table it was made from
// (size and checksum of its files, taken before it was read): one changed since, or held by
// another workstation, keeps its records, the copy is dropped and the user told. The selected
// area is left holding the last side table, so the caller reopens what it needs.
//
// What a version before this one left half way (a finished copy beside the table, the table file
// set aside, a backup copy cut off) is finished or dropped by finishBrokenWidening(s), which also
// gives every T-file of the folder its table's layout.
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
