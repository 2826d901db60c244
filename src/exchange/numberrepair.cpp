#include "exchange/numberrepair.h"
#include "exchange/told.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "exchange/conflictlog.h"
#include "exchange/lostsets.h"
#include "exchange/merge.h"
#include "exchange/pickupfolders.h"
#include "exchange/setproof.h"
#include "exchange/snapshot.h"
#include "exchange/startup.h"
#include "exchange/tfiles.h"
#include "exchange/ui.h"
#include "platform/core/clock.h"
#include "platform/core/codepage.h"
#include "platform/core/dates.h"
#include "platform/core/text.h"
#include "platform/os/drives.h"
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

// How the head office's key stood before this intake or distribution: held, or made now because
// it was missing, or because the file there was damaged (another length, a link, unreadable: put
// aside as `SCHLUESSEL.ALT`, never read again).
enum class KeyMade { Held, Missing, Damaged, None };

KeyMade settleProofKey(const std::string& dataDir) {
    if (proofKey(dataDir, false)) return KeyMade::Held;
    const std::string file = dataDir + std::string(kProofKeyName);
    KeyMade made = KeyMade::Missing;
    if (const auto path = os::tryResolvePath(file)) {
        std::error_code ec;
        if (std::filesystem::symlink_status(*path, ec).type() != std::filesystem::file_type::not_found) {
            made = KeyMade::Damaged;
            std::filesystem::path aside = *path;
            aside.replace_filename("SCHLUESSEL.ALT");
            std::filesystem::remove(aside, ec);
            std::filesystem::rename(*path, aside, ec);
            if (ec) return KeyMade::None;
        }
    }
    return proofKey(dataDir, true) ? made : KeyMade::None;
}

// The sets in pickup folders the head office found not provably its own, each named once: "code;
// number;identity" per line, in its own data directory. A set named once is known by its folder and
// number: it is not copied, checked or named again while a set lies at that number.
constexpr std::string_view kNamedOnceName = "TTFL\\EINGANG\\ZENTRALE.TXT";

std::set<std::string> readNamedOnce(const std::string& dataDir) {
    std::set<std::string> out;
    if (const auto text = os::readTextFile(dataDir + std::string(kNamedOnceName), cp::CodePage::Cp1252))
        for (const auto& line : splitLines(*text))
            if (!line.empty()) out.insert(line);
    return out;
}

void writeNamedOnce(const std::string& dataDir, const std::set<std::string>& named) {
    std::string text;
    for (const auto& line : named) text += line + "\r\n";
    os::makeDirectory(dataDir + "TTFL\\EINGANG");
    if (text.empty()) os::eraseFile(dataDir + std::string(kNamedOnceName));
    else os::replaceFile(dataDir + std::string(kNamedOnceName), text);
}

}  // namespace

const std::vector<std::string>& branchCodes() {
    static const std::vector<std::string> codes = {"E", "DU", "GE"};
    return codes;
}

