#include "data/repair.h"

#include "data/catalogue.h"
#include "data/opener.h"
#include "data/packing.h"
#include "output/printjob.h"
#include "platform/core/error.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/os/files.h"
#include "platform/os/programend.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/console.h"

namespace qvrx {

namespace {

std::string dataDirectory() {
    if (auto v = vars::find("cDatver"); v && v->isString()) return v->str();
    return "C:\\XOTR\\";
}


Value snapshot(table::Table& t) { return routines::call("SATZGET", {Value(1), Value(double(t.recNo()))}); }

}  // namespace

std::string incompleteTripleText(unsigned long recordNumber) {
    return "Satz " + std::to_string(recordNumber) + " ohne Nachher-Zustand wurde nicht übernommen.";
}

void REORG() {
    RoutineFrame frame("REORG");
    // Write-backs of the text-mode editors that were broken off are finished or taken back first:
    // their journals name order lines by record number, so a journal left keeps the lines unpacked.
    const bool linesPackable = data::orderLinesPackable();
    // Deleted records are visible while the tables are packed and hidden again afterwards,
    // also when a step breaks off.
    struct ShowDeleted {
        ShowDeleted() { table::sets::setDeletedHidden(false); }
        ~ShowDeleted() { table::sets::setDeletedHidden(true); }
    } showDeleted;
    term::console().clearScreen();
    SAGE(3, 5, Value("WICHTIG: SCHALTEN SIE IHREN DRUCKER EIN !!!"));
    SAGE(5, 5, Value("BITTE NICHT STÖREN - ICH ARBEITE"));
    const std::string dir = dataDirectory();
    if (!linesPackable) {
        const std::string text = data::linesNotPackedText("bei dieser Reorganisation");
        const std::size_t cut = text.find(';');
        SAGE(7, 5, Value(text.substr(0, cut)));
        SAGE(8, 5, Value(text.substr(cut + 1)));
    }
    // The packs of the cases and letters ask the stamp store what stays: its index is built anew
    // first, so that one a kill left out of step does not stop them.
    data::packStampStore(dir);
    for (const std::string name : {"best", "vv", "auftr", "vers"}) {
        DBAUFMACHEN(name, std::nullopt, "E");
        table::Table& t = areaTable(0, "REORG");
        // Cases and letters whose deletion may still give way stay as they are, as in the check run.
        data::packTable(t, dir, name, linesPackable);
        // The packed table gets its indexes anew; they would not fit it otherwise.
        for (const auto& ix : data::indexesOf(name)) {
            table::IndexOptions opt;
            opt.descending = ix.descending;
            t.createIndex(table::resolveTableName(dir + ix.file, ".ntx"), table::Expr(ix.key), opt);
        }
        t.clearIndexes();
        t.goTop();
    }
}

void REPTBEST() {
    RoutineFrame frame("REPTBEST");
    if (!os::exists(kRepairSource)) return;
    table::areas().select(1);
    DBAUFMACHEN("c:\\xotr\\rep\\tbest", std::nullopt, "S");
    table::Table& source = areaTable(1, "REPTBEST");
    source.copyStructure(table::resolveTableName(kRepairTarget, ".dbf"));
    table::areas().select(2);
    DBAUFMACHEN(kRepairTarget, std::nullopt, "E");
    table::Table& target = areaTable(2, "REPTBEST");

    table::areas().select(1);
    unsigned long leftOut = 0;
    while (!source.eof()) {
        const std::uint32_t first = source.recNo();
        snapshot(source);  // the state before: not needed, the whole case is sent
        source.skip();
        const bool afterMissing = source.eof();
        const Value after = snapshot(source);
        source.skip();
        snapshot(source);  // the difference: not needed either
        if (afterMissing) {
            leftOut = first;
        } else {
            table::areas().select(2);
            SATZAPPEND();
            target.put("AUFTRNR", after.at(1));
            SATZAPPEND();
            routines::call("SATZPUT", {Value(2), Value(double(target.recNo())), after, Value("")});
            SATZAPPEND();
            routines::call("SATZPUT", {Value(2), Value(double(target.recNo())), after, Value("")});
        }
        table::areas().select(1);
        source.skip();
    }
    table::areas().close(1);
    table::areas().select(2);
    table::areas().close(2);
    if (leftOut) SAGE(term::console().row() + 1, 0, Value(incompleteTripleText(leftOut)));
    term::console().waitPrompt(" Es ist vollbracht ");
    os::endProgram();
}

void registerRepairRoutines() {
    routines::add("REORG", [](Args&) { REORG(); return Value(); }, {0, -1, 0});
    routines::add("REPTBEST", [](Args&) { REPTBEST(); return Value(); }, {0, -1, 0});
}

}  // namespace qvrx
