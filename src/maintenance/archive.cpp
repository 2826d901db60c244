#include "maintenance/archive.h"

#include <optional>
#include <cmath>
#include <memory>
#include <vector>
#include <string>
#include <unordered_map>

#include "data/alonestep.h"
#include "data/stepwait.h"
#include "data/opener.h"
#include "maintenance/common.h"
#include "platform/core/error.h"
#include "platform/os/files.h"
#include "platform/os/lockmap.h"
#include "platform/table/workareas.h"
#include "platform/term/console.h"

namespace qvrx::maintenance {

namespace {

std::filesystem::path tablePath(std::string_view name) {
    return table::resolveTableName(openerPath(name), ".dbf");
}

// Value of auftrnr in the table the engine is evaluating for.
double auftrnrHere() {
    table::Table* t = table::contextTable();
    return t ? t->get("AUFTRNR").numOr() : 0.0;
}

[[noreturn]] void fileError(const std::string& description, const std::string& file, const char* op) {
    ErrorInfo e;
    e.description = description;
    e.operation = op;
    e.subsystem = "DBFNTX";
    e.genCode = gen::Create;
    e.filename = file;
    throwError(e);
}

// Byte copy of a table file; a memo file beside it travels along.
bool copyTableFile(const std::string& from, const std::string& to) {
    std::error_code ec;
    if (!os::copyFile(openerPath(from + ".dbf"), openerPath(to + ".dbf"), &ec)) return false;
    if (os::exists(openerPath(from + ".dbt")) && !os::copyFile(openerPath(from + ".dbt"), openerPath(to + ".dbt"), &ec))
        return false;
    return true;
}
// The same inside a step: what the copies replace is kept first.
bool copyTableFile(data::AloneStep& step, const std::string& from, const std::string& to) {
    if (!step.copyFile(openerPath(from + ".dbf"), openerPath(to + ".dbf"))) return false;
    if (os::exists(openerPath(from + ".dbt")) && !step.copyFile(openerPath(from + ".dbt"), openerPath(to + ".dbt")))
        return false;
    return true;
}

void labelEmpty(table::Table& t, const char* label) {
    t.evalFor([label](table::Table& r) {
        if (isEmpty(r.get("BEZ2"))) r.put("BEZ2", Value(label));
    });
}

struct Office {
    const char* folder;
    const char* label;
};

// The archive tables of the split, in the order it writes them.
constexpr const char* kSplitTables[] = {"best", "vv", "auftr"};

std::string archiveTable(const char* name) { return std::string("bis2005\\") + name + "_2005"; }
std::string fullCopy(const char* name) { return std::string("bis2005\\") + name + "_2019"; }

// The split is finished when its folder holds the three archive tables. The folder alone is not
// enough: a run that ended before the archive tables were written left the live tables as they
// were, and the next run must do the split.
bool archiveSplitDone() {
    if (!os::isDirectory(openerPath("bis2005"))) return false;
    for (const char* name : kSplitTables)
        if (!os::exists(openerPath(archiveTable(name) + ".dbf"))) return false;
    return true;
}

// Removes what a broken-off split wrote before the live tables were touched: its copies and
// archive tables, and the folder once it is empty.
void removeSplitFiles() {
    table::areas().close();
    std::error_code ec;
    for (const char* name : kSplitTables)
        for (const std::string& file : {fullCopy(name), archiveTable(name)})
            for (const char* ext : {".dbf", ".dbt"})
                if (os::exists(openerPath(file + ext))) os::eraseFile(openerPath(file + ext), &ec);
    os::removeDirectory(openerPath("bis2005"), &ec);
}

// Key of the current record over the fields that `in` holds too, text without trailing blanks:
// the same row in two tables of one layout gives the same key.
std::string rowKey(table::Table& from, const table::Table& in) {
    std::string key;
    for (int i = 1; i <= in.fieldCount(); ++i) {
        const int pos = from.fieldPos(in.field(i).name);
        if (pos == 0) continue;
        const Value v = from.get(pos);
        std::string part;
        if (v.isString()) {
            part = v.str();
            part.erase(part.find_last_not_of(' ') + 1);
        } else if (v.isNumber()) {
            part = std::to_string(v.num());
        } else if (v.isDate()) {
            part = std::to_string(v.date().jd);
        } else if (v.isLogical()) {
            part = v.logical() ? "T" : "F";
        }
        key += std::to_string(part.size()) + ':' + part;
    }
    return key;
}

// Adds the records of `part` to the existing history file `target`, leaving out those it holds
// already (as often as it holds them): a repeated split adds nothing twice, and records the
// change tracking wrote there meanwhile stay.
void appendMissing(const std::string& part, const std::string& target) {
    auto into = table::Table::open(tablePath(target), table::OpenMode::Exclusive);
    if (!into) fileError("Datei ist in Benutzung", openerPath(target), "HISTORIENSPLIT");
    std::unordered_map<std::string, int> present;
    for (std::uint32_t r = 1; r <= into->lastRec(); ++r) {
        into->goTo(r);
        ++present[rowKey(*into, *into)];
    }
    const table::Table& layout = *into;
    into->appendFrom(tablePath(part), table::Expr("", [&present, &layout] {
        auto it = present.find(rowKey(*table::contextTable(), layout));
        if (it == present.end() || it->second == 0) return Value(true);
        --it->second;
        return Value(false);
    }));
    into->close();
}

void eraseTableFiles(const std::string& name) {
    std::error_code ec;
    for (const char* ext : {".DBF", ".DBT"})
        if (os::exists(openerPath(name + ext))) os::eraseFile(openerPath(name + ext), &ec);
}

// Gives the table `from` (with its memo file) the name `to`.
void renameTableFiles(const std::string& from, const std::string& to) {
    std::error_code ec;
    for (const char* ext : {".DBF", ".DBT"}) {
        if (!os::exists(openerPath(from + ext))) continue;
        if (os::exists(openerPath(to + ext))) os::eraseFile(openerPath(to + ext), &ec);
        if (!os::renameFile(openerPath(from + ext), openerPath(to + ext), &ec))
            fileError("Datei kann nicht umbenannt werden", openerPath(to + ext), "HISTORIENSPLIT");
    }
}

}  // namespace

bool inArchiveRange(double n) { return (n > 999 && n < 100000) || (n > 199999 && n < 260000); }

int historyRange(double n) {
    for (int r = 13; r <= 19; ++r)
        if (n > r * 10000.0 - 1 && n < (r + 1) * 10000.0) return r;
    return 0;
}

void articleMerge() {
    RoutineFrame frame("ARTIKELMERGE");
    // The result folder (made in-process, no command shell).
    std::error_code ec;
    if (!os::isDirectory(openerPath("artikel\\artneu"))) os::makeDirectory(openerPath("artikel\\artneu"), &ec);
    // The head office's table is the start of the result.
    if (!copyTableFile("artikel\\art", "artikel\\artneu\\art_alle"))
        fileError("Datei kann nicht kopiert werden", openerPath("artikel\\artneu\\art_alle.dbf"), "ARTIKELMERGE");
    // The result opened exclusively.
    DBAUFMACHEN("artikel\\artneu\\art_alle.dbf", std::nullopt, std::string_view("E"));
    table::Table& t = selectedTable("ARTIKELMERGE");
    // The head office's rows labelled as such.
    labelEmpty(t, "0-Zentrale");
    // The offices, each row labelled with the office it came from.
    static const Office offices[] = {{"do", "1-Zadazavi"}, {"du", "2-Zidudodo"}, {"e", "3-Darar"},
                                     {"ge", "4-Vadiriruzezov"}, {"he", "5-Duror"}, {"ms", "6-Zuzezizavo"}};
    for (const auto& o : offices) {
        t.appendFrom(tablePath(std::string("artikel\\") + o.folder + "\\artfil.dbf"));
        labelEmpty(t, o.label);
    }
    // A copy sorted by article key and office.
    t.sortTo(tablePath("artikel\\artneu\\art_asort.dbf"), table::Expr("art_lei+bez2"));
    // Every table closed.
    table::areas().close();
}

namespace {

// The split inside its step: the name of a table whose copy could not be made (the step is then
// given back by its caller), nullopt when the step is done.
std::optional<std::string> splitInStep(data::AloneStep& step) {
    // The three live tables held alone until the step is done: the copies, the archive tables
    // (the split's mark) and the deletion marks stand together or not at all. A table another
    // workstation has open is waited for a bounded while, without a question.
    std::vector<std::unique_ptr<table::Table>> live;
    for (const char* name : kSplitTables) {
        if (!os::exists(tablePath(name).string())) return std::string(name);
        std::unique_ptr<table::Table> t;
        data::waitInStepOrGiveUp({data::tableWords(tablePath(name)), data::fileHolder(tablePath(name), os::lockmap::kOpenByte)}, [&] {
            t = table::Table::open(tablePath(name), table::OpenMode::Exclusive);
            return t != nullptr;
        });
        step.watch(*t);
        live.push_back(std::move(t));
    }
    // Full copies before anything is changed. Without them nothing is deleted.
    for (const char* name : kSplitTables)
        if (!copyTableFile(step, name, fullCopy(name))) return std::string(name);
    // Archive tables with the records of the archive ranges.
    const table::Expr archived("(auftrnr > 999 .and. auftrnr < 100000) .or. (auftrnr > 199999 .and. auftrnr < 260000)",
                               [] { return Value(inArchiveRange(auftrnrHere())); });
    for (std::size_t i = 0; i < live.size(); ++i) {
        const std::string target = archiveTable(kSplitTables[i]);
        step.saveFile(openerPath(target + ".dbf"));
        step.saveFile(openerPath(target + ".dbt"));
        table::CopyOptions copy;
        copy.condition = archived;
        live[i]->copyTo(tablePath(target), copy);
    }
    // Orders above 899999 and the archived ones are marked deleted in the live tables.
    for (auto& t : live) {
        for (std::uint32_t r = 1; r <= t->lastRec(); ++r) {
            t->goTo(r);
            if (t->deleted()) continue;
            const double n = t->get("AUFTRNR").numOr();
            if (n > 899999 || inArchiveRange(n)) t->deleteRecord();
        }
        t->commit();
    }
    step.commit();
    for (auto& t : live) t->close();
    return std::nullopt;
}

}  // namespace

bool archiveSplit() {
    RoutineFrame frame("ARCHIVSPLIT");
    // The split is one step of the folder's undo log. A step is begun before anything is looked
    // at, so that what a killed split left is put back first; the questions and messages come
    // between steps, never while one holds the log.
    const std::string folder = openerPath("");
    const auto begin = [&] { return data::beginAloneStepOrTell(folder, "Archiv-Aufteilung", showMessage); };
    {
        auto look = begin();
        if (!look) return false;
        if (archiveSplitDone()) return true;
    }
    term::Console& con = term::console();
    // The split needs the first case of the new numbering; without it nothing is touched.
    DBAUFMACHEN("best", std::string_view("xauftrnr"), std::string_view("S"));
    const bool found = selectedTable("ARCHIVSPLIT").seek(Value("250001"));
    table::areas().close();
    if (!found) {
        showMessage("Fall 250001 ist nicht in dieser Datei enthalten -> Abbruch.");
        clearConsole();
        return false;
    }
    // 2., 3. The archive folder; asked again until it is there or the user gives up.
    std::error_code ec;
    os::makeDirectory(openerPath("bis2005"), &ec);
    while (!os::isDirectory(openerPath("bis2005"))) {
        const char* again = "noch mal versuchen ? (j/n/a)";
        con.say(12, 5, Value(again));
        readAnswer(12, 5 + int(std::string_view(again).size()) + 1);
        if (answer() != "j") return false;
        os::makeDirectory(openerPath("bis2005"), &ec);
    }
    std::optional<std::string> refused;  // told once the step is given back
    try {
        auto step = begin();
        if (!step) return false;
        // Done meanwhile by another workstation.
        if (archiveSplitDone()) return true;
        refused = splitInStep(*step);
        if (!refused) return true;
    } catch (const data::StepGaveUp& gaveUp) {
        showMessage(gaveUp.text());
        return false;
    }
    // The step is taken back: no copy of the split stays.
    removeSplitFiles();
    showMessage("Die Sicherungskopie von " + *refused + " kann nicht angelegt werden -> Abbruch.");
    return false;
}

void historySplit() {
    RoutineFrame frame("HISTORIENSPLIT");
    if (os::exists(openerPath("TTFL\\F19BEST.DBF"))) return;  // done before
    // The done-mark is written under a side name and gets its own name only when every old file
    // is split, so that a run that breaks off is repeated in full.
    const std::string mark = "TTFL\\F19BEST";
    const std::string markSide = "TTFL\\F19BEST_NEU";
    for (const char* kind : {"AUFTR", "BEST", "VV"}) {
        const std::string old = openerPath(std::string("TTFL\\F") + kind + ".DBF");
        if (!os::exists(old)) continue;
        table::UseOptions opt;
        opt.mode = table::OpenMode::Exclusive;
        if (!table::areas().use(old, opt)) fileError("Datei ist in Benutzung", old, "HISTORIENSPLIT");
        table::Table& t = selectedTable("HISTORIENSPLIT");
        for (int r = 13; r <= 19; ++r) {
            const table::Expr cond("auftrnr > " + std::to_string(r * 10000 - 1) + " .and. auftrnr < " +
                                       std::to_string((r + 1) * 10000),
                                   [r] { return Value(historyRange(auftrnrHere()) == r); });
            const std::string target = std::string("TTFL\\F") + std::to_string(r) + kind;
            table::CopyOptions copy;
            copy.condition = cond;
            if (target == mark) {
                t.copyTo(tablePath(markSide), copy);
            } else if (!os::exists(openerPath(target + ".DBF"))) {
                t.copyTo(tablePath(target), copy);
            } else {
                // A per-range file written meanwhile by the change tracking, or by a run that
                // broke off, keeps its records; the split records it lacks are added behind them.
                const std::string part = target + "_NEU";
                t.copyTo(tablePath(part), copy);
                appendMissing(part, target);
                eraseTableFiles(part);
            }
        }
    }
    if (os::exists(openerPath(markSide + ".DBF"))) renameTableFiles(markSide, mark);
}

}  // namespace qvrx::maintenance
