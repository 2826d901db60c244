#include "console/casemask_testhelper.h"

#include "console/preneedtables.h"
#include "menus/boxmenu.h"
#include "platform/core/text.h"
#include "platform/os/drives.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/input.h"
#include "state/standardset.h"

namespace qvrx::consoletest {

void CaseFixture::SetUp() {
    MaintenanceFixture::SetUp();
    // The case table is opened by its bare name from the default directory, the data directory.
    os::setDefaultDirectory("C:\\XOTR\\");
    __SETFUNCTION(3, "h10   ");
    __SETFUNCTION(9, "      ");
    routines::add("RADIO", [this](Args&) {
        ++surveyCalls;
        // What the page stores, so that it can be followed into the tracked change.
        table::areas().table(table::areas().selected())->put("SONST1", Value("Seite"));
        return Value();
    });
    routines::add("BEST4P", [this](Args& a) {
        // The alias is taken at the moment of the call, since work area 1 may hold another table
        // by the time the test looks.
        formCalls.push_back({a[0].strOr(), table::areas().alias(1)});
        // The form's window covers the text screen.
        term::console().clearScreen();
        return Value();
    }, {1, 2});
    exchange::ExchangeUi ui;
    ui.notice = [this](const std::string& text) { notices.push_back(text); };
    // Kept in a member so that the notice handler outlasts SetUp; it writes into this fixture, so
    // TearDown resets it first.
    ui_ = std::make_unique<exchange::ExchangeUiScope>(ui);
}

void CaseFixture::TearDown() {
    ui_.reset();
    MaintenanceFixture::TearDown();
}

std::uint32_t CaseFixture::addCase(bool preneed, double number,
                                   const std::vector<std::pair<const char*, Value>>& fields) {
    PrivateScope scope;
    scope.declare("schdat", Value("1000000"));
    if (preneed)
        VDATEI();
    else
        DATEI();
    table::Table& t = *table::areas().table(1);
    t.appendBlank();
    t.put("AUFTRNR", Value(number));
    // Applied after the number, so a pair naming AUFTRNR would replace it.
    for (const auto& [field, value] : fields) t.put(field, value);
    t.commit();
    // Taken while the table is still open, as t is not to be used after the close.
    const std::uint32_t rec = t.recNo();
    table::areas().close(1);
    return rec;
}

void CaseFixture::addRow(bool preneed, int area, double number,
                         const std::vector<std::pair<const char*, Value>>& fields) {
    PrivateScope scope;
    std::string mask = "0000000";
    // Position area - 1 selects the table: area 3 gives "0010000". The area must lie between 1 and
    // 7, since the index is not checked.
    mask[std::size_t(area - 1)] = '1';
    scope.declare("schdat", Value(mask));
    if (preneed)
        VDATEI();
    else
        DATEI();
    table::Table& t = *table::areas().table(area);
    t.appendBlank();
    t.put("AUFTRNR", Value(number));
    for (const auto& [field, value] : fields) t.put(field, value);
    t.commit();
    table::areas().close(area);
}

Value CaseFixture::caseField(bool preneed, std::uint32_t rec, const char* field) {
    table::Table& t = open(preneed ? "VBEST" : "BEST");
    t.goTo(rec);
    Value v = t.get(field);
    closeTables();
    return v;
}

bool CaseFixture::caseDeleted(bool preneed, std::uint32_t rec) {
    table::Table& t = open(preneed ? "VBEST" : "BEST");
    t.goTo(rec);
    const bool deleted = t.deleted();
    closeTables();
    return deleted;
}

std::uint32_t CaseFixture::tracked(bool preneed) { return records(preneed ? "TVBEST" : "TBEST"); }

void CaseFixture::firstScreen(const std::string& answer, const std::string& surname) {
    if (surname.empty()) {
        key(term::gkey::PgDn);
    } else {
        // Two returns pass the fields ahead of the surname.
        type("\r\r" + surname + "\r");
        key(term::gkey::PgDn);
    }
    type(std::string(9, '\r') + "eoawo");
    key(term::gkey::PgDn);
    type(answer);
}

void CaseFixture::secondScreen(const std::string& answer) {
    key(term::gkey::PgDn);
    key(term::gkey::PgDn);
    type("\r");
    type(answer);
}

}  // namespace qvrx::consoletest
