// The readers' side of the look at a data folder's steps under way (steplook.h): a table's state
// word, and what the journals its entries name say of its records. Each thread keeps every journal
// it read with the records its lines name per table, and reads a journal again only as far as it
// grew (from where it stopped, its first line checked to be the same step's), so that a step under
// way costs a reader in proportion to what it wrote.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/table/steplook_internal.h"
#include "platform/table/table.h"
#include "platform/table/writestep.h"
#include "platform/table/writestep_internal.h"

namespace qvrx::table::steplook {

namespace fs = std::filesystem;

namespace lookread {

// A journal as this thread read it.
struct Journal {
    int fd = -1;
    std::uint64_t dev = 0, ino = 0;
    std::string head;         // its first line, as read
    std::uint64_t read = 0;   // its bytes taken, up to the end of a whole line
    std::uint64_t refreshedAt = 0;  // the reads of this thread it was read after (see fill())
    stepjournal::Parsed p;    // its step's number and the tables its lines name
    std::map<std::string, stepjournal::JournalTable> tables;
    Journal() = default;
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;
    ~Journal() { close(); }
    void close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
        forgetLines();
    }
    void forgetLines() {
        head.clear();
        read = 0;
        p = stepjournal::Parsed{};
        tables.clear();
    }
};

thread_local std::map<std::string, std::unique_ptr<Journal>> tJournals;
// Numbers the reads of bytes of this thread (fill(), taken once they were read) and the readings of
// journals (after each of them): a journal read with a higher number than a read of bytes was read
// after those bytes.
thread_local std::uint64_t tFills = 0;

enum class State { Live, Ended, Unreadable };

// Reads the journal at `path` as far as it grew since this thread last read it. Live when it holds
// step `seq` under way; Ended when no journal stands there under way, or one of another step.
State refresh(Journal& j, const fs::path& path, std::uint64_t seq) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) return State::Unreadable;
        j.close();
        return State::Ended;
    }
    if (j.fd < 0 || std::uint64_t(st.st_ino) != j.ino || std::uint64_t(st.st_dev) != j.dev) {
        // Another file at the name (a take-up wrote what it kept anew): read from its beginning.
        j.close();
        j.fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (j.fd < 0) return errno == ENOENT ? State::Ended : State::Unreadable;
        if (::fstat(j.fd, &st) != 0) return State::Unreadable;
        j.dev = std::uint64_t(st.st_dev);
        j.ino = std::uint64_t(st.st_ino);
    }
    const std::uint64_t size = std::uint64_t(st.st_size);
    if (size < j.read) j.forgetLines();  // emptied at a commit, and a step begun in it since
    if (j.read > 0) {
        // Still the same step: its first line as it was read (a journal emptied at a commit and
        // grown since by the next step may have come back to the very length read before).
        std::string first(j.head.size(), '\0');
        if (::pread(j.fd, first.data(), first.size(), 0) != ssize_t(first.size()) || first != j.head) j.forgetLines();
    }
    if (size != j.read || j.read == 0) {
        std::string text(std::size_t(size > j.read ? size - j.read : 0), '\0');
        std::size_t got = 0;
        while (got < text.size()) {
            const ssize_t n = ::pread(j.fd, text.data() + got, text.size() - got, off_t(j.read + got));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return State::Unreadable;
            if (n == 0) break;
            got += std::size_t(n);
        }
        text.resize(got);
        const bool first = j.read == 0;
        const std::size_t taken = stepjournal::parseInto(text, j.p);
        if (first && taken > 0) j.head = text.substr(0, text.find('\n') + 1);
        stepjournal::foldRecords(j.p, j.tables);
        j.p.lines.clear();
        j.p.head.clear();
        j.read += taken;
    }
    // Read after every read of bytes numbered before this (fill()).
    j.refreshedAt = ++tFills;
    if (j.read == 0) return State::Ended;  // empty: its step committed, or the next one not named yet
    return j.p.seq == seq ? State::Live : State::Ended;
}

Journal& journalAt(const fs::path& path) {
    auto& j = tJournals[path.string()];
    if (!j) j = std::make_unique<Journal>();
    return *j;
}

