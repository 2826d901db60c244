// Numbered sets (sets.h): the numbers an office keeps of them (its own last set made, per sender
// the last set merged, its series, in TTFL\SAETZE.TXT), the number the next set takes, the one walk
// of a receiver through a sender's sets in the order of their numbers, and the notes offices leave
// each other in an exchange folder (the merged record). The rule it keeps: a set at or below the
// number recorded is done and never merged again, the next number is taken only whole and only
// after it the record is written, and a gap or a set that cannot be taken makes the later sets
// wait; the numbers file is written through a temporary file and one rename, with its end line
// last, so that a file cut short reads as damaged.
#include "exchange/sets.h"

#include <algorithm>
#include <map>
#include <set>

#include "exchange/conflictlog.h"
#include "exchange/sets_internal.h"
#include "exchange/told.h"
#include "exchange/stamps.h"
#include "exchange/tfiles.h"
#include "exchange/ui.h"
#include "platform/core/codepage.h"
#include "platform/core/text.h"
#include "platform/os/files.h"
#include "platform/os/heldfolder.h"

namespace qvrx::exchange {

namespace {

using setmanifest::folderWithout;
using setmanifest::manifestOf;
using setmanifest::numberOf;

std::string numberText(int n) { return std::to_string(n); }

}  // namespace

std::vector<int> numberedSetsOf(const std::string& folder, int sender) {
    std::vector<int> out;
    for (int n : setsIn(folder)) {
        if (n >= kLastSetNumber) continue;
        const SetCheck check = checkSet(folder + setFolderName(n) + "\\");
        if (check.whole && check.number == n && check.sender == sender) out.push_back(n);
    }
    return out;
}

int nextSetNumber(const SetNumbers& numbers, const std::string& outbox, int sender) {
    // A stray folder in the outbox (a set's copy renamed by hand, a folder of a far higher number)
    // is never numbered on from: the next number would be no set's name, and no set could be made.
    int n = std::min(numbers.lastMade, kLastSetNumber - 1);
    for (int k : numberedSetsOf(outbox, sender)) n = std::max(n, k);
    return n + 1;
}

SetWalkStop mergeSetsInOrder(const std::string& folder, int key, int sender, SetNumbers& numbers,
                             const std::string& dataDir,
                             const std::function<SetTaken(const std::string& set, std::string& fault)>& mergeOne) {
    // Each visible set by the number its manifest gives: a folder's name may have been changed by
    // hand (two set folders swapped), its manifest is what the sender wrote. A folder without a
    // manifest that reads counts by its name (a set cut short, found not whole in its turn).
    std::multimap<int, int> byNumber;  // number -> folder's number
    std::set<int> unread;              // folders whose manifest does not read
    std::vector<int> passedOver;
    std::map<int, std::pair<std::string, int>> seriesOf;  // folder's number -> series, its first number
    for (int n : setsIn(folder)) {
        const auto m = manifestOf(folder + setFolderName(n) + "\\");
        if (!m) unread.insert(n);
        const int number = m ? m->number : n;
        if (number >= kLastSetNumber) {
            passedOver.push_back(n);
            continue;
        }
        if (m) seriesOf[n] = {m->series, m->seriesFrom};
        byNumber.emplace(number, n);
    }
    // The head office's sets (the branch's walk, no sender named) come in series: a newer series
    // whose first number is next in turn (or was merged already, in the series before) is entered,
    // the numbers merged of the series before taken back to just below it; a set of a series older
    // than the one entered is a leftover of that series and goes.
    const auto settleSeries = [&] {
        if (sender > 0) return;
        std::string current = numbers.seriesOf(key);
        std::optional<std::pair<std::string, int>> newest;
        for (const auto& [n, sf] : seriesOf)
            if (!sf.first.empty() && sf.first > current && (!newest || sf.first > newest->first)) newest = sf;
        if (enterSeries(numbers, key, newest, dataDir)) current = newest->first;
        for (auto it = byNumber.begin(); it != byNumber.end();) {
            const auto at = seriesOf.find(it->second);
            if (at != seriesOf.end() && at->second.first < current) {
                removeSet(folder + setFolderName(it->second) + "\\");
                seriesOf.erase(at);
                it = byNumber.erase(it);
            } else {
                ++it;
            }
        }
    };
    const auto stop = [&](SetWalkStop s) {
        s.passedOver = passedOver;
        return s;
    };
    for (;;) {
        settleSeries();
        const int merged = numbers.mergedOf(key);

        // A set at or below the number recorded is done and goes.
        for (auto it = byNumber.begin(); it != byNumber.end() && it->first <= merged;) {
            removeSet(folder + setFolderName(it->second) + "\\");
            it = byNumber.erase(it);
        }
        if (byNumber.empty()) return stop({});
        if (byNumber.begin()->first != merged + 1) {
            // Nothing but folders without a manifest beyond the next number: no set waits there
            // (a stray folder), they are passed over and named, and no set is said to be missing.
            const bool stray = std::all_of(byNumber.begin(), byNumber.end(),
                                           [&](const auto& entry) { return unread.count(entry.second) > 0; });
            if (!stray) return stop({SetWalkStop::Gap, merged + 1, {}});
            for (const auto& entry : byNumber) passedOver.push_back(entry.second);
            return stop({});
        }
        // Of two folders giving the same number, a whole one first (a folder without a manifest
        // under the set's name, a stray folder swapped in, is no set), of those the one named by it.
        auto [from, to] = byNumber.equal_range(merged + 1);
        auto pick = from;
        int best = -1;
        for (auto it = from; it != to; ++it) {
            const int rank = (unread.count(it->second) ? 0 : 2) + (it->second == merged + 1 ? 1 : 0);
            if (rank > best) {
                best = rank;
                pick = it;
            }
        }
        const std::string set = folder + setFolderName(pick->second) + "\\";
        // Another office's set larger than the bound is refused whole before a byte of it is read;
        // its content is checked in the copy `mergeOne` makes of it (copySet), never read twice.
        const SetCheck check = sender > 0 ? checkOthersSet(set, false) : checkSet(set);
        if (!check.whole) return stop({SetWalkStop::NotWhole, merged + 1, check.fault, pick->second});
        if (sender > 0 && check.sender != sender) return stop({SetWalkStop::OtherSender, merged + 1, {}, pick->second});
        std::string fault;
        const SetTaken taken = mergeOne(set, fault);
        if (taken == SetTaken::Waits) return stop({SetWalkStop::Waits, merged + 1, {}, pick->second});
        if (taken == SetTaken::NotWhole) return stop({SetWalkStop::NotWhole, merged + 1, fault, pick->second});
        numbers.merged[key] = merged + 1;
        writeSetNumbers(dataDir, numbers);
        removeSet(set);
        byNumber.erase(pick);
    }
}

namespace {
// A moment as the stamps give it: "yyyymmdd" + "hh:mm:ss".
bool wellFormedMoment(const std::string& m) {
    Stamp s;
    s.date = m.substr(0, 8);
    s.time = m.size() > 8 ? m.substr(8) : std::string();
    return m.size() == 16 && wellFormed(s);
}
}  // namespace

SetNumbers readSetNumbers(const std::string& dataDir) {
    SetNumbers n;
    const auto text = os::readTextFile(dataDir + std::string(kSetNumbersName), cp::CodePage::Cp1252);
    if (!text) return n;
    // Whole only when the end line, written last, stands there complete.
    n.read = text->ends_with("\r\nENDE\r\n") || *text == "ENDE\r\n" ? SetNumbers::Read::Whole : SetNumbers::Read::Damaged;
    for (const auto& l : splitLines(*text)) {
        if (l.starts_with("UEBERSPRUNGEN=")) {
            const std::size_t dash = l.find('-');
            if (dash == std::string::npos) continue;
            auto a = numberOf(std::string_view(l).substr(14, dash - 14));
            auto b = numberOf(std::string_view(l).substr(dash + 1));
            if (a && b && *a >= 1 && *a <= *b && *b <= 999999) n.skipped.emplace_back(int(*a), int(*b));
        } else if (l.starts_with("NACHGEFRAGT ")) {
            // The question an earlier version asked a branch about its record: no longer kept.
            continue;
        } else if (l.starts_with("FOLGE=")) {
            const std::string_view v = std::string_view(l).substr(6);
            const std::size_t semi = v.find(";AB=");
            if (semi == std::string_view::npos || !wellFormedSeries(v.substr(0, semi))) continue;
            if (auto from = numberOf(v.substr(semi + 4)); from && *from >= 1 && *from <= 999999) {
                n.series = std::string(v.substr(0, semi));
                n.seriesFrom = int(*from);
            }
        } else if (l.starts_with("NEUE FOLGE ")) {
            const std::size_t eq = l.find('=');
            if (eq == std::string::npos) continue;
            auto s = numberOf(std::string_view(l).substr(11, eq - 11));
            auto v = numberOf(std::string_view(l).substr(eq + 1));
            if (s && v && *s <= 99 && *v <= 999999) n.seriesBegunAbove[int(*s)] = int(*v);
        } else if (l.starts_with("FOLGE ")) {
            const std::size_t eq = l.find('=');
            if (eq == std::string::npos) continue;
            auto s = numberOf(std::string_view(l).substr(6, eq - 6));
            const std::string id = l.substr(eq + 1);
            if (s && *s <= 99 && wellFormedSeries(id)) n.mergedSeries[int(*s)] = id;
        } else if (l.starts_with("LEEREN=")) {
            if (auto v = numberOf(std::string_view(l).substr(7)); v && *v <= 999999) n.toEmpty = int(*v);
        } else if (l.starts_with("GEMACHT=")) {
            if (auto v = numberOf(std::string_view(l).substr(8)); v && *v <= 999999) n.lastMade = int(*v);
        } else if (l.starts_with("GEMISCHT ")) {
            const std::size_t eq = l.find('=');
            if (eq == std::string::npos) continue;
            auto s = numberOf(std::string_view(l).substr(9, eq - 9));
            auto v = numberOf(std::string_view(l).substr(eq + 1));
            if (s && v && *s <= 99 && *v <= 999999) n.merged[int(*s)] = int(*v);
        } else if (l.starts_with("EIGENE VERLOREN VOR=")) {
            // A moment "yyyymmddhh:mm:ss"; anything else is none.
            if (const std::string before = l.substr(20); wellFormedMoment(before)) n.ownLostBefore = before;
        }
    }
    return n;
}

bool writeSetNumbers(const std::string& dataDir, const SetNumbers& numbers) {
    std::string text = "GEMACHT=" + numberText(numbers.lastMade) + "\r\n";
    for (const auto& [sender, n] : numbers.merged)
        text += "GEMISCHT " + numberText(sender) + "=" + numberText(n) + "\r\n";
    if (!numbers.ownLostBefore.empty())
        text += "EIGENE VERLOREN VOR=" + numbers.ownLostBefore + "\r\n";
    for (const auto& [from, to] : numbers.skipped)
        text += "UEBERSPRUNGEN=" + numberText(from) + "-" + numberText(to) + "\r\n";
    if (!numbers.series.empty())
        text += "FOLGE=" + numbers.series + ";AB=" + numberText(numbers.seriesFrom) + "\r\n";
    for (const auto& [sender, id] : numbers.mergedSeries)
        if (!id.empty()) text += "FOLGE " + numberText(sender) + "=" + id + "\r\n";
    for (const auto& [sender, record] : numbers.seriesBegunAbove)
        text += "NEUE FOLGE " + numberText(sender) + "=" + numberText(record) + "\r\n";
    if (numbers.toEmpty > 0) text += "LEEREN=" + numberText(numbers.toEmpty) + "\r\n";
    text += "ENDE\r\n";
    const std::string file = dataDir + std::string(kSetNumbersName);
    os::makeDirectory(file.substr(0, file.find_last_of('\\')));
    return os::replaceFile(file, text);
}

std::optional<std::string> readExchangeNote(const std::string& folder, std::string_view name, std::size_t limit) {
    std::error_code ec;
    const os::HeldFolder held = os::HeldFolder::openName(folderWithout(folder), ec);
    if (!held.isOpen()) return std::nullopt;
    const auto bytes = held.readWithin(name, limit, ec);
    if (ec == std::errc::file_too_large)
        tellPassedOver("Die Datei " + withBackslash(folder) + std::string(name) + " ist länger als " +
                       std::to_string(limit) + " Bytes und wird nicht gelesen!");
    if (!bytes) return std::nullopt;
    return cp::toUtf8(*bytes, cp::CodePage::Cp1252);
}

std::optional<int> readMergedRecord(const std::string& folder) {
    const auto text = readExchangeNote(folder, kMergedRecordName);
    if (!text) return std::nullopt;
    const auto lines = splitLines(*text);
    if (lines.empty()) return std::nullopt;
    const auto v = numberOf(allTrim(lines.front()));
    if (!v || *v > 999999) return std::nullopt;
    return int(*v);
}

std::string readMergedRecordSeries(const std::string& folder) {
    const auto text = readExchangeNote(folder, kMergedRecordName);
    if (!text) return {};
    const auto lines = splitLines(*text);
    if (lines.size() < 2 || !lines[1].starts_with("FOLGE=")) return {};
    const std::string id = allTrim(lines[1].substr(6));
    return wellFormedSeries(id) ? id : std::string();
}

bool writeMergedRecord(const std::string& folder, int number, const std::string& series) {
    std::string text = numberText(number) + "\r\n";
    if (!series.empty()) text += "FOLGE=" + series + "\r\n";
    return os::replaceFile(folder + std::string(kMergedRecordName), text);
}

}  // namespace qvrx::exchange
