// The look's file as mapped (steplook.h), shared by its two files alone: the file and the
// writer's upkeep (writestep_look.cpp) and the readers' side (writestep_lookread.cpp).
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/table/steplook.h"

namespace qvrx::table::steplook {

inline constexpr char kMagic[9] = "QVRXSTND";
inline constexpr std::uint32_t kPlaces = 1024;
inline constexpr std::size_t kHeadBytes = 4096;
inline constexpr std::size_t kPlaceBytes = 1024;
inline constexpr std::size_t kFileBytes = kHeadBytes + std::size_t(kPlaces) * kPlaceBytes;
inline constexpr std::size_t kNameBytes = 128;
inline constexpr int kEntries = 16;

// A step named for a table: its journal's name without its ending, and its step's number there.
struct Entry {
    char stem[32];
    std::uint64_t seq;
};

struct Head {
    char magic[8];
    std::uint32_t version;
    std::uint32_t places;
    std::uint64_t made;  // places given out, in generation steps (a state word without a count)
};

struct Place {
    std::uint64_t state;
    std::uint32_t nameLen;  // 0: free
    std::uint32_t sum;      // the name's checksum
    char name[kNameBytes];
    Entry entries[kEntries];
};
static_assert(sizeof(Place) <= kPlaceBytes);
static_assert(sizeof(Head) <= kHeadBytes);

// One journals' folder's look, mapped in this process (one object a folder, made again where the
// file at its name is another one since).
class Look {
public:
    ~Look();
    // The look of `dataFolder` (its file made where missing); nullptr where it cannot be had.
    static std::shared_ptr<Look> of(const std::filesystem::path& dataFolder);

    const std::filesystem::path& dir() const { return dir_; }
    bool writable() const { return writable_; }
    Head& head() const { return *reinterpret_cast<Head*>(base_); }
    Place& place(int at) const { return *reinterpret_cast<Place*>(base_ + kHeadBytes + std::size_t(at) * kPlaceBytes); }
    // The place of a table by its name (placeName), -1 while it has none; found without a lock.
    int find(const std::string& name) const;
    // The same, made where missing (under the lock); -1 when every place is given out.
    int findOrMake(const std::string& name);
    std::uint64_t madeWord() const;
    std::uint64_t word(int at) const;
    // The entries of a place, read whole (without the lock: again while a writer changed them).
    std::vector<Entry> entries(int at);

    // The file's lock (and this process's mutex): exclusive for a change, shared for a read that
    // must see no word change. False when not had within `tries`.
    bool lock(bool exclusive, int tries);
    // Exclusive, at once or not at all (not while this thread holds it already).
    bool tryLock();
    void unlock();
    // True while this thread holds the lock.
    static bool underLock();

    // Under the exclusive lock: the entries naming `gone`'s journal (its step, or any with seq 0)
    // taken out; true when one was.
    bool forget(int at, const Entry& gone);
    // Under the exclusive lock: a writer changes the place's entries (busy until changed()).
    void markBusy(int at);
    // Under the exclusive lock: the count set from the entries, the generation moved, busy cleared.
    void changed(int at);

private:
    Look() = default;
    bool open(const std::filesystem::path& file);
    std::filesystem::path dir_;
    int fd_ = -1;
    char* base_ = nullptr;
    bool writable_ = false;
    std::uint64_t dev_ = 0, ino_ = 0;
    long pid_ = 0;  // the process that opened it
    std::mutex mutex_;
};

// The name a table's place has: its name relative to the data folder, or a checksum of a longer one.
std::string placeName(const std::string& rel);
// An entry for journal `stem`, step `seq`.
Entry entryOf(const std::string& stem, std::uint64_t seq);
// True when the step an entry names has ended (its journal gone, emptied or another step's).
bool entryEnded(const std::filesystem::path& dir, const Entry& e);

// SeeUnderway scopes open on this thread.
extern thread_local int tSeeUnderway;

}  // namespace qvrx::table::steplook
