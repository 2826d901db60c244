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
// old files are kept as name + "_" (a rename never replaces an existing backup), and the table
// is written anew under its own name; the selected area is left holding the last side table,
// so the caller reopens what it needs.
#pragma once

#include <string_view>

#include "platform/core/value.h"
#include "platform/table/dbf.h"

namespace qvrx {

void ERWEITERUNG(std::string_view cDatei, const Value& aErweiterung);
void ERWEITERUNG(std::string_view cDatei, const table::Structure& aErweiterung);

bool ACOMPARE(const Value& a1, const Value& a2);

// A field definition as the four-element array, and the other way round.
Value fieldDefinition(const table::FieldDef& f);
table::FieldDef fieldFromDefinition(const Value& def);

}  // namespace qvrx
