// A read of shared tables proven committed (see committedread.h).
#include "data/committedread.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <ctime>
#include <map>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <tuple>
#include <utility>

#include "data/ordernumber.h"
#include "data/stepwait.h"
#include "platform/core/collation.h"
#include "platform/core/text.h"
#include "platform/core/value.h"
#include "platform/os/file.h"
#include "platform/os/lockmap.h"
#include "platform/table/table.h"
#include "platform/table/writestep.h"
#include "platform/term/console.h"

namespace qvrx::data {

namespace {

CommittedReadHook& readHook() {
    static CommittedReadHook hook;
    return hook;
}
void reached(CommittedReadPoint point) {
    if (const CommittedReadHook& hook = readHook()) hook(point);
}

// The sum a record is noted by: of its bytes as stored, deletion flag first. Taken at every
// record a walk lands on, so it reads eight bytes a step (a changed byte changes it).
std::uint64_t sumOf(char flag, std::string_view fields) {
    std::uint64_t h = 0x9E3779B97F4A7C15ULL ^ fields.size();
    std::size_t i = 0;
    for (; i + 8 <= fields.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, fields.data() + i, 8);
        h = (h ^ w) * 0xBF58476D1CE4E5B9ULL;
        h ^= h >> 29;
    }
    std::uint64_t tail = 0;
    std::memcpy(&tail, fields.data() + i, fields.size() - i);
    h = (h ^ tail) * 0x94D049BB133111EBULL;
    h ^= h >> 32;
    return flag == '*' ? ~h : h;
}
std::uint64_t sumOf(const table::Table& t) { return sumOf(t.deleted() ? '*' : ' ', t.fieldBytes()); }
std::uint64_t sumOf(const std::string& stored) {
    return stored.empty() ? 0 : sumOf(stored[0], std::string_view(stored).substr(1));
}

bool before(const std::string& a, const std::string& b) { return collation::compare(a, b) < 0; }

std::int64_t clockNow() {
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// A table's files (the table, its memo file, its open indexes) as they stand: by identity,
// length and time. Settled when every time lay well behind the clock (a write within the same
// tick of a coarse file system clock would not move it).
struct FilesSeen {
    std::vector<std::tuple<std::uint64_t, std::uint64_t, std::int64_t, std::int64_t>> files;
    bool settled = true;
    bool operator==(const FilesSeen& o) const { return files == o.files; }
};
FilesSeen filesOf(const table::Table& t) {
    FilesSeen out;
    const std::int64_t now = clockNow();
    for (const auto& path : t.filePaths()) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) {
            out.files.emplace_back(0, 0, -1, -1);
            out.settled = false;
            continue;
        }
        const std::int64_t stamp = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        out.files.emplace_back(std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), std::int64_t(st.st_size), stamp);
        out.settled = out.settled && now - stamp > 100000000;
    }
    return out;
}

// Deleted records are met by a walk's moves (a step under way may have deleted one that stands
// as committed); the walk passes over the deleted ones itself. And the moves read the records as
// the file holds them (table::SeeUnderway): the pass shows each record a step under way wrote as
// the journals named it when the pass began, and proves what it read by the bytes stored.
struct DeletedShown {
    const table::SeeUnderway asWritten;
    const bool was = table::sets::deletedHidden();
    DeletedShown() { table::sets::setDeletedHidden(false); }
    ~DeletedShown() { table::sets::setDeletedHidden(was); }
};

using Named = std::map<std::uint32_t, std::optional<std::string>>;

}  // namespace

// A walk's trace is held by the read's pass and the walk's state, which the header names: its
// types have a namespace of their own rather than none.
namespace committedwalk {

// Where a move of a walk's table landed: the record (0 at the end) and its sum as the file held it.
struct Landing {
    std::uint32_t rec = 0;
    bool bof = false;
    std::uint64_t sum = 0;
    bool operator==(const Landing&) const = default;
};

// The moves of a walk's table, as a walk made them, to be made again.
enum class Move : std::uint8_t { Top, Seek, Skip, Bottom, Back, Goto };
struct Step {
    Move move;
    std::uint32_t arg;  // Seek: the key's place in `keys`; Goto: the record
    Landing at;
};
struct Trace {
    table::Table* table = nullptr;
    int order = 0;
    std::string orderKey;
    std::vector<std::string> keys;
    std::deque<Step> steps;
};

}  // namespace committedwalk

