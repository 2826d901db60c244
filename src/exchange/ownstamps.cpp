#include "exchange/ownstamps.h"

#include "exchange/deletions.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <tuple>
#include <vector>

#include "exchange/sectionhistory.h"
#include "exchange/snapshot.h"
#include "exchange/stamps.h"
#include "exchange/tfiles.h"
#include "exchange/trackedsave.h"
#include "platform/core/codepage.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/os/drives.h"
#include "platform/os/files.h"
#include "platform/os/identity.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/table/writestep.h"
#include "state/session.h"
#include "state/settings.h"

namespace qvrx::exchange {

namespace {

// The tracked table a change log belongs to, from its name; "" for any other file.
std::string trackedOfLog(const std::string& name) {
    const std::string n = upper(name);
    if (n == "FVBEST.DBF") return "vbest";
    if (n == "FVERS.DBF") return "vers";
    if (n.size() < 6 || n[0] != 'F' || !std::isdigit(static_cast<unsigned char>(n[1])) ||
        !std::isdigit(static_cast<unsigned char>(n[2])))
        return {};
    const std::string rest = n.substr(3);
    if (rest == "BEST.DBF") return "best";
    if (rest == "VV.DBF") return "vv";
    if (rest == "AUFTR.DBF") return "auftr";
    return {};
}

bool bookkeeping(const std::string& name) {
    static const std::set<std::string> names = {"TTDATUM", "TTZEIT", "TTUSER", "TTFLAG", "USERNAME", "PCNAME", "PCART"};
    return names.count(name) > 0;
}

bool sameStored(const Value& a, const Value& b) {
    if (a.isString() && b.isString()) return rTrim(a.str()) == rTrim(b.str());
    if (a.isNil() || b.isNil()) return isEmpty(a) && isEmpty(b);
    return a.identical(b);
}

// The deletions and whole sends of cases and contracts entered, per table: a deletion and a whole
// send of another number with the same stamp are one save, a renumbering (the tracked save enters
// FELD "UMNUMMER" for the old number, the new number in the row's user). The two triples may stand
// in two change logs, one of them cut short by a kill, so they are paired once every log is walked.
struct CaseSends {
    std::vector<std::tuple<std::string, std::string, Stamp>> deletions, wholes;  // table, key, stamp

    void enterRenumberings(StampStore& store) const {
        for (const auto& [table, oldKey, deleted] : deletions)
            for (const auto& [wholeTable, newKey, whole] : wholes)
                if (wholeTable == table && newKey != oldKey && sameChange(whole, deleted)) {
                    Stamp renumbered = deleted;
                    renumbered.user = newKey;
                    store.note(table, oldKey, std::string(kRenumberedField), renumbered);
                }
    }
};

// The sections the saves walked sent, as the save enters them into the section history after its
// stamps: per section and save, the stamp of the section its writer held (the before record's, as
// every receiver reads it), the rows sent and the lines held that travelled after them. A save
// stands in its change log and, until it is handed over, in its transfer table: the first table
// walked that holds it gives it.
struct SectionSaves {
    struct Save {
        std::string key;
        Stamp stamp, held;
        std::vector<Value> rows, base;  // in the section history's layout, in the save's order
    };
    std::map<std::pair<std::string, std::string>, Save> saves;  // (section key, moment + system)

