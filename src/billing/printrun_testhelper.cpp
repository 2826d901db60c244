#include "billing/printrun_testhelper.h"

#include "billing/invoiceprint.h"
#include "data/install.h"
#include "data/schema.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/gui/app.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "state/settings.h"

namespace qvrx::testing {

void PrintRunTest::SetUp() {
    gui::ensureApplication();
    OutputTest::SetUp();
    data::createInstallation();
    registerInvoicePrintRoutines();
    settings().cSystem.set("3");
    settings().nTracking.set(1);
    for (const auto& [name, value] : std::vector<std::pair<const char*, Value>>{
             {"xdmeu", Value("E")}, {"b_g", Value("betrageu")}, {"w_g", Value("EUR")},
             {"r_b_1", Value("rechbtr1eu")}, {"r_b_2", Value("rechbtr2eu")}, {"r_b_1h", Value("rechbetr1")},
             {"r_b_2h", Value("rechbetr2")}, {"b_b_g", Value("bez_betreu")}, {"zschl_voll", Value(19.0)},
             {"zschl_halb", Value(7.0)}, {"cDrucker", Value("HP")}})
        vars::setPublic(name, value);
    // Done through a table handle of its own, before any work area is opened here.
    edit("C:\\XOTR\\drubef", 1, {{"HP12P", Value("(s3B")}, {"HPNORM", Value("(s0B")}, {"EP12P", Value("E")},
                                 {"EPNORM", Value("F")}, {"EPRES5", Value("050060030015")}});
    auto& wa = table::areas();
    wa.select(1);
    ASSERT_TRUE(wa.use("C:\\XOTR\\best"));
    wa.table()->appendBlank();
    for (const auto& [f, v] : std::vector<std::pair<const char*, Value>>{
             {"AUFTRNR", Value(4711)}, {"ANREDE", Value("Herrn")}, {"VORNAME", Value("Karl")},
             {"NAME", Value("Kaiser")}, {"ANSP_ANR", Value("Frau")}, {"ANSP_VNAME", Value("Erika")},
             {"ANSP_NAME", Value("Kaiser")}, {"ANSP_STR", Value("Lindenweg 4")}, {"ANSP_ORT", Value("45127 Essen")}})
        wa.table()->put(f, v);
    wa.table()->commit();
    // The key pads the number to six places, so case 4711 is filed as "  4711" and a search has to
    // pass it in that form.
    wa.table()->createIndex(table::resolveTableName("C:\\XOTR\\xtbest", ".ntx"), table::Expr("str(auftrnr,6,0)"));
    letters().clear();
    // The statics outlive a test, so an answer or file list left by the previous one would carry
    // over without this reset.
    letterAnswer() = Value(true);
    onLetter() = nullptr;
    // The hook runs after the file is noted and before the answer is read, so a hook may still
    // change letterAnswer for the same call.
    routines::add("HTML_BRIEF", [](Args& a) -> Value {
        letters().push_back(a[0].strOr());
        if (onLetter()) onLetter()();
        return letterAnswer();
    });
}

void PrintRunTest::TearDown() {
    // Drops a hook that may hold references to the finished test's locals.
    onLetter() = nullptr;
    table::areas().closeAll();
    settings().cSystem.release();
    settings().nTracking.release();
    OutputTest::TearDown();
}

void PrintRunTest::edit(const char* name, std::uint32_t rec, const std::vector<std::pair<const char*, Value>>& fields) {
    auto t = table::Table::open(table::resolveTableName(name, ".dbf"), table::OpenMode::Exclusive);
    // Appends one record at most, so `rec` should be no more than one past the last.
    if (t->lastRec() < rec) t->appendBlank();
    else t->goTo(rec);
    for (const auto& [f, v] : fields) t->put(f, v);
    t->close();
}

Value PrintRunTest::caseField(const char* name) { return table::areas().table(1)->get(name); }

void PrintRunTest::orderLines(const std::function<void(table::Table&)>& fill) {
    // Area 3 may still hold the table from an earlier call; it is released before the file is
    // created anew and opened exclusively.
    table::areas().close(3);
    const auto file = table::resolveTableName("C:\\XOTR\\auftr", ".dbf");
    table::Table::create(file, data::tableStructure("auftr"));
    auto t = table::Table::open(file, table::OpenMode::Exclusive);
    fill(*t);
    // Built after `fill`, so the index covers the rows just appended.
    t->createIndex(table::resolveTableName("C:\\XOTR\\xaufauf", ".ntx"),
                   table::Expr("str(auftrnr,6,0) + rn + kennz + zeile"));
    t->close();
    const int prev = table::areas().select(3);
    ASSERT_TRUE(table::areas().use("C:\\XOTR\\auftr", {.indexes = {"C:\\XOTR\\xaufauf"}}));
    table::areas().select(prev);
}

void PrintRunTest::setCase(const char* name, const Value& v) {
    table::areas().table(1)->put(name, v);
    table::areas().table(1)->commit();
}

std::vector<std::string>& PrintRunTest::letters() {
    static std::vector<std::string> l;
    return l;
}

Value& PrintRunTest::letterAnswer() {
    static Value v;
    return v;
}

std::function<void()>& PrintRunTest::onLetter() {
    static std::function<void()> f;
    return f;
}

}  // namespace qvrx::testing
