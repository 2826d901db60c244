// The series in which the head office numbers its sets (sets.h; contract/repairs.md, "The head
// office begins a new series"): a
// series' identity, its moment on the head office's clock, and the receiver's entering of a newer
// one.
#include <string>

#include "exchange/sets.h"
#include "exchange/setproof.h"
#include "platform/core/clock.h"
#include "platform/core/dates.h"
#include "platform/core/text.h"

namespace qvrx::exchange {

namespace {

// The clock's moment as a series identity begins with it ("yyyymmddhhmmss").
std::string seriesMomentNow() {
    std::string moment = dtos(clock::today()) + timeString();
    std::erase(moment, ':');
    return moment;
}

}  // namespace

bool enterSeries(SetNumbers& numbers, int key, const std::optional<std::pair<std::string, int>>& newer,
                 const std::string& dataDir) {
    const int merged = numbers.mergedOf(key);
    if (!newer || newer->first <= numbers.seriesOf(key) || newer->second > merged + 1) return false;
    numbers.merged[key] = std::min(merged, newer->second - 1);
    numbers.mergedSeries[key] = newer->first;
    numbers.read = SetNumbers::Read::Whole;
    writeSetNumbers(dataDir, numbers);
    return true;
}

std::string newSeriesIdentity() { return seriesMomentNow() + randomIdentity().substr(0, 4); }

bool seriesLiesAhead(std::string_view series) {
    return wellFormedSeries(series) && series.substr(0, 14) > std::string_view(seriesMomentNow());
}

bool wellFormedSeries(std::string_view text) {
    if (text.size() != 18) return false;
    for (std::size_t i = 0; i < 14; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    for (std::size_t i = 14; i < 18; ++i)
        if (!((text[i] >= '0' && text[i] <= '9') || (text[i] >= 'a' && text[i] <= 'f'))) return false;
    return true;
}

int recordedInSeries(int recorded, const std::string& recordSeries, const std::string& series, int seriesFrom) {
    if (recordSeries == series) return recorded;
    return std::min(recorded, std::max(seriesFrom - 1, 0));
}

std::optional<std::pair<std::string, int>> newerSeriesIn(const std::string& folder, const std::string& than) {
    std::optional<std::pair<std::string, int>> newest;
    for (int n : setsIn(folder)) {
        if (n >= kLastSetNumber) continue;
        const SetCheck c = checkSet(folder + setFolderName(n) + "\\");
        if (!c.whole || c.series.empty() || c.series <= than) continue;
        if (!newest || c.series > newest->first) newest = std::make_pair(c.series, c.seriesFrom);
    }
    return newest;
}

}  // namespace qvrx::exchange
