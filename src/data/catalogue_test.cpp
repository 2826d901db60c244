/*
 * Checks the catalogue lists against reference rows written as markdown text and against the table
 * structures. lines(), cells() and tokens() cut the rows into texts, which the tests compare with
 * the lists position by position, so both content and order are fixed. KeyCheck reads a key
 * expression without the real evaluator and reports fields and argument types that do not fit a
 * structure. One test goes further and builds real index files in a temporary directory. A change
 * to a list that has reference rows must be made in those rows as well.
 */
#include "data/catalogue.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>

#include "platform/expr/expr.h"
#include "platform/table/table.h"

namespace qvrx::data {
namespace {

// Reference tables of the catalogue, copied row by row (in markdown table form) from the
// written description of the check runs: the main run's index files, the local-copy run's
// tables and the cash-book run's tables. The expected counts and texts are derived from
// these rows, not written down separately.
const char* const kMainRows = R"ROWS(
| `xauftrnr` | `best` | "str(auftrnr,6,0)" | ascending |
| `xname` | `best` | "Upper(name)" | descending |
| `xnamevor` | `best` | "Upper(name+vorname)" | ascending |
| `xanspnam` | `best` | "Upper(ansp_name)" | descending |
| `xanspvor` | `best` | "Upper(ansp_name+ansp_vname)" | ascending |
| `xstrasse` | `best` | "Upper(strasse+plz_ort)" | ascending |
| `xvvauf` | `vv` | "str(auftrnr,6,0) + StrZero(Val(bb),2,0)" | ascending |
| `xaufauf` | `auftr` | "str(auftrnr,6,0) + rn + kennz + zeile" | ascending |
| `xart_lei` | `art` | "art_lei" | ascending |
| `xverskz` | `vers` | "verskz" | ascending |
| `xlzu` | `lzu` | "art_lei" | ascending |
| `xtx` | `txdat` | "txname" | ascending |
| `xaauftrn` | `abest` | "str(auftrnr,6,0)" | ascending |
| `xavvauf` | `avv` | "str(auftrnr,6,0)" | ascending |
| `xaaufauf` | `aauftr` | "str(auftrnr,6,0) + kennz" | ascending |
| `xaarbauf` | `aarb` | "str(auftrnr,6,0)" | ascending |
| `xgesamt` | `gesamt` | "gname" | ascending |
| `xserie` | `serie` | "str(zeile,4,0)" | ascending |
| `xfolge` | `folge` | "txname" | ascending |
| `xterm` | `term` | "str(year(datum))+str(month(datum))+str(day(datum))+berater" | ascending |
| `xvauftrn` | `vbest` | "strZero(auftrnr,6,0)" | ascending |
| `xvname` | `vbest` | "Upper(name)" | ascending |
| `xvvvauf` | `vvv` | "str(auftrnr,6,0)" | ascending |
| `xvaufauf` | `vauftr` | "str(auftrnr,6,0) + rn + kennz + zeile" | ascending |
| `xvarbauf` | `varb` | "str(auftrnr,6,0)+str(year(datum),4,0)+str(month(datum),2,0) +str(day(datum),2,0)+str(zeit,5,2)" | ascending |
| `xadran` | `adran` | "auftrnr" | ascending |
| `xplzan` | `plzan` | "plz" | ascending |
| `xMahnung` | `mahnung` | "Str(auftrnr,6,0)" | ascending |
)ROWS";

// cells() yields six texts for each row: number, table, purpose, packing, index files, keys. The
// purpose is not compared. The wording of the packing cell matters, because the test searches it
// for "phase 1", "phase 3" and "with its index" and takes other text as not packed.
const char* const kLocalCopyRows = R"ROWS(
| 1 | `best` | funeral cases | yes (phase 1) | `xauftrnr`, then `xname` | "str(auftrnr,6,0)", then "name" |
| 2 | `vv` | insurance letters and payments | yes (phase 1) | `xvvauf` | "str(auftrnr,6,0) + bb" |
| 3 | `auftr` | invoice and statement lines | yes (phase 1) | `xaufauf` | "str(auftrnr,6,0) + kennz + zeile" |
| 4 | `arb` | workstation registrations | yes (phase 1) | `xarbauf` | "str(auftrnr,6,0)+str(year(datum),4,0)+str(month(datum),2,0) +str(day(datum),2,0)+str(zeit,5,2)" |
| 5 | `art` | articles and services | yes (phase 1) | `xart_lei` | "art_lei" |
| 6 | `vers` | addresses and insurers | yes (phase 1) | `xverskz` | "verskz" |
| 7 | `lzu` | stock receipts | yes (phase 1) | `xlzu` | "art_lei" |
| 8 | `txdat` | stored letter texts | yes (phase 1) | `xtx` | "txname" |
| 9 | `abest` | archived cases | yes (phase 1) | `xaauftrn` | "str(auftrnr,6,0)" |
| 10 | `avv` | archived insurance letters | yes (phase 1) | `xavvauf` | "str(auftrnr,6,0)" |
| 11 | `aauftr` | archived order lines | yes (phase 1) | `xaaufauf` | "str(auftrnr,6,0) + kennz" |
| 12 | `aarb` | archive twin of `arb` | yes (phase 1) | `xaarbauf` | "auftrnr" |
| 13 | `gesamt` | used only by the check runs | yes (phase 1) | `xgesamt` | "gname" |
| 14 | `serie` | standard invoice series | no | `xserie` | "str(zeile,4,0)" |
| 15 | `folge` | follow-on pages | no | `xfolge` | "txname" |
| 16 | `term` | appointment calendar | no | `xterm` | "str(year(datum))+str(month(datum))+str(day(datum))+berater" |
| 17 | `vbest` | pre-need contracts | yes (phase 3) | `xvauftrn` | "str(auftrnr,6,0)" |
| 18 | `vvv` | pre-need insurance letters | yes (phase 3) | `xvvvauf` | "str(auftrnr,6,0)" |
| 19 | `vauftr` | pre-need order lines | yes (phase 3) | `xvaufauf` | "str(auftrnr,6,0) + kennz + zeile" |
| 20 | `varb` | pre-need twin of `arb` | yes (phase 3) | `xvarbauf` | "str(auftrnr,6,0)+str(year(datum),4,0)+str(month(datum),2,0) +str(day(datum),2,0)+str(zeit,5,2)" |
| 21 | `adran` | used only by the check runs | no | `xadran` | "auftrnr" |
| 22 | `plzan` | used only by the check runs | no | `xplzan` | "plz" |
| 23 | `kbbuch` | cash-book entries | yes (with its index) | `xkbbuch` | "str(year(datum),4)+str(month(datum),2)+str(day(datum),2)" |
| 24 | `kbtext` | cash-book standard texts | yes (with its index) | `xkbtext` | "txnr" |
| 25 | `kbbetrag` | cash-book day-end balances | yes (with its index) | `xkbbetr` | "str(year(datum),4)+str(month(datum),2)+str(day(datum),2)" |
)ROWS";

