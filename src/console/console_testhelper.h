// Test fixture of the text-mode maintenance programs: a fresh installation on drive C:, the
// settings loaded, the session declared, deleted records hidden and the function keys bound as
// the start-up leaves them, the routines of the programs registered, and helpers to queue input,
// to look at the screen while the program waits and to fill the tables.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "menus/menus_testhelper.h"
#include "platform/core/value.h"
#include "platform/expr/vars.h"

namespace qvrx::table {
class Table;
}
namespace qvrx::print {
class Recording;
}

namespace qvrx::consoletest {

// What the stand-in screens of a test did, in order (each test clears it).
std::vector<std::string>& calls();

// The variables the text-mode invoice and statement editors declare before they call their loader
// (prog "3" and "4" the invoices, "5" the statement), alive as long as the scope.
std::unique_ptr<PrivateScope> editorScope(const char* prog);

class MaintenanceFixture : public menustest::InstalledFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // Queues typed text, a key, or a step that runs inside the next wait of the program (with
    // the screen as the program left it).
    static void type(std::string_view text);
    static void key(int guiKey);
    static void then(std::function<void()> step);
    // Queues a step that keeps the text of a screen row when the program next waits.
    void keepRow(int row, std::vector<std::string>& into);

    std::string row(int r) const;
    // Characters col .. col + len - 1 of a kept row.
    static std::string cut(const std::string& row, int col, int len);
    bool screenShows(std::string_view text) const;

    // Appends an article or an address straight into the table (the table opened for it and
    // closed again).
    void addArticle(std::string_view number, std::string_view groups, std::string_view text = "Artikel");
    void addAddress(std::string_view key, std::string_view name1, std::string_view name2 = "");
    void addRecord(std::string_view table, const std::vector<std::pair<const char*, std::string>>& fields);
    void addValues(std::string_view table, const std::vector<std::pair<const char*, Value>>& fields);
    // Appends a record through the table's index (below C:\XOTR\), so that the index stays in step.
    void addIndexed(const char* name, const char* index, const std::vector<std::pair<const char*, Value>>& fields);
    // Appends an appointment (an empty date: none).
    void addAppointment(Date datum, std::string_view tx, std::string_view berater, std::string_view kennz = " ");

    // The table at a path below C:\XOTR\ ("ART", "VERS", "TERM", "TVERS"), opened in an own work area of
    // the test; closed by closeTables().
    table::Table& open(std::string_view name);
    void closeTables();
    // Record count, deleted ones included.
    std::uint32_t records(std::string_view name);

    // The Windows printer prints into `into` until the test ends.
    static void recordPrinter(const std::shared_ptr<print::Recording>& into);

private:
    std::vector<int> testAreas_;
};

}  // namespace qvrx::consoletest
