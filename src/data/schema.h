// Structures of every table the program works with.
//
// This is the one place where the program knows the fields of its tables: the fresh
// installation creates the empty tables from it, the check run creates missing tables from
// it, and the T-files (transfer tables) and change logs are derived from it. Everything is
// plain data (see schema.cpp); lookups by table name ignore case, a directory part and a
// ".dbf" ending.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/table/dbf.h"

namespace qvrx::data {

// One field of a DBF table: name (upper case), type C/N/D/L/M, length and decimals — the table
// engine's own field description, so a structure from here creates a table as it stands.
// D fields are 8 long, L fields 1, M fields 10 (the block number into the memo file).
using FieldDef = table::FieldDef;
using Structure = table::Structure;

// The four tracking fields a T-file adds behind the fields of its tracked table.
const Structure& trackingFields();
// The three fields a change log adds behind the fields of the T-file.
const Structure& changeLogFields();

// The structure of a table by name. Accepted names:
//  - every name of knownTables() (any case, with or without directory and ".dbf");
//  - names that follow a naming scheme of the program and whose structure is derived from a
//    known table: T-files "t" + tracked table ("tbest", "tvv", ...; also the templates
//    "tbest0" and the batch copies "TVV_stapel"), change logs "F" + two digits + "BEST"/
//    "VV"/"AUFTR" and "FBEST", "FVV", "FAUFTR", "FVBEST", "FVERS", editor work copies
//    ("auf3..." and "auf5..." of AUFTR, "ver2..." of VV, "se8..." of SERIE), form-sheet
//    tables "bl_..." and their question tables, the mail-merge export "FEx_" + table and
//    its structure-extended description "FExSTRU_" + alias, and the local work tables
//    listed in schema.cpp.
// Returns an empty structure for any other name; it never throws. A caller that must not
// create a table without fields tests with empty().
const Structure& tableStructure(std::string_view tableName);

// True when tableStructure(tableName) is not empty.
bool isKnownTable(std::string_view tableName);

// The tables whose structure is stored as data (lower-case names as the program spells
// them, base tables first, then the derived ones such as "tbest" or "vbest").
std::vector<std::string> knownTables();

// The tables a fresh installation creates, in creation order: every shared table of the
// data directory, the T-files, and the settings table "MWSTDAT", which lies in the
// installation directory "C:\XOTR\" rather than in the data directory. The settings table
// (one record), the printer-command table (two records) and the form-sheet tables (50 blank
// records each) need records besides their structure; the installer writes them.
std::vector<std::string> installationTables();

// T-file of a tracked table: its fields in their order, then TTDATUM D 8, TTZEIT C 8,
// TTUSER C 2, TTFLAG C 20.
Structure transferStructure(const Structure& tracked);
// Change log of a tracked table: the T-file's fields, then USERNAME C 30, PCNAME C 30,
// PCART C 1.
Structure changeLogStructure(const Structure& tracked);

// Mail-merge export of one record ("FEx_" + alias): the source's fields in order, numbers
// as C of the same length, dates as C 10, every other type unchanged.
Structure mailMergeExportStructure(const Structure& source);

// The fields of a structure-extended table ("FExSTRU_" + alias): FIELD_NAME, FIELD_TYPE,
// FIELD_LEN, FIELD_DEC.
const Structure& structureExtendedFields();

// The tracked tables whose T-files and change logs exist ("best", "vv", "auftr", "vers",
// "vbest").
std::vector<std::string> trackedTables();

// True when the structure has a memo field (the table then has a ".dbt" beside it).
bool hasMemo(const Structure& fields);

// Index of a field by name (case-insensitive), or -1.
int fieldIndex(const Structure& fields, std::string_view fieldName);

// Upper-case ASCII copy (table and field names are plain ASCII).
std::string upperAscii(std::string_view text);

}  // namespace qvrx::data