namespace {

using committedwalk::Landing;
using committedwalk::Move;
using committedwalk::Step;
using committedwalk::Trace;

Landing landingOf(const table::Table& t) {
    if (t.eof()) return {};
    return {t.recNo(), t.bof(), sumOf(t)};
}

void makeMove(table::Table& t, Move move, std::uint32_t arg, const Trace* trace) {
    switch (move) {
        case Move::Top: t.goTop(); break;
        case Move::Seek: t.seek(Value(trace->keys[arg]), true); break;
        case Move::Skip: t.skip(); break;
        case Move::Bottom: t.goBottom(); break;
        case Move::Back: t.skip(-1); break;
        case Move::Goto: t.goTo(arg); break;
    }
}

}  // namespace

struct CommittedRead::Pass {
    std::vector<table::Table*> tables;
    table::WriteStep::RecordsUnderway underway;  // as the pass began
    std::map<const table::Table*, const Named*> named;
    std::vector<std::shared_ptr<Trace>> traces;
    // Whether the walks note where they landed (to be walked again where the pass cannot be proven
    // otherwise). A pass that begins with no step under way in its tables notes nothing: where its
    // tables or their steps change during it, it is made again, noting.
    bool traced = true;
    bool outOfOrder = false;  // a walk met its keys out of order
};

// ---- the walk ------------------------------------------------------------------------------------

struct CommittedWalk::State {
    CommittedRead::Pass* pass = nullptr;
    table::Table& t;
    Key key;
    const table::KeptOrder* kept = nullptr;
    std::size_t keptAt = 0;
    std::shared_ptr<Trace> trace;
    const Named* named = nullptr;
    // The records whose key a step under way changed: met at their key before it.
    struct Moved {
        std::string key;
        std::uint32_t rec;
        const std::string* stored;
    };
    std::vector<Moved> moved;
    std::size_t nextMoved = 0;
    // Where the walk stands: on the record its table's order (or kept order) stands on, on a
    // moved record shown between two of those, or at the end.
    enum class At { Under, Moved, End } at = At::End;
    bool underEnd = true;
    std::uint32_t underRec = 0;
    const std::string* underShown = nullptr;
    std::string underKey;
    // The key of the record shown; worked out when asked (key()) where the pass proves nothing by
    // keys (below).
    std::string shownKey;
    bool shownKnown = true;
    bool haveLast = false;
    std::string lastKey;

    State(CommittedRead::Pass* p, table::Table& table, Key k) : pass(p), t(table), key(std::move(k)) {}

    // Whether the walk works out each record's key as it lands: for the pass's proof, where the
    // pass notes its walks (a step was under way on one of its tables as it began, or it is made
    // again): the order of the keys met is checked, and the records a step under way moved are
    // met at their keys before it. A pass that began with nothing under way on its tables is
    // proven only where nothing was written into them during it (their files, or the look at
    // their steps, as they were), so its walks met their records in the order of their index:
    // it works out a key only where its caller asks for it.
    bool keysProve() const { return pass && pass->traced && key; }

