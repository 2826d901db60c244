// The head office's distribution (ZUMABHOLEN): the changes since the last distribution become its
// next numbered set, kept in its outbox until every branch recorded it merged and copied into
// every pickup folder the head office made; a note past the bound the branches take is left out of
// the set with a notice (contract/trust.md, "The head office makes no set a branch refuses").
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "data/alonestep.h"
#include "data/packing.h"
#include "exchange/conflictlog.h"
#include "exchange/lostsets.h"
#include "exchange/merge_detail.h"
#include "exchange/numberrepair.h"
#include "exchange/pickupfolders.h"
#include "exchange/setproof.h"
#include "exchange/sets.h"
#include "exchange/snapshot.h"
#include "exchange/startup.h"
#include "exchange/startup_detail.h"
#include "exchange/tfiles.h"
#include "exchange/ui.h"
#include "platform/core/clock.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/text.h"
#include "platform/os/drives.h"
#include "platform/os/files.h"
#include "platform/table/undolog.h"
#include "platform/table/workareas.h"
#include "state/settings.h"

namespace qvrx {

namespace {

using namespace exchange;
using startupsteps::countOf;
using startupsteps::finishPlacedSet;
using startupsteps::tellLogHeld;

bool distributeSets();

// What the branches' start-up merge refuses of the head office's set, left out of it: a triple one
// of whose records holds a memo text past the bound the branches take (kLongestMemoText; a note
// the head office's clerk typed longer than that). Such a triple is neither sent cut nor sent to
// be refused at every branch: its records are marked deleted (every merge passes them over) and
// their texts past the bound taken out, so that the set carries none of them; the triple stands
// in the head office's change logs. A triple whose before state alone holds such a text (the save
// that shortened the note) is sent, that text taken out of its before state: the field then
// counts as changed, and the shortened note reaches the branches. The transfer tables with memo
// fields are held alone from the check until the set is made (`held`: their work areas, closed by
// the caller), so that no save comes between; the changes are one step of the folder's log. The
// cases left out, for the notice ("Fall 123456 (NOTIZ)"); nullopt where the set is not made now
// (the log or a table held elsewhere, a table damaged: told).
std::optional<std::vector<std::string>> leaveOutTextsPastBound(const std::string& net, std::vector<int>& held) {
    std::vector<std::string> tables;
    for (const auto& name : {"tbest", "tvbest"}) {
        const std::string file = net + name + ".dbf";
        if (auto n = countOf(file); n && *n > 0) tables.push_back(name);
    }
    auto& ui = exchangeUi();
    const auto letGo = [&held] {
        for (const int area : held) table::areas().close(area);
        held.clear();
    };
    // Holds the tables alone and looks at their texts; with `step`, takes out what is past the
    // bound. True when nothing is (or all of it was taken out); nullopt when the set is not made.
    std::vector<std::string> leftOut;
    const auto pass = [&](data::AloneStep* step) -> std::optional<bool> {
        bool clean = true;
        for (const auto& name : tables) {
            table::areas().select(0);
            const int area = table::areas().selected();
            if (area == 0) return std::nullopt;
            table::Table& t = openExclusiveWaiting(area, net + name, {}, busyText(1));
            held.push_back(area);
            if (step) step->watch(t);
            std::set<std::uint32_t> pastBound;
            if (const auto fault = merging::memoTextsFault(t, &pastBound)) {
                ui.notice("Die Übertragungsdatei " + net + name + ".dbf ist beschädigt (" + *fault +
                          "); die Übertragungsdateien werden nicht verteilt. Bitte den Prüflauf machen.");
                return std::nullopt;
            }
            clean = clean && pastBound.empty();
            if (!step || pastBound.empty()) continue;
            // The fields of a record whose text lies past the bound.
            const auto textsPastBound = [&](std::uint32_t rec) {
                std::vector<int> out;
                t.goTo(rec);
                for (int i = 1; i <= t.fieldCount(); ++i)
                    if (t.field(i).type == 'M' && !t.memoLength(i, merging::kLongestMemoText)) out.push_back(i);
                return out;
            };
            std::set<std::uint32_t> triples;
            for (const std::uint32_t rec : pastBound) triples.insert(rec - (rec - 1) % 3);
            for (const std::uint32_t first : triples) {
                const bool beforeAlone = !pastBound.count(first + 1) && !pastBound.count(first + 2);
                std::string fields;
                for (std::uint32_t rec = first; rec < first + 3; ++rec) {
                    for (const int i : textsPastBound(rec)) {
                        t.put(i, Value::memo(std::string()));
                        if (fields.find(upper(t.field(i).name)) == std::string::npos)
                            fields += (fields.empty() ? "" : ", ") + upper(t.field(i).name);
                    }
                    if (!beforeAlone) t.deleteRecord();
                }
                if (beforeAlone) continue;
                t.goTo(first + 1);
                leftOut.push_back((name == std::string("tbest") ? "Fall " : "Vorvertrag ") +
                                  strZero(t.get("AUFTRNR").numOr(0), 6, 0) + " (" + fields + ")");
            }
            t.commit();
        }
        return clean;
    };
    // Mostly nothing is past the bound: the tables are held as they were looked at, and no step
    // is begun. Else they are let go, and looked at again and mended in one step of the folder's
    // log, begun before they are opened (what a killed step left is put back first).
    const auto first = pass(nullptr);
    if (!first) return std::nullopt;
    if (*first) return leftOut;
    letGo();
    auto step = data::beginAloneStepOrTell(net, "Verteilung der Übertragungsdateien",
                                           [&](const std::string& text) { ui.notice(text); });
    if (!step) return std::nullopt;
    if (!pass(step.get())) return std::nullopt;
    step->commit();
    return leftOut;
}

}  // namespace

bool ZUMABHOLEN() {
    RoutineFrame frame("ZUMABHOLEN");
    try {
        return distributeSets();
    } catch (const table::UndoLogHeld& held) {
        table::areas().closeAll();
        tellLogHeld(held, "die Übertragungsdateien werden bei der nächsten Verteilung verteilt.");
        return false;
    }
}

namespace {
bool distributeSets() {
    const std::string net = withBackslash(settings().cNetver.getOr(std::string()));
    if (net.empty() || !os::isDirectory(net + "E\\OB")) return false;
    const auto& set = transferFileSet();
    const std::string weekday = std::to_string(dow(clock::today()));
    // The backup copies the transfer tables before anything opens them: a merge step a kill left
    // half done in the folder is put back first, as an opening would.
    data::takeUpBrokenMergeStep(net);
    os::makeDirectory(net + "T_SIC");
    for (const auto& name : set) {
        std::error_code ec;
        os::copyFile(net + name, net + "T_SIC\\" + weekday + name, &ec);
    }
    // A pickup folder that is missing is made (with its office folder) and marked as the head
    // office's; one that cannot be made is named, and nothing is distributed. One that is not the
    // folder the head office made is named and neither written nor read (pickupfolders.h).
    const std::vector<std::string> codes = branchCodes();
    const PickupFolders pickups = checkPickupFolders(net, codes, true);
    if (!pickups.notMade.empty()) {
        exchangeUi().notice("Das Abholverzeichnis " + net + pickups.notMade.front() + "\\ob\\" +
                            " fehlt und kann nicht angelegt werden! Die Übertragungsdateien werden nicht verteilt.");
        return false;
    }
    // The changes since the last distribution become the next numbered set, kept in the outbox
    // until every office recorded it as merged; only a set that stands there whole empties the
    // transfer tables.
    const std::string outbox = net + std::string(kOutboxName);
    // Numbers lost or contradicted are settled first (a branch's record that the head office
    // cannot vouch for begins a new series of its sets; it never moves its numbering).
    settleHeadOfficeNumbers(net, codes);
    SetNumbers numbers = readSetNumbers(net);
    const int own = currentSystemNumber();
    // A distribution broken off after its set was placed: its number, the record of what was sent
    // and the emptying of the transfer tables are finished first. A table is emptied only where it
    // still holds no row the set lacks.
    finishPlacedSet(net, outbox, numbers);
    bool anyChange = false;
    for (const auto& name : transferTables())
        if (auto n = countOf(net + name); n && *n > 0) anyChange = true;
    if (anyChange) {
        const int n = nextSetNumber(numbers, outbox, own);
        if (n >= kLastSetNumber) {
            exchangeUi().notice("Die Übertragungssätze der Zentrale haben die letzte Nummer erreicht; es kann kein "
                                "Übertragungssatz mehr gemacht werden! Die Übertragungstabellen werden nicht geleert.");
            return false;
        }
        if (n >= kWarnSetNumber)
            exchangeUi().notice("Die Übertragungssätze der Zentrale sind bei Nr. " + std::to_string(n) +
                                " angekommen; die Zählung endet bei Nr. " + std::to_string(kLastSetNumber - 1) +
                                ". Bitte rechtzeitig den Betreuer verständigen.");
        SetMarks marks;
        if (!numbers.series.empty()) {
            marks.series = numbers.series;
            marks.seriesFrom = numbers.seriesFrom;
        }
        // The check value by which the head office knows its own sets again (setproof.h).
        marks.key = proofKey(net, true);
        if (!marks.key)
            exchangeUi().notice("Der Schlüssel der Zentrale (" + net + std::string(kProofKeyName) +
                                ") kann nicht gelesen oder angelegt werden; ihr Übertragungssatz trägt keinen Prüfwert.");
        // What the branches would refuse is left out, and no save comes between the check and the set.
        std::vector<int> held;
        const int selected = table::areas().selected();
        const auto letGo = [&held, selected] {
            for (const int area : held) table::areas().close(area);
            held.clear();
            table::areas().select(selected);
        };
        std::optional<std::vector<std::string>> leftOut;
        try {
            leftOut = leaveOutTextsPastBound(net, held);
        } catch (...) {
            letGo();
            throw;
        }
        if (!leftOut) {
            letGo();
            return false;
        }
        const bool made = makeSet(net, outbox, n, own, marks);
        letGo();
        if (!leftOut->empty()) {
            std::string cases;
            for (const auto& c : *leftOut) cases += (cases.empty() ? "" : ", ") + c;
            exchangeUi().notice("Der Übertragungssatz Nr. " + std::to_string(n) + " der Zentrale enthält die Änderungen von " +
                                cases + " nicht: ihr Memotext ist länger als " +
                                std::to_string(merging::kLongestMemoText / 1024) +
                                " KB, und die Büros nehmen keinen längeren an. Diese Änderungen stehen nur in der "
                                "Zentrale; den Text kürzen und erneut speichern, dann kommt die Speicherung zu allen "
                                "Büros.");
        }
        if (!made) {
            exchangeUi().notice("Der Übertragungssatz Nr. " + std::to_string(n) +
                                " konnte nicht geschrieben werden! Die Übertragungstabellen werden nicht geleert.");
            return false;
        }
        if (afterSetPlaced) afterSetPlaced(outbox + setFolderName(n) + "\\");
        // Numbered before anything else: a distribution broken off from here on finishes the
        // record and the emptying at its next start, and never makes the set again.
        numbers.lastMade = n;
        numbers.toEmpty = n;
        if (!writeSetNumbers(net, numbers)) {
            exchangeUi().notice("Die Satznummern der Zentrale konnten nicht geschrieben werden! Die "
                                "Übertragungstabellen werden nicht geleert.");
            return false;
        }
        // Kept with everything sent before, for a replacement should the set be lost for good.
        finishPlacedSet(net, outbox, numbers);
    }
    // Per office: the sets it recorded as merged go from its pickup folder; every kept set after
    // its record is copied there (unless it lies there whole), so that an office restored from a
    // backup, whose record went back, gets them again. A record of an earlier series counts only
    // below the series numbered now.
    bool complete = true;
    int recordedByAll = -1;
    // A folder in the outbox that is no set is named and never copied on.
    namePassedOver(outbox);
    // No set is kept longer than its days, whatever a branch records; an earlier series' set under
    // a number of the series numbered now is never kept (pickupfolders.h).
    const int droppedForAge = noteSetsPastKeeping(net, dropSetsPastKeeping(outbox, numbers));
    std::vector<std::pair<std::string, int>> records;
    for (const auto& code : codes) {
        const std::string pickup = pickupFolderOf(net, code);
        // A record of the last number names no set (the numbering never reaches it): none.
        int written = readMergedRecord(net + code + "\\").value_or(0);
        if (written >= kLastSetNumber) written = 0;
        const int recorded =
            recordedInSeries(written, readMergedRecordSeries(net + code + "\\"), numbers.series, numbers.seriesFrom);
        recordedByAll = recordedByAll < 0 ? recorded : std::min(recordedByAll, recorded);
        records.emplace_back(code, recorded);
        if (!pickups.isOwn(code)) continue;
        dropSetsPastKeeping(pickup, numbers);
        for (int n : setsIn(pickup))
            if (n <= recorded) removeSet(pickup + setFolderName(n) + "\\");
        // The day since which an office's sets wait, for the conflict screen's notice.
        notePickupWaiting(pickup);
        // The set after its record that lies nowhere any more is replaced there.
        replaceLostHeadOfficeSet(net, outbox, pickup, code, recorded, numbers);
        for (int n : setsIn(outbox))
            if (n > recorded && n < kLastSetNumber && !copySet(outbox + setFolderName(n) + "\\", pickup)) {
                complete = false;
                break;
            }
    }
    // A set every office merged is kept its days for an office restored from a backup (dropped
    // above); one that is no longer whole goes.
    for (int n : setsIn(outbox)) {
        if (n > recordedByAll) break;
        if (!checkSet(outbox + setFolderName(n) + "\\").whole) removeSet(outbox + setFolderName(n) + "\\");
    }
    // A branch whose next set was kept its days and is gone holds the head office's sets back.
    nameBranchesHoldingBack(records, droppedForAge);
    if (!complete) {
        exchangeUi().notice(
            "Die Übertragungssätze konnten nicht vollständig in die Abholverzeichnisse kopiert werden! "
            "Sie werden bei der nächsten Verteilung erneut kopiert.");
        return false;
    }
    return true;
}
}  // namespace

}  // namespace qvrx
