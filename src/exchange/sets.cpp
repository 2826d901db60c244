// Numbered sets (sets.h): a set's name, its manifest and the check of a set against it, of the
// office's own sets and of those another office writes (read within their bounds, in the folder
// held open for the check), the set's identity and its check value. It owns the manifest's text
// ("SATZ.TXT") as it is written and read back; the rule it keeps: a set is whole only when its
// manifest names every file of the transfer file set, the folder holds those files and the
// manifest and nothing else, each a regular file of one name, and every file matches it, each file
// read no further than the size its manifest gives and one byte. Making, copying and removing a
// set lie in sets_placing.cpp, the numbers and the walk through a sender's sets in
// sets_numbers.cpp; the parts they share with this file in sets_internal.h.
#include "exchange/sets.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <map>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

#include "exchange/conflictlog.h"
#include "exchange/setproof.h"
#include "exchange/sets_internal.h"
#include "exchange/tfiles.h"
#include "platform/core/codepage.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/os/boundedread.h"
#include "platform/os/heldfolder.h"

namespace qvrx::exchange {

namespace setmanifest {

namespace {

std::string hex(std::uint64_t v) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
    return text;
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

}  // namespace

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

bool isMemoName(const std::string& name) { return upper(right(name, 4)) == ".DBT"; }

std::string folderWithout(const std::string& set) {
    std::string f = set;
    while (!f.empty() && (f.back() == '\\' || f.back() == '/')) f.pop_back();
    return f;
}

std::optional<FileEntry> measureIn(const os::HeldFolder& folder, const std::string& spelled, const std::string& name,
                                   std::error_code& why, std::uint64_t limit) {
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

std::string manifestText(const Manifest& m, bool withProof) {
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

std::optional<Manifest> readManifest(const os::HeldFolder& set, bool* tooLong) {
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

std::string manyEntries() {
    return "er enthält mehr als " + std::to_string(kMostSetEntries) +
           " Einträge und wird weder gelesen noch kopiert";
}

std::string longerThanNamed(const std::string& name) {
    return "die Datei " + name + " ist länger, als ihr Verzeichnis " + std::string(kManifestName) + " angibt";
}

std::string faultOf(const os::HeldFolder& set, const Manifest& m, bool readContent, bool textsByRecords) {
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
        if (textsByRecords && isMemoName(f.name)) continue;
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

SetCheck checkHeld(const os::HeldFolder& set, bool textsByRecords) {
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
    c.fault = faultOf(set, *m, true, textsByRecords);
    c.whole = c.fault.empty();
    return c;
}

std::optional<Manifest> manifestOf(const std::string& set) {
    std::error_code ec;
    const os::HeldFolder held = os::HeldFolder::openName(folderWithout(set), ec);
    if (!held.isOpen()) return std::nullopt;
    return readManifest(held);
}

std::optional<std::string> manifestBytesOf(const std::string& set) {
    std::error_code ec;
    const os::HeldFolder held = os::HeldFolder::openName(folderWithout(set), ec);
    if (!held.isOpen()) return std::nullopt;
    return held.readWithin(kManifestName, kLongestManifest, ec);
}

namespace {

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

}  // namespace

std::string boundFault(const os::HeldFolder& set, const std::optional<Manifest>& m) {
    const auto bytes = bytesOfHeld(set, m);
    if (!bytes) return manyEntries();
    if (*bytes <= kLongestSetBytes) return {};
    return "er ist mit " + setBytesText(*bytes) + " Bytes größer als die Grenze von " + setBytesText(kLongestSetBytes) +
           " Bytes für einen Übertragungssatz und wird weder gelesen noch kopiert";
}

}  // namespace setmanifest

namespace {

using setmanifest::boundFault;
using setmanifest::checkHeld;
using setmanifest::checkValueOf;
using setmanifest::faultOf;
using setmanifest::folderWithout;
using setmanifest::hex;
using setmanifest::manifestBytesOf;
using setmanifest::manifestOf;
using setmanifest::manifestSays;
using setmanifest::numberOf;
using setmanifest::readManifest;

// A set whose folder does not open (missing, or a link on the way).
SetCheck missingSet() {
    SetCheck c;
    c.fault = "der Satz fehlt";
    return c;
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
    // The tables alone: their memo files cost the texts their records name, counted as they are
    // copied (otherscopy.h).
    std::set<std::string> names;
    for (const auto& name : transferTables()) names.insert(upper(name));
    std::uint64_t bytes = 0;
    for (const auto& e : held.list(kMostFolderEntries, ec))
        if (e.kind == os::HeldFolder::Kind::File && names.count(upper(e.name))) bytes += e.size;
    return bytes;
}

SetCheck checkSet(const std::string& set) {
    // The set folder held open from the drive down, no link on the way: a set's name that is a
    // link is no set.
    std::error_code ec;
    const os::HeldFolder held = os::HeldFolder::openName(folderWithout(set), ec);
    if (!held.isOpen()) return missingSet();
    return checkHeld(held);
}

std::uint64_t setNamedBytes(const std::string& set) {
    std::uint64_t bytes = 0;
    if (const auto m = manifestOf(set))
        for (const auto& f : m->files) bytes += f.bytes;
    return bytes;
}

SetCheck readSetManifest(const std::string& set) {
    const auto m = manifestOf(set);
    return m ? manifestSays(*m) : SetCheck{};
}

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

std::uint32_t headerRecordCount(const unsigned char* head) {
    return std::uint32_t(head[4]) | std::uint32_t(head[5]) << 8 | std::uint32_t(head[6]) << 16 |
           std::uint32_t(head[7]) << 24;
}

}  // namespace qvrx::exchange
