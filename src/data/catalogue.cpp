// The table and index catalogue as data. The key texts are stored in the index files as
// they stand here, character for character (the blank in front of "+str(day(datum),2,0)"
// of the dated-entry keys included).
#include "data/catalogue.h"

namespace qvrx::data {

// The list is built at the first call and lives until the program ends, so callers may keep the
// reference. The three flags are given by position: packed, removesRemoteDeletions,
// createdWhenMissing. Names stand in mixed case, mahnung here and MAHNUNG in createdTables(), so a
// comparison has to ignore case.
const std::vector<CheckedTable>& checkedTables() {
    // name, packed, remote deletions removed, created when missing
    static const std::vector<CheckedTable> t{
        {"best", true, true, false},
        {"vv", true, false, false},  // records with KENNZAB "#" are removed as well
        {"auftr", true, false, false},
        {"arb", true, false, false},  // then emptied and given one blank record
        {"art", true, false, false},
        {"vers", true, false, false},
        {"lzu", true, false, false},
        {"txdat", true, false, false},
        {"abest", true, false, false},
        {"avv", true, false, false},
        {"aauftr", true, false, false},
        {"aarb", true, false, false},
        {"gesamt", true, false, false},
        {"serie", false, false, false},
        {"folge", false, false, false},
        {"term", false, false, false},
        {"vbest", true, true, false},
        {"vvv", true, false, false},
        {"vauftr", true, false, false},
        {"varb", true, false, false},
        {"adran", false, false, false},
        {"plzan", false, false, false},
        {"qvrtexte", false, false, false},  // widened by the added text fields
        {"mahnung", false, false, true},
        {"AK_F_LOG", false, false, true},
        {"VersMail", false, false, true},
    };
    return t;
}

// xvvauf turns the text bb into a number and pads it with zeros, so 9 becomes 09 and sorts before
// 10. In xvauftrn strZero writes case 42 as 000042, where str fills with blanks, so a search text
// has to be formed with the same function as the key.
const std::vector<IndexDef>& catalogueIndexes() {
    static const std::vector<IndexDef> x{
        {"xauftrnr", "best", "str(auftrnr,6,0)", false},
        {"xname", "best", "Upper(name)", true},
        {"xnamevor", "best", "Upper(name+vorname)", false},
        {"xanspnam", "best", "Upper(ansp_name)", true},
        {"xanspvor", "best", "Upper(ansp_name+ansp_vname)", false},
        {"xstrasse", "best", "Upper(strasse+plz_ort)", false},
        {"xvvauf", "vv", "str(auftrnr,6,0) + StrZero(Val(bb),2,0)", false},
        {"xaufauf", "auftr", "str(auftrnr,6,0) + rn + kennz + zeile", false},
        {"xart_lei", "art", "art_lei", false},
        {"xverskz", "vers", "verskz", false},
        {"xlzu", "lzu", "art_lei", false},
        {"xtx", "txdat", "txname", false},
        {"xaauftrn", "abest", "str(auftrnr,6,0)", false},
        {"xavvauf", "avv", "str(auftrnr,6,0)", false},
        {"xaaufauf", "aauftr", "str(auftrnr,6,0) + kennz", false},
        {"xaarbauf", "aarb", "str(auftrnr,6,0)", false},
        {"xgesamt", "gesamt", "gname", false},
        {"xserie", "serie", "str(zeile,4,0)", false},
        {"xfolge", "folge", "txname", false},
        {"xterm", "term", "str(year(datum))+str(month(datum))+str(day(datum))+berater", false},
        {"xvauftrn", "vbest", "strZero(auftrnr,6,0)", false},
        {"xvname", "vbest", "Upper(name)", false},
        {"xvvvauf", "vvv", "str(auftrnr,6,0)", false},
        {"xvaufauf", "vauftr", "str(auftrnr,6,0) + rn + kennz + zeile", false},
        {"xvarbauf", "varb",
         "str(auftrnr,6,0)+str(year(datum),4,0)+str(month(datum),2,0) +str(day(datum),2,0)+str(zeit,5,2)",
         false},
        {"xadran", "adran", "auftrnr", false},
        {"xplzan", "plzan", "plz", false},
        {"xMahnung", "mahnung", "Str(auftrnr,6,0)", false},
    };
    return x;
}

// Compares both names in upper case, so BEST finds the six entries of best in catalogue order. The
// entries are copies, and changing them leaves the catalogue as it is.
std::vector<IndexDef> indexesOf(std::string_view table) {
    std::vector<IndexDef> out;
    const std::string up = upperAscii(table);
    for (const auto& i : catalogueIndexes())
        if (upperAscii(i.table) == up) out.push_back(i);
    return out;
}

// The pointer leads into the static list and stays valid; nobody frees it. Local-copy and
// cash-book entries are not searched: xarbauf gives nullptr, and xvaufauf gives the main key with
// rn, not the shorter one from localCopyRun().
const IndexDef* findIndex(std::string_view file) {
    const std::string up = upperAscii(file);
    for (const auto& i : catalogueIndexes())
        if (upperAscii(i.file) == up) return &i;
    return nullptr;
}

const std::vector<CreatedTable>& createdTables() {
    // tableStructure() supplies the fields when the list is first built, and each entry holds its
    // own copy, so no field layout is repeated here.
    static const std::vector<CreatedTable> t{
        {"MAHNUNG", "Mahnung.DBT", tableStructure("mahnung")},
        {"AK_F_LOG", "AK_F_LOG.DBT", tableStructure("AK_F_LOG")},
        {"VersMail", "VersMail.DBF", tableStructure("VersMail")},
    };
    return t;
}

const CreatedTable& stampStoreTable() {
    static const CreatedTable t{"stempel", "stempel.DBF", tableStructure("stempel")};
    return t;
}

// This index is kept out of catalogueIndexes(), so findIndex() does not know xstempel. The key
// joins four fields without separators; the parts stay aligned because fields of a DBF file have a
// fixed width.
const IndexDef& stampStoreIndex() {
    static const IndexDef x{"xstempel", "stempel", "tabelle+schluessel+feld+system", false};
    return x;
}

const Structure& addedTextFields() {
    static const Structure s{
        {"ZATXT1", 'C', 70, 0}, {"ZATXT2", 'C', 70, 0}, {"ZATXT3", 'C', 70, 0},
        {"ZATXT4", 'C', 70, 0}, {"ZATXT5", 'C', 70, 0}, {"ZBTXT1", 'C', 70, 0},
        {"ZBTXT2", 'C', 70, 0}, {"ZBTXT3", 'C', 70, 0}, {"ZBTXT4", 'C', 70, 0},
        {"ZBTXT5", 'C', 70, 0}, {"ZBTXT6", 'C', 70, 0},
    };
    return s;
}

std::string accountLine(std::string_view label, std::string_view value) {
    std::string line = "   ";
    line += label;
    // "Bank:" with the three blanks makes 8 characters, so 11 blanks follow and the value starts
    // in column 20. A label of 16 or more characters gets no padding. In a field of 70 this leaves
    // 51 characters for the value.
    if (line.size() < 19) line.append(19 - line.size(), ' ');
    line += value;
    return line;
}

std::vector<FieldDefault> addedTextDefaults(std::string_view holder, std::string_view account,
                                            std::string_view bank, std::string_view bankCode) {
    // The texts are copied into the result, so the four views need to be valid only during the
    // call. ZATXT4 is listed with an empty text so that the entries match addedTextFields() one by
    // one.
    return {
        // The statement prints the payment date right after the first text: "... bis zum
        // 31.03.2026", a sentence that reads.
        {"ZATXT1", "Wir bitten Sie hiermit um Überweisung des Restbetrages bis zum"},
        {"ZATXT2", "auf unser unten angegebenes Konto"},
        {"ZATXT3", "unter Angabe der o.a. Auftragsnummer."},
        {"ZATXT4", ""},
        {"ZATXT5", "Nach Zahlungseingang werden wir Ihnen die Originalbelege zusenden."},
        {"ZBTXT1", "Bitte überweisen Sie den obigen Betrag innerhalb von 21 Tagen mit"},
        {"ZBTXT2", "schuldbefreiender Wirkung auf das Konto:"},
        {"ZBTXT3", accountLine("Kontoinhaber:", holder)},
        {"ZBTXT4", accountLine("Kontonummer:", account)},
        {"ZBTXT5", accountLine("Bank:", bank)},
        {"ZBTXT6", accountLine("BLZ:", bankCode)},
    };
}

namespace {

// Case 42 on 5 March 2026 with zeit 9.30 gives 19 characters, each part filled with blanks on the
// left to its fixed width, so text order follows case, date and time. catalogueIndexes() spells
// the same key out for xvarbauf, and a change has to be made in both places.
const char* const kDatedEntryKey =
    "str(auftrnr,6,0)+str(year(datum),4,0)+str(month(datum),2,0) +str(day(datum),2,0)+str(zeit,5,2)";
// Year, month and day in 4, 2 and 2 places sort as text in date order, since a blank sorts before
// a digit: March (blank, 3) comes before October (10).
const char* const kCashDateKey = "str(year(datum),4)+str(month(datum),2)+str(day(datum),2)";

}  // namespace

// Several index files share their name with the main catalogue but not their key: xname is built
// here on name, ascending, and there on Upper(name), descending. Whoever opens such a file has to
// know which run built it. The number after the table is packPhase.
const std::vector<LocalCopyEntry>& localCopyRun() {
    static const std::vector<LocalCopyEntry> t{
        {"best", 1, {{"xauftrnr", "best", "str(auftrnr,6,0)", false}, {"xname", "best", "name", false}}},
        {"vv", 1, {{"xvvauf", "vv", "str(auftrnr,6,0) + bb", false}}},
        {"auftr", 1, {{"xaufauf", "auftr", "str(auftrnr,6,0) + kennz + zeile", false}}},
        {"arb", 1, {{"xarbauf", "arb", kDatedEntryKey, false}}},
        {"art", 1, {{"xart_lei", "art", "art_lei", false}}},
        {"vers", 1, {{"xverskz", "vers", "verskz", false}}},
        {"lzu", 1, {{"xlzu", "lzu", "art_lei", false}}},
        {"txdat", 1, {{"xtx", "txdat", "txname", false}}},
        {"abest", 1, {{"xaauftrn", "abest", "str(auftrnr,6,0)", false}}},
        {"avv", 1, {{"xavvauf", "avv", "str(auftrnr,6,0)", false}}},
        {"aauftr", 1, {{"xaaufauf", "aauftr", "str(auftrnr,6,0) + kennz", false}}},
        {"aarb", 1, {{"xaarbauf", "aarb", "auftrnr", false}}},
        {"gesamt", 1, {{"xgesamt", "gesamt", "gname", false}}},
        {"serie", 0, {{"xserie", "serie", "str(zeile,4,0)", false}}},
        {"folge", 0, {{"xfolge", "folge", "txname", false}}},
        {"term", 0,
         {{"xterm", "term", "str(year(datum))+str(month(datum))+str(day(datum))+berater", false}}},
        {"vbest", 3, {{"xvauftrn", "vbest", "str(auftrnr,6,0)", false}}},
        {"vvv", 3, {{"xvvvauf", "vvv", "str(auftrnr,6,0)", false}}},
        {"vauftr", 3, {{"xvaufauf", "vauftr", "str(auftrnr,6,0) + kennz + zeile", false}}},
        {"varb", 3, {{"xvarbauf", "varb", kDatedEntryKey, false}}},
        {"adran", 0, {{"xadran", "adran", "auftrnr", false}}},
        {"plzan", 0, {{"xplzan", "plzan", "plz", false}}},
        {"kbbuch", 9, {{"xkbbuch", "kbbuch", kCashDateKey, false}}},
        {"kbtext", 9, {{"xkbtext", "kbtext", "txnr", false}}},
        {"kbbetrag", 9, {{"xkbbetr", "kbbetrag", kCashDateKey, false}}},
    };
    return t;
}

const std::vector<std::string>& localCopyErasePatterns() {
    static const std::vector<std::string> p{"Auf3*.dbf", "Auf5*.dbf", "Ver2*.dbf", "Se8*.*"};
    return p;
}

const std::vector<IndexDef>& cashBookIndexes() {
    // The same three entries close the list in localCopyRun(), so a changed key or name belongs in
    // both.
    static const std::vector<IndexDef> x{
        {"xkbbuch", "kbbuch", kCashDateKey, false},
        {"xkbtext", "kbtext", "txnr", false},
        {"xkbbetr", "kbbetrag", kCashDateKey, false},
    };
    return x;
}

}  // namespace qvrx::data
