// Sets lost for good: a receiver waits for a set its sender no longer holds (removed from the
// outbox and the pickup or hand-over folder, or dropped after the days the head office keeps its
// sets before a branch was restored from an older backup). The sender sees the receiver's record
// of what it merged, finds the next set after it nowhere, and puts in its place a replacement set
// under the same number: a normal set (format unchanged) whose transfer tables hold every triple
// the office ever sent, kept as it made its sets (`TTFL\GESENDET\`). The receiver merges it like
// any other set: what it has seen already changes nothing, what the lost set carried (and every
// later set) is decided as ever, every loss logged; the numbering moves on past it. Both offices
// are told (contract/repairs.md, "A set lost for good is replaced", "A folder that is no set is
// named and passed over"; contract/sets.md, "Every office records what it sent").
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qvrx::exchange {

struct SetNumbers;

// The office's record of every set it sent, in "TTFL\" of its data directory: the transfer file
// set, each set's tables appended as it was made.
inline constexpr std::string_view kSentRecordName = "TTFL\\GESENDET\\";
// The note a sender leaves beside a replacement set (for an office of an earlier version) (in the branch's pickup folder, or the branch
// in its folder at the head office): its number, CR LF.
inline constexpr std::string_view kReplacementNoteName = "ABGLEICH.TXT";

// Adds the tables of the whole set `set` (with a trailing backslash) to the record of everything
// the office of `dataDir` sent. False when they could not be added whole (the record then lacks
// them; the user is told).
// Adding a set again that the record holds already changes nothing; an add broken off (a kill
// inside an append) is taken back before the set is added again.
bool keepSentSet(const std::string& set, const std::string& dataDir, int number);
// The number of the last set the record of `dataDir` holds whole, 0 for none known.
int lastSentSet(const std::string& dataDir);

// The head office's distribution, per branch (`code`, its pickup folder `pickup`, its record of the
// head office's sets merged `recorded`): the first set after the record that lies neither whole in
// the outbox nor in the pickup folder is lost; its replacement is made in the pickup folder under
// its number, the note left beside it, and the head office told. Returns the number replaced, 0
// for none.
int replaceLostHeadOfficeSet(const std::string& net, const std::string& outbox, const std::string& pickup,
                             const std::string& code, int recorded, const SetNumbers& numbers);

// A branch's connected exchange (its folder at the head office `E`, its outbox and installation
// folder `own`): the first own set after the head office's record that lies neither whole in the
// outbox nor in `E` is lost; its replacement is made in the outbox under its number (the hand-over
// copies it on), the note left in `E`, and the branch told. Returns the number replaced, 0 for none.
int replaceLostOwnSet(const std::string& E, const std::string& outbox, const std::string& own, const SetNumbers& numbers);

// The branch, after its fetch: the replacement the head office left in its pickup folder, fetched
// and not merged yet, is named to the user before the merge takes it in.
void tellReplacementFetched(const std::string& fetch, int merged);
// The number of the first whole set in `folder` (with a trailing backslash) that was made as a
// replacement (its manifest's mark), 0 for none. The note beside a replacement, which an office
// of an earlier version reads, is not taken for one.
int replacementNoted(const std::string& folder);
// The head office's intake of branch `code`: the note read before the walk (`noted`); the text the
// user is told when the walk merged that replacement (its number above `mergedBefore`, at or below
// `mergedAfter`), "" otherwise.
std::string replacementMergedText(const std::string& code, int noted, int mergedBefore, int mergedAfter);

// The folders of `folder` (with a trailing backslash) that a step passed over as no set, named to
// the user: "S" and digits that are no set's name, and those `passedOver` (their names' numbers).
void namePassedOver(const std::string& folder, const std::vector<int>& passedOver = {});

}  // namespace qvrx::exchange