    void land(Move move, std::uint32_t arg = 0, const std::string* seekKey = nullptr) {
        std::uint32_t a = arg;
        if (seekKey && trace) {
            a = std::uint32_t(trace->keys.size());
            trace->keys.push_back(*seekKey);
        }
        {
            DeletedShown shown;
            if (move == Move::Seek) t.seek(Value(*seekKey), true);
            else makeMove(t, move, arg, nullptr);
        }
        if (trace) trace->steps.push_back({move, a, landingOf(t)});
    }
    // The kept order's record `keptAt` (or its end).
    void landKept() {
        if (keptAt < kept->size()) {
            {
                DeletedShown shown;
                t.goToInOrder(*kept, keptAt);
            }
            // Made again as a read of the record where it lies: the order holds its number.
            if (trace) trace->steps.push_back({Move::Goto, (*kept)[keptAt], landingOf(t)});
        } else {
            land(Move::Goto, 0);
        }
    }
    void advance() {
        if (kept) {
            ++keptAt;
            landKept();
        } else {
            land(Move::Skip);
        }
    }
    const std::optional<std::string>* namedHere(std::uint32_t rec) const {
        if (!named) return nullptr;
        const auto it = named->find(rec);
        return it == named->end() ? nullptr : &it->second;
    }
    bool isMoved(std::uint32_t rec) const {
        for (const Moved& m : moved)
            if (m.rec == rec) return true;
        return false;
    }
    // The record the table stands on is passed over (false) or shown as committed (true).
    bool showHere() {
        underShown = nullptr;
        if (const auto* n = namedHere(t.recNo())) {
            if (!*n || isMoved(t.recNo())) return false;
            t.showStored(**n);
            underShown = &**n;
        }
        return !t.deleted();
    }
    void noteKey(const std::string& k) {
        if (pass && key && haveLast && before(k, lastKey)) pass->outOfOrder = true;
        haveLast = true;
        lastKey = k;
    }
    void showMoved(std::size_t i) {
        land(Move::Goto, moved[i].rec);
        t.showStored(*moved[i].stored);
        at = At::Moved;
        shownKey = moved[i].key;
        shownKnown = true;
        noteKey(shownKey);
    }
    bool movedComesFirst() const {
        return nextMoved < moved.size() && (underEnd || before(moved[nextMoved].key, underKey));
    }
    // The walk's table has just moved: over the records passed over, then the moved record that
    // comes before the one reached, if any.
    void settle() {
        for (;;) {
            if (t.eof()) {
                underEnd = true;
                break;
            }
            if (showHere()) {
                underEnd = false;
                underRec = t.recNo();
                if (keysProve()) underKey = key(t);
                else underKey.clear();
                break;
            }
            advance();
        }
        showNext();
    }
    void showNext() {
        if (movedComesFirst()) {
            showMoved(nextMoved);
        } else if (underEnd) {
            at = At::End;
            shownKey.clear();
            shownKnown = true;
        } else {
            showUnder();
        }
    }
    // The record of the table's order the walk stands on is shown.
    void showUnder() {
        at = At::Under;
        if (keysProve()) {
            shownKey = underKey;
            shownKnown = true;
            noteKey(shownKey);
        } else {
            shownKnown = !key;
            shownKey.clear();
        }
    }
    // The moved records of the walk: each record a step under way wrote whose key before the step
    // differs from its key now, read where it lies.
    void findMoved() {
        if (!named || !key) return;
        for (const auto& [rec, stored] : *named) {
            if (!stored) continue;
            land(Move::Goto, rec);
            if (t.eof()) continue;
            const std::string now = key(t);
            t.showStored(*stored);
            if (t.deleted()) continue;
            std::string was = key(t);
            if (was != now) moved.push_back({std::move(was), rec, &*stored});
        }
        std::stable_sort(moved.begin(), moved.end(), [](const Moved& a, const Moved& b) { return before(a.key, b.key); });
    }
};

CommittedWalk::CommittedWalk(CommittedRead* read, table::Table& t, Key key)
    : s_(std::make_unique<State>(read ? &read->pass_ : nullptr, t, std::move(key))) {
    State& s = *s_;
    if (!s.pass) return;
    const auto it = s.pass->named.find(&t);
    if (it == s.pass->named.end()) throw std::logic_error("Tabelle " + t.path().string() + " gehört nicht zum Lesen");
    s.named = it->second->empty() ? nullptr : it->second;
    if (s.pass->traced) {
        s.trace = std::make_shared<Trace>();
        s.trace->table = &t;
        s.trace->order = t.order();
        s.trace->orderKey = t.order() ? t.orderKey() : std::string();
        s.pass->traces.push_back(s.trace);
    }
    s.findMoved();
}

CommittedWalk::CommittedWalk(CommittedRead* read, table::Table& t, const table::KeptOrder& order, Key key)
    : CommittedWalk(read, t, std::move(key)) {
    s_->kept = &order;
}

CommittedWalk::~CommittedWalk() = default;

