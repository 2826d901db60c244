/*
 * Gives each test a fresh installation with euro settings on top of the output fixture. The work
 * areas, the hiding of deleted records and the yes/no question are shared state, so SetUp changes
 * them after the base class is ready and TearDown resets them before it goes. Tests add records
 * with append, then call reindex.
 */
#include "forms/textmode_testhelper.h"

#include "data/install.h"
#include "platform/expr/expr.h"
#include "platform/expr/vars.h"
#include "platform/os/drives.h"
#include "platform/table/workareas.h"
#include "platform/term/input.h"

namespace qvrx::testing {

void TextModeTest::SetUp() {
    OutputTest::SetUp();
    expr::install();
    data::createInstallation();
    os::setDefaultDirectory("C:\\XOTR\\");
    table::sets::setDeletedHidden(true);
    vars::setPublic("w_g", Value("EUR"));
    vars::setPublic("b_g", Value("betrageu"));
    vars::setPublic("b_b_g", Value("bez_betreu"));
    // A question of the table opener is answered "no" (ends the run) and never waits for a box.
    previousQuestion_ = setYesNoQuestion([](const std::string&, const std::string&) { return false; });
}

void TextModeTest::TearDown() {
    setYesNoQuestion(previousQuestion_);
    table::areas().closeAll();
    table::sets::setDeletedHidden(false);
    OutputTest::TearDown();
}

std::unique_ptr<table::Table> TextModeTest::openData(std::string_view name) {
    return table::Table::open(table::resolveTableName("C:\\XOTR\\" + std::string(name), ".dbf"),
                              table::OpenMode::Exclusive);
}

void TextModeTest::append(std::string_view name, const std::vector<std::pair<std::string, Value>>& fields) {
    // The exclusive table is closed again before returning, so a following append can open the
    // same one.
    auto t = openData(name);
    t->appendBlank();
    for (const auto& [field, value] : fields) t->put(field, value);
    t->close();
}

void TextModeTest::reindex() { data::createCatalogueIndexes(); }

// f runs after atWait has returned, so whatever it captures by reference must still be alive then.
void TextModeTest::atWait(std::function<void()> f) {
    term::Event e;
    e.code = term::ev::Call;
    e.call = std::move(f);
    term::input().post(std::move(e));
}

}  // namespace qvrx::testing
