/*
 * Drives the text-mode lists without a user and turns what they show, print and leave on disk into
 * values a test can compare. The title screen's answer, the keystrokes and the screen snapshots
 * are queued before a list is called, because the list takes them while it runs, so their order
 * must match the order of its waits. Printed output comes from the recording printer or from a PDF
 * file read back through pdftotext, and the closing check holds the two against one another.
 */
#include "reports/lists_testhelper.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <fstream>
#include <sstream>

#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/os/drives.h"
#include "platform/print/backends.h"
#include "platform/print/fonts.h"
#include "platform/term/input.h"
#include "platform/term/keyboard.h"

namespace qvrx::testing {

void ListTest::SetUp() {
    TextModeTest::SetUp();
    ScriptedBoxMenu::install();
    ScriptedBoxMenu::answers().clear();
    term::keyboard().setFunctionText(10, "!     ");
    reloadSettings();
}

void ListTest::reloadSettings() {
    declarePrintJobVariables();
    vars::setPublic("w_g", Value("EUR"));
    vars::setPublic("b_g", Value("betrageu"));
    vars::setPublic("b_b_g", Value("bez_betreu"));
    vars::setPublic("e_p_s", Value("ek_preiseu"));
    vars::setPublic("v_p_s", Value("vk_preiseu"));
    vars::setPublic("u_z", Value("umsatzeu"));
    vars::setPublic("e_p", Value("ekpeu"));
}

void ListTest::choose(int item) { ScriptedBoxMenu::answers().push_back(Value(item)); }

void ListTest::viewTyped(const std::function<void()>& list, const std::string& typed, int pauses) {
    reloadSettings();
    screens_.clear();
    choose(1);
    keys(typed);
    // Queues a snapshot and an Enter for each wait, the snapshot first so that it sees the screen
    // before Enter moves the list on. With pauses at 2 the loop runs three times: two pauses and
    // the end of the list.
    for (int i = 0; i <= pauses; ++i) {
        snapshotAtWait();
        keys("\r");
    }
    list();
    EXPECT_EQ(term::input().size(), 0u) << "a wait more or fewer than expected";
    EXPECT_EQ(screens_.size(), std::size_t(pauses + 1));
    // A failed check above does not stop the test, so the vector is brought to the promised size:
    // a test that reads screens_[pauses] then meets an empty screen.
    screens_.resize(std::size_t(pauses + 1));
}

void ListTest::snapshotAtWait() {
    atWait([this] {
        std::string s;
        for (int r = 0; r < 25; ++r) s += scr_.text(r, 0, 80) + "\n";
        screens_.push_back(s);
    });
}

std::string ListTest::rowOf(const std::string& screen, int r) {
    std::size_t from = 0;
    for (int i = 0; i < r && from != std::string::npos; ++i) from = screen.find('\n', from) + 1;
    if (from == std::string::npos || from >= screen.size()) return {};
    return rTrim(screen.substr(from, screen.find('\n', from) - from));
}

std::string ListTest::cellsAt(const std::vector<std::pair<int, std::string>>& cells) {
    std::string row;
    for (const auto& [col, text] : cells) {
        const std::int64_t n = std::int64_t(len(text));
        // Columns count from 0 but stuff counts from 1, hence col + 1 below. The row is first
        // widened to the cell's end so that stuff replaces n characters and shifts nothing: {1,
        // "004711"} and {8, "Brandt"} give a row of 14 with blanks at columns 0 and 7.
        if (std::int64_t(len(row)) < col + n) row = padR(row, col + n);
        row = stuff(row, col + 1, n, text);
    }
    return rTrim(row);
}

std::set<std::string> ListTest::dataDirectoryFiles() {
    std::set<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(os::resolvePath("C:\\XOTR\\"))) {
        const std::string name = e.path().filename().string();
        // The steps' folder by what it holds: the look at the steps under way, which opening a
        // table shared makes there, is no file a list leaves behind; a journal is.
        if (name == "SCHRITTE" && e.is_directory()) {
            for (const auto& s : std::filesystem::directory_iterator(e.path()))
                if (s.path().filename() != "TABELLEN.STD") out.insert(name + "/" + s.path().filename().string());
            continue;
        }
        out.insert(name);
    }
    return out;
}

std::vector<print::RecordedOp::Kind> ListTest::sheetOps() const {
    std::vector<print::RecordedOp::Kind> ops = documentOps();
    std::erase(ops, print::RecordedOp::Kind::Release);
    return ops;
}

std::vector<std::string> ListTest::printedTexts() const {
    std::vector<std::string> out;
    for (const auto& op : recorded(print::RecordedOp::Kind::Text)) out.push_back(rTrim(op.text));
    return out;
}

