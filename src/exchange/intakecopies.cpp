// A branch's loose transfer tables (a branch of an earlier version leaves them in its hand-over
// folder) read once, as they lay when counted. Each table is held alone (the bounded wait of the
// intake), counted with its memo file within what is left of the bytes its folder's listing gave
// before the intake began, and copied as counted into a folder of the head office's own
// (`TTFL\EINGANG\<code>\LOSE\`): the table's header and the records of its count, the memo file's
// bytes as it held them. Everything the intake reads of the table afterwards (its stamps ahead of
// the clock, its check, its walk, the triples it hands on) it reads from the copy, so nothing the
// branch changes after the count reaches the head office, and the branch's files are read once as
// counted (the records the head office marks once more, for its marks). The head office's marks of
// the triples it took or refused go into the held table by record number within the count, under
// the log of its data directory.
#include <algorithm>
#include <array>
#include <cerrno>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>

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

std::uint32_t u16At(const unsigned char* b) { return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8; }

// The copy of a table file (open as `fd`): its header's count set to the records of at most
// `records` that the bytes copied hold, their end mark behind them and nothing past it, so that the
// copy is a table of exactly the records counted (or fewer, where the file was shorter by then).
bool closeCountedCopy(int fd, std::uint32_t records) {
    std::array<unsigned char, 12> head{};
    struct stat st {};
    if (::pread(fd, head.data(), head.size(), 0) != ssize_t(head.size()) || ::fstat(fd, &st) != 0) return false;
    const std::uint64_t headerLength = u16At(&head[8]), recordLength = u16At(&head[10]);
    const std::uint64_t size = std::uint64_t(st.st_size);
    if (headerLength < 32 || recordLength == 0 || size < headerLength) return false;
    const std::uint32_t held = std::uint32_t(std::min<std::uint64_t>(records, (size - headerLength) / recordLength));
    const unsigned char count[4] = {static_cast<unsigned char>(held & 0xff), static_cast<unsigned char>(held >> 8 & 0xff),
                                    static_cast<unsigned char>(held >> 16 & 0xff), static_cast<unsigned char>(held >> 24 & 0xff)};
    const std::uint64_t end = headerLength + std::uint64_t(held) * recordLength;
    const char mark = '\x1a';
    return ::pwrite(fd, count, sizeof count, 4) == ssize_t(sizeof count) && ::pwrite(fd, &mark, 1, off_t(end)) == 1 &&
           ::ftruncate(fd, off_t(end + 1)) == 0;
}

// Copies the regular file `name` of the held folder `source` as the new file `as` of `target`, no
// more than `limit` bytes (one byte more is read where the file is longer: it tells nothing, and it
// is not written); a table file (`records` given) closed as a table of at most that many records.
// False with `plain` false where the name is no regular file of one name there (a link, a pipe, a
// folder), or on an error.
bool copyCounted(const os::HeldFolder& source, const std::string& name, const os::HeldFolder& target,
                 const std::string& as, std::uint64_t limit, std::optional<std::uint32_t> records, bool& plain) {
    plain = true;
    std::error_code ec;
    const int from = source.openForReading(name, ec);
    if (from < 0) {
        plain = ec != std::errc::too_many_symbolic_link_levels && ec != std::errc::not_supported &&
                ec != std::errc::is_a_directory;
        return false;
    }
    struct stat st {};
    if (::fstat(from, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
        plain = false;
        ::close(from);
        return false;
    }
    const int to = target.createNew(as, ec);
    if (to < 0) {
        ::close(from);
        return false;
    }
    bool ok = true;
    std::uint64_t written = 0;
    if (os::beforeOthersFileRead) os::beforeOthersFileRead(name);
    const std::int64_t total = os::readUpTo(from, limit, [&](const unsigned char* bytes, std::size_t n) {
        const std::size_t take = std::size_t(std::min<std::uint64_t>(n, limit - written));
        if (ok && take > 0) ok = os::writeCounted(to, bytes, take);
        written += take;
    });
    ::close(from);
    ok = ok && total >= 0 && (!records || closeCountedCopy(to, *records));
    ::close(to);
    return ok;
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

}  // namespace

LooseCopies::~LooseCopies() { release(); }

void LooseCopies::release() {
    for (auto& c : tables) c.held.reset();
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

LooseCopies holdAndCopyLoose(const std::string& from, const std::string& work, std::uint64_t bound) {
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
    std::uint64_t counted = 0;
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
            table::Table& t = *c.held;
            // Counted once: its header's count as it fits the file, and what is left of the bound.
            if (const auto beyond = othersTableBeyond(t, bound - std::min(bound, counted)))
                throw OthersTableBeyond{file, *beyond};
            c.records = t.lastRec();
            const std::uint64_t tableBytes = t.bytesFor(c.records);
            counted += t.fileBytes();
            const auto paths = t.filePaths();
            const std::string tableName = paths.at(0).filename().string();
            bool memo = false;
            for (int i = 1; i <= t.fieldCount(); ++i) memo = memo || t.field(i).type == 'M';
            std::uint64_t memoBytes = 0;
            std::string memoName;
            if (memo && paths.size() > 1) {
                memoName = paths.at(1).filename().string();
                // The memo file as it lies now, within what is left of the bound.
                std::error_code why;
                const int fd = source.openForReading(memoName, why);
                struct stat ms {};
                if (fd < 0 || ::fstat(fd, &ms) != 0 || !S_ISREG(ms.st_mode) || ms.st_nlink != 1) {
                    if (fd >= 0) ::close(fd);
                    throw OthersTableBeyond{programPathOf(paths.at(1)), kNoPlainFile};
                }
                ::close(fd);
                memoBytes = std::uint64_t(ms.st_size);
                const std::uint64_t left = bound - std::min(bound, counted);
                if (memoBytes > left)
                    throw OthersTableBeyond{programPathOf(paths.at(1)), "sie ist mit " + std::to_string(memoBytes) +
                                                                            " Bytes größer als die Grenze von " +
                                                                            std::to_string(left) + " Bytes"};
                counted += memoBytes;
            }
            c.bytes = tableBytes + memoBytes;
            // Copied as counted: what the branch writes there from now on is never read.
            if (beforeOthersTableOpened) beforeOthersTableOpened(file);
            bool plain = true;
            const std::string copyName = tname + ".dbf";
            if (!copyCounted(source, tableName, target, copyName, tableBytes, c.records, plain))
                throw OthersTableBeyond{file, plain ? "sie kann nicht kopiert werden" : kNoPlainFile};
            if (!memoName.empty() && !copyCounted(source, memoName, target, tname + ".dbt", memoBytes, std::nullopt, plain))
                throw OthersTableBeyond{programPathOf(paths.at(1)), plain ? "sie kann nicht kopiert werden" : kNoPlainFile};
            c.copy = work + copyName;
            out.tables.push_back(std::move(c));
        } catch (const OthersTableHeld&) {
            out.stop = std::current_exception();
            break;
        } catch (const OthersTableBeyond&) {
            if (area > 0) table::areas().close(area);
            out.stop = std::current_exception();
            break;
        }
    }
    return out;
}

}  // namespace qvrx::exchange::merging
