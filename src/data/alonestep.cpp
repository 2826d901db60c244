// One write step of a routine that holds its tables alone, over the folder's undo log, and the
// pack in place such a step makes (see alonestep.h).
#include "data/alonestep.h"

#include <dirent.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "data/opener.h"
#include "data/packing.h"
#include "data/stepwait.h"
#include "platform/os/drives.h"
#include "platform/os/file.h"
#include "platform/os/files.h"
#include "platform/os/holdermark.h"
#include "platform/os/writeinside.h"
#include "platform/table/writestep.h"
#include "platform/table/faults.h"
#include "platform/table/table.h"
#include "platform/table/undolog.h"
#include "platform/table/workareas.h"
#include "platform/core/text.h"
#include "platform/core/value.h"

namespace qvrx::data {

namespace {

thread_local AloneStep* gAloneStep = nullptr;

// Whether another process holds the log at `log` as its writer (a merge under way): its first
// byte is tried without waiting. The log's own constructor waits for that byte without a limit,
// so a step begins only when it is free.
bool logHeldElsewhere(const std::filesystem::path& log) {
    std::error_code ec;
    const int fd = os::openWritableInside(log, os::Disposition::OpenExisting, ec);
    if (fd < 0) return false;
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    bool held = false;
    for (;;) {
        if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) break;
        if (errno == EINTR) continue;
        held = true;
        break;
    }
    ::close(fd);  // its lock goes with it
    return held;
}

std::filesystem::path resolved(const std::string& file) { return os::resolvePath(file); }

// The holder's note beside a log: "<routine>\n<workstation>\n".
std::filesystem::path notePath(const std::filesystem::path& log) {
    return log.parent_path() / (log.filename().string() + ".wer");
}

// Written in place (its readers test the lock of this very file) under its lock; -1 when it
// cannot be made (the refusal text then names no holder).
int writeNote(const std::filesystem::path& log, const std::string& routine) {
    std::error_code ec;
    const int fd = os::openWritableInside(notePath(log), os::Disposition::OpenOrCreate, ec);
    if (fd < 0) return -1;
    if (!os::takeHolderMark(fd)) {
        ::close(fd);
        return -1;
    }
    const std::string text = routine + "\n" + workstationName() + "\n";
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, text.data(), text.size(), 0) != ssize_t(text.size())) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The note's routine and workstation while its writer holds it; nullopt for a note left by a
// holder that is gone.
std::optional<std::pair<std::string, std::string>> currentNote(const std::filesystem::path& log) {
    const int fd = ::open(notePath(log).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::optional<std::pair<std::string, std::string>> note;
    if (os::holderMarkHeldElsewhere(fd)) {
        char buf[512];
        const ssize_t n = ::pread(fd, buf, sizeof buf, 0);
        const std::string text(buf, n > 0 ? std::size_t(n) : 0);
        const auto nl = text.find('\n');
        if (nl != std::string::npos) {
            const auto end = text.find('\n', nl + 1);
            note.emplace(text.substr(0, nl), text.substr(nl + 1, end == std::string::npos ? std::string::npos : end - nl - 1));
        }
    }
    ::close(fd);
    return note;
}

}  // namespace

std::unique_ptr<AloneStep> AloneStep::begin(const std::string& folder, const std::string& routine) {
    const std::filesystem::path log = mergeUndoLogPath(folder);
    std::unique_ptr<AloneStep> step(new AloneStep());
    step->path_ = log;
    // A step of the same folder under way on this thread takes this one in.
    for (AloneStep* s = gAloneStep; s; s = s->outer_) {
        if (s->path_ == log) {
            step->log_ = s->log_;
            step->joined_ = true;
            step->began_ = s->began_;
            step->routine_ = s->routine_;
            step->outer_ = gAloneStep;
            gAloneStep = step.get();
            return step;
        }
    }
    if (logHeldElsewhere(log)) return nullptr;
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    step->began_ = std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
    step->routine_ = routine;
    step->own_ = std::make_unique<table::UndoLog>(log);
    step->log_ = step->own_.get();
    step->noteFd_ = writeNote(log, routine);
    step->outer_ = gAloneStep;
    gAloneStep = step.get();
    return step;
}