void CommittedWalk::goTop() {
    State& s = *s_;
    s.nextMoved = 0;
    s.haveLast = false;
    if (s.kept) {
        s.keptAt = 0;
        s.landKept();
    } else {
        s.land(Move::Top);
    }
    s.settle();
}

void CommittedWalk::seek(const std::string& key) {
    State& s = *s_;
    if (s.kept) throw std::logic_error("Suche in einer gehaltenen Reihenfolge");
    s.nextMoved = std::size_t(std::lower_bound(s.moved.begin(), s.moved.end(), key,
                                               [](const State::Moved& m, const std::string& k) { return before(m.key, k); }) -
                              s.moved.begin());
    s.haveLast = false;
    s.land(Move::Seek, 0, &key);
    s.settle();
}

void CommittedWalk::seekLast(const std::string& key) {
    State& s = *s_;
    if (s.kept || !s.key) throw std::logic_error("Suche in einer gehaltenen Reihenfolge");
    s.haveLast = false;
    // The record of the table's order after the last whose key is at most `key`, then back from
    // there over the records passed over.
    s.land(Move::Seek, 0, &key);
    while (!s.t.eof() && !before(key, s.key(s.t))) s.land(Move::Skip);
    s.land(s.t.eof() ? Move::Bottom : Move::Back);
    // (Back from the first record the table stays there, at its beginning: nothing before it.)
    bool found = false;
    while (!s.t.eof() && !s.t.bof()) {
        if (s.showHere()) {
            found = true;
            break;
        }
        s.land(Move::Back);
    }
    if (found) {
        s.underEnd = false;
        s.underRec = s.t.recNo();
        s.underKey = s.key(s.t);
        if (before(key, s.underKey)) found = false;
    }
    // A moved record with a key at most `key` comes after the table's records of its key.
    const auto upper = std::upper_bound(s.moved.begin(), s.moved.end(), key,
                                        [](const std::string& k, const State::Moved& m) { return before(k, m.key); });
    if (upper != s.moved.begin()) {
        const std::size_t m = std::size_t(upper - s.moved.begin()) - 1;
        if (!found || !before(s.moved[m].key, s.underKey)) {
            s.nextMoved = s.moved.size();
            s.underEnd = true;
            s.showMoved(m);
            return;
        }
    }
    s.nextMoved = s.moved.size();
    s.shownKnown = true;
    if (found) {
        s.at = State::At::Under;
        s.shownKey = s.underKey;
        return;
    }
    s.underEnd = true;
    s.land(Move::Goto, 0);
    s.at = State::At::End;
    s.shownKey.clear();
}

void CommittedWalk::skip() {
    State& s = *s_;
    switch (s.at) {
        case State::At::End: return;
        case State::At::Moved:
            ++s.nextMoved;
            if (s.movedComesFirst()) {
                s.showMoved(s.nextMoved);
                return;
            }
            // Back to the record of the table's order it came before.
            if (s.underEnd) {
                s.land(Move::Goto, 0);
                s.at = State::At::End;
                s.shownKey.clear();
                s.shownKnown = true;
                return;
            }
            s.land(Move::Goto, s.underRec);
            if (s.underShown) s.t.showStored(*s.underShown);
            s.showUnder();
            return;
        case State::At::Under:
            s.advance();
            s.settle();
            return;
    }
}

bool CommittedWalk::eof() const { return s_->at == State::At::End; }

const std::string& CommittedWalk::key() const {
    State& s = *s_;
    // The table stands on the record shown (a record of its order: a moved one's key is known).
    if (!s.shownKnown) {
        s.shownKey = s.key(s.t);
        s.shownKnown = true;
    }
    return s.shownKey;
}

// ---- the read ------------------------------------------------------------------------------------

CommittedReadHook setCommittedReadHook(CommittedReadHook hook) {
    CommittedReadHook was = std::move(readHook());
    readHook() = std::move(hook);
    return was;
}