void settleHeadOfficeNumbers(const std::string& dataDir, const std::vector<std::string>& codes) {
    auto& ui = exchangeUi();
    // The key of the head office's check values is made at its first intake or distribution,
    // before anything else of the exchange is written into its data directory: every backup that
    // holds its numbers holds the key as well.
    // A key that had to be made anew (missing, or damaged) proves none of the sets made before it.
    const KeyMade key = settleProofKey(dataDir);
    SetNumbers n = readSetNumbers(dataDir);
    const SetNumbers was = n;
    const int own = currentSystemNumber();
    // What the head office can vouch for: the sets in its own outbox and its record of everything
    // it sent, both in its own data directory, which no branch writes.
    const std::string outbox = dataDir + std::string(kOutboxName);
    int found = lastSentSet(dataDir);
    std::string newestSeries;
    int newestSeriesFrom = 0;
    const auto noteSeries = [&](const SetCheck& c) {
        if (!c.series.empty() && c.series > newestSeries) {
            newestSeries = c.series;
            newestSeriesFrom = c.seriesFrom;
        }
    };
    for (int k : numberedSetsOf(outbox, own)) {
        found = std::max(found, k);
        noteSeries(checkSet(outbox + setFolderName(k) + "\\"));
    }
    // A set in a pickup folder that names the head office as its sender is its own only where
    // its check value proves it (only the head office holds the key): a branch can write its
    // pickup folder. Each is checked from a copy in the head office's own folder, so that what
    // was checked is what is taken in. One that is not provably its own is named with the branch
    // whose folder holds it and passed over.
    const std::string work = dataDir + "TTFL\\EINGANG\\ZENTRALE\\";
    std::map<int, std::string> ownInPickups;  // number -> the checked copy of it
    const auto workReady = [&] {
        os::makeDirectory(dataDir + "TTFL");
        os::makeDirectory(dataDir + "TTFL\\EINGANG");
        os::makeDirectory(dataDir + "TTFL\\EINGANG\\ZENTRALE");
    };
    const int known = std::max(n.read == SetNumbers::Read::Whole ? n.lastMade : 0, found);
    // Only the pickup folders the head office made are read (pickupfolders.h); a set larger than
    // the bound is refused before it is read, and one found not provably its own is named once.
    const PickupFolders pickups = checkPickupFolders(dataDir, codes, false);
    const std::set<std::string> namedBefore = readNamedOnce(dataDir);
    std::set<std::string> namedNow;
    int unprovable = 0;  // the highest set naming the head office that a key made anew cannot prove
    for (const auto& code : codes) {
        if (!pickups.isOwn(code)) continue;
        const std::string pickup = pickupFolderOf(dataDir, code);
        for (int k : setsIn(pickup)) {
            if (k >= kLastSetNumber || k <= known || ownInPickups.count(k)) continue;
            const std::string set = pickup + setFolderName(k) + "\\";
            // Known by its folder and number: a set named there once is not looked at again while a
            // set lies at that number, whatever its manifest says meanwhile (a branch that changes a
            // day in it makes no new notice and no new copy). An earlier version's line carries the
            // manifest's checksum after them.
            const std::string at = code + ";" + std::to_string(k) + ";";
            if (const auto was = namedBefore.lower_bound(at); was != namedBefore.end() && was->starts_with(at)) {
                namedNow.insert(*was);
                continue;
            }
            const std::string once = at + setIdentity(set);
            const SetCheck m = readSetManifest(set);
            if (m.sender != own || m.number != k) continue;
            // Refused for its size before a byte of it is read; else copied (each file no further
            // than its manifest says) and checked and proven only as the copy.
            if (const std::string large = setTooLarge(set); !large.empty()) {
                namedNow.insert(once);
                tellPassedOver("Der Übertragungssatz Nr. " + std::to_string(k) + " im Abholverzeichnis " + pickup +
                                   " von Büro " + code + " nennt die Zentrale als Absender; " + large + ".",
                               {}, "Zentrale als Absender");
                continue;
            }
            workReady();
            // A copy left by a step broken off that no longer proves itself is made afresh, once.
            const bool leftOver = os::exists(work + setFolderName(k));
            auto copy = workCopyOf(set, work, true);
            if (copy && leftOver && !provenOwnSet(*copy, dataDir)) {
                removeSet(*copy);
                copy = workCopyOf(set, work, true);
            }
            // A set that is not whole is no sign of anything (a copy cut short): passed over unnamed.
            if (!copy && !checkOthersSet(set).whole) continue;
            const bool proven = copy && provenOwnSet(*copy, dataDir);
            // A proven set of a series older than the one numbered now was made before that series
            // began: no sign of a restore, whatever its number.
            const bool older = proven && checkSet(*copy).series < n.series;
            if (proven && !older) {
                ownInPickups[k] = *copy;
                noteSeries(checkSet(*copy));
                continue;
            }
            if (copy) removeSet(*copy);
            namedNow.insert(once);
            if (older) {
                tellPassedOver("Der Übertragungssatz Nr. " + std::to_string(k) + " im Abholverzeichnis " + pickup +
                                   " von Büro " + code + " stammt aus einer älteren Folge der Übertragungssätze der "
                                   "Zentrale als der, die sie jetzt zählt; er wird übergangen.",
                               {}, "Zentrale als Absender");
                continue;
            }
            if (key == KeyMade::Missing || key == KeyMade::Damaged) {
                unprovable = std::max(unprovable, k);
                continue;
            }
            tellPassedOver("Der Übertragungssatz Nr. " + std::to_string(k) + " im Abholverzeichnis " + pickup +
                               " von Büro " + code + " nennt die Zentrale als Absender, ist aber nicht nachweislich von "
                               "ihr gemacht (sein Prüfwert fehlt oder stimmt nicht); er wird übergangen.",
                           {}, "Zentrale als Absender");
        }
    }
    if (namedNow != namedBefore) writeNamedOnce(dataDir, namedNow);
    int proven = 0;
    for (const auto& [k, copy] : ownInPickups) proven = std::max(proven, k);

    if (n.read != SetNumbers::Read::Whole) {
        // The file is missing or cut short: its own numbering from what it can vouch for (its
        // outbox and its record of what it sent), never from a branch's word. Sets proven its own
        // above that, or a branch's record above it, tell of a data directory put back from a
        // backup (the outbox and the record went back with it): then each branch delivers again
        // what the head office merged since (its merged numbers as the file holds them, so none
        // above what the backup knew). Else each branch's merged number comes from the head
        // office's own record of it, left in that branch's pickup folder at every intake. A number
        // the file still holds higher stays (a cut never makes a number higher).
        n.lastMade = std::max(n.lastMade, found);
        if (n.series.empty() && !newestSeries.empty()) {
            n.series = newestSeries;
            n.seriesFrom = newestSeriesFrom;
        }
        bool restored = proven > n.lastMade;
        for (const auto& code : codes) {
            const int record = readMergedRecord(folderOf(dataDir, code)).value_or(0);
            restored = restored || (record > n.lastMade && record < kLastSetNumber);
        }
        std::vector<std::pair<std::string, int>> branches;
        for (const auto& code : codes) {
            const int system = handOverOffice(folderOf(dataDir, code));
            if (system <= 0) continue;
            if (const auto copy = ownMergedRecord(dataDir, code); !restored && copy && *copy > n.mergedOf(system))
                n.merged[system] = *copy;
            branches.emplace_back(code, n.mergedOf(system));
        }
        const bool changed = n.lastMade != was.lastMade || n.merged != was.merged;
        if (n.read == SetNumbers::Read::Missing && !changed && !restored && was.series == n.series) {
            // Nothing exchanged yet.
        } else {
            n.read = SetNumbers::Read::Whole;
            writeSetNumbers(dataDir, n);
            if (changed || restored)
                ui.notice("Die Satznummern der Zentrale (" + dataDir + std::string(kSetNumbersName) + ") " +
                          (was.read == SetNumbers::Read::Missing ? "fehlten" : "waren beschädigt") +
                          "; sie wurden aus den Übertragungssätzen und den Vermerken der Büros wiederhergestellt. "
                          "Die eigenen Übertragungssätze werden ab Nr. " + std::to_string(n.lastMade + 1) +
                          " weitergezählt, die der Büros eingegliedert: " + numbersList(branches) + ".");
        }
    }

    // A whole file, and sets proven its own above its last number made lie in a branch's pickup
    // folder (which its backup did not hold): the head office was restored from a backup. Its
    // changes in those sets, lost here with the restore, are taken in again from the checked copy
    // of each (its own changes that none of its change logs holds, as a restored branch takes its
    // own back), and it numbers on above them.
    std::erase_if(ownInPickups, [&](const auto& entry) {
        if (entry.first > n.lastMade) return false;
        removeSet(entry.second);
        return true;
    });
    if (!ownInPickups.empty()) {
        const OwnChangesLost lost(dtos(clock::today()) + timeString(), dataDir);
        std::vector<int> missing;
        const int from = n.lastMade + 1, to = ownInPickups.rbegin()->first;
        os::makeDirectory(outbox);
        for (int k = from; k <= to; ++k) {
            const auto at = ownInPickups.find(k);
            if (at == ownInPickups.end()) {
                missing.push_back(k);
                continue;
            }
            TTSERSAT(at->second, dataDir, lost);
            // The set goes back into the outbox too (its copy there went with the restore), so
            // that the distribution still copies it to a branch whose pickup folder lacks it; only
            // once its changes were taken in: a merge broken off finds it above what it knows
            // again and takes it up at the next intake or distribution.
            copySet(at->second, outbox);
            removeSet(at->second);
        }
        n.lastMade = to;
        if (!newestSeries.empty() && newestSeries > n.series) {
            n.series = newestSeries;
            n.seriesFrom = newestSeriesFrom;
        }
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

    // A key made anew (the data directory restored without it, or it was damaged) proves none of
    // the sets made before it. Sets naming the head office above its number may be its own, lost
    // here with a restore, that no branch fetched yet: none of them is overwritten. Its sets from
    // above the highest of them on are numbered in a new series, which every branch takes as new;
    // the branches merge the sets lying in their pickup folders first. The user is told.
    if (key == KeyMade::Missing || key == KeyMade::Damaged) {
        const std::string keyFile = dataDir + std::string(kProofKeyName);
        const std::string was = key == KeyMade::Missing ? "fehlte" : "war beschädigt (als SCHLUESSEL.ALT beiseitegelegt)";
        bool proofsBefore = key == KeyMade::Damaged;
        for (int k : setsIn(outbox)) proofsBefore = proofsBefore || readSetManifest(outbox + setFolderName(k) + "\\").checkValue;
        if (unprovable > 0 && unprovable < kWarnSetNumber) {
            n.lastMade = std::max(n.lastMade, unprovable);
            n.series = newSeriesIdentity();
            n.seriesFrom = n.lastMade + 1;
            n.read = SetNumbers::Read::Whole;
            writeSetNumbers(dataDir, n);
            ui.notice("Der Schlüssel der Zentrale (" + keyFile + ") " + was +
                      " und wurde neu angelegt. In den Abholverzeichnissen liegen Übertragungssätze mit der Zentrale "
                      "als Absender bis Nr. " + std::to_string(unprovable) +
                      ", die sie ohne ihren alten Schlüssel nicht mehr als ihre eigenen belegen kann: sie bleiben "
                      "dort liegen, und die Büros gliedern sie ein; ihre Änderungen kommen nicht in die Zentrale "
                      "zurück, wenn sie dort mit der Datensicherung verloren gingen. Die Übertragungssätze der "
                      "Zentrale werden ab Nr. " + std::to_string(n.seriesFrom) +
                      " in einer neuen Folge gezählt, die jedes Büro als neu erkennt.");
        } else if (proofsBefore || unprovable > 0) {
            ui.notice("Der Schlüssel der Zentrale (" + keyFile + ") " + was +
                      " und wurde neu angelegt. Ihre Übertragungssätze, die vor ihm gemacht wurden, kann die Zentrale "
                      "nicht mehr als ihre eigenen belegen; für die Büros ändert sich nichts.");
        }
    }

    // A branch's record of the head office's sets above what the head office can vouch for is
    // either a head office restored from a backup (it made and sent those sets, then lost them with
    // the restore) or a record that is wrong; the head office cannot tell which, and it never
    // numbers on by a branch's word. Where the record names the series numbered now (or a later
    // one, begun before a restore), its sets from the next number on go into a new series: every
    // branch takes a set of a newer series as new, whatever number it holds as merged, so that
    // neither a restore nor a wrong record makes a branch pass over a set. No set waits for an
    // answer, and every other branch goes on as ever.
    // A record naming a series whose moment lies after the head office's clock names one it never
    // began (it begins each with its clock's moment): not believed, it moves nothing; the user is
    // told.
    const int made = std::max(n.lastMade, found);
    // The administrator's word: a record begins a new series again, for every branch at once.
    const std::string settled = dataDir + std::string(kSeriesSettledName);
    const bool seriesSettled = os::isFile(settled);
    if (seriesSettled) n.seriesBegunAbove.clear();
    std::vector<std::pair<std::string, int>> above, behind, neverBegun, noSuchNumber, begunBefore;
    std::map<int, int> aboveBy;  // system number -> record
    for (const auto& code : codes) {
        const std::string folder = folderOf(dataDir, code);
        const int system = handOverOffice(folder);
        if (system <= 0) continue;
        // The question an earlier version asked is no longer waited for.
        if (questionWaits(folder)) os::eraseFile(folder + std::string(kQuestionName));
        const int record = readMergedRecord(folder).value_or(0);
        // A record of a set the head office made moves nothing. The note of the series begun for
        // the branch stays: a branch that records the head office's last set and one above it in
        // turn would otherwise begin a series at every other look.
        if (record <= made) continue;
        const std::string series = readMergedRecordSeries(folder);
        // No set bears the last number (the numbering never reaches it): a record of it tells of
        // no set the head office made or lost, whatever series it names.
        if (record >= kLastSetNumber) noSuchNumber.emplace_back(code, record);
        else if (seriesLiesAhead(series)) neverBegun.emplace_back(code, record);
        else if (series >= n.series) {
            // A branch's record begins one new series at most: until the administrator's word, no
            // record of it begins another (one that rises before each distribution, with the series
            // it read, or that names the head office's last set and one above it in turn, would
            // otherwise begin a series at every distribution or every other one).
            if (const auto at = n.seriesBegunAbove.find(system); at != n.seriesBegunAbove.end())
                begunBefore.emplace_back(code, record);
            else {
                above.emplace_back(code, record);
                aboveBy[system] = record;
            }
        } else
            behind.emplace_back(code, record);
    }
    const auto who = [](const std::vector<std::pair<std::string, int>>& list) {
        std::string out;
        for (const auto& [code, record] : list) out += (out.empty() ? "" : ", ") + code + " bis Nr. " + std::to_string(record);
        return out;
    };
    if (!above.empty()) {
        n.series = newSeriesIdentity();
        n.seriesFrom = made + 1;
        for (const auto& [system, record] : aboveBy) n.seriesBegunAbove[system] = std::max(n.seriesBegunAbove[system], record);
        ui.notice("Die Büros vermerken Übertragungssätze der Zentrale als eingegliedert (" + who(above) +
                  "), die Zentrale kann nur bis Nr. " + std::to_string(made) +
                  " belegen: sie wurde aus einer Datensicherung zurückgespielt, oder der Vermerk ist falsch. Ihre "
                  "Übertragungssätze ab Nr. " + std::to_string(made + 1) +
                  " werden in einer neuen Folge gezählt, die jedes Büro als neu erkennt; die Büros übergeben ihre "
                  "Sätze erneut, die die Zentrale seit einer Datensicherung eingegliedert hatte.");
    }
    if (!begunBefore.empty())
        ui.notice("Die Büros vermerken Übertragungssätze der Zentrale als eingegliedert (" + who(begunBefore) +
                  "), die die Zentrale nicht belegen kann; für diesen Vermerk hat sie schon eine neue Folge begonnen, "
                  "er beginnt keine weitere und wird übergangen. Wurde die Zentrale seitdem erneut aus einer "
                  "Datensicherung zurückgespielt, die leere Datei " + settled +
                  " anlegen: die nächste Übernahme oder Verteilung beginnt dann eine neue Folge.");
    if (!neverBegun.empty())
        ui.notice("Die Büros vermerken Übertragungssätze der Zentrale als eingegliedert (" + who(neverBegun) +
                  ") aus einer Folge, die die Zentrale nie begonnen hat; der Vermerk wird übergangen.");
    if (!noSuchNumber.empty())
        ui.notice("Die Büros vermerken Übertragungssätze der Zentrale als eingegliedert (" + who(noSuchNumber) +
                  "); diese Nummer trägt kein Übertragungssatz, der Vermerk wird übergangen.");
    if (!behind.empty())
        ui.notice("Die Büros haben die neue Folge der Übertragungssätze der Zentrale (ab Nr. " +
                  std::to_string(n.seriesFrom) + ") noch nicht übernommen (" + who(behind) +
                  "); sie erhalten deren Sätze bei ihrem nächsten Austausch.");
    if (n.lastMade != was.lastMade || n.series != was.series || n.seriesFrom != was.seriesFrom ||
        n.seriesBegunAbove != was.seriesBegunAbove)
        writeSetNumbers(dataDir, n);
    // Done once: the file goes as soon as the numbers stand written.
    if (seriesSettled && readSetNumbers(dataDir).seriesBegunAbove == n.seriesBegunAbove) {
        os::eraseFile(settled);
        ui.notice("Auf die Datei " + settled + " hin kann der Vermerk eines Büros, der über den Übertragungssätzen "
                  "liegt, die die Zentrale belegen kann, wieder eine neue Folge beginnen.");
    }
    // The head office's own record of what it merged from each branch, begun from its numbers
    // where an earlier version kept it only in the branches' pickup folders.
    if (n.read == SetNumbers::Read::Whole)
        for (const auto& code : codes)
            if (const int system = handOverOffice(folderOf(dataDir, code));
                system > 0 && n.mergedOf(system) > 0 && !ownMergedRecord(dataDir, code))
                writeOwnMergedRecord(dataDir, code, n.mergedOf(system));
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
