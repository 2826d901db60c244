#include "exchange/trackedsave.h"

#include <algorithm>
#include <ctime>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "data/catalogue.h"
#include "data/stepwait.h"
#include "data/ordernumber.h"
#include "exchange/deletions.h"
#include "exchange/namemarks.h"
#include "exchange/ownstamps.h"
#include "exchange/sectionhistory.h"
#include "exchange/snapshot.h"
#include "exchange/tfiles.h"
#include "exchange/tracking.h"
#include "exchange/ui.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/os/drives.h"
#include "platform/os/file.h"
#include "platform/os/files.h"
#include "platform/os/identity.h"
#include "platform/os/lockmap.h"
#include "platform/table/table.h"
#include "platform/table/writestep.h"
#include "platform/table/workareas.h"
#include "state/session.h"
#include "state/settings.h"

namespace qvrx::exchange {

namespace {

// The session's names, the system's only where the session has none (asking the system costs a
// look into the user list or a system call).
std::string userName() {
    const auto& name = session().cUserName;
    return name.state() == VarState::Assigned ? name.getOr(std::string()) : os::userName();
}
std::string pcName() {
    const auto& name = session().cPCName;
    return name.state() == VarState::Assigned ? name.getOr(std::string()) : os::computerName();
}


Value fieldOf(const Value& v, const table::Structure& s, std::string_view name) {
    for (std::size_t i = 0; i < s.size(); ++i)
        if (s[i].name == name) return v.isArray() && i < v.arrayLen() ? v.at(i + 1) : Value();
    return Value();
}

// Texts compare as stored: trailing blanks do not count.
bool sameStored(const Value& a, const Value& b) {
    if (a.isString() && b.isString()) return rTrim(a.str()) == rTrim(b.str());
    if (a.isNil() || b.isNil()) return isEmpty(a) && isEmpty(b);
    return a.identical(b);
}

// The stamp the saves of one case deletion share (shareCaseDeletionStamp).
struct SharedStamp {
    double order = 0;
    Stamp stamp;
    std::map<std::string, std::vector<Value>> lines;  // per section key, as held before the deletion
    std::uint64_t count = 0;                          // which sharing it is
};
std::optional<SharedStamp>& sharedStamp() {
    static std::optional<SharedStamp> shared;
    return shared;
}

}  // namespace

void shareCaseDeletionStamp(double order, const std::map<std::string, std::vector<Value>>& lines) {
    sharedStamp().reset();
    if (settings().nTracking.getOr(0) != 1 || order <= 0) return;
    auto store = StampStore::open(dataDirectory(), stampStoreWaitInStep("davon wurde nichts gespeichert"));
    if (!store) return;
    const int system = currentSystemNumber();
    Stamp s = store->nextOwnStamp(system, userName());
    const std::string key = strZero(order, 7, 0);
    for (const auto& floor : {store->latestUnder("best", key), store->latestUnder("vv", key + "/", true),
                              store->latestUnder("auftr", key + "/", true)})
        if (!floor.empty() && !later(s, floor)) s = store->ownStampAfter(floor, system, userName());
    // Nothing is written here: the saves enter the stamp as their own (a kill before them leaves
    // no trace of it).
    store->discard();
    static std::uint64_t sharings = 0;
    const std::uint64_t count = ++sharings;
    sharedStamp() = SharedStamp{order, s, lines, count};
    // It is the deletion's step's: a step taken back sent none of its saves, and a later save of
    // the order takes a stamp of its own.
    data::clearWhenTakenBack([count] {
        if (sharedStamp() && sharedStamp()->count == count) sharedStamp().reset();
    });
}

bool keyField(const std::string& tracked, const std::string& name) {
    if (tracked == "vers") return name == "VERSKZ";
    if (name == "AUFTRNR") return true;
    if (tracked == "vv") return name == "BB";
    if (tracked == "auftr") return name == "RN" || name == "KENNZ" || name == "ZEILE";
    return false;
}

TrackedSave::TrackedSave(std::string tracked, table::Structure base) : tracked_(std::move(tracked)), base_(std::move(base)) {}

TrackedSave::~TrackedSave() { release(); }

std::unique_ptr<table::WriteStep> beginDataStep(const std::string& what) {
    // A routine that does not say what its saves hold waits for every exchange file: one forgotten
    // waits here rather than giving its step up inside it.
    return beginDataStep(what, {"best", "vbest", "vv", "auftr", "vers"});
}

std::unique_ptr<table::WriteStep> beginDataStep(const std::string& what, const std::vector<std::string>& tracked,
                                                double order) {
    // A routine that saves tracked records in its step holds the exchange's files only after it
    // wrote its own: those its saves hold are waited for here, before the step, each with the box
    // of its own table.
    waitForExchangeFiles(tracked, order, {});
    return beginStepNow(what);
}

std::unique_ptr<table::WriteStep> beginStepNow(const std::string& what) {
    auto step = std::make_unique<table::WriteStep>(os::resolvePath(dataDirectory()), what);
    noticeStepsTakenBack();
    return step;
}

namespace {

// Whose a step taken back was and when it last wrote, as the notice names it: " von Arbeitsplatz
// BUERO2 vom 17.12.2026 um 17:05 Uhr" ("" for what is not known).
std::string whoseAndWhen(const table::WriteStep::TakenBackStep& s) {
    std::string out = s.workstation.empty() ? std::string() : " von Arbeitsplatz " + s.workstation;
    if (s.when > 0) {
        const std::time_t t = std::time_t(s.when);
        std::tm tm{};
        char when[40] = {};
        if (::localtime_r(&t, &tm) && std::strftime(when, sizeof when, " vom %d.%m.%Y um %H:%M Uhr", &tm) > 0) out += when;
    }
    return out;
}

// Whether the step was this workstation's own: the journal names the computer its step ran on.
bool thisWorkstations(const table::WriteStep::TakenBackStep& s) {
    std::string here;
    try {
        here = os::computerName();
    } catch (...) {
        return false;
    }
    return !s.workstation.empty() && upper(allTrim(s.workstation)) == upper(allTrim(here));
}

// `what` without its first word `kind` and its last word `verb` ("Mahnung 4711 drucken" gives
// "4711"): the number of the order the step was for, "" when `what` is not of that form or names
// none.
std::optional<std::string> between(const std::string& what, const std::string& kind, const std::string& verb) {
    const std::string w = allTrim(what);
    if (w != kind + " " + verb && !(w.starts_with(kind + " ") && w.ends_with(" " + verb))) return std::nullopt;
    if (w.size() <= kind.size() + verb.size() + 2) return std::string();
    return allTrim(w.substr(kind.size() + 1, w.size() - kind.size() - verb.size() - 2));
}

// What stands after the record of a print (or of a letter's note) was taken back: the paper went
// out, what its record enters is not entered, and where that can be entered - never a print to be
// made again, which would send the family a second letter. Empty for a step of another kind.
std::string printStands(const std::string& what) {
    const auto ofOrder = [](const std::string& number) {
        return number.empty() ? std::string() : " zu Auftrag " + number;
    };
    if (const auto n = between(what, "Mahnung", "drucken"))
        return "Die Mahnung" + ofOrder(*n) +
               " ist gedruckt, aber ihr Datum wurde nicht eingetragen. Bitte nicht noch einmal drucken: das Datum "
               "kann in der Auftragskontrolle eingetragen werden, die Wiedervorlage im Terminkalender.";
    if (const auto n = between(what, "Rechnung", "drucken"))
        return "Die Rechnung" + ofOrder(*n) +
               " ist gedruckt, aber was ihr Druck in den Auftrag einträgt, wurde nicht eingetragen. Die gedruckte "
               "Rechnung gilt, bitte nicht noch einmal verschicken; es fehlt im Auftrag, bis die Rechnung das "
               "nächste Mal gedruckt wird.";
    if (const auto n = between(what, "Aufstellung", "drucken"))
        return "Die Aufstellung" + ofOrder(*n) +
               " ist gedruckt, aber ihr Datum, die Erinnerung und die gedruckten Zeilen wurden nicht eingetragen. "
               "Die gedruckte Aufstellung gilt, bitte nicht noch einmal verschicken; die Erinnerung kann im "
               "Terminkalender eingetragen werden.";
    if (const auto of = between(what, "Vermerk zu", "speichern"); of && !of->empty())
        return "Der Brief ist geschrieben, aber sein Vermerk wurde nicht in den " + *of +
               " eingetragen. Bitte den Brief nicht noch einmal schreiben: der Vermerk kann im Notizfeld nachgetragen "
               "werden.";
    if (allTrim(what).ends_with(" drucken"))
        return "Das Gedruckte gilt, aber was sein Druck einträgt, wurde nicht eingetragen. Bitte nicht noch einmal "
               "drucken.";
    return {};
}

}  // namespace

std::string takenBackText(const std::string& what, const std::string& workstation, std::int64_t when) {
    const table::WriteStep::TakenBackStep s{what, workstation, when};
    // Named with whose step it was and when: read right before the clerk's own message, it is not
    // to be taken for the clerk's own save.
    std::string text = "Ein unterbrochener Arbeitsschritt" + whoseAndWhen(s) + " wurde zurückgenommen" +
                       (s.what.empty() ? std::string() : ": " + s.what) + ".\r\n";
    if (const std::string stands = printStands(s.what); !stands.empty()) return text + stands;
    if (thisWorkstations(s))
        return text + "Er ist nicht gespeichert; bitte prüfen Sie die Daten und führen Sie ihn noch einmal aus.";
    // Another workstation's work (or one whose workstation is not known): said as what it is, never
    // handed to this clerk to do again.
    return text + "Er ist nicht gespeichert. Es war die Arbeit " +
           (s.workstation.empty() ? std::string("eines anderen Arbeitsplatzes") : "von Arbeitsplatz " + s.workstation) +
           ": was sie speichern sollte, steht nicht in den Daten und ist dort nachzuholen, nicht hier.";
}

void noticeStepsTakenBack() {
    for (const table::WriteStep::TakenBackStep& s : table::WriteStep::takenBackSteps()) {
        const std::string text = takenBackText(s.what, s.workstation, s.when);
        // Inside a step (the save's, which holds the exchange's files) no box waits for the
        // clerk: told once it has ended.
        data::tellAfterStep([text] {
            if (exchangeUi().notice) exchangeUi().notice(text);
        });
    }
}

namespace {

std::string stepName(const std::string& tracked, double order) {
    const std::string what = tracked == "auftr" ? "Rechnungszeilen"
                             : tracked == "vv"  ? "Versicherungsbriefe"
                             : tracked == "vers" ? "Adresse"
                             : tracked == "vbest" ? "Vorvertrag"
                                                  : "Auftrag";
    return what + (order > 0 ? " zu Auftrag " + allTrim(str(order, 7, 0)) : std::string()) + " speichern";
}

}  // namespace

void TrackedSave::release() {
    override_.reset();
    // Unless the save was finished, the stamps it entered are not kept.
    sentSections_.clear();
    heldLines_.clear();
    history_.reset();
    historyOpened_ = false;
    if (store_) store_->discard();
    store_.reset();
    if (held_) {
        table::areas().close(kTransferArea);
        table::areas().close(kLogArea);
    }
    held_ = false;
    step_.reset();
}

namespace {

std::string dbfName(const std::string& path) { return upper(right(path, 4)) == ".DBF" ? path : path + ".dbf"; }

// Who holds the table file `path` open now: the engine's own test of its open byte (lockmap.h)
// through a plain descriptor, which opens no table, looks at no journal and takes nothing up (the
// open that holds the file then does that). A file missing, or none a table could be at its name
// (the holder puts a table there), is held by nobody.
os::LockHolder holderOf(const std::string& path) {
    const auto file = os::tryResolvePath(dbfName(path));
    if (!file) return os::LockHolder::Nobody;
    return os::lockHolder(*file, os::lockmap::kOpenByte, 1, os::LockKind::Exclusive);
}

// True when nobody holds the table file: it can be held alone now.
bool freeNow(const std::string& path) { return holderOf(path) == os::LockHolder::Nobody; }

// Inside a step: the wait for an exchange file another workstation holds, bounded and with its
// notice on the clerk's window (data/stepwait.h); at the bound the step gives up and is taken back
// whole by the routine that began it. `notSaved` says in the clerk's words what is then not saved.
// This thread's own handles of the file do not count: a table the step closed stays open with its
// locks, and the step's next open of it takes that handle over (table/writestep.h). Where an open
// fails again though only this thread's handles hold the file, they are no such handle (a table
// open beside), and from then on they count: the wait stays bounded.
std::function<bool()> givingUpInStep(const std::string& path, const std::string& notSaved) {
    auto endedOnOwn = std::make_shared<bool>(false), ownCounts = std::make_shared<bool>(false);
    return [path, notSaved, endedOnOwn, ownCounts]() -> bool {
        if (*endedOnOwn && holderOf(path) == os::LockHolder::ThisThread) *ownCounts = true;
        *endedOnOwn = false;
        const std::filesystem::path file = table::resolveTableName(dbfName(path), ".dbf");
        const data::StepWaitFor what{data::tableWords(file), data::fileHolder(file, os::lockmap::kOpenByte)};
        const auto free = [&] {
            const os::LockHolder holder = holderOf(path);
            if (holder == os::LockHolder::ThisThread && !*ownCounts) *endedOnOwn = true;
            return holder == os::LockHolder::Nobody || *endedOnOwn;
        };
        if (data::waitInStep(what, free)) return true;
        // Given way to a step that waits for this one in turn: said so, at once.
        if (const std::string gaveWay = data::gaveWayText(what, notSaved); !gaveWay.empty()) throw data::StepGaveUp(gaveWay);
        throw data::StepGaveUp(data::heldText(what) + ". Nach " + std::to_string(int(data::kStepWaitSeconds)) +
                                   " Sekunden wurde aufgegeben und alles wieder zurückgenommen: " + notSaved +
                                   ". Bitte später noch einmal versuchen.",
                               data::heldText(what));
    };
}

// Before a step: waits until nobody holds the files, asking `tryAgain` (the box "In 5 Sekunden OK
// klicken!", a question) while one is held. False when it gave up.
bool waitForFiles(const std::vector<std::string>& files, const std::function<bool()>& tryAgain) {
    for (const std::string& file : files)
        while (!triedQuietly([&file] { return freeNow(file); }))
            if (!tryAgain()) return false;
    return true;
}

// The work area whose busy box names a file of the tracked table `tracked` (tracking.h, busyText).
int trackedArea(const std::string& tracked) {
    return tracked == "vv" ? 2 : tracked == "vers" ? 5 : tracked == "auftr" ? 3 : 1;
}

// What a save of `tracked` for `order` leaves unsaved when it gives up, in the clerk's words.
std::string notSavedText(const std::string& tracked, double order) {
    const std::string number = order > 0 ? allTrim(str(order, 7, 0)) : std::string();
    if (tracked == "best") return number.empty() ? "der Auftrag wurde nicht gespeichert" : "der Auftrag " + number + " wurde nicht gespeichert";
    const std::string of = number.empty() ? std::string() : " zu Auftrag " + number;
    if (tracked == "vv") return "die Versicherungsbriefe" + of + " wurden nicht gespeichert";
    if (tracked == "auftr") return "die Rechnungszeilen" + of + " wurden nicht gespeichert";
    if (tracked == "vbest") return "der Vorvertrag wurde nicht gespeichert";
    if (tracked == "vers") return "die Adresse wurde nicht gespeichert";
    return "davon wurde nichts gespeichert";
}

}  // namespace

std::function<bool()> stampStoreWaitInStep(const std::string& notSaved) {
    if (!data::insideStep()) return {};
    return givingUpInStep(dataDirectory() + data::stampStoreIndex().table + ".dbf", notSaved);
}

std::function<bool()> busyWait(int area) {
    return [area] {
        exchangeUi().notice(busyText(area) + "\r\nIn 5 Sekunden OK klicken!");
        return true;
    };
}

bool waitForExchangeFiles(const std::vector<std::string>& tracked, double order, const std::function<bool()>& tryAgain) {
    // Nothing tracked: no exchange file held, the stamp store neither.
    if (tracked.empty() || settings().nTracking.getOr(0) != 1 || table::WriteStep::active()) return true;
    const std::string dir = dataDirectory();
    // Each file with the caller's question, or the box of the table it belongs to; the stamp
    // store with that of the first table.
    const auto box = [&tryAgain](const std::string& t) { return tryAgain ? tryAgain : busyWait(trackedArea(t)); };
    for (const std::string& t : tracked) {
        if (!waitForFiles({dir + "t" + t + ".dbf"}, box(t))) return false;
        if (order >= 0 && !waitForFiles({dir + changeLogName(t, order)}, box(t))) return false;
    }
    return waitForFiles({dir + data::stampStoreIndex().table + ".dbf"}, box(tracked.front()));
}

table::Table& holdExchangeFile(int area, const std::string& path, const table::Structure& structure, const std::string& busy) {
    if (data::insideStep())
        holdExclusive(area, path, structure, givingUpInStep(path, "davon wurde nichts gespeichert"));
    else
        return openExclusiveWaiting(area, path, structure, busy);
    return *table::areas().table(area);
}

bool TrackedSave::hold(double order, const std::function<bool()>& tryAgain,
                       const std::function<bool(table::Table&)>& prepare) {
    const std::string system = currentSystem();
    systemPosition(system);
    const std::string dir = dataDirectory();
    const table::Structure transfer = transferStructureOf(base_);
    const int previous = table::areas().selected();
    // Outside a step the files are waited for first, with the caller's box or question, before
    // the save's step begins; a save nested in a routine's step had them waited for before that
    // step began (beginDataStep). Inside the step nothing asks: a file held again meanwhile is
    // waited for a bounded while, and then the step gives up (data/stepwait.h).
    if (!table::WriteStep::active()) {
        const std::string transferFile = dir + "t" + tracked_ + ".dbf", logFile = dir + changeLogName(tracked_, order);
        const std::string storeFile = dir + data::stampStoreIndex().table + ".dbf";
        if (!waitForFiles({transferFile}, tryAgain) || !waitForFiles({logFile}, logBusy_ ? logBusy_ : tryAgain) ||
            !waitForFiles({storeFile}, tryAgain))
            return false;
    }
    held_ = true;
    step_ = std::make_unique<table::WriteStep>(os::resolvePath(dir), stepName(tracked_, order));
    const std::string notSaved = notSavedText(tracked_, order);
    const std::function<bool()> waitTransfer = givingUpInStep(dir + "t" + tracked_ + ".dbf", notSaved);
    const std::function<bool()> waitLog = givingUpInStep(dir + changeLogName(tracked_, order), notSaved);
    const std::function<bool()> waitStore = givingUpInStep(dir + data::stampStoreIndex().table + ".dbf", notSaved);
    bool ok = holdExclusive(kTransferArea, dir + "t" + tracked_ + ".dbf", transfer, waitTransfer);
    if (ok && prepare) {
        ok = prepare(*table::areas().table(kTransferArea));
        table::areas().select(kTransferArea);
    }
    if (ok) {
        os::makeDirectory(dir + "TTFL");
        ok = holdExclusive(kLogArea, dir + changeLogName(tracked_, order),
                           changeLogStructureOf(table::areas().table(kTransferArea)->structure()), waitLog);
        logOrder_ = order;
    }
    if (ok) {
        store_ = StampStore::open(dir, waitStore);
        ok = store_ != nullptr;
    }
    table::areas().select(previous);
    if (!ok) {
        release();
        return false;
    }
    if (sharedStamp() && sharedStamp()->order != order) sharedStamp().reset();
    order_ = order;
    // Who saves, read once for the save's stamps and change-log rows.
    user_ = userName();
    pc_ = pcName();
    linesStored_.clear();
    if (tracked_ == "auftr") linesStored(order);
    noticeStepsTakenBack();
    // A save of this office killed before its stamps were written is completed before this save
    // takes its stamp (ownstamps.h), whichever workstation it ran on.
    step_->saveFile(os::resolvePath(dir + "TTFL\\SPEICHERT.TXT"));
    endNote_ = completeBeforeSave(*store_, dir,
                                  {{upper("t" + tracked_ + ".dbf"), table::areas().table(kTransferArea)},
                                   {changeLogName(tracked_, order), table::areas().table(kLogArea)}},
                                  !completeKilled_);
    table::areas().select(previous);
    nextStamp();
    return true;
}

void TrackedSave::nextStamp() {
    override_.reset();
    if (sharedStamp() && recorded_.empty() && sectionsHeld_.empty()) {
        // A save of a case deletion: the deletion's one stamp.
        stamp_ = sharedStamp()->stamp;
        stamp_.user = user_;
        store_->note("*", "", "", stamp_);
    } else {
        stamp_ = store_->nextOwnStamp(currentSystemNumber(), user_);
    }
    override_ = std::make_unique<StampOverride>(stamp_.date, stamp_.time);
    recorded_.clear();
    sectionsHeld_.clear();
}

void TrackedSave::stampAfter(const Stamp& floor) {
    if (floor.empty() || sameChange(floor, stamp_) || later(stamp_, floor)) return;
    override_.reset();
    stamp_ = store_->ownStampAfter(floor, currentSystemNumber(), user_);
    override_ = std::make_unique<StampOverride>(stamp_.date, stamp_.time);
    recorded_.clear();
}

table::Table& TrackedSave::transferTable() { return *table::areas().table(kTransferArea); }
table::Table& TrackedSave::changeLog() { return *table::areas().table(kLogArea); }

void TrackedSave::useLogOf(double order) {
    if (tracked_ == "vers" || tracked_ == "vbest") return;
    if (logOrder_ && changeLogName(tracked_, *logOrder_) == changeLogName(tracked_, order)) return;
    const int previous = table::areas().selected();
    if (table::Table* log = table::areas().table(kLogArea)) log->commit();
    table::areas().close(kLogArea);
    holdExchangeFile(kLogArea, dataDirectory() + changeLogName(tracked_, order),
                     changeLogStructureOf(transferTable().structure()), busyText(1));
    logOrder_ = order;
    table::areas().select(previous);
}

void TrackedSave::append(table::Table& t, int area, const Value& values, int skip) {
    appendStamped(t, area, mapByName(values, base_, t.structure()), "0", skip);
}

void TrackedSave::triple(const Value& before, const Value& after, const Value& diff, const std::optional<Stamp>& held) {
    const int previous = table::areas().selected();
    auto put = [&](table::Table& t, int area, int skip) {
        append(t, area, before, skip);
        if (held) {
            // The section as this office held it before the save (see the header).
            t.put("TTDATUM", Value(held->empty() ? Date() : dateFromDtos(held->date)));
            t.put("TTZEIT", Value(held->empty() && !heldNoLine(*held) ? std::string() : held->time));
        }
        append(t, area, after, skip);
        append(t, area, diff, skip);
    };
    if (transfer_) put(transferTable(), kTransferArea, 0);
    table::Table& log = changeLog();
    const std::uint32_t first = log.lastRec() + 1;
    put(log, kLogArea, kLogFieldCount);
    const std::string drive = left(dataDirectory(), 1);
    for (std::uint32_t r = first; r <= log.lastRec(); ++r) {
        log.goTo(r);
        log.put("USERNAME", Value(user_));
        log.put("PCNAME", Value(pc_));
        log.put("PCART", Value(drive));
    }
    table::areas().select(previous);
}

bool TrackedSave::change(const Value& before, const Value& after, bool keyInBefore) {
    const std::size_t n = base_.size();
    bool whole = true, differs = false;
    ArrayData diff(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Value b = before.isArray() && i < before.arrayLen() ? before.at(i + 1) : Value();
        const Value a = after.isArray() && i < after.arrayLen() ? after.at(i + 1) : Value();
        const bool isKey = keyField(tracked_, base_[i].name);
        if (!isKey && !isEmpty(b)) whole = false;
        if (isKey) {
            diff[i] = a;
            if (!b.identical(a)) differs = true;
            continue;
        }
        if (!b.identical(a)) {
            diff[i] = a;
            differs = true;
        }
    }
    if (!differs) return false;
    const Value d = Value::array(std::move(diff));
    // The before state carries the key of the after state, as every writer's difference does.
    Value b = Value::array(ArrayData(n));
    for (std::size_t i = 0; i < n; ++i) {
        const bool isKey = keyField(tracked_, base_[i].name) && keyInBefore;
        b.at(i + 1) = isKey ? (after.isArray() && i < after.arrayLen() ? after.at(i + 1) : Value())
                            : (before.isArray() && i < before.arrayLen() ? before.at(i + 1) : Value());
    }
    const std::string key =
        recordKeyText(tracked_, [&](std::string_view name) { return fieldOf(after, base_, name); });
    if (!key.empty() && !recorded_.insert(key).second) {
        nextStamp();
        recorded_.insert(key);
    }
    // Later than every stamp this office holds for the record, whatever the clock says.
    if (!key.empty()) {
        stampAfter(store_->latestUnder(tracked_, key));
        recorded_.insert(key);
    }
    useLogOf(fieldOf(after, base_, "AUFTRNR").numOr(0));
    triple(b, after, d, std::nullopt);
    if (!transfer_ || key.empty()) return true;
    if (whole) {
        store_->note(tracked_, key, std::string(kWholeRecord), stamp_);
        // The case whole under a new number in the save that marked the old one: a renumbering,
        // whose old number never comes back (the new number rides in the row's user).
        if (deleted_ && deleted_->first != key && sameChange(deleted_->second, stamp_)) {
            Stamp renumbered = stamp_;
            renumbered.user = key;
            store_->note(tracked_, deleted_->first, std::string(kRenumberedField), renumbered);
            renumberedFrom_ = deleted_->first;
        }
        return true;
    }
    // A deletion is kept with its own stamp; the names underneath keep theirs.
    const bool deletion = marksDeletion(tracked_, [&](std::string_view f) { return fieldOf(before, base_, f); },
                                        [&](std::string_view f) { return fieldOf(after, base_, f); });
    if (deletion) {
        store_->note(tracked_, key, std::string(kDeletionField), stamp_);
        if (tracked_ == "vv") keepUnderMark(*store_, key, fieldOf(before, base_, kLetterMark));
        else deleted_ = std::make_pair(key, stamp_);
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (keyField(tracked_, base_[i].name)) continue;
        if (deletion && markField(tracked_, base_[i].name)) continue;
        const Value x = before.isArray() && i < before.arrayLen() ? before.at(i + 1) : Value();
        const Value y = after.isArray() && i < after.arrayLen() ? after.at(i + 1) : Value();
        if (!sameStored(x, y)) store_->note(tracked_, key, base_[i].name, stamp_);
    }
    noteDeletionTakenBack(key, before, after);
    return true;
}

void TrackedSave::renumbering(const Value& before, const Value& after) {
    Value marked = Value::array(ArrayData(base_.size()));
    for (std::size_t i = 0; i < base_.size(); ++i) {
        const Value v = before.isArray() && i < before.arrayLen() ? before.at(i + 1) : Value();
        const bool name = std::find(std::begin(kMarkedNames), std::end(kMarkedNames), base_[i].name) != std::end(kMarkedNames);
        marked.at(i + 1) = name ? markedNameOf(v) : v;
    }
    change(before, marked);
    change(Value::array(ArrayData(base_.size())), after, false);
}

// A save that takes the marks off a case held deleted is logged here as the deletion that gave
// way, as every office that merges it logs it (namemarks.h).
void TrackedSave::noteDeletionTakenBack(const std::string& key, const Value& before, const Value& after) {
    auto was = [&](std::string_view f) { return fieldOf(before, base_, f); };
    auto now = [&](std::string_view f) { return fieldOf(after, base_, f); };
    if (!caseTable(tracked_) || !bothNamesMarked(was)) return;
    if (!bothNamesMarked(now)) logDeletionTakenBack(*store_, tracked_, key, stamp_);
    else logLostToRenumbering(*store_, tracked_, key, was, now, stamp_);
}

std::optional<Stamp> TrackedSave::heldSection(const Value& line) {
    const double order = fieldOf(line, base_, "AUFTRNR").numOr(0);
    const std::string key = sectionKeyText(order, sectionOfCode(fieldOf(line, base_, "RN").strOr()));
    auto it = sectionsHeld_.find(key);
    if (it == sectionsHeld_.end()) {
        // Later than every stamp this office holds for the order's sections and lines.
        stampAfter(store_->latestUnder("auftr", strZero(order, 7, 0) + "/", true));
        Stamp held = *heldWithLines(key, store_->current("auftr", key, std::string(kSectionField)));
        // Neither a stamp of the section nor a line of it stored: the save says it held no line.
        const std::set<std::string>& stored = linesStored(order);
        if (held.empty() && !heldLines_.count(key) && transfer_ && !stored.count(key) && !stored.count("*"))
            held = heldNoLineStamp();
        it = sectionsHeld_.emplace(key, held).first;
        if (transfer_) store_->note("auftr", key, std::string(kSectionField), stamp_);
    }
    return it->second;
}

// The sections of `order` that hold a line in the order-line table (work area 3, where every
// writer of order lines has it open), as they stood when the save first met the order: the
// editors write their rows after holding the save (the batch posting appends them hidden until
// its triples are written); a writer that stored its rows first finds them there, unless it
// names them as stored for the save into a section it held no line of (setStoredForSave).
const std::set<std::string>& TrackedSave::linesStored(double order) {
    auto known = linesStored_.find(order);
    if (known != linesStored_.end()) return known->second;
    std::set<std::string>& out = linesStored_[order];
    table::Table* lines = table::areas().table(3);
    if (!lines || lines->fieldPos("AUFTRNR") <= 0 || lines->fieldPos("RN") <= 0) {
        out.insert("*");  // not known: held lines are not ruled out
        return out;
    }
    const std::uint32_t saved = lines->recNo();
    auto take = [&] {
        if (!lines->deleted() && lines->get("AUFTRNR").numOr(0) == order && !storedForSave_.count(lines->recNo()))
            out.insert(sectionKeyText(order, sectionOfCode(lines->get("RN").strOr())));
    };
    if (lines->hasFilter()) {
        // A filter an editor set hides lines from a walk: every record read by its number.
        for (std::uint32_t r = 1; r <= lines->lastRec(); ++r) {
            lines->goTo(r);
            take();
        }
    } else if (lines->order() > 0 && upper(lines->orderKey()).find("AUFTRNR") != std::string::npos) {
        lines->seek(Value(data::orderIndexKey(order, data::zeroFilledOrderIndex(*lines))), false);
        for (; !lines->eof() && lines->get("AUFTRNR").numOr(0) == order; lines->skip(1)) take();
    } else {
        for (lines->goTop(); !lines->eof(); lines->skip(1)) take();
    }
    lines->goTo(saved);
    return out;
}

// The lines this office holds are what receivers take the save against. They take the save the
// writer held as it was sent; where this office holds other lines (it merged saves of two offices,
// or a save of its own was not sent), those lines travel after the save, and where it holds none
// the save is sent as made on no line held.
std::optional<Stamp> TrackedSave::heldWithLines(const std::string& key, Stamp held) {
    if (!historyOpened_) {
        historyOpened_ = true;
        history_ = SectionHistory::open(dataDirectory());
    }
    // A case deletion's emptied section carries the lines it held, known to a save or not.
    if (sharedStamp() && transfer_)
        if (auto it = sharedStamp()->lines.find(key); it != sharedStamp()->lines.end() && !it->second.empty()) {
            for (const auto& line : it->second) {
                // A line empty but for its key would read as a new row at offices of an earlier version.
                bool content = false;
                for (std::size_t i = 0; i < base_.size() && !content; ++i)
                    content = !keyField(tracked_, base_[i].name) && !base_[i].name.starts_with("TT") && !isEmpty(line.at(i + 1));
                if (content) heldLines_[key].push_back(mapByName(line, base_, sectionHistoryLayout()));
            }
            if (heldLines_.count(key)) return held;
        }
    const std::vector<Value>* holding = history_ ? history_->holding(key) : nullptr;
    if (!transfer_ || !holding) return held;
    static const std::vector<Value> none;
    const SectionHistory::Entry* entry = held.empty() ? nullptr : history_->find(key, held);
    if (!entry) entry = history_->findHeld(key, held);
    // Receivers know the save held by its date and time only, and take of several in that second
    // the one of the writer's own system: where the save held is another office's, or another save
    // of the section shares its second, the lines travel.
    const bool own = held.empty() || held.system == currentSystemNumber();
    if (own && history_->inSameSecond(key, held) <= 1 && sameHistoryRows(*holding, entry ? entry->rows : none))
        return held;
    if (holding->empty()) return Stamp{};
    // A line empty but for its key would read as a new row at offices that pass these lines over.
    for (const auto& line : *holding) {
        const Value mine = mapByName(line, sectionHistoryLayout(), base_);
        bool content = false;
        for (std::size_t i = 0; i < base_.size() && !content; ++i)
            content = !keyField(tracked_, base_[i].name) && !base_[i].name.starts_with("TT") && !isEmpty(mine.at(i + 1));
        if (!content) return held;
    }
    heldLines_[key] = *holding;
    return held;
}

// Each line held travels as a triple that changes nothing (before and after the line as held, no
// field named changed), stamped as the section's save and carrying the stamp held like its rows.
void TrackedSave::sendHeldLines() {
    for (const auto& held : heldLines_) {
        const auto& key = held.first;
        const auto& lines = held.second;
        auto s = std::find_if(sentSections_.rbegin(), sentSections_.rend(), [&](const SentSection& x) { return x.key == key; });
        if (s == sentSections_.rend()) continue;
        override_.reset();
        override_ = std::make_unique<StampOverride>(s->stamp.date, s->stamp.time);
        for (const auto& line : lines) {
            const Value mine = mapByName(line, sectionHistoryLayout(), base_);
            ArrayData diff(base_.size());
            for (std::size_t i = 0; i < base_.size(); ++i)
                if (keyField(tracked_, base_[i].name)) diff[i] = mine.at(i + 1);
            triple(mine, mine, Value::array(std::move(diff)), s->held);
        }
        s->base = lines;
    }
    override_.reset();
    override_ = std::make_unique<StampOverride>(stamp_.date, stamp_.time);
}

void TrackedSave::row(const Value& after) {
    const std::size_t n = base_.size();
    Value before = Value::array(ArrayData(n));
    for (std::size_t i = 0; i < n; ++i)
        if (keyField(tracked_, base_[i].name)) before.at(i + 1) = after.at(i + 1);
    ArrayData diff(n);
    for (std::size_t i = 0; i < n; ++i)
        if (!before.at(i + 1).identical(after.at(i + 1)) || keyField(tracked_, base_[i].name))
            diff[i] = after.at(i + 1);
    useLogOf(fieldOf(after, base_, "AUFTRNR").numOr(0));
    const auto held = heldSection(after);
    triple(before, after, Value::array(std::move(diff)), held);
    noteSent(after, held, true);
}

void TrackedSave::noteSent(const Value& line, const std::optional<Stamp>& held, bool isRow) {
    const double order = fieldOf(line, base_, "AUFTRNR").numOr(0);
    const std::string key = sectionKeyText(order, sectionOfCode(fieldOf(line, base_, "RN").strOr()));
    auto it = std::find_if(sentSections_.begin(), sentSections_.end(),
                           [&](const SentSection& s) { return s.key == key && sameChange(s.stamp, stamp_); });
    if (it == sentSections_.end()) {
        sentSections_.push_back({key, stamp_, held.value_or(Stamp{}), {}, std::nullopt});
        it = sentSections_.end() - 1;
    }
    if (isRow) {
        ArrayData copy(line.arrayLen());
        for (std::size_t i = 1; i <= line.arrayLen(); ++i) copy[i - 1] = line.at(i);
        it->rows.push_back(Value::array(std::move(copy)));
    }
}

void TrackedSave::emptySection(const Value& before, const Value& after) {
    const std::size_t n = base_.size();
    ArrayData diff(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Value b = before.isArray() && i < before.arrayLen() ? before.at(i + 1) : Value();
        const Value a = after.isArray() && i < after.arrayLen() ? after.at(i + 1) : Value();
        if (!b.identical(a) || keyField(tracked_, base_[i].name)) diff[i] = a;
    }
    useLogOf(fieldOf(after, base_, "AUFTRNR").numOr(0));
    auto held = heldSection(after);
    // A section left empty says nothing of the lines held: its writer may have removed them
    // before the save began.
    if (held && heldNoLine(*held)) held = Stamp{};
    triple(before, after, Value::array(std::move(diff)), held);
    noteSent(after, held, false);
}

void TrackedSave::endOfBlock() {
    const Value empty = Value::array(ArrayData(base_.size()));
    triple(empty, empty, empty, std::nullopt);
}

void TrackedSave::finish() {
    if (!held_) return;
    if (transfer_) sendHeldLines();
    if (transfer_) transferTable().commit();
    changeLog().commit();
    store_->write();
    // A renumbering whose stamps are entered is no longer underway (ownstamps.h).
    if (renumberedFrom_) endRenumberingUnderway(tracked_, *renumberedFrom_);
    renumberedFrom_.reset();
    // The sections sent enter this office's section history (what a later merge of a save made
    // beside this one starts from), and the lines the section holds now; a history another
    // program holds misses them. The note underway goes only after it: a kill before leaves the
    // history to the completion of the next save, start or merge (ownstamps.h).
    if (history_) {
        for (const auto& s : sentSections_) {
            if (transfer_) {
                history_->add(s.key, s.stamp, s.held, s.rows, base_);
                if (s.base) history_->setBase(s.key, s.stamp, *s.base, sectionHistoryLayout());
                else if (heldNoLine(s.held)) history_->setBase(s.key, s.stamp, {}, sectionHistoryLayout());
            }
            history_->setHolding(s.key, s.rows, base_);
        }
        history_->write();
    }
    if (endNote_) endSaveUnderway(dataDirectory());
    // Everything of the save is written and committed: the step stands.
    if (step_) step_->commit();
    sentSections_.clear();
    // The case's own save ends the deletion's shared stamp.
    if (sharedStamp() && tracked_ == "best" && order_ == sharedStamp()->order) sharedStamp().reset();
    release();
}

void sendSectionsAsTheyStand(double order, const std::vector<std::string>& sections,
                             std::set<std::uint32_t> storedForSave) {
    if (settings().nTracking.getOr(0) != 1) return;
    table::WorkAreas& wa = table::areas();
    const int previous = wa.selected();
    table::Table* lines = wa.table(3);
    if (!lines) return;
    const table::Structure base = lines->structure();
    const std::uint32_t saved = lines->recNo();
    std::map<std::string, std::vector<std::uint32_t>> recs;
    auto take = [&] {
        if (!lines->deleted() && lines->get("AUFTRNR").numOr(0) == order)
            recs[sectionOfCode(lines->get("RN").strOr())].push_back(lines->recNo());
    };
    // Through the order-line index where it controls the area; the file read through otherwise.
    if (lines->order() > 0 && upper(lines->orderKey()).find("AUFTRNR") != std::string::npos) {
        lines->seek(Value(data::orderIndexKey(order, data::zeroFilledOrderIndex(*lines))), false);
        for (; !lines->eof() && lines->get("AUFTRNR").numOr(0) == order; lines->skip(1)) take();
    } else {
        for (lines->goTop(); !lines->eof(); lines->skip(1)) take();
    }
    std::vector<std::pair<std::string, std::vector<Value>>> rows;
    for (const auto& s : sections) {
        std::vector<Value> values;
        for (std::uint32_t r : recs[s]) values.push_back(SATZGET(3, r));
        rows.emplace_back(s, std::move(values));
    }
    lines->goTo(saved);
    TrackedSave save("auftr", base);
    save.setStoredForSave(std::move(storedForSave));
    save.hold(order, busyWait(3));
    const int rn = lines->fieldPos("RN");
    for (const auto& [section, values] : rows) {
        for (const Value& v : values) save.row(v);
        if (!values.empty()) continue;
        Value empty = Value::array(ArrayData(base.size()));
        empty.at(1) = Value(order);
        empty.at(std::size_t(rn)) = Value(section == "0" ? std::string(" ") : section);
        save.emptySection(Value::array(*empty.arr()), empty);
    }
    save.endOfBlock();
    save.finish();
    wa.select(previous);
}

}  // namespace qvrx::exchange
