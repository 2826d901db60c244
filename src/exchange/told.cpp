// What an exchange step passed over, told once (told.h): the one box of an intake, its details in
// the conflict log, and what the table engine passes over in another office's folder.
#include "exchange/told.h"

#include <algorithm>
#include <exception>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "exchange/conflictlog.h"
#include "exchange/merge_detail.h"
#include "exchange/tfiles.h"
#include "exchange/ui.h"
#include "platform/os/drives.h"
#include "platform/table/undolog.h"

namespace qvrx::exchange {

namespace {

// The intake under way: what it was told, in order, each text once, with its details.
struct Gathered {
    int depth = 0;
    std::string office;
    int system = 0;
    std::string logPath;
    // Per kind, in the order first told: its first text and how many texts of it came.
    struct Kind {
        std::string name, first;
        std::size_t count = 0;
    };
    std::vector<Kind> kinds;
    std::vector<std::string> texts;  // every text told, once
    std::vector<std::string> details;
};
Gathered& gathered() {
    static Gathered g;
    return g;
}

// Each detail one line of the conflict log: what it concerns ("*": the exchange itself), the
// office's code, and the text as the value passed over, sent by that office. A line already there
// is not written again.
void logDetails(const std::string& logPath, const std::string& office, int system, const std::vector<std::string>& details) {
    if (logPath.empty() || details.empty()) return;
    merging::ConflictLog log{logPath, {}, {}, {}};
    Stamp sender;
    sender.system = system;
    for (const std::string& d : details) logConflict(log, "*", office, "*", Stamp{}, Value(), sender, Value(d));
    try {
        merging::writeConflictLog(log);
    } catch (...) {
        // The box says it all; a log that cannot be written takes nothing from it.
    }
}

}  // namespace

void tellPassedOver(const std::string& text, const std::vector<std::string>& details, const std::string& kind) {
    Gathered& g = gathered();
    if (g.depth > 0) {
        if (std::find(g.texts.begin(), g.texts.end(), text) != g.texts.end()) return;
        g.texts.push_back(text);
        const std::string name = kind.empty() ? "\x01" + text : kind;
        auto k = std::find_if(g.kinds.begin(), g.kinds.end(), [&](const Gathered::Kind& x) { return x.name == name; });
        if (k == g.kinds.end()) k = g.kinds.insert(g.kinds.end(), Gathered::Kind{name, text, 0});
        ++k->count;
        for (const auto& d : details.empty() ? std::vector<std::string>{text} : details)
            if (std::find(g.details.begin(), g.details.end(), d) == g.details.end()) g.details.push_back(d);
        return;
    }
    exchangeUi().notice(text);
}

OneNotice::OneNotice(std::string office, int system, std::string logPath) {
    Gathered& g = gathered();
    if (g.depth++ > 0) return;
    outermost_ = true;
    uncaught_ = std::uncaught_exceptions();
    g.office = std::move(office);
    g.system = system;
    g.logPath = std::move(logPath);
    g.kinds.clear();
    g.texts.clear();
    g.details.clear();
}

OneNotice::~OneNotice() {
    Gathered& g = gathered();
    --g.depth;
    if (!outermost_) return;
    std::vector<Gathered::Kind> kinds = std::move(g.kinds);
    std::vector<std::string> details = std::move(g.details);
    g.kinds.clear();
    g.texts.clear();
    g.details.clear();
    if (kinds.empty()) return;
    // The details of what a branch left stand in the conflict log of the office that took it in.
    const bool logged = g.system > 0;
    if (logged) logDetails(g.logPath, g.office, g.system, details);
    // Each kind by its first text, the others of it counted; the kinds past the box's room counted.
    std::string box;
    std::size_t beyond = 0;  // the texts of the kinds the box has no room for
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        if (i >= kShownTexts) {
            beyond += kinds[i].count;
            continue;
        }
        box += (box.empty() ? "" : "\n") + kinds[i].first;
        if (kinds[i].count > 1) box += " (dazu " + std::to_string(kinds[i].count - 1) + " weitere dieser Art)";
    }
    if (beyond > 0) box += "\n... und " + std::to_string(beyond) + " weitere Meldungen.";
    // Where the box names fewer than the details, the conflict log names each of them.
    if (logged && details.size() > std::min(kinds.size(), kShownTexts))
        box += "\nAlle Meldungen zu Büro " + g.office + " stehen im Konfliktprotokoll " + g.logPath + ".";
    // An intake ended by an error tells the error; what it passed over stands in the log.
    if (std::uncaught_exceptions() > uncaught_) return;
    try {
        exchangeUi().notice(box);
    } catch (...) {
        // Left untold where the box cannot be shown.
    }
}