const char* const kCashBookRows = R"ROWS(
| 1 | `kbbuch` | `xkbbuch` | "str(year(datum),4)+str(month(datum),2)+str(day(datum),2)" |
| 2 | `kbtext` | `xkbtext` | "txnr" |
| 3 | `kbbetrag` | `xkbbetr` | "str(year(datum),4)+str(month(datum),2)+str(day(datum),2)" |
)ROWS";

// Splits one row at its bars into trimmed cells. A cell is stored when its closing bar is reached,
// so text after the last bar is dropped. Quotes of both kinds stay in the cell for tokens().
std::vector<std::string> cells(const std::string& line) {
    std::vector<std::string> out;
    std::string cur;
    bool inQuote = false;
    // Starts at 1 because lines() passes only rows that begin with a bar, which would otherwise
    // yield an empty first cell.
    for (std::size_t i = 1; i < line.size(); ++i) {
        char c = line[i];
        // Bars between double quotes belong to the key text and do not end the cell.
        if (c == '"') inQuote = !inQuote;
        if (c == '|' && !inQuote) {
            auto b = cur.find_first_not_of(' ');
            auto e = cur.find_last_not_of(' ');
            out.push_back(b == std::string::npos ? "" : cur.substr(b, e - b + 1));
            cur.clear();
        } else {
            cur += c;
        }
    }
    return out;
}