AloneStep::~AloneStep() {
    if (gAloneStep == this) gAloneStep = outer_;
    const bool committed = joined_ || !own_ || !own_->pending();
    {
        struct DropNote {
            int fd;
            ~DropNote() {
                if (fd >= 0) ::close(fd);  // its lock goes with it; the log is given free after it
            }
        } dropNote{noteFd_};
        if (!committed) {
            // Broken off before it was done: the tables it wrote are closed, then the step is put
            // back as a take-up after a kill would put it back. A failure here leaves the log to
            // the next opening of a table of the folder.
            try {
                table::areas().closeAll();
            } catch (...) {
            }
            try {
                own_->rollBack();
            } catch (...) {
            }
        }
    }
    // The outermost step has let go of the log: what was kept for after it is told now. A step
    // inside another leaves that to the outer one's end, which clears the marks of both when this
    // one was taken back.
    if (joined_) return;
    if (!outer_) own_.reset();
    // Stored: a try again of the routine after giving way no longer carries its first start.
    if (committed && committed_) table::WriteStep::Wait::stored(routine_);
    try {
        // Ended without its commit, or with something written after it, the step was taken back.
        stepEnded(committed && committed_);
    } catch (...) {
    }
}

void AloneStep::watch(const table::Table& t) { log_->watch(t); }

void AloneStep::saveFile(const std::string& file) {
    // A file outside the log's folder could not be put back: the step refuses it.
    if (!log_->saveFile(resolved(file)))
        throw std::system_error(std::make_error_code(std::errc::invalid_argument), "Datei außerhalb des Ordners: " + file);
}

bool AloneStep::copyFile(const std::string& from, const std::string& to) {
    saveFile(to);
    // os::copyFile writes the copy under this name beside the target and renames it then.
    saveFile(to + ".~kopie");
    std::error_code ec;
    return os::copyFile(from, to, &ec);
}

void AloneStep::writeFile(const std::string& file, const std::string& bytes) {
    saveFile(file);
    // os::replaceFile writes the bytes under this name beside the file and renames it then.
    saveFile(file + ".~neu");
    std::error_code ec;
    if (!os::replaceFile(file, bytes, &ec)) throw std::system_error(ec, file);
}

bool AloneStep::watchTableFiles(const std::filesystem::path& tableFile) {
    auto t = table::Table::open(tableFile, table::OpenMode::Exclusive);
    if (!t) return false;
    log_->watch(*t);
    t->close();
    return true;
}

void AloneStep::writeAt(os::File& f, std::uint64_t offset, const char* bytes, std::size_t n) {
    table::faults::step("step write");
    table::UndoLog::beforeWrite(f, offset, n);
    f.writeAt(offset, bytes, n);
}

void AloneStep::truncate(os::File& f, std::uint64_t size) {
    if (f.size() <= size) return;
    table::faults::step("step length");
    table::UndoLog::beforeTruncate(f, size);
    f.truncate(size);
}

void AloneStep::commit() {
    if (!joined_) log_->commit();
    committed_ = true;
}

bool AloneStep::pending() const { return log_->pending(); }

AloneStep* currentAloneStep() { return gAloneStep; }

void watchInStep(const table::Table& t) {
    if (gAloneStep) gAloneStep->watch(t);
}

std::string aloneStepHolder(const std::string& folder) {
    const auto note = currentNote(mergeUndoLogPath(folder));
    if (!note) return {};
    return (note->first.empty() ? std::string("einem Lauf") : "\"" + note->first + "\"") + (note->second.empty() ? " an einem anderen Arbeitsplatz" : " an Arbeitsplatz " + note->second);
}

