// Reads of files another office writes, each bounded by the size the reader expects, and the
// count of the bytes such reads took and the copies made of them wrote.
//
// A branch decides what lies in its folder at the head office: a file far longer than it says
// (a sparse file costs the branch nothing), or one that grows while it is read. Every read of such
// a file stops at the size the reader expects and one byte more (which tells that the file is
// longer), however large the file claims or turns out to be. The count lets a test measure what a
// branch's files cost the reader in bytes, whatever the branch does between the reads.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <sys/types.h>

namespace qvrx::os {

// The bytes read from files another office writes and written for copies of them, counted since
// the program started (or the last reset). Every read through readCounted() counts, and so every
// read of a set's files and of a note (the reader's own copies of them too): the count is what the
// reader's work on such files cost at most.
struct OthersBytes {
    std::atomic<std::uint64_t> read{0};
    std::atomic<std::uint64_t> written{0};
    // The entries of folders listed through a held folder (os/heldfolder.h).
    std::atomic<std::uint64_t> entries{0};
    void reset() {
        read = 0;
        written = 0;
        entries = 0;
    }
};
OthersBytes& othersBytes();

// Called before each read of a file another office writes begins (the name of the file within its
// folder): a test changes the file there, between the reader's reads of it.
extern std::function<void(std::string_view name)> beforeOthersFileRead;

// Reads at most `n` bytes at `at` from `fd`, retried on EINTR; counted. -1 on an error.
ssize_t readCounted(int fd, void* buffer, std::size_t n, off_t at);
// Writes `n` bytes whole to `fd`, retried on EINTR and short writes; counted. False on an error.
bool writeCounted(int fd, const void* buffer, std::size_t n);
// The same at `at`, the file's position left as it was (a copy that puts bytes where they lay).
bool writeCountedAt(int fd, const void* buffer, std::size_t n, off_t at);

// Reads the open file `fd` from its start in pieces of at most `piece` bytes, giving each to
// `take`, and never more than `limit` bytes and one: returns the bytes read (limit + 1 for a file
// longer than `limit`, which is read no further), or -1 on an error.
std::int64_t readUpTo(int fd, std::uint64_t limit, const std::function<void(const unsigned char*, std::size_t)>& take);

}  // namespace qvrx::os
