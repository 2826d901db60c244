/*
 * Pins down which table structure each name yields, mostly by asking tableStructure() and
 * comparing the result with literal field definitions or with another table's structure. Some
 * tests sweep the lists from knownTables(), trackedTables() and installationTables(), so a table
 * added there is checked without a new test. The by-name tests for T-files and change logs compare
 * against transferStructure() and changeLogStructure(), whose own output is spelled out field by
 * field in a separate test. The tests share no state and can run in any order.
 */
#include "data/schema.h"

#include <gtest/gtest.h>

#include <set>

namespace qvrx::data {
namespace {

TEST(Schema, EveryKnownTableHasValidFields) {
    for (const auto& name : knownTables()) {
        SCOPED_TRACE(name);
        const Structure& s = tableStructure(name);
        // An empty structure ends the whole test here, so tables later in the list stay unchecked
        // until this one is mended; the EXPECT checks below carry on and report each bad field.
        ASSERT_FALSE(s.empty());
        std::set<std::string> seen;
        for (const auto& f : s) {
            SCOPED_TRACE(f.name);
            // insert() reports false in its second member when the name is already in the set. The
            // set is created afresh per table, so the same field name may appear in different
            // tables.
            EXPECT_TRUE(seen.insert(f.name).second) << "duplicate field";
            EXPECT_FALSE(f.name.empty());
            // The DBF field descriptor reserves 11 bytes for the name, the last one for the
            // terminating zero.
            EXPECT_LE(f.name.size(), 10u) << "DBF field names hold at most 10 characters";
            EXPECT_EQ(f.name, upperAscii(f.name));
            for (char c : f.name)
                EXPECT_TRUE((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_');
            switch (f.type) {
                case 'C':
                    EXPECT_GE(f.len, 1);
                    EXPECT_LE(f.len, 254);
                    EXPECT_EQ(f.dec, 0);
                    break;
                case 'N':
                    EXPECT_GE(f.len, 1);
                    EXPECT_LE(f.len, 19);
                    EXPECT_GE(f.dec, 0);
                    if (f.dec > 0) {
                        // The length counts the point and the decimals, and one digit must remain
                        // before the point. With 2 decimals the shortest valid length is 4, as in
                        // 9.99: 2 < 3 holds, while length 3 gives 2 < 2 and fails.
                        EXPECT_LT(f.dec, f.len - 1) << "room for the point";
                    }
                    break;
                case 'D':
                    EXPECT_EQ(f.len, 8);
                    EXPECT_EQ(f.dec, 0);
                    break;
                case 'L':
                    EXPECT_EQ(f.len, 1);
                    EXPECT_EQ(f.dec, 0);
                    break;
                case 'M':
                    EXPECT_EQ(f.len, 10);
                    EXPECT_EQ(f.dec, 0);
                    break;
                default:
                    ADD_FAILURE() << "unknown type " << f.type;
            }
        }
        // Starts at 1 because each DBF record begins with a one-byte deletion mark ahead of its
        // fields. The upper limit below comes from the 16-bit record length in the file header.
        int recordLength = 1;
        for (const auto& f : s) recordLength += f.len;
        EXPECT_LE(recordLength, 65535);
    }
}

TEST(Schema, TableNamesAreUniqueIgnoringCase) {
    std::set<std::string> seen;
    // Lookup ignores case, so two entries that differ only in case would compete for the same
    // name; folding to upper case makes such a pair collide here.
    for (const auto& name : knownTables()) EXPECT_TRUE(seen.insert(upperAscii(name)).second) << name;
}

TEST(Schema, LookupIgnoresCaseDirectoryAndExtension) {
    const Structure& best = tableStructure("best");
    ASSERT_FALSE(best.empty());
    for (const char* n : {"BEST", "Best", "best.dbf", "BEST.DBF", "C:\\XOTR\\best", "m:\\xotr\\Best.Dbf",
                          "/var/data/best.dbf"}) {
        // Compares addresses, not contents: each spelling must lead to the very same object. Equal
        // contents would prove less, since a twin such as "vbest" has the same fields as "best".
        EXPECT_EQ(&tableStructure(n), &best) << n;
    }
    EXPECT_EQ(&tableStructure("mwstdat"), &tableStructure("C:\\XOTR\\MWSTDAT.DBF"));
}

TEST(Schema, UnknownTablesGiveAnEmptyStructure) {
    // Near misses of valid names: a known name with a letter too many, a change log with one digit
    // or with letters in place of the two digits, a bare "t" with no table behind it, and an
    // ending or a directory that leaves no name at all.
    for (const char* n : {"", "nosuchtable", "bestx", "F1BEST", "FXXBEST", "t", ".dbf", "C:\\XOTR\\"}) {
        EXPECT_TRUE(tableStructure(n).empty()) << n;
        EXPECT_FALSE(isKnownTable(n)) << n;
    }
}

TEST(Schema, RequiredTablesAreKnown) {
    for (const char* n :
         {"best", "vv", "auftr", "arb", "art", "vers", "lzu", "txdat", "abest", "avv", "aauftr",
          "aarb", "gesamt", "serie", "folge", "term", "vbest", "vvv", "vauftr", "varb", "adran",
          "plzan", "qvrtexte", "mahnung", "AK_F_LOG", "VersMail", "MWSTDAT", "drubef", "kbbuch",
          "kbtext", "kbbetrag", "bl_1", "Bl_sfa", "Bl_v", "Bl_r", "Bl_rp", "blatt1", "AUFTR_B",
          "tbest", "tvv", "tauftr", "tvers", "tvbest", "gesauftr"}) {
        EXPECT_TRUE(isKnownTable(n)) << n;
    }
}

TEST(Schema, TwinsAndArchivesCopyTheirBaseTable) {
    const std::pair<const char*, const char*> pairs[] = {
        {"abest", "best"}, {"vbest", "best"},   {"gesauftr", "best"}, {"avv", "vv"},
        {"vvv", "vv"},     {"aauftr", "auftr"}, {"vauftr", "auftr"}, {"AUFTR_B", "auftr"},
        {"aarb", "arb"},   {"varb", "arb"},     {"Bl_sfa", "bl_1"},  {"vbestbak", "best"},
        {"C:\\XOTR\\mwstdat_orig.dbf", "MWSTDAT"}};
    // Here contents are compared, so a copy may be an object of its own. A field changed in a base
    // table but not in its twin or archive fails at this line.
    for (auto [copy, base] : pairs) EXPECT_EQ(tableStructure(copy), tableStructure(base)) << copy;
}

// Field positions that the change tracking relies on.
TEST(Schema, KeyFieldPositionsOfTrackedTables) {
    const Structure& vv = tableStructure("vv");
    // Index 22 is read below, so at least 23 fields must exist; the ASSERT stops the test before a
    // read past the end. More fields may follow behind BB without failing this check.
    ASSERT_GE(vv.size(), 23u);
    EXPECT_EQ(vv[0].name, "AUFTRNR");
    EXPECT_EQ(vv[22].name, "BB");
    EXPECT_EQ(vv[22].len, 2);

    const Structure& auftr = tableStructure("auftr");
    // Unlike vv, the count is exact: even a field appended at the end of auftr fails here.
    ASSERT_EQ(auftr.size(), 15u);
    EXPECT_EQ(auftr[0].name, "AUFTRNR");
    EXPECT_EQ(auftr[1].name, "KENNZ");
    EXPECT_EQ(auftr[2].name, "ZEILE");
    EXPECT_EQ(auftr[13].name, "RN");
    EXPECT_EQ(auftr[4].name, "ZUGR_Z_ST");

    const Structure& vers = tableStructure("vers");
    EXPECT_EQ(vers[0].name, "VERSKZ");
    EXPECT_EQ(vers[0].len, 5);

    const Structure& best = tableStructure("best");
    EXPECT_EQ(best[0], (FieldDef{"AUFTRNR", 'N', 6, 0}));
}

TEST(Schema, DrubefHasSixteenCharacterFieldsInTheirOrder) {
    const Structure& d = tableStructure("drubef");
    const char* const order[] = {"EP12P",  "EP14P",  "EPNORM", "HP12P",  "HP14P",  "HPNORM",
                                 "EPRES1", "EPRES2", "EPRES3", "EPRES4", "EPRES5", "HPRES1",
                                 "HPRES2", "HPRES3", "HPRES4", "HPRES5"};
    // The exact count keeps order[i] within its 16 entries in the loop below and also rejects an
    // extra field.
    ASSERT_EQ(d.size(), 16u);
    for (std::size_t i = 0; i < d.size(); ++i) {
        EXPECT_EQ(d[i].name, order[i]);
        EXPECT_EQ(d[i].type, 'C');
    }
    // Found by name in lower case although the fields are stored in upper case; by the order above
    // HPRES5 is at index 15 and EPRES5 at index 10.
    EXPECT_GE(d[fieldIndex(d, "hpres5")].len, 12);
    EXPECT_GE(d[fieldIndex(d, "epres5")].len, 12);
}

TEST(Schema, StatedWidths) {
    struct Case {
        const char* table;
        const char* field;
        FieldDef expected;
    };
    // The field name is looked up as spelled in the second column, then the whole definition is
    // compared, including the stored upper-case name. For N fields the length includes the point,
    // so N 7,2 holds values up to 9999.99.
    const Case cases[] = {
        {"arb", "TEXT11", {"TEXT11", 'C', 20, 0}},
        {"arb", "text16", {"TEXT16", 'C', 20, 0}},
        {"txdat", "txname", {"TXNAME", 'C', 6, 0}},
        {"folge", "txname", {"TXNAME", 'C', 6, 0}},
        {"kbtext", "txnr", {"TXNR", 'C', 2, 0}},
        {"kbbuch", "txnr", {"TXNR", 'C', 2, 0}},
        {"serie", "zeile", {"ZEILE", 'N', 4, 0}},
        {"art", "art_lei", {"ART_LEI", 'C', 6, 0}},
        {"art", "vk_preis", {"VK_PREIS", 'N', 8, 2}},
        {"lzu", "ekp", {"EKP", 'N', 7, 2}},
        {"serie", "vk_preu", {"VK_PREU", 'N', 7, 2}},
        {"vv", "verskz", {"VERSKZ", 'C', 5, 0}},
        {"best", "kzoffge", {"KZOFFGE", 'C', 2, 0}},
        {"best", "beerd_zeit", {"BEERD_ZEIT", 'N', 5, 2}},
        {"best", "jahre", {"JAHRE", 'N', 3, 0}},
        {"best", "notiz", {"NOTIZ", 'M', 10, 0}},
        {"mwstdat", "schl_voll", {"SCHL_VOLL", 'N', 5, 2}},
        {"mwstdat", "pubauf", {"PUBAUF", 'C', 6, 0}},
        {"mahnung", "mahn_art", {"MAHN_ART", 'C', 10, 0}},
        {"VersMail", "email", {"EMAIL", 'C', 80, 0}},
        {"AK_F_LOG", "zeit", {"ZEIT", 'C', 8, 0}},
        {"qvrtexte", "zbtxt6", {"ZBTXT6", 'C', 70, 0}},
        {"bl_1", "text", {"TEXT", 'C', 50, 0}},
    };
    for (const auto& c : cases) {
        const Structure& s = tableStructure(c.table);
        int i = fieldIndex(s, c.field);
        // A missing field gives -1, which must not be used as an index below. An unknown table
        // ends here as well, because its empty structure contains no field to find.
        ASSERT_GE(i, 0) << c.table << "." << c.field;
        EXPECT_EQ(s[i], c.expected) << c.table << "." << c.field;
    }
}

TEST(Schema, SettingsFieldsTheLoaderReads) {
    const Structure& m = tableStructure("MWSTDAT");
    for (const char* f : {"datver", "netver", "obver", "textprog", "comcom", "system", "loc_or_net",
                          "dmeu", "faktor", "schl_voll", "schl_halb", "kto1", "kto6", "f05", "f06",
                          "f08", "f09", "f10", "f11", "f12", "f13", "f14", "pubauf", "zcodewort",
                          "zcodewort1", "zcodewort9", "zcodeworts", "zcodewortp", "dfile1", "dfile5",
                          "abrief1", "abrief9", "unter1", "unter2", "beststr", "bestort", "bestkto",
                          "bestblz", "bestbank", "progname"}) {
        // EXPECT rather than ASSERT, so one run lists each missing settings field instead of only
        // the first.
        EXPECT_GE(fieldIndex(m, f), 0) << f;
    }
    // f08, f13 and f14 hold "rr cc" (row in characters 1-2, column in 4-5).
    for (const char* f : {"f08", "f13", "f14"}) EXPECT_GE(m[fieldIndex(m, f)].len, 5) << f;
    // The office number is stamped into TTUSER (2 characters).
    EXPECT_LE(m[fieldIndex(m, "system")].len, 2);
}

TEST(Schema, TransferAndChangeLogStructures) {
    const Structure& vv = tableStructure("vv");
    Structure t = transferStructure(vv);
    ASSERT_EQ(t.size(), vv.size() + 4);
    // The tracked fields keep their positions in the T-file, so an index valid for vv, such as 22
    // for BB, reaches the same field there.
    for (std::size_t i = 0; i < vv.size(); ++i) EXPECT_EQ(t[i], vv[i]);
    EXPECT_EQ(t[vv.size() + 0], (FieldDef{"TTDATUM", 'D', 8, 0}));
    EXPECT_EQ(t[vv.size() + 1], (FieldDef{"TTZEIT", 'C', 8, 0}));
    EXPECT_EQ(t[vv.size() + 2], (FieldDef{"TTUSER", 'C', 2, 0}));
    EXPECT_EQ(t[vv.size() + 3], (FieldDef{"TTFLAG", 'C', 20, 0}));

    // Takes the tracked table, not its T-file: the four tracking fields are added on the way.
    // Passing t instead would append them twice.
    Structure log = changeLogStructure(vv);
    ASSERT_EQ(log.size(), t.size() + 3);
    for (std::size_t i = 0; i < t.size(); ++i) EXPECT_EQ(log[i], t[i]);
    EXPECT_EQ(log[t.size() + 0], (FieldDef{"USERNAME", 'C', 30, 0}));
    EXPECT_EQ(log[t.size() + 1], (FieldDef{"PCNAME", 'C', 30, 0}));
    EXPECT_EQ(log[t.size() + 2], (FieldDef{"PCART", 'C', 1, 0}));
}

TEST(Schema, TFilesAndChangeLogsByName) {
    for (const auto& tracked : trackedTables()) {
        SCOPED_TRACE(tracked);
        const Structure& base = tableStructure(tracked);
        EXPECT_EQ(tableStructure("t" + tracked), transferStructure(base));
        EXPECT_EQ(tableStructure("T" + upperAscii(tracked) + ".DBF"), transferStructure(base));
        EXPECT_EQ(tableStructure("C:\\XOTR\\t" + tracked + "0"), transferStructure(base));
        // For "best" this asks for "3tbest": a digit in front of the T-file name does not change
        // the structure.
        EXPECT_EQ(tableStructure("3t" + tracked), transferStructure(base));
        EXPECT_EQ(tableStructure("T" + tracked + "_stapel"), transferStructure(base));
        EXPECT_EQ(tableStructure("TTFL\\F" + upperAscii(tracked) + ".DBF"), changeLogStructure(base));
    }
    const Structure bestLog = changeLogStructure(tableStructure("best"));
    // The two digits do not influence the structure; F12BEST here and f04best below both give the
    // log of best.
    EXPECT_EQ(tableStructure("TTFL\\F12BEST.DBF"), bestLog);
    EXPECT_EQ(tableStructure("m:\\xotr\\ttfl\\f04best"), bestLog);
    // This name does not contain the table name: FB_temp stands for the log of best, and FA_temp
    // below for that of auftr.
    EXPECT_EQ(tableStructure("C:\\XOTR\\FB_temp.dbf"), bestLog);
    EXPECT_EQ(tableStructure("TTFL\\F04AUFTR.DBF"), changeLogStructure(tableStructure("auftr")));
    EXPECT_EQ(tableStructure("C:\\XOTR\\FA_temp"), changeLogStructure(tableStructure("auftr")));
    EXPECT_EQ(tableStructure("TTFL\\F19VV.DBF"), changeLogStructure(tableStructure("vv")));
    EXPECT_EQ(tableStructure("TTFL\\FVERS.dbf"), changeLogStructure(tableStructure("vers")));
    EXPECT_EQ(tableStructure("TTFL\\FVBEST.dbf"), changeLogStructure(tableStructure("vbest")));
    // Only best, vv and auftr logs are divided by order number.
    EXPECT_TRUE(tableStructure("F12VERS").empty());
    // Memo of the case table: the case T-file and the case logs have a memo file too.
    EXPECT_TRUE(hasMemo(tableStructure("tbest")));
    // The memo field comes along from best, because derived structures take over the tracked
    // fields unchanged; vv has none, so its T-file has none either.
    EXPECT_TRUE(hasMemo(tableStructure("TTFL\\F12BEST")));
    EXPECT_FALSE(hasMemo(tableStructure("tvv")));
}

TEST(Schema, WorkCopiesByName) {
    EXPECT_EQ(tableStructure("auf3123456.dbf"), tableStructure("auftr"));
    // The name contains a blank, as a five-digit number padded to six places would produce, and
    // must still resolve.
    EXPECT_EQ(tableStructure("auf5 12345"), tableStructure("auftr"));
    // The prefix is "ver2" and the number 8639, not "ver" and 28639. In the same way "se86" below
    // is the prefix "se8" followed by 6.
    EXPECT_EQ(tableStructure("ver28639.dbf"), tableStructure("vv"));
    EXPECT_EQ(tableStructure("se86"), tableStructure("serie"));
    EXPECT_EQ(tableStructure("bl_kirche"), tableStructure("bl_1"));
    const Structure& ext = tableStructure("C:\\XOTR\\FExSTRU_best.DBF");
    ASSERT_EQ(ext.size(), 4u);
    EXPECT_EQ(ext[0].name, "FIELD_NAME");
}

TEST(Schema, MailMergeExport) {
    const Structure& best = tableStructure("best");
    const Structure& ex = tableStructure("C:\\XOTR\\_DB\\FEx_BEST.DBF");
    ASSERT_EQ(ex.size(), best.size());
    for (std::size_t i = 0; i < best.size(); ++i) {
        SCOPED_TRACE(best[i].name);
        EXPECT_EQ(ex[i].name, best[i].name);
        switch (best[i].type) {
            case 'N':
                // The decimals drop to 0 because a C field has none, while the length stays.
                // BEERD_ZEIT, N 5,2, becomes C 5, which still has room for 99.99 with its point.
                EXPECT_EQ(ex[i], (FieldDef{best[i].name, 'C', best[i].len, 0}));
                break;
            case 'D':
                // Ten characters fit a date with a four-digit year and two separators; the 8 of a
                // D field fit the digits alone.
                EXPECT_EQ(ex[i], (FieldDef{best[i].name, 'C', 10, 0}));
                break;
            default:
                EXPECT_EQ(ex[i], best[i]);
        }
    }
    // An export of an unknown table must come back empty and not fall back to some default
    // structure.
    EXPECT_TRUE(tableStructure("FEx_nosuch").empty());
    // The name starts with "FEx" like an export but lacks the underscore after it, so it must give
    // the four fixed description fields and not a converted copy of best.
    EXPECT_EQ(tableStructure("FExSTRU_best"), structureExtendedFields());
}

TEST(Schema, MemoTables) {
    // Besides best itself, its copies vbest and abest are listed, since they carry the same memo
    // field.
    for (const char* n : {"best", "vbest", "abest", "mahnung", "AK_F_LOG"})
        EXPECT_TRUE(hasMemo(tableStructure(n))) << n;
    for (const char* n : {"vv", "auftr", "arb", "VersMail", "MWSTDAT", "drubef", "kbbuch"})
        EXPECT_FALSE(hasMemo(tableStructure(n))) << n;
}

TEST(Schema, InstallationTablesAreKnownAndDistinct) {
    std::set<std::string> seen;
    auto list = installationTables();
    for (const auto& n : list) {
        EXPECT_TRUE(isKnownTable(n)) << n;
        // Distinctness is judged without regard to case, as in the lookup; a table listed under
        // two spellings would otherwise be created twice.
        EXPECT_TRUE(seen.insert(upperAscii(n)).second) << n;
    }
    // The set holds upper-case names, so these queries must be in upper case too. A lower-case
    // spelling in the VTEMP check would pass whatever the list contains.
    EXPECT_TRUE(seen.count("MWSTDAT"));
    EXPECT_TRUE(seen.count("DRUBEF"));
    EXPECT_TRUE(seen.count("TBEST"));
    EXPECT_FALSE(seen.count("VTEMP"));
}

TEST(Schema, FieldIndexIgnoresCase) {
    const Structure& s = tableStructure("AK_F_LOG");
    // Index 0 is a valid hit, so a result has to be compared with -1 or tested with >= 0, not used
    // as a truth value.
    EXPECT_EQ(fieldIndex(s, "datum"), 0);
    EXPECT_EQ(fieldIndex(s, "LogText"), 2);
    EXPECT_EQ(fieldIndex(s, "nothing"), -1);
}

}  // namespace
}  // namespace qvrx::data
