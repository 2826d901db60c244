// The list of the pre-need contracts on the screen, on the port printer and on the Windows
// printer, over the contract table of a fresh installation.
#include "console/contractlist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console/routines.h"
#include "menus/boxmenu.h"
#include "menus/menuroutines.h"
#include "platform/core/codepage.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/core/utf8.h"
#include "platform/expr/vars.h"
#include "platform/gui/app.h"
#include "platform/print/port.h"
#include "platform/table/workareas.h"
#include "platform/term/input.h"
#include "forms/textmode_testhelper.h"
#include "state/spine.h"

namespace qvrx {
namespace {

using print::RecordedOp;

class ContractListTest : public testing::TextModeTest {
protected:
    void SetUp() override {
        gui::ensureApplication();  // fonts of the recorded printer
        TextModeTest::SetUp();
        registerSpineRoutines();
        registerMenuRoutines();
        registerConsoleProgramRoutines();
    }
    // Contracts 700001 ... in order; the funeral date 1 March 2026 plus the number's last digits.
    void addContracts(int count, int first = 700001) {
        for (int i = 0; i < count; ++i)
            append("vbest", {{"AUFTRNR", Value(first + i)},
                             {"VORNAME", Value("Vorname" + std::to_string(i + 1) + "  ")},
                             {"NAME", Value("Name" + std::to_string(i + 1))},
                             {"BEERD_DAT", Value(makeDate(2026, 3, 1 + i % 28))}});
        reindex();
    }
    void keepRow(int row, std::vector<std::string>& into) {
        atWait([this, row, &into] { into.push_back(cells(row, 0, 80)); });
    }
    // The rows of the port output, split into pages at form feeds (an empty rest left out).
    std::vector<std::vector<std::string>> portPages() const {
        std::string bytes;
        for (const std::string& job : spooledJobs()) bytes += job;
        auto pages = pagesOf(bytes);
        if (!pages.empty() && rTrim(join(pages.back())).empty()) pages.pop_back();
        return pages;
    }
    static std::string join(const std::vector<std::string>& rows) {
        std::string all;
        for (const std::string& r : rows) all += r;
        return all;
    }
    static std::string at(const std::vector<std::string>& page, int row, int col, int len) {
        return row < int(page.size()) ? substr(page[std::size_t(row)], col + 1, len) : "(no row)";
    }
};

TEST_F(ContractListTest, OneContractOnTheScreen) {
    addContracts(1);
    std::vector<std::string> rows;
    keys("1");
    for (int r : {1, 2, 5, 6, 7, 8}) keepRow(r, rows);
    keys("\r");
    VDRBEST();
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rTrim(rows[0]), " 05.03.2025" + space(45) + "Seite   1");
    EXPECT_EQ(rTrim(rows[1]), space(20) + "Vorverträge");
    EXPECT_EQ(rTrim(rows[2]), " Name" + space(38) + "Best-Dat  Auftr-Nr");
    EXPECT_EQ(rTrim(rows[3]), " " + std::string(64, '-'));
    EXPECT_EQ(rTrim(rows[4]), " Vorname1 Name1" + space(28) + "01.03.2026700001");
    EXPECT_EQ(rTrim(rows[5]), " Weiter mit ENTER ...");
    EXPECT_EQ(term::input().size(), 0u);
}

// Fifteen contracts, one of them deleted besides: 14 on page 1, the pause, one on page 2.
TEST_F(ContractListTest, FifteenContractsMakeTwoScreenPages) {
    addContracts(16);
    {
        auto t = openData("vbest");
        t->goTo(3);
        t->deleteRecord();
    }
    std::vector<std::string> rows;
    keys("1");
    for (int r : {1, 7, 8, 20, 21}) keepRow(r, rows);
    keys("x");  // any key goes on
    for (int r : {1, 7, 8}) keepRow(r, rows);
    keys("\r");
    VDRBEST();
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_EQ(substr(rows[0], 57, 9), "Seite   1");
    EXPECT_EQ(substr(rows[1], 54, 6), "700001");
    EXPECT_EQ(substr(rows[2], 54, 6), "700002");
    EXPECT_EQ(substr(rows[3], 54, 6), "700015");  // 700003 is not listed
    EXPECT_EQ(rTrim(rows[4]), " Weiter mit ENTER ... / F10 = zurück zur Übersicht");
    EXPECT_EQ(substr(rows[5], 57, 9), "Seite   2");
    EXPECT_EQ(substr(rows[6], 54, 6), "700016");
    EXPECT_EQ(rTrim(rows[7]), " Weiter mit ENTER ...");
    EXPECT_EQ(term::input().size(), 0u);
}

// F10 or "!" at the pause leaves at once, without the end of the list, and closes the tables.
TEST_F(ContractListTest, F10OrExclamationAtThePauseLeaves) {
    addContracts(15);
    __SETFUNCTION(10, "!     ");
    for (const bool f10 : {true, false}) {
        keys("1");
        if (f10)
            key(term::gkey::fn(10));
        else
            keys("!");
        VDRBEST();
        EXPECT_EQ(term::input().size(), 0u) << f10;
        EXPECT_EQ(table::areas().table(1), nullptr) << f10;
        EXPECT_FALSE(vars::exists("unr")) << f10;
        term::input().clear();
    }
}

// On the port printer no pause; 46 contracts make two sheets of 45 and 1.
TEST_F(ContractListTest, PortPrinterPrintsSheetsWithoutPauses) {
    addContracts(46);
    keys("2");
    VDRBEST();
    EXPECT_EQ(term::input().size(), 0u);
    const auto pages = portPages();
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(at(pages[0], 1, 56, 9), "Seite   1");
    EXPECT_EQ(at(pages[0], 7, 53, 6), "700001");
    EXPECT_EQ(at(pages[0], 51, 53, 6), "700045");
    EXPECT_EQ(at(pages[1], 1, 56, 9), "Seite   2");
    EXPECT_EQ(at(pages[1], 7, 53, 6), "700046");
}

// Every row on the port byte for byte, with values at the edges of their columns: numbers of one
// to six digits and below zero, an empty funeral date, first names empty, full, with blanks
// inside or in front, umlauts. The name column runs past the date column when the names are long:
// the print head goes back to the line's start and on to the date.
TEST_F(ContractListTest, EveryRowReachesThePortByteForByte) {
    struct Row {
        double nr;
        std::string first, name;
        Date date;
    };
    const std::vector<Row> rows = {
        {0, "Jürgen", "Müller", makeDate(2026, 3, 1)},
        {7, "", "Öztürk", Date{}},
        {10, "Anna Maria", "", makeDate(1999, 12, 31)},
        {99999, "Annemarie-Theresia-Sophie-Xa", "Weiß", makeDate(2030, 1, 9)},
        {100000, "  Karl", "Straßenbahnhaltestellenschild", makeDate(2026, 10, 10)},
        {999999, "Ä", "Ü", makeDate(2100, 2, 28)},
        {123456, "Zoë", "Ångström-Füßli", makeDate(1900, 1, 1)},
        {-5, "Eva", "Minus", makeDate(2026, 6, 12)},
        {-99999, "Otto", "Fünfstellig", Date{}},
    };
    for (const Row& r : rows)
        append("vbest", {{"AUFTRNR", Value(r.nr)}, {"VORNAME", Value(r.first)}, {"NAME", Value(r.name)},
                         {"BEERD_DAT", Value(r.date)}});
    reindex();
    keys("2");
    VDRBEST();
    const auto pages = portPages();
    ASSERT_EQ(pages.size(), 1u);
    ASSERT_EQ(pages[0].size(), 7 + rows.size());
    // The rows in the order of the index; compared as a set, each of them once.
    std::vector<std::string> printed(pages[0].begin() + 7, pages[0].end());
    std::vector<std::string> expected;
    for (const Row& r : rows) {
        // The fields come back filled to their width (28 characters).
        const std::string names = rTrim(padR(r.first, 28)) + " " + padR(r.name, 28);
        std::string bytes = " " + cp::utf8ToCp850(names);
        const int end = 1 + int(utf8::length(names));
        bytes += end > 43 ? "\r" + space(43) : space(43 - end);
        bytes += dtoc(r.date) + strZero(r.nr, 6);
        expected.push_back(bytes);
    }
    std::sort(printed.begin(), printed.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(printed, expected);
}

// On the Windows printer every page after the first starts a new sheet of the one document.
TEST_F(ContractListTest, WindowsPrinterStartsEveryPageOnANewSheet) {
    addContracts(46);
    vars::setPublic("cLPT", Value("LPTA"));
    keys("2");
    VDRBEST();
    EXPECT_EQ(recorded(RecordedOp::Kind::BeginDocument).size(), 1u);
    EXPECT_EQ(recorded(RecordedOp::Kind::NewPage).size(), 1u);
    EXPECT_EQ(recorded(RecordedOp::Kind::EndDocument).size(), 1u);
    std::vector<std::string> pages;
    for (const auto& op : recorded(RecordedOp::Kind::Text))
        if (op.text.rfind("Seite", 0) == 0) pages.push_back(op.text);
    EXPECT_EQ(pages, (std::vector<std::string>{"Seite   1", "Seite   2"}));
    EXPECT_TRUE(spooledJobs().empty());
}

// A printer start given up at the readiness box prints nothing and shows nothing of the list.
TEST_F(ContractListTest, CancelledPrinterStartPrintsNothing) {
    addContracts(2);
    print::setPortRoute("LPT1", print::PortRoute::spool(root_ / "missing"));
    std::vector<std::string> rows;
    keys("2");
    keys("A");  // "Abbrechen" at "Drucker ist nicht bereit"
    VDRBEST();
    EXPECT_EQ(term::input().size(), 0u);
    EXPECT_TRUE(spooledJobs().empty());
    for (int r = 0; r < 25; ++r) EXPECT_EQ(rTrim(cells(r, 0, 80)), "") << r;
    EXPECT_EQ(table::areas().table(1), nullptr);
}

}  // namespace
}  // namespace qvrx
