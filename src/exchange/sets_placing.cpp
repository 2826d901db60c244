// Numbered sets (sets.h): making a set from the loose transfer file set, copying a set (also one
// another office wrote, and the work copy a merge works on), sealing a fetched copy anew, the check
// that the loose tables are held by a set, and removing a set. The rule it keeps: a set is written
// under a temporary name ("~S000007", never taken for a set) as regular files inside that folder,
// checked against its manifest and made visible by one rename of the folder, every step made in
// the parent folder held open; a temporary folder left by a move broken off is removed and the
// move done again, and a whole set already lying at its name counts as made only when it is the
// same set. The manifest and the check lie in sets.cpp (sets_internal.h).
#include "exchange/sets.h"

#include <algorithm>
#include <cerrno>
#include <map>

#include <sys/stat.h>
#include <unistd.h>

#include "exchange/otherscopy.h"
#include "exchange/setproof.h"
#include "exchange/sets_internal.h"
#include "exchange/tfiles.h"
#include "platform/core/clock.h"
#include "platform/core/codepage.h"
#include "platform/core/dates.h"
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

using setmanifest::boundFault;
using setmanifest::checkHeld;
using setmanifest::checkValueOf;
using setmanifest::faultOf;
using setmanifest::folderWithout;
using setmanifest::isMemoName;
using setmanifest::isTableName;
using setmanifest::kLongestManifest;
using setmanifest::kMostSetEntries;
using setmanifest::kUnbounded;
using setmanifest::longerThanNamed;
using setmanifest::Manifest;
using setmanifest::manifestBytesOf;
using setmanifest::manifestOf;
using setmanifest::manifestText;
using setmanifest::measureIn;
using setmanifest::readManifest;
using setmanifest::sameSet;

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
// `textsByRecords`: the copy's memo files hold the texts its records name alone (checkHeld).
bool placeSet(const std::string& parent, int number,
              const std::function<bool(const os::HeldFolder&, const std::string&)>& fill,
              const std::function<std::optional<Manifest>()>& manifestFor, bool exactCopy,
              const std::optional<ProofKey>& key = std::nullopt, std::string* why = nullptr,
              bool textsByRecords = false) {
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
            const SetCheck copied = checkHeld(folder, textsByRecords);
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
                if (lying && sameSet(*lying, *m, exactCopy) && checkHeld(existing, textsByRecords).whole) {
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
    return placed.isOpen() && checkHeld(placed, textsByRecords).whole;
}

}  // namespace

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

namespace {

// Copies the tables of another office's set `m` from the held folder `source` into the temporary
// folder `folder`, each with its memo file, as copyOthersTable copies them (records checked, texts
// named), within what `bound` leaves; the bytes read are taken from it.
bool copyTablesByRecords(const os::HeldFolder& source, const std::map<std::string, std::string>& spelled,
                         const Manifest& m, const os::HeldFolder& folder, const std::string& temporary,
                         IntakeBound& bound, std::string& copyFault) {
    const auto named = [&](const std::string& name) -> const setmanifest::FileEntry* {
        for (const auto& f : m.files)
            if (upper(f.name) == upper(name)) return &f;
        return nullptr;
    };
    for (const auto& f : m.files) {
        if (!isTableName(f.name)) continue;
        const std::string memoName = f.name.substr(0, f.name.size() - 4) + ".dbt";
        const setmanifest::FileEntry* memo = named(memoName);
        const auto at = spelled.find(upper(f.name));
        const auto memoAt = memo ? spelled.find(upper(memo->name)) : spelled.end();
        if (at == spelled.end() || (memo && memoAt == spelled.end())) {
            copyFault = "die Datei " + (at == spelled.end() ? f.name : memo->name) + " fehlt";
            return false;
        }
        std::error_code why;
        OthersTableFiles files;
        files.table = source.openForReading(at->second, why);
        files.memo = memo ? source.openForReading(memoAt->second, why) : -1;
        struct Closer {
            int a, b;
            ~Closer() {
                if (a >= 0) ::close(a);
                if (b >= 0) ::close(b);
            }
        } closer{files.table, files.memo};
        if (files.table < 0 || (memo && files.memo < 0)) {
            copyFault = "die Datei " + (files.table < 0 ? f.name : memo->name) + " ist keine gewöhnliche Datei";
            return false;
        }
        files.tableName = f.name;
        files.memoName = memo ? memo->name : std::string();
        files.records = f.records;
        files.wholeBytes = f.bytes;
        const OthersTableCopy copied =
            copyOthersTable(files, folder, f.name, memo ? memo->name : std::string(), bound.left());
        bound.take(copied.read());
        if (!copied.fault.empty()) {
            copyFault = copied.longer ? longerThanNamed(f.name) : "die Datei " + f.name + ": " + copied.fault;
            return false;
        }
        if (afterSetFileWritten) {
            afterSetFileWritten(temporary + f.name);
            if (memo) afterSetFileWritten(temporary + memo->name);
        }
    }
    // A memo file whose table the manifest does not name is none of a table's: made as long as it
    // is said to be, nothing of it read.
    for (const auto& f : m.files) {
        if (!isMemoName(f.name) || named(f.name.substr(0, f.name.size() - 4) + ".dbf")) continue;
        std::error_code ec;
        const int fd = folder.createNew(f.name, ec);
        const bool made = fd >= 0 && ::ftruncate(fd, off_t(f.bytes)) == 0;
        if (fd >= 0) ::close(fd);
        if (!made) return false;
    }
    return true;
}

}  // namespace

bool copySet(const std::string& set, const std::string& parent, bool othersSet, std::string* why, IntakeBound* bound) {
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
    if (const auto there = manifestOf(parent + name + "\\"); there && sameSet(*there, *m, true)) {
        const os::HeldFolder lying = os::HeldFolder::openName(folderWithout(parent + name), ec);
        if (lying.isOpen() && checkHeld(lying, bound != nullptr).whole) return true;
    }
    // The files on disk by their names in the manifest (found without regard to case).
    std::map<std::string, std::string> spelled;
    for (const auto& e : source.list(kMostSetEntries, ec)) spelled[upper(e.name)] = e.name;
    std::string copyFault;
    const bool placed = placeSet(
        parent, m->number,
        [&](const os::HeldFolder& folder, const std::string& temporary) {
            if (bound) return copyTablesByRecords(source, spelled, *m, folder, temporary, *bound, copyFault);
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
        [&]() -> std::optional<Manifest> { return m; }, true, std::nullopt, &copyFault, bound != nullptr);
    if (!placed && !copyFault.empty()) return fault(copyFault);
    return placed;
}

std::optional<std::string> workCopyOf(const std::string& set, const std::string& parent, bool othersSet,
                                      std::string* why, IntakeBound* bound) {
    const auto m = manifestOf(set);
    if (!m) return std::nullopt;
    const std::string copy = parent + setFolderName(m->number) + "\\";
    // A copy of the same set (the same manifest) that a merge broken off left is taken up again.
    const auto kept = manifestBytesOf(copy);
    const auto sent = manifestBytesOf(set);
    if (kept && sent && *kept == *sent) return copy;
    // No copy of this set: a fresh one (copySet replaces what lies at its name unless it is whole).
    if (os::exists(folderWithout(copy)) && !removeSet(copy)) return std::nullopt;
    if (!copySet(set, parent, othersSet, why, bound)) return std::nullopt;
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

}  // namespace qvrx::exchange