// The data folder of a table's journals: its own folder, or the one above a TTFL folder.
fs::path stepFolderOf(const fs::path& tableFile) {
    fs::path folder = tableFile.parent_path();
    std::string last = folder.filename().string();
    for (auto& c : last) c = char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    if (last == "TTFL") folder = folder.parent_path();
    return folder;
}

}  // namespace lookread

using namespace lookread;

std::uint64_t fill() { return ++tFills; }

std::shared_ptr<Watch> makeWatch(std::shared_ptr<Look> look, std::string name) {
    auto w = std::make_shared<Watch>();
    w->look_ = std::move(look);
    w->place_ = placeName(name);
    w->name_ = std::move(name);
    return w;
}

std::shared_ptr<Watch> Watch::of(const fs::path& tableFile) {
    const fs::path folder = stepFolderOf(tableFile);
    const std::string rel = stepjournal::nameInside(folder, tableFile);
    if (rel.empty()) return nullptr;
    std::shared_ptr<Look> look = Look::of(folder);
    if (!look) return nullptr;
    return makeWatch(std::move(look), rel);
}

void Watch::resolve() {
    if (slot_ >= 0) return;
    const std::uint64_t made = look_->madeWord();
    if (made == made_) return;
    made_ = made;
    slot_ = look_->find(place_);
}

std::uint64_t Watch::state() {
    // Whatever was read before is read before the word.
    std::atomic_thread_fence(std::memory_order_acquire);
    if (slot_ < 0) {
        resolve();
        // No step ever wrote the table: the count of places given out, marked apart from any
        // table's word, so that the table's first entry is seen as a change.
        if (slot_ < 0) return made_ | (std::uint64_t(1) << 63);
    }
    return look_->word(slot_);
}

namespace {

// The entries of a place and what each one's journal says of the table, read as far as needed.
struct Gathered {
    bool unreadable = false;
    std::vector<const stepjournal::JournalTable*> tables;  // of the steps under way
    std::vector<Entry> ended;
    std::string seen;
    std::uint64_t readAt = ~std::uint64_t(0);  // the earliest reading of a journal taken
};

Gathered gather(Look& look, int slot, const std::string& name, std::uint64_t since) {
    Gathered g;
    // The journals of steps long ended are not kept for ever (each holds its file open).
    if (tJournals.size() > 256) tJournals.clear();
    for (const Entry& e : look.entries(slot)) {
        const std::string stem(e.stem, strnlen(e.stem, sizeof e.stem));
        // This thread's own journal is no other workstation's step.
        if (WriteStep::active() && stepjournal::tJournal.file.isOpen() && stepjournal::tJournal.dir == look.dir() &&
            stepjournal::tJournal.stem == stem)
            continue;
        const fs::path path = look.dir() / (stem + ".jnl");
        Journal& j = journalAt(path);
        State s;
        if (j.refreshedAt > since && j.fd >= 0) s = j.read > 0 && j.p.seq == e.seq ? State::Live : State::Ended;
        else s = refresh(j, path, e.seq);
        if (s == State::Unreadable) {
            g.unreadable = true;
            continue;
        }
        if (s == State::Ended) {
            g.ended.push_back(e);
            tJournals.erase(path.string());
            continue;
        }
        g.readAt = std::min(g.readAt, j.refreshedAt);
        g.seen += stem + '#' + std::to_string(e.seq) + ':' + std::to_string(j.ino) + ':' + std::to_string(j.read) + ' ';
        const auto t = j.tables.find(name);
        if (t != j.tables.end()) g.tables.push_back(&t->second);
    }
    if (g.readAt == ~std::uint64_t(0)) g.readAt = ++tFills;
    return g;
}

// Entries of steps that ended, taken out where the lock is had at once (else by the next reader).
void mend(Look& look, int slot, const std::vector<Entry>& ended) {
    if (ended.empty() || !look.tryLock()) return;
    for (const Entry& e : ended) look.forget(slot, e);
    look.unlock();
}

}  // namespace

