#include "data/packing.h"

#include "data/catalogue.h"
#include "data/opener.h"
#include "platform/expr/routines.h"
#include "platform/os/files.h"
#include "platform/table/table.h"
#include "platform/table/undolog.h"
#include "platform/table/workareas.h"

namespace qvrx::data {

namespace {

OpenDeletions& rule() {
    static OpenDeletions r;
    return r;
}

}  // namespace

OpenDeletions setOpenDeletions(OpenDeletions r) {
    OpenDeletions previous = std::move(rule());
    rule() = std::move(r);
    return previous;
}

std::set<std::uint32_t> openDeletions(const std::string& folder, table::Table& t, const std::string& base) {
    if (!rule() || !os::exists(folder + stampStoreTable().presenceFile)) return {};
    return rule()(folder, t, base);
}

void packKeepingOpenDeletions(table::Table& t, const std::string& folder, const std::string& base,
                              const std::function<void(const std::set<std::uint32_t>& kept)>& beforePack) {
    const std::set<std::uint32_t> kept = openDeletions(folder, t, base);
    if (beforePack) beforePack(kept);
    // The pack itself keeps them, the deleted ones still deleted: no step makes one visible.
    t.pack(kept);
}

bool packTable(table::Table& t, const std::string& folder, const std::string& name, bool linesPackable) {
    if (name == "best" || name == "vbest" || name == "vv") {
        packKeepingOpenDeletions(t, folder, name);
        return true;
    }
    if (name == "auftr" && !linesPackable) return false;
    t.pack();
    return true;
}

namespace {
// The merge's undo log, beside the stamp store under one name the engine's take-up looks for.
std::string mergeUndoLogName() { return stampStoreIndex().table + ".und"; }

// Every table opened in an office's folder first puts back a merge step a killed process left in
// the folder's log: no workstation reads the half step or writes beside it before it is put back.
[[maybe_unused]] const bool mergeStepTakenUpAtOpen = [] {
    table::UndoLog::takeUpAtOpen(mergeUndoLogName());
    return true;
}();
}  // namespace

std::filesystem::path mergeUndoLogPath(const std::string& folder) {
    return table::resolveTableName(folder + mergeUndoLogName(), "").parent_path() / mergeUndoLogName();
}

void takeUpBrokenMergeStep(const std::string& folder) { table::UndoLog::recover(mergeUndoLogPath(folder)); }

bool packStampStore(const std::string& folder) {
    const CreatedTable& store = stampStoreTable();
    const IndexDef& index = stampStoreIndex();
    const auto file = table::resolveTableName(folder + store.name, ".dbf");
    if (!os::exists(file.string())) return false;
    auto t = table::Table::open(file, table::OpenMode::Exclusive);
    if (!t) return false;
    t->pack();
    table::IndexOptions opt;
    opt.descending = index.descending;
    t->createIndex(table::resolveTableName(folder + index.file, ".ntx"), table::Expr(index.key), opt);
    t->close();
    return true;
}

bool orderLinesPackable() {
    if (!routines::implemented("PRSPEIREST")) return true;
    const Value done = routines::call("PRSPEIREST");
    return !done.isLogical() || done.logical();
}

std::string linesNotPackedText(const std::string& when) {
    return "Eine abgebrochene Speicherung von Rechnungszeilen ist noch offen;die Rechnungszeilen werden " + when +
           " nicht gepackt.";
}

}  // namespace qvrx::data
