// The screen "Konfliktprotokoll" of menu 7: the conflict log listed on the screen, newest first,
// and printed; an empty log is said so.
#include <gtest/gtest.h>

#include <algorithm>

#include "exchange/conflictlog.h"
#include "exchange/merge_detail.h"
#include "platform/core/clock.h"
#include "platform/core/dates.h"
#include "output/output_testhelper.h"
#include "platform/core/codepage.h"
#include "platform/core/text.h"
#include "platform/os/files.h"
#include "platform/term/console.h"
#include "platform/term/input.h"
#include "state/settings.h"

namespace qvrx {
namespace {

using testing::ScriptedBoxMenu;

class ConflictScreenTest : public testing::OutputTest {
protected:
    void SetUp() override {
        OutputTest::SetUp();
        ScriptedBoxMenu::install();
        ScriptedBoxMenu::answers().clear();
        settings().cDatver.set("C:\\XOTR\\");
    }
    void TearDown() override {
        settings().cDatver.release();
        OutputTest::TearDown();
    }
    static void writeLog(const std::vector<std::string>& lines, bool earlierForm = false) {
        std::string text = "Tabelle;Schlüssel;Feld;geltender Wert;Büro;Datum;Zeit;Benutzer;verworfener Wert;Büro;Datum;"
                           "Zeit;Benutzer";
        text += earlierForm ? "\r\n" : ";entschieden in;am;um\r\n";
        for (const auto& l : lines) text += l + "\r\n";
        os::makeDirectory("C:\\XOTR\\TTFL");
        ASSERT_TRUE(os::writeTextFile("C:\\XOTR\\TTFL\\KONFLIKTE.TXT", text, cp::CodePage::Cp1252));
    }
    // The screen's rows from `from` on, up to the first empty row after `count` rows.
    std::vector<std::string> shown(int from, int count) {
        std::vector<std::string> out;
        for (int r = from; r < from + count; ++r) out.push_back(rTrim(scr_.text(r, 0, 79)));
        return out;
    }
    // A deletion decided at DU against an edit of OB, and a section of an invoice saved at OB and
    // at E; both decided at DU, the second after the first.
    const std::vector<std::string> kLines = {
        "best;0123456;NAME;gelöscht;18;03.03.2025;10:00:02;;Berg-Dorn;16;03.03.2025;10:00:01;bernd;18;04.03.2025;"
        "07:15:00",
        "auftr;0123456;Abschnitt III;1 Zeile: Grabstelle;19;03.03.2025;10:00:05;anna;2 Zeilen: Sarg Eiche massiv "
        "mit Beschlägen / Kissen;16;03.03.2025;10:00:04;;18;04.03.2025;07:15:09",
    };
    // The rows of the two decisions as the screen and the printed list show them, newest first.
    static std::vector<std::string> expectedRows(bool fresh) {
        const std::string mark = fresh ? "neu " : "    ";
        return {
            "    Fall / Brief / Adresse  Feld / Abschnitt    entschieden in, am, um",
            "               Büro Datum      Zeit     Benutzer     Wert",
            "",
            mark + "Rechnung 123456         Abschnitt III       DU   04.03.2025 07:15:09",
            "    gilt:      E    03.03.2025 10:00:05 anna         1 Zeile:",
            "                                                     Grabstelle",
            "    verworfen: OB   03.03.2025 10:00:04              2 Zeilen:",
            "                                                     Sarg Eiche massiv mit Besc",
            "                                                     hlägen",
            "                                                     Kissen",
            "",
            mark + "Fall 123456             NAME                DU   04.03.2025 07:15:00",
            "    gilt:      DU   03.03.2025 10:00:02              gelöscht",
            "    verworfen: OB   03.03.2025 10:00:01 bernd        Berg-Dorn",
        };
    }
};

// Offices by their codes, each column in its place, the lost section whole (one row per line),
// where and when each decision was made; marked new until the screen has shown it once.
TEST_F(ConflictScreenTest, TheLogIsListedNewestFirstInColumnsAndNewEntriesAreMarkedOnce) {
    writeLog(kLines);
    for (bool fresh : {true, false}) {
        ScriptedBoxMenu::answers().push_back(Value(1));
        keys("\r");  // the key at the end of the list
        KONFLIKTLISTE();
        EXPECT_EQ(rTrim(scr_.text(0, 0, 79)), "Konfliktprotokoll C:\\XOTR\\TTFL\\KONFLIKTE.TXT");
        EXPECT_EQ(shown(1, 14), expectedRows(fresh)) << (fresh ? "first showing" : "second showing");
        for (int r = 0; r < 25; ++r) EXPECT_LE(len(rTrim(scr_.text(r, 0, 80))), 79u) << r;
    }
    EXPECT_TRUE(spooledJobs().empty());
}

// A decision written after the screen was last shown is the only one marked new.
TEST_F(ConflictScreenTest, OnlyADecisionAddedAfterTheLastShowingIsMarkedNew) {
    writeLog({kLines[0]});
    ScriptedBoxMenu::answers().push_back(Value(1));
    keys("\r");
    KONFLIKTLISTE();
    writeLog(kLines);
    ScriptedBoxMenu::answers().push_back(Value(1));
    keys("\r");
    KONFLIKTLISTE();
    EXPECT_EQ(left(rTrim(scr_.text(4, 0, 79)), 24), "neu Rechnung 123456     ");
    EXPECT_EQ(left(rTrim(scr_.text(12, 0, 79)), 24), "    Fall 123456         ");
}

TEST_F(ConflictScreenTest, TheLogIsPrintedInTheSameColumns) {
    writeLog(kLines);
    ScriptedBoxMenu::answers().push_back(Value(2));
    KONFLIKTLISTE();
    const auto jobs = spooledJobs();
    ASSERT_EQ(jobs.size(), 1u);
    std::vector<std::string> printed;
    for (const auto& page : pagesOf(jobs[0]))
        for (const auto& row : page) printed.push_back(rTrim(cp::cp850ToUtf8(row)));  // the printer's code page
    const auto title = std::find(printed.begin(), printed.end(), "Konfliktprotokoll C:\\XOTR\\TTFL\\KONFLIKTE.TXT");
    ASSERT_NE(title, printed.end());
    const std::vector<std::string> body(title + 1, title + 1 + std::min<std::ptrdiff_t>(14, printed.end() - title - 1));
    EXPECT_EQ(body, expectedRows(true));
}

TEST_F(ConflictScreenTest, AnEmptyLogIsSaidSo) {
    ScriptedBoxMenu::answers().push_back(Value(1));
    keys("\r");
    KONFLIKTLISTE();
    EXPECT_EQ(scr_.text(10, 10, 38), "Es sind keine Konflikte protokolliert.");
    EXPECT_TRUE(spooledJobs().empty());
}

// A log of the earlier form: offices as numbers, no decision columns, and a decision whose time
// stamp held a line break and so was split over two lines: every decision is listed, the split
// one whole.
TEST_F(ConflictScreenTest, ALogOfTheEarlierFormIsListedWithTheSplitDecisionWhole) {
    writeLog({"best;0123456;VORNAME;Berg;18;03.03.2025;10:00:02;;Dorn;16;03.03.2025;10:00:01;bernd",
              "vers;AOK01;NAME1;Kasse Ost;16;03.03.2025;10:00", ":09;;Kasse West;19;03.03.2025;10:00:03;"},
             true);
    const auto entries = exchange::readConflictLog("C:\\XOTR\\TTFL\\KONFLIKTE.TXT");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].keptTime, "10:00 :09");
    EXPECT_EQ(entries[1].lostValue, "Kasse West");
    EXPECT_EQ(entries[1].lostOffice, "19");
    const auto rows = exchange::conflictRows(entries);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{
                           "    Adresse AOK01           NAME1",
                           "    gilt:      OB   03.03.2025 10:00 :09             Kasse Ost",
                           "    verworfen: E    03.03.2025 10:00:03              Kasse West"}));
}