    static std::pair<std::string, std::string> idOf(const std::string& key, const Stamp& s) {
        return {key, s.moment() + std::to_string(s.system)};
    }
    // The saves one table holds (walked from its end, so their rows come last first). Where two
    // tables hold a save, the one that holds more of it (a kill may have cut one short) gives it.
    void take(std::map<std::pair<std::string, std::string>, Save>&& found) {
        for (auto& [id, save] : found) {
            std::reverse(save.rows.begin(), save.rows.end());
            std::reverse(save.base.begin(), save.base.end());
            auto [it, added] = saves.try_emplace(id, save);
            if (!added && save.rows.size() + save.base.size() > it->second.rows.size() + it->second.base.size())
                it->second = std::move(save);
        }
    }
    // Enters every save the history lacks, oldest first, as the save enters it: its rows, the lines
    // its writer held (or none, where it said it held no line), and the lines the section holds now.
    void enter(SectionHistory& history) const {
        std::vector<const Save*> order;
        for (const auto& [id, save] : saves) order.push_back(&save);
        std::stable_sort(order.begin(), order.end(), [](const Save* a, const Save* b) { return later(b->stamp, a->stamp); });
        const table::Structure& layout = sectionHistoryLayout();
        for (const Save* s : order) {
            if (history.find(s->key, s->stamp)) continue;  // its history was written
            history.add(s->key, s->stamp, s->held, s->rows, layout);
            if (!s->base.empty()) history.setBase(s->key, s->stamp, s->base, layout);
            else if (heldNoLine(s->held)) history.setBase(s->key, s->stamp, {}, layout);
            history.setHolding(s->key, s->rows, layout);
        }
    }
};

// One change log (or transfer table) walked from its end: the stamps of every save of this office
// later than its last stamp in the store are entered, and the sections those saves sent noted in
// `sections`. Returns the triples entered.
int completeFromLog(StampStore& store, table::Table& log, const std::string& tracked, int ownSystem,
                    std::map<int, Stamp>& lastOf, std::map<int, Stamp>& latest, CaseSends& sends,
                    SectionSaves& sections) {
    // Rows a step not committed yet appended (its writer saving on, or killed and its step not
    // taken up yet) are no save of the office: they stand once their step commits, with the stamps
    // that step enters itself, or go with its take-up.
    const std::set<std::uint32_t> underway = table::WriteStep::appendedUnderway(log.path());
    std::map<std::pair<std::string, std::string>, SectionSaves::Save> found;
    auto lineOf = [&](std::uint32_t rec) {
        log.goTo(rec);
        const table::Structure& layout = sectionHistoryLayout();
        ArrayData row(layout.size());
        for (std::size_t i = 0; i < layout.size(); ++i)
            if (const int pos = log.fieldPos(layout[i].name); pos > 0) row[i] = log.get(pos);
        return Value::array(std::move(row));
    };
    std::vector<std::pair<int, std::string>> fields;  // position, name: the tracked table's own fields
    for (int i = 1; i <= log.fieldCount(); ++i) {
        const std::string name = upper(log.field(i).name);
        if (!bookkeeping(name) && log.field(i).type != 'M') fields.emplace_back(i, name);
    }
    auto values = [&](std::uint32_t rec) {
        log.goTo(rec);
        std::map<std::string, Value> out;
        for (const auto& [pos, name] : fields) out[name] = log.get(pos);
        return out;
    };
    int entered = 0;
    const std::uint32_t count = log.lastRec() - log.lastRec() % 3;
    for (std::uint32_t first = count; first >= 3; first -= 3) {
        const std::uint32_t before = first - 2, after = first - 1;
        if (underway.count(before) || underway.count(after) || underway.count(first)) continue;
        log.goTo(after);
        Stamp s = stampOf(log.get("TTDATUM"), log.get("TTZEIT"), log.get("TTUSER"));
        // Only this office's own saves (a transfer table of the head office passes others on).
        if (s.empty() || s.system != ownSystem) continue;
        if (log.fieldPos("USERNAME") > 0) s.user = rTrim(log.get("USERNAME").strOr());
        auto last = lastOf.find(s.system);
        if (last == lastOf.end()) last = lastOf.emplace(s.system, store.seen("*", "", "", s.system)).first;
        // Saves of this office follow each other in stamp order: the rest was entered before. The
        // saves of one case deletion share a stamp, so the last stamp's saves are entered again.
        if (!last->second.empty() && s.moment() < last->second.moment()) break;
        const auto b = values(before), a = values(after);
        auto field = [&](std::string_view name) {
            auto it = a.find(std::string(name));
            return it == a.end() ? Value() : it->second;
        };
        const std::string key = recordKeyText(tracked, field);
        if (key.empty()) continue;  // an end-of-block triple
        bool beforeEmpty = true, afterEmpty = true;
        for (const auto& [pos, name] : fields) {
            if (keyField(tracked, name)) continue;
            if (!isEmpty(b.at(name))) beforeEmpty = false;
            if (!isEmpty(a.at(name))) afterEmpty = false;
        }
        if (tracked == "auftr" && (beforeEmpty || afterEmpty)) {
            // A new-row or empty-section triple: a save of the line's section.
            const std::string section = sectionKeyText(field("AUFTRNR").numOr(0), sectionOfCode(field("RN").strOr()));
            store.note("auftr", section, std::string(kSectionField), s);
            auto& save = found[SectionSaves::idOf(section, s)];
            save.key = section;
            save.stamp = s;
            log.goTo(before);
            save.held = stampOf(log.get("TTDATUM"), log.get("TTZEIT"), log.get("TTUSER"));
            if (!afterEmpty) save.rows.push_back(lineOf(after));
        } else if (tracked == "auftr" && std::all_of(fields.begin(), fields.end(), [&](const auto& f) {
                       return sameStored(b.at(f.second), a.at(f.second));
                   })) {
            // A line its writer held, travelling after the save that changes nothing (trackedsave.h).
            const std::string section = sectionKeyText(field("AUFTRNR").numOr(0), sectionOfCode(field("RN").strOr()));
            found[SectionSaves::idOf(section, s)].base.push_back(lineOf(after));
        } else if (beforeEmpty) {
            store.note(tracked, key, std::string(kWholeRecord), s);
            if (caseTable(tracked)) sends.wholes.emplace_back(tracked, key, s);
        } else {
            // A deletion is entered with its own stamp, as the save entered it.
            const bool deletion = marksDeletion(
                tracked,
                [&](std::string_view f) {
                    auto it = b.find(std::string(f));
                    return it == b.end() ? Value() : it->second;
                },
                field);
            if (deletion) {
                store.note(tracked, key, std::string(kDeletionField), s);
                if (caseTable(tracked)) sends.deletions.emplace_back(tracked, key, s);
            }
            if (deletion && tracked == "vv" && b.count(std::string(kLetterMark)))
                keepUnderMark(store, key, b.at(std::string(kLetterMark)));
            for (const auto& [pos, name] : fields)
                if (!keyField(tracked, name) && !sameStored(b.at(name), a.at(name)) && !(deletion && markField(tracked, name)))
                    store.note(tracked, key, name, s);
        }
        Stamp& top = latest[s.system];
        if (top.empty() || s.moment() > top.moment()) top = s;
        ++entered;
    }
    // Lines held without a save of their section walked (its rows lie beyond the walk's start)
    // are no save to enter.
    std::erase_if(found, [](const auto& f) { return f.second.key.empty(); });
    sections.take(std::move(found));
    return entered;
}

// The note of a renumbering underway: TTFL\U<old number>.TXT for a case, V<old number>.TXT for a
// pre-need contract, holding the record's number and the workstation renumbering it.
std::string underwayPath(const std::string& folder, const std::string& tracked, const std::string& oldKey) {
    return folder + "TTFL\\" + (tracked == "vbest" ? "V" : "U") + oldKey + ".TXT";
}
std::string workstation() { return session().cPCName.getOr(os::computerName()); }

// Renumberings this workstation noted underway that a kill kept from entering their stamps. The
// case record the note names decides: under another number, with no case left under the old one,
// the renumbering was done in the records and its save is made again (whatever of its triples the
// kill left are followed by a whole one); otherwise it was not done. A note another workstation
// holds stays: that workstation may be renumbering at this moment.
int completeRenumberings(const std::string& folder) {
    int entered = 0;
    std::vector<os::DirEntry> notes = os::listDirectory(folder + "TTFL\\U*.TXT");
    for (const auto& entry : os::listDirectory(folder + "TTFL\\V*.TXT")) notes.push_back(entry);
    for (const auto& entry : notes) {
        const std::string name = upper(entry.name);
        const std::string oldKey = name.size() == 12 ? name.substr(1, 7) : std::string();
        if (oldKey.size() != 7 || oldKey.find_first_not_of("0123456789") != std::string::npos || name.substr(8) != ".TXT")
            continue;
        const std::string tracked = name[0] == 'V' ? "vbest" : "best";
        const std::string path = underwayPath(folder, tracked, oldKey);
        const std::string text = os::readTextFile(path, cp::CodePage::Cp1252).value_or(std::string());
        const auto semicolon = text.find(';');
        const auto end = text.find_first_of("\r\n");
        if (semicolon == std::string::npos || end == std::string::npos || end < semicolon ||
            text.substr(semicolon + 1, end - semicolon - 1) != workstation())
            continue;
        const std::string recText = allTrim(text.substr(0, semicolon));
        const double oldNumber = val(oldKey).value;
        const double recNumber =
            !recText.empty() && recText.size() <= 9 && recText.find_first_not_of("0123456789") == std::string::npos ? val(recText).value : 0;
        if (settings().nTracking.getOr(0) != 1) continue;
        auto cases = table::Table::open(table::resolveTableName(folder + tracked, ".dbf"), table::OpenMode::Shared, true);
        if (!cases) continue;  // held at this moment: the next run decides
        const table::Structure structure = cases->structure();
        Value record;
        bool done = recNumber >= 1 && recNumber <= cases->lastRec();
        if (done) {
            cases->goTo(std::uint32_t(recNumber));
            const double now = cases->get("AUFTRNR").numOr(0);
            done = !cases->deleted() && now > 0 && now != oldNumber;
            ArrayData values(structure.size());
            for (std::size_t i = 0; i < structure.size(); ++i) values[i] = cases->get(int(i) + 1);
            record = Value::array(std::move(values));
        }
        for (std::uint32_t r = 1; done && r <= cases->lastRec(); ++r) {
            cases->goTo(r);
            if (!cases->deleted() && cases->get("AUFTRNR").numOr(0) == oldNumber) done = false;
        }
        cases->close();
        if (done) {
            const std::string newKey = strZero(record.at(1).numOr(0), 7, 0);
            auto store = StampStore::open(folder, [] { return false; });
            if (!store) continue;
            const Stamp recorded = store->current(tracked, oldKey, std::string(kRenumberedField));
            store->discard();
            store.reset();
            if (recorded.empty() || recorded.system != currentSystemNumber() || recorded.user != newKey) {
                // The old number's mark against the case as it stands, under its old number.
                Value before = Value::array(*record.arr());
                before.at(1) = Value(oldNumber);
                TrackedSave save(tracked, structure);
                // Held elsewhere, or a transfer table a kill left with a triple cut short (the next
                // writer's save mends it): the next run.
                if (!save.hold(oldNumber, [] { return false; }, [](table::Table& tf) { return tf.lastRec() % 3 == 0; }))
                    continue;
                save.renumbering(before, record);
                save.finish();  // takes the note off
                ++entered;
                continue;
            }
        }
        os::eraseFile(path);
    }
    return entered;
}

// The note of a tracked save underway (see the header).
std::string saveUnderwayPath(const std::string& folder) { return folder + "TTFL\\SPEICHERT.TXT"; }

// The walk of the change logs and transfer tables of `folder`: how many saves were entered, and
// whether every one of them could be read (one held elsewhere is passed over).
struct Walk {
    int entered = 0;
    bool whole = true;
};

// The change logs and transfer tables of `folder` that hold its saves: each name relative to the
// folder ("TTFL\\F12BEST.DBF", "tbest.dbf") with the tracked table it belongs to. A save killed
// between its transfer table and its change log stands only in the former.
std::vector<std::pair<std::string, std::string>> logsOf(const std::string& folder) {
    std::vector<std::pair<std::string, std::string>> out;
    if (os::isDirectory(folder + "TTFL"))
        for (const auto& entry : os::listDirectory(folder + "TTFL\\F*.DBF"))
            if (const std::string tracked = trackedOfLog(entry.name); !tracked.empty())
                out.emplace_back("TTFL\\" + entry.name, tracked);
    for (const char* tracked : {"best", "vbest", "vv", "auftr", "vers"})
        out.emplace_back("t" + std::string(tracked) + ".dbf", tracked);
    return out;
}

// The stamps of the saves the change logs and transfer tables of `folder` hold (see the header),
// entered into `store`, and the sections those saves sent into the section history (`history`, or
// the folder's, opened here when none is given). `held`: tables the caller holds itself
// (upper-case names relative to the folder, "TTFL\\F12BEST.DBF", "TBEST.DBF"), walked in place
// and left at their record. A history that cannot be opened leaves the walk not whole.
Walk walkLogs(StampStore& store, const std::string& folder, const std::map<std::string, table::Table*>& held,
              SectionHistory* history = nullptr) {
    Walk walk;
    if (!os::isDirectory(folder + "TTFL")) return walk;
    const int ownSystem = currentSystemNumber();
    std::map<int, Stamp> lastOf, latest;
    CaseSends sends;
    SectionSaves sections;
    auto walkOne = [&](const std::string& name, const std::string& tracked) {
        if (auto it = held.find(upper(name)); it != held.end() && it->second) {
            const std::uint32_t at = it->second->recNo();
            walk.entered += completeFromLog(store, *it->second, tracked, ownSystem, lastOf, latest, sends, sections);
            it->second->goTo(at);
            return;
        }
        if (!os::exists(folder + name)) return;
        auto log = table::Table::open(os::resolvePath(folder + name), table::OpenMode::Shared, true);
        if (!log) {  // held by a save at this moment: the next run completes it
            walk.whole = false;
            return;
        }
        walk.entered += completeFromLog(store, *log, tracked, ownSystem, lastOf, latest, sends, sections);
        log->close();
    };
    for (const auto& [name, tracked] : logsOf(folder)) walkOne(name, tracked);
    sends.enterRenumberings(store);
    for (const auto& [system, s] : latest) store.note("*", "", "", s);
    // The save writes its section history after its stamps: a kill between leaves it to this walk.
    if (!sections.saves.empty()) {
        std::unique_ptr<SectionHistory> own;
        if (!history) {
            own = SectionHistory::open(folder);
            history = own.get();
        }
        if (history) {
            sections.enter(*history);
            history->write();
        } else {
            walk.whole = false;  // held elsewhere: the note stays for the next run
        }
    }
    return walk;
}

int completeFromLogs(const std::string& folder) {
    if (!os::isDirectory(folder + "TTFL") || os::listDirectory(folder + "TTFL\\F*.DBF").empty()) return 0;
    std::unique_ptr<StampStore> store = StampStore::open(folder, [] { return false; });
    if (!store) return 0;
    const Walk walk = walkLogs(*store, folder, {});
    store->write();
    // No save holds the store at this moment: a note underway is one a kill left, now completed.
    if (walk.whole && os::exists(saveUnderwayPath(folder))) os::eraseFile(saveUnderwayPath(folder));
    return walk.entered;
}

}  // namespace

int completeOwnStamps(const std::string& folder) {
    const int entered = completeFromLogs(folder);
    return entered + completeRenumberings(folder);
}

bool completeBeforeSave(StampStore& store, const std::string& folder, const std::map<std::string, table::Table*>& held,
                        bool repairing) {
    bool whole = true;
    if (os::exists(saveUnderwayPath(folder))) {
        if (!repairing) whole = walkLogs(store, folder, held).whole;
        // Kept even when this save is given up.
        if (!repairing) store.write();
    }
    os::makeDirectory(folder + "TTFL");
    os::replaceFile(saveUnderwayPath(folder), workstation() + "\r\n");
    return whole;
}

void completeBeforeMerge(StampStore& store, const std::string& folder, SectionHistory* history) {
    if (!os::exists(saveUnderwayPath(folder))) return;
    const bool whole = walkLogs(store, folder, {}, history).whole;
    store.write();
    if (whole) os::eraseFile(saveUnderwayPath(folder));
}

std::optional<std::set<std::string>> ownSaveMoments(const std::string& folder) {
    std::set<std::string> moments;
    const int own = currentSystemNumber();
    for (const auto& [name, tracked] : logsOf(folder)) {
        if (!os::exists(folder + name)) continue;
        auto log = table::Table::open(os::resolvePath(folder + name), table::OpenMode::Shared, true);
        if (!log) return std::nullopt;  // held elsewhere: which saves stand here is not known
        const std::uint32_t count = log->lastRec() - log->lastRec() % 3;
        const std::set<std::uint32_t> underway = table::WriteStep::appendedUnderway(log->path());
        for (std::uint32_t first = 1; first + 2 <= count; first += 3) {
            if (underway.count(first) || underway.count(first + 1) || underway.count(first + 2)) continue;
            // A save's stamp is its after state's.
            log->goTo(first + 1);
            const Stamp s = stampOf(log->get("TTDATUM"), log->get("TTZEIT"), log->get("TTUSER"));
            if (!s.empty() && s.system == own) moments.insert(s.moment());
        }
        log->close();
    }
    return moments;
}

void endSaveUnderway(const std::string& folder) {
    if (os::exists(saveUnderwayPath(folder))) os::eraseFile(saveUnderwayPath(folder));
}

void noteRenumberingUnderway(const std::string& tracked, double order, std::uint32_t rec) {
    if (settings().nTracking.getOr(0) != 1 || !caseTable(tracked)) return;
    if (order <= 0 || order > 9999999 || rec == 0) return;
    const std::string folder = dataDirectory();
    os::makeDirectory(folder + "TTFL");
    os::replaceFile(underwayPath(folder, tracked, strZero(order, 7, 0)), std::to_string(rec) + ";" + workstation() + "\r\n");
}

void endRenumberingUnderway(const std::string& tracked, const std::string& oldKey) {
    const std::string path = underwayPath(dataDirectory(), tracked, oldKey);
    if (os::exists(path)) os::eraseFile(path);
}

}  // namespace qvrx::exchange
