#include "exchange/sets.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <map>

#include <unistd.h>

#include "exchange/conflictlog.h"
#include "exchange/stamps.h"
#include "exchange/tfiles.h"
#include "platform/core/clock.h"
#include "platform/core/codepage.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/os/drives.h"
#include "platform/os/files.h"
#include "platform/os/writeinside.h"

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
};

bool isTableName(const std::string& name) { return upper(right(name, 4)) == ".DBF"; }

std::string folderWithout(const std::string& set) {
    std::string f = set;
    while (!f.empty() && (f.back() == '\\' || f.back() == '/')) f.pop_back();
    return f;
}

// Size, record count and checksum of a file, read without following a link and without waiting.
std::optional<FileEntry> measure(const std::string& file, const std::string& name) {
    const auto path = os::tryResolvePath(file);
    if (!path) return std::nullopt;
    std::error_code ec;
    const int fd = os::openRegularForReading(*path, ec);
    if (fd < 0) return std::nullopt;
    FileEntry e;
    e.name = name;
    std::uint64_t hash = 0xcbf29ce484222325ull;
    std::array<unsigned char, 65536> buffer{};
    std::array<unsigned char, 8> head{};
    std::size_t headHeld = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            if (headHeld < head.size()) head[headHeld++] = buffer[std::size_t(i)];
            hash ^= buffer[std::size_t(i)];
            hash *= 0x100000001b3ull;
        }
        e.bytes += std::uint64_t(n);
    }
    ::close(fd);
    e.checksum = hash;
    if (isTableName(name) && headHeld >= 8)
        e.records = std::uint32_t(head[4]) | std::uint32_t(head[5]) << 8 | std::uint32_t(head[6]) << 16 |
                    std::uint32_t(head[7]) << 24;
    return e;
}

std::string hex(std::uint64_t v) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
    return text;
}

