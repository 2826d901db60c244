#include "platform/table/sorter.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <system_error>

namespace qvrx::table {

namespace {

// Entries from which the sort in memory goes by bytes rather than by comparisons.
constexpr std::size_t kRadixFrom = 256;

struct SortItem {
    std::uint64_t head;
    std::uint32_t index;
};

// The items in the order of their heads, items of equal heads in the order they came in: one
// byte of the head a pass, from the last byte to the first, each pass a counting sort into the
// other buffer. A byte that every head has alike needs no pass (an index on a few short fields,
// or on numbers of one size, leaves several of them out). Quicker than comparing the items
// pairwise from a few hundred items on, which takes about log2(n) comparisons an item, each a
// branch the processor cannot foresee.
void sortByHead(std::vector<SortItem>& items) {
    const std::size_t n = items.size();
    std::array<std::array<std::uint32_t, 256>, 8> counts{};
    for (const SortItem& it : items)
        for (std::size_t b = 0; b < 8; ++b) ++counts[b][(it.head >> (8 * b)) & 0xff];
    std::vector<SortItem> other;
    SortItem* from = items.data();
    SortItem* to = nullptr;
    for (std::size_t b = 0; b < 8; ++b) {
        std::array<std::uint32_t, 256>& c = counts[b];
        if (c[(from[0].head >> (8 * b)) & 0xff] == n) continue;  // the same byte in every head
        if (!to) {
            other.resize(n);
            to = other.data();
        }
        std::uint32_t start = 0;
        for (std::uint32_t& k : c) {
            const std::uint32_t count = k;
            k = start;
            start += count;
        }
        for (std::size_t i = 0; i < n; ++i) to[c[(from[i].head >> (8 * b)) & 0xff]++] = from[i];
        std::swap(from, to);
    }
    if (from != items.data()) std::copy(from, from + n, items.data());
}

// The order of n entries of es bytes each, as memcmp orders them. Each entry's first eight bytes
// are taken as one number, most significant byte first (what memcmp compares first decides the
// number's order too); only entries that begin alike are compared further. An index build sorts
// keys that mostly differ within their first bytes: comparing numbers is several times quicker
// than a memcmp call for each comparison, and sorting by the numbers' bytes quicker again for
// more than a few hundred entries.
void sortInMemory(const char* m, std::size_t es, std::size_t n, std::vector<std::uint32_t>& order) {
    const std::size_t headBytes = std::min<std::size_t>(8, es);
    std::vector<SortItem> items(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto* e = reinterpret_cast<const unsigned char*>(m + i * es);
        std::uint64_t head = 0;
        for (std::size_t b = 0; b < 8; ++b) head = (head << 8) | (b < headBytes ? e[b] : 0u);
        items[i] = {head, static_cast<std::uint32_t>(i)};
    }
    const std::size_t rest = es - headBytes;
    const auto restLess = [m, es, headBytes, rest](const SortItem& a, const SortItem& b) {
        return rest != 0 && std::memcmp(m + a.index * es + headBytes, m + b.index * es + headBytes, rest) < 0;
    };
    if (n < kRadixFrom) {
        std::sort(items.begin(), items.end(), [&restLess](const SortItem& a, const SortItem& b) {
            if (a.head != b.head) return a.head < b.head;
            return restLess(a, b);
        });
    } else {
        sortByHead(items);
        // Entries of equal heads: by the rest of their bytes.
        if (rest != 0) {
            for (auto first = items.begin(); first != items.end();) {
                auto last = first + 1;
                while (last != items.end() && last->head == first->head) ++last;
                if (last - first > 1) std::sort(first, last, restLess);
                first = last;
            }
        }
    }
    order.resize(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = items[i].index;
}

}  // namespace

ExternalSorter::ExternalSorter(std::size_t entrySize, std::size_t memoryBudget)
    : es_(entrySize), cap_(std::max<std::size_t>(16, memoryBudget / (entrySize + 4))) {}

ExternalSorter::~ExternalSorter() {
    if (tmp_) std::fclose(tmp_);
}

void ExternalSorter::add(const char* entry) {
    if (!mem_) mem_.reset(new char[cap_ * es_]);  // not initialised: untouched pages stay free
    if (n_ == cap_) spill();
    std::memcpy(mem_.get() + n_ * es_, entry, es_);
    ++n_;
}

void ExternalSorter::spill() {
    if (!tmp_) {
        tmp_ = std::tmpfile();
        if (!tmp_) throw std::system_error(errno, std::generic_category(), "temporary sort file");
    }
    sortInMemory(mem_.get(), es_, n_, order_);
    const char* m = mem_.get();
    const std::size_t es = es_;
    std::vector<char> out;
    out.reserve(256 * 1024);
    int fd = fileno(tmp_);
    std::uint64_t off = tmpSize_;
    auto write = [&] {
        std::size_t done = 0;
        while (done < out.size()) {
            ssize_t w = ::pwrite(fd, out.data() + done, out.size() - done, off_t(off + done));
            if (w < 0) {
                if (errno == EINTR) continue;
                throw std::system_error(errno, std::generic_category(), "temporary sort file");
            }
            done += std::size_t(w);
        }
        off += out.size();
        out.clear();
    };
    for (auto i : order_) {
        out.insert(out.end(), m + std::size_t(i) * es, m + std::size_t(i) * es + es);
        if (out.size() >= 256 * 1024) write();
    }
    write();
    runs_.push_back(Run{tmpSize_, n_});
    tmpSize_ = off;
    n_ = 0;
}

bool ExternalSorter::fill(Run& r) {
    if (r.bufPos < r.bufCount) return true;
    std::size_t left = r.count - r.taken;
    if (left == 0) return false;
    std::size_t n = std::min<std::size_t>(left, std::max<std::size_t>(1, (64 * 1024) / es_));
    r.buf.resize(n * es_);
    int fd = fileno(tmp_);
    std::size_t done = 0;
    std::uint64_t off = r.offset + std::uint64_t(r.taken) * es_;
    while (done < r.buf.size()) {
        ssize_t g = ::pread(fd, r.buf.data() + done, r.buf.size() - done, off_t(off + done));
        if (g < 0 && errno == EINTR) continue;
        if (g <= 0) throw std::system_error(errno ? errno : EIO, std::generic_category(), "temporary sort file");
        done += std::size_t(g);
    }
    r.bufPos = 0;
    r.bufCount = n;
    return true;
}

void ExternalSorter::finish() {
    if (runs_.empty()) {
        // Everything fits in memory: sort there.
        sortInMemory(mem_.get(), es_, n_, order_);
        memPos_ = 0;
        return;
    }
    if (n_) spill();
    mem_.reset();
    std::vector<std::uint32_t>().swap(order_);
    merging_ = true;
    for (std::size_t i = 0; i < runs_.size(); ++i)
        if (fill(runs_[i])) heap_.push_back(i);
    auto greater = [this](std::size_t a, std::size_t b) {
        const Run& ra = runs_[a];
        const Run& rb = runs_[b];
        return std::memcmp(ra.buf.data() + ra.bufPos * es_, rb.buf.data() + rb.bufPos * es_, es_) > 0;
    };
    std::make_heap(heap_.begin(), heap_.end(), greater);
}

const char* ExternalSorter::next() {
    if (!merging_) {
        if (memPos_ >= order_.size()) return nullptr;
        return mem_.get() + std::size_t(order_[memPos_++]) * es_;
    }
    auto greater = [this](std::size_t a, std::size_t b) {
        const Run& ra = runs_[a];
        const Run& rb = runs_[b];
        return std::memcmp(ra.buf.data() + ra.bufPos * es_, rb.buf.data() + rb.bufPos * es_, es_) > 0;
    };
    static thread_local std::vector<char> current;
    if (heap_.empty()) return nullptr;
    std::pop_heap(heap_.begin(), heap_.end(), greater);
    std::size_t i = heap_.back();
    Run& r = runs_[i];
    current.assign(r.buf.data() + r.bufPos * es_, r.buf.data() + (r.bufPos + 1) * es_);
    ++r.bufPos;
    ++r.taken;
    if (fill(r)) std::push_heap(heap_.begin(), heap_.end(), greater);
    else heap_.pop_back();
    return current.data();
}

}  // namespace qvrx::table