// Keeps the rows that begin with a bar; this drops the empty line that the raw string has after
// its opening bracket.
std::vector<std::string> lines(const char* text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l))
        if (!l.empty() && l[0] == '|') out.push_back(l);
    return out;
}

// All `...` tokens of a cell, and all "..." tokens of a cell.
std::vector<std::string> tokens(const std::string& cell, char quote) {
    std::vector<std::string> out;
    std::size_t p = 0;
    while ((p = cell.find(quote, p)) != std::string::npos) {
        auto q = cell.find(quote, p + 1);
        // A quote without a partner ends the search, and the text after it is not returned.
        if (q == std::string::npos) break;
        out.push_back(cell.substr(p + 1, q - p - 1));
        // Goes on behind the closing quote. Starting at it would pair it with the next opening
        // quote and return the words between two tokens.
        p = q + 1;
    }
    return out;
}

// Rebuilds the main index list from kMainRows. The checks are EXPECT because ASSERT needs a
// function that returns void; a row with a wrong cell count is reported and left out, which then
// also shows in the size comparisons of the callers.
std::vector<IndexDef> referenceMain() {
    std::vector<IndexDef> out;
    for (const auto& l : lines(kMainRows)) {
        auto c = cells(l);
        EXPECT_EQ(c.size(), 4u) << l;
        if (c.size() != 4) continue;
        // at(0) throws when a cell has no quoted token, so a malformed row fails the test instead
        // of yielding an empty name.
        out.push_back({tokens(c[0], '`').at(0), tokens(c[1], '`').at(0), tokens(c[2], '"').at(0),
                       c[3] == "descending"});
        EXPECT_TRUE(c[3] == "ascending" || c[3] == "descending") << l;
    }
    return out;
}

// ---------------------------------------------------------------------------------------
// A small checker for key expressions: every name that is not a function is a field of the
// table, and every function gets an argument of the type it takes.

struct KeyCheck {
    const Structure& fields;
    std::string text;
    std::size_t pos = 0;
    std::vector<std::string> errors;
    // Upper-case names of the fields the key refers to; expectKeyFits() rejects a key that refers
    // to none.
    std::set<std::string> used;

    void skip() {
        while (pos < text.size() && text[pos] == ' ') ++pos;
    }
    // Takes c if it is the next character after blanks. On a mismatch the skipped blanks stay
    // consumed, which changes nothing because blanks between parts have no meaning here.
    bool eat(char c) {
        skip();
        if (pos < text.size() && text[pos] == c) {
            ++pos;
            return true;
        }
        return false;
    }
    std::string ident() {
        skip();
        std::size_t b = pos;
        while (pos < text.size() &&
               (std::isalnum(static_cast<unsigned char>(text[pos])) || text[pos] == '_'))
            ++pos;
        return text.substr(b, pos - b);
    }

    // Reads terms joined by + and returns the type of the first. Both sides must have the same
    // type, C or N: str(auftrnr,6,0)+auftrnr meets C and N and is reported. Reading goes on after
    // such an error, so one pass can collect several.
    char expr() {
        char t = term();
        while (eat('+')) {
            char u = term();
            if (t != u) errors.push_back("'+' joins " + std::string(1, t) + " and " + std::string(1, u));
            if (t != 'C' && t != 'N') errors.push_back("'+' on type " + std::string(1, t));
        }
        return t;
    }

