// Internal to the print module: the PDF writer's compression of whole buffers (zlib streams,
// as a FlateDecode stream holds them), and of a document's pages on a thread of their own.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

namespace qvrx::print::detail {

// Deflates whole buffers, one stream reused for all of them. `memLevel` sets the size of zlib's
// table of recent byte sequences, which every reset clears: a small one suits the many small
// buffers of a list's pages (a page of a few kilobytes compresses as well with it).
class Deflate {
public:
    explicit Deflate(int level, int memLevel = 8) {
        ready_ = deflateInit2(&z_, level, Z_DEFLATED, 15, memLevel, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~Deflate() {
        if (ready_) deflateEnd(&z_);
    }
    Deflate(const Deflate&) = delete;
    Deflate& operator=(const Deflate&) = delete;

    // Compresses `in` into the start of `out` (grown when needed, never shrunk, so that its memory
    // serves every call) and returns the compressed bytes; nothing when zlib refused.
    std::optional<std::string_view> run(std::string_view in, std::string& out) {
        if (!ready_ || deflateReset(&z_) != Z_OK) return std::nullopt;
        const std::size_t bound = deflateBound(&z_, static_cast<uLong>(in.size()));
        if (out.size() < bound) out.resize(std::max(bound, out.size() * 2));
        z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        z_.avail_in = static_cast<uInt>(in.size());
        z_.next_out = reinterpret_cast<Bytef*>(out.data());
        z_.avail_out = static_cast<uInt>(out.size());
        if (deflate(&z_, Z_FINISH) != Z_STREAM_END) return std::nullopt;
        return std::string_view(out.data(), z_.total_out);
    }

private:
    z_stream z_{};
    bool ready_ = false;
};

// The pages' compression: zlib's quickest level with a small table (a list's pages shrink to
// about a fifth; Huffman coding alone leaves them three times as large, which costs more in
// writing than it saves). Compressing is most of a page's cost, so it runs on a thread of its
// own while the next pages are drawn: finished pages queue up in a ring of slots, the thread
// compresses them in turn, and the drawing side writes each compressed page to the file, in
// order, when it next finishes a page (or closes the document). It waits only when the ring is
// full. The slots' buffers are kept and reused page after page.
class PageCompressor {
public:
    struct Slot {
        std::string input;   // the page's content (kept until it is written)
        std::string output;  // its compressed bytes
        std::size_t outputSize = 0;
        bool compressed = false;
        int contents = 0, page = 0;  // object numbers
    };
    static constexpr std::size_t kSlots = 32;

    Deflate deflate{Z_BEST_SPEED, 4};
    std::array<Slot, kSlots> ring;
    std::mutex mutex;
    std::condition_variable changed;
    std::thread worker;
    // Pages handed over, compressed and written since the writer was made; only ever growing.
    std::uint64_t handed = 0, done = 0, written = 0;
    bool stop = false;

    PageCompressor() {
        try {
            worker = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            // No thread to be had: each page is compressed where it is finished.
        }
    }
    ~PageCompressor() {
        if (!worker.joinable()) return;
        {
            std::lock_guard lock(mutex);
            stop = true;
        }
        changed.notify_all();
        worker.join();
    }
    PageCompressor(const PageCompressor&) = delete;
    PageCompressor& operator=(const PageCompressor&) = delete;

    void compress(Slot& slot) {
        const auto result = deflate.run(slot.input, slot.output);
        slot.compressed = result.has_value();
        slot.outputSize = result ? result->size() : 0;
    }
    void run() {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return stop || done < handed; });
            if (stop) return;
            Slot& slot = ring[done % kSlots];
            lock.unlock();
            compress(slot);
            lock.lock();
            ++done;
            changed.notify_all();
        }
    }
    // Gives the finished page in `content` to the compression, taking its bytes and leaving a
    // used buffer, emptied, in their place. The caller has made room: fewer than kSlots pages
    // are handed over and not yet written.
    void handOver(std::string& content, int contentsObject, int pageObject) {
        Slot& slot = ring[handed % kSlots];
        slot.input.swap(content);
        content.clear();
        slot.contents = contentsObject;
        slot.page = pageObject;
        if (!worker.joinable()) {
            compress(slot);
            ++handed;
            ++done;
            return;
        }
        {
            std::lock_guard lock(mutex);
            ++handed;
        }
        changed.notify_one();
    }
    // The number of pages compressed and not yet written; with `wait`, waits for at least one
    // while any is still with the thread.
    std::uint64_t writable(bool wait) {
        if (!worker.joinable()) return done - written;
        std::unique_lock lock(mutex);
        if (wait) changed.wait(lock, [this] { return done > written || handed == written; });
        return done - written;
    }
    bool full() const { return handed - written >= kSlots; }
};

}  // namespace qvrx::print::detail
