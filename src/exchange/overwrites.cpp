/*
 * Looks up the stamps a record's fields hold ahead of a save, and records and announces the values
 * that save replaced.
 */
#include "exchange/overwrites.h"

#include "exchange/conflictlog.h"
#include "exchange/merge.h"
#include "exchange/merge_detail.h"
#include "exchange/startup.h"
#include "exchange/tfiles.h"
#include "exchange/ui.h"

namespace qvrx::exchange {

std::vector<Stamp> heldStamps(const std::string& tracked, const std::string& key, const std::vector<std::string>& fields) {
    std::vector<Stamp> out(fields.size());
    if (fields.empty()) return out;
    auto store = StampStore::open(dataDirectory(), [] { return false; });
    // The result still has one empty stamp per field, so callers can index it alongside `fields`
    // even when the store can't be opened.
    if (!store) return out;
    for (std::size_t i = 0; i < fields.size(); ++i) out[i] = store->current(tracked, key, fields[i]);
    return out;
}

void reportOverwritten(const std::string& tracked, const std::string& key, const Stamp& saveStamp,
                       const std::vector<OverwrittenField>& fields) {
    if (fields.empty()) return;
    merging::ConflictLog log;
    log.path = dataDirectory() + std::string(kConflictLogName);
    // Entries only gather in `log` here; the single write below puts them all out together.
    for (const OverwrittenField& f : fields) merging::logConflict(log, tracked, key, f.field, saveStamp, f.kept, f.lostStamp, f.lost);
    MergeReport report;
    report.conflicts = merging::writeConflictLog(log).first;
    report.logPath = log.path;
    // The box depends on the count the write returned, not on `fields.size()`.
    if (report.conflicts > 0) exchangeUi().alert(conflictMessage(report), {"OK"}, std::string(kAlertColour));
}

}  // namespace qvrx::exchange
