/*
 * Runs a form or letter without a real printer or keyboard and turns what it printed back into
 * values a test can compare. SetUp() lets the base fixture go first, then routes the port into the
 * spool folder and the Windows printer into the recording, which portJobs() and pages() read
 * afterwards. Tables are filled through addCase() and addAddresses() before the form starts. A
 * test that wants pages() has to call windowsPrinter() beforehand, as both rely on the same grid
 * steps.
 */
#include "forms/forms_testhelper.h"

#include <map>
#include <ostream>

#include "data/install.h"
#include "output/output_testhelper.h"
#include "output/printjob.h"
#include "platform/core/settings.h"
#include "platform/expr/vars.h"
#include "platform/print/backends.h"
#include "platform/print/port.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/input.h"
#include "platform/term/keyboard.h"

namespace qvrx::testing {

namespace fs = std::filesystem;

namespace {
// The recorded paper and the grid of windowsPrinter().
constexpr int kLeft = kRecordedLeft, kBottom = kRecordedBottom, kTop = kRecordedTop;
// The two steps go to the program through windowsPrinter() and are divided out again in pages(),
// so both sides must keep using these constants.
constexpr int kOffset = 100, kRowStep = 42, kColStep = 25;
}  // namespace

void PrintTo(const PrintedCell& c, std::ostream* os) { *os << "{" << c.row << ", " << c.col << ", \"" << c.text << "\"}"; }

void FormTest::SetUp() {
    ServicesTest::SetUp();
    settings::setDateFormat("dd.mm.yyyy");
    spool_ = driveC() / "spool";
    routeTestPrinters(spool_, rec_);
    declareSettings();
    term::keyboard().setFunctionText(2, "h     ");
    term::keyboard().setFunctionText(3, "h10   ");
    term::keyboard().setFunctionText(9, "      ");
    term::keyboard().setFunctionText(10, "!     ");
}

void FormTest::declareSettings() {
    declarePrintJobVariables();
    vars::setPublic("xdmeu", Value("E"));
    vars::setPublic("cLon", Value("L"));
    vars::setPublic("cDatver", Value("C:\\XOTR\\"));
}

void FormTest::TearDown() {
    // Reverse order of SetUp(): the printer routing goes while the base fixture still stands.
    releaseTestPrinters();
    ServicesTest::TearDown();
}

void FormTest::addCase(double auftrnr, const std::vector<std::pair<std::string, Value>>& fields) {
    {
        // The inner block closes the table and drops its handle, so the exclusive hold has ended
        // when the indexes are rebuilt.
        auto t = table::Table::open(tablePath("best"), table::OpenMode::Exclusive);
        t->appendBlank();
        t->put("AUFTRNR", Value(auftrnr));
        for (const auto& [f, v] : fields) t->put(f, v);
        t->close();
    }
    data::createCatalogueIndexes();
}

void FormTest::addAddresses(const std::vector<Address>& rows) {
    {
        auto t = table::Table::open(tablePath("vers"), table::OpenMode::Exclusive);
        for (const Address& a : rows) {
            t->appendBlank();
            t->put("VERSKZ", Value(a.key));
            t->put("NAME1", Value(a.name1));
            t->put("NAME2", Value(a.name2));
            t->put("STRASSE", Value(a.street));
            t->put("PLZ_ORT", Value(a.town));
        }
        t->close();
    }
    data::createCatalogueIndexes();
}

void FormTest::windowsPrinter() {
    vars::setPublic("cLPT", Value("LPTA"));
    vars::setPublic("nPpZ", Value(kRowStep));
    vars::setPublic("nPpS", Value(kColStep));
}

std::vector<std::vector<PrintedCell>> FormTest::pages() const {
    // Pages in the order they were printed, over all documents of the recording.
    std::vector<std::vector<PrintedCell>> out;
    // Document and page together form the key, since page 1 of two documents must not be merged.
    // An entry arises with the first text, so a page without text yields no element.
    std::map<std::pair<int, int>, std::size_t> index;
    for (const auto& op : rec_->ops(print::RecordedOp::Kind::Text)) {
        if (op.page < 1) continue;
        const auto [it, added] = index.try_emplace({op.document, op.page}, out.size());
        if (added) out.emplace_back();
        // y grows upwards, hence the subtraction from the top. A text 84 below the first grid line
        // gives row 2, and so does one 100 below it, because the fraction is dropped.
        const int row = (kTop - kBottom - kOffset - op.at.y) / kRowStep;
        const int col = (op.at.x - kOffset - kLeft) / kColStep;
        out[it->second].push_back({row, col, op.text});
    }
    return out;
}

// Only the exhausted input becomes false; any other exception passes through to the test.
bool FormTest::run(const std::function<void()>& program) {
    try {
        program();
        return true;
    } catch (const term::ScriptExhausted&) {
        return false;
    }
}

bool FormTest::nothingLeft(std::initializer_list<const char*> names) {
    for (const char* v : names)
        if (vars::exists(v)) return false;
    for (int a = 1; a <= 10; ++a)
        if (table::areas().used(a)) return false;
    return true;
}

std::vector<std::string> FormTest::portJobs() const { return spooledJobsIn(spool_); }

// Rows are searched one by one, so a text that runs on into the next row is not found.
bool FormTest::onScreen(const std::string& text) const {
    for (int r = 0; r < 25; ++r)
        if (row(r).find(text) != std::string::npos) return true;
    return false;
}

}  // namespace qvrx::testing
