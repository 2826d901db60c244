/*
 * Set-up replaces the process-wide box watcher and program launcher and tear-down puts the earlier
 * ones back, so the two must run as a pair.
 */
#include "letters/caseprints_testhelper.h"

#include "data/install.h"
#include "platform/expr/vars.h"
#include "platform/gui/app.h"
#include "platform/gui/script.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"

namespace qvrx::testing {

void CasePrintTest::SetUp() {
    gui::ensureApplication();
    OutputTest::SetUp();
    gui::script::clear();
    data::createInstallation();
    vars::setPublic("CRLF", Value("\r\n"));
    previousWatcher_ = term::setBoxWatcher([this](const term::ShownBox& b) { boxes_.push_back(b); });
    // Reports success without running anything, so a caller expecting an output file, such as a
    // converted PNG, finds only what already existed.
    previousLauncher_ = os::setLauncher([this](const std::vector<std::string>& argv, bool) {
        started_.push_back(argv);
        return os::StartResult{.started = true};
    });
    auto& wa = table::areas();
    wa.select(1);
    // On failure this leaves SetUp at once, before any record is appended or filled.
    ASSERT_TRUE(wa.use("C:\\XOTR\\best"));
    wa.table()->appendBlank();
    setCase({{"AUFTRNR", Value(4711)},
             {"NAME", Value("Brandt")},
             {"ANSP_ANR", Value("Frau")},
             {"ANSP_VNAME", Value("Renate")},
             {"ANSP_NAME", Value("Brandt")},
             {"ANSP_STR", Value("Rosenweg 5")},
             {"ANSP_ORT", Value("46325 Zuzezizavo")}});
}

void CasePrintTest::TearDown() {
    table::areas().closeAll();
    // The recording callbacks capture this fixture, so they must be gone before it is destroyed.
    term::setBoxWatcher(previousWatcher_);
    os::setLauncher(previousLauncher_);
    term::input().setScriptedModifiers(0);
    gui::script::clear();
    OutputTest::TearDown();
}

// Does no positioning: the values go to the current record of area 1, committed once after the
// last field.
void CasePrintTest::setCase(const std::vector<std::pair<const char*, Value>>& fields) {
    for (const auto& [f, v] : fields) table::areas().table(1)->put(std::string_view(f), v);
    table::areas().table(1)->commit();
}

// Uses its own table handle, so no work area is selected or moved here.
void CasePrintTest::edit(const char* name, std::uint32_t rec, const std::vector<std::pair<const char*, Value>>& fields) {
    auto t = table::Table::open(table::resolveTableName(name, ".dbf"), table::OpenMode::Exclusive);
    t->goTo(rec);
    for (const auto& [f, v] : fields) t->put(std::string_view(f), v);
    t->close();
}

// Copies the texts in the order shown, counted from set-up.
std::vector<std::string> CasePrintTest::boxTexts() const {
    std::vector<std::string> out;
    for (const auto& b : boxes_) out.push_back(b.text);
    return out;
}

}  // namespace qvrx::testing
