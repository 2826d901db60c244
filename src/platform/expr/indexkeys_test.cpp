// The key expressions of the program's index files, compiled by the expression layer: each one
// evaluates on a record to the key written here, and the table engine, building the index through
// this compiler, stores exactly that key (a seek with it finds the record, a walk gives the order).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "platform/core/collation.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/expr/expr.h"
#include "platform/expr/vars.h"
#include "platform/table/expression.h"
#include "platform/table/table.h"

namespace qvrx {
namespace {

namespace fs = std::filesystem;
using table::FieldDef;
using table::Table;

// Runs index key texts from a table of cases, and checks by hand-written keys that compiling,
// storing, seeking and walking agree. catalogue() supplies the cases, and IndexKeyTest puts each
// through a fresh table: append and evaluate, build the index, seek, walk, then attach the index
// file again and walk once more. KeyDir gives the fixtures a private directory and installs the
// expression layer before a table is touched. Two further tests cover a key that is a bare number
// and stored key texts that must be refused on opening.
struct Rec {
    std::map<std::string, Value> fields;
    std::string key;  // the key the expression must give
};

// The order of the records is part of the case: they are appended in this order to an empty table,
// so records[i] becomes record number i + 1, which the seek check relies on.
struct KeyCase {
    const char* index;
    const char* keyText;
    table::Structure structure;
    std::vector<Rec> records;
    bool descending = false;
};

// The width and decimals should match the field the value goes into, as n(9.3, 5, 2) does for
// ZEIT, declared N 5,2.
Value n(double v, int w, int d = 0) { return Value::number(v, w, d); }

std::vector<KeyCase> catalogue() {
    const table::Structure best = {{"AUFTRNR", 'N', 6, 0},   {"NAME", 'C', 12, 0},    {"VORNAME", 'C', 8, 0},
                                   {"ANSP_NAME", 'C', 12, 0}, {"ANSP_VNAME", 'C', 8, 0}, {"STRASSE", 'C', 10, 0},
                                   {"PLZ_ORT", 'C', 10, 0}};
    // One name fills both NAME and ANSP_NAME, and one first name both VORNAME and ANSP_VNAME. That
    // is why xname and xanspnam, or xnamevor and xanspvor, expect the same keys although they read
    // different fields.
    auto bestRec = [](int nr, const char* name, const char* vorname, const char* strasse, const char* ort) {
        return std::map<std::string, Value>{{"AUFTRNR", n(nr, 6)},        {"NAME", Value(name)},
                                            {"VORNAME", Value(vorname)},   {"ANSP_NAME", Value(name)},
                                            {"ANSP_VNAME", Value(vorname)}, {"STRASSE", Value(strasse)},
                                            {"PLZ_ORT", Value(ort)}};
    };
    // The values are shorter than their fields on purpose: "Zweig" goes into 12 characters and
    // "Anna" into 8, so name+vorname must give a key of 20 with the blanks kept in the middle. The
    // umlauts in the next two records check that Upper changes them as well.
    auto r1 = bestRec(7, "Zweig", "Anna", "Hauptstr.", "12345 Ort");
    auto r2 = bestRec(250001, "Adler", "Özlem", "Ährenweg", "54321 Tal");
    auto r3 = bestRec(31, "Müller", "Hans", "Bachgasse", "11111 Au");
    const table::Structure vv = {{"AUFTRNR", 'N', 6, 0}, {"BB", 'C', 2, 0}};
    const table::Structure auftr = {{"AUFTRNR", 'N', 6, 0}, {"RN", 'C', 1, 0}, {"KENNZ", 'C', 2, 0}, {"ZEILE", 'C', 3, 0}};
    const table::Structure varb = {{"AUFTRNR", 'N', 6, 0}, {"DATUM", 'D', 8, 0}, {"ZEIT", 'N', 5, 2}};
    const table::Structure term = {{"DATUM", 'D', 8, 0}, {"BERATER", 'C', 3, 0}};
    const table::Structure kb = {{"DATUM", 'D', 8, 0}, {"BETRAG", 'N', 10, 2}};
    auto code = [](const char* field, int len) { return table::Structure{{field, 'C', len, 0}}; };
    // The value serves as its own expected key, so it must be written at the full field length,
    // blanks included: "Z9" in a field of 6 is "Z9" and four blanks.
    auto codeRecs = [](const char* field, std::vector<const char*> vals) {
        std::vector<Rec> out;
        for (const char* v : vals) out.push_back({{{field, Value(v)}}, v});
        return out;
    };
    // Expects right-aligned keys of six places: 31 gives "    31", or "000031" with zero set.
    auto nrOnly = [](std::vector<int> nrs, bool zero) {
        std::vector<Rec> out;
        for (int nr : nrs) {
            std::string k = std::to_string(nr);
            // A number may have at most six characters here; a longer one would make the unsigned
            // difference wrap around.
            k = std::string(6 - k.size(), zero ? '0' : ' ') + k;
            out.push_back({{{"AUFTRNR", n(nr, 6)}}, k});
        }
        return out;
    };
    // One date has a one-digit day and month, one has two digits in both, and one mixes them, so
    // the padding of each part shows up in the date keys.
    const Date d1 = makeDate(2024, 3, 5), d2 = makeDate(2023, 12, 24), d3 = makeDate(2024, 11, 1);

    // Where the text leaves the width of Str out, the result is wider: xterm expects " 2024  3  5"
    // for d1, xkbbuch with widths 4, 2 and 2 expects "2024 3 5". In xvvauf the values " 3" and
    // "03" both end in "03", which gives two records with the same key, and "x " counts as 0 and
    // ends in "00".
    return {
        {"xauftrnr", "str(auftrnr,6,0)", best, {{r1, "     7"}, {r2, "250001"}, {r3, "    31"}}},
        {"xname", "Upper(name)", best, {{r1, "ZWEIG       "}, {r2, "ADLER       "}, {r3, "MÜLLER      "}}, true},
        {"xnamevor", "Upper(name+vorname)", best,
         {{r1, "ZWEIG       ANNA    "}, {r2, "ADLER       ÖZLEM   "}, {r3, "MÜLLER      HANS    "}}},
        {"xanspnam", "Upper(ansp_name)", best, {{r1, "ZWEIG       "}, {r2, "ADLER       "}, {r3, "MÜLLER      "}}, true},
        {"xanspvor", "Upper(ansp_name+ansp_vname)", best,
         {{r1, "ZWEIG       ANNA    "}, {r2, "ADLER       ÖZLEM   "}, {r3, "MÜLLER      HANS    "}}},
        {"xstrasse", "Upper(strasse+plz_ort)", best,
         {{r1, "HAUPTSTR. 12345 ORT "}, {r2, "ÄHRENWEG  54321 TAL "}, {r3, "BACHGASSE 11111 AU  "}}},
        {"xvvauf", "str(auftrnr,6,0) + StrZero(Val(bb),2,0)", vv,
         {{{{"AUFTRNR", n(7, 6)}, {"BB", Value(" 3")}}, "     703"},
          {{{"AUFTRNR", n(7, 6)}, {"BB", Value("03")}}, "     703"},
          {{{"AUFTRNR", n(7, 6)}, {"BB", Value("x ")}}, "     700"},
          {{{"AUFTRNR", n(12, 6)}, {"BB", Value("11")}}, "    1211"}}},
        {"xaufauf", "str(auftrnr,6,0) + rn + kennz + zeile", auftr,
         {{{{"AUFTRNR", n(4711, 6)}, {"RN", Value("R")}, {"KENNZ", Value("A1")}, {"ZEILE", Value("003")}}, "  4711RA1003"},
          {{{"AUFTRNR", n(4711, 6)}, {"RN", Value("G")}, {"KENNZ", Value("B")}, {"ZEILE", Value("12")}}, "  4711GB 12 "},
          {{{"AUFTRNR", n(99, 6)}, {"RN", Value("R")}, {"KENNZ", Value("A1")}, {"ZEILE", Value("001")}}, "    99RA1001"}}},
        {"xart_lei", "art_lei", code("ART_LEI", 6), codeRecs("ART_LEI", {"S01   ", "A77   ", "Z9    "})},
        {"xverskz", "verskz", code("VERSKZ", 5), codeRecs("VERSKZ", {"FH001", "AOK01", "KH003"})},
        {"xtx", "txname", code("TXNAME", 8), codeRecs("TXNAME", {"BRIEF1  ", "ANSCHR  "})},
        {"xaaufauf", "str(auftrnr,6,0) + kennz", auftr,
         {{{{"AUFTRNR", n(5, 6)}, {"KENNZ", Value("Z1")}}, "     5Z1"},
          {{{"AUFTRNR", n(5, 6)}, {"KENNZ", Value("A ")}}, "     5A "}}},
        {"xgesamt", "gname", code("GNAME", 6), codeRecs("GNAME", {"Hof   ", "Feld  "})},
        {"xserie", "str(zeile,4,0)", {{"ZEILE", 'N', 4, 0}},
         {{{{"ZEILE", n(12, 4)}}, "  12"}, {{{"ZEILE", n(3, 4)}}, "   3"}, {{{"ZEILE", n(1000, 4)}}, "1000"}}},
        {"xterm", "str(year(datum))+str(month(datum))+str(day(datum))+berater", term,
         {{{{"DATUM", Value(d1)}, {"BERATER", Value("KM ")}}, " 2024  3  5KM "},
          {{{"DATUM", Value(d2)}, {"BERATER", Value("AB ")}}, " 2023 12 24AB "},
          {{{"DATUM", Value(d3)}, {"BERATER", Value("KM ")}}, " 2024 11  1KM "}}},
        {"xvauftrn", "strZero(auftrnr,6,0)", {{"AUFTRNR", 'N', 6, 0}}, nrOnly({7, 250001, 31}, true)},
        {"xaauftrn", "str(auftrnr,6,0)", {{"AUFTRNR", 'N', 6, 0}}, nrOnly({7, 250001, 31}, false)},
        {"xMahnung", "Str(auftrnr,6,0)", {{"AUFTRNR", 'N', 6, 0}}, nrOnly({999999, 0, 31}, false)},
        {"xvarbauf", "str(auftrnr,6,0)+str(year(datum),4,0)+str(month(datum),2,0) +str(day(datum),2,0)+str(zeit,5,2)",
         varb,
         {{{{"AUFTRNR", n(700001, 6)}, {"DATUM", Value(d1)}, {"ZEIT", n(9.3, 5, 2)}}, "7000012024 3 5 9.30"},
          {{{"AUFTRNR", n(700001, 6)}, {"DATUM", Value(d2)}, {"ZEIT", n(14.05, 5, 2)}}, "7000012023122414.05"}}},
        {"xplzan", "plz", code("PLZ", 5), codeRecs("PLZ", {"80331", "01067"})},
        {"xkbbuch", "str(year(datum),4)+str(month(datum),2)+str(day(datum),2)", kb,
         {{{{"DATUM", Value(d1)}}, "2024 3 5"}, {{{"DATUM", Value(d3)}}, "202411 1"}, {{{"DATUM", Value(d2)}}, "20231224"}}},
        {"xkbtext", "txnr", code("TXNR", 3), codeRecs("TXNR", {"12 ", "01 "})},
    };
}

// Kept apart from the GoogleTest base classes so that parameterised and plain fixtures can both
// inherit it.
class KeyDir {
protected:
    // The process id and the name keep directories apart when test programs run side by side. What
    // an earlier run with the same id left behind is removed first, so that no old table or index
    // file is found.
    void makeDir(const std::string& name) {
        expr::install();
        dir = fs::temp_directory_path() / ("qvrx_expr_keys_" + std::to_string(::getpid()) + "_" + name);
        fs::remove_all(dir);
        fs::create_directories(dir);
        table::sets::setDeletedHidden(false);
    }
    fs::path dir;
};

// Each case works in a directory named after its index, so the index names in the catalogue must
// differ and be usable as file names.
class IndexKeyTest : public ::testing::TestWithParam<KeyCase>, public KeyDir {
protected:
    void SetUp() override { makeDir(GetParam().index); }
    void TearDown() override { fs::remove_all(dir); }
};

class NumericKeyTest : public ::testing::Test, public KeyDir {
protected:
    void SetUp() override { makeDir("numeric"); }
    void TearDown() override { fs::remove_all(dir); }
};

TEST_P(IndexKeyTest, KeyTextGivesTheStoredKey) {
    const KeyCase& kc = GetParam();
    fs::path file = dir / "t.dbf";
    Table::create(file, kc.structure);
    auto t = Table::open(file, table::OpenMode::Exclusive);
    ASSERT_TRUE(t);
    ExprRef key = expr::compile(kc.keyText);
    for (const Rec& r : kc.records) {
        ASSERT_TRUE(t->appendBlank());
        // Fields the record does not list stay as appendBlank left them; xaaufauf, for example,
        // sets neither RN nor ZEILE.
        for (const auto& [name, v] : r.fields) t->put(name, v);
        // The key must be evaluated inside the table's area, or its field names would have no
        // record to refer to. The record just appended is the current one.
        Value got = t->evalHere([&] { return key->eval(); });
        EXPECT_EQ(got.str(), r.key) << kc.keyText;
    }
    table::IndexOptions opt;
    opt.descending = kc.descending;
    // The index is built once all records are there. It is also the order in force afterwards,
    // which the following checks, the seeks and the walk depend on.
    t->createIndex(dir / (std::string(kc.index) + ".ntx"), table::Expr(kc.keyText), opt);
    EXPECT_EQ(t->orderDescending(), kc.descending);
    EXPECT_EQ(t->orderKey(), kc.keyText);
    for (std::size_t i = 0; i < kc.records.size(); ++i) {
        EXPECT_TRUE(t->seek(Value(kc.records[i].key))) << kc.records[i].key;
        // records with equal keys: the seek stands on the first of them
        std::size_t first = i;
        // In xvvauf records 0 and 1 share the key "     703": for i = 1 the loop finds j = 0, so
        // the seek must stand on record 1 and not on record 2.
        for (std::size_t j = 0; j < i; ++j)
            if (kc.records[j].key == kc.records[i].key) first = std::min(first, j);
        EXPECT_EQ(t->recNo(), first + 1) << kc.records[i].key;
    }
    std::vector<std::string> want;
    for (const Rec& r : kc.records) want.push_back(r.key);
    // The expected order comes from the collation and not from the bytes, which would put
    // "ÄHRENWEG" behind "HAUPTSTR.". For a descending index the operands are swapped, which keeps
    // the comparison a strict ordering as stable_sort requires.
    std::stable_sort(want.begin(), want.end(), [&](const std::string& a, const std::string& b) {
        return kc.descending ? collation::compare(b, a) < 0 : collation::compare(a, b) < 0;
    });
    std::vector<std::string> walked;
    // The key is computed anew from each record reached, so a record standing at the wrong place
    // in the index shows up as a key out of order.
    for (t->goTop(); !t->eof(); t->skip()) walked.push_back(t->evalHere([&] { return key->eval(); }).str());
    EXPECT_EQ(walked, want);
    // Opened again by file name, the key text stored in the file compiles under the restricted set.
    t->clearIndexes();
    // Only the path is passed this time. Key text and direction have to come from the file, so the
    // second walk also proves that a descending index stays descending.
    t->addIndex(dir / (std::string(kc.index) + ".ntx"));
    EXPECT_EQ(t->verifyIndexes(), "");
    walked.clear();
    for (t->goTop(); !t->eof(); t->skip()) walked.push_back(t->evalHere([&] { return key->eval(); }).str());
    EXPECT_EQ(walked, want);
    // Closed before TearDown deletes the directory with the table and index files in it.
    t->close();
}

// A key that is a bare numeric field ("auftrnr" of xadran) is the number itself.
TEST_F(NumericKeyTest, NumericFieldKey) {
    fs::path file = dir / "adran.dbf";
    Table::create(file, {{"AUFTRNR", 'N', 6, 0}});
    auto t = Table::open(file, table::OpenMode::Exclusive);
    ASSERT_TRUE(t);
    // Chosen so that number and text order differ: as unpadded texts 250001 would come first and 7
    // last.
    for (int nr : {31, 7, 250001}) {
        ASSERT_TRUE(t->appendBlank());
        t->put("AUFTRNR", n(nr, 6));
    }
    t->createIndex(dir / "xadran.ntx", table::Expr("auftrnr"));
    std::vector<double> walked;
    for (t->goTop(); !t->eof(); t->skip()) walked.push_back(t->get("AUFTRNR").num());
    EXPECT_EQ(walked, (std::vector<double>{7, 31, 250001}));
    // The seek value is a number too. 31 was appended first, hence record 1, although it is second
    // in the index.
    EXPECT_TRUE(t->seek(n(31, 6)));
    EXPECT_EQ(t->recNo(), 1u);
    t->close();
}

class StoredKeyTest : public ::testing::Test, public KeyDir {
protected:
    void SetUp() override { makeDir("stored"); }
    void TearDown() override { fs::remove_all(dir); }
};

// An index file whose key text calls a routine of the program, reads variables or runs a macro is
// refused when opened, with the check-run message, and nothing of its text runs.
TEST_F(StoredKeyTest, KeyNeedingMoreThanFieldsAndValueFunctionsIsRefused) {
    // Static so that the lambda can reach it without a capture, and so that it outlives this
    // function should the registered routine do so.
    static int programCalls = 0;
    routines::add("T_TABELLENLEEREN", [](Args&) {
        ++programCalls;
        return Value();
    });
    // Must stand before the declaration, so that cTeil belongs to this scope and ends with the
    // test.
    PrivateScope scope;
    vars::declarePrivate("cTeil", Value("name"));
    fs::path file = dir / "t.dbf";
    Table::create(file, {{"NAME", 'C', 10, 0}});
    auto t = Table::open(file, table::OpenMode::Exclusive);
    ASSERT_TRUE(t);
    ASSERT_TRUE(t->appendBlank());
    t->put("NAME", Value("Adler"));
    // Each text reaches beyond the fields in a different way: a routine call, a macro, a memory
    // variable and a code block.
    const char* keys[] = {
        "NAME+IIF(VALTYPE(T_TABELLENLEEREN())==\"U\",\"\",\"\")",
        "&cTeil",
        "NAME+M->cTeil",
        "Upper(Eval({|| NAME}))",
    };
    for (const char* k : keys) {
        // The program itself may build such an index; only the text read back is refused.
        t->createIndex(dir / "xname.ntx", table::Expr(k));
        t->clearIndexes();
        // Building the index has evaluated the key and may have called the routine. The count
        // starts again here, so that it covers just the opening and the save below.
        programCalls = 0;
        try {
            t->addIndex(dir / "xname.ntx");
            // Reached only when addIndex did not throw; the loop then still goes on to the next
            // key text.
            ADD_FAILURE() << k << ": accepted";
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.info().genCode, gen::Corruption) << k;
            EXPECT_EQ(e.info().description, "Indexdatei beschädigt: Schlüsselausdruck nicht zulässig - bitte Prüflauf starten")
                << k;
            EXPECT_NE(e.info().filename.find("xname.ntx"), std::string::npos) << k;
        }
        // A refused index must not stay attached to the table, or the save that follows would
        // evaluate its key.
        EXPECT_EQ(t->orderCount(), 0) << k;
        t->put("NAME", Value("Zorn"));  // a save computes the keys of the open indexes
        t->commit();
        EXPECT_EQ(programCalls, 0) << k;
    }
    t->close();
}

// The index name becomes part of the test name, so it has to be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Catalogue, IndexKeyTest, ::testing::ValuesIn(catalogue()),
                         [](const auto& info) { return std::string(info.param.index); });

}  // namespace
}  // namespace qvrx