std::string stepsHolding(const std::vector<const table::Table*>& tables) {
    std::string names;
    try {
        for (const table::Table* t : tables) {
            os::File f;
            std::error_code ec;
            if (!f.open(t->path(), os::Access::ReadOnly, os::Share::None, os::Disposition::OpenExisting, ec)) continue;
            for (const long pid : os::processesHoldingLock(f, os::lockmap::kRecordBase, os::lockmap::kRecordSpan)) {
                if (pid == long(::getpid())) continue;
                const std::string name = table::WriteStep::workstationOfProcess(t->path(), pid);
                if (!name.empty() && names.find(name) == std::string::npos) names += (names.empty() ? "" : ", ") + name;
            }
        }
    } catch (...) {
        // Only a notice's words: what was found so far.
    }
    return names;
}

namespace {

enum class Verdict { Proven, Again, Unknown };

std::vector<const table::Table*> looked(const std::vector<table::Table*>& tables) {
    return {tables.begin(), tables.end()};
}

// The walks of a trace made again after the pass: every move lands where it landed, on a record
// that holds what the pass showed there. A record a step under way named when the pass began was
// shown as that step found it, and that step is still under way with the same record (checked
// before, for every table); one a step under way names now and did not then held, when read, its
// bytes before that step; any other record holds now the bytes the pass read and showed.
bool sameWalk(const Trace& trace, const Named* namedBefore, const Named* namedNow) {
    table::Table& t = *trace.table;
    const int order = t.order();
    struct OrderBack {
        table::Table& t;
        int order;
        ~OrderBack() {
            try {
                t.setOrder(order);
            } catch (...) {
            }
        }
    } back{t, order};
    if (trace.order > t.orderCount() || (trace.order != 0 && t.orderKey(trace.order) != trace.orderKey))
        throw std::logic_error("Reihenfolge von " + t.path().string() + " vor dem Prüfen aufgegeben");
    t.setOrder(trace.order);
    DeletedShown shown;
    for (const Step& step : trace.steps) {
        makeMove(t, step.move, step.arg, &trace);
        const Landing now = landingOf(t);
        if (now.rec != step.at.rec || now.bof != step.at.bof) return false;
        if (now.rec == 0) continue;
        const auto find = [&](const Named* n) -> const std::optional<std::string>* {
            if (!n) return nullptr;
            const auto it = n->find(now.rec);
            return it == n->end() ? nullptr : &it->second;
        };
        if (find(namedBefore)) continue;  // shown as its step, still under way, found it
        if (const auto* is = find(namedNow)) {
            if (!*is || sumOf(**is) != step.at.sum) return false;
            continue;
        }
        if (now.sum != step.at.sum) return false;
    }
    return true;
}

// Whether every record a step under way had written when the pass began is still named so, with
// the same bytes before: no step the pass showed as not yet made has ended since (committed, or
// taken back), and no second step has written over one. Otherwise the pass showed that step's
// records as before it and may have read what it wrote during the pass as after it: a state that
// never stood.
bool stepsStillUnderway(const Named& before, const Named& now) {
    for (const auto& [rec, was] : before) {
        const auto it = now.find(rec);
        if (it == now.end() || it->second != was) return false;
    }
    return true;
}

Verdict onePass(const std::vector<table::Table*>& tables, const std::function<void(CommittedRead&)>& read,
                bool traced) {
    CommittedRead::Pass pass;
    pass.tables = tables;
    std::vector<FilesSeen> filesBefore;
    for (table::Table* t : tables) {
        // Nothing read ahead before the pass began is taken in it.
        t->setOrder(t->order());
        t->goTo(0);
        filesBefore.push_back(filesOf(*t));
    }
    pass.underway = table::WriteStep::recordsUnderway(looked(tables));
    if (!pass.underway.known) return Verdict::Unknown;
    bool anyNamed = false;
    for (table::Table* t : tables) {
        pass.named[t] = &pass.underway.records.at(t->path().string());
        anyNamed = anyNamed || !pass.named[t]->empty();
    }
    pass.traced = traced || anyNamed;
    reached(CommittedReadPoint::JournalsRead);
    {
        CommittedRead r(pass);
        read(r);
    }
    reached(CommittedReadPoint::RecordsRead);
    const table::WriteStep::RecordsUnderway after = table::WriteStep::recordsUnderway(looked(tables));
    if (!after.known) return Verdict::Unknown;
    if (pass.outOfOrder) return Verdict::Again;
    // No step began, ended or wrote a line meanwhile: every byte written into the tables during the
    // pass belongs to a record both readings name, shown as its step found it.
    if (after.sameAs(pass.underway)) return Verdict::Proven;
    // Every table, whether its files moved or not: a step that wrote one table before the pass and
    // another during it has left its mark on the first in the journals alone.
    for (table::Table* t : tables)
        if (!stepsStillUnderway(*pass.named[t], after.records.at(t->path().string()))) return Verdict::Again;
    // No byte reached any of the tables during the pass: what it read is what stood when it began,
    // the records of the steps still under way shown as those steps found them.
    bool moved = false;
    for (std::size_t i = 0; i < tables.size() && !moved; ++i)
        moved = !filesBefore[i].settled || !(filesOf(*tables[i]) == filesBefore[i]);
    if (!moved) return Verdict::Proven;
    // A pass that noted nothing is made again, noting.
    if (!pass.traced) return Verdict::Again;
    // Else every walk of every table again: each record where the pass met it, holding what it showed.
    for (const auto& trace : pass.traces)
        if (!sameWalk(*trace, pass.named[trace->table], &after.records.at(trace->table->path().string())))
            return Verdict::Again;
    return Verdict::Proven;
}

}  // namespace