// A value or stamp with a line break or a ";" is written so that it cannot split its line or
// shift a column, and is read back as it was; a decision merged again is not written twice.
TEST_F(ConflictScreenTest, NoTextSplitsALogLineAndADecisionIsWrittenOnce) {
    settings().cSystem.set("18");
    exchange::merging::ConflictLog log{"C:\\XOTR\\TTFL\\KONFLIKTE.TXT", {}, {}};
    const exchange::Stamp kept{"20250303", "10:00\r\n:02", 16, "an;na"};
    const exchange::Stamp lost{"20250303", "10:00:01", 19, "be\\rnd"};
    exchange::merging::logConflict(log, "best", "0123456", "BEMERKUNG", kept, Value(std::string("erste;\r\nzweite")),
                                   lost, Value(std::string("Dorn")));
    EXPECT_EQ(exchange::merging::writeConflictLog(log), std::make_pair(1, 0));
    EXPECT_EQ(exchange::merging::writeConflictLog(log), std::make_pair(0, 0));
    const auto text = os::readTextFile("C:\\XOTR\\TTFL\\KONFLIKTE.TXT", cp::CodePage::Cp1252);
    ASSERT_TRUE(text);
    EXPECT_EQ(std::count(text->begin(), text->end(), '\n'), 2);  // the heading and one decision
    const auto entries = exchange::readConflictLog("C:\\XOTR\\TTFL\\KONFLIKTE.TXT");
    ASSERT_EQ(entries.size(), 1u);
    const exchange::ConflictEntry& e = entries[0];
    EXPECT_EQ(e.keptValue, "erste;\r\nzweite");
    EXPECT_EQ(e.keptTime, "10:00\r\n:02");
    EXPECT_EQ(e.keptUser, "an;na");
    EXPECT_EQ(e.lostValue, "Dorn");
    EXPECT_EQ(e.lostUser, "be\\rnd");
    EXPECT_EQ(e.decidedOffice, "18");
    EXPECT_EQ(e.decidedDate, dtoc(clock::today()));
    settings().cSystem.release();
}