const Watch::Merged& Watch::merged(std::uint64_t since) {
    resolve();
    if (slot_ < 0) {
        merged_ = Merged{};
        return merged_;
    }
    const std::uint64_t state = look_->word(slot_);
    // Nothing began or ended on the table since, and the journals were read after `since`.
    if (merged_.valid && merged_.state == state && merged_.readAt > since) return merged_;
    Gathered g = gather(*look_, slot_, name_, since);
    mend(*look_, slot_, g.ended);
    if (!(merged_.valid && merged_.state == state && merged_.seen == g.seen)) {
        // What every step under way says of each record, put together once: a reader then costs a
        // look-up a record, and this what the steps wrote of the table.
        merged_ = Merged{};
        merged_.known = !g.unreadable;
        std::map<std::uint32_t, std::vector<stepjournal::RecordInJournal>> byRecord;
        for (const stepjournal::JournalTable* t : g.tables) {
            if (t->reorganised) merged_.known = false;
            for (const auto& [rec, r] : t->records) byRecord[rec].push_back(r);
        }
        for (const auto& [rec, said] : byRecord) {
            const auto committed = stepjournal::committedOf(said);
            if (committed) merged_.records.emplace(rec, *committed);
            else merged_.unsure.insert(rec);
        }
        merged_.named = g.unreadable || !g.tables.empty();
        merged_.seen = g.seen;
    }
    merged_.valid = true;
    merged_.state = state;
    merged_.readAt = g.readAt;
    seen_ = g.seen;
    return merged_;
}

Said Watch::said(std::uint32_t rec, std::uint64_t since) {
    const Merged& m = merged(since);
    if (!m.known || m.unsure.count(rec)) return {Said::Kind::Unknown, {}};
    const auto r = m.records.find(rec);
    if (r == m.records.end()) return {};
    if (!r->second) return {Said::Kind::Appended, {}};
    return {Said::Kind::Before, *r->second};
}

TableSaid Watch::all() {
    TableSaid out;
    const Merged& m = merged(fill());
    out.known = m.known && m.unsure.empty();
    if (out.known) out.records = m.records;
    return out;
}

bool Watch::named() { return merged(fill()).named; }

bool Watch::underLock(const std::function<void()>& read) {
    if (Look::underLock() || !look_->lock(false, 20000)) return false;
    struct Unlock {
        Look& l;
        ~Unlock() { l.unlock(); }
    } unlock{*look_};
    read();
    return true;
}

}  // namespace qvrx::table::steplook

// ---- the write step's readers of the look -------------------------------------------------------

namespace qvrx::table {

WriteStep::RecordsUnderway WriteStep::recordsUnderway(const std::vector<const Table*>& tables) {
    RecordsUnderway out;
    out.settled = true;
    std::vector<fs::path> without;  // shared tables whose look cannot be had: every journal read
    for (const Table* t : tables) {
        const std::string file = t->path().string();
        out.records[file];
        // Nobody else writes a table held alone.
        if (t->exclusive_) {
            out.seen += file + " allein\n";
            continue;
        }
        if (!t->ownSteps_) {
            out.known = false;  // not this program's steps: unknown
            return out;
        }
        if (!t->look_) {
            without.push_back(t->path());
            continue;
        }
        steplook::Watch& w = *t->look_;
        const std::uint64_t state = w.state();
        out.seen += file + ' ' + std::to_string(state);
        if (!steplook::quiet(state)) {
            steplook::TableSaid said = w.all();
            if (!said.known) {
                out.known = false;
                return out;
            }
            out.records[file] = std::move(said.records);
            out.seen += ' ' + w.seen();
        }
        out.seen += '\n';
    }
    if (!without.empty()) {
        RecordsUnderway listed = recordsUnderway(without);
        if (!listed.known) {
            out.known = false;
            return out;
        }
        for (auto& [file, records] : listed.records) out.records[file] = std::move(records);
        out.seen += listed.seen;
        out.settled = listed.settled;
    }
    return out;
}

std::string WriteStep::stepsLook(const std::vector<const Table*>& tables) {
    std::string out;
    for (const Table* t : tables) {
        if (t->exclusive_) out += "allein ";
        else if (!t->ownSteps_ || !t->look_) out += "? ";
        else out += std::to_string(t->look_->state()) + ' ';
    }
    return out;
}

bool WriteStep::writtenUnderway(const Table& t) {
    if (t.exclusive_) return false;
    if (!t.ownSteps_) return true;
    if (!t.look_) return writtenUnderway(t.path());
    return !steplook::quiet(t.look_->state()) && t.look_->named();
}

}  // namespace qvrx::table
