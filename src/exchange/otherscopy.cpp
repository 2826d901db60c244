// Another office's table copied at a cost in proportion to the changes it carries (otherscopy.h):
// its header and records through the descriptor held, each record checked to be one, and of its
// memo file the texts its records name, each read once from its own block.
#include "exchange/otherscopy.h"

#include <algorithm>
#include <cerrno>
#include <set>
#include <string_view>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "exchange/merge_detail.h"
#include "platform/core/clock.h"
#include "platform/os/boundedread.h"
#include "platform/table/dbf.h"

namespace qvrx::exchange {

namespace {

std::int64_t nowHundredths() {
    return std::int64_t(clock::today().jd) * clock::kHundredthsPerDay + clock::hundredthsOfDay();
}

// Reads exactly `n` bytes at `at` (fewer only where the file ends); -1 on an error.
ssize_t readAll(int fd, unsigned char* into, std::size_t n, off_t at) {
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = os::readCounted(fd, into + got, n - got, at + off_t(got));
        if (r < 0) return -1;
        if (r == 0) break;
        got += std::size_t(r);
    }
    return ssize_t(got);
}

std::uint32_t u16(const unsigned char* b) { return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8; }

// The longest header a table's header can give (the table engine's own bound).
constexpr std::uint32_t kLongestHeader = 32 + 32 * 4096 + 2;
// The records read in one piece: as many as fit in this many bytes (one at least).
constexpr std::size_t kPieceBytes = 64 * 1024;
// The most a text is read past its block: its bound, its end marks and the rest of a block.
constexpr std::uint64_t kTextReach = merging::kLongestMemoText + table::dbf::kMemoBlock;
// The most bytes a set's table may hold after its records (its end mark).
constexpr std::uint64_t kMostTail = table::dbf::kMemoBlock;

std::string bytesText(std::uint64_t n) { return std::to_string(n); }

}  // namespace

FileSeen FileSeen::of(int fd) {
    FileSeen s;
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return s;
    s.ok = true;
    s.size = std::int64_t(st.st_size);
    s.modifiedSeconds = std::int64_t(st.st_mtim.tv_sec);
    s.modifiedNanos = std::int64_t(st.st_mtim.tv_nsec);
    s.changedSeconds = std::int64_t(st.st_ctim.tv_sec);
    s.changedNanos = std::int64_t(st.st_ctim.tv_nsec);
    return s;
}

IntakeBound::IntakeBound() : began_(nowHundredths()) {}

bool IntakeBound::timeLeft() const { return nowHundredths() - began_ < kIntakeHundredths; }

bool IntakeBound::mayBegin(std::uint64_t bytes) const { return taken_ == 0 || (bytes <= left() && timeLeft()); }

