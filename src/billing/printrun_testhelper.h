// Shared fixture of the invoice and statement print tests: the output tests' printers and drive
// C: with a fresh installation, EUR leading, the printer record's HP and Epson strings, the case
// 4711 (Karl Kaiser, client Erika Kaiser) in work area 1 with its index, the invoice print
// routines registered and the HTML letter writer replaced by a stand-in that records the files
// handed to it.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "output/output_testhelper.h"
#include "platform/core/value.h"

namespace qvrx::table {
class Table;
}

namespace qvrx::testing {

class PrintRunTest : public OutputTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes fields into record `rec` of a table (appended when the table has fewer records).
    static void edit(const char* name, std::uint32_t rec, const std::vector<std::pair<const char*, Value>>& fields);
    static Value caseField(const char* name);
    // The order lines (auftr) made afresh with their index xaufauf and opened in work area 3;
    // `fill` appends the rows. The selected work area stays.
    static void orderLines(const std::function<void(table::Table&)>& fill);
    static void setCase(const char* name, const Value& v);

    // The files handed to the letter writer; what it answers; called as it is handed one.
    static std::vector<std::string>& letters();
    static Value& letterAnswer();
    static std::function<void()>& onLetter();
};

}  // namespace qvrx::testing
