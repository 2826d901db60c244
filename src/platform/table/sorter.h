// Sorting of fixed-size entries in bounded memory: entries collect in a buffer of at most
// `memoryBudget` bytes; a full buffer is sorted and written to a temporary file as a run, and
// the runs are merged at the end. Entries are ordered by memcmp of their bytes, so a caller puts
// the sort key first (already in comparable form) and the record number big-endian after it.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace qvrx::table {

class ExternalSorter {
public:
    explicit ExternalSorter(std::size_t entrySize, std::size_t memoryBudget = 16u << 20);
    ~ExternalSorter();
    ExternalSorter(const ExternalSorter&) = delete;
    ExternalSorter& operator=(const ExternalSorter&) = delete;

    void add(const char* entry);  // entrySize bytes
    void finish();                // after the last add
    // The next entry in order, or nullptr at the end; valid until the next call.
    const char* next();
    std::size_t runs() const { return runs_.size(); }

private:
    struct Run {
        std::uint64_t offset;
        std::size_t count;
        std::size_t taken = 0;
        std::vector<char> buf;
        std::size_t bufPos = 0, bufCount = 0;
    };
    void spill();
    bool fill(Run& r);

    std::size_t es_;
    std::size_t cap_;
    std::unique_ptr<char[]> mem_;  // cap_ entries; pages are touched only as they fill
    std::size_t n_ = 0;
    std::vector<std::uint32_t> order_;
    std::size_t memPos_ = 0;
    std::FILE* tmp_ = nullptr;
    std::uint64_t tmpSize_ = 0;
    std::vector<Run> runs_;
    std::vector<std::size_t> heap_;  // run indices, smallest current entry first
    bool merging_ = false;
};

}  // namespace qvrx::table