bool readCommitted(const std::vector<table::Table*>& tables, const std::function<void(CommittedRead&)>& read,
                   const std::string& what, std::string* holder, std::optional<double> seconds, Saves saves) {
    // Each table shows the record its file holds once the read is over, whatever it showed.
    struct Reload {
        const std::vector<table::Table*>& tables;
        ~Reload() {
            for (table::Table* t : tables) {
                try {
                    if (t->isOpen() && !t->eof()) t->goTo(t->recNo());
                } catch (...) {
                }
            }
        }
    } reload{tables};
    std::vector<const table::Table*> named(tables.begin(), tables.end());
    const auto proven = [&] {
        // A step that commits or begins between two passes makes the next one at once, a few
        // times, before a pause.
        if (saves == Saves::WaitedFor) {
            for (const table::Table* t : tables) {
                if (!table::WriteStep::writtenUnderway(*t)) continue;
                // A step whose writer is gone is taken back here, as the next opening of a table
                // of the folder would; one whose writer lives is waited for.
                for (const table::Table* u : tables) table::WriteStep::takeUpBeside(u->path());
                return false;
            }
        }
        for (int round = 0; round < 4; ++round) {
            switch (onePass(tables, read, round > 0)) {
                case Verdict::Proven: return true;
                case Verdict::Unknown: return false;
                case Verdict::Again: break;
            }
        }
        return false;
    };
    if (waitInStep(StepWaitFor(what, [&named] { return stepsHolding(named); }), proven, seconds)) return true;
    if (holder) *holder = stepsHolding(named);
    return false;
}

std::vector<std::string> notReadLines(const std::string& lead, const std::string& what, const std::string& holder,
                                      const std::string& closing, std::size_t width) {
    std::vector<std::string> lines{lead + ": " + what + " wird gerade gespeichert" +
                                   (holder.empty() ? "." : ", an Arbeitsplatz")};
    if (!holder.empty()) lines.push_back(left(holder + ".", std::int64_t(width)));
    lines.push_back(closing);
    return lines;
}

void showNotRead(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += (text.empty() ? "" : " ") + line;
    term::console().alert(alertRows(text));
}

CommittedWalk::Key orderKeyOf(bool zeroFilled) {
    // The field's place looked up once, on the first record the walk's table gives.
    return [zeroFilled, pos = 0](const table::Table& t) mutable {
        if (pos <= 0) pos = t.fieldPos("AUFTRNR");
        return orderIndexKey(t.get(pos).numOr(), zeroFilled);
    };
}

bool committedOrderRecord(CommittedRead& read, table::Table& t, double nr) {
    const bool zeroFilled = zeroFilledOrderIndex(t);
    CommittedWalk walk(&read, t, orderKeyOf(zeroFilled));
    walk.seek(orderIndexKey(nr, zeroFilled));
    return !walk.eof() && t.get("AUFTRNR").numOr() == nr;
}

