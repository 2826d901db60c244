// The print of a letter text (TXDR) on the port and on the Windows printer: copies, the grid of
// the letter, the date and mark, series letters over a range of orders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/lettertexts.h"
#include "data/opener.h"
#include "output/printjob.h"
#include "platform/core/dates.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/table/workareas.h"
#include "platform/term/console.h"
#include "platform/term/input.h"
#include "reports/textmode_testhelper.h"
#include "state/standardset.h"

namespace qvrx {
namespace {

using print::RecordedOp;

class LetterPrintTest : public testing::TextModeTest {
protected:
    void SetUp() override {
        TextModeTest::SetUp();
        addCase(1001, "Herr", "Jürgen", "Müller", "Grünstraße 3", "40212 Düsseldorf");
        addCase(1002, "Frau", "Käthe", "Weiß", "Am Bach 1", "40213 Düsseldorf");
        addCase(1004, "Herr", "Hans", "Gelöscht", "", "");
        addCase(1005, "Frau", "Anna", "Außerhalb", "", "");
        {
            auto cases = openData("best");
            cases->goTo(3);
            cases->deleteRecord();
        }
        letter("BRIEF1", "4711  ", "Frau", "Renate Brandt", Value(makeDate(2025, 3, 5)), "");
        letter("MARKE", "4711  ", "Frau", "Renate Brandt", Value(makeDate(2025, 3, 5)), "AB/cd");
        letter("OHNEDT", "4711  ", "Frau", "Renate Brandt", Value(Date()), "");
        letter("SERIE", "serie ", "  1001", "  1004", Value(makeDate(2025, 3, 5)), "");
        letter("LUECKE", "serie ", "1001", "1005", Value(makeDate(2025, 3, 5)), "");
        letter("LEER", "serie ", "  1001", "", Value(makeDate(2025, 3, 5)), "");
        letter("RUECK", "serie ", "  1002", "  1001", Value(makeDate(2025, 3, 5)), "");
        letter("FEHLT", "serie ", "  1003", "  1005", Value(makeDate(2025, 3, 5)), "");
        letter("GROSS", "SERIE ", "  1001", "  1004", Value(makeDate(2025, 3, 5)), "");
        reindex();
        DATEI("1000100");
        table::areas().select(8);
        DBAUFMACHEN("txdat", "xtx");
    }

    static void addCase(int number, const char* salutation, const char* first, const char* name, const char* street,
                        const char* town) {
        append("best", {{"AUFTRNR", Value(number)},
                        {"ANSP_ANR", Value(salutation)},
                        {"ANSP_VNAME", Value(first)},
                        {"ANSP_NAME", Value(name)},
                        {"ANSP_STR", Value(street)},
                        {"ANSP_ORT", Value(town)}});
    }
    static void letter(const char* name, const char* source, const char* n1, const char* n2, const Value& date,
                       const char* mark) {
        append("txdat", {{"TXNAME", Value(name)},
                         {"ADRSCHL", Value(source)},
                         {"N1", Value(n1)},
                         {"N2", Value(n2)},
                         {"STR", Value("Rosenweg 5")},
                         {"ORT", Value("40591 Düsseldorf")},
                         {"DATUM", date},
                         {"KENNZ", Value(mark)},
                         {"BETRZ", Value("Ihr Auftrag")},
                         {"Z1", Value("Sehr geehrte Damen und Herren,")},
                         {"Z33", Value("Mit freundlichen Grüßen")}});
    }

