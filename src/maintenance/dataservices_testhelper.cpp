/*
 * Puts the program's global state into a known condition before a data-service test and gives it
 * back afterwards. SetUp takes over the screen and the yes/no question, creates the installation,
 * then starts the session and registers the routines; TearDown releases question, tables, session
 * and screen before the base class ends its own set-up. In between, a test seeds tables with
 * addCases, queues input for the routine it calls and reads the outcome from numbers, the screen
 * and the recorded questions.
 */
#include "maintenance/dataservices_testhelper.h"

#include "data/dataservices.h"
#include "data/install.h"
#include "exchange/startup.h"
#include "maintenance/routines.h"
#include "platform/expr/vars.h"
#include "platform/os/drives.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/console.h"
#include "platform/term/input.h"
#include "platform/term/keyboard.h"
#include "state/session.h"
#include "state/spine.h"

namespace qvrx::testing {

void ServicesTest::SetUp() {
    DriveCTest::SetUp();
    prevScreen_ = term::setAppScreen(&scr_);
    term::input().clear();
    term::input().setInteractive(false);
    term::keyboard().reset();
    term::console().reset();
    data::createInstallation();
    os::setDefaultDirectory("C:\\XOTR\\");
    vars::setPublic("cDatver", Value("C:\\XOTR\\"));
    initSession();
    registerSpineRoutines();
    registerExchangeRoutines();
    registerMaintenanceRoutines();
    registerDataServiceRoutines();
    table::sets::setDeletedHidden(true);
    // Each yes/no question is answered with no and leaves only its title behind, so a test that
    // needs a yes has to set its own handler.
    previousQuestion_ = setYesNoQuestion([this](const std::string& title, const std::string&) {
        questions_.push_back(title);
        return false;
    });
}

void ServicesTest::TearDown() {
    setYesNoQuestion(previousQuestion_);
    table::sets::setDeletedHidden(false);
    table::areas().closeAll();
    unbindSession();
    term::console().reset();
    term::keyboard().reset();
    term::input().clear();
    term::setAppScreen(prevScreen_);
    DriveCTest::TearDown();
}

std::filesystem::path ServicesTest::tablePath(std::string_view name) {
    return table::resolveTableName("C:\\XOTR\\" + std::string(name), ".dbf");
}

void ServicesTest::addCases(std::string_view name, const std::vector<CaseRow>& rows, bool deleted) {
    {
        // The table is closed and released before the index build below starts, so this exclusive
        // opening cannot stand in its way.
        auto t = table::Table::open(tablePath(name), table::OpenMode::Exclusive);
        for (const auto& r : rows) {
            t->appendBlank();
            t->put("AUFTRNR", Value(r.auftrnr));
            t->put("NAME", Value(r.name));
            t->put("VORNAME", Value(r.vorname));
            t->put("ANSP_NAME", Value(r.anspName));
            t->put("ANSP_VNAME", Value(r.anspVname));
            t->put("ANREDE", Value(r.anrede));
            if (deleted) t->deleteRecord();
        }
        t->close();
    }
    data::createCatalogueIndexes();
}

std::vector<double> ServicesTest::numbers(std::string_view name, std::string_view dir) {
    const bool hidden = table::sets::deletedHidden();
    // Skipping honours this switch and SetUp has turned it on, so deleted records would be missing
    // from the result; the caller's setting comes back after the read.
    table::sets::setDeletedHidden(false);
    auto t = table::Table::open(table::resolveTableName(std::string(dir) + std::string(name), ".dbf"),
                                table::OpenMode::Shared);
    std::vector<double> out;
    // An active order 7 followed by a deleted order 8 gives {7, -8}.
    for (t->goTop(); !t->eof(); t->skip()) out.push_back(t->deleted() ? -t->get("AUFTRNR").num() : t->get("AUFTRNR").num());
    t->close();
    table::sets::setDeletedHidden(hidden);
    return out;
}

void ServicesTest::type(std::string_view text) { term::input().postText(text); }
void ServicesTest::key(int guiKey) { term::input().postKey(guiKey); }

}  // namespace qvrx::testing
