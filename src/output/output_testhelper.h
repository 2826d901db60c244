// Shared fixture of the output tests: a headless screen, the port "LPT1" spooled into a temporary
// folder, the Windows printer recorded, drive C: mapped to a temporary folder and the print-job
// variables declared as the settings loader declares them.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/value.h"
#include "platform/os/drives.h"
#include "platform/print/recording.h"
#include "platform/term/screen.h"

namespace qvrx::testing {

// Printable area of the recorded paper: L = 50, B = 100, T = 2900 (T - B = 2800).
inline constexpr int kRecordedLeft = 50, kRecordedBottom = 100, kRecordedTop = 2900;
// The port "LPT1" spooled into a folder and the Windows printer recorded (on A4 with the printable
// area above), every port ready; releaseTestPrinters() ends a job left open and removes both routes.
void routeTestPrinters(const std::filesystem::path& spool, std::shared_ptr<print::Recording> recording);
void releaseTestPrinters();
// The bytes of the port jobs spooled into a folder, oldest first.
std::vector<std::string> spooledJobsIn(const std::filesystem::path& spool);

// The print-job variables as the settings loader declares them (port route "LPT1", no document
// open, grid offsets 100, cell size from the font).
void declarePrintJobVariables();

class OutputTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The bytes of the port jobs delivered so far, oldest first.
    std::vector<std::string> spooledJobs() const;
    // The rows of port output: split into pages at form feeds, each page into rows at line ends
    // (the text after the last form feed is the last, usually empty, page).
    static std::vector<std::vector<std::string>> pagesOf(const std::string& bytes);
    std::vector<print::RecordedOp> recorded(print::RecordedOp::Kind kind) const { return rec_->ops(kind); }
    // Kinds of the recorded document operations (texts left out), in order.
    std::vector<print::RecordedOp::Kind> documentOps() const;
    static void keys(std::string_view text);
    static void key(int guiKey);

    term::Screen scr_;
    term::Screen* prevScreen_ = nullptr;
    std::shared_ptr<print::Recording> rec_ = std::make_shared<print::Recording>();
    std::filesystem::path root_;
    std::filesystem::path spool_;
    std::unique_ptr<os::DriveStateScope> drives_;
    static constexpr int kLeft = kRecordedLeft, kBottom = kRecordedBottom, kTop = kRecordedTop;
};

// A box menu stand-in answering from a script; it records the arguments of each call.
struct ScriptedBoxMenu {
    static std::deque<Value>& answers();
    static std::vector<std::vector<Value>>& calls();
    // Registers the stand-in under the box menu's name (once per test program).
    static void install();
};

}  // namespace qvrx::testing
