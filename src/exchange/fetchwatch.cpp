// What the exchange says on the conflict screen about itself.
//
// The head office distributes its changes into a pickup folder per branch ("<code>\OB\" of its
// data directory); a branch's start fetches the set from there and erases it. A set still waiting
// there therefore means the branch has not fetched since the first distribution after its last
// fetch: that day is noted beside the pickup folder ("<code>\ABHOLEN.TXT", "yyyymmdd") when the
// distribution finds the folder empty. An installation without the note counts from the set's
// last write, which is later than that day, so a branch is never named too early.
//
// A branch's start fetches the set into "C:\XOTR\OB\" and merges it in the same start, then
// erases it; a set found there at any other time is a merge broken off, which the next start
// finishes.
#include "exchange/conflictlog.h"
#include "exchange/startup.h"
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

// "T:\XOTR\DU\ob\" -> "T:\XOTR\DU\ABHOLEN.TXT".
std::string waitingNote(const std::string& pickupFolder) {
    std::string folder = pickupFolder;
    while (!folder.empty() && folder.back() == '\\') folder.pop_back();
    const std::size_t cut = folder.find_last_of('\\');
    return (cut == std::string::npos ? std::string() : folder.substr(0, cut + 1)) + "ABHOLEN.TXT";
}

}  // namespace

void notePickupWaiting(const std::string& pickupFolder) {
    if (os::exists(pickupFolder + "tbest.dbf")) return;  // a set waits already: its day stays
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
            if (!os::exists(pickup + "tbest.dbf")) continue;
            Date since;
            if (const auto note = os::readTextFile(waitingNote(pickup), cp::CodePage::Cp1252))
                since = dateFromDtos(allTrim(left(*note, 8)));
            if (since.empty())
                if (const auto times = os::fileTimes(pickup + "tbest.dbf")) since = times->writeDate;
            if (!since.empty() && dayDifference(today, since) > kWeek)
                out.push_back("Büro " + code + " hat seit dem " + dtoc(since) +
                              " nicht abgeholt (länger als eine Woche)!");
        }
    } else if (os::exists(std::string(kFetchFolder) + "tbest.dbf")) {
        out.push_back("Die Eingliederung der Daten aus dem Haupt-Server wurde abgebrochen;");
        out.push_back("der nächste Programmstart schließt sie ab (die Daten liegen in " + std::string(kFetchFolder) + ").");
    }
    return out;
}

}  // namespace qvrx::exchange
