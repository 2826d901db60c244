// The text-mode print of an order's insurance letters (VERS4): the questions, copies as jobs of
// their own, the fixed letter with the console's footer and the bold strings (golden port bytes,
// HP and Epson), the bold font on the Windows printer, the envelopes and a cancelled printer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "console/insuranceletters.h"
#include "data/opener.h"
#include "state/standardset.h"
#include "output/printjob.h"
#include "platform/core/codepage.h"
#include "platform/core/dates.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/gui/app.h"
#include "platform/print/recording.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/console.h"
#include "platform/term/input.h"
#include "forms/textmode_testhelper.h"

namespace qvrx {
namespace {

using print::RecordedOp;

class TextInsurancePrintTest : public testing::TextModeTest {
protected:
    void SetUp() override {
        gui::ensureApplication();
        TextModeTest::SetUp();
        vars::setPublic("cDrucker", Value("HP"));
        vars::setPublic("cLPT", Value("LPT1"));
        vars::setPublic("cDatver", Value("C:\\XOTR\\"));
        append("best", {{"AUFTRNR", Value(103501)},
                        {"VORNAME", Value("Anna")},
                        {"NAME", Value("Abel")},
                        {"TODESURS", Value("natürlicher Tod")},
                        {"ANSP_BEZ", Value("Sohn")},
                        {"ANSP_ANR", Value("Herrn")},
                        {"ANSP_VNAME", Value("Bernd")},
                        {"ANSP_NAME", Value("Abel")},
                        {"ANSP_STR", Value("Lindenweg 4")},
                        {"ANSP_ORT", Value("45127 Essen")}});
        letter("1", "Allianz Leben", "", "B");
        letter("2", "AOK Rheinland", "Abt. Sterbegeld", "B");
        reindex();
        scope_ = std::make_unique<PrivateScope>();
        scope_->declare("schdat", Value("1100100"));
        DATEI();
        scope_->declare("nr", Value("103501"));
        table::areas().select(2);
        table::areas().table()->seek(Value("103501"));
    }
    void TearDown() override {
        setPrinterReadyTest({});
        table::areas().closeAll();
        scope_.reset();
        TextModeTest::TearDown();
    }
    static void letter(const char* bb, const char* name1, const char* name2, const char* kennzab) {
        append("vv", {{"AUFTRNR", Value(103501)},
                      {"BB", Value(bb)},
                      {"NAME1", Value(name1)},
                      {"NAME2", Value(name2)},
                      {"STRASSE", Value("Königinstraße 28")},
                      {"PLZ_ORT", Value("80802 München")},
                      {"ERF_DATUM", Value(makeDate(2026, 3, 15))},
                      {"KENNZAB", Value(kennzab)},
                      {"ANL1", Value("1 Vollmacht")}});
    }
    static void keys(std::string_view text) { term::input().postText(text); }
    static std::string golden(const std::string& name, const std::string* now = nullptr) {
        if (now && std::getenv("QVRX_UPDATE_GOLDEN"))
            std::ofstream(std::string(QVRX_CONSOLE_TESTDATA) + "/" + name, std::ios::binary) << *now;
        std::ifstream in(std::string(QVRX_CONSOLE_TESTDATA) + "/" + name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static std::string at(const std::vector<std::string>& page, std::size_t row, std::size_t col) {
        if (row >= page.size() || col >= page[row].size()) return {};
        return cp::cp850ToUtf8(rTrim(page[row].substr(col)));
    }
    // The screen's rows from column 5, trimmed, each between bars.
    std::string screenRows() const {
        std::string rows = "|";
        for (int r = 0; r < 25; ++r) rows += rTrim(cells(r, 5, 75)) + "|";
        return rows;
    }
    std::unique_ptr<PrivateScope> scope_;
};

TEST_F(TextInsurancePrintTest, QuestionsAskAgainUntilAnAnswerTheyKnow) {
    // "J" and "N" are asked again, "n" leaves.
    keys("JNn");  // one-character answers need no Enter
    VERS4();
    EXPECT_TRUE(spooledJobs().empty());
    EXPECT_EQ(term::input().size(), 0u);
    // "AA", "0", "20" and blanks are refused, "19" is taken: no such letter, refused in the
    // dialog's words before the copies are asked; nothing printed, no envelope offered.
    std::string said;
    term::console().clearScreen();
    table::areas().select(2);
    table::areas().table()->seek(Value("103501"));
    keys("jAA0\r20\r19");  // two figures fill the field
    atWait([&] { said = screenRows(); });
    keys("\r");
    VERS4();
    EXPECT_TRUE(spooledJobs().empty());
    EXPECT_NE(said.find("|Auf dieser Zeile steht kein Anschreiben.|Bitte eine Zeile mit einem Anschreiben wählen.|"),
              std::string::npos)
        << said;
    EXPECT_EQ(term::input().size(), 0u);
}

TEST_F(TextInsurancePrintTest, TwoCopiesOfTwoLettersAreFourJobsAndFourEnvelopes) {
    std::string offered;
    keys("jaa\r");  // two copies, as proposed
    atWait([&] { offered = rTrim(cells(20, 5, 60)); });
    keys("\r");  // four envelopes, as proposed
    VERS4();
    const auto jobs = spooledJobs();
    ASSERT_EQ(jobs.size(), 5u);
    EXPECT_TRUE(offered.ends_with(" 4")) << offered;
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(std::count(jobs[i].begin(), jobs[i].end(), '\f'), 1) << i;
        EXPECT_NE(jobs[i].find("\x1b(s1BS C H E C K S  senden Sie  B I T T E\x1b" "E"), std::string::npos) << i;
    }
    EXPECT_EQ(jobs[0], golden("text_insurance_letter_hp.txt", &jobs[0]));
    EXPECT_EQ(jobs[0], jobs[1]);
    const auto page = pagesOf(jobs[2]).front();
    EXPECT_EQ(at(page, 8, 8), "AOK Rheinland");
    EXPECT_EQ(at(page, 9, 8), "Abt. Sterbegeld");
    EXPECT_EQ(at(page, 47, 35), "Anna Abel");
    // 103501: the second branch office, one row higher at column 7.
    EXPECT_EQ(at(page, 61, 7), "47051 Zidudodo, Königstraße 45");
    EXPECT_EQ(at(page, 62, 7), "Telefon (0203) 335577");
    // The envelopes at the installation's position (row 12, column 50): each on a sheet of its
    // own; the second name line takes a fifth row. As on
    // every envelope, the normal-print string comes before the landscape command.
    const std::string& env = jobs[4];
    EXPECT_TRUE(env.starts_with("\x1b" "E \x1b&l1O")) << env.substr(0, 20);
    const auto sheets = pagesOf(env);
    ASSERT_GE(sheets.size(), 4u);
    EXPECT_EQ(at(sheets[0], 12, 50), "Allianz Leben");
    EXPECT_EQ(at(sheets[0], 15, 50), "80802 München");
    EXPECT_EQ(at(sheets[2], 12, 50), "AOK Rheinland");
    EXPECT_EQ(at(sheets[2], 13, 50), "Abt. Sterbegeld");
    EXPECT_EQ(at(sheets[2], 16, 50), "80802 München");
}

TEST_F(TextInsurancePrintTest, EpsonBoldStringsOneLetterAndSmallEnvelopes) {
    vars::setPublic("cDrucker", Value("epson"));
    keys("j2\r1\r");
    keys("-1\r");
    VERS4();
    const auto jobs = spooledJobs();
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0], golden("text_insurance_letter_epson.txt", &jobs[0]));
    EXPECT_NE(jobs[0].find("\x1bw1S C H E C K S"), std::string::npos);
    EXPECT_EQ(vars::get("cDrucker").str(), "EPSON");
    // Eight rows higher than the settings' row 12.
    EXPECT_EQ(at(pagesOf(jobs[1]).front(), 4, 50), "AOK Rheinland");
}

TEST_F(TextInsurancePrintTest, NoCopiesOrNoEnvelopes) {
    keys("jaa0\r");
    keys("\r");
    VERS4();
    EXPECT_TRUE(spooledJobs().empty());
    keys("j1\r1\r0\r");
    VERS4();
    EXPECT_EQ(spooledJobs().size(), 1u);
}

// Esc at the copies' question prints no letter and offers no envelope (two copies of each were
// printed, as the field proposed); Esc at the envelope count prints the letters but no envelope
// (every envelope was printed). Also after a count was typed. Esc at whether and at which letter
// leaves too (both were asked again without end).
TEST_F(TextInsurancePrintTest, EscAtTheCopiesOrTheEnvelopeCountPrintsNothingOfIt) {
    struct Case {
        const char* name;
        const char* typed;  // the answers up to the question left with Esc
        std::size_t letters;
    };
    const Case cases[] = {
        {"Esc at whether to print", "", 0},
        {"Esc at which letter", "j", 0},
        {"a figure typed, then Esc at which letter", "j1", 0},
        {"Esc at the copies", "jaa", 0},
        {"a count typed, then Esc at the copies", "jaa3", 0},
        {"Esc at the envelope count", "jaa1\r", 2},
        {"a count typed, then Esc at the envelope count", "j1\r1\r-1", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        table::areas().select(2);
        table::areas().table()->seek(Value("103501"));
        keys(c.typed);
        term::input().postKey(term::gkey::Esc);
        VERS4();
        EXPECT_EQ(term::input().size(), 0u) << "no further question waits";
        const auto jobs = spooledJobs();
        EXPECT_EQ(jobs.size(), c.letters) << "the letters only, no envelope";
        for (const std::string& job : jobs) EXPECT_EQ(job.find("\x1b&l1O"), std::string::npos) << "no envelope";
        std::filesystem::remove_all(spool_);
        std::filesystem::create_directories(spool_);
    }
}

// A letter emptied at the delete question keeps its row and number (the insurer code and address
// of the empty address "LEER", amounts 0): "aa" prints the others only and offers their
// envelopes, none for it.
TEST_F(TextInsurancePrintTest, AllPassesOverADeletedLetter) {
    table::areas().closeAll();
    append("vv", {{"AUFTRNR", Value(103501)}, {"BB", Value("3")}, {"VERSKZ", Value("LEER")},
                  {"NAME1", Value("***gelöscht***")}, {"ERF_DATUM", Value(makeDate(2026, 3, 16))}});
    letter("4", "Debeka", "", "B");
    reindex();
    DATEI();
    table::areas().select(2);
    table::areas().table()->seek(Value("103501"));
    std::string offered;
    keys("jaa1\r");  // one copy each
    atWait([&] { offered = rTrim(cells(20, 5, 60)); });
    keys("\r");
    VERS4();
    const auto jobs = spooledJobs();
    ASSERT_EQ(jobs.size(), 4u);  // three letters, the envelopes
    EXPECT_TRUE(offered.ends_with(" 3")) << offered;
    const char* const printed[] = {"Allianz Leben", "AOK Rheinland", "Debeka"};
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(at(pagesOf(jobs[i]).front(), 8, 8), printed[i]) << i;
    for (const std::string& job : jobs) EXPECT_EQ(cp::cp850ToUtf8(job).find("gelöscht"), std::string::npos);
    const auto sheets = pagesOf(jobs[3]);
    std::vector<std::string> envelopes;
    for (const auto& sheet : sheets)
        if (!at(sheet, 12, 50).empty()) envelopes.push_back(at(sheet, 12, 50));
    EXPECT_EQ(envelopes, (std::vector<std::string>{"Allianz Leben", "AOK Rheinland", "Debeka"}));
}

// A letter chosen by its number is printed only when it is one: the deleted letter (its emptied
// page and an envelope were printed) and a number past the last letter are refused in the
// dialog's words, nothing printed and no envelope offered; the letter after the deleted one is
// printed with its envelope.
TEST_F(TextInsurancePrintTest, ADeletedOrMissingLetterChosenByItsNumberIsRefused) {
    table::areas().closeAll();
    append("vv", {{"AUFTRNR", Value(103501)}, {"BB", Value("3")}, {"VERSKZ", Value("LEER")},
                  {"NAME1", Value("***gelöscht***")}, {"ERF_DATUM", Value(makeDate(2026, 3, 16))}});
    letter("4", "Debeka", "", "B");
    reindex();
    DATEI();
    struct Case {
        const char* chosen;
        const char* said;  // nullptr: printed
    };
    const Case cases[] = {
        {"3", "|Dieses Anschreiben ist gelöscht.|Bitte eine Zeile mit einem Anschreiben wählen.|"},
        {"5", "|Auf dieser Zeile steht kein Anschreiben.|Bitte eine Zeile mit einem Anschreiben wählen.|"},
        {"4", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        table::areas().select(2);
        table::areas().table()->seek(Value("103501"));
        std::string said;
        keys(std::string("j") + c.chosen + "\r");
        if (c.said) {
            atWait([&] { said = screenRows(); });
            keys("\r");
        } else {
            keys("1\r\r");  // one copy, its envelope
        }
        VERS4();
        EXPECT_EQ(term::input().size(), 0u);
        const auto jobs = spooledJobs();
        if (c.said) {
            EXPECT_NE(said.find(c.said), std::string::npos) << said;
            EXPECT_TRUE(jobs.empty());
        } else {
            ASSERT_EQ(jobs.size(), 2u) << "the letter and its envelope";
            EXPECT_EQ(at(pagesOf(jobs[0]).front(), 8, 8), "Debeka");
            EXPECT_EQ(at(pagesOf(jobs[1]).front(), 12, 50), "Debeka");
        }
        for (const std::string& job : jobs) EXPECT_EQ(cp::cp850ToUtf8(job).find("gelöscht"), std::string::npos);
        std::filesystem::remove_all(spool_);
        std::filesystem::create_directories(spool_);
    }
}

TEST_F(TextInsurancePrintTest, ACancelledPrinterStartPrintsNothing) {
    setPrinterReadyTest([] { return false; });
    keys("jaa\r");
    keys("A");  // "Abbrechen" at "Drucker ist nicht bereit"
    VERS4();
    EXPECT_TRUE(spooledJobs().empty());
    EXPECT_EQ(term::input().size(), 0u);
}

TEST_F(TextInsurancePrintTest, BoldFontOnTheWindowsPrinter) {
    vars::setPublic("cLPT", Value("LPTA"));
    keys("j1\r1\r0\r");
    VERS4();
    const auto docs = recorded(RecordedOp::Kind::BeginDocument);
    ASSERT_EQ(docs.size(), 1u);
    bool notice = false, name = false;
    for (const auto& t : recorded(RecordedOp::Kind::Text)) {
        EXPECT_EQ(t.text.find('\x1b'), std::string::npos);
        if (t.text.starts_with("S C H E C K S")) {
            notice = true;
            EXPECT_TRUE(t.font.bold);
        }
        if (t.text.starts_with("Anna Abel") && t.at.y < 2900 - 40 * 42) {
            name = true;
            EXPECT_FALSE(t.font.bold);
        }
    }
    EXPECT_TRUE(notice);
    EXPECT_TRUE(name);
}

}  // namespace
}  // namespace qvrx