// The take-up of a merge step a kill left, and of a write step's journal, runs only where the
// program writes its own work: its data directory and its installation folder (and the folders its
// own merges wrote a log in). A log or a folder of journals found beside a table of any other
// folder (at the head office a branch's hand-over or pickup folder, whose files that branch
// writes) is never read or written: it is named and passed over. The head office's own writes
// into a branch's folder (the marks in its loose tables) are under the log of its data directory.
//
// What lies there is named once while it stands: a log or a folder of journals that changes is no
// new news (a branch that writes there without pause would bring a box at every look). An intake
// of a branch's folder gathers what it passed over and names it at its end, in one notice for the
// folder; a name told goes from the memory once the intake finds it gone, so that it is told again
// when it comes back.
namespace {

struct PassedOver {
    std::filesystem::path file;
    bool journals = false;
};
struct PassedOverNames {
    bool gathering = false;
    std::vector<PassedOver> gathered;
    std::set<std::string> told;  // the files named (as the host names them), while they stand
};
PassedOverNames& passedOverNames() {
    static PassedOverNames names;
    return names;
}

// "Im Verzeichnis T:\XOTR\DU\ von Büro DU liegen ... (SCHRITTE) und ein ... (stempel.und). ...": what
// lies in one folder, and that it is passed over.
std::string passedOverText(const std::filesystem::path& folderPath, const std::vector<PassedOver>& items) {
    const std::string office = officeFolderOf(folderPath / "x");
    std::string folder = programPathOf(folderPath);
    if (folder.empty() || folder.back() != '\\') folder += '\\';
    const std::string where = "Im Verzeichnis " + folder + (office.empty() ? std::string() : " von Büro " + office);
    std::vector<std::string> journals, logs;
    for (const PassedOver& p : items) (p.journals ? journals : logs).push_back(p.file.filename().string());
    const auto names = [](const std::vector<std::string>& list) {
        std::string out;
        for (const auto& n : list) out += (out.empty() ? "" : ", ") + n;
        return out;
    };
    if (!journals.empty() && !logs.empty())
        return where + " liegen Arbeitsschritte eines anderen Programms (" + names(journals) +
               ") und ein Änderungsprotokoll (" + names(logs) +
               "). Unterbrochene Arbeitsschritte und Änderungen werden nur in den eigenen Verzeichnissen "
               "zurückgenommen; sie werden übergangen, nichts davon wird ausgeführt.";
    if (!journals.empty())
        return where + " liegen Arbeitsschritte eines anderen Programms (" + names(journals) +
               "). Unterbrochene Arbeitsschritte werden nur in den eigenen Verzeichnissen zurückgenommen; sie werden "
               "übergangen, nichts davon wird ausgeführt.";
    return where + " liegt ein Änderungsprotokoll (" + names(logs) +
           "). Unterbrochene Änderungen werden nur in den eigenen Verzeichnissen zurückgenommen; es wird übergangen, "
           "nichts davon wird ausgeführt.";
}

}  // namespace

// Names what the table engine passed over, or gathers it for the end of the intake under way.
void passedOverFound(const std::filesystem::path& file, bool journals) {
    PassedOverNames& names = passedOverNames();
    if (names.told.count(file.lexically_normal().string())) return;
    if (names.gathering) {
        names.gathered.push_back(PassedOver{file, journals});
        return;
    }
    names.told.insert(file.lexically_normal().string());
    tellPassedOver(passedOverText(file.parent_path(), {PassedOver{file, journals}}));
}

namespace {
// Forgets what was told and is gone now, so that it is told again when it comes back.
void forgetGone() {
    std::erase_if(passedOverNames().told, [](const std::string& file) {
        struct stat st {};
        return ::lstat(file.c_str(), &st) != 0;
    });
}
}  // namespace

PassedOverGathered::PassedOverGathered(bool on) : on_(on) {
    if (!on_) return;
    forgetGone();
    passedOverNames().gathering = true;
}

PassedOverGathered::~PassedOverGathered() {
    if (!on_) return;
    PassedOverNames& names = passedOverNames();
    names.gathering = false;
    std::map<std::filesystem::path, std::vector<PassedOver>> byFolder;
    for (PassedOver& p : names.gathered) {
        auto& list = byFolder[p.file.parent_path()];
        const bool named = std::any_of(list.begin(), list.end(), [&](const PassedOver& q) { return q.file == p.file; });
        if (!named && names.told.insert(p.file.lexically_normal().string()).second) list.push_back(std::move(p));
    }
    names.gathered.clear();
    try {
        for (const auto& [folder, items] : byFolder)
            if (!items.empty()) tellPassedOver(passedOverText(folder, items));
    } catch (...) {
        // Left untold where the intake ends by an error the box cannot come after.
    }
    forgetGone();
}

namespace {

[[maybe_unused]] const bool takeUpInOwnFolders = [] {
    table::UndoLog::limitTakeUpAtOpen(
        {[] {
             std::vector<std::filesystem::path> out;
             // The folder itself is resolved, not a name inside it: a name that is not there
             // would have the whole folder listed for its spelling at every table's opening.
             for (const std::string& folder : {dataDirectory(), std::string(kInstallFolder)})
                 if (const auto p = os::tryResolvePath(folder))
                     out.push_back(p->has_filename() ? *p : p->parent_path());
             return out;
         },
         [](const std::filesystem::path& log) { passedOverFound(log, false); },
         [](const std::filesystem::path& journals) { passedOverFound(journals, true); }});
    return true;
}();

}  // namespace

}  // namespace qvrx::exchange
