// The screen "Konfliktprotokoll" of menu 7: the conflict log listed on the screen, newest first,
// and printed; an empty log is said so.
#include <gtest/gtest.h>

#include "exchange/conflictlog.h"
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
    static void writeLog(const std::vector<std::string>& lines) {
        std::string text =
            "Tabelle;Schlüssel;Feld;geltender Wert;Büro;Datum;Zeit;Benutzer;verworfener Wert;Büro;Datum;Zeit;Benutzer\r\n";
        for (const auto& l : lines) text += l + "\r\n";
        os::makeDirectory("C:\\XOTR\\TTFL");
        ASSERT_TRUE(os::writeTextFile("C:\\XOTR\\TTFL\\KONFLIKTE.TXT", text, cp::CodePage::Cp1252));
    }
    const std::vector<std::string> kLines = {
        "best;0123456;VORNAME;Berg;3;03.03.2025;10:00:02;;Dorn;1;03.03.2025;10:00:01;bernd",
        "auftr;0123456;Abschnitt III;1 Zeile: Grabstelle;3;03.03.2025;10:00:05;anna;keine Zeile;1;03.03.2025;10:00:04;",
    };
};

TEST_F(ConflictScreenTest, TheLogIsListedNewestFirstWithWhatWasKeptAndLostAndWho) {
    writeLog(kLines);
    ScriptedBoxMenu::answers().push_back(Value(1));
    keys("\r");  // the key at the end of the list
    KONFLIKTLISTE();
    // The newest decision first: what it concerns and the section, the value kept and the value
    // lost, each with office, date, time and user.
    EXPECT_EQ(rTrim(scr_.text(3, 0, 79)), "Rechnung 123456               Abschnitt III");
    EXPECT_EQ(rTrim(scr_.text(4, 0, 79)),
              "   gilt:      1 Zeile: Grabstelle        Büro 3 03.03.2025 10:00:05 anna");
    EXPECT_EQ(rTrim(scr_.text(5, 0, 79)), "   verworfen: keine Zeile                Büro 1 03.03.2025 10:00:04");
    EXPECT_EQ(rTrim(scr_.text(7, 0, 79)), "Fall 123456                   VORNAME");
    EXPECT_EQ(rTrim(scr_.text(8, 0, 79)), "   gilt:      Berg                       Büro 3 03.03.2025 10:00:02");
    EXPECT_EQ(rTrim(scr_.text(9, 0, 79)),
              "   verworfen: Dorn                       Büro 1 03.03.2025 10:00:01 bernd");
    EXPECT_TRUE(spooledJobs().empty());
}

TEST_F(ConflictScreenTest, TheLogIsPrintedOnThePrinter) {
    writeLog(kLines);
    ScriptedBoxMenu::answers().push_back(Value(2));
    KONFLIKTLISTE();
    const auto jobs = spooledJobs();
    ASSERT_EQ(jobs.size(), 1u);
    for (const char* text : {"Konfliktprotokoll C:\\XOTR\\TTFL\\KONFLIKTE.TXT", "Fall 123456", "verworfen: Dorn",
                             "10:00:01 bernd", "Rechnung 123456", "Abschnitt III", "1 Zeile: Grabstelle"})
        EXPECT_NE(jobs[0].find(text), std::string::npos) << text;
}

TEST_F(ConflictScreenTest, AnEmptyLogIsSaidSo) {
    ScriptedBoxMenu::answers().push_back(Value(1));
    keys("\r");
    KONFLIKTLISTE();
    EXPECT_EQ(scr_.text(10, 10, 38), "Es sind keine Konflikte protokolliert.");
    EXPECT_TRUE(spooledJobs().empty());
}

// Every row fits the 80 columns of the screen and of the printed list, however long the values.
TEST(ConflictRows, EveryRowFitsAndNamesWhatItConcerns) {
    exchange::ConflictEntry e{"vers", "AOK01", "NAME1", std::string(60, 'k'), "1", "03.03.2025", "10:00:00",
                              std::string(40, 'u'), std::string(60, 'l'), "4", "03.03.2025", "10:00:01",
                              std::string(40, 'v')};
    exchange::ConflictEntry letter = e;
    letter.table = "vv";
    letter.key = "0123456/01";
    const auto rows = exchange::conflictRows({e, letter});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0], "Brief 123456/01               NAME1");
    EXPECT_EQ(rows[1][0], "Adresse AOK01                 NAME1");
    EXPECT_EQ(rows[1][2].substr(rows[1][2].size() - 11), std::string(11, 'v'));  // the user, cut to fit
    for (const auto& entry : rows)
        for (const auto& row : entry) EXPECT_LE(len(row), 79u) << row;
}

}  // namespace
}  // namespace qvrx
