#include "maintenance/checkrun.h"

#include <algorithm>
#include <string>
#include <vector>

#include "data/catalogue.h"
#include "data/dunningplaces.h"
#include "data/firm.h"
#include "data/officefooters.h"
#include "data/officetowns.h"
#include "data/opener.h"
#include "data/schema.h"
#include "maintenance/archive.h"
#include "maintenance/common.h"
#include "maintenance/widening.h"
#include "platform/core/error.h"
#include "platform/core/settings.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/os/drives.h"
#include "platform/os/file.h"
#include "platform/os/files.h"
#include "platform/table/workareas.h"
#include "platform/term/console.h"

namespace qvrx {

namespace maintenance {

namespace {

PaymentAccount& account() {
    static PaymentAccount a;
    return a;
}

// Single-user test: "arb.dbf" of the data directory opened as a plain file, exclusively. Every
// workstation in the program holds it open, so the test fails while another one works.
bool aloneWithTheData() {
    os::File f;
    std::error_code ec;
    const bool ok = os::openExclusive(f, openerPath("arb.dbf"), os::Access::ReadOnly, ec);
    f.close();
    return ok;
}

// Marks deleted every record whose name fields all begin with "#".
void removeRemoteDeletions(const std::vector<const char*>& fields) {
    table::Table& t = selectedTable("INEUX");
    t.goTop();
    while (!t.eof()) {
        bool marked = true;
        for (const char* f : fields) marked = marked && beginsWithHash(t.get(f));
        if (marked) SATZDELETE();
        t.skip();
    }
}

void openAndPack(std::string_view name) {
    openShared(name);
    selectedTable("INEUX").pack();
}

// Opens a table and builds all its index files of the catalogue on it.
void indexTable(std::string_view name) {
    openShared(name);
    buildIndexes(data::indexesOf(name));
}

// A table whose memo file is missing but whose table file is there is damaged, not missing:
// it is left as it is (creating it anew would throw its records away) and the user is told.
// Returns true when the table may be created.
bool mayCreate(const data::CreatedTable& c) {
    if (os::exists(openerPath(c.presenceFile))) return false;
    if (os::exists(openerPath(c.name + ".DBF"))) {
        showMessage("Die Datei " + c.presenceFile + " fehlt. Die Tabelle " + c.name +
                    " bleibt unverändert; bitte die Datensicherung zurückspielen.");
        return false;
    }
    return true;
}

const data::CreatedTable& created(std::string_view name) {
    for (const auto& c : data::createdTables())
        if (c.name == name) return c;
    throw std::logic_error("unknown created table");
}

void createTable(const data::CreatedTable& c) {
    table::Table::create(table::resolveTableName(openerPath(c.name), ".dbf"), c.fields);
}

}  // namespace

void setPaymentAccount(PaymentAccount a) { account() = std::move(a); }
const PaymentAccount& paymentAccount() { return account(); }

namespace {

// The workstation's settings table and the server's copy that the start-up fetches it from
// (when that is another file): fields the layout has gained are added, every value stays.
void widenSettingsTables() {
    std::vector<std::string> names{"C:\\XOTR\\MWSTDAT"};
    if (const auto netver = vars::find("cNetver"); netver && netver->isString() && !rTrim(netver->str()).empty()) {
        const std::string server = rTrim(netver->str()) + "MWSTDAT";
        const auto a = os::tryResolvePath(names[0] + ".DBF");
        const auto b = os::tryResolvePath(server + ".DBF");
        if (b && os::exists(server + ".DBF") && !(a && os::sameNameIgnoringCase(a->string(), b->string())))
            names.push_back(server);
    }
    for (const auto& name : names) {
        if (!os::exists(name + ".DBF")) continue;
        DBAUFMACHEN(name, std::nullopt, "E");
        // The firm lines a table gains start with the firm's defaults, not blank: the forms
        // print them as they stand.
        std::vector<std::string> gained;
        for (const auto& f : data::addedFirmFields())
            if (selectedTable("INEUX").fieldPos(f) == 0) gained.push_back(f);
        ERWEITERUNG(name, data::tableStructure("MWSTDAT"));
        table::areas().close();
        if (gained.empty()) continue;
        DBAUFMACHEN(name, std::nullopt, "E");
        table::Table& t = selectedTable("INEUX");
        t.goTop();
        if (!t.eof()) {
            for (const auto& d : data::firmFieldDefaults())
                if (std::find(gained.begin(), gained.end(), d.field) != gained.end()) t.put(d.field, Value(d.text));
            t.commit();
        }
        table::areas().close();
    }
}

}  // namespace

void checkRunMain() {
    term::Console& con = term::console();
    // The user is told the run is working.
    con.say(15, 5, Value(kWorking));
    // Every table opened exclusively until the run ends.
    ExclusiveOpening exclusive;
    // Leftover work copies of the editors.
    eraseWorkFiles({"Auf3*.dbf", "Auf5*.dbf", "Ver2*.dbf", "Se8*.*"});
    // Cases: remote deletions, occupancy markers, pack.
    openShared("best");
    removeRemoteDeletions({"name", "ansp_name"});
    {
        table::Table& t = selectedTable("INEUX");
        t.evalFor([](table::Table& r) {
            if (!isEmpty(r.get("STERN"))) r.put("STERN", Value(std::string()));
        });
        t.pack();
    }
    // Insurance letters marked for remote deletion.
    openShared("vv");
    removeRemoteDeletions({"kennzab"});
    selectedTable("INEUX").pack();
    // The other shared tables packed.
    for (const char* name : {"auftr", "arb", "art", "vers", "lzu", "txdat", "abest", "avv", "aauftr", "aarb", "gesamt"})
        openAndPack(name);
    // Indexes of cases, insurance letters and invoices rebuilt.
    for (const char* name : {"best", "vv", "auftr"}) indexTable(name);
    // The workstation slot table: empty, one blank record.
    openShared("arb");
    selectedTable("INEUX").zap();
    SATZAPPEND();
    // Indexes of the other shared tables rebuilt.
    for (const char* name : {"art", "vers", "lzu", "txdat", "abest", "avv", "aauftr", "aarb", "gesamt", "serie", "folge", "term"})
        indexTable(name);
    // Pre-need contracts.
    openShared("vbest");
    removeRemoteDeletions({"name", "ansp_name"});
    selectedTable("INEUX").pack();
    for (const char* name : {"vvv", "vauftr", "varb"}) openAndPack(name);
    // Indexes of the pre-need tables and of the address and postal-code tables rebuilt.
    for (const char* name : {"vbest", "vvv", "vauftr", "varb", "adran", "plzan"}) indexTable(name);
    // The print-text table gets its payment-text fields once.
    openShared(data::kTextTable);
    if (selectedTable("INEUX").fieldPos(data::kTextTableMarkerField) == 0) {
        ERWEITERUNG(openerPath(data::kTextTable), data::addedTextFields());
        openShared(data::kTextTable);
        table::Table& t = selectedTable("INEUX");
        t.goTop();
        if (!t.eof()) {
            const PaymentAccount& a = account();
            for (const auto& d : data::addedTextDefaults(a.holder, a.account, a.bank, a.bankCode))
                t.put(d.field, Value(d.text));
            t.commit();
        }
    }
    table::areas().close();
    // The settings tables get the fields added to their layout since they were made.
    widenSettingsTables();
    // Dunning letters: created when missing, indexed in every run.
    const auto& mahnung = created("MAHNUNG");
    if (mayCreate(mahnung)) createTable(mahnung);
    if (os::exists(openerPath(mahnung.presenceFile))) {
        indexTable("mahnung");
        table::areas().close();
    }
    // 14., 15. The file log and the insurance-mail table created when missing.
    for (const char* name : {"AK_F_LOG", "VersMail"}) {
        const auto& c = created(name);
        if (mayCreate(c)) createTable(c);
    }
    // The letter places of the offices, with the rows of a new installation, when missing.
    if (!data::officeTownTableExists(openerPath(""))) data::createOfficeTownTable(openerPath(""));
    // The office footers of the insurance letters, likewise.
    if (!data::officeFooterTableExists(openerPath(""))) data::createOfficeFooterTable(openerPath(""));
    // The place lines of the dunning letters, likewise.
    if (!data::dunningPlaceTableExists(openerPath(""))) data::createDunningPlaceTable(openerPath(""));
}

}  // namespace maintenance

void INEUX(std::optional<bool> lAsk) {
    using namespace maintenance;
    RoutineFrame frame("INEUX");
    // Without an argument the user is asked first.
    const bool ask = lAsk.value_or(true);
    // No run while another workstation works with the data.
    if (!aloneWithTheData()) {
        showMessage(kRefusal);
        return;
    }
    // Four-digit years on a clear screen.
    settings::setDateFormat("dd.mm.yyyy");
    clearConsole();
    // The answer variable.
    vars::setPublic("antw", Value(" "));
    // The warning and the question; unasked, the run goes ahead.
    if (ask) {
        term::Console& con = term::console();
        con.say(5, 5, Value("Achtung, alle Index-Bereiche werden neu gesetzt !!!"));
        con.say(7, 5, Value("Während dieser Zeit darf nicht in der Bestattungs-"));
        con.say(8, 5, Value("Verwaltung gearbeitet werden."));
        con.say(10, 5, Value(kQuestion));
        readAnswer(10, 5 + int(std::string_view(kQuestion).size()) + 1);
    } else {
        vars::setPublic("antw", Value("j"));
    }

    const std::string antw = answer();
    if (antw == "A") {
        if (os::isDirectory(openerPath("artikel"))) articleMerge();
    } else if (antw == "B") {
        if (!archiveSplit()) return;  // broken off: the job has said why
        historySplit();
    } else if (antw == "j") {
        checkRunMain();
        table::areas().close();
    }
    clearConsole();
}

}  // namespace qvrx
