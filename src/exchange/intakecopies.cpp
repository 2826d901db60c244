// A branch's loose transfer tables (a branch of an earlier version leaves them in its hand-over
// folder) read once, as they lay when counted, before the head office holds anything of its own
// for the merge. Each table is held alone (the bounded wait of the intake), counted, and copied
// through the descriptors of the hold into a folder of the head office's own
// (`TTFL\EINGANG\<code>\LOSE\`): the table's header and the records of its count, each checked to
// be a record, and of its memo file the texts those records name (otherscopy.h), all within what
// the intake may still read. A table cut, changed or replaced while it was copied, or holding a
// record that is none, is refused for this intake and let go: nothing of it is taken and nothing
// written into it; the intake goes on with the next. The copy's texts are checked before the merge
// begins. Everything the intake reads of the table afterwards (its stamps ahead of the clock, its
// check, its walk, the triples it hands on) it reads from the copy, so nothing the branch changes
// after the count reaches the head office. The head office's marks of the triples it took or
// refused go into the held table by record number within the count, under the log of its data
// directory, only while that table still lies as it was copied.
#include <algorithm>
#include <array>
#include <cerrno>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "exchange/merge.h"
#include "exchange/merge_detail.h"
#include "exchange/tfiles.h"
#include "platform/core/error.h"
#include "platform/core/text.h"
#include "platform/os/boundedread.h"
#include "platform/os/drives.h"
#include "platform/os/files.h"
#include "platform/os/heldfolder.h"
#include "platform/table/workareas.h"

