// The table and index catalogue of the shared data directory.
//
// Which tables the check run looks after, which index file belongs to which table with which
// key text (stored in the index file character for character), which index is descending,
// which tables are created when missing and which fields are added to the print-text table.
// The two smaller check runs (local copies, cash book) have their own lists with keys of
// their own for some of the same index file names. The check runs and the fresh
// installation iterate these lists; other parts open the index files by the names given
// here and rely on their keys.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "data/schema.h"

namespace qvrx::data {

// One index file: file name (without ".ntx"), the table it indexes, the key expression as
// stored, descending order. No index of the program is unique or carries a condition.
struct IndexDef {
    std::string file;
    std::string table;
    std::string key;
    bool descending = false;
};

// A table of the main check run, in the order in which the run first reaches it.
struct CheckedTable {
    std::string name;
    bool packed = false;                // packed by the main run
    bool removesRemoteDeletions = false;  // records whose names begin with "#" are removed
    bool createdWhenMissing = false;    // see createdTables()
};

// A table that the main check run creates, empty, when its presence file is missing from
// the data directory. The presence file is the memo file for tables with memo fields.
struct CreatedTable {
    std::string name;          // as the run names it ("MAHNUNG", "AK_F_LOG", "VersMail")
    std::string presenceFile;  // "Mahnung.DBT", "AK_F_LOG.DBT", "VersMail.DBF"
    Structure fields;
};

// Default text of a field added to the print-text table.
struct FieldDefault {
    std::string field;
    std::string text;
};

// A table of the local-copy check run with its pack phase and index.
struct LocalCopyEntry {
    std::string table;
    int packPhase = 0;  // 1 or 3 = packed in that phase, 0 = not packed, 9 = cash book
                        // (packed just before its index is built)
    std::vector<IndexDef> indexes;
};

// Tables of the main check run, in the order in which it first reaches them.
const std::vector<CheckedTable>& checkedTables();

// The index files of the main catalogue, in the order in which the check run builds them.
// A fresh installation builds these and the cash-book index files (cashBookIndexes()), which
// the cash-book check run rebuilds.
const std::vector<IndexDef>& catalogueIndexes();

// Index files of one table in the main catalogue (in build order); empty for none.
std::vector<IndexDef> indexesOf(std::string_view table);

// Lookup of a main-catalogue index file by name (case-insensitive); nullptr if unknown.
const IndexDef* findIndex(std::string_view file);

// Tables created when missing.
const std::vector<CreatedTable>& createdTables();

// The exchange's stamp store (src/exchange/stamps.h) and its index: a table of the installation
// beside those of the main run, made by the check run when missing (an older installation starts
// it empty), packed and indexed in every run.
const CreatedTable& stampStoreTable();
const IndexDef& stampStoreIndex();

// The print-text table and the fields the check run adds to it when its field "ZBTXT1"
// is missing (each C 70, in this order).
inline constexpr std::string_view kTextTable = "qvrtexte";
inline constexpr std::string_view kTextTableMarkerField = "ZBTXT1";
const Structure& addedTextFields();

// Defaults written into the added fields, in field order. ZBTXT3 to ZBTXT6 name the account
// that takes the payments; its four values are configuration of the installation and are
// passed in (holder, account number, bank, bank code).
std::vector<FieldDefault> addedTextDefaults(std::string_view holder, std::string_view account,
                                            std::string_view bank, std::string_view bankCode);

// One account line: three blanks and the label, padded with blanks to 19 characters,
// then the value.
std::string accountLine(std::string_view label, std::string_view value);

// Tables and index files of the local-copy check run (tables in the installation directory),
// in the order in which the run treats them.
const std::vector<LocalCopyEntry>& localCopyRun();

// Work-file name patterns that the local-copy run erases first.
const std::vector<std::string>& localCopyErasePatterns();

// Tables and index files of the cash-book check run, in order.
const std::vector<IndexDef>& cashBookIndexes();

}  // namespace qvrx::data
