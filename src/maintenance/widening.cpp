#include "maintenance/widening.h"

#include <algorithm>
#include <memory>
#include <cstdio>
#include <set>
#include <system_error>
#include <string>
#include <vector>

#include "data/alonestep.h"
#include "data/opener.h"
#include "data/packing.h"
#include "data/relayout.h"
#include "data/schema.h"
#include "maintenance/common.h"
#include "platform/core/compare.h"
#include "platform/core/error.h"
#include "platform/os/file.h"
#include "platform/os/files.h"
#include "platform/table/faults.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"

namespace qvrx {

namespace {

table::Table& selectedTable() { return areaTable(0, "ERWEITERUNG"); }

// The T-file of a table name: "t" in front of the base name, in the table's own directory.
std::string transferName(std::string_view name) {
    const auto cut = name.find_last_of("\\/:");
    const std::size_t base = cut == std::string_view::npos ? 0 : cut + 1;
    return std::string(name.substr(0, base)) + "t" + std::string(name.substr(base));
}

std::filesystem::path dbfPath(const std::string& name) { return table::resolveTableName(name, ".dbf"); }

table::Structure structureOf(const std::vector<Value>& list) {
    table::Structure s;
    for (const auto& d : list) s.push_back(fieldFromDefinition(d));
    return s;
}

// The files of a widening under way, beside the table: the wider copy while it is written
// (kWriting), inside the widening's step. A version before this one also renamed it to the
// finished name (kFinished), the mark that its wider table was complete and was to be put in
// place by finishBrokenWidening, and copied its backup under kBackupCopy first.
constexpr const char* kWriting = data::kLayoutCopy;
constexpr const char* kFinished = "#F";
constexpr const char* kBackupCopy = "#B";

std::filesystem::path memoPath(const std::string& name) { return table::resolveTableName(name, ".dbt"); }

using data::fileFingerprint;
using data::tableFingerprint;

// Beside a finished copy of a version before this one lies the note of what it was made from:
// the size and a checksum of the table file and of its memo file as they were when the copy was
// read (the same fingerprint the widening now compares in memory). The copy takes the table's
// place only while the table is still what the note says: a table another workstation saved into
// meanwhile keeps its records, and the copy is dropped.
std::filesystem::path notePath(const std::string& name) { return table::resolveTableName(name, ".her"); }

// The note's text; empty when there is none (a copy an older version left).
std::string readNote(const std::filesystem::path& p) {
    if (!os::exists(p.string())) return {};
    os::File f;
    std::error_code ec;
    if (!f.open(p, os::Access::ReadOnly, os::Share::None, os::Disposition::OpenExisting, ec)) return {};
    std::string text(std::size_t(std::min<std::uint64_t>(f.size(), 4096)), '\0');
    text.resize(f.readAt(0, text.data(), text.size()));
    return text;
}


using data::renameOver;

void eraseIfThere(const std::filesystem::path& p) {
    if (os::exists(p.string())) os::eraseFile(p.string());
}

// Drops the files of a widening under way; the table stays as it is.
void dropPassing(const std::string& name) {
    for (const char* passing : {kWriting, kFinished}) {
        eraseIfThere(dbfPath(name + passing));
        eraseIfThere(memoPath(name + passing));
        eraseIfThere(notePath(name + passing));
    }
}

// The table file set aside while the finished copy takes its place (see putFinishedInPlace).
constexpr const char* kSetAside = "#O";
// The line the note ends with when the copy has a memo file of its own.
constexpr const char* kCopyMemoLine = "KOPIE MIT MEMO\n";

// What the note says of the table the copy was made from (its first two lines), and whether the
// copy has a memo file. A note of an older version has no memo line: its copy had a memo file
// where the table had one.
std::string originOf(const std::string& note) {
    const std::size_t cut = note.find('\n', note.find('\n') + 1);
    return cut == std::string::npos ? note : note.substr(0, cut + 1);
}
bool copyHasMemo(const std::string& note) {
    const std::string origin = originOf(note);
    if (note.size() > origin.size()) return note.substr(origin.size()) == kCopyMemoLine;
    return !note.empty() && note.find("\nDBT -") == std::string::npos;
}
std::string tableFileLine(const std::string& fingerprint) { return fingerprint.substr(0, fingerprint.find('\n')); }

void tellDropped(const std::string& name) {
    maintenance::showMessage("Die Erweiterung der Tabelle " + name +
                             " wurde verworfen: die Tabelle wurde inzwischen an einem anderen Arbeitsplatz geändert. "
                             "Die Daten bleiben, wie sie sind; der nächste Prüflauf erweitert die Tabelle neu.");
}

// Puts the finished wider copy of `name` in place when the table is still the one it was made
// from. A table with a memo file (or whose copy has one) has its table file first set aside
// under a passing name by one rename, refused while another workstation holds it: from then on
// no workstation finds the table under its name, so none works on the old table file beside the
// copy's memo file, nor saves into a table the copy is about to replace. The set-aside table file and the memo file beside it are then checked
// against the note: a table changed since comes back under its name, the copy is dropped and
// the user told (false; the next check run widens the table again). Otherwise the copy's memo
// file and then its table file take their places, and the set-aside file goes. A process ended
// at any step leaves the old table whole under its name, or its table file set aside beside the
// waiting copy, which the next start alone with the data takes on from where it stopped (the
// check is made again while the copy's memo file waits; once that is in place it was passed).
bool putFinishedInPlace(const std::string& name) {
    const std::string done = name + kFinished;
    const std::string aside = name + kSetAside;
    const std::string note = readNote(notePath(done));
    const std::string origin = originOf(note);
    const bool copyMemo = copyHasMemo(note);
    const bool memoWaits = os::exists(memoPath(done).string());
    const bool tableThere = os::exists(dbfPath(name).string());
    if (tableThere && copyMemo && !memoWaits && !os::exists(dbfPath(aside).string())) {
        // An older version was ended between its two renames: the copy's memo file stands beside
        // the old table file. The copy is put in place only while nothing was saved into the
        // table since; otherwise the table keeps its records and the user is sent to the backup
        // for the notes.
        if (origin.empty() || tableFileLine(origin) != tableFileLine(tableFingerprint(name))) {
            dropPassing(name);
            maintenance::showMessage("Die Erweiterung der Tabelle " + name +
                                     " wurde verworfen: die Tabelle wurde inzwischen geändert, ihre Notizen "
                                     "können vertauscht sein. Die Daten bleiben, wie sie sind; bitte die Notizen "
                                     "mit der Datensicherung vergleichen.");
            return false;
        }
        table::faults::step("widening rename");
        renameOver(dbfPath(done), dbfPath(name));
        eraseIfThere(notePath(done));
        return true;
    }
    // A copy without a note (an older version's) is put in place only where the table is gone.
    if (tableThere && origin.empty()) {
        dropPassing(name);
        tellDropped(name);
        return false;
    }
    // A table and copy without memo files are one file each: the copy takes the table's place
    // by one rename once the table is found unchanged, and the table is never missing.
    if (tableThere && !copyMemo && !os::exists(memoPath(name).string())) {
        if (origin != tableFingerprint(name)) {
            dropPassing(name);
            tellDropped(name);
            return false;
        }
        table::faults::step("widening rename");
        renameOver(dbfPath(done), dbfPath(name));
        eraseIfThere(notePath(done));
        return true;
    }
    if (tableThere) {
        table::faults::step("widening set aside");
        renameOver(dbfPath(name), dbfPath(aside));
    }
    if (os::exists(dbfPath(aside).string()) && (memoWaits || !copyMemo)) {
        const std::string was = "DBF " + fileFingerprint(dbfPath(aside)) + "\nDBT " + fileFingerprint(memoPath(name)) + "\n";
        if (origin != was) {
            table::faults::step("widening put back");
            renameOver(dbfPath(aside), dbfPath(name));
            dropPassing(name);
            tellDropped(name);
            return false;
        }
    }
    if (memoWaits) {
        table::faults::step("widening memo rename");
        renameOver(memoPath(done), memoPath(name));
    }
    table::faults::step("widening rename");
    renameOver(dbfPath(done), dbfPath(name));
    eraseIfThere(dbfPath(aside));
    eraseIfThere(notePath(done));
    return true;
}

// The folder of a table name with its trailing separator; empty for a bare name.
std::string folderOf(const std::string& name) {
    const auto cut = name.find_last_of("\\/:");
    return cut == std::string::npos ? std::string() : name.substr(0, cut + 1);
}

// The table `name` given `layout` inside the step (data/relayout.h), after what a version before
// this one left half way beside it was finished or dropped; a copy dropped as the table changed
// meanwhile is added to `dropped`, told once the step is done. The selected area keeps the side
// table.
bool rebuild(data::AloneStep& step, data::HeldTableFiles& held, const std::string& name, const std::string& digits,
             const std::vector<Value>& layout, std::vector<std::string>& dropped) {
    finishBrokenWidening(name);
    if (data::relayoutInStep(step, held, name, name + digits, structureOf(layout))) return true;
    dropPassing(name);
    dropped.push_back(name);
    return false;
}

// The layout the T-file of `name` must have: the table's fields, then the tracking fields. Empty
// when the T-file has every one of them as the table has it (or there is no T-file).
table::Structure transferLayoutBehind(const std::string& name) {
    const std::string tName = transferName(name);
    if (!os::exists(dbfPath(name).string()) || !os::exists(dbfPath(tName).string())) return {};
    auto tableFile = table::Table::open(dbfPath(name), table::OpenMode::Shared, true);
    auto transfer = table::Table::open(dbfPath(tName), table::OpenMode::Shared, true);
    if (!tableFile || !transfer || transfer->fieldPos("TTFLAG") == 0) return {};
    table::Structure want = tableFile->structure();
    for (const auto& f : data::trackingFields()) want.push_back({f.name, f.type, f.len, f.dec});
    return data::layoutToFollow(transfer->structure(), want);
}

// Gives the T-file of `name` its table's layout when it lacks a field of it (a widening stopped
// between the table and its T-file, by a kill in a version before this one or a T-file dropped as
// changed meanwhile), in a step of its own and a free work area; the selected area stays. A merge
// at work leaves it to the next start, widening or save (exchange/tfiles.h, holdExclusive).
void transferFileFollows(const std::string& name) {
    const table::Structure layout = transferLayoutBehind(name);
    if (layout.empty()) return;
    const std::string tName = transferName(name);
    finishBrokenWidening(tName);
    data::followLayout(tName, layout);
}

}  // namespace

void finishBrokenWidening(const std::string& name) {
    if (os::exists(dbfPath(name + kFinished).string())) {
        putFinishedInPlace(name);
    } else {
        // Not finished: the copy is dropped and the table stays as it was. A table file set
        // aside goes once the copy stands in its place, and comes back where none does.
        dropPassing(name);
        if (os::exists(dbfPath(name + kSetAside).string())) {
            if (os::exists(dbfPath(name).string())) os::eraseFile(dbfPath(name + kSetAside).string());
            else renameOver(dbfPath(name + kSetAside), dbfPath(name));
        }
        // A table an older version set aside as name + "_" before it wrote the wider copy, and
        // that a kill left without its table: the old files take their names back.
        if (!os::exists(dbfPath(name).string()) && os::exists(name + "_.DBF")) {
            os::renameFile(name + "_.DBF", dbfPath(name).string());
            if (!os::exists(memoPath(name).string()) && os::exists(name + "_.DBT"))
                os::renameFile(name + "_.DBT", memoPath(name).string());
        }
    }
    eraseIfThere(dbfPath(name + kBackupCopy));
    eraseIfThere(memoPath(name + kBackupCopy));
    // A copy of an older version's backup a kill cut off, under the copy's own passing name.
    for (const auto& e : os::listDirectory(name + kBackupCopy + ".*.~kopie")) eraseIfThere(folderOf(name) + e.name);
}

void finishBrokenWidenings(const std::string& folder) {
    // The fingerprints below read the table files before any of them is opened: a merge step a
    // kill left half done in the folder is put back first, as an opening would.
    data::takeUpBrokenMergeStep(folder);
    std::set<std::string> names;
    for (const char* passing : {kWriting, kFinished, kBackupCopy, kSetAside})
        for (const auto& e : os::listDirectory(folder + "*" + passing + ".*")) {
            // The table's name is what stands before the passing mark ("TVV#B.DBF.~kopie": TVV).
            const std::size_t mark = e.name.rfind(std::string(passing) + ".");
            if (mark != std::string::npos && mark > 0) names.insert(folder + e.name.substr(0, mark));
        }
    for (const auto& e : os::listDirectory(folder + "*_.DBF")) {
        const std::string base = e.name.substr(0, e.name.rfind('.'));
        const std::string table = folder + base.substr(0, base.size() - 1);
        if (!os::exists(table + ".DBF")) names.insert(table);
    }
    for (const auto& n : names) finishBrokenWidening(n);
    // Every T-file follows its table's layout, whatever stopped a widening between the two: a
    // T-file is a table "t" + name beside the table `name`, with the tracking fields.
    for (const auto& e : os::listDirectory(folder + "t*.DBF")) {
        const std::string base = e.name.substr(0, e.name.rfind('.'));
        if (base.size() < 2) continue;
        const std::string table = folder + base.substr(1);
        if (os::exists(table + ".DBF")) transferFileFollows(table);
    }
}

Value fieldDefinition(const table::FieldDef& f) {
    return Value::array({Value(f.name), Value(std::string(1, f.type)), Value(double(f.len)), Value(double(f.dec))});
}

table::FieldDef fieldFromDefinition(const Value& def) {
    table::FieldDef f;
    if (!def.isArray() || def.arrayLen() < 4) {
        ErrorInfo e;
        e.description = "Ungültige Felddefinition";
        e.operation = "ERWEITERUNG";
        e.subsystem = "BASE";
        e.genCode = gen::Arg;
        throwError(e);
    }
    f.name = def.at(1).strOr();
    const std::string type = def.at(2).strOr();
    f.type = type.empty() ? ' ' : type[0];
    f.len = int(def.at(3).numOr());
    f.dec = int(def.at(4).numOr());
    return f;
}

bool ACOMPARE(const Value& a1, const Value& a2) {
    const std::size_t n = a1.arrayLen();
    bool lRet = n == a2.arrayLen();
    for (std::size_t i = 1; lRet && i <= n; ++i) {
        const Value& x = a1.at(i);
        const Value& y = a2.at(i);
        lRet = x.type() == y.type();
        if (lRet) {
            if (x.isArray())
                lRet = ACOMPARE(x, y);
            else if (x.isString())
                lRet = x.str() == y.str();  // same characters, same length
            else
                lRet = valuesEqual(x, y);
        }
    }
    return lRet;
}

void ERWEITERUNG(std::string_view cDatei, const table::Structure& aErweiterung) {
    std::vector<Value> list;
    for (const auto& f : aErweiterung) list.push_back(fieldDefinition(f));
    ERWEITERUNG(cDatei, Value::array(std::move(list)));
}

void ERWEITERUNG(std::string_view cDatei, const Value& aErweiterung) {
    RoutineFrame frame("ERWEITERUNG");
    const std::string name(cDatei);

    // The layout of the open table.
    std::vector<Value> aStruktur;
    for (const auto& f : selectedTable().structure()) aStruktur.push_back(fieldDefinition(f));
    bool lUnveraendert = true;

    // Every entry replaces a changed definition in place or is appended; later searches see
    //    the definitions appended by earlier rounds.
    int nPos = 0;
    const std::size_t count = aErweiterung.isArray() ? aErweiterung.arrayLen() : 0;
    for (std::size_t i = 1; i <= count; ++i) {
        const Value& entry = aErweiterung.at(i);
        const std::string entryName = entry.isArray() && entry.arrayLen() >= 1 ? entry.at(1).strOr() : "";
        nPos = 0;
        for (std::size_t k = 0; k < aStruktur.size(); ++k) {
            if (aStruktur[k].at(1).strOr() == entryName) {
                nPos = int(k) + 1;
                break;
            }
        }
        if (nPos > 0) {
            if (!ACOMPARE(aStruktur[nPos - 1], entry)) {
                aStruktur[nPos - 1] = entry;
                lUnveraendert = false;
            }
        } else {
            aStruktur.push_back(entry);
            lUnveraendert = false;
        }
    }

    // Up to date: the table stays open as it is; its T-file is given its layout when a widening
    // stopped before it.
    if (lUnveraendert) {
        transferFileFollows(name);
        return;
    }

    char digits[8];
    std::snprintf(digits, sizeof digits, "%03d", nPos % 1000);

    // The table and its T-file in one step of the folder's undo log (data/alonestep.h): a kill
    // anywhere leaves both in their old layout, or both widened.
    // Every message comes after the step, never while it holds the folder's log.
    std::vector<std::string> dropped;
    {
        auto step = data::beginAloneStepOrTell(folderOf(name), "Erweiterung der Tabelle " + name,
                                               maintenance::showMessage);
        if (!step) return;
        data::HeldTableFiles held;
        // 4.-8. The table itself.
        if (rebuild(*step, held, name, digits, aStruktur, dropped)) {
            // The T-file, with the tracking fields behind the widened fields.
            const std::string tName = transferName(name);
            if (os::exists(dbfPath(tName).string())) {
                for (const auto& f : data::trackingFields())
                    aStruktur.push_back(fieldDefinition({f.name, f.type, f.len, f.dec}));
                rebuild(*step, held, tName, digits, aStruktur, dropped);
            }
        }
        step->commit();
    }
    for (const std::string& table : dropped) tellDropped(table);
}

}  // namespace qvrx
