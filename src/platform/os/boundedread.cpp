/*
 * Every transfer here adds the bytes it really moved to one process-wide tally. The bounded reader
 * fetches through the counted positioned read, so the descriptor's own offset neither matters to
 * it nor moves.
 */
#include "platform/os/boundedread.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <unistd.h>

namespace qvrx::os {

// Built on the first call, so code running during static initialisation can count too.
OthersBytes& othersBytes() {
    static OthersBytes count;
    return count;
}

std::function<void(std::string_view name)> beforeOthersFileRead;

ssize_t readCounted(int fd, void* buffer, std::size_t n, off_t at) {
    for (;;) {
        const ssize_t got = ::pread(fd, buffer, n, at);
        if (got < 0 && errno == EINTR) continue;
        if (got > 0) othersBytes().read += std::uint64_t(got);
        return got;
    }
}

bool writeCounted(int fd, const void* buffer, std::size_t n) {
    const auto* bytes = static_cast<const char*>(buffer);
    for (std::size_t done = 0; done < n;) {
        const ssize_t w = ::write(fd, bytes + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        // A write of zero bytes counts as failure, since retrying it could loop forever; bytes
        // already written stay in the file and the tally.
        if (w <= 0) return false;
        done += std::size_t(w);
        othersBytes().written += std::uint64_t(w);
    }
    return true;
}

bool writeCountedAt(int fd, const void* buffer, std::size_t n, off_t at) {
    const auto* bytes = static_cast<const char*>(buffer);
    for (std::size_t done = 0; done < n;) {
        const ssize_t w = ::pwrite(fd, bytes + done, n - done, at + off_t(done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        done += std::size_t(w);
        othersBytes().written += std::uint64_t(w);
    }
    return true;
}

std::int64_t readUpTo(int fd, std::uint64_t limit, const std::function<void(const unsigned char*, std::size_t)>& take) {
    std::array<unsigned char, 65536> buffer{};
    std::uint64_t total = 0;
    // One byte past the limit tells a longer file; nothing beyond it is read.
    const std::uint64_t most = limit + 1;
    while (total < most) {
        // With limit 100000, `most` is 100001: full pieces of 65536 and then 34465 bytes, if the
        // file is that long.
        const std::size_t want = std::size_t(std::min<std::uint64_t>(buffer.size(), most - total));
        const ssize_t n = readCounted(fd, buffer.data(), want, off_t(total));
        // Pieces already handed to `take` are not withdrawn, so after -1 the caller holds a
        // partial result.
        if (n < 0) return -1;
        if (n == 0) break;
        take(buffer.data(), std::size_t(n));
        total += std::uint64_t(n);
    }
    return std::int64_t(total);
}

}  // namespace qvrx::os