namespace qvrx::exchange::merging {

namespace {

// Whether an open of another office's table (os::Links::Refused) failed because the table, its memo
// file or a folder on the way is no regular file of the folder: a link, a pipe or device, a folder,
// a file with a second name.
bool refusedAsNoPlainFile(const ErrorInfo& error) {
    return error.osCode == ELOOP || error.osCode == ENOTSUP || error.osCode == EISDIR || error.osCode == EMLINK;
}

std::string withoutSlash(std::string folder) {
    while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
    return folder;
}

// Runs the hold of another office's loose table `file`: one refused as no regular file of its
// folder (the table, its memo file or a folder on the way) ends that office's intake with the
// intake's notice (the error block is not asked for it); any other error is the caller's, as the
// error block answers it.
bool holdOthers(const std::string& file, const std::function<bool()>& hold) {
    if (beforeOthersTableOpened) beforeOthersTableOpened(file);
    ErrorBlockScope scope([outer = errorBlock()](const ErrorInfo& info) {
        return refusedAsNoPlainFile(info) || !outer ? ErrorAction::Break : outer(info);
    });
    try {
        return hold();
    } catch (const RuntimeError& e) {
        if (!refusedAsNoPlainFile(e.info())) throw;
        // The memo file refused is named as itself.
        const std::filesystem::path refused = e.info().filename;
        const bool beside = !refused.empty() && upper(refused.extension().string()) != ".DBF";
        throw OthersTableBeyond{beside ? programPathOf(refused) : file, kNoPlainFile};
    }
}

// True when the entry `name` of the held folder is the file open as `fd` (no other file was put
// at its name since the hold).
bool stillAtItsName(const os::HeldFolder& folder, const std::string& name, int fd) {
    struct stat there {}, held {};
    return fd >= 0 && ::fstatat(folder.descriptor(), name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
           ::fstat(fd, &held) == 0 && there.st_dev == held.st_dev && there.st_ino == held.st_ino;
}

// The memo texts of a copy checked as the walk would check them (handOverTableFault's memo part),
// before the merge holds anything: a fault refuses the table.
std::optional<std::string> copiedTextsFault(const std::string& copy) {
    std::optional<std::string> fault;
    const auto error = guardedStep([&] {
        const auto path = os::tryResolvePath(copy);
        auto t = path ? table::Table::open(*path, table::OpenMode::Exclusive, true) : nullptr;
        if (!t) {
            fault = "die Kopie ist nicht zu öffnen";
            return;
        }
        fault = memoTextsFault(*t);
        t->close();
    });
    if (error) return "beschädigt: " + error->description;
    return fault;
}

}  // namespace

bool LooseCopy::unchanged() const {
    if (!held) return false;
    if (!FileSeen::of(held->heldTableFile()).same(tableSeen)) return false;
    return held->heldMemoFile() < 0 || !memoSeen.ok || FileSeen::of(held->heldMemoFile()).same(memoSeen);
}

bool LooseCopy::asLong() const {
    if (!held) return false;
    const FileSeen table = FileSeen::of(held->heldTableFile());
    if (!table.ok || table.size != tableSeen.size) return false;
    const FileSeen memo = FileSeen::of(held->heldMemoFile());
    return held->heldMemoFile() < 0 || !memoSeen.ok || (memo.ok && memo.size == memoSeen.size);
}

LooseCopies::~LooseCopies() { release(); }

void LooseCopies::release() {
    for (auto& c : tables)
        if (c.held) {
            // A table the branch cut meanwhile may refuse what the close writes: that is no error
            // of the intake's.
            guardedStep([&] { c.held.reset(); });
            c.held.reset();
        }
}

void LooseCopies::remove() {
    release();
    const std::string name = withoutSlash(work);
    const std::size_t cut = name.find_last_of('\\');
    if (cut == std::string::npos) return;
    std::error_code ec;
    const os::HeldFolder parent = os::HeldFolder::openName(name.substr(0, cut), ec);
    if (parent.isOpen()) parent.removeTree(name.substr(cut + 1), ec);
}

LooseCopies holdAndCopyLoose(const std::string& from, const std::string& work, IntakeBound& bound) {
    LooseCopies out;
    out.work = work;
    // The work folder made afresh: a copy a broken intake left is never taken for this one.
    const std::string workName = withoutSlash(work);
    const std::string parent = workName.substr(0, workName.find_last_of('\\') + 1);
    const std::string leaf = workName.substr(workName.find_last_of('\\') + 1);
    std::error_code ec;
    const os::HeldFolder parentHeld = os::HeldFolder::openName(withoutSlash(parent), ec);
    if (!parentHeld.isOpen() || !parentHeld.removeTree(leaf, ec) || !parentHeld.makeFolder(leaf, ec)) {
        out.stop = std::make_exception_ptr(OthersTableBeyond{work, "die Arbeitskopie kann nicht angelegt werden"});
        return out;
    }
    const os::HeldFolder target = parentHeld.folder(leaf, ec);
    const os::HeldFolder source = os::HeldFolder::openName(withoutSlash(from), ec);
    // Each table held in the lowest free work area and taken out of it at once: the caller's areas
    // are never touched, and the selection goes back to the one the caller had.
    const int selected = table::areas().selected();
    struct SelectBack {
        int area;
        ~SelectBack() { table::areas().select(area); }
    } selectBack{selected};
    for (const auto& [tname, base] : mergePairs()) {
        const std::string file = from + tname + ".dbf";
        if (!os::exists(file)) continue;
        LooseCopy c;
        int area = 0;
        c.name = tname;
        c.base = base;
        c.file = file;
        // Refused for this intake: let go at once, nothing written into it; the next table is held.
        const auto refuse = [&](const std::string& fault, bool changed = false) {
            c.fault = fault;
            c.changed = changed;
            if (c.held) guardedStep([&] { c.held.reset(); });
            c.held.reset();
            out.tables.push_back(std::move(c));
        };
        try {
            if (!target.isOpen() || !source.isOpen())
                throw OthersTableBeyond{file, "die Arbeitskopie kann nicht angelegt werden"};
            // Looked at by its name first, for the early notice; the hold then opens it only as a
            // regular file of the folder.
            struct stat st {};
            const auto resolved = os::tryResolvePath(file);
            if (!resolved || ::lstat(resolved->c_str(), &st) != 0 || !S_ISREG(st.st_mode))
                throw OthersTableBeyond{file, kNoPlainFile};
            // Held alone within the intake's one bound for all its waits. A table that does not open
            // (its header damaged) is refused whole by the walk, and the next one is held.
            area = table::areas().nextFree();
            if (area == 0) throw OthersTableBeyond{file, "es ist kein Arbeitsbereich frei"};
            bool held = false;
            if (const auto error =
                    guardedStep([&] { held = holdOthers(file, [&] { return holdOthersTable(area, from + c.name); }); })) {
                table::areas().close(area);
                c.fault = "beschädigt: " + error->description;
                out.tables.push_back(std::move(c));
                continue;
            }
            if (!held) throw OthersTableHeld{file};
            c.held = table::areas().detach(area);
            area = 0;
            table::Table& t = *c.held;
            // Counted once: its header's count, which the file must hold (one cut short is refused
            // for this intake), within what is left of the bound (one past it waits for the next).
            c.records = t.lastRec();
            if (t.bytesFor(c.records) > t.fileBytes()) {
                refuse("ihr Kopf zählt " + std::to_string(c.records) + " Sätze, die Datei hält aber nur " +
                       std::to_string(t.fileBytes()) + " Bytes");
                continue;
            }
            if (const auto beyond = othersTableBeyond(t, bound.left())) throw OthersTableBeyond{file, *beyond};
            const auto paths = t.filePaths();
            const std::string tableName = paths.at(0).filename().string();
            bool memo = false;
            for (int i = 1; i <= t.fieldCount(); ++i) memo = memo || t.field(i).type == 'M';
            const std::string memoName = memo && paths.size() > 1 ? paths.at(1).filename().string() : std::string();
            // Copied as counted, through the descriptors of the hold: what lies at the name from now
            // on, and what the branch writes there, is never read.
            if (beforeOthersTableOpened) beforeOthersTableOpened(file);
            OthersTableFiles files;
            files.table = t.heldTableFile();
            files.memo = memoName.empty() ? -1 : t.heldMemoFile();
            files.tableName = tableName;
            files.memoName = memoName;
            files.records = c.records;
            const std::string copyName = tname + ".dbf";
            const OthersTableCopy copied =
                copyOthersTable(files, target, copyName, memoName.empty() ? std::string() : tname + ".dbt", bound.left());
            bound.take(copied.read());
            if (copied.beyond)
                throw OthersTableBeyond{copied.textBytes > 0 && !memoName.empty() ? programPathOf(paths.at(1)) : file,
                                        copied.fault};
            if (!copied.fault.empty()) {
                refuse(copied.fault, copied.changed);
                continue;
            }
            // Another file put at its name meanwhile: what was copied is no longer the branch's table
            // there, and no mark goes into the one held.
            if (!stillAtItsName(source, tableName, files.table) ||
                (!memoName.empty() && files.memo >= 0 && !stillAtItsName(source, memoName, files.memo))) {
                refuse("sie wurde durch eine andere Datei ersetzt, während sie gehalten wurde", true);
                continue;
            }
            c.bytes = copied.read();
            c.tableSeen = copied.tableSeen;
            c.memoSeen = copied.memoSeen;
            c.copy = work + copyName;
            // The texts checked before the merge: a table whose texts do not fit is refused now.
            if (const auto fault = copiedTextsFault(c.copy)) {
                refuse(*fault);
                continue;
            }
            c.textsChecked = true;
            out.tables.push_back(std::move(c));
        } catch (const OthersTableHeld&) {
            out.stop = std::current_exception();
            break;
        } catch (const OthersTableBeyond&) {
            if (area > 0) table::areas().close(area);
            if (c.held) guardedStep([&] { c.held.reset(); });
            out.stop = std::current_exception();
            break;
        }
    }
    return out;
}

}  // namespace qvrx::exchange::merging
