// Fixture of the case-form prints of the letter engine: a fresh installation on the output
// tests' drive C: (port spooled, Windows printer recorded), one case open in work area 1, every
// box recorded and answered from the queue, programs recorded instead of started.
#pragma once

#include <string>
#include <vector>

#include "output/output_testhelper.h"
#include "platform/os/programs.h"
#include "platform/term/boxlog.h"

namespace qvrx::testing {

class CasePrintTest : public OutputTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Writes fields of the case in work area 1.
    static void setCase(const std::vector<std::pair<const char*, Value>>& fields);
    // Writes fields of record `rec` of a table given by its program name.
    static void edit(const char* name, std::uint32_t rec, const std::vector<std::pair<const char*, Value>>& fields);
    // The texts of the boxes shown so far.
    std::vector<std::string> boxTexts() const;

    std::vector<term::ShownBox> boxes_;
    std::vector<std::vector<std::string>> started_;
    term::BoxWatcher previousWatcher_;
    os::Launcher previousLauncher_;
};

}  // namespace qvrx::testing
