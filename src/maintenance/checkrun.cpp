#include "maintenance/checkrun.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "data/catalogue.h"
#include "data/dunningplaces.h"
#include "data/firm.h"
#include "data/officefooters.h"
#include "data/officetowns.h"
#include "data/opener.h"
#include "data/packing.h"
#include "data/schema.h"
#include "exchange/merge.h"
#include "exchange/namemarks.h"
#include "exchange/ownstamps.h"
#include "maintenance/archive.h"
#include "maintenance/common.h"
#include "maintenance/widening.h"
#include "platform/core/error.h"
#include "platform/core/settings.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/os/drives.h"
#include "platform/os/file.h"
#include "platform/os/files.h"
#include "platform/table/table.h"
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

// Packs the selected table `base` ("best", "vbest" or "vv"), first marking deleted every record
// whose name fields all begin with "#" apart from those whose deletion may still give way to an
// edit made elsewhere: those stay as they are through the pack (data::packKeepingOpenDeletions).
// `alsoBeforePack` runs on the table just before the pack.
void removeRemoteDeletions(const std::string& base, const std::vector<const char*>& fields,
                           const std::function<void(table::Table&)>& alsoBeforePack = {}) {
    table::Table& t = selectedTable("INEUX");
    data::packKeepingOpenDeletions(t, openerPath(""), base, [&](const std::set<std::uint32_t>& kept) {
        for (std::uint32_t r = 1; r <= t.lastRec(); ++r) {
            if (kept.count(r)) continue;
            t.goTo(r);
            bool marked = true;
            for (const char* f : fields) marked = marked && beginsWithHash(t.get(f));
            if (marked && !t.deleted()) SATZDELETE();
        }
        t.commit();
        if (alsoBeforePack) alsoBeforePack(t);
    });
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

// Builds every index of the catalogue on the table `name` anew when one of them does not open on
// it (missing, damaged, of another key, or not in step with the table after a process was killed
// inside a change of it); an index that opens is left as it is.
void mendRefusedIndexes(std::string_view name) {
    const std::vector<data::IndexDef> indexes = data::indexesOf(name);
    if (indexes.empty()) return;
    openShared(name);
    table::Table& t = selectedTable("INEUX");
    bool whole = true;
    for (const auto& ix : indexes) {
        const auto file = table::resolveTableName(openerIndexPath(ix.file), ".ntx");
        if (!os::exists(file.string()) || guardedStep([&] { t.addIndex(file); }) ||
            upper(allTrim(t.orderKey(t.orderCount()))) != upper(allTrim(ix.key)) ||
            t.orderDescending(t.orderCount()) != ix.descending) {
            whole = false;
            break;
        }
    }
    t.clearIndexes();
    if (!whole) buildIndexes(indexes);
    table::areas().close();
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

namespace {

// The tables of the main run, in its order, that the run opens and works on (the tables it only
// creates when missing are handled at its end).
std::vector<std::string> workedTables() {
    std::vector<std::string> names;
    for (const auto& c : data::checkedTables())
        if (!c.createdWhenMissing) names.push_back(c.name);
    return names;
}

// Why a table cannot be used by the run; "" when it can. A table whose files are both missing is
// made anew, empty, from its layout (as a fresh installation makes it); a table file without its
// memo file, a damaged file, or one that another program holds is left as it is.
std::string tableProblem(const std::string& name) {
    const table::Structure& fields = data::tableStructure(name);
    const auto file = table::resolveTableName(openerPath(name), ".dbf");
    const auto memo = table::resolveTableName(openerPath(name), ".dbt");
    if (!os::exists(file.string())) {
        if (fields.empty()) return "fehlt";
        if (data::hasMemo(fields) && os::exists(memo.string())) return "fehlt (nur die Memo-Datei ist da)";
        if (guardedStep([&] { table::Table::create(file, fields); })) return "fehlt und kann nicht angelegt werden";
        return {};
    }
    std::string problem;
    const auto failed = guardedStep([&] {
        auto t = table::Table::open(file, table::OpenMode::Exclusive);
        if (!t) problem = "wird von einem anderen Programm benutzt";
    });
    if (failed) problem = "ist beschädigt oder unvollständig (" + failed->description + ")";
    return problem;
}

// The layout a table must have now: its own fields, each widened where the program's layout
// has it wider, and behind them the fields the layout has gained. Never narrower: a field the
// program's layout has narrower, or of another type, stays as the table has it.
std::optional<table::Structure> grownLayout(const table::Table& t, const table::Structure& wanted) {
    table::Structure now;
    for (int i = 1; i <= t.fieldCount(); ++i) now.push_back(t.field(i));
    table::Structure grown = now;
    bool changed = false;
    for (const auto& w : wanted) {
        const int pos = data::fieldIndex(grown, w.name);
        if (pos < 0) {
            grown.push_back(w);
            changed = true;
            continue;
        }
        table::FieldDef& f = grown[pos];
        if (f.type == w.type && w.type != 'M' && w.type != 'D' && w.type != 'L' &&
            (w.len > f.len || (w.len == f.len && w.dec > f.dec))) {
            f.len = w.len;
            f.dec = w.dec;
            changed = true;
        }
    }
    if (!changed) return std::nullopt;
    return grown;
}

// The tables that hold the office's records: the cases, letters, order lines and addresses, and
// the pre-need and archive tables of the same records. A missing one is never made anew (an empty
// table would lose them for good, and the next merge would write the other offices' changes into
// it): the run stops before it changes anything.
bool holdsRecords(const std::string& name) {
    static const std::set<std::string> names = {"best", "vv", "auftr", "vers", "vbest", "vvv", "vauftr",
                                                "abest", "avv", "aauftr"};
    return names.count(name) > 0;
}

// The table files of records that are missing, as the user finds them in the data directory.
std::vector<std::string> missingRecordTables() {
    std::vector<std::string> missing;
    for (const std::string& name : workedTables()) {
        if (!holdsRecords(name)) continue;
        const auto file = table::resolveTableName(openerPath(name), ".dbf");
        if (!os::exists(file.string())) missing.push_back(openerPath(name) + ".dbf");
    }
    return missing;
}

}  // namespace

bool widenToLayout(const std::string& name) {
    const table::Structure& wanted = data::tableStructure(name);
    if (wanted.empty()) return false;
    openShared(name);
    const auto grown = grownLayout(selectedTable("INEUX"), wanted);
    if (grown) ERWEITERUNG(openerPath(name), *grown);
    table::areas().close();
    return grown.has_value();
}

bool finishBrokenWidenings() {
    if (!aloneWithTheData()) {
        // A widening of a version before this one switched off between its renames left a table
        // set aside and none at its name: every opening of it fails until a start alone with the
        // data finishes the widening. The user is told what to do.
        for (const auto& e : os::listDirectory(openerPath("*#O.DBF"))) {
            const std::string table = e.name.substr(0, e.name.size() - std::string("#O.DBF").size());
            if (os::exists(openerPath(table + ".DBF"))) continue;
            showMessage("Die Tabelle " + table + " fehlt: ihre Erweiterung wurde unterbrochen.;Bitte das Programm an allen "
                        "anderen Arbeitsplätzen beenden und hier neu starten;dann wird die Erweiterung zu Ende geführt.");
        }
        return false;
    }
    const std::string data = openerPath("");
    qvrx::finishBrokenWidenings(data);
    const auto a = os::tryResolvePath(data);
    const auto b = os::tryResolvePath("C:\\XOTR\\");
    if (b && os::isDirectory("C:\\XOTR\\") && !(a && os::sameNameIgnoringCase(a->string(), b->string())))
        qvrx::finishBrokenWidenings("C:\\XOTR\\");
    return true;
}

namespace {

// Finishes or takes back every write-back journal the text-mode editors left behind. False, after
// a message, when one is left: the order lines are then indexed but not packed.
bool writeBackJournalsFinished() {
    if (data::orderLinesPackable()) return true;
    showMessage(data::linesNotPackedText("in diesem Prüflauf"));
    return false;
}

}  // namespace

bool checkRunMain() {
    term::Console& con = term::console();
    // A missing table of records stops the run before anything changes.
    if (const auto missing = missingRecordTables(); !missing.empty()) {
        std::string text = "Der Prüflauf wird nicht ausgeführt, es fehlt:";
        for (const auto& m : missing) text += ";Datei " + m;
        text += ";Bitte die Datensicherung zurückspielen und den Prüflauf wiederholen.";
        showMessage(text);
        return false;
    }
    // The user is told the run is working.
    con.say(15, 5, Value(kWorking));
    // Every table opened exclusively until the run ends.
    ExclusiveOpening exclusive;
    // Before anything is packed, every table the run works on is opened once (a missing one is
    // made anew); one that cannot be used is named and left out, so a missing or damaged table
    // never breaks the run off half way with some tables packed and their indexes stale.
    std::vector<std::string> skipped;
    std::vector<std::string> problems;
    for (const std::string& name : workedTables()) {
        const std::string problem = tableProblem(name);
        if (problem.empty()) continue;
        skipped.push_back(name);
        problems.push_back(name + " " + problem);
    }
    if (!problems.empty()) {
        std::string text = "Der Prüflauf kann diese Dateien nicht bearbeiten und lässt sie aus:";
        for (const auto& p : problems) text += ";" + p;
        text += ";Bitte die Datensicherung zurückspielen und den Prüflauf wiederholen.";
        showMessage(text);
    }
    const auto usable = [&](std::string_view name) {
        return std::find(skipped.begin(), skipped.end(), name) == skipped.end();
    };
    // Before anything opens a table through an index, the indexes a kill left out of step are
    // built anew: the exchange's stamp store, packed and indexed in every run, and each index of
    // the tables that no longer opens on its table. Every later step may then open them; the
    // packs below build the indexes of what they pack once more.
    data::packStampStore(openerPath(""));
    for (const std::string& name : workedTables())
        if (usable(name)) mendRefusedIndexes(name);
    // Write-backs of the text-mode editors that a program end or a kill broke off are finished or
    // taken back before anything is packed: the pack moves the records their journals name.
    const bool linesPackable = !usable("auftr") || writeBackJournalsFinished();
    // Tables made by an older version get the fields the program's layout has gained since; the
    // indexes of a widened table are built on it at once.
    for (const std::string& name : workedTables())
        if (usable(name) && name != data::kTextTable && widenToLayout(name)) {
            indexTable(name);
            table::areas().close();
        }
    // Packs a table and builds its indexes at once, so no break leaves a packed table behind
    // with indexes that no longer match it.
    const auto packAndIndex = [&](std::string_view name) {
        if (!usable(name)) return;
        // Order lines a journal still names keep their places until it is finished.
        if (name == "auftr" && !linesPackable) {
            indexTable(name);
            return;
        }
        openAndPack(name);
        buildIndexes(data::indexesOf(name));
    };
    const auto indexOnly = [&](std::string_view name) {
        if (usable(name)) indexTable(name);
    };
    // Leftover work copies of the editors.
    eraseWorkFiles({"Auf3*.dbf", "Auf5*.dbf", "Ver2*.dbf", "Se8*.*"});
    // Letters and lines of a case whose deletion this office took back itself come back before
    // anything marked is removed.
    if (usable("vv") && usable("auftr") && os::exists(openerPath(data::stampStoreTable().presenceFile)))
        exchange::settleTakenBackDeletions(openerPath(""));
    // Cases: remote deletions, occupancy markers, pack, indexes.
    if (usable("best")) {
        openShared("best");
        // A case with one name marked is no deletion: the mark comes off, for every office.
        exchange::takeSingleMarksOff("best");
        removeRemoteDeletions("best", {"name", "ansp_name"}, [](table::Table& t) {
            t.evalFor([](table::Table& r) {
                if (!isEmpty(r.get("STERN"))) r.put("STERN", Value(std::string()));
            });
        });
        buildIndexes(data::indexesOf("best"));
    }
    // Insurance letters marked for remote deletion.
    if (usable("vv")) {
        openShared("vv");
        removeRemoteDeletions("vv", {"kennzab"});
        buildIndexes(data::indexesOf("vv"));
    }
    // The other shared tables packed, each with its indexes.
    for (const char* name : {"auftr", "arb", "art", "vers", "lzu", "txdat", "abest", "avv", "aauftr", "aarb", "gesamt"})
        packAndIndex(name);
    // The workstation slot table: empty, one blank record.
    if (usable("arb")) {
        openShared("arb");
        selectedTable("INEUX").zap();
        SATZAPPEND();
    }
    // Tables that are indexed but never packed.
    for (const char* name : {"serie", "folge", "term"}) indexOnly(name);
    // Pre-need contracts.
    if (usable("vbest")) {
        openShared("vbest");
        exchange::takeSingleMarksOff("vbest");
        removeRemoteDeletions("vbest", {"name", "ansp_name"});
        buildIndexes(data::indexesOf("vbest"));
    }
    for (const char* name : {"vvv", "vauftr", "varb"}) packAndIndex(name);
    // The address and postal-code tables.
    for (const char* name : {"adran", "plzan"}) indexOnly(name);
    // The print-text table gets its payment-text fields once.
    if (usable(data::kTextTable)) {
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
    // The error log and the insurance-mail table created when missing.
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
    // The exchange's stamp store made when missing (an older installation starts it with every
    // stamp empty), with its index.
    const auto& stamps = data::stampStoreTable();
    if (mayCreate(stamps)) {
        createTable(stamps);
        data::packStampStore(openerPath(""));
    }
    // This office's saves whose stamps a kill kept out of the store, and those of a version
    // before the store, are entered from the change logs.
    if (os::exists(openerPath(stamps.presenceFile))) exchange::completeOwnStamps(openerPath(""));
    return true;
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
    // A widening a kill broke off is finished or dropped before any table is opened.
    finishBrokenWidenings();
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
