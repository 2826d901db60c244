// The exchange's own numbers settled where they were lost or contradict what the other office
// holds (contract/repairs.md, from "The head office's numbers rebuilt" on): a head office whose
// numbers file `TTFL\SAETZE.TXT` is missing or damaged rebuilds it from the sets and the records
// on both sides; a head office
// restored from a backup is known by its own sets in the branches' pickup folders above its own
// number, and a branch's record above it begins a new series of its sets; a branch keeps the sets
// the head office recorded a while, so that a head office that lost them gets them again, and
// numbers its sets anew where it had numbered on across a record the head office then put right;
// a key the head office had to make anew begins a new series above the sets it can no longer prove
// (contract/trust.md, "A key made anew is said"), and a branch's record at the last number names no
// set (contract/repairs.md, "The head office begins a new series").
// Nothing here drops a set.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "exchange/sets.h"

namespace qvrx::exchange {

// The head office's question to a branch whose record of the head office's sets lies above the
// head office's own number, in the branch's exchange folder ("T:\XOTR\DU\NACHFRAGE.TXT", the
// number doubted): the branch answers by writing its record anew at its next exchange and
// erasing the question.
inline constexpr std::string_view kQuestionName = "NACHFRAGE.TXT";
// Where a branch keeps its own sets the head office recorded as merged, `kKeepDays` long:
// "C:\XOTR\GESENDET\".
inline constexpr std::string_view kSentName = "GESENDET\\";

// The administrator's word, in the head office's data directory (which no branch writes), that a
// branch's record above what the head office can vouch for may begin a new series again: the head
// office was restored from a backup once more after it began a series for that record. The next
// intake or distribution lets every branch's record begin one again, removes the file and says so.
inline constexpr std::string_view kSeriesSettledName = "TTFL\\FOLGE.NEU";

// The branches the head office distributes to, by their folder names.
const std::vector<std::string>& branchCodes();

// The head office's numbers checked at every intake and distribution against the sets and records
// in its outbox and in the branches' folders (`dataDir` with a trailing backslash; `codes` the
// branches' folder names). A numbers file missing or damaged is rebuilt: the last set made from
// the highest set number found or recorded by any branch, each branch's merged number from the
// head office's own record of it in its data directory (pickupfolders.h); the user is told. Its
// own sets proven in a pickup folder it made, above its last set made and of the series counted
// now or a later one, tell of a head office restored from a backup: their own changes are taken in
// again and it numbers on above them. A branch's record above what the head office can vouch for
// never moves its numbering: the sets from the next number on go into a new series every branch
// takes as new (a record naming a series the head office never began, or the last number, is
// passed over). A set in a pickup folder that does not prove itself, or is larger than the bound,
// is named once. The user is told of each; nothing waits for an answer.
void settleHeadOfficeNumbers(const std::string& dataDir, const std::vector<std::string>& codes);

// A branch's side, at its connected exchange, before it makes and delivers its set: the head
// office's record of this branch's sets (`recorded`, from its pickup folder) against what the
// branch sent. Sets it keeps as recorded above that record go back into its outbox to be
// delivered again (the head office lost them); sets it made after numbering on across a range of
// numbers it never used are numbered anew to follow the record where the record lies below that
// range (the record it numbered on from was wrong). The user is told of either.
void settleOwnSets(int recorded, const std::string& E, const std::string& outbox, const std::string& kept,
                   SetNumbers& numbers);
// A set the head office recorded as merged goes from the outbox into the kept folder (a copy
// there first, checked whole); kept sets made more than kKeepDays ago go.
void keepRecordedSet(const std::string& set, const std::string& kept);
void dropOldKeptSets(const std::string& kept);
// The branch's answer to the head office's question: after its record was written, the question
// goes.
void answerQuestion(const std::string& E);

}  // namespace qvrx::exchange