std::string ListTest::golden(const std::string& name, const std::string& now) {
    const std::string file = std::string(QVRX_REPORTS_TESTDATA) + "/" + name;
    // The temporary stream closes at the end of this statement, so the read below sees the bytes
    // just written. Binary mode on both sides keeps line ends and control characters as printed. A
    // golden file that cannot be opened reads as an empty string.
    if (std::getenv("QVRX_UPDATE_GOLDEN")) std::ofstream(file, std::ios::binary) << now;
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string ListTest::printedAsPdf(const std::function<void()>& list) {
    const std::filesystem::path folder = std::filesystem::path(os::resolvePath("C:\\")) / "pdf";
    std::filesystem::create_directories(folder);
    print::PrinterRoute route;
    route.kind = print::PrinterRoute::Kind::PdfFolder;
    route.pdfFolder = folder;
    // This route stays set after the return, so a test that wants the recording printer again must
    // route to it anew.
    print::setPrinterRoute(route);
    vars::setPublic("cLPT", Value("LPTA"));
    list();
    std::vector<std::filesystem::path> pdfs;
    for (const auto& e : std::filesystem::directory_iterator(folder)) pdfs.push_back(e.path());
    if (pdfs.size() != 1) return {};
    QProcess p;
    p.start("pdftotext", {"-layout", QString::fromStdString(pdfs[0].string()), "-"});
    p.waitForFinished(60000);
    return p.readAllStandardOutput().toStdString();
}

namespace {

// A line with its runs of blanks taken as one and no blanks at either end.
std::string blanksAsOne(std::string_view line) {
    std::string out;
    for (const char c : line) {
        if (c == ' ' || c == '\t') {
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += c;
        }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

}  // namespace

std::size_t ListTest::expectPdfShowsTheRecording(const std::function<void()>& printList) {
    routeTestPrinters(spool_, rec_);
    rec_->clear();
    reloadSettings();
    vars::setPublic("cLPT", Value("LPTA"));
    printList();
    // The recorded texts by page and baseline, each line from the top of the page down, put on the
    // line's character columns (the lists print in one fixed pitch) in the order they were drawn:
    // a later text covers what an earlier one left at its columns, as on paper.
    std::map<int, std::map<double, std::vector<print::RecordedOp>, std::greater<>>> recorded;
    for (const print::RecordedOp& op : rec_->ops(print::RecordedOp::Kind::Text)) recorded[op.page][op.at.y].push_back(op);
    std::vector<std::vector<std::string>> expected;
    for (auto& [page, lines] : recorded) {
        std::vector<std::string> rows;
        for (auto& [y, texts] : lines) {
            std::vector<std::string> columns;
            for (const print::RecordedOp& t : texts) {
                const double pitch = print::textAdvance(t.font, "M");
                // The position divided by the width of one character, rounded, gives the column:
                // at a pitch of 7.2 an x of 57.9 is 8.04, so column 8. A negative x counts as 0,
                // since the column is unsigned.
                std::size_t col = std::size_t(std::max(0.0, std::round(t.at.x / pitch)));
                for (std::size_t i = 0; i < t.text.size(); ++col) {
                    // Counts the bytes of one UTF-8 character by taking its continuation bytes
                    // along with the first. "Ö" with its two bytes thus fills one column, and the
                    // text after it is not shifted.
                    std::size_t n = 1;
                    while (i + n < t.text.size() && (static_cast<unsigned char>(t.text[i + n]) & 0xC0) == 0x80) ++n;
                    if (columns.size() <= col) columns.resize(col + 1, " ");
                    columns[col] = t.text.substr(i, n);
                    i += n;
                }
            }
            std::string row;
            for (const std::string& c : columns) row += c;
            if (const std::string r = blanksAsOne(row); !r.empty()) rows.push_back(r);
        }
        expected.push_back(rows);
    }
    EXPECT_FALSE(expected.empty()) << "the list printed nothing";

    const std::filesystem::path folder = std::filesystem::path(os::resolvePath("C:\\")) / "pdf";
    // printedAsPdf accepts exactly one file, so whatever an earlier call left in the folder must
    // go first.
    std::filesystem::remove_all(folder);
    reloadSettings();
    const std::string text = printedAsPdf(printList);
    std::vector<std::vector<std::string>> shown;
    // pdftotext ends each page with a form feed, so two pages give two of them and nothing behind
    // the last one is taken as a page. An empty result gives no pages, which the page count below
    // reports.
    for (std::size_t from = 0, ff; (ff = text.find('\f', from)) != std::string::npos; from = ff + 1) {
        std::vector<std::string> rows;
        std::istringstream page(text.substr(from, ff - from));
        for (std::string line; std::getline(page, line);)
            if (const std::string r = blanksAsOne(line); !r.empty()) rows.push_back(r);
        shown.push_back(rows);
    }
    EXPECT_EQ(shown.size(), expected.size()) << "pages";
    std::size_t compared = 0;
    // Running to the shorter of the two keeps the indexes valid when the counts differ; the size
    // checks report the difference itself. Blank lines were dropped on both sides, so the line
    // number in a message counts lines with text.
    for (std::size_t p = 0; p < std::min(shown.size(), expected.size()); ++p) {
        EXPECT_EQ(shown[p].size(), expected[p].size()) << "lines on page " << p + 1;
        for (std::size_t l = 0; l < std::min(shown[p].size(), expected[p].size()); ++l, ++compared)
            EXPECT_EQ(shown[p][l], expected[p][l]) << "page " << p + 1 << ", line " << l + 1;
    }
    return compared;
}

}  // namespace qvrx::testing
