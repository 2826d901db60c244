#include "exchange/pickupfolders.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "exchange/conflictlog.h"
#include "exchange/sets.h"
#include "exchange/tfiles.h"
#include "exchange/ui.h"
#include "platform/core/clock.h"
#include "platform/core/codepage.h"
#include "platform/core/dates.h"
#include "platform/core/text.h"
#include "platform/os/drives.h"
#include "platform/os/files.h"
#include "platform/os/heldfolder.h"

namespace qvrx::exchange {

namespace {

std::string pickupWithout(std::string folder) {
    while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
    return folder;
}

// What tells a folder from every other one made at its name: its inode and the moment it was made
// (where the file system tells it). A folder renamed away and another made in its place differs,
// whatever it holds; a link at the name is no folder. nullopt when it cannot be held open.
std::optional<std::string> folderIdentity(const std::string& folder) {
    std::error_code ec;
    const os::HeldFolder held = os::HeldFolder::openName(pickupWithout(folder), ec);
    if (!held.isOpen()) return std::nullopt;
    struct statx sx {};
    if (::statx(held.descriptor(), "", AT_EMPTY_PATH, STATX_INO | STATX_TYPE | STATX_BTIME, &sx) != 0 ||
        !S_ISDIR(sx.stx_mode))
        return std::nullopt;
    std::string id = std::to_string(sx.stx_ino);
    if (sx.stx_mask & STATX_BTIME)
        id += ";" + std::to_string(sx.stx_btime.tv_sec) + "." + std::to_string(sx.stx_btime.tv_nsec);
    return id;
}

// The marks as the head office keeps them ("DU=<identity>" per line, "ENDE" last); nullopt when it
// keeps none (or the file is no whole one).
std::optional<std::map<std::string, std::string>> readPickupMarks(const std::string& dataDir) {
    const auto text = os::readTextFile(dataDir + std::string(kPickupMarksName), cp::CodePage::Cp1252);
    if (!text || !text->ends_with("ENDE\r\n")) return std::nullopt;
    std::map<std::string, std::string> marks;
    for (const auto& line : splitLines(*text)) {
        const auto eq = line.find('=');
        if (eq != std::string::npos && eq > 0) marks[upper(line.substr(0, eq))] = line.substr(eq + 1);
    }
    return marks;
}

bool writePickupMarks(const std::string& dataDir, const std::map<std::string, std::string>& marks) {
    std::string text;
    for (const auto& [code, id] : marks) text += code + "=" + id + "\r\n";
    os::makeDirectory(dataDir + "TTFL");
    return os::replaceFile(dataDir + std::string(kPickupMarksName), text + "ENDE\r\n");
}

}  // namespace

std::string pickupFolderOf(const std::string& dataDir, const std::string& code) { return dataDir + code + "\\OB\\"; }

namespace {

// The owner of a folder held open, nullopt when it cannot be told.
std::optional<uid_t> ownerOf(const std::string& folder) {
    std::error_code ec;
    const os::HeldFolder held = os::HeldFolder::openName(pickupWithout(folder), ec);
    struct stat st {};
    if (!held.isOpen() || ::fstat(held.descriptor(), &st) != 0) return std::nullopt;
    return st.st_uid;
}

// A pickup folder standing where the head office keeps no mark of it: its own only where the share
// tells owners apart (what the branch hands over in its folder, its sets and its record
// GEMISCHT.TXT, is owned by another account than the head office's: the branch's) and the folder is
// owned by the head office's account, which no branch can make a folder under. The branch's
// account is the owner of its record, which it writes at every exchange; every set there must be
// that account's too. nullopt where the share cannot tell: the branch left no record yet,
// something it handed over is owned by the head office's account (a share that writes every file
// as one account), or a set there is owned by a third account the branch's cannot have made it
// under (an administrator's copy). Any other entry of the folder tells nothing of the branch's
// account: whoever put it there.
std::optional<bool> madeByHeadOffice(const std::string& dataDir, const std::string& code) {
    const auto pickupOwner = ownerOf(pickupFolderOf(dataDir, code));
    if (!pickupOwner) return false;
    const uid_t self = ::geteuid();
    if (*pickupOwner != self) return false;
    std::error_code ec;
    const os::HeldFolder branch = os::HeldFolder::openName(pickupWithout(dataDir + code), ec);
    if (!branch.isOpen()) return std::nullopt;
    // A few entries are enough to tell: the branch writes its record and its sets there.
    constexpr std::size_t kLookedAt = 64;
    std::optional<uid_t> recordOwner;
    std::vector<uid_t> setOwners;
    for (const auto& e : branch.list(kLookedAt, ec)) {
        const bool record = upper(e.name) == kMergedRecordName && e.kind == os::HeldFolder::Kind::File;
        const bool set = setNumberOfName(e.name).has_value() && e.kind == os::HeldFolder::Kind::Folder;
        if (!record && !set) continue;
        struct stat st {};
        if (::fstatat(branch.descriptor(), e.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid == self)
            return std::nullopt;
        if (record) recordOwner = st.st_uid;
        else setOwners.push_back(st.st_uid);
    }
    if (!recordOwner) return std::nullopt;
    for (const uid_t owner : setOwners)
        if (owner != *recordOwner) return std::nullopt;
    return true;
}

std::string codesText(const std::vector<std::string>& codes) {
    std::string out;
    for (const auto& c : codes) out += (out.empty() ? "" : ", ") + c;
    return out;
}

}  // namespace

namespace {
PickupFolders checkPickups(const std::string& dataDir, const std::vector<std::string>& codes, bool name,
                           bool mayTakeStanding) {
    PickupFolders out;
    auto& ui = exchangeUi();
    const auto kept = readPickupMarks(dataDir);
    std::map<std::string, std::string> marks = kept.value_or(std::map<std::string, std::string>{});
    bool changed = false;
    // The administrator's word that every pickup folder standing now is the head office's (after
    // checking the branches' rights and what lies in their folders): one file in the head office's
    // own data directory, which no branch writes, for every branch at once.
    const std::string settled = dataDir + std::string(kPickupsSettledName);
    const bool takeStanding = mayTakeStanding && os::isFile(settled);
    std::vector<std::string> unmarked, replaced;
    for (const auto& code : codes) {
        const std::string folder = pickupFolderOf(dataDir, code);
        const auto at = marks.find(upper(code));
        const auto path = os::tryResolvePath(pickupWithout(folder));
        std::error_code ec;
        const auto type = path ? std::filesystem::symlink_status(*path, ec).type() : std::filesystem::file_type::not_found;
        if (type != std::filesystem::file_type::not_found && type != std::filesystem::file_type::directory &&
            type != std::filesystem::file_type::symlink) {
            // A file at the folder's name: no pickup folder can be made there.
            out.notMade.push_back(code);
            continue;
        }
        if (type == std::filesystem::file_type::not_found) {
            // Missing: made by the head office and marked as its own.
            os::makeDirectory(pickupWithout(dataDir + code));
            const auto id = os::makeDirectory(pickupWithout(folder)) ? folderIdentity(folder) : std::nullopt;
            if (!id) {
                out.notMade.push_back(code);
                continue;
            }
            marks[upper(code)] = *id;
            changed = true;
            out.own.insert(code);
            continue;
        }
        const auto id = folderIdentity(folder);
        if (id && takeStanding) {
            marks[upper(code)] = *id;
            changed = true;
            out.own.insert(code);
            continue;
        }
        if (id && (!kept || at == marks.end())) {
            // No mark kept (the first run of a version that marks, a marks file without its end
            // line, a branch added since): the folder standing there is taken only where it can
            // be told the head office's; else it waits for the administrator, never taken unseen.
            if (madeByHeadOffice(dataDir, code).value_or(false)) {
                marks[upper(code)] = *id;
                changed = true;
                out.own.insert(code);
            } else {
                unmarked.push_back(code);
            }
            continue;
        }
        if (id && at != marks.end() && at->second == *id) {
            out.own.insert(code);
            continue;
        }
        replaced.push_back(code);
    }
    if (takeStanding) {
        // Done once: the file goes as soon as the marks stand written.
        if (!changed || writePickupMarks(dataDir, marks)) os::eraseFile(settled);
        return out;
    }
    // Every pickup folder marked stands there as another folder (more than one branch): the data
    // directory was put back with the branches' folders (a restore, a copy), which gives every
    // folder a new identity, or the branches' rights let them all replace theirs. The head office
    // cannot tell which: it distributes into none until the administrator settled it, in one step
    // (its sets wait in its outbox).
    std::size_t markedStanding = 0;
    for (const auto& code : codes)
        if (marks.count(upper(code)) && std::find(out.notMade.begin(), out.notMade.end(), code) == out.notMade.end() &&
            std::find(unmarked.begin(), unmarked.end(), code) == unmarked.end())
            ++markedStanding;
    out.restored = replaced.size() > 1 && replaced.size() == markedStanding;
    if (out.restored) {
        for (const auto& code : codes) out.own.erase(code);
        if (name)
            ui.notice("Die Abholverzeichnisse der Büros " + codesText(replaced) +
                      " sind alle nicht mehr die, die die Zentrale angelegt hat: das Datenverzeichnis wurde mit ihnen "
                      "aus einer Datensicherung zurückgespielt oder kopiert, oder die Büros haben ihre ersetzt. Die "
                      "Zentrale verteilt nichts, bis ein Administrator es geklärt hat: die Rechte der Büros prüfen "
                      "(jedes darf nur in seinem Verzeichnis " + dataDir + "<Büro>\\ schreiben und aus dessen "
                      "Unterverzeichnis OB\\ nur lesen), in jedem Abholverzeichnis nachsehen, dass dort nur "
                      "Übertragungssätze der Zentrale liegen, dann die leere Datei " + settled +
                      " anlegen. Die nächste Verteilung vermerkt die Abholverzeichnisse als die der Zentrale und "
                      "verteilt wieder.");
    } else if (name) {
        for (const auto& code : replaced) {
            const std::string folder = pickupFolderOf(dataDir, code);
            ui.notice(
                "Das Abholverzeichnis " + folder + " von Büro " + code +
                " ist nicht mehr das, das die Zentrale angelegt hat (es wurde ersetzt, umbenannt oder durch einen "
                "Verweis ersetzt). Die Zentrale legt nichts hinein und liest nichts daraus, bis ein Administrator es "
                "geklärt hat: die Rechte des Büros prüfen (es darf nur in " + dataDir + code +
                "\\ schreiben und aus " + folder + " lesen, nichts darin umbenennen), dann " + folder +
                " entfernen (seinen Inhalt vorher sichern, falls er gebraucht wird). Die nächste Verteilung legt es "
                "neu an und legt dort alle Übertragungssätze ab, die Büro " + code + " noch nicht eingegliedert hat.");
        }
    }
    if (name && !unmarked.empty())
        ui.notice("Die Abholverzeichnisse der Büros " + codesText(unmarked) +
                  " standen schon, bevor die Zentrale sie vermerkt hat, und es ist nicht festzustellen, ob sie sie "
                  "angelegt hat. Die Zentrale legt nichts hinein und liest nichts daraus, bis ein Administrator es "
                  "geklärt hat: die Rechte der Büros prüfen (jedes darf nur in seinem Verzeichnis " + dataDir +
                  "<Büro>\\ schreiben und aus dessen Unterverzeichnis OB\\ nur lesen), in jedem dieser "
                  "Abholverzeichnisse nachsehen, dass dort nur Übertragungssätze der Zentrale liegen, dann die leere "
                  "Datei " + settled + " anlegen. (Ein Abholverzeichnis, das ein Büro angelegt hat, vorher entfernen: "
                  "die Zentrale legt es dann selbst neu an.)");
    if (changed) writePickupMarks(dataDir, marks);
    return out;
}
}  // namespace

PickupFolders checkPickupFolders(const std::string& dataDir, const std::vector<std::string>& codes, bool name) {
    return checkPickups(dataDir, codes, name, true);
}

bool pickupIsOwn(const std::string& dataDir, const std::string& code) {
    // The administrator's word is taken by the check of every branch's folder, never by one alone.
    return checkPickups(dataDir, {code}, false, false).isOwn(code);
}

std::optional<int> ownMergedRecord(const std::string& dataDir, const std::string& code) {
    return readMergedRecord(dataDir + std::string(kOwnMergedName) + upper(code) + "\\");
}

bool writeOwnMergedRecord(const std::string& dataDir, const std::string& code, int number) {
    const std::string own = dataDir + std::string(kOwnMergedName) + upper(code) + "\\";
    os::makeDirectory(dataDir + "TTFL");
    os::makeDirectory(pickupWithout(dataDir + std::string(kOwnMergedName)));
    os::makeDirectory(pickupWithout(own));
    return writeMergedRecord(own, number);
}

void recordMergedFromBranch(const std::string& dataDir, const std::string& client, int number) {
    std::string code = pickupWithout(client);
    code = code.substr(code.find_last_of("\\:/") + 1);
    const std::string own = dataDir + std::string(kOwnMergedName) + upper(code) + "\\";
    if (!writeOwnMergedRecord(dataDir, code, number))
        exchangeUi().notice("Der Vermerk der Zentrale über die eingegliederten Übertragungssätze von Büro " + code +
                            " konnte nicht in " + own + " geschrieben werden!");
    // The copy for a branch that reads it: at the head office only into the pickup folder it made;
    // a branch's folder on a stick gets it in its own pickup folder, as ever.
    if (upper(withBackslash(client)) != upper(dataDir + code + "\\")) {
        os::makeDirectory(client + "OB");
        writeMergedRecord(withBackslash(client) + "OB\\", number);
    } else if (pickupIsOwn(dataDir, code)) {
        writeMergedRecord(pickupFolderOf(dataDir, code), number);
    }
}

int dropSetsPastKeeping(const std::string& folder, const SetNumbers& numbers) {
    int dropped = 0;
    for (int n : setsIn(folder)) {
        if (n >= kLastSetNumber) continue;
        const std::string set = folder + setFolderName(n) + "\\";
        const SetCheck m = readSetManifest(set);
        if (!m.number) continue;
        const Date made = dateFromDtos(m.madeOn);
        const bool past = !made.empty() && dayDifference(clock::today(), made) > kKeepDays;
        // A set of an earlier series under a number of the series numbered now is a leftover of
        // that series no branch takes any more.
        const bool leftover = !numbers.series.empty() && n >= numbers.seriesFrom && m.series < numbers.series;
        if ((past || leftover) && removeSet(set) && past) dropped = std::max(dropped, m.number);
    }
    return dropped;
}

int noteSetsPastKeeping(const std::string& dataDir, int dropped) {
    const std::string file = dataDir + "TTFL\\VERFALLEN.TXT";
    int noted = 0;
    if (const auto text = os::readTextFile(file, cp::CodePage::Cp1252)) {
        const std::string n = allTrim(splitLines(*text).empty() ? std::string() : splitLines(*text).front());
        if (!n.empty() && n.size() <= 6 && std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; }))
            noted = std::stoi(n);
    }
    if (dropped > noted && dropped < kLastSetNumber) {
        os::makeDirectory(dataDir + "TTFL");
        os::replaceFile(file, std::to_string(dropped) + "\r\n");
        noted = dropped;
    }
    return noted;
}

void nameBranchesHoldingBack(const std::vector<std::pair<std::string, int>>& recorded, int dropped) {
    std::string who;
    int from = 0;
    for (const auto& [code, record] : recorded)
        if (record < dropped) {
            who += (who.empty() ? "" : ", ") + code + " (vermerkt bis Nr. " + std::to_string(record) + ")";
            from = from == 0 ? record + 1 : std::min(from, record + 1);
        }
    if (who.empty()) return;
    exchangeUi().notice("Diese Büros halten die Übertragungssätze der Zentrale zurück: " + who +
                        ". Sie haben die Sätze ab Nr. " + std::to_string(from) + " nicht als eingegliedert vermerkt; "
                        "die Zentrale bewahrt ihre Sätze nicht länger als " + std::to_string(kKeepDays) +
                        " Tage auf. Ein solches Büro erhält bei seinem nächsten Austausch an ihrer Stelle eine "
                        "Abschrift aller Übertragungen der Zentrale. Bitte prüfen, ob es noch austauscht.");
}

}  // namespace qvrx::exchange
