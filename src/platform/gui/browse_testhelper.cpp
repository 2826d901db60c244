// The articles' table the browse and record editor tests work on (browse_testhelper.h).
#include "platform/gui/browse_testhelper.h"

#include <unistd.h>

#include <string>


namespace qvrx::gui::testing {

namespace fs = std::filesystem;

void ArticleTableFixture::SetUp() {
    GuiFixture::SetUp();
    table::sets::setDeletedHidden(true);
    // The process id keeps test processes running side by side apart; tests within one process
    // reuse the name, so TearDown must remove the folder.
    dir = fs::temp_directory_path() / ("qvrx_browse_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    path = dir / "ART.DBF";
    table::Table::create(path, {{"ART_LEI", 'C', 6, 0}, {"BEZEICH", 'C', 20, 0}, {"PREIS", 'N', 8, 2}});
    t = table::Table::open(path, table::OpenMode::Shared);
    ASSERT_TRUE(t);
    const char* rows[][3] = {{"000001", "Sarg", "100"}, {"000002", "Urne", "50"}, {"000003", "Kranz", "30"}};
    for (auto& r : rows) {
        ASSERT_TRUE(t->appendBlank());
        t->put("ART_LEI", Value(r[0]));
        t->put("BEZEICH", Value(r[1]));
        // The column has two decimals, so "50" goes in as the number 50 and a browse shows
        // "50.00".
        t->put("PREIS", Value(std::stod(r[2])));
    }
    t->commit();
    t->unlockAll();
    t->goTop();
}

void ArticleTableFixture::TearDown() {
    // Browses hold the bare t.get(), so the table is released only after this.
    GuiFixture::TearDown();
    // Null if opening failed: gtest runs TearDown even after a failed assertion in SetUp.
    if (t) t->close();
    t.reset();
    fs::remove_all(dir);
}

}  // namespace qvrx::gui::testing
