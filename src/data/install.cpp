#include "data/install.h"

#include <map>

#include "data/alonestep.h"
#include "data/packing.h"
#include "data/catalogue.h"
#include "data/dunningplaces.h"
#include "data/firm.h"
#include "data/officefooters.h"
#include "data/officetowns.h"
#include "data/statementplaces.h"
#include "data/schema.h"
#include "platform/core/error.h"
#include "platform/core/text.h"
#include "platform/expr/expr.h"
#include "platform/expr/routines.h"
#include "platform/os/files.h"
#include "platform/table/expression.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"

namespace qvrx::data {

namespace {

std::string inInstallDir(std::string_view name) { return std::string(kInstallDirectory) + std::string(name); }

std::filesystem::path tablePath(std::string_view name) {
    return table::resolveTableName(inInstallDir(name), ".dbf");
}

std::unique_ptr<table::Table> openExclusive(std::string_view name) {
    auto t = table::Table::open(tablePath(name), table::OpenMode::Exclusive);
    if (!t) {
        ErrorInfo e;
        e.description = "Tabelle ist von einem anderen Programm geöffnet";
        e.operation = "INSTALL";
        e.subsystem = "DBFNTX";
        e.genCode = gen::Shared;
        e.osCode = 32;
        e.filename = tablePath(name).string();
        throwError(e);
    }
    return t;
}

// Field values of the settings record of a new installation.
const std::vector<std::pair<const char*, Value>>& settingsDefaults() {
    static const std::vector<std::pair<const char*, Value>> d{
        {"DATVER", "C:\\XOTR\\"},
        {"NETVER", "C:\\XOTR\\"},       // the workstation is its own server
        {"OBVER", "T:\\XOTR\\MS\\"},    // head office's server
        {"TEXTPROG", "soffice"},
        {"COMCOM", ""},
        {"SYSTEM", "16"},
        {"LOC_OR_NET", "L"},
        {"DMEU", "E"},
        {"FAKTOR", 1.95583},
        {"SCHL_VOLL", 19.0},
        {"SCHL_HALB", 7.0},
        // White on blue for texts, black on white for the current entry.
        {"KTO1", "W"},
        {"KTO2", "B"},
        {"KTO3", "N"},
        {"KTO4", "W"},
        {"KTO5", "W"},
        {"KTO6", "B"},
        {"F08", "42 21"},
        {"F09", "1"},
        {"F10", "LPTA"},  // Windows-style printing through the system printer
        {"F11", "HP"},
        {"F13", "05 10"},
        // The envelope address: row 12 leaves room for the small envelope's eight rows, column
        // 50 for the deceased's surname forty columns to its left.
        {"F14", "12 50"},
        {"FILIALEN", "DU DO E GE HE MS Z"},
    };
    return d;
}

void writeSettingsRecord() {
    auto t = openExclusive("MWSTDAT");
    t->appendBlank();
    for (const auto& [field, value] : settingsDefaults())
        if (t->fieldPos(field)) t->put(field, value);
    for (const auto& d : firmFieldDefaults())
        if (t->fieldPos(d.field)) t->put(d.field, Value(d.text));
    t->close();
}

// Printer commands: record 1 the control strings of the character printers (stored without
// their leading escape character), record 2 the fonts of Windows printing. The last field of
// each set holds four three-digit numbers: vertical and horizontal offset, row and column step.
void writePrinterCommands() {
    auto t = openExclusive("drubef");
    t->appendBlank();
    const std::pair<const char*, const char*> port[] = {
        {"EP12P", "w1"}, {"EP14P", "W1"}, {"EPNORM", "@"}, {"EPRES5", "100100042021"},
        {"HP12P", "(s1B"}, {"HP14P", "(s14V"}, {"HPNORM", "E"}, {"HPRES5", "100100042021"},
    };
    for (const auto& [f, v] : port) t->put(f, Value(v));
    t->appendBlank();
    const std::pair<const char*, const char*> fonts[] = {
        {"EP12P", "12.Courier New Fett"}, {"EP14P", "14.Courier New Fett"}, {"EPNORM", "12.Courier New"},
        {"EPRES5", "100100042021"},       {"HP12P", "12.Courier New Fett"}, {"HP14P", "14.Courier New Fett"},
        {"HPNORM", "12.Courier New"},     {"HPRES5", "100100042021"},
    };
    for (const auto& [f, v] : fonts) t->put(f, Value(v));
    t->close();
}

void appendBlankRecords(std::string_view name, int count) {
    auto t = openExclusive(name);
    for (int i = 0; i < count; ++i) t->appendBlank();
    t->close();
}

void writePrintTexts() {
    auto t = openExclusive(kTextTable);
    t->appendBlank();
    for (const auto& d : addedTextDefaults("", "", "", ""))
        if (t->fieldPos(d.field)) t->put(d.field, Value(d.text));
    t->close();
}

bool isFormSheet(std::string_view name) {
    return name != "bl_1" && tableStructure(name) == tableStructure("bl_1");
}

}  // namespace

bool installationNeeded() {
    // The settings table is the installation's mark, made in the installation's last step: a
    // step a kill broke off is put back first (the mark goes with it).
    if (os::isDirectory(std::string(kInstallDirectory))) takeUpBrokenMergeStep(std::string(kInstallDirectory));
    return !os::exists(kSettingsTableFile) && !os::exists(kSettingsRepairFile);
}

bool installIfMissing() {
    if (!installationNeeded()) return false;
    createInstallation();
    return true;
}

void createCatalogueIndexes() {
    if (!table::hasExpressionCompiler()) {
        routines::exists("STR");  // the registry is set up before the compiler is installed
        expr::install();
    }
    std::map<std::string, std::vector<IndexDef>> byTable;
    std::vector<std::string> order;
    // The cash book's indexes too: its programs open the tables with them from the first day on.
    for (const auto* list : {&catalogueIndexes(), &cashBookIndexes()}) {
        for (const auto& ix : *list) {
            if (!byTable.count(ix.table)) order.push_back(ix.table);
            byTable[ix.table].push_back(ix);
        }
    }
    for (const auto& name : order) {
        auto t = openExclusive(name);
        for (const auto& ix : byTable[name]) {
            table::IndexOptions opt;
            opt.descending = ix.descending;
            // Made anew: what a first start a kill broke off left under the name goes first.
            const auto file = table::resolveTableName(inInstallDir(ix.file), ".ntx");
            std::error_code ec;
            if (os::exists(file.string())) os::eraseFile(file.string(), &ec);
            t->createIndex(file, table::Expr(ix.key), opt);
        }
        t->close();
    }
}

void createInstallation() {
    RoutineFrame frame("INSTALL");
    std::error_code ec;
    if (!os::makeDirectory(kInstallDirectory, &ec)) {
        ErrorInfo e;
        e.description = "Das Installationsverzeichnis kann nicht angelegt werden";
        e.operation = "INSTALL";
        e.subsystem = "OS";
        e.genCode = gen::Create;
        e.osCode = os::windowsErrorCode(ec);
        e.filename = std::string(kInstallDirectory);
        throwError(e);
    }
    // Every table but the settings table; a run a kill broke off before the last step is made
    // again whole by the next start (the tables are made anew).
    for (const auto& name : installationTables()) {
        const Structure& s = tableStructure(name);
        if (s.empty() || name == "MWSTDAT") continue;
        table::Table::create(tablePath(name), s);
    }
    writePrinterCommands();
    appendBlankRecords("arb", 1);
    writePrintTexts();
    createOfficeTownTable(kInstallDirectory);
    createOfficeFooterTable(kInstallDirectory);
    createStatementPlaceTable(kInstallDirectory);
    createDunningPlaceTable(kInstallDirectory);
    appendBlankRecords("bl_1", kFormSheetRows);
    for (const auto& name : installationTables())
        if (isFormSheet(name)) appendBlankRecords(name, kFormSheetRows);
    createCatalogueIndexes();
    // The last step: the settings table with its record, the mark that the installation is made.
    // In one step of the folder's undo log: a kill leaves no settings table without its record.
    auto step = AloneStep::begin(std::string(kInstallDirectory), "Erstinstallation");
    if (!step) throw std::runtime_error("INSTALL");
    step->saveFile(tablePath("MWSTDAT").string());
    step->saveFile(table::resolveTableName(inInstallDir("MWSTDAT"), ".dbt").string());
    table::Table::create(tablePath("MWSTDAT"), tableStructure("MWSTDAT"));
    writeSettingsRecord();
    step->commit();
}

}  // namespace qvrx::data
