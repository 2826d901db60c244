/*
 * Runs the settings loader against real table files and checks the result through the variable
 * store. The fixture writes a complete settings table before each case; a case that needs other
 * contents writes the table again and then calls EUROV, which reads the file anew on each load.
 * Some cases go on to release the variables, narrow the table, damage or remove it, or hold it
 * open elsewhere, to follow the loader on its less usual paths. The scrambling of the code words
 * is also checked on its own, character by character.
 */
#include "state/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <fstream>

#include "data/data_testhelper.h"
#include "data/schema.h"
#include "platform/core/codepage.h"
#include "platform/core/error.h"
#include "platform/core/utf8.h"
#include "platform/expr/expr.h"
#include "platform/expr/vars.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/os/drives.h"
#include "platform/os/files.h"
#include "platform/os/programend.h"
#include "data/opener.h"
#include "platform/core/dates.h"
#include "platform/term/console.h"

namespace qvrx {
namespace {

class SettingsTest : public qvrx::testing::DriveCTest {
protected:
    void SetUp() override {
        DriveCTest::SetUp();
        std::filesystem::create_directories(xotr());
        // A fixed width makes nV and the default font independent of the machine: 1024 / 800 is
        // 1.28, which selects "10.Arial".
        setDesktopWidthForSettings(1024);
        write({});
    }
    void TearDown() override {
        // The override outlives the fixture, so it is handed back here.
        setDesktopWidthForSettings(0);
        DriveCTest::TearDown();
    }
    // Writes the settings table with a plain record plus the given field values.
    void write(const std::vector<std::pair<std::string, Value>>& values, const std::string& file = "MWSTDAT") {
        // The layout comes from the program's own schema, so expected texts with trailing blanks
        // follow the real field widths.
        table::Structure s;
        for (const auto& f : data::tableStructure("MWSTDAT")) s.push_back({f.name, f.type, f.len, f.dec});
        auto p = table::resolveTableName("C:\\XOTR\\" + file, ".dbf");
        table::Table::create(p, s);
        auto t = table::Table::open(p, table::OpenMode::Exclusive);
        t->appendBlank();
        const std::vector<std::pair<std::string, Value>> base{
            {"DATVER", Value("C:\\XOTR\\")}, {"NETVER", Value("M:\\XOTR\\")}, {"OBVER", Value("OB")},
            {"TEXTPROG", Value("soffice")},   {"SYSTEM", Value("16")},         {"LOC_OR_NET", Value("L")},
            {"DMEU", Value("E")},             {"FAKTOR", Value(1.95583)},      {"SCHL_VOLL", Value(19.0)},
            {"SCHL_HALB", Value(7.0)},        {"KTO1", Value("W")},            {"KTO2", Value("B")},
            {"KTO3", Value("N")},             {"KTO4", Value("W")},            {"KTO5", Value("GR+")},
            {"KTO6", Value("B")},             {"F08", Value("12 10")},         {"F09", Value("1")},
            {"F10", Value("LPTA")},           {"F11", Value("HP")},            {"F12", Value("x")},
            {"PUBAUF", Value("123456")},
        };
        for (const auto& [f, v] : base) t->put(f, v);
        // Written after the base values, so that a field given by the case wins over the one in
        // the plain record.
        for (const auto& [f, v] : values) t->put(f, v);
        // Must be closed before EUROV runs: a table still held exclusively makes the opener ask a
        // question instead of loading.
        t->close();
    }
    static std::string text(const char* name) { return vars::get(name).str(); }
    static double num(const char* name) { return vars::get(name).num(); }
};

TEST_F(SettingsTest, EveryVariableFromTheRecordAndTheStartValues) {
    EUROV();
    EXPECT_EQ(text("cDatver"), "C:\\XOTR\\");
    EXPECT_EQ(text("cNetver"), "M:\\XOTR\\");
    EXPECT_EQ(text("cOBver"), "OB");
    EXPECT_EQ(text("cTextProg"), "soffice");
    EXPECT_EQ(text("cComCom"), "");
    EXPECT_EQ(text("cLPTSCR"), "S");
    EXPECT_EQ(text("cBriefKopf"), "n");
    EXPECT_DOUBLE_EQ(num("zschl_voll"), 19);
    EXPECT_DOUBLE_EQ(num("zschl_halb"), 7);
    EXPECT_DOUBLE_EQ(num("xfaktor"), 1.95583);
    EXPECT_EQ(text("xdmeu"), "E");
    EXPECT_EQ(text("cLon"), "L");
    EXPECT_EQ(text("cFarbe"), "W  /B  ,N  /W  ,,,GR+/B  ");  // fields as stored, blanks included
    EXPECT_EQ(text("cSystem"), "16");
    EXPECT_EQ(text("cLPT"), "LPTA");
    EXPECT_EQ(text("cDrucker"), "HP");
    EXPECT_EQ(vars::get("aFonts").arrayLen(), 0u);
    EXPECT_DOUBLE_EQ(num("nPpZ"), 12);
    EXPECT_DOUBLE_EQ(num("nPpS"), 10);
    EXPECT_DOUBLE_EQ(num("nPoffX"), 100);
    EXPECT_DOUBLE_EQ(num("nPoffY"), 100);
    EXPECT_FALSE(vars::get("lSeiteleer").logical());
    EXPECT_EQ(text("cPubAuf"), "123456");
    EXPECT_EQ(text("cF09"), "1         ");
    EXPECT_EQ(text("cF12"), "x         ");
    EXPECT_EQ(text("CRLF"), "\r\n");
    // 1024 pixels divided by 800.
    EXPECT_DOUBLE_EQ(num("nV"), 1.28);
    EXPECT_DOUBLE_EQ(num("nFeldBGFarbe"), 3);
    EXPECT_DOUBLE_EQ(num("nBGFarbe"), -2);
    EXPECT_EQ(text("cBFont"), "10.Arial");
    EXPECT_DOUBLE_EQ(num("nTracking"), 1);
    EXPECT_DOUBLE_EQ(num("nAufSperre"), 0);
    EXPECT_FALSE(vars::get("lDirektDruck").logical());
    // The field is 11 characters wide and blanks are not shifted, so an empty code word reads as
    // 11 blanks.
    EXPECT_EQ(text("cCodewort1"), std::string(11, ' '));
    EXPECT_EQ(text("qOxuzcqqx8"), std::string(11, ' '));
    EXPECT_EQ(text("cCodewortm"), std::string(11, ' '));
    // Declared without a value: they read .F.
    for (const char* n : {"cCodewort", "oPrinterPS", "oFont", "za05", "cF05", "cF14"}) {
        EXPECT_TRUE(vars::exists(n)) << n;
        EXPECT_FALSE(vars::get(n).logical()) << n;
    }
    EXPECT_FALSE(table::areas().used());  // the settings table is closed again
}

TEST_F(SettingsTest, CurrencyPairsFollowTheLeadingCurrency) {
    struct Case {
        const char* dmeu;
        bool dmLeads;
    } cases[] = {{"D", true}, {"E", false}, {" ", false}, {"d", false}};
    // Just a capital "D" lets DM lead; a blank or a small "d" counts as EUR.
    for (const auto& c : cases) {
        write({{"DMEU", Value(c.dmeu)}});
        EUROV();
        for (const auto& p : currencyPairs()) {
            EXPECT_EQ(text(p.first), c.dmLeads ? p.dm : p.eur) << c.dmeu << " " << p.first;
            EXPECT_EQ(text(p.second), c.dmLeads ? p.eur : p.dm) << c.dmeu << " " << p.second;
        }
    }
    // The last case of the loop was "d", so EUR leads in the checks up to the next write.
    EXPECT_EQ(text("w_g"), "EUR");
    EXPECT_EQ(text("b_g"), "betrageu");
    EXPECT_EQ(text("b_gh"), "betrag");
    EXPECT_EQ(settings().leading("p_b_g"), "pol_betreu");
    // EUR leads, so the other field of the pair is the DM one.
    EXPECT_EQ(settings().other("v_p"), "vk_pr");
    write({{"DMEU", Value("D")}});
    EUROV();
    EXPECT_EQ(text("w_g"), "DM ");
    EXPECT_EQ(text("r_b_2h"), "rechbtr2eu");
}

TEST_F(SettingsTest, PrinterRouteKindAndSystemNumber) {
    // The rows probe the prefix tests: "XLPT" contains LPT but does not begin with it, and "lpta"
    // and "hp" fail on their case, so the start values stay. System number "1" needs a capital
    // "N"; a small "n" leaves the 16 of the record.
    struct Case {
        const char* f10;
        const char* f11;
        const char* lon;
        const char* lpt;
        const char* drucker;
        const char* system;
    } cases[] = {
        {"LPTA", "HP", "L", "LPTA", "HP", "16"},
        {"lpta", "EP", "N", "LPT1", "EP", "1"},
        {"PRN", "HPLJ 4", "n", "LPT1", "HPLJ 4", "16"},
        {"LPT2", "EPSON", "O", "LPT2", "EPSON", "16"},
        {"", "hp", "", "LPT1", "HP", "16"},
        {"XLPT", "XX", "X", "LPT1", "HP", "16"},
    };
    for (const auto& c : cases) {
        write({{"F10", Value(c.f10)}, {"F11", Value(c.f11)}, {"LOC_OR_NET", Value(c.lon)}});
        EUROV();
        EXPECT_EQ(text("cLPT"), c.lpt) << c.f10;
        EXPECT_EQ(text("cDrucker"), c.drucker) << c.f11;
        EXPECT_EQ(text("cSystem"), c.system) << c.lon;
    }
}

TEST_F(SettingsTest, DialogColoursAndFont) {
    // z7, z8 and z9 go into BFONT, FOKUSFARBE and BGFARBE; field and back are the expected
    // nFeldBGFarbe and nBGFarbe. In the fourth row 5 and 7 add up to 12, so colours and font are
    // all taken from the record.
    struct Case {
        const char* z7;
        const char* z8;
        const char* z9;
        int width;
        const char* font;
        double field, back;
    } cases[] = {
        {"10.Arial", "3", "-2", 1024, "10.Arial", 3, -2},
        {"12", "3", "-2", 1024, "12.Times New Roman", 3, -2},
        {"Courier", "3", "-2", 1024, " 0.Times New Roman", 3, -2},
        {"9.Arial Fett", "5", "7", 1024, "9.Arial Fett", 5, 7},
        {"10.Arial", "2", "-2", 1024, "10.Arial", 3, -2},   // sum 0: start values
        {"12.Arial", "2", "-2", 800, "8.Arial", 3, -2},     // sum 0 on an 800 pixel desktop
        {"", "", "", 800, "8.Arial", 3, -2},
    };
    for (const auto& c : cases) {
        // Has to come before EUROV, which works out the scale and the default font while loading.
        setDesktopWidthForSettings(c.width);
        write({{"BFONT", Value(c.z7)}, {"FOKUSFARBE", Value(c.z8)}, {"BGFARBE", Value(c.z9)}});
        EUROV();
        EXPECT_EQ(text("cBFont"), c.font) << c.z7;
        EXPECT_DOUBLE_EQ(num("nFeldBGFarbe"), c.field) << c.z8;
        EXPECT_DOUBLE_EQ(num("nBGFarbe"), c.back) << c.z9;
    }
    // The code-word fields no longer carry the look: a font and colours there are code words only.
    setDesktopWidthForSettings(1024);
    write({{"BFONT", Value("")}, {"FOKUSFARBE", Value("")}, {"BGFARBE", Value("")},
           {"ZCODEWORT7", Value("12.Arial")}, {"ZCODEWORT8", Value("7")}, {"ZCODEWORT9", Value("5")}});
    EUROV();
    EXPECT_EQ(text("cBFont"), "10.Arial");
    EXPECT_DOUBLE_EQ(num("nFeldBGFarbe"), 3);
    EXPECT_DOUBLE_EQ(num("nBGFarbe"), -2);
    // The field is 20 characters wide: 8 of text and 12 blanks. The text was stored unscrambled,
    // so the loader's shift turns it into something else, and the same shift gives the expected
    // value.
    EXPECT_EQ(text("cCodewort7"), ENTKEY("12.Arial" + std::string(12, ' ')));
}

TEST_F(SettingsTest, ARecordWithoutTheLookFieldsKeepsTheStartValues) {
    // A settings table from before the look had its own fields, holding colours in the code words.
    write({{"ZCODEWORT7", Value("12.Arial")}, {"ZCODEWORT8", Value("7")}, {"ZCODEWORT9", Value("5")}});
    {
        table::Structure old;  // the layout without the look fields
        auto t = table::Table::open(os::resolvePath("C:\\XOTR\\MWSTDAT.DBF"), table::OpenMode::Exclusive);
        // Copies the layout field by field and drops the three look fields, so everything else
        // keeps its type and width.
        for (const auto& f : t->structure())
            if (f.name != "BGFARBE" && f.name != "FOKUSFARBE" && f.name != "BFONT") old.push_back(f);
        // Closed here because the same file is read again by appendFrom() and then removed.
        t->close();
        const auto side = xotr() / "alt.dbf";
        table::Table::create(side, old);
        auto a = table::Table::open(side, table::OpenMode::Exclusive);
        // Carries the record over into the narrower table, code words included.
        a->appendFrom(os::resolvePath("C:\\XOTR\\MWSTDAT.DBF"));
        a->close();
        // The old file goes first, then the narrower one takes over its name; both tables are
        // closed by now.
        std::filesystem::remove(os::resolvePath("C:\\XOTR\\MWSTDAT.DBF"));
        std::filesystem::rename(side, xotr() / "MWSTDAT.DBF");
    }
    setDesktopWidthForSettings(1024);
    EUROV();
    // Had the code words been read as the look, 7 and 5 would add up to more than 0 and give
    // "12.Arial" with those colours. The start values show that they were not.
    EXPECT_EQ(text("cBFont"), "10.Arial");
    EXPECT_DOUBLE_EQ(num("nFeldBGFarbe"), 3);
    EXPECT_DOUBLE_EQ(num("nBGFarbe"), -2);
}

TEST_F(SettingsTest, TheEditionNameOfTheRecord) {
    write({{"PROGNAME", Value(" QVRX.EXE ")}});
    EUROV();
    // Blanks are cut on both sides, unlike the path fields, which lose just the trailing ones.
    EXPECT_EQ(text("cProgName"), "QVRX.EXE");
    write({});
    EUROV();
    EXPECT_EQ(text("cProgName"), "");
    // A record the check run has not widened yet leaves it to the program's file name.
    write({{"PROGNAME", Value("QVRX.EXE")}});
    // The record held a name until the field was dropped, so the empty text below comes from the
    // missing field and not from a blank one.
    testing::rewriteSettingsTableWithout({"PROGNAME"});
    EUROV();
    EXPECT_EQ(text("cProgName"), "");
}

TEST_F(SettingsTest, PrintSteps) {
    // The numbers sit at positions 1 to 2 and 4 to 5, so " 8  5" splits into " 8" and " 5".
    // Letters and an empty field count as 0.
    for (auto [f08, z, s] : {std::tuple{"12 10", 12, 10}, {"", 0, 0}, {" 8  5", 8, 5}, {"ab cd", 0, 0}}) {
        write({{"F08", Value(f08)}});
        EUROV();
        EXPECT_DOUBLE_EQ(num("nPpZ"), z) << f08;
        EXPECT_DOUBLE_EQ(num("nPpS"), s) << f08;
    }
}

TEST_F(SettingsTest, CodeWordsAreUnscrambledAtTheirFieldWidth) {
    // The words are padded to the 11 characters of their fields, because the loader hands them
    // back untrimmed. The neighbouring word 2 is left empty and must stay blank.
    write({{"ZCODEWORT", Value(VERKEY("CHEF       "))},
           {"ZCODEWORT1", Value(VERKEY("EINS       "))},
           {"ZCODEWORT3", Value(VERKEY("DREI       "))},
           {"ZCODEWORTS", Value(VERKEY("SYS        "))},
           {"ZCODEWORTP", Value(VERKEY("PRUEF      "))}});
    EUROV();
    EXPECT_EQ(text("cCodewortm"), "CHEF       ");
    EXPECT_EQ(text("cCodewort1"), "EINS       ");
    EXPECT_EQ(text("qOxuzcqqx8"), "DREI       ");
    EXPECT_EQ(text("cCodeworts"), "SYS        ");
    EXPECT_EQ(text("cCodewortp"), "PRUEF      ");
    EXPECT_EQ(text("cCodewort2"), std::string(11, ' '));
}

// The general code word is an installation setting; its default is the word the program always
// accepted, and the menus' code-word prompt grants on it.
TEST_F(SettingsTest, GeneralCodeWordIsASettingWithTheFormerWordAsDefault) {
    unsetenv("QVRX_CODEWORT_F");
    EUROV();
    EXPECT_EQ(text("cCodewortf"), "KLAMBROTEXU");
    // The small letters and the trailing blank are deliberate: the value is trimmed on the right
    // and put in upper case, which gives "GEHEIM".
    setenv("QVRX_CODEWORT_F", "geheim ", 1);
    EUROV();
    EXPECT_EQ(text("cCodewortf"), "GEHEIM");
    // The environment belongs to the whole process, so a value left behind would change what later
    // loads put into cCodewortf.
    unsetenv("QVRX_CODEWORT_F");
}

TEST_F(SettingsTest, Scrambling) {
    EXPECT_EQ(VERKEY(""), "");
    EXPECT_EQ(ENTKEY(""), "");
    EXPECT_EQ(VERKEY("    "), "    ");
    EXPECT_EQ(VERKEY("A"), "N");
    EXPECT_EQ(ENTKEY("N"), "A");
    EXPECT_EQ(VERKEY(" A B "), " N O ");
    // "-" is code 45, and 45 - 13 is 32, the blank. Unscrambling can therefore produce a blank
    // from another character.
    EXPECT_EQ(ENTKEY("-"), " ");
    // Capital letters, codes 65 to 90, move to 78 to 103, and the digits, 48 to 57, move to 61 to
    // 70. Neither range reaches 32, so such a word does not gain a blank when scrambled.
    for (char c = 'A'; c <= 'Z'; ++c) EXPECT_NE(VERKEY(std::string(1, c)), " ");
    for (char c = '0'; c <= '9'; ++c) EXPECT_NE(VERKEY(std::string(1, c)), " ");
    // Round trip for every code from 0 to 242, except 19, which scrambles into a blank.
    for (int code = 0; code <= 242; ++code) {
        // Up to 242 the shifted code is at most 255, so nothing in this loop wraps round to the
        // start of the code page.
        std::string ch;
        utf8::append(ch, cp::toUnicode(static_cast<unsigned char>(code), cp::CodePage::Cp850));
        // The umlaut takes more than one byte in UTF-8, so the lengths below are compared in
        // characters and not in bytes.
        const std::string word = "X" + ch + "Ü ";
        const std::string scrambled = VERKEY(word);
        EXPECT_EQ(utf8::length(scrambled), utf8::length(word)) << code;
        // 19 + 13 is 32: the result is a blank, which ENTKEY leaves as it is, so this code cannot
        // come back.
        if (code == 19) {
            EXPECT_EQ(utf8::sub(scrambled, 1, 1), " ");
        } else if (code != 32) {
            EXPECT_EQ(ENTKEY(scrambled), word) << code;
        }
    }
    EXPECT_EQ(ENTKEY(VERKEY("Grün-Weiß 7")), "Grün-Weiß 7");
}

TEST_F(SettingsTest, ReleaseAllThenTheLoaderRestoresEverything) {
    EUROV();
    // Two variables without a start value and two with one are changed by name; the second load
    // must treat the two kinds differently.
    vars::set("cCodewort", Value("EINS"));
    vars::set("za05", Value("Kopf"));
    vars::set("nTracking", Value(0));
    vars::set("cLPTSCR", Value("P"));
    EUROV();
    EXPECT_EQ(text("cCodewort"), "EINS");  // no start value: kept
    EXPECT_EQ(text("za05"), "Kopf");
    EXPECT_DOUBLE_EQ(num("nTracking"), 1);  // start value: reset
    EXPECT_EQ(text("cLPTSCR"), "S");

    // Releasing makes the names absent but does not unbind the slots. The next EUROV therefore
    // declares and fills them again without binding.
    vars::releaseAll();
    EXPECT_FALSE(vars::exists("cDatver"));
    EXPECT_FALSE(vars::exists("b_g"));
    // An absent variable raises through the slot as well as through expression text, so neither
    // side silently gets an empty value.
    EXPECT_THROW(settings().cDatver.get(), RuntimeError);
    EXPECT_THROW(expr::evaluate("cDatver"), RuntimeError);
    EUROV();
    EXPECT_EQ(text("cDatver"), "C:\\XOTR\\");
    EXPECT_EQ(settings().cDatver.get(), "C:\\XOTR\\");
    EXPECT_EQ(text("b_g"), "betrageu");
    EXPECT_EQ(expr::evaluate("cLPT + cDrucker").str(), "LPTAHP");
    EXPECT_FALSE(vars::get("cCodewort").logical());  // declared again, without a value
    EXPECT_FALSE(vars::get("za05").logical());
}

TEST_F(SettingsTest, ALeftOpenTableInTheCurrentAreaIsClosed) {
    // Area 3 instead of the first one shows that the loader works in whatever area is current,
    // closes the table there and leaves the selection alone.
    table::areas().select(3);
    ASSERT_TRUE(table::areas().use("C:\\XOTR\\MWSTDAT"));
    EUROV();
    EXPECT_FALSE(table::areas().used(3));
    EXPECT_EQ(table::areas().selected(), 3);
}

TEST_F(SettingsTest, ADamagedTableIsReplacedByItsRepairCopy) {
    // The repair copy carries another data path than the plain record, so the value read
    // afterwards tells which file was used.
    write({{"DATVER", Value("C:\\DATEN\\")}}, "mwstdat_orig");
    std::filesystem::remove(xotr() / "MWSTDAT.dbf");
    // The stream is a temporary and is closed at the end of the statement, so the damaged contents
    // are on disk before the loader opens the file.
    std::ofstream(xotr() / "MWSTDAT.dbf") << "kaputt";
    EUROV();
    EXPECT_EQ(text("cDatver"), "C:\\DATEN\\");
    EXPECT_FALSE(table::areas().used());
    // The repaired table opens by itself the next time.
    EUROV();
    EXPECT_EQ(text("cDatver"), "C:\\DATEN\\");
}

TEST_F(SettingsTest, VersionDateOfTheRunningExecutableWhenNoProgramFileIsThere) {
    // The test executable has a name of its own, so "C:\\XOTR\\QVRX.EXE" names no file here.
    ASSERT_FALSE(os::exists("C:\\XOTR\\QVRX.EXE"));
    EUROV();
    const auto own = os::programFileTimes();
    // Stops the case here when there are no file times, since the next line reads through the
    // result.
    ASSERT_TRUE(own);
    EXPECT_EQ(text("cVersionsDatum"), dtoc(own->writeDate));
}

TEST_F(SettingsTest, MissingTableAndRepairCopyReachTheErrorHandler) {
    std::filesystem::remove(xotr() / "MWSTDAT.dbf");
    int seen = 0;
    // The loader's first attempt runs under its own trap; the attempt after the copy does not, and
    // its error is the one expected here. Break turns it into the RuntimeError checked below.
    ErrorBlockScope block([&](const ErrorInfo&) {
        ++seen;
        return ErrorAction::Break;
    });
    EXPECT_THROW(EUROV(), RuntimeError);
    EXPECT_GE(seen, 1);
}

TEST_F(SettingsTest, MarkerVersionDateAndPrinterCounters) {
    std::ofstream(xotr() / "QVRX.EXE") << "program";
    // Forty days back, so that a loader taking today's date would fail the comparison.
    const auto stamp = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 40);
    std::filesystem::last_write_time(xotr() / "QVRX.EXE", stamp);
    // Starts away from zero, so that the zeros at the end prove that the loader reset the
    // counters.
    term::console().setPrc(5, 7);
    write({{"DMEU", Value("D")}, {"LOC_OR_NET", Value("N")}});
    EUROV();
    // The marker joins currency and working mode, three characters from row 1, column 76.
    EXPECT_EQ(term::console().screen().text(1, 76, 3), "D/N");
    EXPECT_EQ(text("cVersionsDatum"), dtoc(os::fileTimes("C:\\XOTR\\QVRX.EXE")->writeDate));
    EXPECT_EQ(text("cVersionsDatum").size(), 10u);
    EXPECT_EQ(term::console().prow(), 0);
    EXPECT_EQ(term::console().pcol(), 0);
}

TEST_F(SettingsTest, TableHeldByAnotherWorkstationAsksAndNoEndsTheProgram) {
    // Held exclusively for the whole case, which makes the loader's shared open fail while the
    // file itself is sound.
    auto other = table::Table::open(table::resolveTableName("C:\\XOTR\\MWSTDAT", ".dbf"), table::OpenMode::Exclusive);
    ASSERT_TRUE(other);
    std::vector<std::string> titles;
    auto previous = setYesNoQuestion([&](const std::string& title, const std::string&) {
        titles.push_back(title);
        // Answers No, which must end the program instead of trying again; the check for a single
        // title below relies on that.
        return false;
    });
    // With the capture in place the end of the program arrives as an exception, so the test
    // process goes on. The loader's own catch for a failed open must let it pass.
    os::ProgramEndCapture capture;
    EXPECT_THROW(EUROV(), os::ProgramEnded);
    // Puts the former question handler back, since the one above refers to a local list of this
    // case.
    setYesNoQuestion(previous);
    ASSERT_EQ(titles.size(), 1u);
    EXPECT_EQ(titles[0], "Datei C:\\XOTR\\mwstdat kann nicht geöffnet werden!");
    EXPECT_FALSE(other->eof());  // no repair copy was put over the held table
}

TEST_F(SettingsTest, CallableByName) {
    // The fixture does not register these routines, so the case does it before it calls them by
    // name.
    registerSettingsRoutines();
    EXPECT_EQ(expr::evaluate("ENTKEY(VERKEY('ABC '))").str(), "ABC ");
    expr::evaluate("EUROV()");
    EXPECT_EQ(text("cLPT"), "LPTA");
}

}  // namespace
}  // namespace qvrx
