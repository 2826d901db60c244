/*
 * Checks the survey printout cell by cell, in two ways. Most tests print through the recording
 * Windows printer and turn each text's paper position back into a row and column, so that
 * expectations read like the character grid; one splits the spooled bytes of a port printer into
 * lines and expects the same grid. Cases are opened before a page is printed, because name, number
 * and date of death come from work area 1 and not from the answers.
 */
#include "survey/surveyprint.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "output/printjob.h"
#include "platform/core/codepage.h"
#include "platform/expr/routines.h"
#include "survey/survey_testhelper.h"
#include "survey/surveyroutines.h"

namespace qvrx {
namespace {

using Kind = print::RecordedOp::Kind;
using Cells = std::map<std::pair<int, int>, std::string>;

class SurveyPrintTest : public testing::SurveyTest {
protected:
    // The Windows printer with a grid of 42 x 25 tenths of a millimetre: row r, column c lands at
    // x = 150 + 25 c, y = 2700 - 42 r on the recorded paper.
    Cells printOnWindowsPrinter(const SurveyRecord& r, const std::string& sonst3 = "") {
        vars::setPublic("cLPT", Value("LPTA"));
        vars::setPublic("nPpZ", Value(42));
        vars::setPublic("nPpS", Value(25));
        STATISTIKSDR(r, sonst3);
        Cells cells;
        // Inverts the grid: a text at x = 750, y = 1356 gives column 600 / 25 = 24 and row 1344 /
        // 42 = 32. The remainder checks come first because the integer division would hide a text
        // standing off the grid. Two texts in one cell leave only the later one in the map.
        for (const auto& op : recorded(Kind::Text)) {
            EXPECT_EQ(int(op.at.x - 150) % 25, 0) << op.text;
            EXPECT_EQ(int(2700 - op.at.y) % 42, 0) << op.text;
            cells[{int(2700 - op.at.y) / 42, int(op.at.x - 150) / 25}] = op.text;
        }
        return cells;
    }
};

TEST_F(SurveyPrintTest, KreuzdrPlacesBoxesOnTheGrid) {
    struct Case {
        int row, step, index, answer;
        int printedRow, col;
        const char* text;
    };
    // With steps above 10 the fifth box wraps: index 4 at step 14 becomes position 0, so it moves
    // from row 34 to 35 at column 10. At step 7 nothing wraps, and index 7 stands at 10 + 7 * 7 =
    // 59. Answers 0 and 9 match no box.
    const Case cases[] = {
        {30, 7, 0, 1, 31, 10, "x L"},   {31, 7, 7, 1, 31, 59, "o L"},   {33, 14, 0, 0, 34, 10, "o L"},
        {34, 14, 3, 4, 34, 52, "x L"},  {34, 14, 4, 5, 35, 10, "x L"},  {35, 14, 7, 8, 35, 52, "x L"},
        {39, 14, 1, 2, 39, 24, "x L"},  {39, 14, 3, 9, 39, 52, "o L"},
    };
    vars::setPublic("cLPT", Value("LPTA"));
    vars::setPublic("nPpZ", Value(42));
    vars::setPublic("nPpS", Value(25));
    // KREUZDR opens no print job itself, so the test brackets the calls as STATISTIKSDR does.
    ASSERT_TRUE(DRUCKER_AN(Value(2)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        // Drops the previous box, so that exactly one text is left to check.
        rec_->clear();
        EXPECT_EQ(KREUZDR(c.row, c.step, c.index, c.answer, "L"), c.printedRow);
        const auto texts = recorded(Kind::Text);
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0].text, c.text);
        EXPECT_EQ(texts[0].at, (print::Point{150.0 + 25 * c.col, 2700.0 - 42 * c.printedRow}));
    }
    DRUCKER_AUS();
}

TEST_F(SurveyPrintTest, PageWithoutAnswersMarksNothingAndHasNoDeathRow) {
    openCases({{1234, "", Date{}, "Müller"}});
    const Cells cells = printOnWindowsPrinter(SurveyRecord{});
    EXPECT_EQ(cells.at({30, 10}), "Eine persönliche Frage an die Angehörigen");
    int boxes = 0;
    for (const auto& [cell, text] : cells) {
        EXPECT_GE(cell.first, 30);
        EXPECT_LE(cell.first, 56) << "no row 58 without a date of death";
        if (text.rfind("x ", 0) == 0) ADD_FAILURE() << "marked: " << text;
        if (text.rfind("o ", 0) == 0) ++boxes;
    }
    // One term per row of choices, 44 in all; boxes sharing a cell would lower the count.
    EXPECT_EQ(boxes, 8 + 8 + 5 + 3 + 4 + 8 + 8);
    // The second row's label is a single blank, hence two blanks after the "o".
    EXPECT_EQ(cells.at({32, 59}), "o  ");
    EXPECT_EQ(cells.at({37, 10}), "Gespr.zeit: ");
    EXPECT_EQ(cells.at({37, 24}), "von:  0.00");
    EXPECT_EQ(cells.at({37, 52}), "Dat.:   .  .    ");
    EXPECT_EQ(cells.at({56, 10}), "Name: Müller              ");
    EXPECT_EQ(cells.at({56, 38}), "Nr.:   1234");
    // The whole page is one document, begun, ended and released once.
    EXPECT_EQ(documentOps(), (std::vector<Kind>{Kind::BeginDocument, Kind::EndDocument, Kind::Release}));
}

TEST_F(SurveyPrintTest, AnswersMarkTheirBoxes) {
    openCases({{1001, "", makeDate(2025, 3, 5)}});
    SurveyRecord r;
    r.nG1b = 3;
    // The fifth kind wraps to column 10 of row 35, below "Behörde" in row 34.
    r.nG2 = 5;
    r.nG3 = 3;
    r.nG4 = 4;
    r.nG5 = 1;
    r.nG6 = 8;
    r.nAnf = 9.5;
    r.nEnd = 10;
    r.dDat = makeDate(2024, 3, 5);
    r.cSONST2a = "Ort";
    r.cSONST2b = "Grund";
    const Cells cells = printOnWindowsPrinter(r, "Nachbarin");
    EXPECT_EQ(cells.at({31, 24}), "o DU");
    EXPECT_EQ(cells.at({32, 24}), "x  ");
    EXPECT_EQ(cells.at({34, 10}), "o Behörde");
    EXPECT_EQ(cells.at({35, 10}), "x Neukunde");
    EXPECT_EQ(cells.at({37, 24}), "von:  9.50");
    EXPECT_EQ(cells.at({37, 38}), "bis: 10.00");
    EXPECT_EQ(cells.at({37, 52}), "Dat.: 05.03.2024");
    EXPECT_EQ(cells.at({39, 10}), "Gespr.ort: ");
    EXPECT_EQ(cells.at({39, 24}), "o Trauerhaus");
    EXPECT_EQ(cells.at({39, 52}), "x Filiale");
    EXPECT_EQ(cells.at({40, 52}), "Ort");
    EXPECT_EQ(cells.at({43, 52}), "x Fil.besetzt");
    EXPECT_EQ(cells.at({44, 24}), "Grund");
    EXPECT_EQ(cells.at({47, 10}), "x Internet");
    EXPECT_EQ(cells.at({48, 52}), "o Gelbe Seiten");
    EXPECT_EQ(cells.at({49, 52}), "Nachbarin");
    EXPECT_EQ(cells.at({53, 52}), "x Gelbe Seiten");
    EXPECT_EQ(cells.at({52, 10}), "o Internet");
    EXPECT_EQ(cells.at({58, 10}), "Tag.: Mittwoch");
    EXPECT_EQ(cells.at({58, 38}), "Datum: 05.03.2025");
}

TEST_F(SurveyPrintTest, PlaceBoxesFollowTheirAnswer) {
    openCases({{1, ""}});
    // Box k is marked when nG3 is k, at column 10 + 14 * k, so 3 marks column 52. 0 and 4 have no
    // box and leave all three open.
    for (int nG3 : {0, 1, 2, 3, 4}) {
        SCOPED_TRACE(nG3);
        rec_->clear();
        SurveyRecord r;
        r.nG3 = nG3;
        const Cells cells = printOnWindowsPrinter(r);
        EXPECT_EQ(cells.at({39, 24}), std::string(nG3 == 1 ? "x " : "o ") + "Trauerhaus");
        EXPECT_EQ(cells.at({39, 38}), std::string(nG3 == 2 ? "x " : "o ") + "Zentrale");
        EXPECT_EQ(cells.at({39, 52}), std::string(nG3 == 3 ? "x " : "o ") + "Filiale");
    }
}

// On the port printer the same cells are lines and columns of the bytes sent.
TEST_F(SurveyPrintTest, PortPrinterGetsTheSameCells) {
    openCases({{1001, "", makeDate(2025, 3, 5), "Weiß"}});
    SurveyRecord r;
    r.nG2 = 5;
    // 123.00 needs six characters where the time has five, so the page shows asterisks instead of
    // shifting its columns.
    r.nAnf = 123;
    STATISTIKSDR(r, "");
    const auto jobs = spooledJobs();
    ASSERT_EQ(jobs.size(), 1u);
    std::vector<std::string> lines;
    // The job's bytes are in code page 850; converted to UTF-8, the umlauts compare equal to the
    // literals here.
    std::stringstream in(cp::cp850ToUtf8(jobs[0]));
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    // Lines count from 0 like the grid's rows, so reading row 58 takes at least 59 lines.
    ASSERT_GE(lines.size(), 59u);
    EXPECT_EQ(lines[30], std::string(10, ' ') + "Eine persönliche Frage an die Angehörigen");
    EXPECT_EQ(lines[35].substr(0, 20), std::string(10, ' ') + "x Neukunde");
    EXPECT_NE(lines[37].find("von: *****"), std::string::npos) << "a time that does not fit";
    EXPECT_NE(lines[56].find("Name: Weiß"), std::string::npos);
    EXPECT_NE(lines[58].find("Tag.: Mittwoch"), std::string::npos);
}

TEST_F(SurveyPrintTest, RoutineTakesThirteenArguments) {
    registerSurveyRoutines();
    openCases({{1, ""}});
    vars::setPublic("cLPT", Value("LPTA"));
    vars::setPublic("nPpZ", Value(42));
    vars::setPublic("nPpS", Value(25));
    // Seven answers, three free texts, two talk times and the talk date, passed by position.
    routines::call("STATISTIKSDR", {Value(1), Value(0), Value(0), Value(0), Value(0), Value(0), Value(2), Value("a"),
                                    Value("b"), Value("c"), Value(9.5), Value(10), Value(makeDate(2024, 3, 5))});
    std::vector<std::string> texts;
    for (const auto& op : recorded(Kind::Text)) texts.push_back(op.text);
    for (const char* t : {"x OB", "x Tageszeit.", "von:  9.50", "Dat.: 05.03.2024", "a", "b", "c"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), t), texts.end()) << t;
}

}  // namespace
}  // namespace qvrx
