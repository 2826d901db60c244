// The look at a data folder's steps under way (steplook.h): its file in the journals' folder,
// mapped in each process that reads or writes the folder's tables, and the writer's upkeep of it
// (a step named for a table before its first byte there, let go at its end). The readers' side
// (the journals read per table) lies in writestep_lookread.cpp.
//
// The file: a head of 4096 bytes ("QVRXSTND", its version, its number of table places, and the
// count of places given out, moved at each) and 1024 places of 1024 bytes, each for one table
// once a step first wrote it: its state word (steplook.h), its name (relative to the data folder;
// a longer name than its field holds is named by a checksum of it) and sixteen entries, each a
// journal's name (without its ending) and its step's number. A place is found from its name's
// checksum (the next free or equal place on). Every change is made under the file's first byte
// locked (and, between the threads of one process, under the look's mutex); a reader reads
// without any lock. A writer marks the word busy while it changes the entries.
#include "platform/table/steplook.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/table/steplook_internal.h"
#include "platform/table/table.h"
#include "platform/table/writestep.h"
#include "platform/table/writestep_internal.h"

namespace qvrx::table::steplook {

namespace fs = std::filesystem;

namespace lookfile {

std::uint32_t nameSum(std::string_view s) { return stepjournal::fnv(s); }

bool setLock(int fd, short type) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// The looks mapped in this process, by their journals' folder: each lives while a table or a step
// uses it, and the last few used are kept a while longer (each holds its file open and mapped).
std::mutex gLooksMutex;
std::map<std::string, std::weak_ptr<Look>>& looks() {
    static std::map<std::string, std::weak_ptr<Look>> m;
    return m;
}
std::deque<std::shared_ptr<Look>>& recentLooks() {
    static std::deque<std::shared_ptr<Look>> d;
    return d;
}
void keepRecent(const std::shared_ptr<Look>& look) {
    auto& d = recentLooks();
    if (!d.empty() && d.front() == look) return;
    std::erase(d, look);
    d.push_front(look);
    if (d.size() > 8) d.pop_back();
}

thread_local int tUnderLock = 0;

}  // namespace lookfile

using namespace lookfile;

thread_local int tSeeUnderway = 0;

std::string placeName(const std::string& rel) {
    if (rel.size() <= kNameBytes) return rel;
    return "#" + stepjournal::sumText(stepjournal::fnv64(rel));
}

Look::~Look() {
    if (base_) ::munmap(base_, kFileBytes);
    if (fd_ >= 0) ::close(fd_);
}

std::shared_ptr<Look> Look::of(const fs::path& dataFolder) {
    const fs::path dir = WriteStep::journalFolder(dataFolder);
    const fs::path file = dir / kFileName;
    struct stat st {};
    const bool there = ::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && std::uint64_t(st.st_size) >= kFileBytes;
    {
        std::lock_guard lock(gLooksMutex);
        auto it = looks().find(dir.string());
        if (it != looks().end()) {
            std::shared_ptr<Look> known = it->second.lock();
            // A process made by fork opens the file anew: a description shared with its parent
            // would share the parent's locks.
            if (there && known && known->dev_ == std::uint64_t(st.st_dev) && known->ino_ == std::uint64_t(st.st_ino) &&
                known->pid_ == long(::getpid())) {
                keepRecent(known);
                return known;
            }
            if (!known) looks().erase(it);
        }
    }
    auto look = std::shared_ptr<Look>(new Look());
    look->dir_ = dir;
    if (!look->open(file)) return nullptr;
    std::lock_guard lock(gLooksMutex);
    // Folders gone since are let go of.
    std::erase_if(looks(), [](const auto& e) { return e.second.expired(); });
    looks()[dir.string()] = look;
    keepRecent(look);
    return look;
}

bool Look::open(const fs::path& file) {
    std::error_code ec;
    fs::create_directory(dir_, ec);
    const int dfd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dfd < 0) return false;
    int fd = ::openat(dfd, file.filename().c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) fd = ::openat(dfd, file.filename().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    ::close(dfd);
    if (fd < 0) return false;
    fd_ = fd;
    writable_ = (::fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDWR;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // Made whole under the lock by the first that finds it short: the others wait for it.
    if (std::uint64_t(st.st_size) < kFileBytes) {
        if (!writable_) return false;
        bool locked = false;
        for (int i = 0; i < 2000 && !(locked = setLock(fd, F_WRLCK)); ++i)
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        if (!locked) return false;
        bool made = ::fstat(fd, &st) == 0;
        if (made && std::uint64_t(st.st_size) < kFileBytes) {
            char head[16] = {};
            std::memcpy(head, kMagic, 8);
            const std::uint32_t version = 1, places = kPlaces;
            std::memcpy(head + 8, &version, 4);
            std::memcpy(head + 12, &places, 4);
            made = ::ftruncate(fd, off_t(kFileBytes)) == 0 && ::pwrite(fd, head, sizeof head, 0) == ssize_t(sizeof head);
        }
        setLock(fd, F_UNLCK);
        if (!made) return false;
    }
    void* p = ::mmap(nullptr, kFileBytes, writable_ ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) return false;
    base_ = static_cast<char*>(p);
    if (std::memcmp(base_, kMagic, 8) != 0) return false;
    dev_ = std::uint64_t(st.st_dev);
    ino_ = std::uint64_t(st.st_ino);
    pid_ = long(::getpid());
    return true;
}

int Look::find(const std::string& name) const {
    const std::uint32_t sum = nameSum(name);
    for (std::uint32_t i = 0; i < kPlaces; ++i) {
        const int at = int((sum + i) % kPlaces);
        const Place& p = place(at);
        const std::uint32_t len = std::atomic_ref<std::uint32_t>(const_cast<std::uint32_t&>(p.nameLen)).load(std::memory_order_acquire);
        if (len == 0) return -1;
        if (len == name.size() && p.sum == sum && std::memcmp(p.name, name.data(), len) == 0) return at;
    }
    return -1;
}

int Look::findOrMake(const std::string& name) {
    if (const int at = find(name); at >= 0) return at;
    const std::uint32_t sum = nameSum(name);
    for (std::uint32_t i = 0; i < kPlaces; ++i) {
        const int at = int((sum + i) % kPlaces);
        Place& p = place(at);
        if (p.nameLen != 0) continue;
        // The name whole before its length says it is there; then the count of places moves, so
        // that a reader watching the count looks for the table's place again.
        std::memcpy(p.name, name.data(), name.size());
        p.sum = sum;
        std::atomic_ref<std::uint32_t>(p.nameLen).store(std::uint32_t(name.size()), std::memory_order_release);
        std::atomic_ref<std::uint64_t>(head().made).fetch_add(kGenOne, std::memory_order_acq_rel);
        return at;
    }
    return -1;
}

std::uint64_t Look::madeWord() const { return std::atomic_ref<std::uint64_t>(head().made).load(std::memory_order_acquire); }

std::uint64_t Look::word(int at) const {
    return std::atomic_ref<std::uint64_t>(place(at).state).load(std::memory_order_acquire);
}

bool Look::lock(bool exclusive, int tries) {
    // Not in a process made by fork after it was opened: its locks would be its parent's.
    if (pid_ != long(::getpid())) return false;
    if (!exclusive || writable_) {
        mutex_.lock();
        for (int i = 0; i < tries; ++i) {
            if (setLock(fd_, exclusive ? F_WRLCK : F_RDLCK)) {
                ++tUnderLock;
                return true;
            }
            if (i < 50) std::this_thread::yield();
            else std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        mutex_.unlock();
    }
    return false;
}

bool Look::tryLock() {
    if (!writable_ || tUnderLock > 0 || pid_ != long(::getpid()) || !mutex_.try_lock()) return false;
    if (setLock(fd_, F_WRLCK)) {
        ++tUnderLock;
        return true;
    }
    mutex_.unlock();
    return false;
}

void Look::unlock() {
    setLock(fd_, F_UNLCK);
    --tUnderLock;
    mutex_.unlock();
}

bool Look::underLock() { return tUnderLock > 0; }

std::vector<Entry> Look::entries(int at) {
    const Place& p = place(at);
    std::vector<Entry> out;
    for (int tries = 0;; ++tries) {
        const std::uint64_t before = word(at);
        // Under the lock no writer changes them; a writer killed while it changed them left its
        // mark, which whoever has the lock takes away.
        if ((before & kBusy) && !underLock() && tries < 1000) {
            if (tries >= 100 && tryLock()) {
                if (word(at) & kBusy) changed(at);
                unlock();
            }
            std::this_thread::yield();
            continue;
        }
        out.clear();
        for (const Entry& e : p.entries) {
            Entry copy;
            std::memcpy(&copy, &e, sizeof copy);
            if (copy.stem[0] != 0) out.push_back(copy);
        }
        std::atomic_thread_fence(std::memory_order_acquire);
        if (underLock() || word(at) == before || tries >= 1000) return out;
    }
}

void Look::changed(int at) {
    Place& p = place(at);
    std::uint64_t count = 0;
    for (const Entry& e : p.entries)
        if (e.stem[0] != 0) ++count;
    std::atomic_ref<std::uint64_t> state(p.state);
    const std::uint64_t gen = (state.load(std::memory_order_relaxed) >> 8) + 1;
    state.store((gen << 8) | std::min<std::uint64_t>(count, kCountBits), std::memory_order_release);
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

void Look::markBusy(int at) {
    std::atomic_ref<std::uint64_t>(place(at).state).fetch_or(kBusy, std::memory_order_acq_rel);
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

bool Look::forget(int at, const Entry& gone) {
    Place& p = place(at);
    bool any = false;
    for (Entry& e : p.entries) {
        if (e.stem[0] == 0 || std::strncmp(e.stem, gone.stem, sizeof e.stem) != 0) continue;
        if (gone.seq != 0 && e.seq != gone.seq) continue;
        if (!any) markBusy(at);
        any = true;
        e.stem[0] = 0;
    }
    if (any) changed(at);
    return any;
}

// ---- the writer's upkeep ---------------------------------------------------------------------

Entry entryOf(const std::string& stem, std::uint64_t seq) {
    Entry e{};
    std::memcpy(e.stem, stem.data(), std::min(stem.size(), sizeof e.stem - 1));
    e.seq = seq;
    return e;
}

// True when the step an entry names has ended: its journal no longer stands at its name under way,
// or stands there for another step.
bool entryEnded(const fs::path& dir, const Entry& e) {
    const std::string stem(e.stem, strnlen(e.stem, sizeof e.stem));
    if (stem.empty() || stem.find('/') != std::string::npos) return true;
    const int fd = ::open((dir / (stem + ".jnl")).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT;
    char first[4096];
    const ssize_t got = ::pread(fd, first, sizeof first, 0);
    ::close(fd);
    if (got < 0) return false;
    const std::string_view text(first, std::size_t(got));
    const std::size_t nl = text.find('\n');
    if (nl == std::string_view::npos) return true;  // emptied at its commit, or its next step not named yet
    stepjournal::Parsed p;
    stepjournal::parseInto(text.substr(0, nl + 1), p);
    return p.seq != e.seq;
}

bool enter(const fs::path& folder, const std::string& rel, const std::string& stem, std::uint64_t seq) {
    const std::shared_ptr<Look> look = Look::of(folder);
    if (!look || !look->writable()) return false;
    const std::string name = placeName(rel);
    const Entry mine = entryOf(stem, seq);
    // A place full of steps under way waits a little for one to end (each ends at its commit);
    // entries of steps that ended are taken out first.
    for (int round = 0; round < 400; ++round) {
        if (!look->lock(true, 20000))
            throw std::runtime_error("Die Übersicht der Arbeitsschritte in " + look->dir().string() + " ist gesperrt");
        Entry* free = nullptr;
        bool named = false;
        const int at = look->findOrMake(name);
        if (at < 0) {
            look->unlock();
            throw std::runtime_error("Die Übersicht der Arbeitsschritte in " + look->dir().string() + " ist voll");
        }
        Place& p = look->place(at);
        for (Entry& e : p.entries) {
            if (e.stem[0] == 0) {
                if (!free) free = &e;
            } else if (std::strncmp(e.stem, mine.stem, sizeof e.stem) == 0 && e.seq == seq) {
                named = true;
            }
        }
        if (!named && !free) {
            for (const Entry& e : std::vector<Entry>(p.entries, p.entries + kEntries))
                if (e.stem[0] != 0 && entryEnded(look->dir(), e)) look->forget(at, e);
            for (Entry& e : p.entries)
                if (e.stem[0] == 0 && !free) free = &e;
        }
        if (named || free) {
            if (!named) {
                look->markBusy(at);
                free->seq = mine.seq;
                std::memcpy(free->stem, mine.stem, sizeof free->stem);
            }
            // Named already (a table opened again under another name of the same file): the
            // generation moves all the same.
            look->changed(at);
            look->unlock();
            return true;
        }
        look->unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    throw std::runtime_error("Zu viele Arbeitsschritte zugleich an " + rel);
}

namespace {

// Every place naming the journal `stem` (its step `seq`, or any with 0), each changed by `act`: the
// places of the tables `rels` names, or, without them, every place given out.
void eachPlaceOf(const fs::path& folder, const std::string& stem, std::uint64_t seq, const std::vector<std::string>* rels,
                 const std::function<void(Look&, int, const Entry&)>& act) {
    const std::shared_ptr<Look> look = Look::of(folder);
    if (!look || !look->writable()) return;
    const Entry mine = entryOf(stem, seq);
    if (!look->lock(true, 20000)) return;  // left for whoever meets the entries (steplook.h)
    struct Unlock {
        Look& l;
        ~Unlock() { l.unlock(); }
    } unlock{*look};
    const auto visit = [&](int at) {
        const Place& p = look->place(at);
        for (const Entry& e : p.entries)
            if (e.stem[0] != 0 && std::strncmp(e.stem, mine.stem, sizeof e.stem) == 0 && (seq == 0 || e.seq == seq)) {
                act(*look, at, mine);
                return;
            }
    };
    if (rels) {
        for (const std::string& rel : *rels)
            if (const int at = look->find(placeName(rel)); at >= 0) visit(at);
        return;
    }
    for (std::uint32_t at = 0; at < kPlaces; ++at)
        if (look->place(int(at)).nameLen != 0) visit(int(at));
}

}  // namespace

void leave(const fs::path& folder, const std::string& stem, std::uint64_t seq, const std::vector<std::string>* rels) {
    eachPlaceOf(folder, stem, seq, rels, [](Look& look, int at, const Entry& e) { look.forget(at, e); });
}

void moved(const fs::path& folder, const std::string& stem, std::uint64_t seq, const std::vector<std::string>* rels) {
    eachPlaceOf(folder, stem, seq, rels, [](Look& look, int at, const Entry&) {
        look.markBusy(at);
        look.changed(at);
    });
}

bool readsRaw() { return tSeeUnderway > 0 || WriteStep::active() || stepjournal::tInTakeUp; }

}  // namespace qvrx::table::steplook

namespace qvrx::table {

SeeUnderway::SeeUnderway() { ++steplook::tSeeUnderway; }
SeeUnderway::~SeeUnderway() { --steplook::tSeeUnderway; }

}  // namespace qvrx::table
