// The head office's side of the pickup folders (`T:\XOTR\<code>\OB\`): a branch can write its own
// folder `T:\XOTR\<code>\`, and with it, where its share gives more rights than it needs, rename
// its pickup folder away and make another. The head office therefore knows each pickup folder it
// made by a mark in its own data directory (`TTFL\ABHOLORT.TXT`: per branch the folder's identity
// on disk, its inode and the moment it was made), checks it at every intake and distribution, and
// writes nothing into a pickup folder and reads nothing from it that is not the one it made; such
// a folder is named with what the administrator does to settle it (contract/trust.md, "A pickup
// folder the head office did not make is neither written nor read"). Here too: the head office's
// own record of what it merged from each branch (`TTFL\GEMISCHT\`, contract/sets.md, "The record
// of what was merged travels back"), and how long a branch's sets are kept whatever the branch
// records (contract/sets.md, "No set of the head office is kept longer than 92 days").
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qvrx::exchange {

struct SetNumbers;

// The head office's marks of the pickup folders it made, in its data directory.
inline constexpr std::string_view kPickupMarksName = "TTFL\\ABHOLORT.TXT";
// The administrator's word that the pickup folders standing now are the head office's own (an
// empty file, removed once they are marked): after a restore of the data directory with the
// branches' folders, or where pickup folders stood before the head office kept marks.
inline constexpr std::string_view kPickupsSettledName = "TTFL\\ABHOLORT.NEU";
// The head office's own record of what it merged from each branch: `TTFL\GEMISCHT\<code>\GEMISCHT.TXT`.
inline constexpr std::string_view kOwnMergedName = "TTFL\\GEMISCHT\\";

// "T:\XOTR\DU\OB\".
std::string pickupFolderOf(const std::string& dataDir, const std::string& code);

// What the check of the pickup folders found: the codes whose pickup folder is the head office's
// own, and those whose folder could not be made.
struct PickupFolders {
    std::set<std::string> own;
    std::vector<std::string> notMade;
    // Every pickup folder marked stands there as another folder (a restore of the data directory
    // with the branches' folders): none is in `own`, so nothing is distributed into any of them
    // until the administrator settled it.
    bool restored = false;
    bool isOwn(const std::string& code) const { return own.count(code) > 0; }
};
// Every branch's pickup folder checked against the mark the head office keeps of it: a missing
// one is made (with its office folder) and marked (one that cannot be made, or a file at its name,
// is in `notMade`); one that is not the folder the head office made
// (another folder at its name, a link) is named when `name` is set, and left out of `own`; when
// every one marked is another (more than one), `restored` is set and they are named in one notice.
// A folder standing where the head office keeps no mark of it (the first run of a version that
// marks, a marks file without its end line, a backup from before it) is taken as its own only
// where it is owned by the head office's account on a share that tells owners apart; else it is
// named with what the administrator does, and left out. The administrator's file
// kPickupsSettledName marks every folder standing as the head office's, once.
PickupFolders checkPickupFolders(const std::string& dataDir, const std::vector<std::string>& codes, bool name);
// The same for one branch, without a word (the intake's writing of its record's copy).
bool pickupIsOwn(const std::string& dataDir, const std::string& code);

// The head office's record of the last set it merged from branch `code`, in its own data
// directory; nullopt when it holds none.
std::optional<int> ownMergedRecord(const std::string& dataDir, const std::string& code);
// The head office's own record alone written (false when it could not be).
bool writeOwnMergedRecord(const std::string& dataDir, const std::string& code, int number);
// Written after each intake of a branch (`client` its exchange folder): into the head office's
// own data directory, and a copy into the branch's pickup folder for branches that read it, only
// where that folder is the head office's own.
void recordMergedFromBranch(const std::string& dataDir, const std::string& client, int number);

// The distribution's clean-up of one pickup folder and of the outbox: a set made more than
// kKeepDays ago goes whatever the branch records (it is brought back by a replacement as after any
// loss); in the outbox too a set of an earlier series under a number of the series numbered now.
// Returns the highest number that went for its age (0 for none).
int dropSetsPastKeeping(const std::string& folder, const SetNumbers& numbers);
// The head office's note of the highest set of its own that went from its outbox for its age
// (`TTFL\VERFALLEN.TXT`), raised to `dropped`; the note as it stands afterwards.
int noteSetsPastKeeping(const std::string& dataDir, int dropped);
// The branches whose record (code -> number) lies below a set that went for its age (`dropped`,
// noteSetsPastKeeping()): the user is told which branch holds the head office's sets back.
void nameBranchesHoldingBack(const std::vector<std::pair<std::string, int>>& recorded, int dropped);

}  // namespace qvrx::exchange
