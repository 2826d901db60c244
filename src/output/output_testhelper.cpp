/*
 * Sets up and tears down the world in which printing tests run, and turns what was printed back
 * into data a test can compare. Port output goes to files in a spool directory, Windows printer
 * output into a recording held in memory. The fixture's set-up fakes screen, keyboard, clock and
 * drive C, then fills the job variables that the printing code reads by name; its tear-down undoes
 * this. Spool files are read back as raw bytes, which can then be split into pages and lines. Menu
 * calls are answered from a queue the test fills beforehand.
 */
#include "output/output_testhelper.h"

#include <algorithm>
#include <tuple>
#include <fstream>
#include <sstream>

#include "output/printjob.h"
#include "platform/core/clock.h"
#include "platform/core/dates.h"
#include "platform/core/settings.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/print/backends.h"
#include "platform/print/port.h"
#include "platform/term/console.h"
#include "platform/term/input.h"
#include "platform/term/keyboard.h"

#include <unistd.h>

namespace qvrx::testing {

namespace fs = std::filesystem;

void routeTestPrinters(const fs::path& spool, std::shared_ptr<print::Recording> recording) {
    print::clearPortRoutes();
    print::setPortRoute("LPT1", print::PortRoute::spool(spool, true));
    print::PrinterRoute route;
    route.kind = print::PrinterRoute::Kind::Recording;
    route.recording = std::move(recording);
    // Margins are distances from the sheet's edges, while the recorded top is a position counted
    // from the bottom, hence the subtractions; the right margin comes to 50 on a sheet 2100 wide.
    route.recordingSetup.margins = {kRecordedLeft, kRecordedBottom, 2100 - 2050, 2970 - kRecordedTop};
    print::setPrinterRoute(route);
    setPrinterReadyTest({});
}

// Must run while the job variables still exist, since an open job is found only through
// oPrinterPS.
void releaseTestPrinters() {
    // A job a failing test left open is ended without printing into the next test.
    if (auto ps = vars::find("oPrinterPS")) DESTROYDEVICE(*ps);
    print::clearPortRoutes();
    print::setPrinterRoute({});
    setPrinterReadyTest({});
}

// Both cell steps are 0, so the grid takes its row height and column width from the font until a
// test sets its own.
void declarePrintJobVariables() {
    vars::setPublic("cLPT", Value("LPT1"));
    vars::setPublic("cLPTSCR", Value("S"));
    vars::declarePublic("lSeiteleer");
    vars::declarePublic("oPrinterPS");
    vars::declarePublic("oFont");
    vars::setPublic("aFonts", Value::array());
    vars::setPublic("cBriefKopf", Value("n"));
    vars::setPublic("nPoffX", Value(100));
    vars::setPublic("nPoffY", Value(100));
    vars::setPublic("nPpZ", Value(0));
    vars::setPublic("nPpS", Value(0));
}

void OutputTest::SetUp() {
    prevScreen_ = term::setAppScreen(&scr_);
    term::input().clear();
    term::input().setInteractive(false);
    term::keyboard().reset();
    term::console().reset();
    settings::setDateFormat("dd.mm.yyyy");
    clock::setFake(makeDate(2025, 3, 5), 9 * 3600 * 100);

    // The process id and the test name keep test programs running at the same time out of each
    // other's directories.
    root_ = fs::temp_directory_path() /
            ("qvrx-output-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "C" / "XOTR");
    spool_ = root_ / "spool";
    drives_ = std::make_unique<os::DriveStateScope>();
    os::setDrive('C', root_ / "C");

    routeTestPrinters(spool_, rec_);

    // The print-job state as the settings loader leaves it.
    vars::releaseAll();
    // Has to follow releaseAll, which would drop these variables again.
    declarePrintJobVariables();
    vars::setPublic("cDatver", Value("C:\\XOTR\\"));
    vars::setPublic("xdmeu", Value("D"));
    vars::setPublic("cLon", Value("N"));
}

void OutputTest::TearDown() {
    releaseTestPrinters();
    vars::releaseAll();
    term::console().reset();
    term::keyboard().reset();
    term::input().clear();
    term::setAppScreen(prevScreen_);
    clock::useRealClock();
    drives_.reset();
    fs::remove_all(root_);
}

std::vector<std::string> spooledJobsIn(const fs::path& spool) {
    std::vector<fs::path> files;
    if (fs::exists(spool))
        for (const auto& e : fs::directory_iterator(spool)) files.push_back(e.path());
    // Names carry the port, the second and a running number within that second
    // ("LPT1-20261213-150102-10.prn"): order by the part before the number, then by the number
    // as a number, so that a tenth job of one second follows the ninth.
    const auto key = [](const fs::path& f) {
        const std::string stem = f.stem().string();
        const std::size_t dash = stem.rfind('-');
        const std::string number = dash == std::string::npos ? std::string() : stem.substr(dash + 1);
        // At most nine digits are accepted, so that std::stol cannot overflow. Any other name
        // sorts by its whole stem with number 0, and the path settles ties.
        const bool digits = !number.empty() && number.size() < 10 &&
                            number.find_first_not_of("0123456789") == std::string::npos;
        return std::make_tuple(digits ? stem.substr(0, dash) : stem, digits ? std::stol(number) : 0L, f.string());
    };
    std::sort(files.begin(), files.end(), [&](const fs::path& a, const fs::path& b) { return key(a) < key(b); });
    std::vector<std::string> out;
    for (const auto& f : files) {
        // Binary mode keeps line ends and form feeds exactly as they were spooled.
        std::ifstream in(f, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        out.push_back(ss.str());
    }
    return out;
}

std::vector<std::string> OutputTest::spooledJobs() const { return spooledJobsIn(spool_); }

// "a\r\nb\fc" gives the pages {a, b} and {c}. The loop runs one step past the last byte to store
// the text after the final separator, so a trailing form feed adds a page holding one empty line,
// and empty input gives one such page.
std::vector<std::vector<std::string>> OutputTest::pagesOf(const std::string& bytes) {
    std::vector<std::vector<std::string>> pages(1);
    std::size_t from = 0;
    for (std::size_t i = 0; i <= bytes.size(); ++i) {
        if (i == bytes.size() || bytes[i] == '\f') {
            pages.back().push_back(bytes.substr(from, i - from));
            if (i < bytes.size()) pages.emplace_back();
            from = i + 1;
        } else if (bytes.compare(i, 2, "\r\n") == 0) {
            pages.back().push_back(bytes.substr(from, i - from));
            from = i + 2;
            ++i;
        }
    }
    return pages;
}

std::vector<print::RecordedOp::Kind> OutputTest::documentOps() const {
    std::vector<print::RecordedOp::Kind> out;
    for (const auto& op : rec_->ops())
        if (op.kind != print::RecordedOp::Kind::Text) out.push_back(op.kind);
    return out;
}

void OutputTest::keys(std::string_view text) { term::input().postText(text); }
void OutputTest::key(int guiKey) { term::input().postKey(guiKey); }

std::deque<Value>& ScriptedBoxMenu::answers() {
    static std::deque<Value> a;
    return a;
}

std::vector<std::vector<Value>>& ScriptedBoxMenu::calls() {
    static std::vector<std::vector<Value>> c;
    return c;
}

void ScriptedBoxMenu::install() {
    routines::add("BOXMENU", [](Args& a) {
        // Recorded before the queue is checked, so the call that finds no answer left is listed
        // too.
        calls().emplace_back(a.values().begin(), a.values().end());
        if (answers().empty()) throw term::ScriptExhausted();
        Value v = answers().front();
        answers().pop_front();
        return v;
    });
}

}  // namespace qvrx::testing
