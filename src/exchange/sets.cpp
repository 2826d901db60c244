#include "exchange/sets.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

#include "exchange/conflictlog.h"
#include "exchange/setproof.h"
#include "exchange/stamps.h"
#include "exchange/tfiles.h"
#include "exchange/ui.h"
#include "platform/core/clock.h"
#include "platform/core/codepage.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/os/boundedread.h"
#include "platform/os/drives.h"
#include "platform/os/files.h"
#include "platform/os/heldfolder.h"
#include "platform/os/writeinside.h"
#include "platform/table/writestep.h"

namespace qvrx::exchange {

std::function<void(const std::string& file)> afterSetFileWritten;

namespace {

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
bool sameSet(const Manifest& a, const Manifest& b, bool withProof) {
    if (a.sender != b.sender || a.number != b.number || a.replacement != b.replacement || a.series != b.series ||
        a.seriesFrom != b.seriesFrom || a.files.size() != b.files.size())
        return false;
    if (withProof && a.proof != b.proof) return false;
    for (std::size_t i = 0; i < a.files.size(); ++i) {
        const FileEntry &x = a.files[i], &y = b.files[i];
        if (upper(x.name) != upper(y.name) || x.bytes != y.bytes || x.records != y.records || x.checksum != y.checksum)
            return false;
    }
    return true;
}

bool isTableName(const std::string& name) { return upper(right(name, 4)) == ".DBF"; }

std::string folderWithout(const std::string& set) {
    std::string f = set;
    while (!f.empty() && (f.back() == '\\' || f.back() == '/')) f.pop_back();
    return f;
}

// The longest manifest read (seven file lines and four more are far below it).
constexpr std::size_t kLongestManifest = 100000;

// No bound on a read: a file of the office's own folders, which no other office writes.
constexpr std::uint64_t kUnbounded = ~std::uint64_t(0) - 1;

// Size, record count and checksum of the open file `fd` (read from its start), never more than
// `limit` bytes and one: a file longer than `limit` measures limit + 1 bytes, and is read no further
// (a file growing while it is read included).
std::optional<FileEntry> measureOpen(int fd, const std::string& name, std::uint64_t limit = kUnbounded) {
    FileEntry e;
    e.name = name;
    std::uint64_t hash = 0xcbf29ce484222325ull;
    std::array<unsigned char, 8> head{};
    std::size_t headHeld = 0;
    if (os::beforeOthersFileRead) os::beforeOthersFileRead(name);
    const std::int64_t total = os::readUpTo(fd, limit, [&](const unsigned char* bytes, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            if (headHeld < head.size()) head[headHeld++] = bytes[i];
            hash ^= bytes[i];
            hash *= 0x100000001b3ull;
        }
    });
    if (total < 0) return std::nullopt;
    e.bytes = std::uint64_t(total);
    e.checksum = hash;
    if (isTableName(name) && headHeld >= 8) e.records = headerRecordCount(head.data());
    return e;
}

// Size, record count and checksum of the file `spelled` of a held folder, read without following a
// link and without waiting, and never past `limit` bytes and one; `name` is the name the manifest
// gives it. `why` says what it is instead when it is no regular file of one name there.
std::optional<FileEntry> measureIn(const os::HeldFolder& folder, const std::string& spelled, const std::string& name,
                                   std::error_code& why, std::uint64_t limit = kUnbounded) {
    const int fd = folder.openForReading(spelled, why);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::optional<FileEntry> e;
    if (::fstat(fd, &st) != 0) why = std::error_code(errno, std::generic_category());
    else if (st.st_nlink != 1) why = std::make_error_code(std::errc::too_many_links);
    else e = measureOpen(fd, name, limit);
    ::close(fd);
    if (!e && !why) why = std::make_error_code(std::errc::io_error);
    return e;
}

std::string hex(std::uint64_t v) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
    return text;
}

// The manifest's text; `withProof` false: without its check value line (the text the check value
// is taken over).
std::string manifestText(const Manifest& m, bool withProof = true) {
    std::string t = "SATZ\r\nSYSTEM=" + std::to_string(m.sender) + "\r\nNUMMER=" + std::to_string(m.number) +
                    "\r\nDATUM=" + m.madeOn + "\r\n";
    for (const auto& f : m.files)
        t += "DATEI=" + f.name + ";BYTES=" + std::to_string(f.bytes) + ";SAETZE=" + std::to_string(f.records) +
             ";FNV=" + hex(f.checksum) + "\r\n";
    if (m.replacement) t += "ABSCHRIFT\r\n";
    if (!m.series.empty()) t += "FOLGE=" + m.series + ";AB=" + std::to_string(m.seriesFrom) + "\r\n";
    if (withProof && !m.proof.empty()) t += "PRUEFWERT=" + m.proof + "\r\n";
    return t + "ENDE\r\n";
}

std::optional<long long> numberOf(std::string_view text) {
    if (text.empty() || text.size() > 18) return std::nullopt;
    long long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

std::optional<std::uint64_t> hexOf(std::string_view text) {
    if (text.size() != 16) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : text) {
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (d < 0) return std::nullopt;
        v = v << 4 | std::uint64_t(d);
    }
    return v;
}