    char term() {
        skip();
        // A literal gets the small n, distinct from N for a numeric value, so a field cannot pass
        // as a width and a literal cannot pass as the value to be converted.
        if (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
            while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) ++pos;
            return 'n';  // a literal number: only as a width argument
        }
        std::string name = ident();
        if (name.empty()) {
            errors.push_back("expected a name at " + std::to_string(pos));
            // Jumps to the end so that no caller tries to read on from a place where nothing can
            // be parsed.
            pos = text.size();
            return '?';
        }
        if (eat('(')) {
            std::vector<char> args;
            // Empty brackets leave args empty, and call() then reports the argument count.
            // Otherwise each argument is a full expression, so calls can be nested as in
            // StrZero(Val(bb),2,0).
            if (!eat(')')) {
                do args.push_back(expr());
                while (eat(','));
                if (!eat(')')) errors.push_back("missing ')'");
            }
            return call(upperAscii(name), args);
        }
        int i = fieldIndex(fields, name);
        if (i < 0) {
            errors.push_back("no field " + name);
            return '?';
        }
        used.insert(upperAscii(name));
        return fields[i].type;
    }

    // Returns the result type of a known function even when its arguments are wrong, so the
    // surrounding expression is still checked with the right type. In the returns below, the comma
    // runs need() first and then yields the type letter.
    char call(const std::string& fn, const std::vector<char>& a) {
        // The parameter first is the type of the value to be converted; the arguments after it
        // must be literals. For str(name,6,0) the count fits, but C is found where N is needed.
        auto need = [&](std::size_t minArgs, std::size_t maxArgs, char first) {
            if (a.size() < minArgs || a.size() > maxArgs) errors.push_back(fn + ": argument count");
            if (!a.empty() && a[0] != first)
                errors.push_back(fn + " takes " + std::string(1, first) + ", got " + std::string(1, a[0]));
            for (std::size_t k = 1; k < a.size(); ++k)
                if (a[k] != 'n') errors.push_back(fn + ": width arguments must be literal numbers");
        };
        if (fn == "STR") return need(1, 3, 'N'), 'C';
        if (fn == "STRZERO") return need(1, 3, 'N'), 'C';
        if (fn == "VAL") return need(1, 1, 'C'), 'N';
        if (fn == "UPPER") return need(1, 1, 'C'), 'C';
        if (fn == "YEAR" || fn == "MONTH" || fn == "DAY") return need(1, 1, 'D'), 'N';
        errors.push_back("unknown function " + fn);
        return '?';
    }

    // Returns the key's type; errors collected in `errors`.
    char run() {
        char t = expr();
        skip();
        if (pos != text.size()) errors.push_back("trailing text");
        // An index key is character, number or date; a memo field, a lone literal or the question
        // mark of a failed term is reported here.
        if (t != 'C' && t != 'N' && t != 'D') errors.push_back("key of type " + std::string(1, t));
        return t;
    }
};

// Checks one key against the structure of its table and turns each message into a test failure.
// SCOPED_TRACE adds file, table and key to it, since the callers run this in loops.
void expectKeyFits(const IndexDef& x) {
    SCOPED_TRACE(x.file + " on " + x.table + ": " + x.key);
    const Structure& s = tableStructure(x.table);
    // A failure here leaves only this function, so the caller's loop goes on with the next key.
    ASSERT_FALSE(s.empty()) << "no structure for " << x.table;
    KeyCheck k{s, x.key, 0, {}, {}};
    k.run();
    for (const auto& e : k.errors) ADD_FAILURE() << e;
    EXPECT_FALSE(k.used.empty());
}

