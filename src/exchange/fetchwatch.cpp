// What the exchange says on the conflict screen about itself.
//
// The head office copies its numbered sets into a pickup folder per branch ("<code>\OB\" of its
// data directory); they stay there until the branch has recorded them as merged (its record
// "<code>\GEMISCHT.TXT", written at each of its exchanges). A set after the branch's record still
// lying there therefore means the branch has not fetched and merged since the first distribution
// after its last exchange: that day is noted beside the pickup folder ("<code>\ABHOLEN.TXT",
// "yyyymmdd") when the distribution finds no such set there. An installation without the note
// counts from the set's last write, which is later than that day, so a branch is never named too
// early.
//
// A branch's start fetches the sets into "C:\XOTR\OB\S<n>\" and merges them in the same start,
// then removes them; a set found there at any other time is a merge broken off or a set waiting
// for a missing one, which a later start finishes.
#include <optional>

#include "exchange/conflictlog.h"
#include "exchange/sets.h"
#include "exchange/startup.h"
#include "exchange/tfiles.h"
#include "platform/core/clock.h"
#include "platform/core/codepage.h"
#include "platform/core/dates.h"
#include "platform/core/text.h"
#include "platform/os/files.h"
#include "state/settings.h"

namespace qvrx::exchange {

namespace {

constexpr std::int64_t kWeek = 7;
const std::vector<std::string>& branchCodes() {
    static const std::vector<std::string> codes = {"E", "DU", "GE"};
    return codes;
}

constexpr std::string_view kWaitingNoteName = "ABHOLEN.TXT";

// "T:\XOTR\DU\ob\" -> "T:\XOTR\DU\".
std::string branchFolderOf(const std::string& pickupFolder) {
    std::string folder = pickupFolder;
    while (!folder.empty() && folder.back() == '\\') folder.pop_back();
    const std::size_t cut = folder.find_last_of('\\');
    return cut == std::string::npos ? std::string() : folder.substr(0, cut + 1);
}

// "T:\XOTR\DU\ob\" -> "T:\XOTR\DU\ABHOLEN.TXT".
std::string waitingNote(const std::string& pickupFolder) {
    return branchFolderOf(pickupFolder) + std::string(kWaitingNoteName);
}

// The first set in a pickup folder after the branch's record of what it merged; nullopt when
// none waits there.
std::optional<int> firstWaitingSet(const std::string& pickupFolder) {
    // A record of an earlier series of the head office's sets counts only below the series
    // numbered now: the sets from its first number on wait for that branch.
    const std::string branch = branchFolderOf(pickupFolder);
    const SetNumbers head = readSetNumbers(branchFolderOf(branch));
    const int recorded = recordedInSeries(readMergedRecord(branch).value_or(0), readMergedRecordSeries(branch),
                                          head.series, head.seriesFrom);
    for (int n : setsIn(pickupFolder))
        if (n > recorded) return n;
    return std::nullopt;
}

}  // namespace

void notePickupWaiting(const std::string& pickupFolder) {
    if (firstWaitingSet(pickupFolder)) return;  // a set waits already: its day stays
    os::writeTextFile(waitingNote(pickupFolder), dtos(clock::today()) + "\r\n", cp::CodePage::Cp1252);
}

std::vector<std::string> exchangeNotices() {
    std::vector<std::string> out;
    const std::string net = withBackslash(settings().cNetver.getOr(std::string()));
    const bool headOffice = !net.empty() && os::isDirectory(net + "E\\OB");
    if (headOffice) {
        const Date today = clock::today();
        for (const auto& code : branchCodes()) {
            const std::string pickup = net + code + "\\ob\\";
            const auto waiting = firstWaitingSet(pickup);
            if (!waiting) continue;
            Date since;
            if (const auto text = readExchangeNote(branchFolderOf(pickup), kWaitingNoteName))
                since = dateFromDtos(allTrim(left(*text, 8)));
            if (since.empty())
                if (const auto times = os::fileTimes(pickup + setFolderName(*waiting) + "\\" + std::string(kManifestName)))
                    since = times->writeDate;
            if (!since.empty() && dayDifference(today, since) > kWeek)
                out.push_back("Büro " + code + " hat seit dem " + dtoc(since) +
                              " nicht abgeholt (länger als eine Woche)!");
        }
    } else if (os::exists(std::string(kFetchFolder) + "tbest.dbf") || !setsIn(std::string(kFetchFolder)).empty()) {
        out.push_back("Die Eingliederung der Daten aus dem Haupt-Server wurde abgebrochen;");
        out.push_back("der nächste Programmstart schließt sie ab (die Daten liegen in " + std::string(kFetchFolder) + ").");
    }
    return out;
}

}  // namespace qvrx::exchange