// The manifest of a held set folder read back; nullopt when it is missing, cut, longer than
// kLongestManifest or not one (`tooLong` says the third).
std::optional<Manifest> readManifest(const os::HeldFolder& set, bool* tooLong = nullptr) {
    std::error_code ec;
    const auto bytes = set.readWithin(kManifestName, kLongestManifest, ec);
    if (tooLong) *tooLong = ec == std::errc::file_too_large;
    if (!bytes) return std::nullopt;
    const std::string text = cp::toUtf8(*bytes, cp::CodePage::Cp1252);
    const auto lines = splitLines(text);
    if (lines.size() < 5 || lines.front() != "SATZ" || lines.back() != "ENDE") return std::nullopt;
    Manifest m;
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        const std::string& l = lines[i];
        if (l.starts_with("SYSTEM=")) {
            auto v = numberOf(std::string_view(l).substr(7));
            if (!v || *v > 99) return std::nullopt;
            m.sender = int(*v);
        } else if (l.starts_with("NUMMER=")) {
            auto v = numberOf(std::string_view(l).substr(7));
            if (!v || *v < 1 || *v > 999999) return std::nullopt;
            m.number = int(*v);
        } else if (l.starts_with("DATUM=")) {
            m.madeOn = l.substr(6);
        } else if (l == "ABSCHRIFT") {
            m.replacement = true;
        } else if (l.starts_with("FOLGE=")) {
            // FOLGE=<series identity>;AB=<first number of the series>
            const std::string_view v = std::string_view(l).substr(6);
            const std::size_t semi = v.find(';');
            if (semi == std::string_view::npos || !wellFormedSeries(v.substr(0, semi)) ||
                !v.substr(semi + 1).starts_with("AB="))
                return std::nullopt;
            const auto from = numberOf(v.substr(semi + 4));
            if (!from || *from < 1 || *from > 999999) return std::nullopt;
            m.series = std::string(v.substr(0, semi));
            m.seriesFrom = int(*from);
        } else if (l.starts_with("PRUEFWERT=")) {
            if (!digestOf(std::string_view(l).substr(10))) return std::nullopt;
            m.proof = l.substr(10);
        } else if (l.starts_with("DATEI=")) {
            // DATEI=name;BYTES=n;SAETZE=n;FNV=hex
            const std::vector<std::string> parts = splitFields(l);
            if (parts.size() != 4 || !parts[1].starts_with("BYTES=") || !parts[2].starts_with("SAETZE=") ||
                !parts[3].starts_with("FNV="))
                return std::nullopt;
            FileEntry e;
            e.name = parts[0].substr(6);
            auto bytes = numberOf(std::string_view(parts[1]).substr(6));
            auto records = numberOf(std::string_view(parts[2]).substr(7));
            auto sum = hexOf(std::string_view(parts[3]).substr(4));
            if (!bytes || !records || !sum || *records > 0xffffffffll) return std::nullopt;
            e.bytes = std::uint64_t(*bytes);
            e.records = std::uint32_t(*records);
            e.checksum = *sum;
            m.files.push_back(e);
        } else {
            return std::nullopt;
        }
    }
    if (m.number == 0 || m.files.empty()) return std::nullopt;
    // Only the files of the transfer file set, each once: a manifest never names a file outside
    // the folder.
    const auto& names = transferFileSet();
    std::set<std::string> named;
    for (const auto& f : m.files) {
        bool known = false;
        for (const auto& name : names) known = known || upper(name) == upper(f.name);
        if (!known || !named.insert(upper(f.name)).second) return std::nullopt;
    }
    return m;
}

std::string numberText(int n) { return std::to_string(n); }

// The most entries a set's folder is listed for: a set holds the transfer file set and its manifest,
// far fewer; a folder holding more is refused without a look at the others.
constexpr std::size_t kMostSetEntries = 64;
std::string manyEntries() {
    return "er enthält mehr als " + std::to_string(kMostSetEntries) +
           " Einträge und wird weder gelesen noch kopiert";
}

// A file found longer while it was read than its manifest gives (grown after its size was taken).
std::string longerThanNamed(const std::string& name) {
    return "die Datei " + name + " ist länger, als ihr Verzeichnis " + std::string(kManifestName) + " angibt";
}

// The check of a held set folder against its manifest; "" when whole. A set is whole only when
// its manifest names every file of the transfer file set, the folder holds those files and the
// manifest and nothing else, each a regular file of one name (no link, pipe or folder, no file
// with a second name, no two names that differ only by case), and every file matches the manifest.
// Each file is read no further than the size its manifest gives and one byte (a file grown since
// its size was taken is found longer, never read to its end). `readContent` false: the files' sizes
// alone, nothing read (a copy is checked whole afterwards).
std::string faultOf(const os::HeldFolder& set, const Manifest& m, bool readContent = true) {
    for (const auto& name : transferFileSet()) {
        bool named = false;
        for (const auto& f : m.files) named = named || upper(f.name) == upper(name);
        if (!named) return "sein Verzeichnis " + std::string(kManifestName) + " nennt die Datei " + name + " nicht";
    }
    std::error_code ec;
    auto entries = set.list(kMostSetEntries, ec);
    if (ec) return "der Satz kann nicht gelesen werden";
    if (entries.size() > kMostSetEntries) return manyEntries();
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    std::map<std::string, std::string> spelled;  // upper-case name -> name on disk
    for (const auto& e : entries) {
        const std::string key = upper(e.name);
        bool named = key == upper(std::string(kManifestName));
        for (const auto& f : m.files) named = named || upper(f.name) == key;
        if (!named) return "die Datei " + e.name + " gehört nicht zum Satz";
        if (!spelled.emplace(key, e.name).second) return "die Datei " + e.name + " steht zweimal im Satz";
        if (e.kind != os::HeldFolder::Kind::File) return "die Datei " + e.name + " ist keine gewöhnliche Datei";
        if (e.names != 1) return "die Datei " + e.name + " hat einen zweiten Namen";
    }
    // The sizes first, from the files' descriptors: a file longer or shorter than its manifest
    // says is found without reading a byte of it (a sparse file of any size costs nothing).
    for (const auto& f : m.files) {
        const auto at = spelled.find(upper(f.name));
        if (at == spelled.end()) return "die Datei " + f.name + " fehlt";
        std::error_code why;
        const int fd = set.openForReading(at->second, why);
        if (fd < 0) continue;  // said below
        struct stat st {};
        const bool sized = ::fstat(fd, &st) == 0;
        ::close(fd);
        if (sized && std::uint64_t(st.st_size) != f.bytes) return "die Datei " + f.name + " ist unvollständig";
    }
    if (!readContent) return {};
    for (const auto& f : m.files) {
        const auto at = spelled.find(upper(f.name));
        if (at == spelled.end()) return "die Datei " + f.name + " fehlt";
        std::error_code why;
        const auto found = measureIn(set, at->second, f.name, why, f.bytes);
        if (!found) {
            if (why == std::errc::no_such_file_or_directory) return "die Datei " + f.name + " fehlt";
            if (why == std::errc::too_many_links) return "die Datei " + f.name + " hat einen zweiten Namen";
            return "die Datei " + f.name + " ist keine gewöhnliche Datei";
        }
        if (found->bytes > f.bytes) return longerThanNamed(f.name);
        if (found->bytes != f.bytes) return "die Datei " + f.name + " ist unvollständig";
        if (found->records != f.records || found->checksum != f.checksum)
            return "die Datei " + f.name + " stimmt nicht mit ihrem Verzeichnis überein";
    }
    return {};
}

