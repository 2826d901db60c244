// Fixture of the data-service tests: a fresh installation on a temporary drive C: (data
// directory and default directory "C:\XOTR\"), a headless screen with a scripted input queue,
// the start spine's, the exchange's, the check run's and the data services' routines registered.
// It serves the tests of app/, billing/ and forms/ and sits here, below all of them, beside the
// check run it registers.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "data/data_testhelper.h"
#include "data/opener.h"
#include "platform/core/value.h"
#include "platform/term/screen.h"

namespace qvrx::testing {

struct CaseRow {
    double auftrnr = 0;
    std::string name, vorname;
    std::string anspName, anspVname;
    std::string anrede;
};

class ServicesTest : public DriveCTest {
protected:
    void SetUp() override;
    void TearDown() override;

    static std::filesystem::path tablePath(std::string_view name);
    // Appends rows to a table of the data directory and rebuilds the catalogue's indexes.
    void addCases(std::string_view table, const std::vector<CaseRow>& rows, bool deleted = false);
    // Order numbers of a table in record order (deleted records included, marked negative).
    std::vector<double> numbers(std::string_view table, std::string_view dir = "C:\\XOTR\\");
    static void type(std::string_view text);
    static void key(int guiKey);
    std::string at(int row, int col, int len) const { return scr_.text(row, col, len); }
    std::string row(int r) const { return scr_.text(r, 0, 80); }

    term::Screen scr_;
    term::Screen* prevScreen_ = nullptr;
    YesNoQuestion previousQuestion_;
    std::vector<std::string> questions_;
};

}  // namespace qvrx::testing