// Tests the checker itself, so that the key tests below cannot pass merely because it accepts
// everything. The failing cases include wrong argument types, an unknown field, an unknown
// function, mixed types in a sum and a missing bracket.
TEST(KeyCheck, CatchesWrongTypesAndMissingFields) {
    const Structure& best = tableStructure("best");
    const std::pair<const char*, bool> cases[] = {
        {"str(auftrnr,6,0)", true},   {"Upper(name+vorname)", true},
        {"Upper(auftrnr)", false},    {"str(name,6,0)", false},
        {"str(nosuch,6,0)", false},   {"year(name)", false},
        {"str(auftrnr,6,0)+auftrnr", false}, {"str(year(gestorben),4,0)+name", true},
        {"Upper(notiz)", false},      {"notiz", false},
        {"Upper(name", false},        {"frobnicate(name)", false},
    };
    for (auto [text, ok] : cases) {
        KeyCheck k{best, text, 0, {}, {}};
        k.run();
        EXPECT_EQ(k.errors.empty(), ok) << text;
    }
}

// ---------------------------------------------------------------------------------------

TEST(Catalogue, IndexFilesMatchTheReferenceRowForRow) {
    const auto ref = referenceMain();
    const auto& cat = catalogueIndexes();
    // The reference rows are the complete list of index files that the check run builds
    // and that a fresh installation creates.
    ASSERT_EQ(cat.size(), ref.size());
    for (std::size_t i = 0; i < ref.size(); ++i) {
        SCOPED_TRACE(ref[i].file);
        EXPECT_EQ(cat[i].file, ref[i].file);
        EXPECT_EQ(cat[i].table, ref[i].table);
        EXPECT_EQ(cat[i].key, ref[i].key);
        EXPECT_EQ(cat[i].descending, ref[i].descending);
    }
}

TEST(Catalogue, ReferenceHasTwentyEightRowsAndTwoDescending) {
    // A plain cross-check of the transcription itself: the installation promises 28 index
    // files, two of them (surnames of the deceased and of the client) in descending order.
    const auto ref = referenceMain();
    EXPECT_EQ(ref.size(), 28u);
    std::set<std::string> desc;
    for (const auto& x : ref)
        if (x.descending) desc.insert(x.file);
    EXPECT_EQ(desc, (std::set<std::string>{"xname", "xanspnam"}));
}

TEST(Catalogue, IndexFileNamesAreUnique) {
    std::set<std::string> seen;
    // The second member of the result is false for a name already seen; upper case makes names
    // that differ only in case count as the same.
    for (const auto& x : catalogueIndexes()) EXPECT_TRUE(seen.insert(upperAscii(x.file)).second) << x.file;
}

TEST(Catalogue, EveryKeyFitsItsTable) {
    for (const auto& x : catalogueIndexes()) expectKeyFits(x);
    for (const auto& e : localCopyRun())
        for (const auto& x : e.indexes) expectKeyFits(x);
    for (const auto& x : cashBookIndexes()) expectKeyFits(x);
}