// The check value of a held set folder's content under `key`: the manifest's text without its
// check value line, then every file's bytes in the manifest's order. nullopt when a file cannot be
// read.
std::optional<Digest> checkValueOf(const os::HeldFolder& set, const Manifest& m, const ProofKey& key) {
    KeyedCheck check(key);
    check.add(manifestText(m, false));
    std::error_code ec;
    std::map<std::string, std::string> spelled;
    for (const auto& e : set.list(kMostSetEntries, ec)) spelled[upper(e.name)] = e.name;
    for (const auto& f : m.files) {
        const auto at = spelled.find(upper(f.name));
        if (at == spelled.end()) return std::nullopt;
        const int fd = set.openForReading(at->second, ec);
        if (fd < 0) return std::nullopt;
        // The bytes the manifest names, no more and no fewer: never read past them and one byte.
        if (os::beforeOthersFileRead) os::beforeOthersFileRead(f.name);
        const std::int64_t total =
            os::readUpTo(fd, f.bytes, [&](const unsigned char* bytes, std::size_t n) { check.add(bytes, n); });
        ::close(fd);
        if (total < 0 || std::uint64_t(total) != f.bytes) return std::nullopt;
    }
    return check.finish();
}

// What a manifest says of its set, its files not checked (`whole` false).
SetCheck manifestSays(const Manifest& m) {
    SetCheck c;
    c.sender = m.sender;
    c.number = m.number;
    c.madeOn = m.madeOn;
    c.replacement = m.replacement;
    c.series = m.series;
    c.seriesFrom = m.seriesFrom;
    c.checkValue = !m.proof.empty();
    return c;
}

// The check of a held set folder (checkSet()).
SetCheck checkHeld(const os::HeldFolder& set) {
    SetCheck c;
    bool tooLong = false;
    const auto m = readManifest(set, &tooLong);
    if (!m) {
        c.fault = "sein Verzeichnis " + std::string(kManifestName) +
                  (tooLong ? " ist länger als " + std::to_string(kLongestManifest) + " Bytes"
                           : std::string(" fehlt oder ist unvollständig"));
        return c;
    }
    c = manifestSays(*m);
    c.fault = faultOf(set, *m);
    c.whole = c.fault.empty();
    return c;
}

// Writes a new regular file into a held folder (a temporary set folder this office made).
bool writeNew(const os::HeldFolder& folder, const std::string& name, std::string_view bytes) {
    std::error_code ec;
    return folder.replaceFile(name, bytes, name + ".~neu", ec);
}

// Copies the open file `sourceFd` as the new regular file `name` of a held folder, its last write
// time kept. Never more than `limit` bytes are read and written: a file longer than that (grown
// since its size was taken) is refused, its copy cut at the limit and found not whole.
bool copyInto(const os::HeldFolder& folder, const std::string& name, int sourceFd, std::uint64_t limit = kUnbounded,
              bool* longer = nullptr) {
    std::error_code ec;
    const int fd = folder.createNew(name, ec);
    if (fd < 0) return false;
    bool ok = true;
    if (os::beforeOthersFileRead) os::beforeOthersFileRead(name);
    std::uint64_t written = 0;
    const std::int64_t total = os::readUpTo(sourceFd, limit, [&](const unsigned char* bytes, std::size_t n) {
        // The byte past the limit tells a longer file; it is never written.
        const std::size_t take = std::size_t(std::min<std::uint64_t>(n, limit - written));
        if (ok && take > 0) ok = os::writeCounted(fd, bytes, take);
        written += take;
    });
    if (longer) *longer = total >= 0 && std::uint64_t(total) > limit;
    ok = ok && total >= 0 && std::uint64_t(total) <= limit;
    struct stat st {};
    if (ok && ::fstat(sourceFd, &st) == 0) {
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::futimens(fd, times);
    }
    ::close(fd);
    return ok;
}

// A folder that exists (made when missing), held open for the steps made in it.
os::HeldFolder folderReady(const std::string& folder) {
    os::makeDirectory(folder);
    std::error_code ec;
    return os::HeldFolder::openName(folderWithout(folder), ec);
}

// The name a file of the program's folder `from` has on disk (found without regard to case).
std::string spellingOf(const std::string& from, const std::string& name) {
    const auto path = os::tryResolvePath(from + name);
    return path ? path->filename().string() : name;
}

