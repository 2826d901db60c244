// Numbered sets: the one home of writing, reading and checking the sets the offices exchange,
// and of the numbers each office keeps of them (contract/sets.md).
//
// A set is a folder named by its sender's running number, "S" + six digits ("S000007"), holding
// the transfer file set (transferFileSet(), format unchanged) and the manifest "SATZ.TXT", written
// last: the sender's system number, the running number, the day it was made, and per file its
// byte size, its record count (tables) and an FNV-1a 64 checksum of its bytes. A set is written
// under a temporary name ("~S000007", never taken for a set) as regular files inside that folder,
// checked against its manifest and made visible by one rename of the folder; a temporary folder
// left by a move broken off is removed and the move done again. A reader takes only whole sets:
// the manifest names every file of the transfer file set, the folder holds those files and the
// manifest and nothing else, each a regular file of one name, and every file matches it. Every
// step in a set's folder and its parent is made through the folder held open (os/heldfolder.h).
//
// This header is the door the rest of the program uses. Its code lies in files of one concept each,
// which share sets_internal.h alone: a set's name, its manifest and its check (sets.cpp); making,
// copying, sealing and removing a set (sets_placing.cpp); the numbers an office keeps, the walk
// through a sender's sets and the notes in an exchange folder (sets_numbers.cpp).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvrx::exchange {

class IntakeBound;

inline constexpr std::string_view kManifestName = "SATZ.TXT";
// The record of the last set merged, which a receiver leaves for the sender: a branch in its
// exchange folder ("T:\XOTR\<code>\", the head office's sets it merged), the head office in the
// branch's pickup folder ("T:\XOTR\<code>\OB\", the branch's sets it merged).
inline constexpr std::string_view kMergedRecordName = "GEMISCHT.TXT";
// The office's own numbers, in "TTFL\" of its data directory.
inline constexpr std::string_view kSetNumbersName = "TTFL\\SAETZE.TXT";
// The folders in which an office keeps the sets it made until the receivers recorded them:
// "AUSGANG\" of the branch's installation folder or of the head office's data directory.
inline constexpr std::string_view kOutboxName = "AUSGANG\\";
// How long the head office keeps a set after every branch recorded it merged (a branch restored
// from a backup gets it again from there).
inline constexpr int kKeepDays = 92;
// The key under which a branch keeps the last head-office set it merged: a branch takes sets only
// from its pickup folder, and they are all the head office's, whatever system number it has.
inline constexpr int kFromHeadOffice = 0;

// "S000007".
std::string setFolderName(int number);
// The number of a set folder's name ("S000007" -> 7, either case), nullopt for any other name.
std::optional<int> setNumberOfName(std::string_view name);
// The numbers of the visible sets in `folder` (with a trailing backslash), ascending.
std::vector<int> setsIn(const std::string& folder);
// The most entries the head office looks at in a branch's folder at one intake (its sets, its loose
// tables and notes, far fewer): a folder holding more is left for the next intake unread.
inline constexpr std::size_t kMostFolderEntries = 2000;
// True when `folder` (with a trailing backslash) holds more than `most` entries; listed no further.
bool holdsMoreThan(const std::string& folder, std::size_t most);
// The bytes of the loose transfer tables (transferTables(); their memo files cost the texts their
// records name, counted as they are copied) lying in `folder` (with a trailing backslash), as the
// folder's listing gives their sizes, nothing opened or read.
std::uint64_t looseBytesIn(const std::string& folder);

// What a set's check found: whole (the manifest and every file as it names them), its sender
// and number from the manifest, and else what is wrong, in German.
struct SetCheck {
    bool whole = false;
    int sender = 0;
    int number = 0;
    std::string madeOn;  // "yyyymmdd"
    std::string fault;
    // The sender marked the set as a replacement made from its record of everything it sent
    // (`ABSCHRIFT`): the sender's word, but one with the set it speaks of.
    bool replacement = false;
    // The series of numbers the set belongs to (`FOLGE=<identity>;AB=<first number>`): the head
    // office begins a new one where a branch holds numbers of it as merged that it cannot vouch
    // for (it was restored from a backup, or the branch's record is wrong). Empty: the series
    // every office began with.
    std::string series;
    int seriesFrom = 0;
    // The manifest carries a check value (`PRUEFWERT=`); whether it matches is provenOwnSet()'s.
    bool checkValue = false;
};
// Checks the set folder `set` (with a trailing backslash) against its manifest.
SetCheck checkSet(const std::string& set);
// What the manifest of `set` says (sender, number, day, marks), without checking a file of it:
// `whole` stays false; `number` is 0 when the manifest does not read.
SetCheck readSetManifest(const std::string& set);