std::string aloneStepOfProcess(const std::filesystem::path& file, long pid) {
    // A wait of this process is never held by its own step.
    if (pid == long(::getpid())) return {};
    // The holder's note of a log beside the file, or in the folder above (a folder of tables
    // below the data folder): whose first byte that process holds.
    for (const std::filesystem::path& folder : {file.parent_path(), file.parent_path().parent_path()}) {
        DIR* d = ::opendir(folder.c_str());
        if (!d) continue;
        std::vector<std::string> notes;
        while (dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name.size() > 8 && lower(name).ends_with(".und.wer")) notes.push_back(name);
        }
        ::closedir(d);
        for (const std::string& name : notes) {
            const std::filesystem::path log = folder / name.substr(0, name.size() - 4);
            const auto note = currentNote(log);
            if (!note) continue;
            os::File f;
            std::error_code ec;
            if (!f.open(notePath(log), os::Access::ReadOnly, os::Share::None, os::Disposition::OpenExisting, ec)) continue;
            try {
                const std::vector<long> holders = os::processesHoldingLock(f, 0, 1);
                if (std::find(holders.begin(), holders.end(), pid) == holders.end()) continue;
            } catch (...) {
                continue;
            }
            if (note->second.empty()) return {};
            return note->first.empty() ? note->second : note->second + " („" + note->first + "“)";
        }
    }
    return {};
}

std::string aloneStepBusyText(const std::string& folder, const std::string& done) {
    const std::string holder = aloneStepHolder(folder);
    const std::string held =
        holder.empty() ? "Die Daten werden gerade an einem anderen Arbeitsplatz von einem Abgleich mit den anderen "
                         "Geschäftsstellen oder vom Zurücknehmen eines abgebrochenen Laufs allein gehalten."
                       : "Die Daten werden gerade von " + holder + " allein gehalten.";
    return held + ";" + (done.empty() ? std::string("Es wurde nichts geändert.") : done) +
           ";Bitte nach dessen Ende noch einmal versuchen.";
}

std::string aloneStepBusyText() { return aloneStepBusyText(openerPath("")); }

std::unique_ptr<AloneStep> beginAloneStepOrTell(const std::string& folder, const std::string& routine,
                                                const std::function<void(const std::string&)>& tell,
                                                const std::string& done) {
    auto step = AloneStep::begin(folder, routine);
    if (!step) tell(aloneStepBusyText(folder, done));
    return step;
}

LogHolderNote::LogHolderNote(const std::string& folder, const std::string& routine)
    : fd_(writeNote(mergeUndoLogPath(folder), routine)) {}

LogHolderNote::~LogHolderNote() {
    if (fd_ >= 0) ::close(fd_);
}

bool makeTableWhole(const std::string& folder, const std::filesystem::path& path, const table::Structure& fields,
                    const std::function<void(table::Table&)>& fill) {
    // A table at the name is made anew: it goes first, so that the step only ever puts back a
    // table that was missing.
    std::error_code ec;
    std::filesystem::remove(path, ec);
    auto step = AloneStep::begin(folder, "Tabelle " + path.filename().string() + " anlegen");
    if (!step) return false;
    step->saveFile(path.string());
    table::Table::create(path, fields);
    auto t = table::Table::open(path, table::OpenMode::Exclusive);
    if (!t) return false;
    fill(*t);
    t->close();
    step->commit();
    return true;
}

void packInPlace(table::Table& t) {
    // A record is kept as its bytes; in a table with memo fields (whose bytes the engine does not
    // take whole) as its values, the notes written anew.
    bool memo = false;
    for (int i = 1; i <= t.fieldCount(); ++i) memo = memo || t.field(i).type == 'M';
    struct Kept {
        std::string bytes;
        std::vector<Value> values;
    };
    std::vector<Kept> kept;
    const std::uint32_t count = t.lastRec();
    for (std::uint32_t r = 1; r <= count; ++r) {
        t.goTo(r);
        if (t.deleted()) continue;
        Kept k;
        if (memo)
            for (int i = 1; i <= t.fieldCount(); ++i) k.values.push_back(t.get(i));
        else
            k.bytes = std::string(t.fieldBytes());
        kept.push_back(std::move(k));
    }
    if (kept.size() == count) return;  // nothing deleted: nothing to pack
    t.zapKeepingSpace();
    for (const Kept& k : kept) {
        t.appendBlank();
        if (memo)
            for (int i = 1; i <= int(k.values.size()); ++i) t.put(i, k.values[std::size_t(i - 1)]);
        else
            t.putFieldBytes(k.bytes);
    }
    t.commit();
    t.goTop();
}

}  // namespace qvrx::data