    // Prints the letter of that name with the copies answer; the pages of the port output.
    std::vector<std::vector<std::string>> print(const char* name, std::string_view copies = "\r") {
        EXPECT_TRUE(areaTable(8, "TEST").seek(Value(padR(name, 6))));
        keys(copies);
        TXDR();
        EXPECT_EQ(table::areas().selected(), 8);
        std::string bytes;
        for (const std::string& job : spooledJobs()) bytes += job;
        auto pages = pagesOf(bytes);
        pages.pop_back();  // after the last form feed
        return pages;
    }
    // The trimmed text of a page row from a column on.
    static std::string at(const std::vector<std::string>& page, int row, int col) {
        return row < int(page.size()) ? rTrim(substr(page[std::size_t(row)], col + 1)) : "(no row)";
    }
};

// The cells of an ordinary letter, in code page 850, every value as stored.
TEST_F(LetterPrintTest, OrdinaryLetterPrintsItsCellsOnePageACopy) {
    const auto pages = print("BRIEF1");
    ASSERT_EQ(pages.size(), 2u);
    for (const auto& page : pages) {
        EXPECT_EQ(page.size(), 62u) << "rows 0 to 61";
        EXPECT_EQ(page[12], space(8) + padR("Frau", 30));
        EXPECT_EQ(at(page, 13, 8), "Renate Brandt");
        EXPECT_EQ(at(page, 14, 8), "Rosenweg 5");
        EXPECT_EQ(page[15], "");
        EXPECT_EQ(at(page, 16, 8), "40591 D\x81sseldorf");
        EXPECT_EQ(page[20], space(65) + "05.03.2025");
        EXPECT_EQ(at(page, 23, 8), "Ihr Auftrag");
        EXPECT_EQ(at(page, 29, 8), "Sehr geehrte Damen und Herren,");
        EXPECT_EQ(at(page, 61, 8), "Mit freundlichen Gr\x81\xe1" "en");
    }
    EXPECT_EQ(spooledJobs().size(), 2u) << "a port job per copy";
    EXPECT_EQ(term::console().device(), term::Device::Screen);
}

TEST_F(LetterPrintTest, DateTextWithMarkOrBlankDate) {
    struct Case {
        const char* letter;
        const char* date;
    };
    for (const Case c : {Case{"MARKE", "05.03.2025/AB/cd     "}, Case{"OHNEDT", "  .  .    "}}) {
        const std::size_t before = spooledJobs().size();
        print(c.letter, "1");
        const auto jobs = spooledJobs();
        ASSERT_EQ(jobs.size(), before + 1) << c.letter;
        const auto page = pagesOf(jobs.back())[0];
        EXPECT_EQ(page[20], space(65) + c.date) << c.letter;
    }
}

TEST_F(LetterPrintTest, CopiesZeroPrintsNothing) {
    EXPECT_TRUE(print("BRIEF1", "0").empty());
    EXPECT_TRUE(spooledJobs().empty());
    EXPECT_EQ(cells(5, 5, 17), "Wie oft drucken ?");
    EXPECT_EQ(term::console().device(), term::Device::Screen);
}

// A series letter prints a page for every case of its range that exists and is not deleted, in
// order; a blank or lower last number prints nothing; "SERIE" is an ordinary letter.
TEST_F(LetterPrintTest, SeriesLettersOverTheirRange) {
    struct Case {
        const char* letter;
        std::vector<std::string> names;  // row 13 of each page
    };
    const std::vector<Case> cases = {
        {"SERIE", {"J\x81rgen M\x81ller", "K\x84the Wei\xe1"}},
        {"LUECKE", {"J\x81rgen M\x81ller", "K\x84the Wei\xe1", "Anna Au\xe1" "erhalb"}},
        {"LEER", {}},
        {"RUECK", {}},
        {"GROSS", {"  1004"}},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(spool_);
        const auto pages = print(c.letter, "1");
        std::vector<std::string> names;
        for (const auto& page : pages) names.push_back(at(page, 13, 8));
        EXPECT_EQ(names, c.names) << c.letter;
    }
}

TEST_F(LetterPrintTest, SeriesCopiesRunOverTheRangeEach) {
    const auto pages = print("SERIE");
    ASSERT_EQ(pages.size(), 4u);
    EXPECT_EQ(at(pages[2], 12, 8), "Herr");
    EXPECT_EQ(at(pages[2], 16, 8), "40212 D\x81sseldorf");
    EXPECT_EQ(at(pages[3], 14, 8), "Am Bach 1");
    EXPECT_EQ(at(pages[3], 29, 8), "Sehr geehrte Damen und Herren,");
}

TEST_F(LetterPrintTest, MissingFirstOrderStopsWithTheMessage) {
    std::string message;
    keys("\r");
    atWait([&] { message = cells(1, 0, 54); });
    keys("\r");
    ASSERT_TRUE(areaTable(8, "TEST").seek(Value("FEHLT ")));
    TXDR();
    EXPECT_EQ(message, "Achtung!!! Auftrags-Nr -von- nicht vorhanden ... ENTER");
    EXPECT_EQ(term::input().size(), 0u) << "no second copy";
    EXPECT_EQ(table::areas().selected(), 8);
    EXPECT_EQ(term::console().device(), term::Device::Screen);
    for (const std::string& job : spooledJobs()) EXPECT_EQ(job.find('\f'), std::string::npos);
}

TEST_F(LetterPrintTest, WindowsPrinterEndsEveryCopysDocument) {
    vars::setPublic("cLPT", Value("LPTA"));
    print("BRIEF1");
    EXPECT_EQ(recorded(RecordedOp::Kind::BeginDocument).size(), 2u);
    EXPECT_EQ(recorded(RecordedOp::Kind::EndDocument).size(), 2u);
    const auto texts = recorded(RecordedOp::Kind::Text);
    ASSERT_EQ(texts.size(), 2u * (4 + 1 + 3 + 33));
    EXPECT_EQ(rTrim(texts[1].text), "Renate Brandt");
    EXPECT_EQ(texts[4].text, "05.03.2025");
    EXPECT_EQ(texts.back().document, 2);
    EXPECT_TRUE(spooledJobs().empty());
}

// "Abbrechen" at the port printer's readiness box: nothing printed, no second box, and the
// calling program keeps its function.
TEST_F(LetterPrintTest, GivenUpPrinterStartStopsAndLeavesTheCallersFunction) {
    vars::setPublic("funk", Value("1"));
    setPrinterReadyTest([] { return false; });
    keys("A");
    EXPECT_TRUE(print("BRIEF1").empty());
    EXPECT_EQ(term::input().size(), 0u);
    EXPECT_EQ(vars::get("funk").str(), "1");
}

}  // namespace
}  // namespace qvrx