std::string manifestText(const Manifest& m) {
    std::string t = "SATZ\r\nSYSTEM=" + std::to_string(m.sender) + "\r\nNUMMER=" + std::to_string(m.number) +
                    "\r\nDATUM=" + m.madeOn + "\r\n";
    for (const auto& f : m.files)
        t += "DATEI=" + f.name + ";BYTES=" + std::to_string(f.bytes) + ";SAETZE=" + std::to_string(f.records) +
             ";FNV=" + hex(f.checksum) + "\r\n";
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

// The manifest read back; nullopt when it is missing, cut or not one.
std::optional<Manifest> readManifest(const std::string& set) {
    const auto text = os::readTextFile(set + std::string(kManifestName), cp::CodePage::Cp1252);
    if (!text || text->size() > 100000) return std::nullopt;
    const auto lines = splitLines(*text);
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
    // Only the files of the transfer file set: a manifest never names a file outside the folder.
    const auto& names = transferFileSet();
    for (const auto& f : m.files) {
        bool known = false;
        for (const auto& name : names) known = known || upper(name) == upper(f.name);
        if (!known) return std::nullopt;
    }
    return m;
}

std::string numberText(int n) { return std::to_string(n); }

// The check of a set folder against a manifest; "" when whole.
std::string faultOf(const std::string& set, const Manifest& m) {
    for (const auto& f : m.files) {
        const auto found = measure(set + f.name, f.name);
        if (!found) return "die Datei " + f.name + " fehlt";
        if (found->bytes != f.bytes) return "die Datei " + f.name + " ist unvollständig";
        if (found->records != f.records || found->checksum != f.checksum)
            return "die Datei " + f.name + " stimmt nicht mit ihrem Verzeichnis überein";
    }
    return {};
}

// A folder, checked as every folder written into is, exists (made when missing).
bool folderReady(const std::string& folder) {
    os::makeDirectory(folder);
    const auto path = os::tryResolvePath(folder);
    std::error_code ec;
    const int fd = path ? os::openWritableFolder(*path, ec) : -1;
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// Writes a set through its temporary folder: `fill` puts the files into it; then the manifest,
// the check and the one rename.
bool placeSet(const std::string& parent, int number, const std::function<bool(const std::string&)>& fill,
              const std::function<std::optional<Manifest>(const std::string&)>& manifestFor) {
    if (!folderReady(parent)) return false;
    const std::string name = setFolderName(number);
    const std::string target = parent + name + "\\";
    const std::string temporary = parent + "~" + name + "\\";
    // A temporary folder of a move broken off goes; the move is done again.
    if (os::exists(folderWithout(temporary)) && !removeSet(temporary)) return false;
    if (!os::makeDirectory(folderWithout(temporary)) || !folderReady(temporary)) return false;
    bool ok = fill(temporary);
    std::optional<Manifest> m;
    if (ok) m = manifestFor(temporary);
    if (m) {
        ok = os::writeTextFile(temporary + std::string(kManifestName), manifestText(*m), cp::CodePage::Cp1252);
        if (afterSetFileWritten) afterSetFileWritten(temporary + std::string(kManifestName));
        ok = ok && checkSet(temporary).whole;
    } else {
        ok = false;
    }
    if (ok) {
        // Something another office put at the set's name (a link, a file, a set not whole) goes.
        if (os::exists(folderWithout(target)) || std::filesystem::is_symlink(os::resolvePath(folderWithout(target)))) {
            if (checkSet(target).whole) {
                removeSet(temporary);
                return true;
            }
            removeSet(target);
        }
        ok = os::renameFile(folderWithout(temporary), folderWithout(target));
    }
    if (!ok) removeSet(temporary);
    return ok && checkSet(target).whole;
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
    if (!os::isDirectory(folderWithout(folder))) return out;
    for (const auto& e : os::listDirectory(folder + "*.*", true))
        if (e.directory)
            if (auto n = setNumberOfName(e.name)) out.push_back(*n);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

SetCheck checkSet(const std::string& set) {
    SetCheck c;
    const std::string folder = folderWithout(set);
    const auto path = os::tryResolvePath(folder);
    if (!path || std::filesystem::is_symlink(*path) || !os::isDirectory(folder)) {
        c.fault = "der Satz fehlt";
        return c;
    }
    const auto m = readManifest(set);
    if (!m) {
        c.fault = "sein Verzeichnis " + std::string(kManifestName) + " fehlt oder ist unvollständig";
        return c;
    }
    c.sender = m->sender;
    c.number = m->number;
    c.madeOn = m->madeOn;
    c.fault = faultOf(set, *m);
    c.whole = c.fault.empty();
    return c;
}

bool makeSet(const std::string& from, const std::string& parent, int number, int sender) {
    const auto& files = transferFileSet();
    return placeSet(
        parent, number,
        [&](const std::string& temporary) {
            for (const auto& name : files) {
                std::error_code ec;
                if (!os::copyFile(from + name, temporary + name, &ec)) return false;
                if (afterSetFileWritten) afterSetFileWritten(temporary + name);
            }
            return true;
        },
        [&](const std::string& temporary) -> std::optional<Manifest> {
            Manifest m{sender, number, dtos(clock::today()), {}};
            for (const auto& name : files) {
                // Measured from the source: a copy cut short does not match it.
                auto e = measure(from + name, name);
                if (!e) return std::nullopt;
                m.files.push_back(*e);
            }
            (void)temporary;
            return m;
        });
}

bool copySet(const std::string& set, const std::string& parent) {
    const auto m = readManifest(set);
    if (!m || !faultOf(set, *m).empty()) return false;
    const std::string name = setFolderName(m->number);
    if (checkSet(parent + name + "\\").whole) return true;
    return placeSet(
        parent, m->number,
        [&](const std::string& temporary) {
            for (const auto& f : m->files) {
                std::error_code ec;
                if (!os::copyFile(set + f.name, temporary + f.name, &ec)) return false;
                if (afterSetFileWritten) afterSetFileWritten(temporary + f.name);
            }
            return true;
        },
        [&](const std::string&) -> std::optional<Manifest> { return m; });
}

std::optional<std::string> workCopyOf(const std::string& set, const std::string& parent) {
    const auto m = readManifest(set);
    if (!m) return std::nullopt;
    const std::string copy = parent + setFolderName(m->number) + "\\";
    if (os::isDirectory(folderWithout(copy)) && !std::filesystem::is_symlink(os::resolvePath(folderWithout(copy)))) {
        const auto kept = os::readTextFile(copy + std::string(kManifestName), cp::CodePage::Cp1252);
        const auto sent = os::readTextFile(set + std::string(kManifestName), cp::CodePage::Cp1252);
        if (kept && sent && *kept == *sent) return copy;
    }
    // No copy of this set: a fresh one (copySet replaces what lies at its name unless it is whole).
    if (os::exists(folderWithout(copy)) && !removeSet(copy)) return std::nullopt;
    if (!copySet(set, parent)) return std::nullopt;
    return copy;
}

bool sealSet(const std::string& set, int number, int sender) {
    Manifest m{sender, number, dtos(clock::today()), {}};
    for (const auto& name : transferFileSet()) {
        auto e = measure(set + name, name);
        if (!e) return false;
        m.files.push_back(*e);
    }
    const std::string text = manifestText(m);
    return os::replaceFile(set + std::string(kManifestName), text) && checkSet(set).whole;
}

bool removeSet(const std::string& set) {
    const auto path = os::tryResolvePath(folderWithout(set));
    if (!path) return false;
    std::error_code ec;
    // Only in a folder that lies where its name says: nothing is removed through a folder another
    // office replaced by a link.
    const int parent = os::openWritableFolder(path->parent_path(), ec);
    if (parent < 0) return false;
    ::close(parent);
    // remove_all removes a link itself, never what it leads to.
    std::filesystem::remove_all(*path, ec);
    return !ec && !std::filesystem::exists(std::filesystem::symlink_status(*path));
}

int nextSetNumber(const SetNumbers& numbers, const std::string& outbox) {
    int n = numbers.lastMade;
    for (int k : setsIn(outbox)) n = std::max(n, k);
    return n + 1;
}

SetWalkStop mergeSetsInOrder(const std::string& folder, int key, int sender, SetNumbers& numbers,
                             const std::string& dataDir,
                             const std::function<bool(const std::string& set, std::string& fault)>& mergeOne) {
    // Each visible set by the number its manifest gives: a folder's name may have been changed by
    // hand (two set folders swapped), its manifest is what the sender wrote. A folder without a
    // manifest that reads counts by its name (a set cut short, found not whole in its turn).
    std::multimap<int, int> byNumber;  // number -> folder's number
    for (int n : setsIn(folder)) {
        const auto m = readManifest(folder + setFolderName(n) + "\\");
        byNumber.emplace(m ? m->number : n, n);
    }
    for (;;) {
        const int merged = numbers.mergedOf(key);
        // A set at or below the number recorded is done and goes.
        for (auto it = byNumber.begin(); it != byNumber.end() && it->first <= merged;) {
            removeSet(folder + setFolderName(it->second) + "\\");
            it = byNumber.erase(it);
        }
        if (byNumber.empty()) return {};
        if (byNumber.begin()->first != merged + 1) return {SetWalkStop::Gap, merged + 1, {}};
        // Of two folders giving the same number, the one named by it first.
        auto [from, to] = byNumber.equal_range(merged + 1);
        auto pick = from;
        for (auto it = from; it != to; ++it)
            if (it->second == merged + 1) pick = it;
        const std::string set = folder + setFolderName(pick->second) + "\\";
        const SetCheck check = checkSet(set);
        if (!check.whole) return {SetWalkStop::NotWhole, merged + 1, check.fault, pick->second};
        if (sender > 0 && check.sender != sender) return {SetWalkStop::OtherSender, merged + 1, {}, pick->second};
        if (std::string fault; !mergeOne(set, fault)) return {SetWalkStop::NotWhole, merged + 1, fault, pick->second};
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
    for (const auto& l : splitLines(*text)) {
        if (l.starts_with("GEMACHT=")) {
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
    const std::string file = dataDir + std::string(kSetNumbersName);
    os::makeDirectory(file.substr(0, file.find_last_of('\\')));
    return os::replaceFile(file, text);
}

std::optional<int> readMergedRecord(const std::string& folder) {
    const auto text = os::readTextFile(folder + std::string(kMergedRecordName), cp::CodePage::Cp1252);
    if (!text || text->size() > 100) return std::nullopt;
    const auto lines = splitLines(*text);
    if (lines.empty()) return std::nullopt;
    const auto v = numberOf(allTrim(lines.front()));
    if (!v || *v > 999999) return std::nullopt;
    return int(*v);
}

bool writeMergedRecord(const std::string& folder, int number) {
    return os::replaceFile(folder + std::string(kMergedRecordName), numberText(number) + "\r\n");
}

}  // namespace qvrx::exchange
