// The parts of the set handling (sets.h) that its files share: the manifest as read, the check of
// a held set folder against it, and the measures of its files. Only the files of sets.h include
// this:
//
//   sets.cpp          a set's name, its manifest and its check (also of another office's set)
//   sets_placing.cpp  making, copying, sealing and removing a set, through its temporary folder
//   sets_numbers.cpp  the numbers an office keeps, the walk through a sender's sets, the notes
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "exchange/setproof.h"
#include "exchange/sets.h"
#include "platform/os/heldfolder.h"

namespace qvrx::exchange::setmanifest {

// One file as the manifest names it.
struct FileEntry {
    std::string name;
    std::uint64_t bytes = 0;
    std::uint32_t records = 0;
    std::uint64_t checksum = 0;
};

struct Manifest {
    int sender = 0;
    int number = 0;
    std::string madeOn;
    std::vector<FileEntry> files;
    bool replacement = false;
    std::string series;
    int seriesFrom = 0;
    std::string proof;  // the check value's hex digits, "" for none
};

// The same set: sender, number, marks and files as the manifest gives them (the day it was made
// aside: a redo on another day makes the same set). `withProof`: the check value too.
bool sameSet(const Manifest& a, const Manifest& b, bool withProof);
// True for a table file's name (".DBF", either case), and for a memo file's (".DBT").
bool isTableName(const std::string& name);
bool isMemoName(const std::string& name);
// A folder's name without its trailing backslashes.
std::string folderWithout(const std::string& set);

// The longest manifest read (seven file lines and four more are far below it).
inline constexpr std::size_t kLongestManifest = 100000;

// No bound on a read: a file of the office's own folders, which no other office writes.
inline constexpr std::uint64_t kUnbounded = ~std::uint64_t(0) - 1;

// Size, record count and checksum of the file `spelled` of a held folder, read without following a
// link and without waiting, and never past `limit` bytes and one; `name` is the name the manifest
// gives it. `why` says what it is instead when it is no regular file of one name there.
std::optional<FileEntry> measureIn(const os::HeldFolder& folder, const std::string& spelled, const std::string& name,
                                   std::error_code& why, std::uint64_t limit = kUnbounded);

// The manifest's text; `withProof` false: without its check value line (the text the check value
// is taken over).
std::string manifestText(const Manifest& m, bool withProof = true);
// A number of up to eighteen digits, nothing else.
std::optional<long long> numberOf(std::string_view text);
// The manifest of a held set folder read back; nullopt when it is missing, cut, longer than
// kLongestManifest or not one (`tooLong` says the third).
std::optional<Manifest> readManifest(const os::HeldFolder& set, bool* tooLong = nullptr);
// The manifest of a set folder the program names, read through the folder held open (no link on
// the way) and within its limit; nullopt when the folder or its manifest does not read.
std::optional<Manifest> manifestOf(const std::string& set);
// The manifest's bytes as they lie, read the same way as manifestOf().
std::optional<std::string> manifestBytesOf(const std::string& set);

// The most entries a set's folder is listed for: a set holds the transfer file set and its manifest,
// far fewer; a folder holding more is refused without a look at the others.
inline constexpr std::size_t kMostSetEntries = 64;
// Why a folder holding more than kMostSetEntries entries is refused.
std::string manyEntries();
// A file found longer while it was read than its manifest gives (grown after its size was taken).
std::string longerThanNamed(const std::string& name);
// The check of a held set folder against its manifest; "" when whole. A set is whole only when
// its manifest names every file of the transfer file set, the folder holds those files and the
// manifest and nothing else, each a regular file of one name (no link, pipe or folder, no file
// with a second name, no two names that differ only by case), and every file matches the manifest.
// Each file is read no further than the size its manifest gives and one byte (a file grown since
// its size was taken is found longer, never read to its end). `readContent` false: the files' sizes
// alone, nothing read (a copy is checked whole afterwards).
// `textsByRecords`: a copy made of another office's set at an intake (copySet with a bound), whose
// memo files hold only the texts its records name: they are checked by their size alone, their
// texts by the merge's check of each table.
std::string faultOf(const os::HeldFolder& set, const Manifest& m, bool readContent = true, bool textsByRecords = false);
// The check value of a held set folder's content under `key`: the manifest's text without its
// check value line, then every file's bytes in the manifest's order. nullopt when a file cannot be
// read.
std::optional<Digest> checkValueOf(const os::HeldFolder& set, const Manifest& m, const ProofKey& key);
// What a manifest says of its set, its files not checked (`whole` false).
SetCheck manifestSays(const Manifest& m);
// The check of a held set folder (checkSet()).
SetCheck checkHeld(const os::HeldFolder& set, bool textsByRecords = false);
// Why a held set another office wrote is refused before a byte of a file of it is read: more
// entries than a set holds, or more bytes than kLongestSetBytes; "" when neither.
std::string boundFault(const os::HeldFolder& set, const std::optional<Manifest>& m);

}  // namespace qvrx::exchange::setmanifest
