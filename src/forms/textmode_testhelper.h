// Fixture of the text-mode print programs' tests: the output tests' headless screen, spooled port
// and recorded Windows printer, with a fresh installation in "C:\XOTR\" and the currency settings
// of a euro office.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "data/opener.h"
#include "output/output_testhelper.h"
#include "platform/table/table.h"

namespace qvrx::testing {

class TextModeTest : public OutputTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Opens a table of the data directory exclusively (closed when the pointer goes).
    static std::unique_ptr<table::Table> openData(std::string_view name);
    // Appends one record with the fields given.
    static void append(std::string_view table, const std::vector<std::pair<std::string, Value>>& fields);
    // Rebuilds the indexes after the records were written.
    static void reindex();
    // Runs `f` when the program waits for the next input after what is queued so far.
    static void atWait(std::function<void()> f);
    std::string cells(int row, int col, int len) const { return scr_.text(row, col, len); }

    YesNoQuestion previousQuestion_;
};

}  // namespace qvrx::testing
