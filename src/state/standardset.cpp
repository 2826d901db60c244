#include "state/standardset.h"

#include <array>
#include <mutex>
#include <string>

#include "data/opener.h"
#include "platform/core/error.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/os/file.h"
#include "platform/os/lockmap.h"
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

// This workstation's presence: a handle on the registration table that holds the presence byte
// of its slot for as long as the program runs. The system lets the lock go when the process
// ends, however it ends, so a slot whose byte nobody holds belongs to a switched-off workstation.
struct Presence {
    std::mutex mutex;
    os::File handle;
    std::filesystem::path table;
    int slot = 0;
};

Presence& presence() {
    static Presence p;
    return p;
}

void holdPresence(const std::filesystem::path& table, int slot) {
    Presence& p = presence();
    std::lock_guard guard(p.mutex);
    if (p.handle.isOpen() && p.table == table && p.slot == slot) return;
    p.handle.close();
    p.table = table;
    p.slot = 0;
    std::error_code ec;
    if (!p.handle.open(table, os::Access::ReadWrite, os::Share::None, os::Disposition::OpenExisting, ec)) return;
    // A second running program under the same computer name finds the byte held: the slot is
    // present either way.
    if (p.handle.tryLock(os::lockmap::presenceByte(slot), 1, os::LockKind::Exclusive)) p.slot = slot;
}

// The slot an occupancy marker names: "1".."6", blanks around it aside; nullopt for anything else
// ("*", an empty marker, a digit past the slots).
std::optional<int> slotOf(std::string_view marker) {
    const std::string digits = allTrim(marker);
    if (digits.size() != 1 || digits[0] < '1' || digits[0] > char('0' + kSlots)) return std::nullopt;
    return digits[0] - '0';
}

// The computer name slot `slot` of the registration table `table` holds; nullopt for an empty
// slot or a table that cannot be read (a registration table that cannot be read names nobody).
// A table gone or damaged is no run-time error of the routine that asks: it reaches no error block.
std::optional<std::string> slotName(const std::filesystem::path& table, int slot) {
    std::string name;
    try {
        ErrorBlockScope quiet([](const ErrorInfo&) { return ErrorAction::Break; });
        auto t = table::Table::open(table, table::OpenMode::Shared, true);
        if (!t || t->lastRec() == 0) return std::nullopt;
        t->goTop();
        if (!t->eof() && t->fieldPos(slotField(slot)) > 0) name = allTrim(t->get(slotField(slot)).strOr());
        t->close();
    } catch (...) {
        return std::nullopt;
    }
    if (name.empty()) return std::nullopt;
    return name;
}

}  // namespace

std::optional<std::string> switchedOffHolder(std::string_view marker) {
    const std::optional<int> slot = slotOf(marker);
    if (!slot) return std::nullopt;
    Presence& p = presence();
    std::lock_guard guard(p.mutex);
    if (p.table.empty() || p.slot == *slot) return std::nullopt;
    os::File probe;
    std::error_code ec;
    if (!probe.open(p.table, os::Access::ReadOnly, os::Share::None, os::Disposition::OpenExisting, ec)) return std::nullopt;
    if (probe.isLockedByOther(os::lockmap::presenceByte(*slot), 1, os::LockKind::Exclusive)) return std::nullopt;
    // Only a slot that names its workstation is offered: the question must say whose case it was.
    // Where the registration table cannot be read, nobody is named and the case stays held.
    return slotName(p.table, *slot);
}

std::optional<std::string> slotWorkstationName(std::string_view marker) {
    const std::optional<int> slot = slotOf(marker);
    if (!slot) return std::nullopt;
    // The registration table of the data directory, where the holder registered: read by every
    // workstation, also one that never registered itself (one started in text mode).
    std::filesystem::path table;
    try {
        table = table::resolveTableName(openerPath(kSet[3].table), ".dbf");
    } catch (...) {
        return std::nullopt;
    }
    return slotName(table, *slot);
}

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
    if (slot) holdPresence(t->path(), *slot);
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
