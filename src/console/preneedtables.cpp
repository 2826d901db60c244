/*
 * Opens a caller-chosen subset of seven tables; an entry's place in the fixed list decides its
 * work area, so reordering entries moves tables to other areas.
 */
#include "console/preneedtables.h"

#include "console/protocol.h"
#include "data/opener.h"
#include "platform/core/error.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/table/workareas.h"

namespace qvrx {

namespace {

struct PreneedTable {
    const char* table;
    const char* index;
};

// By work area, from area 1.
constexpr PreneedTable kPreneedSet[] = {
    {"vbest", "xvauftrn"}, {"vvv", "xvvvauf"},  {"vauftr", "xvaufauf"}, {"varb", "xvarbauf"},
    {"vers", "xverskz"},   {"art", "xart_lei"}, {"lzu", "xlzu"},
};

}  // namespace

void VDATEI() {
    RoutineFrame frame("VDATEI");
    // An absent or non-text schdat reads as an empty mask, which opens nothing.
    const std::string mask = maintenanceText("schdat");
    int area = 0;
    for (const PreneedTable& p : kPreneedSet) {
        ++area;
        // Mask positions count from 1 like the areas: "0100000" passes only at 2, putting vvv in
        // area 2.
        if (substr(mask, area, 1) != "1") continue;
        table::areas().select(area);
        // "S": the engine's mode, shared unless the exclusive setting is on.
        DBAUFMACHEN(p.table, p.index, "S");
    }
}

void registerPreneedTableRoutines() { addProgramRoutine("VDATEI", VDATEI); }

}  // namespace qvrx