// Every key of the catalogues compiles under the restricted set that texts read from index files
// are held to, and an index built with it opens again by its file name.
TEST(Catalogue, EveryKeyPassesTheStoredKeyPolicy) {
    expr::install();
    namespace fs = std::filesystem;
    // The process number keeps parallel runs apart, and remove_all clears what an earlier run that
    // stopped halfway may have left under the same name.
    const fs::path dir = fs::temp_directory_path() / ("qvrx_catalogue_keys_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::vector<IndexDef> all = catalogueIndexes();
    for (const auto& e : localCopyRun()) all.insert(all.end(), e.indexes.begin(), e.indexes.end());
    all.insert(all.end(), cashBookIndexes().begin(), cashBookIndexes().end());
    for (const auto& x : all) {
        SCOPED_TRACE(x.file + " on " + x.table + ": " + x.key);
        std::string msg;
        EXPECT_NE(expr::tryCompile(x.key, expr::storedKeyPolicy(), &msg), nullptr) << msg;
        // The table is created again for each key, because names repeat: best comes up eight
        // times, six from the main list and two from the local copies. t is destroyed at the end
        // of each turn, before the next one creates its files.
        table::Table::create(dir / (x.table + ".dbf"), tableStructure(x.table));
        auto t = table::Table::open(dir / (x.table + ".dbf"), table::OpenMode::Exclusive);
        ASSERT_TRUE(t);
        // With one blank record the index is built over a real row, so the key also has to cope
        // with empty values.
        ASSERT_TRUE(t->appendBlank());
        t->createIndex(dir / (x.file + ".ntx"), table::Expr(x.key));
        // Dropping the open index makes addIndex() start from the file, so the comparison with
        // x.key shows that the text was stored character for character.
        t->clearIndexes();
        EXPECT_NO_THROW(t->addIndex(dir / (x.file + ".ntx")));
        EXPECT_EQ(t->orderKey(), x.key);
    }
    fs::remove_all(dir);
}

TEST(Catalogue, KeysFixTheTypesOfTheirFields) {
    // auftrnr numeric, zeile of serie numeric, zeit of varb numeric, datum dates, the rest
    // of the key fields character.
    struct Case {
        const char* table;
        const char* field;
        char type;
    };
    const Case cases[] = {
        {"best", "auftrnr", 'N'}, {"vv", "bb", 'C'},       {"auftr", "rn", 'C'},
        {"auftr", "kennz", 'C'},  {"auftr", "zeile", 'C'}, {"serie", "zeile", 'N'},
        {"varb", "zeit", 'N'},    {"varb", "datum", 'D'},  {"term", "datum", 'D'},
        {"term", "berater", 'C'}, {"adran", "auftrnr", 'N'}, {"plzan", "plz", 'C'},
        {"gesamt", "gname", 'C'}, {"txdat", "txname", 'C'}, {"folge", "txname", 'C'},
        {"art", "art_lei", 'C'},  {"lzu", "art_lei", 'C'}, {"vers", "verskz", 'C'},
        {"kbbuch", "datum", 'D'}, {"kbtext", "txnr", 'C'}, {"kbbetrag", "datum", 'D'},
        {"arb", "auftrnr", 'N'},
    };
    for (const auto& c : cases) {
        const Structure& s = tableStructure(c.table);
        int i = fieldIndex(s, c.field);
        ASSERT_GE(i, 0) << c.table << "." << c.field;
        EXPECT_EQ(s[i].type, c.type) << c.table << "." << c.field;
    }
}

TEST(Catalogue, EveryNamedTableHasAStructure) {
    for (const auto& t : checkedTables()) EXPECT_TRUE(isKnownTable(t.name)) << t.name;
    for (const auto& x : catalogueIndexes()) EXPECT_TRUE(isKnownTable(x.table)) << x.table;
    for (const auto& e : localCopyRun()) EXPECT_TRUE(isKnownTable(e.table)) << e.table;
    for (const auto& x : cashBookIndexes()) EXPECT_TRUE(isKnownTable(x.table)) << x.table;
}

// Works in one direction only: arb and qvrtexte are checked tables without an index in the main
// catalogue, as the test IndexesOfATable expects.
TEST(Catalogue, EveryIndexedTableIsChecked) {
    std::set<std::string> checked;
    for (const auto& t : checkedTables()) checked.insert(upperAscii(t.name));
    for (const auto& x : catalogueIndexes()) EXPECT_TRUE(checked.count(upperAscii(x.table))) << x.table;
}

TEST(Catalogue, IndexesOfATable) {
    auto best = indexesOf("BEST");
    ASSERT_EQ(best.size(), 6u);
    EXPECT_EQ(best[0].file, "xauftrnr");
    EXPECT_EQ(best[5].file, "xstrasse");
    EXPECT_EQ(indexesOf("vbest").size(), 2u);
    EXPECT_TRUE(indexesOf("arb").empty());
    EXPECT_TRUE(indexesOf("qvrtexte").empty());
    // The ASSERT guards the dereference on the next line. The two lookups differ in case and both
    // have to succeed, while the key keeps its capital S.
    ASSERT_NE(findIndex("XMAHNUNG"), nullptr);
    EXPECT_EQ(findIndex("xmahnung")->key, "Str(auftrnr,6,0)");
    EXPECT_EQ(findIndex("nosuch"), nullptr);
}

TEST(Catalogue, CreatedTables) {
    const auto& c = createdTables();
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0].name, "MAHNUNG");
    EXPECT_EQ(c[0].presenceFile, "Mahnung.DBT");
    ASSERT_EQ(c[0].fields.size(), 12u);
    EXPECT_EQ(c[0].fields[0], (FieldDef{"AUFTRNR", 'N', 6, 0}));
    EXPECT_EQ(c[0].fields[1], (FieldDef{"MAHN_ART", 'C', 10, 0}));
    // Two fields come before the text blocks, so block i sits at 1 + i: TXT_BLK01 at 2 and
    // TXT_BLK10 at 11, the last of the twelve.
    for (int i = 1; i <= 10; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "TXT_BLK%02d", i);
        EXPECT_EQ(c[0].fields[1 + i], (FieldDef{name, 'M', 10, 0}));
    }
    EXPECT_EQ(c[1].name, "AK_F_LOG");
    EXPECT_EQ(c[1].presenceFile, "AK_F_LOG.DBT");
    EXPECT_EQ(c[1].fields, (Structure{{"DATUM", 'D', 8, 0}, {"ZEIT", 'C', 8, 0}, {"LOGTEXT", 'M', 10, 0}}));
    EXPECT_EQ(c[2].name, "VersMail");
    EXPECT_EQ(c[2].presenceFile, "VersMail.DBF");
    EXPECT_EQ(c[2].fields, (Structure{{"EMAIL", 'C', 80, 0}, {"VERSKZ", 'C', 5, 0}, {"LEER", 'C', 1, 0}}));
    // Tables with memo fields are tested by their memo file.
    for (const auto& t : c) {
        // The size check keeps size() - 4 from wrapping below zero. The equality works both ways:
        // a table with memo fields needs a .DBT presence file, and one without must not name one.
        bool memoTest = t.presenceFile.size() > 4 &&
                        upperAscii(t.presenceFile.substr(t.presenceFile.size() - 4)) == ".DBT";
        EXPECT_EQ(memoTest, hasMemo(t.fields)) << t.name;
        EXPECT_EQ(t.fields, tableStructure(t.name));
    }
}

