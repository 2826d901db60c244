// Fixture of the form tests: a fresh installation on a temporary drive C: with a headless
// console (ServicesTest), the port "LPT1" spooled into a folder, the Windows printer recorded,
// the print-job variables and the function keys as the start-up and the settings loader leave
// them, and helpers that add a case and read back what was printed.
#pragma once

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "maintenance/dataservices_testhelper.h"
#include "platform/core/value.h"
#include "platform/print/recording.h"

namespace qvrx::testing {

// A printed value: its row and column of the printer grid and its text.
struct PrintedCell {
    int row = 0;
    int col = 0;
    std::string text;
    bool operator==(const PrintedCell&) const = default;
};
void PrintTo(const PrintedCell& c, std::ostream* os);

class FormTest : public ServicesTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The print-job variables of the settings loader and the start-up's tags, as a menu declares
    // them again before it starts a form.
    static void declareSettings();
    // Appends a case to BEST with the given fields and rebuilds the indexes.
    void addCase(double auftrnr, const std::vector<std::pair<std::string, Value>>& fields);
    // Appends addresses to the address directory VERS and rebuilds the indexes.
    struct Address {
        std::string key, name1, name2, street, town;
    };
    void addAddresses(const std::vector<Address>& rows);
    // Switches to the Windows printer (recorded) with a grid of 42 by 25 tenths of a millimetre.
    void windowsPrinter();
    // The cells printed on the Windows printer, page by page over all documents (the grid
    // position worked back from the drawing position).
    std::vector<std::vector<PrintedCell>> pages() const;
    // The bytes of the port jobs delivered so far, oldest first.
    std::vector<std::string> portJobs() const;
    // Runs a form or letter on the queued input; true when it returned, false when the input ran
    // out while it waited.
    static bool run(const std::function<void()>& program);
    // No memory variable of these names and no table in work areas 1 to 10 is left.
    static bool nothingLeft(std::initializer_list<const char*> names);
    // Whether a text stands anywhere on the console grid.
    bool onScreen(const std::string& text) const;

    std::shared_ptr<print::Recording> rec_ = std::make_shared<print::Recording>();
    std::filesystem::path spool_;
};

}  // namespace qvrx::testing