// The most bytes a set another office wrote may hold (its files together, as its manifest gives
// them and as they lie): a larger one is refused whole before anything of it is read or copied.
inline constexpr std::uint64_t kLongestSetBytes = 512ull * 1024 * 1024;
// Why the set `set` is refused for its size ("er ist mit ... Bytes größer als ..."), "" when it is
// not larger than kLongestSetBytes. Only the sizes are looked at, nothing is read.
std::string setTooLarge(const std::string& set);
// The bytes the manifest of `set` names for its files together (0 when it does not read): what a
// copy of it reads at most.
std::uint64_t setNamedBytes(const std::string& set);
// checkSet() of a set in a folder another office writes: one larger than kLongestSetBytes, or whose
// folder holds far more entries than a set, is refused (its `fault` setTooLarge()'s text) before a
// byte of a file of it is read, in the folder held open for the check. Every file of a set, in
// either check, is read no further than its manifest's size and one byte (a file grown since its
// size was taken is found longer, never read to its end). `readContent` false: the manifest and
// the files as they lie (names, kinds, sizes) alone, no byte of a file read: `whole` then says
// only that; the content is checked in the copy (copySet()).
SetCheck checkOthersSet(const std::string& set, bool readContent = true);

// What a set's manifest says beyond its files: the replacement mark, its series, and the key
// whose check value it carries (the head office's sets).
struct SetMarks {
    bool replacement = false;
    std::string series;
    int seriesFrom = 0;
    std::optional<std::array<unsigned char, 32>> key;
};
// True when the whole set `set` carries a check value that matches its content under the head
// office's key kept in `dataDir` (setproof.h): only the head office can have made it. A set
// without one (made before the key existed), with one that does not match, or with no key there
// is not provably the head office's.
bool provenOwnSet(const std::string& set, const std::string& dataDir);

// Makes set `number` of sender `sender` in `parent` (with a trailing backslash) from the loose
// transfer file set in `from`. True when the set stands there whole afterwards.
// A whole set already lying at its name counts as made only when it is the same set (the same
// sender, number, marks and files, byte for byte as far as the manifest tells): the redo of a
// move broken off. Anything else there is replaced.
bool makeSet(const std::string& from, const std::string& parent, int number, int sender,
             const SetMarks& marks = {});
// Copies the whole set folder `set` into `parent`, under the same name. True when the set stands
// there whole afterwards (also when the same set, the same manifest, stood there whole already:
// nothing is copied again; another set at its name is replaced).
// A set that is not whole is not copied. Each file is read no further than its manifest's size and
// one byte, and the copy is checked whole before it is placed: the set's content is read once, as
// it is copied. `othersSet`: a set in a folder another office writes, refused as checkOthersSet()
// refuses it before anything of it is read or copied.
// `why`, when given, gets what is wrong with a set that was not copied (the set's or its copy's
// fault, in the words of checkSet()).
// `bound` (a branch's set at the head office's intake): its tables are copied as copyOthersTable
// copies another office's table (otherscopy.h: each record checked to be one, of its memo files
// only the texts its records name, at their own blocks), within what the intake may still read,
// and the copy's memo files are checked by their size alone (their texts by the merge's check).
bool copySet(const std::string& set, const std::string& parent, bool othersSet = false, std::string* why = nullptr,
             IntakeBound* bound = nullptr);
// The copy of the whole set `set` in `parent` that a merge works on, so that the set itself is never
// written by the office that merges it: a copy of the same set (the same manifest) left there by
// a merge broken off is taken up again as it stands, with the marks that merge wrote; anything
// else under its name is replaced by a fresh copy. The copy's folder (with a trailing backslash),
// or nothing when it cannot be made.
// What tells the set in the folder `set` from every other set, also one of the same number: the
// check sum of its manifest's bytes (16 hex digits), "" when it has no manifest to read.
std::string setIdentity(const std::string& set);
std::optional<std::string> workCopyOf(const std::string& set, const std::string& parent, bool othersSet = false,
                                      std::string* why = nullptr, IntakeBound* bound = nullptr);
