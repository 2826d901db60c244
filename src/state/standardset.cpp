#include "state/standardset.h"

#include <array>
#include <string>

#include "data/opener.h"
#include "platform/core/error.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/table/workareas.h"
#include "state/session.h"

namespace qvrx {

namespace {

struct Position {
    const char* table;
    const char* index;  // nullptr: none
};

const std::array<Position, 7> kSet{{
    {"best", "xauftrnr"},
    {"vv", "xvvauf"},
    {"auftr", "xaufauf"},
    {"arb", nullptr},
    {"vers", "xverskz"},
    {"art", "xart_lei"},
    {"lzu", "xlzu"},
}};

const char* const kCaseIndexes[] = {"xauftrnr", "xname", "xnamevor", "xanspnam", "xstrasse"};

constexpr int kSlots = 6;
constexpr int kNameWidth = 20;

std::string slotField(int n) { return "TEXT1" + std::to_string(n); }

}  // namespace

std::vector<std::string_view> caseTableIndexes() { return {std::begin(kCaseIndexes), std::end(kCaseIndexes)}; }

std::optional<int> registerWorkstation(std::string_view pcName) {
    RoutineFrame frame("DATEI");
    table::Table* t = table::areas().table();
    if (!t || t->lastRec() == 0) return std::nullopt;
    t->goTop();
    if (t->eof()) return std::nullopt;
    // Lock first, then decide on what the record holds under the lock.
    SATZSPERREN();
    const std::string name = padR(left(pcName, kNameWidth), kNameWidth);
    std::optional<int> slot;
    bool blank = false;
    for (int n = 1; n <= kSlots && !slot; ++n) {
        const std::string v = t->get(slotField(n)).strOr();
        if (allTrim(v).empty()) {
            slot = n;
            blank = true;
        } else if (v == name) {
            slot = n;
        }
    }
    if (slot && blank) {
        t->put(slotField(*slot), Value(name));
        t->commit();
    }
    SATZENTSPERREN();
    return slot;
}

void DATEI(std::string_view schdat) {
    RoutineFrame frame("DATEI");
    const std::string mask(schdat);
    for (int pos = 1; pos <= 7; ++pos) {
        if (substr(mask, pos, 1) != "1") continue;
        table::areas().select(pos);
        const Position& p = kSet[pos - 1];
        if (pos == 1) {
            table::UseOptions opt;
            opt.indexes.assign(std::begin(kCaseIndexes), std::end(kCaseIndexes));
            if (!table::areas().use(p.table, opt)) {
                ErrorInfo e;
                e.description = "Datei kann nicht geöffnet werden";
                e.operation = "DBUSEAREA";
                e.subsystem = "DBFNTX";
                e.genCode = gen::Open;
                e.osCode = 32;
                e.filename = p.table;
                throwError(e);
            }
            continue;
        }
        DBAUFMACHEN(p.table, p.index ? std::optional<std::string_view>(p.index) : std::nullopt, "S");
        if (pos == 4) {
            const std::string name = vars::find("cPCName").value_or(Value("")).strOr();
            if (auto slot = registerWorkstation(name)) session().cPCNr.set(Value(std::to_string(*slot)));
        }
    }
}

void DATEI() {
    auto v = vars::find("schdat");
    DATEI(v && v->isString() ? std::string_view(v->str()) : std::string_view());
}

void registerStandardSetRoutines() {
    routines::add("DATEI", [](Args&) { DATEI(); return Value(); }, {0, 0, 0});
}

}  // namespace qvrx