OthersTableCopy copyOthersTable(const OthersTableFiles& from, const os::HeldFolder& target, const std::string& tableAs,
                                const std::string& memoAs, std::uint64_t mostBytes) {
    OthersTableCopy out;
    const auto refuse = [&out](std::string fault, bool beyond = false) {
        out.fault = std::move(fault);
        out.beyond = beyond;
        return out;
    };
    const auto changed = [&out, &refuse](std::string fault) {
        out.changed = true;
        return refuse(std::move(fault));
    };
    if (os::beforeOthersFileRead) os::beforeOthersFileRead(from.tableName);
    const FileSeen tableBefore = FileSeen::of(from.table), memoBefore = FileSeen::of(from.memo);
    if (!tableBefore.ok) return refuse("sie kann nicht gelesen werden");
    // A set's table as long as its manifest says, no more, no less: one grown since is not read.
    if (from.wholeBytes && std::uint64_t(tableBefore.size) != *from.wholeBytes) {
        out.longer = std::uint64_t(tableBefore.size) > *from.wholeBytes;
        return changed(out.longer ? "sie ist länger, als ihr Verzeichnis angibt" : "sie ist kürzer, als ihr Verzeichnis angibt");
    }
    // The header as it lies now, read through the descriptor held.
    unsigned char head[32] = {};
    if (readAll(from.table, head, sizeof head, 0) != ssize_t(sizeof head))
        return changed("sie ist kürzer als ihr Kopf");
    const std::uint32_t headerLength = u16(head + 8), recordLength = u16(head + 10);
    const std::uint32_t count = std::uint32_t(head[4]) | std::uint32_t(head[5]) << 8 | std::uint32_t(head[6]) << 16 |
                                std::uint32_t(head[7]) << 24;
    if (headerLength < 32 + 32 + 1 || headerLength > kLongestHeader || recordLength == 0)
        return refuse("ihr Kopf ist beschädigt");
    if (from.records && *from.records != count)
        return changed("sie wurde geändert, nachdem sie gezählt war (ihr Kopf zählt jetzt " + std::to_string(count) +
                      " statt " + std::to_string(*from.records) + " Sätze)");
    out.tableBytes = std::uint64_t(headerLength) + std::uint64_t(count) * recordLength;
    if (out.tableBytes > mostBytes)
        return refuse("sie ist mit " + bytesText(out.tableBytes) + " Bytes größer als die Grenze von " +
                          bytesText(mostBytes) + " Bytes",
                      true);
    if (std::uint64_t(tableBefore.size) < out.tableBytes)
        return changed("sie ist kürzer, als ihr Kopf zählt (" + std::to_string(count) + " Sätze)");
    // What follows the records of a set's table: an end mark, a block at most.
    if (from.wholeBytes && (*from.wholeBytes < out.tableBytes || *from.wholeBytes - out.tableBytes > kMostTail))
        return refuse("nach ihren " + std::to_string(count) + " Sätzen folgen " +
                      std::to_string(*from.wholeBytes < out.tableBytes ? 0 : *from.wholeBytes - out.tableBytes) +
                      " Bytes, die kein Satz sind");
    std::string header(headerLength, '\0');
    if (readAll(from.table, reinterpret_cast<unsigned char*>(header.data()), headerLength, 0) != ssize_t(headerLength))
        return changed("sie ist kürzer als ihr Kopf");
    table::dbf::Layout layout;
    if (const std::string fault = table::dbf::parseHeader(header, out.tableBytes, layout); !fault.empty())
        return refuse("ihr Kopf ist beschädigt: " + fault);
    if (layout.recLen != recordLength || layout.headerLen != headerLength) return refuse("ihr Kopf ist beschädigt");
    std::vector<std::pair<std::uint32_t, std::uint32_t>> memoFields;  // offset, length within a record
    for (std::size_t i = 0; i < layout.fields.size(); ++i)
        if (layout.fields[i].type == 'M' && i < layout.offsets.size())
            memoFields.emplace_back(layout.offsets[i], std::uint32_t(layout.fields[i].len));

    std::error_code ec;
    const int to = target.createNew(tableAs, ec);
    if (to < 0) return refuse("sie kann nicht kopiert werden");
    struct Closer {
        int fd;
        ~Closer() {
            if (fd >= 0) ::close(fd);
        }
    } closeTable{to};
    if (!os::writeCountedAt(to, header.data(), header.size(), 0)) return refuse("sie kann nicht kopiert werden");
    // The records of the count, piece by piece, each checked to be one: a record's first byte is
    // its deletion flag, a blank or "*"; zero bytes (a sparse file's) are none, and the table is
    // refused at the first of them, having cost one piece.
    std::set<std::uint32_t> blocks;
    const std::size_t perPiece = std::max<std::size_t>(1, kPieceBytes / recordLength);
    std::vector<unsigned char> piece(perPiece * recordLength);
    for (std::uint32_t done = 0; done < count;) {
        const std::uint32_t n = std::uint32_t(std::min<std::uint64_t>(perPiece, count - done));
        const std::size_t want = std::size_t(n) * recordLength;
        const off_t at = off_t(headerLength) + off_t(done) * off_t(recordLength);
        const ssize_t got = readAll(from.table, piece.data(), want, at);
        if (got < 0) return refuse("sie kann nicht gelesen werden");
        if (std::size_t(got) < want)
            return changed("sie ist kürzer, als ihr Kopf zählt (" + std::to_string(count) + " Sätze)");
        for (std::uint32_t r = 0; r < n; ++r) {
            const unsigned char* record = piece.data() + std::size_t(r) * recordLength;
            if (record[0] != ' ' && record[0] != '*')
                return refuse("Satz " + std::to_string(done + r + 1) +
                              " ist kein Satz einer Tabelle (sein erstes Byte ist weder ein Leerzeichen noch ein Stern)");
            for (const auto& [offset, length] : memoFields) {
                std::uint32_t block = 0;
                if (offset + length <= recordLength &&
                    table::dbf::parseMemoPointer(
                        std::string_view(reinterpret_cast<const char*>(record) + offset, length), block) &&
                    block > 0)
                    blocks.insert(block);
            }
        }
        if (!os::writeCountedAt(to, piece.data(), want, at)) return refuse("sie kann nicht kopiert werden");
        done += n;
    }
    if (from.wholeBytes) {
        // Copied as it lies: the set's manifest names these bytes too.
        const std::size_t tail = std::size_t(*from.wholeBytes - out.tableBytes);
        std::vector<unsigned char> rest(tail);
        if (tail > 0 && readAll(from.table, rest.data(), tail, off_t(out.tableBytes)) != ssize_t(tail))
            return changed("sie ist kürzer, als ihr Verzeichnis angibt");
        out.tableBytes += tail;
        if (tail > 0 && !os::writeCountedAt(to, rest.data(), tail, off_t(out.tableBytes - tail)))
            return refuse("sie kann nicht kopiert werden");
    } else {
        const char mark = '\x1a';
        if (!os::writeCountedAt(to, &mark, 1, off_t(out.tableBytes))) return refuse("sie kann nicht kopiert werden");
    }
    out.records = count;

    // The texts the records name, each from its own block to its end marks, no further than the
    // next block named and its bound; the copy of the memo file as long as the file, the texts at
    // their blocks.
    if (!memoAs.empty() && from.memo >= 0) {
        if (!memoBefore.ok) return refuse("ihre Memodatei kann nicht gelesen werden");
        const int memo = target.createNew(memoAs, ec);
        if (memo < 0) return refuse("ihre Memodatei kann nicht kopiert werden");
        Closer closeMemo{memo};
        const std::uint64_t memoSize = std::uint64_t(memoBefore.size);
        if (!blocks.empty() && os::beforeOthersFileRead) os::beforeOthersFileRead(from.memoName);
        std::vector<unsigned char> text;
        for (auto it = blocks.begin(); it != blocks.end(); ++it) {
            const std::uint64_t begin = std::uint64_t(*it) * table::dbf::kMemoBlock;
            if (begin >= memoSize) continue;  // named past the file: the check of the copy finds it
            const auto next = std::next(it);
            std::uint64_t end = std::min(memoSize, begin + kTextReach);
            if (next != blocks.end()) end = std::min(end, std::uint64_t(*next) * table::dbf::kMemoBlock);
            text.resize(std::size_t(end - begin));
            // Read a block at a time, up to the double end mark.
            std::size_t have = 0;
            bool ended = false;
            while (have < text.size() && !ended) {
                const std::size_t want = std::min<std::size_t>(table::dbf::kMemoBlock, text.size() - have);
                const ssize_t got = readAll(from.memo, text.data() + have, want, off_t(begin + have));
                if (got < 0) return refuse("ihre Memodatei kann nicht gelesen werden");
                const std::size_t from0 = have > 0 ? have - 1 : 0;
                have += std::size_t(got);
                for (std::size_t i = from0; i + 1 < have; ++i)
                    if (text[i] == 0x1a && text[i + 1] == 0x1a) {
                        have = i + 2;
                        ended = true;
                        break;
                    }
                if (std::size_t(got) < want) break;
            }
            out.textBytes += have;
            if (out.read() > mostBytes)
                return refuse("sie ist mit ihren Memotexten größer als die Grenze von " + bytesText(mostBytes) + " Bytes",
                              true);
            if (have > 0 && !os::writeCountedAt(memo, text.data(), have, off_t(begin)))
                return refuse("ihre Memodatei kann nicht kopiert werden");
        }
        if (::ftruncate(memo, off_t(memoSize)) != 0) return refuse("ihre Memodatei kann nicht kopiert werden");
        out.memoSeen = FileSeen::of(from.memo);
        if (!out.memoSeen.same(memoBefore)) return changed("ihre Memodatei wurde geändert, während sie kopiert wurde");
    }
    out.tableSeen = FileSeen::of(from.table);
    if (!out.tableSeen.same(tableBefore)) return changed("sie wurde geändert, während sie kopiert wurde");
    return out;
}

}  // namespace qvrx::exchange
