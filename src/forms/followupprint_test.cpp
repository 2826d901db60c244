// The print of a follow-up page on the port and on the Windows printer: copies, the fixed rows of
// the lines, the jobs, a printer start given up.
#include "forms/followupprint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "data/opener.h"
#include "output/printjob.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/table/workareas.h"
#include "platform/term/console.h"
#include "platform/term/input.h"
#include "forms/textmode_testhelper.h"

namespace qvrx {
namespace {

using print::RecordedOp;

class FollowUpPrintTest : public testing::TextModeTest {
protected:
    void SetUp() override {
        TextModeTest::SetUp();
        append("folge", {{"TXNAME", Value("SEITE1")},
                         {"Z1", Value("Erste Zeile")},
                         {"Z30", Value("Zeile dreißig")},
                         {"Z58", Value("Letzte Zeile")}});
        reindex();
        table::areas().select(8);
        DBAUFMACHEN("folge", "xfolge");
        areaTable(8, "TEST").seek(Value("SEITE1"));
        vars::setPublic("funk", Value("2"));
    }
    // Answers the copies question and prints.
    static void print(std::string_view copies) {
        keys(copies);
        FOLGDR();
    }
};

TEST_F(FollowUpPrintTest, CopiesAnswerDecidesThePagesOnThePort) {
    struct Case {
        const char* answer;
        std::size_t pages;
    };
    for (const Case c : {Case{"\r", 2}, Case{"1", 1}, Case{"3", 3}, Case{"0", 0}}) {
        const std::size_t before = spooledJobs().size();
        print(c.answer);
        const auto jobs = spooledJobs();
        std::size_t pages = 0;
        for (std::size_t j = before; j < jobs.size(); ++j)
            pages += std::size_t(std::count(jobs[j].begin(), jobs[j].end(), '\f'));
        EXPECT_EQ(pages, c.pages) << c.answer;
        // The output is back on the screen, also after 0 copies.
        EXPECT_EQ(term::console().device(), term::Device::Screen) << c.answer;
        EXPECT_EQ(cells(5, 5, 17), "Wie oft drucken ?") << c.answer;
    }
    EXPECT_EQ(term::input().size(), 0u);
}

// Esc at "Wie oft drucken ?" leaves without a page, also after F10 was refused in the field.
TEST_F(FollowUpPrintTest, EscAtTheCopiesPrintsNothing) {
    for (const bool f10First : {false, true}) {
        SCOPED_TRACE(f10First ? "F10 then Esc" : "Esc");
        const std::size_t before = spooledJobs().size();
        if (f10First) {
            term::keyboard().setFunctionText(10, "!     ");
            key(term::gkey::fn(10));
        }
        key(term::gkey::Esc);
        FOLGDR();
        EXPECT_EQ(term::input().size(), 0u);
        EXPECT_EQ(spooledJobs().size(), before) << "nothing printed";
        EXPECT_EQ(term::console().device(), term::Device::Screen);
    }
}

// Line n at row n + 2, column 8, empty lines as blanks of their width; the copies are alike.
TEST_F(FollowUpPrintTest, EveryLineHasItsFixedRow) {
    print("\r");
    const auto jobs = spooledJobs();
    ASSERT_FALSE(jobs.empty());
    std::string all;
    for (const auto& j : jobs) all += j;
    const auto pages = pagesOf(all);
    ASSERT_EQ(pages.size(), 3u);  // two pages and what follows the last form feed
    for (int p = 0; p < 2; ++p) {
        const auto& rows = pages[std::size_t(p)];
        ASSERT_EQ(rows.size(), 61u) << p;
        EXPECT_EQ(rows[3], space(8) + padR("Erste Zeile", 70)) << p;
        EXPECT_EQ(rows[4], space(78)) << p;
        EXPECT_EQ(rows[32], space(8) + padR("Zeile drei\xe1ig", 70)) << p;  // code page 850
        EXPECT_EQ(rows[60], space(8) + padR("Letzte Zeile", 70)) << p;
    }
    EXPECT_EQ(pages[2], std::vector<std::string>{""});
}

TEST_F(FollowUpPrintTest, WindowsPrinterEndsEveryCopysJob) {
    vars::setPublic("cLPT", Value("LPTA"));
    print("\r");
    EXPECT_EQ(recorded(RecordedOp::Kind::BeginDocument).size(), 2u);
    EXPECT_EQ(recorded(RecordedOp::Kind::EndDocument).size(), 2u);
    EXPECT_EQ(recorded(RecordedOp::Kind::NewPage).size(), 0u);
    const auto texts = recorded(RecordedOp::Kind::Text);
    ASSERT_EQ(texts.size(), 2u * 58u);
    EXPECT_EQ(rTrim(texts[0].text), "Erste Zeile");
    EXPECT_EQ(texts[0].document, 1);
    EXPECT_EQ(texts[58].document, 2);
    EXPECT_EQ(texts[1].text, space(70)) << "an empty line is drawn as its blanks";
    EXPECT_EQ(rTrim(texts[29].text), "Zeile dreißig");
    EXPECT_TRUE(spooledJobs().empty());
}

// "Abbrechen" at the port printer's readiness box: no further copy, nothing printed, the caller
// keeps its function.
TEST_F(FollowUpPrintTest, GivenUpPrinterStartStopsAndLeavesTheCallersFunction) {
    setPrinterReadyTest([] { return false; });
    keys("\r");
    keys("A");
    FOLGDR();
    EXPECT_EQ(term::input().size(), 0u) << "one readiness box only";
    EXPECT_TRUE(spooledJobs().empty());
    EXPECT_EQ(vars::get("funk").str(), "2");
    EXPECT_EQ(term::console().device(), term::Device::Screen);
}

}  // namespace
}  // namespace qvrx