// Writes a set through its temporary folder, every step made in the parent folder held open
// (a folder swapped for a link meanwhile changes nothing of where the set lands): `fill` puts the
// files into the temporary folder (held, and named for the test hook); then the manifest, the
// check and the one rename.
// `why`, when given, gets what the check of the copy found wrong.
bool placeSet(const std::string& parent, int number,
              const std::function<bool(const os::HeldFolder&, const std::string&)>& fill,
              const std::function<std::optional<Manifest>()>& manifestFor, bool exactCopy,
              const std::optional<ProofKey>& key = std::nullopt, std::string* why = nullptr) {
    const os::HeldFolder held = folderReady(parent);
    if (!held.isOpen()) return false;
    const std::string name = setFolderName(number);
    const std::string temporaryName = "~" + name;
    const std::string temporary = parent + temporaryName + "\\";
    std::error_code ec;
    // A temporary folder of a move broken off goes; the move is done again.
    if (!held.removeTree(temporaryName, ec) || !held.makeFolder(temporaryName, ec)) return false;
    const os::HeldFolder folder = held.folder(temporaryName, ec);
    bool ok = folder.isOpen() && fill(folder, temporary);
    std::optional<Manifest> m;
    if (ok) m = manifestFor();
    if (m && key) {
        // The check value over the files as they lie in the temporary folder.
        const auto value = checkValueOf(folder, *m, *key);
        if (value) m->proof = digestText(*value);
        else m.reset();
    }
    if (m) {
        ok = writeNew(folder, std::string(kManifestName), cp::fromUtf8(manifestText(*m), cp::CodePage::Cp1252));
        if (afterSetFileWritten) afterSetFileWritten(temporary + std::string(kManifestName));
        if (ok) {
            const SetCheck copied = checkHeld(folder);
            ok = copied.whole;
            if (!ok && why) *why = copied.fault;
        }
    } else {
        ok = false;
    }
    if (ok) {
        // Something another office put at the set's name (a link, a file, a set not whole) goes.
        if (const auto there = held.entry(name)) {
            // A whole set there counts as this one only when it is the same set (a move done
            // again after it was broken off); another set under its name is replaced, never taken
            // for the one just written.
            if (there->kind == os::HeldFolder::Kind::Folder) {
                const os::HeldFolder existing = held.folder(name, ec);
                const auto lying = existing.isOpen() ? readManifest(existing) : std::nullopt;
                if (lying && sameSet(*lying, *m, exactCopy) && checkHeld(existing).whole) {
                    held.removeTree(temporaryName, ec);
                    return true;
                }
            }
            held.removeTree(name, ec);
        }
        ok = held.rename(temporaryName, name, ec);
    }
    if (!ok) held.removeTree(temporaryName, ec);
    if (!ok) return false;
    const os::HeldFolder placed = held.folder(name, ec);
    return placed.isOpen() && checkHeld(placed).whole;
}

}  // namespace

std::string setFolderName(int number) { return "S" + strZero(double(number), 6, 0); }

std::optional<int> setNumberOfName(std::string_view name) {
    if (name.size() != 7 || (name[0] != 'S' && name[0] != 's')) return std::nullopt;
    auto v = numberOf(name.substr(1));
    if (!v || *v == 0) return std::nullopt;
    return int(*v);
}