TEST(Catalogue, AddedTextFieldsAreInTheTextTable) {
    const auto& add = addedTextFields();
    ASSERT_EQ(add.size(), 11u);
    const char* const order[] = {"ZATXT1", "ZATXT2", "ZATXT3", "ZATXT4", "ZATXT5", "ZBTXT1",
                                 "ZBTXT2", "ZBTXT3", "ZBTXT4", "ZBTXT5", "ZBTXT6"};
    const Structure& q = tableStructure(kTextTable);
    for (std::size_t i = 0; i < add.size(); ++i) {
        EXPECT_EQ(add[i], (FieldDef{order[i], 'C', 70, 0}));
        // Looked up by name because the position in the text table is not fixed here; the
        // definition must then agree in full.
        int j = fieldIndex(q, add[i].name);
        ASSERT_GE(j, 0) << add[i].name;
        EXPECT_EQ(q[j], add[i]);
    }
    EXPECT_GE(fieldIndex(q, kTextTableMarkerField), 0);
}

TEST(Catalogue, AddedTextDefaults) {
    auto d = addedTextDefaults("Muster GmbH", "123456", "Sparkasse", "10050000");
    ASSERT_EQ(d.size(), 11u);
    // Defaults and fields are paired by position, so a reordering of only one of the lists shows
    // here.
    for (std::size_t i = 0; i < d.size(); ++i) EXPECT_EQ(d[i].field, addedTextFields()[i].name);
    EXPECT_EQ(d[0].text, "Wir bitten Sie hiermit um Überweisung des Restbetrages bis zum");
    EXPECT_EQ(d[1].text, "auf unser unten angegebenes Konto");
    EXPECT_EQ(d[3].text, "");
    EXPECT_EQ(d[6].text, "schuldbefreiender Wirkung auf das Konto:");
    EXPECT_EQ(d[7].text, "   Kontoinhaber:   Muster GmbH");
    EXPECT_EQ(d[8].text, "   Kontonummer:    123456");
    EXPECT_EQ(d[9].text, "   Bank:           Sparkasse");
    EXPECT_EQ(d[10].text, "   BLZ:            10050000");
    for (const auto& f : d) EXPECT_LE(f.text.size(), 70u + 2u) << f.field;  // umlauts: 2 bytes
}