// A value of the tables' code page that the log's code page lacks (box drawing) is written as its
// stand-in, never as "?", and a decision merged again still matches the line written.
TEST_F(ConflictScreenTest, ABoxDrawingCharacterIsLoggedAsItsStandInOnce) {
    settings().cSystem.set("18");
    exchange::merging::ConflictLog log{"C:\\XOTR\\TTFL\\KONFLIKTE.TXT", {}, {}};
    const exchange::Stamp kept{"20250303", "10:00:02", 16, "anna"};
    const exchange::Stamp lost{"20250303", "10:00:01", 19, "bernd"};
    exchange::merging::logConflict(log, "best", "0123456", "BEMERKUNG", kept, Value(std::string("Grab \u2502 Reihe 4")),
                                   lost, Value(std::string("\u2554\u2550\u2557")));
    EXPECT_EQ(exchange::merging::writeConflictLog(log), std::make_pair(1, 0));
    EXPECT_EQ(exchange::merging::writeConflictLog(log), std::make_pair(0, 0));
    const auto entries = exchange::readConflictLog("C:\\XOTR\\TTFL\\KONFLIKTE.TXT");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].keptValue, "Grab | Reihe 4");
    EXPECT_EQ(entries[0].lostValue, "+=+");
    settings().cSystem.release();
}

// A case's name marked for deletion is logged as the deletion.
TEST_F(ConflictScreenTest, ADeletionMarkIsLoggedAsDeleted) {
    exchange::merging::ConflictLog log{"C:\\XOTR\\TTFL\\KONFLIKTE.TXT", {}, {}};
    exchange::merging::logConflict(log, "best", "0123456", "NAME", {"20250303", "10:00:02", 18, ""},
                                   Value(std::string("#Berg")), {"20250303", "10:00:01", 16, ""},
                                   Value(std::string("Berg-Dorn")));
    exchange::merging::writeConflictLog(log);
    const auto entries = exchange::readConflictLog("C:\\XOTR\\TTFL\\KONFLIKTE.TXT");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].keptValue, "gelöscht");
    EXPECT_EQ(entries[0].lostValue, "Berg-Dorn");
}

// Every row fits the 80 columns of the screen and of the printed list, however long the values;
// a long value goes on over further rows in its column.
TEST(ConflictRows, EveryRowFitsAndTheValueIsWhole) {
    exchange::ConflictEntry e{"vers", "AOK01", "NAME1", std::string(60, 'k'), "16", "03.03.2025", "10:00:00",
                              std::string(40, 'u'), std::string(60, 'l'), "19", "03.03.2025", "10:00:01",
                              std::string(40, 'v'), "17", "04.03.2025", "08:00:00", false};
    exchange::ConflictEntry letter = e;
    letter.table = "vv";
    letter.key = "0123456/01";
    const auto rows = exchange::conflictRows({e, letter});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0], "    Brief 123456/01         NAME1               GE   04.03.2025 08:00:00");
    EXPECT_EQ(rows[1][0], "    Adresse AOK01           NAME1               GE   04.03.2025 08:00:00");
    std::string lost;
    for (const auto& row : rows[1]) {
        EXPECT_LE(len(row), 79u) << row;
        if (row.find("lll") != std::string::npos) lost += allTrim(row.substr(row.find_last_of(' ') + 1));
    }
    EXPECT_EQ(lost, std::string(60, 'l'));
    EXPECT_NE(rows[1][4].find(std::string(12, 'v')), std::string::npos);  // the user, cut to its column
}

}  // namespace
}  // namespace qvrx