std::vector<int> setsIn(const std::string& folder) {
    std::vector<int> out;
    // Listed through the folder held open, every entry as it lies: a folder, or a link at a set's
    // name (never followed; the walk finds it no set, and removing it removes the link).
    std::error_code ec;
    const os::HeldFolder held = os::HeldFolder::openName(folderWithout(folder), ec);
    if (!held.isOpen()) return out;
    for (const auto& e : held.list(ec))
        if (e.kind == os::HeldFolder::Kind::Folder || e.kind == os::HeldFolder::Kind::Link)
            if (auto n = setNumberOfName(e.name)) out.push_back(*n);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

bool holdsMoreThan(const std::string& folder, std::size_t most) {
    std::error_code ec;
    const os::HeldFolder held = os::HeldFolder::openName(folderWithout(folder), ec);
    return held.isOpen() && held.list(most, ec).size() > most;
}

std::uint64_t looseBytesIn(const std::string& folder) {
    std::error_code ec;
    const os::HeldFolder held = os::HeldFolder::openName(folderWithout(folder), ec);
    if (!held.isOpen()) return 0;
    std::set<std::string> names;
    for (const auto& name : transferFileSet()) names.insert(upper(name));
    std::uint64_t bytes = 0;
    for (const auto& e : held.list(kMostFolderEntries, ec))
        if (e.kind == os::HeldFolder::Kind::File && names.count(upper(e.name))) bytes += e.size;
    return bytes;
}

namespace {
// A set whose folder does not open (missing, or a link on the way).
SetCheck missingSet() {
    SetCheck c;
    c.fault = "der Satz fehlt";
    return c;
}
}  // namespace

SetCheck checkSet(const std::string& set) {
    // The set folder held open from the drive down, no link on the way: a set's name that is a
    // link is no set.
    std::error_code ec;
    const os::HeldFolder held = os::HeldFolder::openName(folderWithout(set), ec);
    if (!held.isOpen()) return missingSet();
    return checkHeld(held);
}

namespace {
// The manifest of a set folder the program names, read through the folder held open (no link on
// the way) and within its limit; nullopt when the folder or its manifest does not read.
std::optional<Manifest> manifestOf(const std::string& set) {
    std::error_code ec;
    const os::HeldFolder held = os::HeldFolder::openName(folderWithout(set), ec);
    if (!held.isOpen()) return std::nullopt;
    return readManifest(held);
}

// The bytes of the files of a held set: as its manifest gives them and as they lie (every entry
// of the folder but the manifest, which has its own bound, by the size the folder's listing gives,
// nothing opened or read), the larger of the two; nullopt for a folder holding more entries than a
// set holds (listed no further).
std::optional<std::uint64_t> bytesOfHeld(const os::HeldFolder& set, const std::optional<Manifest>& m) {
    std::uint64_t named = 0, lying = 0;
    if (m)
        for (const auto& f : m->files) named += f.bytes;
    std::error_code ec;
    const auto entries = set.list(kMostSetEntries, ec);
    if (entries.size() > kMostSetEntries) return std::nullopt;
    for (const auto& e : entries)
        if (e.kind == os::HeldFolder::Kind::File && upper(e.name) != upper(std::string(kManifestName))) lying += e.size;
    return std::max(named, lying);
}

// "268.435.456".
std::string setBytesText(std::uint64_t n) {
    std::string digits = std::to_string(n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += '.';
        out += digits[i];
    }
    return out;
}

// The manifest's bytes as they lie, read the same way.
std::optional<std::string> manifestBytesOf(const std::string& set) {
    std::error_code ec;
    const os::HeldFolder held = os::HeldFolder::openName(folderWithout(set), ec);
    if (!held.isOpen()) return std::nullopt;
    return held.readWithin(kManifestName, kLongestManifest, ec);
}
}  // namespace

SetCheck readSetManifest(const std::string& set) {
    const auto m = manifestOf(set);
    return m ? manifestSays(*m) : SetCheck{};
}

namespace {
// Why a held set another office wrote is refused before a byte of a file of it is read: more
// entries than a set holds, or more bytes than kLongestSetBytes; "" when neither.
std::string boundFault(const os::HeldFolder& set, const std::optional<Manifest>& m) {
    const auto bytes = bytesOfHeld(set, m);
    if (!bytes) return manyEntries();
    if (*bytes <= kLongestSetBytes) return {};
    return "er ist mit " + setBytesText(*bytes) + " Bytes größer als die Grenze von " + setBytesText(kLongestSetBytes) +
           " Bytes für einen Übertragungssatz und wird weder gelesen noch kopiert";
}
}  // namespace

std::string setTooLarge(const std::string& set) {
    std::error_code ec;
    const os::HeldFolder held = os::HeldFolder::openName(folderWithout(set), ec);
    if (!held.isOpen()) return {};
    return boundFault(held, readManifest(held));
}

SetCheck checkOthersSet(const std::string& set, bool readContent) {
    std::error_code ec;
    const os::HeldFolder held = os::HeldFolder::openName(folderWithout(set), ec);
    if (!held.isOpen()) return missingSet();
    // The bound first, in the folder held open for the check: no folder put at the set's name after
    // it was measured is the one read.
    const auto m = readManifest(held);
    if (std::string large = boundFault(held, m); !large.empty()) {
        SetCheck c = m ? manifestSays(*m) : SetCheck{};
        c.fault = std::move(large);
        return c;
    }
    if (readContent || !m) return checkHeld(held);
    SetCheck c = manifestSays(*m);
    c.fault = faultOf(held, *m, false);
    c.whole = c.fault.empty();
    return c;
}

std::string setIdentity(const std::string& set) {
    const auto bytes = manifestBytesOf(set);
    if (!bytes || bytes->empty()) return {};
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : *bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    return hex(hash);
}

bool provenOwnSet(const std::string& set, const std::string& dataDir) {
    const auto key = proofKey(dataDir, false);
    if (!key) return false;
    std::error_code ec;
    const os::HeldFolder held = os::HeldFolder::openName(folderWithout(set), ec);
    if (!held.isOpen()) return false;
    const auto m = readManifest(held);
    if (!m || m->proof.empty() || !faultOf(held, *m).empty()) return false;
    const auto value = checkValueOf(held, *m, *key);
    const auto carried = digestOf(m->proof);
    return value && carried && sameDigest(*value, *carried);
}

bool makeSet(const std::string& from, const std::string& parent, int number, int sender, const SetMarks& marks) {
    const auto& files = transferFileSet();
    // A save whose step has not committed yet (a workstation saving on, or one killed whose step
    // another workstation's files keep from being taken up) has rows in a transfer table that stand
    // only once it commits: a set made now would carry them to the other offices even if the step is
    // taken back. The set is made at the next hand-over instead.
    const auto stepUnderway = [&] {
        for (const auto& name : transferTables()) {
            const auto path = os::tryResolvePath(from + name);
            if (path && !table::WriteStep::appendedUnderway(*path).empty()) return true;
        }
        return false;
    };
    if (stepUnderway()) return false;
    std::error_code ec;
    const os::HeldFolder source = os::HeldFolder::openName(folderWithout(from), ec);
    if (!source.isOpen()) return false;
    return placeSet(
        parent, number,
        [&](const os::HeldFolder& folder, const std::string& temporary) {
            for (const auto& name : files) {
                std::error_code why;
                const int fd = source.openForReading(spellingOf(from, name), why);
                if (fd < 0) return false;
                const bool copied = copyInto(folder, name, fd);
                ::close(fd);
                if (!copied) return false;
                if (afterSetFileWritten) afterSetFileWritten(temporary + name);
            }
            // A step begun while the files were copied may have appended to them: the set is
            // placed only when no step under way has rows in them now.
            return !stepUnderway();
        },
        [&]() -> std::optional<Manifest> {
            Manifest m{sender, number, dtos(clock::today()), {}};
            m.replacement = marks.replacement;
            m.series = marks.series;
            m.seriesFrom = marks.series.empty() ? 0 : marks.seriesFrom;
            for (const auto& name : files) {
                // Measured from the source: a copy cut short does not match it.
                std::error_code why;
                auto e = measureIn(source, spellingOf(from, name), name, why);
                if (!e) return std::nullopt;
                m.files.push_back(*e);
            }
            return m;
        },
        false, marks.key);
}

bool copySet(const std::string& set, const std::string& parent, bool othersSet, std::string* why) {
    std::error_code ec;
    const os::HeldFolder source = os::HeldFolder::openName(folderWithout(set), ec);
    const auto fault = [why](std::string text) {
        if (why) *why = std::move(text);
        return false;
    };
    if (!source.isOpen()) return fault("der Satz fehlt");
    // The set as it lies, by its files' sizes (another office's within its bound, in the folder held
    // for the copy); its content is checked in the copy alone (placeSet checks the copy whole
    // before it is placed), so that what was checked is what was copied, whatever the sender
    // changes meanwhile.
    bool tooLong = false;
    const auto m = readManifest(source, &tooLong);
    if (!m)
        return fault("sein Verzeichnis " + std::string(kManifestName) +
                     (tooLong ? " ist länger als " + std::to_string(kLongestManifest) + " Bytes"
                              : std::string(" fehlt oder ist unvollständig")));
    if (othersSet)
        if (std::string large = boundFault(source, m); !large.empty()) return fault(large);
    if (std::string shape = faultOf(source, *m, false); !shape.empty()) return fault(shape);
    const std::string name = setFolderName(m->number);
    if (const auto there = manifestOf(parent + name + "\\");
        there && sameSet(*there, *m, true) && checkSet(parent + name + "\\").whole)
        return true;
    // The files on disk by their names in the manifest (found without regard to case).
    std::map<std::string, std::string> spelled;
    for (const auto& e : source.list(kMostSetEntries, ec)) spelled[upper(e.name)] = e.name;
    std::string copyFault;
    const bool placed = placeSet(
        parent, m->number,
        [&](const os::HeldFolder& folder, const std::string& temporary) {
            for (const auto& f : m->files) {
                const auto at = spelled.find(upper(f.name));
                if (at == spelled.end()) {
                    copyFault = "die Datei " + f.name + " fehlt";
                    return false;
                }
                std::error_code why;
                const int fd = source.openForReading(at->second, why);
                if (fd < 0) {
                    copyFault = "die Datei " + f.name + " ist keine gewöhnliche Datei";
                    return false;
                }
                // Never more than the manifest names: a file grown since is refused.
                bool longer = false;
                const bool copied = copyInto(folder, f.name, fd, f.bytes, &longer);
                ::close(fd);
                if (!copied) {
                    if (longer) copyFault = longerThanNamed(f.name);
                    return false;
                }
                if (afterSetFileWritten) afterSetFileWritten(temporary + f.name);
            }
            return true;
        },
        [&]() -> std::optional<Manifest> { return m; }, true, std::nullopt, &copyFault);
    if (!placed && !copyFault.empty()) return fault(copyFault);
    return placed;
}


std::optional<std::string> workCopyOf(const std::string& set, const std::string& parent, bool othersSet,
                                      std::string* why) {
    const auto m = manifestOf(set);
    if (!m) return std::nullopt;
    const std::string copy = parent + setFolderName(m->number) + "\\";
    // A copy of the same set (the same manifest) that a merge broken off left is taken up again.
    const auto kept = manifestBytesOf(copy);
    const auto sent = manifestBytesOf(set);
    if (kept && sent && *kept == *sent) return copy;
    // No copy of this set: a fresh one (copySet replaces what lies at its name unless it is whole).
    if (os::exists(folderWithout(copy)) && !removeSet(copy)) return std::nullopt;
    if (!copySet(set, parent, othersSet, why)) return std::nullopt;
    return copy;
}

namespace {

// True when the file `name` of `from` is the copy the manifest `m` names (the same bytes), or,
// for a table, holds no record; a file the manifest does not name is held only when missing or
// an empty table.
bool fileHeldBy(const os::HeldFolder& source, const std::string& from, const Manifest& m, const std::string& name) {
    std::error_code why;
    const auto now = measureIn(source, spellingOf(from, name), name, why);
    if (!now) return why == std::errc::no_such_file_or_directory;
    if (isTableName(name) && now->records == 0) return true;
    for (const auto& f : m.files)
        if (upper(f.name) == upper(name))
            return now->bytes == f.bytes && now->checksum == f.checksum && now->records == f.records;
    return false;
}

}  // namespace

bool tableHeldBySet(const std::string& from, const std::string& set, const std::string& table) {
    std::error_code ec;
    const os::HeldFolder held = os::HeldFolder::openName(folderWithout(set), ec);
    const os::HeldFolder source = os::HeldFolder::openName(folderWithout(from), ec);
    if (!held.isOpen() || !source.isOpen()) return false;
    const auto m = readManifest(held);
    if (!m || !faultOf(held, *m).empty()) return false;
    if (!fileHeldBy(source, from, *m, table)) return false;
    // A table that still holds records holds its memo texts in the memo file beside it: that
    // must be the set's copy too (an emptied table's memo file is emptied with it).
    std::error_code why;
    const auto now = measureIn(source, spellingOf(from, table), table, why);
    if (!now || now->records == 0) return true;
    const std::string memo = table.substr(0, table.size() - 4) + ".dbt";
    for (const auto& f : m->files)
        if (upper(f.name) == upper(memo)) return fileHeldBy(source, from, *m, memo);
    return true;
}

bool tablesHeldBySet(const std::string& from, const std::string& set) {
    for (const auto& name : transferTables())
        if (!tableHeldBySet(from, set, name)) return false;
    return true;
}

bool sealSet(const std::string& set, int number, int sender) {
    std::error_code ec;
    const os::HeldFolder held = os::HeldFolder::openName(folderWithout(set), ec);
    if (!held.isOpen()) return false;
    Manifest m{sender, number, dtos(clock::today()), {}};
    // The marks of the set as it came (its series, a replacement's mark) stay; a check value
    // does not (the content changed).
    if (const auto was = readManifest(held)) {
        m.replacement = was->replacement;
        m.series = was->series;
        m.seriesFrom = was->seriesFrom;
    }
    for (const auto& name : transferFileSet()) {
        auto e = measureIn(held, spellingOf(set, name), name, ec);
        if (!e) return false;
        m.files.push_back(*e);
    }
    return writeNew(held, std::string(kManifestName), cp::fromUtf8(manifestText(m), cp::CodePage::Cp1252)) &&
           checkHeld(held).whole;
}

bool removeSet(const std::string& set) {
    const auto path = os::tryResolvePath(folderWithout(set));
    if (!path || !os::isEntryName(path->filename().string())) return false;
    // Removed in its parent folder held open, every folder in it through a descriptor of its own:
    // nothing is removed through a folder another office replaced by a link, before or during the
    // removal (a link is removed itself, never what it leads to).
    std::error_code ec;
    const os::HeldFolder parent = os::HeldFolder::open(path->parent_path(), ec);
    return parent.isOpen() && parent.removeTree(path->filename().string(), ec);
}

std::vector<int> numberedSetsOf(const std::string& folder, int sender) {
    std::vector<int> out;
    for (int n : setsIn(folder)) {
        if (n >= kLastSetNumber) continue;
        const SetCheck check = checkSet(folder + setFolderName(n) + "\\");
        if (check.whole && check.number == n && check.sender == sender) out.push_back(n);
    }
    return out;
}

int nextSetNumber(const SetNumbers& numbers, const std::string& outbox, int sender) {
    // A stray folder in the outbox (a set's copy renamed by hand, a folder of a far higher number)
    // is never numbered on from: the next number would be no set's name, and no set could be made.
    int n = std::min(numbers.lastMade, kLastSetNumber - 1);
    for (int k : numberedSetsOf(outbox, sender)) n = std::max(n, k);
    return n + 1;
}

SetWalkStop mergeSetsInOrder(const std::string& folder, int key, int sender, SetNumbers& numbers,
                             const std::string& dataDir,
                             const std::function<bool(const std::string& set, std::string& fault)>& mergeOne) {
    // Each visible set by the number its manifest gives: a folder's name may have been changed by
    // hand (two set folders swapped), its manifest is what the sender wrote. A folder without a
    // manifest that reads counts by its name (a set cut short, found not whole in its turn).
    std::multimap<int, int> byNumber;  // number -> folder's number
    std::set<int> unread;              // folders whose manifest does not read
    std::vector<int> passedOver;
    std::map<int, std::pair<std::string, int>> seriesOf;  // folder's number -> series, its first number
    for (int n : setsIn(folder)) {
        const auto m = manifestOf(folder + setFolderName(n) + "\\");
        if (!m) unread.insert(n);
        const int number = m ? m->number : n;
        if (number >= kLastSetNumber) {
            passedOver.push_back(n);
            continue;
        }
        if (m) seriesOf[n] = {m->series, m->seriesFrom};
        byNumber.emplace(number, n);
    }
    // The head office's sets (the branch's walk, no sender named) come in series: a newer series
    // whose first number is next in turn (or was merged already, in the series before) is entered,
    // the numbers merged of the series before taken back to just below it; a set of a series older
    // than the one entered is a leftover of that series and goes.
    const auto settleSeries = [&] {
        if (sender > 0) return;
        std::string current = numbers.seriesOf(key);
        std::optional<std::pair<std::string, int>> newest;
        for (const auto& [n, sf] : seriesOf)
            if (!sf.first.empty() && sf.first > current && (!newest || sf.first > newest->first)) newest = sf;
        if (enterSeries(numbers, key, newest, dataDir)) current = newest->first;
        for (auto it = byNumber.begin(); it != byNumber.end();) {
            const auto at = seriesOf.find(it->second);
            if (at != seriesOf.end() && at->second.first < current) {
                removeSet(folder + setFolderName(it->second) + "\\");
                seriesOf.erase(at);
                it = byNumber.erase(it);
            } else {
                ++it;
            }
        }
    };
    const auto stop = [&](SetWalkStop s) {
        s.passedOver = passedOver;
        return s;
    };
    for (;;) {
        settleSeries();
        const int merged = numbers.mergedOf(key);

        // A set at or below the number recorded is done and goes.
        for (auto it = byNumber.begin(); it != byNumber.end() && it->first <= merged;) {
            removeSet(folder + setFolderName(it->second) + "\\");
            it = byNumber.erase(it);
        }
        if (byNumber.empty()) return stop({});
        if (byNumber.begin()->first != merged + 1) {
            // Nothing but folders without a manifest beyond the next number: no set waits there
            // (a stray folder), they are passed over and named, and no set is said to be missing.
            const bool stray = std::all_of(byNumber.begin(), byNumber.end(),
                                           [&](const auto& entry) { return unread.count(entry.second) > 0; });
            if (!stray) return stop({SetWalkStop::Gap, merged + 1, {}});
            for (const auto& entry : byNumber) passedOver.push_back(entry.second);
            return stop({});
        }
        // Of two folders giving the same number, a whole one first (a folder without a manifest
        // under the set's name, a stray folder swapped in, is no set), of those the one named by it.
        auto [from, to] = byNumber.equal_range(merged + 1);
        auto pick = from;
        int best = -1;
        for (auto it = from; it != to; ++it) {
            const int rank = (unread.count(it->second) ? 0 : 2) + (it->second == merged + 1 ? 1 : 0);
            if (rank > best) {
                best = rank;
                pick = it;
            }
        }
        const std::string set = folder + setFolderName(pick->second) + "\\";
        // Another office's set larger than the bound is refused whole before a byte of it is read;
        // its content is checked in the copy `mergeOne` makes of it (copySet), never read twice.
        const SetCheck check = sender > 0 ? checkOthersSet(set, false) : checkSet(set);
        if (!check.whole) return stop({SetWalkStop::NotWhole, merged + 1, check.fault, pick->second});
        if (sender > 0 && check.sender != sender) return stop({SetWalkStop::OtherSender, merged + 1, {}, pick->second});
        if (std::string fault; !mergeOne(set, fault))
            return stop({SetWalkStop::NotWhole, merged + 1, fault, pick->second});
        numbers.merged[key] = merged + 1;
        writeSetNumbers(dataDir, numbers);
        removeSet(set);
        byNumber.erase(pick);
    }
}

namespace {
// A moment as the stamps give it: "yyyymmdd" + "hh:mm:ss".
bool wellFormedMoment(const std::string& m) {
    Stamp s;
    s.date = m.substr(0, 8);
    s.time = m.size() > 8 ? m.substr(8) : std::string();
    return m.size() == 16 && wellFormed(s);
}
}  // namespace

SetNumbers readSetNumbers(const std::string& dataDir) {
    SetNumbers n;
    const auto text = os::readTextFile(dataDir + std::string(kSetNumbersName), cp::CodePage::Cp1252);
    if (!text) return n;
    // Whole only when the end line, written last, stands there complete.
    n.read = text->ends_with("\r\nENDE\r\n") || *text == "ENDE\r\n" ? SetNumbers::Read::Whole : SetNumbers::Read::Damaged;
    for (const auto& l : splitLines(*text)) {
        if (l.starts_with("UEBERSPRUNGEN=")) {
            const std::size_t dash = l.find('-');
            if (dash == std::string::npos) continue;
            auto a = numberOf(std::string_view(l).substr(14, dash - 14));
            auto b = numberOf(std::string_view(l).substr(dash + 1));
            if (a && b && *a >= 1 && *a <= *b && *b <= 999999) n.skipped.emplace_back(int(*a), int(*b));
        } else if (l.starts_with("NACHGEFRAGT ")) {
            // The question an earlier version asked a branch about its record: no longer kept.
            continue;
        } else if (l.starts_with("FOLGE=")) {
            const std::string_view v = std::string_view(l).substr(6);
            const std::size_t semi = v.find(";AB=");
            if (semi == std::string_view::npos || !wellFormedSeries(v.substr(0, semi))) continue;
            if (auto from = numberOf(v.substr(semi + 4)); from && *from >= 1 && *from <= 999999) {
                n.series = std::string(v.substr(0, semi));
                n.seriesFrom = int(*from);
            }
        } else if (l.starts_with("NEUE FOLGE ")) {
            const std::size_t eq = l.find('=');
            if (eq == std::string::npos) continue;
            auto s = numberOf(std::string_view(l).substr(11, eq - 11));
            auto v = numberOf(std::string_view(l).substr(eq + 1));
            if (s && v && *s <= 99 && *v <= 999999) n.seriesBegunAbove[int(*s)] = int(*v);
        } else if (l.starts_with("FOLGE ")) {
            const std::size_t eq = l.find('=');
            if (eq == std::string::npos) continue;
            auto s = numberOf(std::string_view(l).substr(6, eq - 6));
            const std::string id = l.substr(eq + 1);
            if (s && *s <= 99 && wellFormedSeries(id)) n.mergedSeries[int(*s)] = id;
        } else if (l.starts_with("LEEREN=")) {
            if (auto v = numberOf(std::string_view(l).substr(7)); v && *v <= 999999) n.toEmpty = int(*v);
        } else if (l.starts_with("GEMACHT=")) {
            if (auto v = numberOf(std::string_view(l).substr(8)); v && *v <= 999999) n.lastMade = int(*v);
        } else if (l.starts_with("GEMISCHT ")) {
            const std::size_t eq = l.find('=');
            if (eq == std::string::npos) continue;
            auto s = numberOf(std::string_view(l).substr(9, eq - 9));
            auto v = numberOf(std::string_view(l).substr(eq + 1));
            if (s && v && *s <= 99 && *v <= 999999) n.merged[int(*s)] = int(*v);
        } else if (l.starts_with("EIGENE VERLOREN VOR=")) {
            // A moment "yyyymmddhh:mm:ss"; anything else is none.
            if (const std::string before = l.substr(20); wellFormedMoment(before)) n.ownLostBefore = before;
        }
    }
    return n;
}

bool writeSetNumbers(const std::string& dataDir, const SetNumbers& numbers) {
    std::string text = "GEMACHT=" + numberText(numbers.lastMade) + "\r\n";
    for (const auto& [sender, n] : numbers.merged)
        text += "GEMISCHT " + numberText(sender) + "=" + numberText(n) + "\r\n";
    if (!numbers.ownLostBefore.empty())
        text += "EIGENE VERLOREN VOR=" + numbers.ownLostBefore + "\r\n";
    for (const auto& [from, to] : numbers.skipped)
        text += "UEBERSPRUNGEN=" + numberText(from) + "-" + numberText(to) + "\r\n";
    if (!numbers.series.empty())
        text += "FOLGE=" + numbers.series + ";AB=" + numberText(numbers.seriesFrom) + "\r\n";
    for (const auto& [sender, id] : numbers.mergedSeries)
        if (!id.empty()) text += "FOLGE " + numberText(sender) + "=" + id + "\r\n";
    for (const auto& [sender, record] : numbers.seriesBegunAbove)
        text += "NEUE FOLGE " + numberText(sender) + "=" + numberText(record) + "\r\n";
    if (numbers.toEmpty > 0) text += "LEEREN=" + numberText(numbers.toEmpty) + "\r\n";
    text += "ENDE\r\n";
    const std::string file = dataDir + std::string(kSetNumbersName);
    os::makeDirectory(file.substr(0, file.find_last_of('\\')));
    return os::replaceFile(file, text);
}

std::optional<std::string> readExchangeNote(const std::string& folder, std::string_view name, std::size_t limit) {
    std::error_code ec;
    const os::HeldFolder held = os::HeldFolder::openName(folderWithout(folder), ec);
    if (!held.isOpen()) return std::nullopt;
    const auto bytes = held.readWithin(name, limit, ec);
    if (ec == std::errc::file_too_large)
        exchangeUi().notice("Die Datei " + withBackslash(folder) + std::string(name) + " ist länger als " +
                            std::to_string(limit) + " Bytes und wird nicht gelesen!");
    if (!bytes) return std::nullopt;
    return cp::toUtf8(*bytes, cp::CodePage::Cp1252);
}

std::optional<int> readMergedRecord(const std::string& folder) {
    const auto text = readExchangeNote(folder, kMergedRecordName);
    if (!text) return std::nullopt;
    const auto lines = splitLines(*text);
    if (lines.empty()) return std::nullopt;
    const auto v = numberOf(allTrim(lines.front()));
    if (!v || *v > 999999) return std::nullopt;
    return int(*v);
}

std::string readMergedRecordSeries(const std::string& folder) {
    const auto text = readExchangeNote(folder, kMergedRecordName);
    if (!text) return {};
    const auto lines = splitLines(*text);
    if (lines.size() < 2 || !lines[1].starts_with("FOLGE=")) return {};
    const std::string id = allTrim(lines[1].substr(6));
    return wellFormedSeries(id) ? id : std::string();
}

bool writeMergedRecord(const std::string& folder, int number, const std::string& series) {
    std::string text = numberText(number) + "\r\n";
    if (!series.empty()) text += "FOLGE=" + series + "\r\n";
    return os::replaceFile(folder + std::string(kMergedRecordName), text);
}

std::uint32_t headerRecordCount(const unsigned char* head) {
    return std::uint32_t(head[4]) | std::uint32_t(head[5]) << 8 | std::uint32_t(head[6]) << 16 |
           std::uint32_t(head[7]) << 24;
}

}  // namespace qvrx::exchange
