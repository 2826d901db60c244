// A table another office wrote, copied into a folder of this office's own before anything of it is
// read again, at a cost in proportion to the changes it carries, and the bound of what one intake
// of a branch reads of that branch's files.
//
// The copy reads the table through the descriptors its reader holds (a branch's loose table held
// alone, or a file of its set opened once), never again by its name: the header, and the records
// of the count the header gives, each of them checked to be a record (its first byte a blank or
// "*": a file of zero bytes, sparse or not, is none at its first record), and of the memo file only
// the texts the records copied name, each read from its block up to its end mark, and no further
// than the next block a record names and kLongestMemoText past its own. A table shorter than its
// count, changed while it was copied, holding a record that is none, or past the bytes the reader
// may still read, is refused: nothing of it is taken, and nothing is written into it.
//
// intakecopies.cpp copies a branch's loose tables so, sets_placing.cpp the tables of a branch's set.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/os/heldfolder.h"

namespace qvrx::exchange {

// What one intake of a branch's folder may read of that branch's files: the bytes of its sets'
// files, records and texts copied (kIntakeBytes in all), and the time in which it begins new work
// (kIntakeHundredths). The first set or table of an intake is always begun (its own bound holds
// it); a later one only while its bytes fit in what is left and the time has not run out. What is
// left waits for the next intake.
class IntakeBound {
public:
    static constexpr std::uint64_t kIntakeBytes = 512ull * 1024 * 1024;
    static constexpr std::int64_t kIntakeHundredths = 60 * 100;

    // Begins the bound now (the program's clock).
    IntakeBound();
    // The bytes still to be read.
    std::uint64_t left() const { return taken_ >= kIntakeBytes ? 0 : kIntakeBytes - taken_; }
    std::uint64_t taken() const { return taken_; }
    void take(std::uint64_t bytes) { taken_ += bytes; }
    // Whether work of `bytes` (at most) may be begun now: the first of the intake always, a later
    // one while it fits in what is left and the time has not run out.
    bool mayBegin(std::uint64_t bytes) const;
    bool timeLeft() const;

private:
    std::uint64_t taken_ = 0;
    std::int64_t began_ = 0;
};

// What tells a file changed since it was looked at: its length and the moments of its last write
// and of its last change (a write in place, a cut, a rename over it all change them).
struct FileSeen {
    bool ok = false;  // a regular file that answered
    std::int64_t size = 0;
    std::int64_t modifiedSeconds = 0, modifiedNanos = 0, changedSeconds = 0, changedNanos = 0;
    // The open file `fd` as it lies now (not ok for -1 or a file that does not answer).
    static FileSeen of(int fd);
    bool same(const FileSeen& o) const {
        return ok && o.ok && size == o.size && modifiedSeconds == o.modifiedSeconds &&
               modifiedNanos == o.modifiedNanos && changedSeconds == o.changedSeconds && changedNanos == o.changedNanos;
    }
};

// What a copy of another office's table took, or why it refused the table.
struct OthersTableCopy {
    std::uint32_t records = 0;     // the records copied: the count of the table's header
    std::uint64_t tableBytes = 0;  // the header and the records read
    std::uint64_t textBytes = 0;   // the memo texts read
    // Why the table is refused ("" when it was copied whole), in German, for "(...)" after its
    // name; `beyond`: it was refused for the bound of what may still be read (its turn comes at a
    // later intake), not for what it holds.
    std::string fault;
    bool beyond = false;
    bool changed = false;  // refused because the table was cut or changed while it was held or copied
    bool longer = false;   // of them: longer than it is said to be (wholeBytes)
    std::uint64_t read() const { return tableBytes + textBytes; }
    // The table file and its memo file as they lay when the copy was done (the caller's marks go
    // into them only while they still lie so).
    FileSeen tableSeen, memoSeen;
};

// The files of one table as its reader holds them: the table file and its memo file (-1 for
// none), and what its holder counted of it (the records of its header at the hold, the memo
// file's size), to be copied as counted.
struct OthersTableFiles {
    int table = -1;
    int memo = -1;
    std::string tableName;  // the names within their folder, for the read hook and messages
    std::string memoName;
    std::optional<std::uint32_t> records;  // the count the holder read; another one now refuses it
    // The bytes the table file is said to hold (a set's manifest): what follows its records is
    // copied as it lies, a block at most (an end mark); without it the copy ends with an end mark.
    std::optional<std::uint64_t> wholeBytes;
};

// Copies the table `from` as the new files `tableAs` and `memoAs` (when it has a memo file) of
// `target`, reading no more than `mostBytes` of it (records and texts together; the rest refuses
// it as beyond), as described above. The copy of the memo file is as long as the memo file (its
// texts at their own blocks, nothing between them: a sparse file) so that every block pointer
// names there what it names in the original.
OthersTableCopy copyOthersTable(const OthersTableFiles& from, const os::HeldFolder& target, const std::string& tableAs,
                                const std::string& memoAs, std::uint64_t mostBytes);

}  // namespace qvrx::exchange