TEST(Catalogue, LocalCopyRunMatchesTheReference) {
    const auto ref = lines(kLocalCopyRows);
    const auto& run = localCopyRun();
    ASSERT_EQ(run.size(), ref.size());
    for (std::size_t i = 0; i < ref.size(); ++i) {
        auto c = cells(ref[i]);
        ASSERT_EQ(c.size(), 6u) << ref[i];
        SCOPED_TRACE(c[1]);
        // The running number in the reference reveals a row lost or moved in the transcription.
        EXPECT_EQ(std::to_string(i + 1), c[0]);
        EXPECT_EQ(run[i].table, tokens(c[1], '`').at(0));
        auto files = tokens(c[4], '`');
        auto keys = tokens(c[5], '"');
        ASSERT_EQ(run[i].indexes.size(), files.size());
        ASSERT_EQ(keys.size(), files.size());
        for (std::size_t k = 0; k < files.size(); ++k) {
            EXPECT_EQ(run[i].indexes[k].file, files[k]);
            EXPECT_EQ(run[i].indexes[k].key, keys[k]);
            EXPECT_EQ(run[i].indexes[k].table, run[i].table);
            EXPECT_FALSE(run[i].indexes[k].descending);
        }
        // serie has the plain text "no" and ends at 0; kbbuch has "yes (with its index)", matches
        // neither phase and gets 9.
        int phase = c[3].find("phase 1") != std::string::npos   ? 1
                    : c[3].find("phase 3") != std::string::npos ? 3
                    : c[3].find("with its index") != std::string::npos ? 9
                                                                      : 0;
        EXPECT_EQ(run[i].packPhase, phase);
    }
}

TEST(Catalogue, CashBookRunMatchesTheReference) {
    const auto ref = lines(kCashBookRows);
    const auto& x = cashBookIndexes();
    ASSERT_EQ(x.size(), ref.size());
    for (std::size_t i = 0; i < ref.size(); ++i) {
        auto c = cells(ref[i]);
        ASSERT_EQ(c.size(), 4u);
        // The table is cell 1 and the file cell 2 here, the reverse of their order in kMainRows.
        EXPECT_EQ(x[i].table, tokens(c[1], '`').at(0));
        EXPECT_EQ(x[i].file, tokens(c[2], '`').at(0));
        EXPECT_EQ(x[i].key, tokens(c[3], '"').at(0));
    }
}

TEST(Catalogue, CheckedTablesOrderAndTreatment) {
    const auto& t = checkedTables();
    ASSERT_EQ(t.size(), 26u);
    EXPECT_EQ(t.front().name, "best");
    EXPECT_EQ(t.back().name, "VersMail");
    std::set<std::string> notPacked;
    // Leaves out qvrtexte and the tables created when missing, which are not packed either. The 26
    // tables are thus 17 packed ones, three created ones, qvrtexte and the five names expected
    // below.
    for (const auto& e : t)
        if (!e.packed && !e.createdWhenMissing && e.name != "qvrtexte") notPacked.insert(e.name);
    EXPECT_EQ(notPacked, (std::set<std::string>{"serie", "folge", "term", "adran", "plzan"}));
}

TEST(Catalogue, ErasePatterns) {
    EXPECT_EQ(localCopyErasePatterns(),
              (std::vector<std::string>{"Auf3*.dbf", "Auf5*.dbf", "Ver2*.dbf", "Se8*.*"}));
}

}  // namespace
}  // namespace qvrx::data
