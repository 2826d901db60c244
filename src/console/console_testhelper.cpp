/*
 * Lets a test run console programs without a user: text, keys and callbacks are queued in the
 * terminal input first, and the program called afterwards consumes them in that order. The fixture
 * prepares session, routines and function keys before each test and undoes its global settings
 * after it. Rows for a test are written straight into the tables in work areas of their own, with
 * the previously selected area restored. Tables opened through open() share one list of areas,
 * which closeTables() empties as a whole.
 */
#include "console/console_testhelper.h"

#include <map>

#include "console/invoicelinetable.h"
#include "console/routines.h"
#include "menus/boxmenu.h"
#include "platform/core/text.h"
#include "platform/gui/app.h"
#include "platform/print/backends.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/input.h"
#include "startup/currency.h"
#include "state/session.h"
#include "state/settings.h"
#include "state/spine.h"

namespace qvrx::consoletest {

// One list for the whole process; nothing here empties it, so entries stay from one test to the
// next until a caller clears them.
std::vector<std::string>& calls() {
    static std::vector<std::string> c;
    return c;
}

std::unique_ptr<PrivateScope> editorScope(const char* prog) {
    auto scope = std::make_unique<PrivateScope>();
    // Compared as std::string because prog is a char pointer and == would compare addresses. Only
    // "5" gets the statement width.
    const int width = std::string(prog) == "5" ? linetable::kStatementWidth : linetable::kInvoiceWidth;
    for (int n = 1; n <= linetable::kLines; ++n) scope->declare(linetable::lineName(n), Value(space(width)));
    for (const char* name : {"aufzei", "zaufzei", "merkzei", "aezei", "az", "schneu", "sumrech", "anz_zeil", "zbetrag",
                             "zbetrag2"})
        scope->declare(name, Value(0));
    for (const char* name : {"auf", "nr", "antw", "tabf", "pr_og", "schl", "schl1", "schl2", "schl3", "zvorname",
                             "zname", "zansp_name", "zansp_vname"})
        scope->declare(name, Value(""));
    scope->declare("prog", Value(prog));
    scope->declare("nt", Value(" "));
    scope->declare("zkzoffge", Value("  "));
    scope->declare("zttmm", Value("    "));
    return scope;
}

void MaintenanceFixture::SetUp() {
    InstalledFixture::SetUp();
    initSession();
    registerSpineRoutines();
    registerCurrencyRoutines();
    registerConsoleProgramRoutines();
    // Tests that switch this off to see deleted records must switch it on again before calling a
    // program, as numbers() in the receipt test does.
    table::sets::setDeletedHidden(true);
    __SETFUNCTION(2, "h     ");
    __SETFUNCTION(10, "!     ");
    EUROV();
}

// The base fixture goes last, mirroring SetUp(), so tables and session are released while its
// installation still stands.
void MaintenanceFixture::TearDown() {
    print::setPrinterRoute({});
    closeTables();
    table::sets::setDeletedHidden(false);
    unbindSession();
    InstalledFixture::TearDown();
}

void MaintenanceFixture::type(std::string_view text) { term::input().postText(text); }

void MaintenanceFixture::key(int guiKey) { term::input().postKey(guiKey); }

// The step runs when the program reaches the event in its input, not when it is queued. Posted
// between a date and the next answer, it sees the mask as it stands there. Whatever it captures by
// reference must live until then.
void MaintenanceFixture::then(std::function<void()> step) {
    term::Event e;
    e.code = term::ev::Call;
    e.call = std::move(step);
    term::input().post(std::move(e));
}

// The row is read when the event is consumed; into is held by reference and must outlive that
// moment.
void MaintenanceFixture::keepRow(int r, std::vector<std::string>& into) {
    then([this, r, &into] { into.push_back(row(r)); });
}

void MaintenanceFixture::recordPrinter(const std::shared_ptr<print::Recording>& into) {
    gui::ensureApplication();  // the fonts of the printed texts
    print::PrinterRoute route;
    route.kind = print::PrinterRoute::Kind::Recording;
    route.recording = into;
    print::setPrinterRoute(route);
}

std::string MaintenanceFixture::row(int r) const { return scr.text(r, 0, 80); }

// col counts from 0 and substr from 1, so cut(row, 0, 3) gives the first three characters.
std::string MaintenanceFixture::cut(const std::string& row, int col, int len) { return substr(row, col + 1, len); }

// Rows are searched singly, so a text running over a row's end is not found.
bool MaintenanceFixture::screenShows(std::string_view text) const {
    for (int r = 0; r < 25; ++r)
        if (row(r).find(text) != std::string::npos) return true;
    return false;
}

// Areas count up from 200: the first table gets 200, the second 201. The reference holds only
// until closeTables().
table::Table& MaintenanceFixture::open(std::string_view name) {
    table::WorkAreas& a = table::areas();
    const int previous = a.selected();
    const int area = 200 + int(testAreas_.size());
    a.select(area);
    table::UseOptions opt;
    opt.alias = "TEST" + std::to_string(area);
    // The tables' controlling indexes are kept in step with what the test writes.
    static const std::map<std::string, const char*> kIndexes = {
        {"ART", "xart_lei"}, {"VERS", "xverskz"}, {"LZU", "xlzu"}, {"SERIE", "xserie"}, {"VV", "xvvauf"},
        {"TERM", "xterm"}};
    // A table not listed opens without an index; KBBUCH is one, so its rows go in through
    // addIndexed().
    if (const auto it = kIndexes.find(upper(name)); it != kIndexes.end())
        opt.indexes = {(xotr() / (std::string(it->second) + ".ntx")).string()};
    a.use((xotr() / std::string(name)).string() + ".DBF", opt);
    testAreas_.push_back(area);
    table::Table* t = a.table(area);
    a.select(previous);
    return *t;
}

// Closes the test's own open() tables too. As records(), addRecord() and addValues() end here,
// references obtained earlier are invalid after them.
void MaintenanceFixture::closeTables() {
    for (int area : testAreas_) table::areas().close(area);
    testAreas_.clear();
}

std::uint32_t MaintenanceFixture::records(std::string_view name) {
    const std::uint32_t n = open(name).lastRec();
    closeTables();
    return n;
}

// Stores every value as text; dates and numbers need addValues().
void MaintenanceFixture::addRecord(std::string_view name,
                                   const std::vector<std::pair<const char*, std::string>>& fields) {
    table::Table& t = open(name);
    t.appendBlank();
    for (const auto& [field, value] : fields) t.put(field, Value(value));
    t.commit();
    closeTables();
}

void MaintenanceFixture::addValues(std::string_view name, const std::vector<std::pair<const char*, Value>>& fields) {
    table::Table& t = open(name);
    t.appendBlank();
    for (const auto& [field, value] : fields) t.put(field, value);
    t.commit();
    closeTables();
}

void MaintenanceFixture::addIndexed(const char* name, const char* index,
                                    const std::vector<std::pair<const char*, Value>>& fields) {
    table::WorkAreas& a = table::areas();
    const int previous = a.selected();
    // A fixed area outside the list, so tables the test holds from open() stay open.
    a.select(230);
    table::UseOptions opt;
    opt.indexes = {(xotr() / (std::string(index) + ".ntx")).string()};
    a.use((xotr() / name).string() + ".DBF", opt);
    table::Table& t = *a.table();
    t.appendBlank();
    for (const auto& [field, value] : fields) t.put(field, value);
    t.commit();
    a.close(230);
    a.select(previous);
}

void MaintenanceFixture::addAppointment(Date datum, std::string_view tx, std::string_view berater,
                                        std::string_view kennz) {
    addValues("TERM", {{"DATUM", Value(datum)},
                       {"TX", Value(std::string(tx))},
                       {"BERATER", Value(std::string(berater))},
                       {"KENNZ", Value(std::string(kennz))}});
}

void MaintenanceFixture::addArticle(std::string_view number, std::string_view groups, std::string_view text) {
    addRecord("ART", {{"ART_LEI", std::string(number)}, {"KENNZ", std::string(groups)}, {"BEZ", std::string(text)},
                      {"AUSG", "1"}});
}

void MaintenanceFixture::addAddress(std::string_view key, std::string_view name1, std::string_view name2) {
    addRecord("VERS", {{"VERSKZ", std::string(key)}, {"NAME1", std::string(name1)}, {"NAME2", std::string(name2)}});
}

}  // namespace qvrx::consoletest