// True when every table of the loose transfer file set in `from` either is the whole set `set`'s
// copy of it (the same bytes as its manifest gives) or holds no record: emptying them loses no
// row the set lacks (a distribution broken off between placing its set and emptying its tables).
bool tablesHeldBySet(const std::string& from, const std::string& set);
// The same for the one transfer table `table` (a name of transferTables()) and, where it holds
// records, its memo file: checked by the emptying after the table's exclusive open, so that no
// row another workstation saves comes between the check and the emptying.
bool tableHeldBySet(const std::string& from, const std::string& set, const std::string& table);
// Writes the manifest of a set folder anew from the files it holds, its series and replacement mark
// kept (the fetched copy the branch
// adds its own transfer files to before it merges it).
bool sealSet(const std::string& set, int number, int sender);
// Removes a set folder (or a temporary one) with everything in it, through its parent folder held
// open and descriptors of its own; links in it are removed, never followed. True when it is gone.
bool removeSet(const std::string& set);
// Called after each file was written into a temporary set folder, before the set is checked
// (tests cut files short or break the move off with it).
extern std::function<void(const std::string& file)> afterSetFileWritten;

// The highest number a set's name can carry. A set is never numbered on from it: a folder of that
// number is no set the numbering made (a stray folder), and is passed over.
inline constexpr int kLastSetNumber = 999999;
// The numbers of the whole sets of `sender` in `folder` (with a trailing backslash) that the
// numbering made: each folder's name gives the number its manifest gives, below kLastSetNumber. A
// folder renamed by hand or of a far higher number (a stray folder) is none of them.
std::vector<int> numberedSetsOf(const std::string& folder, int sender);
// The number the next set an office makes takes: one above its last one made and above every set
// the numbering made lying in its outbox (with a trailing backslash), numberedSetsOf().
struct SetNumbers;
int nextSetNumber(const SetNumbers& numbers, const std::string& outbox, int sender);

// Where a walk of one sender's sets stopped: at the end, at a missing number (`number` the one
// missing), at a set that is not whole (`fault` says why) or that names another sender (`folder`:
// the number of the set folder's name, which a folder renamed by hand makes another one).
struct SetWalkStop {
    // Waits: `mergeOne` left the set for a later run (the intake's bound); nothing is wrong with it.
    enum Kind { End, Gap, NotWhole, OtherSender, Waits } kind = End;
    int number = 0;
    std::string fault;
    int folder = 0;
    // The folders passed over as no set (by their names' numbers): a folder whose manifest does
    // not read lying beyond the next number, or one at kLastSetNumber.
    std::vector<int> passedOver;
};
// The one walk of a receiver through one sender's sets in `folder` (with a trailing backslash), in
// the order of the numbers their manifests give (a folder whose manifest does not read counts by
// its name): a set at or below the number recorded under `key` is done and removed, never merged
// again; the next number, checked whole (when `sender` > 0: made by that sender, no larger than
// kLongestSetBytes, refused before it is read or copied, and checked by its files as they lie,
// its content left to the check of the copy `mergeOne` makes with workCopyOf()), is given to
// `mergeOne`, then recorded (numbers written into `dataDir`) and removed; a gap or a set that
// cannot be taken stops the walk, the later sets waiting with it. A folder that is no set (its
// manifest does not read and its name gives no number next in turn, or its number is
// kLastSetNumber) makes nothing wait: it is passed over and named in `passedOver`. `mergeOne` says
// whether it merged the set, could not (the walk stops there as at a set not whole, with its
// `fault`), or left it for a later run (the walk stops there, Waits).
enum class SetTaken { Merged, NotWhole, Waits };
SetWalkStop mergeSetsInOrder(const std::string& folder, int key, int sender, SetNumbers& numbers,
                             const std::string& dataDir,
                             const std::function<SetTaken(const std::string& set, std::string& fault)>& mergeOne);