void committedOrderRecords(CommittedRead& read, table::Table& t, double nr, const std::function<void()>& row) {
    const bool zeroFilled = zeroFilledOrderIndex(t);
    CommittedWalk walk(&read, t, orderKeyOf(zeroFilled));
    for (walk.seek(orderIndexKey(nr, zeroFilled)); !walk.eof() && t.get("AUFTRNR").numOr() == nr; walk.skip()) row();
}

bool CommittedOrder::read(const std::vector<table::Table*>& tables, double nr, const std::string& what,
                          std::optional<double> seconds) {
    records_.clear();
    holder_.clear();
    const bool proven = readCommitted(
        tables,
        [&](CommittedRead& read) {
            records_.clear();
            for (table::Table* t : tables) {
                auto& kept = records_[t];
                const auto keep = [&] {
                    std::string bytes(1, ' ');
                    bytes += t->fieldBytes();
                    kept.emplace_back(t->recNo(), std::move(bytes));
                };
                if (orderNumberLeads(*t)) {
                    committedOrderRecords(read, *t, nr, keep);
                    continue;
                }
                CommittedWalk walk(&read, *t);
                for (walk.goTop(); !walk.eof(); walk.skip())
                    if (t->get("AUFTRNR").numOr(-1) == nr) keep();
            }
        },
        what, &holder_, seconds);
    if (!proven) records_.clear();
    return proven;
}

void CommittedOrder::each(table::Table& t, const std::function<void()>& row) const {
    const auto it = records_.find(&t);
    if (it == records_.end()) return;
    struct Reload {
        table::Table& t;
        ~Reload() {
            try {
                if (t.isOpen() && !t.eof()) t.goTo(t.recNo());
            } catch (...) {
            }
        }
    } reload{t};
    for (const auto& [rec, bytes] : it->second) {
        {
            // The record as the file holds it may be deleted by a step under way.
            DeletedShown shown;
            t.goTo(rec);
        }
        t.showStored(bytes);
        row();
    }
}

std::size_t CommittedOrder::count(const table::Table& t) const {
    const auto it = records_.find(&t);
    return it == records_.end() ? 0 : it->second.size();
}

std::string TablesLook::lookAt(const std::vector<const table::Table*>& tables, bool* settled) {
    std::string seen;
    bool allSettled = true;
    const std::int64_t now = clockNow();
    // The files as the handles hold them open: what they read, whatever a name names since (a
    // handle that opens a file again, a pack's or a new index's, holds another file then). A look
    // through the descriptors walks no path, which after each page of a long list costs more than
    // the page's reads.
    const auto note = [&](int fd) {
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0) {
            seen += "-\n";
            return;
        }
        const std::int64_t stamp = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        allSettled = allSettled && now - stamp > 100000000;
        seen += std::to_string(st.st_dev) + ':' + std::to_string(st.st_ino) + ':' + std::to_string(st.st_size) + ':' +
                std::to_string(stamp) + '\n';
    };
    for (const table::Table* t : tables)
        for (const int fd : t->heldFiles()) note(fd);
    // The steps under way on the tables: their look moves whenever one begins writing one of them,
    // ends or is taken up.
    seen += table::WriteStep::stepsLook(tables);
    if (settled) *settled = allSettled;
    return seen;
}

TablesLook::TablesLook(const std::vector<const table::Table*>& tables) : tables_(tables) {
    seen_ = lookAt(tables_, &settled_);
}

bool TablesLook::unchanged() const { return !tables_.empty() && settled_ && lookAt(tables_, nullptr) == seen_; }

void tellNotPrinted(const std::string& what, const std::string& holder) {
    std::string text;
    for (const std::string& line :
         notReadLines(what + " nicht gedruckt", "der Auftrag", holder,
                      "Nichts gedruckt und nichts eingetragen - bitte später noch einmal drucken.", 500))
        text += (text.empty() ? "" : " ") + line;
    tellGaveUp(text);
}

}  // namespace qvrx::data
