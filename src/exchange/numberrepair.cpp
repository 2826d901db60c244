#include "exchange/numberrepair.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "exchange/merge.h"
#include "exchange/snapshot.h"
#include "exchange/startup.h"
#include "exchange/tfiles.h"
#include "exchange/ui.h"
#include "platform/core/clock.h"
#include "platform/core/dates.h"
#include "platform/core/text.h"
#include "platform/os/files.h"

namespace qvrx::exchange {

namespace {

std::string folderOf(const std::string& dataDir, const std::string& code) { return dataDir + code + "\\"; }

std::string numbersList(const std::vector<std::pair<std::string, int>>& items) {
    std::string out;
    for (const auto& [code, n] : items) out += (out.empty() ? "" : ", ") + code + " ab Nr. " + std::to_string(n + 1);
    return out;
}

bool questionWaits(const std::string& folder) { return readExchangeNote(folder, kQuestionName).has_value(); }

}  // namespace

const std::vector<std::string>& branchCodes() {
    static const std::vector<std::string> codes = {"E", "DU", "GE"};
    return codes;
}

bool settleHeadOfficeNumbers(const std::string& dataDir, const std::vector<std::string>& codes) {
    auto& ui = exchangeUi();
    SetNumbers n = readSetNumbers(dataDir);
    const SetNumbers was = n;
    // The highest number of its own sets the head office still finds: in its outbox (counted as
    // the next number counts them) and, whole and made by it, in the branches' pickup folders
    // (anything else lying at a set's name there is replaced by the distribution).
    const int own = currentSystemNumber();
    int found = 0;
    // A stray folder in the outbox is no set: counted as the next number counts them.
    for (int k : numberedSetsOf(dataDir + std::string(kOutboxName), own)) found = std::max(found, k);
    std::map<int, std::string> ownInPickups;  // number -> a pickup folder's whole set of it
    for (const auto& code : codes)
        for (int k : setsIn(folderOf(dataDir, code) + "OB\\")) {
            const std::string set = folderOf(dataDir, code) + "OB\\" + setFolderName(k) + "\\";
            if (k >= kLastSetNumber || ownInPickups.count(k)) continue;
            if (const SetCheck c = checkSet(set); c.whole && c.sender == own && c.number == k) {
                ownInPickups[k] = set;
                found = std::max(found, k);
            }
        }

    if (n.read != SetNumbers::Read::Whole) {
        // The file is missing or cut short: every number it lost is taken from what lies on both
        // sides. Its own sets from the sets found and from each branch's record of the head
        // office's sets it merged; each branch's merged number from the head office's own record
        // of it, left in that branch's pickup folder at every intake. A number the file still
        // holds higher stays (a cut never makes a number higher).
        for (const auto& code : codes) found = std::max(found, readMergedRecord(folderOf(dataDir, code)).value_or(0));
        n.lastMade = std::max(n.lastMade, found);
        std::vector<std::pair<std::string, int>> branches;
        for (const auto& code : codes) {
            const int system = handOverOffice(folderOf(dataDir, code));
            if (system <= 0) continue;
            if (const auto copy = readMergedRecord(folderOf(dataDir, code) + "OB\\"); copy && *copy > n.mergedOf(system))
                n.merged[system] = *copy;
            branches.emplace_back(code, n.mergedOf(system));
        }
        const bool changed = n.lastMade != was.lastMade || n.merged != was.merged;
        if (n.read == SetNumbers::Read::Missing && !changed) return true;  // nothing exchanged yet
        n.read = SetNumbers::Read::Whole;
        writeSetNumbers(dataDir, n);
        if (changed)
            ui.notice("Die Satznummern der Zentrale (" + dataDir + std::string(kSetNumbersName) + ") " +
                      (was.read == SetNumbers::Read::Missing ? "fehlten" : "waren beschädigt") +
                      "; sie wurden aus den Übertragungssätzen und den Vermerken der Büros wiederhergestellt. "
                      "Die eigenen Übertragungssätze werden ab Nr. " + std::to_string(n.lastMade + 1) +
                      " weitergezählt, die der Büros eingegliedert: " + numbersList(branches) + ".");
        return true;
    }

    // A whole file, and sets of its own above its last number made lie whole in a branch's pickup
    // folder (which its backup did not hold): the head office was restored from a backup. Its
    // changes in those sets, lost here with the restore, are taken in again from a copy of each
    // (its own changes that none of its change logs holds, as a restored branch takes its own
    // back), and it numbers on above them.
    std::erase_if(ownInPickups, [&](const auto& entry) { return entry.first <= n.lastMade; });
    if (!ownInPickups.empty()) {
        const OwnChangesLost lost(dtos(clock::today()) + timeString(), dataDir);
        const std::string work = dataDir + "TTFL\\EINGANG\\ZENTRALE\\";
        os::makeDirectory(dataDir + "TTFL");
        os::makeDirectory(dataDir + "TTFL\\EINGANG");
        os::makeDirectory(dataDir + "TTFL\\EINGANG\\ZENTRALE");
        std::vector<int> missing;
        const int from = n.lastMade + 1, to = ownInPickups.rbegin()->first;
        const std::string outbox = dataDir + std::string(kOutboxName);
        os::makeDirectory(outbox);
        for (int k = from; k <= to; ++k) {
            const auto at = ownInPickups.find(k);
            // The set goes back into the outbox too (its copy there went with the restore), so
            // that the distribution still copies it to a branch whose pickup folder lacks it.
            if (at != ownInPickups.end()) copySet(at->second, outbox);
            const auto copy = at == ownInPickups.end() ? std::nullopt : workCopyOf(at->second, work);
            if (!copy) {
                missing.push_back(k);
                continue;
            }
            TTSERSAT(*copy, dataDir, lost);
            removeSet(*copy);
        }
        n.lastMade = to;
        writeSetNumbers(dataDir, n);
        std::string text = "Die Zentrale wurde aus einer Datensicherung zurückgespielt! Ihre Übertragungssätze Nr. " +
                           std::to_string(from) + " bis " + std::to_string(to) +
                           " lagen noch in den Abholverzeichnissen; ihre eigenen Änderungen daraus wurden wieder "
                           "eingegliedert";
        if (!missing.empty()) {
            text += ", außer aus Nr.";
            for (int k : missing) text += " " + std::to_string(k);
            text += " (in keinem Abholverzeichnis mehr)";
        }
        text += ". Die eigenen Übertragungssätze werden ab Nr. " + std::to_string(n.lastMade + 1) +
                " weitergezählt; die Büros übergeben ihre Sätze erneut, die die Zentrale seit der Datensicherung "
                "eingegliedert hatte.";
        ui.notice(text);
    }

    // A whole file: a branch's record of the head office's sets above what the head office made
    // is either a head office restored from a backup (it made and sent those sets, then lost
    // them with the restore) or a record that is wrong. It asks that branch: the branch writes
    // its record anew at its next exchange and erases the question. A record that still stands
    // above then is believed; until the answer no new set is made, so that no number the branch
    // holds as merged is made again.
    const int made = std::max(n.lastMade, found);
    bool waiting = false;
    int above = 0;
    std::vector<std::string> confirmedBy;
    std::vector<std::pair<std::string, int>> askedNow;
    for (const auto& code : codes) {
        const std::string folder = folderOf(dataDir, code);
        const int system = handOverOffice(folder);
        if (system <= 0) continue;
        const int record = readMergedRecord(folder).value_or(0);
        const bool asked = n.asked.count(system) > 0;
        if (record <= made) {
            if (asked) n.asked.erase(system);
            if (questionWaits(folder)) os::eraseFile(folder + std::string(kQuestionName));
            continue;
        }
        if (!asked) {
            n.asked[system] = record;
            os::replaceFile(folder + std::string(kQuestionName), std::to_string(record) + "\r\n");
            waiting = true;
            askedNow.emplace_back(code, record);
        } else if (questionWaits(folder)) {
            waiting = true;
        } else {
            n.asked.erase(system);
            above = std::max(above, record);
            confirmedBy.push_back(code);
        }
    }
    if (!askedNow.empty()) {
        std::string who;
        for (const auto& [code, record] : askedNow)
            who += (who.empty() ? "" : ", ") + code + " bis Nr. " + std::to_string(record);
        ui.notice("Die Büros vermerken Übertragungssätze der Zentrale als eingegliedert (" + who +
                  "), die Zentrale hat nur bis Nr. " + std::to_string(made) +
                  " gezählt. Sie fragt beim nächsten Austausch der Büros nach und macht bis dahin keinen neuen "
                  "Übertragungssatz; die Übertragungstabellen bleiben gefüllt.");
    }
    if (above > 0) {
        n.lastMade = std::max(made, above);
        std::string who;
        for (const auto& c : confirmedBy) who += (who.empty() ? "" : ", ") + c;
        ui.notice("Die Zentrale wurde aus einer Datensicherung zurückgespielt! " +
                  (confirmedBy.size() == 1 ? "Büro " + who + " hat" : "Die Büros " + who + " haben") +
                  " Übertragungssätze der Zentrale bis Nr. " + std::to_string(above) +
                  " eingegliedert, die Zentrale kannte nur bis Nr. " + std::to_string(made) +
                  ". Die eigenen Übertragungssätze werden ab Nr. " + std::to_string(n.lastMade + 1) +
                  " weitergezählt; die Büros übergeben ihre Sätze erneut, die die Zentrale seit der Datensicherung "
                  "eingegliedert hatte.");
    }
    if (n.lastMade != was.lastMade || n.asked != was.asked) writeSetNumbers(dataDir, n);
    return !waiting;
}

void keepRecordedSet(const std::string& set, const std::string& kept) {
    std::string folder = kept;
    while (!folder.empty() && folder.back() == '\\') folder.pop_back();
    os::makeDirectory(folder);
    // Only a set that stands whole in the kept folder leaves the outbox: none is dropped. A set of
    // the same number kept there before that is not this one (another manifest) is replaced.
    if (const auto copy = workCopyOf(set, kept); copy && checkSet(*copy).whole) removeSet(set);
}

void dropOldKeptSets(const std::string& kept) {
    for (int k : setsIn(kept)) {
        const std::string set = kept + setFolderName(k) + "\\";
        const SetCheck check = checkSet(set);
        const Date made = dateFromDtos(check.madeOn);
        if (!check.whole || (!made.empty() && dayDifference(clock::today(), made) > kKeepDays)) removeSet(set);
    }
}

void settleOwnSets(int recorded, const std::string& E, const std::string& outbox, const std::string& kept,
                   SetNumbers& numbers) {
    auto& ui = exchangeUi();
    const std::string colour(kAlertColour);
    const SetNumbers was = numbers;
    // Sets kept as recorded that lie above the head office's record now: it lost them (its
    // numbers, or itself restored from a backup), or the record they were dropped by was wrong.
    // They go back into the outbox and are delivered again; the head office passes over what it
    // holds already.
    std::vector<int> back;
    for (int k : setsIn(kept)) {
        if (k <= recorded) continue;
        const std::string set = kept + setFolderName(k) + "\\";
        if (copySet(set, outbox) && removeSet(set)) back.push_back(k);
    }
    if (!back.empty())
        ui.alert("Die Zentrale vermerkt die Übertragungssätze dieses Büros jetzt nur bis Nr. " + std::to_string(recorded) +
                     ", niedriger als zuvor;die hier aufbewahrten Sätze Nr. " + std::to_string(back.front()) + " bis " +
                     std::to_string(back.back()) + " werden erneut übergeben.",
                 {"OK"}, colour);

    // The ranges passed over stay noted (the record that reached them may be the wrong one
    // itself); a set numbered anew carries content the head office either lacks or passes over
    // as held, never one it skips. The oldest go beyond twenty.
    while (numbers.skipped.size() > 20) numbers.skipped.erase(numbers.skipped.begin());
    // The sets after the record, in order; where the next number is missing and every number up
    // to the next set was passed over by this office (never made), the sets from there on are
    // numbered anew to follow on without the gap.
    auto passedOver = [&](int from, int to) {
        for (int k = from; k <= to; ++k)
            if (std::none_of(numbers.skipped.begin(), numbers.skipped.end(),
                             [&](const std::pair<int, int>& r) { return r.first <= k && k <= r.second; }))
                return false;
        return true;
    };
    std::vector<int> after;
    for (int k : numberedSetsOf(outbox, currentSystemNumber()))
        if (k > recorded) after.push_back(k);
    int expected = recorded + 1;
    std::size_t i = 0;
    while (i < after.size() && after[i] == expected) ++i, ++expected;
    if (i < after.size() && !numbers.skipped.empty() && passedOver(expected, after[i] - 1)) {
        const int firstOld = after[i], firstNew = expected;
        int lastOld = firstOld;
        const int own = currentSystemNumber();
        for (; i < after.size(); ++i, ++expected) {
            const std::string old = outbox + setFolderName(after[i]) + "\\";
            if (!makeSet(old, outbox, expected, own)) break;
            removeSet(old);
            // Its copy under the old number in the exchange folder goes: the head office waits for
            // the new one.
            const std::string delivered = E + setFolderName(after[i]) + "\\";
            if (const SetCheck c = checkSet(delivered); c.whole && c.sender == own) removeSet(delivered);
            lastOld = after[i];
        }
        numbers.lastMade = expected - 1;
        std::erase_if(numbers.skipped, [&](const std::pair<int, int>& r) { return r.first <= lastOld; });
        ui.alert("Die Zentrale vermerkt die Übertragungssätze dieses Büros bis Nr. " + std::to_string(recorded) +
                     ";die Nummern " + std::to_string(firstNew) + " bis " + std::to_string(firstOld - 1) +
                     " waren übersprungen worden, weil ihr Vermerk zuvor höher lag.;Die eigenen Übertragungssätze Nr. " +
                     std::to_string(firstOld) + " bis " + std::to_string(lastOld) + " werden als Nr. " +
                     std::to_string(firstNew) + " bis " + std::to_string(numbers.lastMade) + " erneut übergeben.",
                 {"OK"}, colour);
    }
    if (numbers.lastMade != was.lastMade || numbers.skipped != was.skipped) {
        numbers.read = SetNumbers::Read::Whole;
        writeSetNumbers(std::string(kInstallFolder), numbers);
    }
}

void answerQuestion(const std::string& E) {
    if (questionWaits(E)) os::eraseFile(E + std::string(kQuestionName));
}

}  // namespace qvrx::exchange