// The numbers an office keeps: the last set it made, and per sender (system number) the last
// set it merged.
struct SetNumbers {
    int lastMade = 0;
    std::map<int, int> merged;
    // An office restored from a backup: its own changes saved before `ownLostBefore` (the moment
    // the restore was noticed, "yyyymmddhh:mm:ss") may have been lost here and are taken in again
    // when they come back from the head office; the stamp store, restored with the tables, passes
    // over those the backup held. Empty: none.
    std::string ownLostBefore;
    // How the file read: missing, whole (it ends with its end line "ENDE", written last), or
    // damaged (cut short, or written by an earlier version without the end line): a number of
    // a file cut at a byte may read lower than it was written (contract/formats.md, "The numbers
    // file `TTFL\SAETZE.TXT`"; contract/repairs.md, "The head office's numbers rebuilt").
    enum class Read { Missing, Whole, Damaged } read = Read::Missing;
    // The numbers this office passed over when it numbered on above a record another office left
    // (`UEBERSPRUNGEN=a-b`, first and last number passed over): no set of it bears them. Where the
    // receiver's record comes back below such a range, the sets made after it are numbered anew
    // to follow that record (contract/repairs.md, "A branch whose numbers the head office's
    // record contradicts").
    std::vector<std::pair<int, int>> skipped;
    // The series the office's own sets are numbered in now and the first number of it (`FOLGE=`,
    // the head office's; empty: the series every office began with), and per sender the series of
    // the last set merged of it (`FOLGE <sender>=`).
    std::string series;
    int seriesFrom = 0;
    std::map<int, std::string> mergedSeries;
    // Per branch (system number) the record of it that the head office began its series numbered now
    // above (`NEUE FOLGE <sender>=<record>`): that record, or one of that branch at or below it,
    // begins no other one (contract/repairs.md, "The head office begins a new series").
    std::map<int, int> seriesBegunAbove;
    // A set made whose transfer tables are not emptied yet (`LEEREN=`): a distribution or hand-over
    // broken off between placing its set and emptying the tables finishes that first (0: none).
    int toEmpty = 0;
    std::string seriesOf(int sender) const {
        auto it = mergedSeries.find(sender);
        return it == mergedSeries.end() ? std::string() : it->second;
    }
    int mergedOf(int sender) const {
        auto it = merged.find(sender);
        return it == merged.end() ? 0 : it->second;
    }
};
// Read from / written to kSetNumbersName in `dataDir` (with a trailing backslash); written
// through a temporary file and one rename. A missing file reads as all zero.
SetNumbers readSetNumbers(const std::string& dataDir);
bool writeSetNumbers(const std::string& dataDir, const SetNumbers& numbers);
// The longest note another office writes into an exchange folder (a number or a day and CR LF).
inline constexpr std::size_t kLongestNote = 100;
// A note in an exchange folder another office writes (`folder` with a trailing backslash:
// GEMISCHT.TXT, ABHOLEN.TXT, BUERO.TXT), read through the folder held open, only as a regular file
// there and never more than `limit` bytes and one: a longer one is not read, and the user is told.
// nullopt when it is missing, no regular file (a link, a pipe) or too long.
std::optional<std::string> readExchangeNote(const std::string& folder, std::string_view name,
                                            std::size_t limit = kLongestNote);
// The merged record (kMergedRecordName) in `folder`: the number, nullopt when there is none or
// it cannot be read as one (read by readExchangeNote()). Written through a temporary file and one
// rename.
std::optional<int> readMergedRecord(const std::string& folder);
// The series of the head office's sets the branch's record names (its second line, `FOLGE=`; an
// office of an earlier version reads the first line only), "" for none.
std::string readMergedRecordSeries(const std::string& folder);
bool writeMergedRecord(const std::string& folder, int number, const std::string& series = {});

// A series identity: the moment it began ("yyyymmddhhmmss", the office's clock) and four random
// hex digits, so that a later series compares greater. Empty: the first series.
std::string newSeriesIdentity();
// The record count a table file's header gives (its bytes 4 to 7, `head` at least 8 bytes long).
std::uint32_t headerRecordCount(const unsigned char* head);
// The receiver's side of a newer series (identity, first number) of the sets of `key` than the
// one it entered: one whose first number is next in turn or was merged already is entered, the
// numbers merged taken back to just below its first number (its sets are then taken as new), and
// the numbers written to `dataDir`. True when it was entered.
bool enterSeries(SetNumbers& numbers, int key, const std::optional<std::pair<std::string, int>>& newer,
                 const std::string& dataDir);
// True when `text` is a series identity as newSeriesIdentity() makes them.
bool wellFormedSeries(std::string_view text);
// True when the series `series` began at a moment after this office's clock now: no series this
// office began (a record naming it was written by someone else or is damaged).
bool seriesLiesAhead(std::string_view series);
// The number at or below which a receiver's record `recorded` in series `recordSeries` holds sets
// of the series now numbered (`series` from `seriesFrom`): all of it in the same series, else only
// what lies below the series' first number.
int recordedInSeries(int recorded, const std::string& recordSeries, const std::string& series, int seriesFrom);
// The newest series (and its first number) among the whole sets in `folder` newer than `than`;
// nullopt when none is.
std::optional<std::pair<std::string, int>> newerSeriesIn(const std::string& folder, const std::string& than);
// A warning is due from this number of an office's own sets on: the numbering ends at
// kLastSetNumber - 1.
inline constexpr int kWarnSetNumber = 990000;

}  // namespace qvrx::exchange
