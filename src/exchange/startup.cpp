#include "exchange/startup.h"
#include "exchange/startup_detail.h"

#include <filesystem>
#include <fstream>
#include <optional>

#include <unistd.h>

#include "data/alonestep.h"
#include "data/opener.h"
#include "data/packing.h"
#include "data/relayout.h"
#include "exchange/lostsets.h"
#include "exchange/merge.h"
#include "exchange/merge_detail.h"
#include "exchange/numberrepair.h"
#include "exchange/pickupfolders.h"
#include "exchange/ownstamps.h"
#include "exchange/sets.h"
#include "exchange/setproof.h"
#include "exchange/snapshot.h"
#include "exchange/tfiles.h"
#include "exchange/told.h"
#include "exchange/tracking.h"
#include "exchange/ui.h"
#include "platform/core/clock.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/os/commands.h"
#include "platform/os/drives.h"
#include "platform/os/files.h"
#include "platform/os/programend.h"
#include "platform/os/writeinside.h"
#include "platform/table/undolog.h"
#include "platform/table/workareas.h"
#include "state/drive.h"
#include "state/settings.h"

namespace qvrx {
namespace exchange {

std::function<void(const std::string& target, std::uint32_t appended)> afterFileMoved;
std::function<void(const std::string& set)> afterSetPlaced;

bool cutTableBack(const std::string& file, std::uint32_t count) {
    std::error_code ec;
    const auto path = os::resolvePath(file);
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    if (!f) return false;
    unsigned char head[12] = {};
    if (!f.read(reinterpret_cast<char*>(head), sizeof head)) return false;
    const std::uint32_t held = headerRecordCount(head);
    const std::uint32_t headerLength = std::uint32_t(head[8]) | std::uint32_t(head[9]) << 8;
    const std::uint32_t recordLength = std::uint32_t(head[10]) | std::uint32_t(head[11]) << 8;
    if (headerLength < 32 || recordLength == 0) return false;
    if (count >= held) return true;
    const unsigned char n[4] = {static_cast<unsigned char>(count & 0xff), static_cast<unsigned char>(count >> 8 & 0xff),
                                static_cast<unsigned char>(count >> 16 & 0xff), static_cast<unsigned char>(count >> 24)};
    f.seekp(4);
    f.write(reinterpret_cast<const char*>(n), 4);
    const std::uintmax_t end = std::uintmax_t(headerLength) + std::uintmax_t(count) * recordLength;
    f.seekp(std::streamoff(end));
    f.put(char(0x1a));
    f.close();
    std::filesystem::resize_file(path, end + 1, ec);
    return !ec;
}

StartupServices& startupServices() {
    static StartupServices s = [] {
        StartupServices d;
        d.checkRun = [] {
            if (routines::implemented("INEUX")) routines::call("INEUX", std::vector<Value>{Value(false)});
        };
        d.reloadSettings = [] { EUROV(); };
        return d;
    }();
    return s;
}

using startupsteps::countOf;

namespace {

bool isTable(const std::string& name) { return upper(right(name, 4)) == ".DBF"; }

// Appends every record of the table file `source` to `target`, fields matched by name. Records
// marked deleted come along and stay marked, whether or not deleted records are hidden: a
// transfer table's triples must arrive whole. Returns the number of records appended.
std::uint32_t appendEveryRecord(table::Table& target, const std::string& source) {
    auto src = table::Table::open(os::resolvePath(source), table::OpenMode::Shared, true);
    if (!src) return 0;
    std::vector<std::pair<int, int>> fields;  // target field, source field
    for (int i = 1; i <= target.fieldCount(); ++i) {
        int p = src->fieldPos(target.field(i).name);
        if (p > 0 && src->field(p).type == target.field(i).type) fields.emplace_back(i, p);
    }
    std::uint32_t n = 0;
    for (std::uint32_t r = 1; r <= src->lastRec(); ++r) {
        src->goTo(r);
        if (!target.appendBlank()) break;
        for (const auto& [t, s] : fields) target.put(t, src->get(s));
        if (src->deleted()) target.deleteRecord();
        ++n;
    }
    target.commit();
    src->close();
    return n;
}

}  // namespace

bool setCanMove(const std::string& from, const std::string& to) {
    // The target folder lies where its name says, no link on the way: nothing is moved into a
    // folder another office replaced by a link.
    const auto folder = os::tryResolvePath(to);
    std::error_code ec;
    const int checked = folder ? os::openWritableFolder(*folder, ec) : -1;
    if (checked < 0) return false;
    ::close(checked);
    for (const auto& name : transferFileSet()) {
        if (!os::isFile(from + name)) return false;
        if (isTable(name) && os::isPlainFile(to + name) && (!countOf(from + name) || !countOf(to + name))) return false;
    }
    return true;
}

bool appendOrCopySet(const std::string& from, const std::string& to, int showRow) {
    auto& ui = exchangeUi();
    const auto& set = transferFileSet();
    // A set half appended could neither be taken back nor be repeated without doubling records.
    if (!setCanMove(from, to)) return false;
    bool complete = true;
    for (std::size_t i = 0; i < set.size(); ++i) {
        const std::string& name = set[i];
        if (showRow > 0) ui.say(showRow + int(i) + 1, 10, name);
        const std::string source = from + name;
        const std::string target = to + name;
        // Appended to only where the table lies as a regular file; anything else another office
        // put at the name (a link, a pipe) is replaced by the copy, never written through.
        if (os::isPlainFile(target)) {
            if (!isTable(name)) continue;  // the memo text travels with its table's records
            auto before = countOf(target);
            auto adding = countOf(source);
            const int previous = table::areas().selected();
            table::areas().select(0);
            const int area = table::areas().selected();
            DBAUFMACHEN(target, std::nullopt, std::string_view("E"));
            const std::uint32_t appended = appendEveryRecord(*table::areas().table(area), source);
            table::areas().close(area);
            table::areas().select(previous);
            if (afterFileMoved) afterFileMoved(target, appended);
            auto after = countOf(target);
            if (!before || !adding || !after || appended != *adding || *after != *before + *adding) {
                // What arrived of it goes again: the next move appends the table whole.
                if (before) cutTableBack(target, *before);
                complete = false;
            }
        } else {
            std::error_code ec;
            const bool copied = os::copyFile(source, target, &ec);
            if (afterFileMoved) afterFileMoved(target, 0);
            if (!copied || os::fileSize(source) != os::fileSize(target)) {
                os::eraseFile(target);
                complete = false;
            }
        }
    }
    return complete;
}

}  // namespace exchange

using namespace exchange;

namespace exchange {

std::optional<std::uint32_t> startupsteps::countOf(const std::string& file) {
    std::optional<std::uint32_t> out;
    guardedStep([&] {
        auto t = table::Table::open(os::resolvePath(file), table::OpenMode::Shared, true);
        if (t) out = t->lastRec();
    });
    return out;
}

// Empties the five transfer tables of a folder (exclusive, through the opener), each only where
// the whole set `set` made from them holds every row it has: a row another workstation saved
// after the set was made stays for the next set. Each table is checked after its exclusive open,
// so that no save comes between the check and the emptying.
static void emptyTablesHeldBySet(const std::string& folder, const std::string& set) {
    const int previous = table::areas().selected();
    table::areas().select(0);
    const int area = table::areas().selected();
    for (const auto& name : transferTables()) {
        if (!os::exists(folder + name)) continue;
        DBAUFMACHEN(folder + name, std::nullopt, std::string_view("E"));
        table::Table* t = table::areas().table(area);
        if (t && tableHeldBySet(folder, set, name)) t->zap();
    }
    table::areas().close(area);
    table::areas().select(previous);
}

// An own set made from the transfer tables of `folder` (its numbers file there too) and placed in
// `outbox` whose numbering, record of what was sent or emptying a process broken off left
// undone: the one the numbers name to empty, or the own whole set of the number after the last
// one made (placed before its number was written). It is numbered, kept with everything sent
// and the tables are emptied where they hold no row it lacks: never made again.
void startupsteps::finishPlacedSet(const std::string& folder, const std::string& outbox, SetNumbers& numbers) {
    const int own = currentSystemNumber();
    // By a numbers file not yet written (or lost) only where the record of what was sent holds no
    // set of that number or above: an older set left in the outbox is no set broken off.
    const int next = numbers.lastMade + 1;
    if (numbers.toEmpty == 0 && next < kLastSetNumber &&
        (numbers.read == SetNumbers::Read::Whole || lastSentSet(folder) < next)) {
        const SetCheck c = checkSet(outbox + setFolderName(next) + "\\");
        if (c.whole && c.sender == own && c.number == next) {
            numbers.lastMade = next;
            numbers.toEmpty = next;
        }
    }
    if (numbers.toEmpty == 0) return;
    const std::string placed = outbox + setFolderName(numbers.toEmpty) + "\\";
    if (const SetCheck c = checkSet(placed); c.whole && c.sender == own && c.number == numbers.toEmpty) {
        keepSentSet(placed, folder, numbers.toEmpty);
        emptyTablesHeldBySet(folder, placed);
    }
    numbers.toEmpty = 0;
    numbers.read = SetNumbers::Read::Whole;
    writeSetNumbers(folder, numbers);
}

// Another workstation holds the office's undo log past the wait's bound (its merge or take-up
// runs): nothing of this run is begun, and the user is told that the next run does it.
void startupsteps::tellLogHeld(const table::UndoLogHeld& held, const std::string& what) {
    exchangeUi().notice("Das Änderungsprotokoll " + programPathOf(held.log()) +
                        " wird von einem anderen Arbeitsplatz gehalten; " + what);
}
}  // namespace exchange

using exchange::startupsteps::finishPlacedSet;
using exchange::startupsteps::tellLogHeld;


bool ALLFILESEXIST(const std::vector<std::string>& aFiles, std::string_view cPath) {
    for (const auto& f : aFiles)
        if (!os::isFile(std::string(cPath) + f)) return false;
    return true;
}

Value TSTICKDRIVE(std::string_view cPathIn) {
    RoutineFrame frame("TSTICKDRIVE");
    std::string cPath(cPathIn);
    if (cPath.size() < 2) return Value(false);
    std::string rest = cPath.substr(1);
    std::string restNoSlash = rest;
    while (!restNoSlash.empty() && (restNoSlash.back() == '\\' || restNoSlash.back() == '/')) restNoSlash.pop_back();
    int counter = 0;
    for (int code = 76; code >= 68; --code) {
        const std::string letter(1, char(code));
        if (ISDRIVEREADY(letter) != 0) continue;
        if (os::isDirectory(letter + restNoSlash + "\\OB")) {
            return Value::array({Value(code), Value(letter + rest)});
        }
        int answer = exchangeUi().alert(
            "Falscher Stick? Soll hier das Übertragungsverzeichnis erstellt werden:" + substr(cPath, 8) + "?",
            {"ja", "nein -> abbrechen"}, "");
        if (answer == 1) {
            os::makeDirectories(letter + restNoSlash + "\\OB");
            ++counter;
            if (counter == 1) {
                ++code;  // the same letter once more
                continue;
            }
            counter = 0;
        }
    }
    return Value(false);
}

namespace {

[[noreturn]] void endAfterKey() {
    exchangeUi().waitKey();
    table::areas().closeAll();
    vars::releaseAll();
    os::endProgram();
}

void sayLines(int firstRow, int col, const std::vector<std::string>& texts) {
    int row = firstRow;
    for (const auto& t : texts) {
        if (!t.empty()) exchangeUi().say(row, col, t);
        ++row;
    }
}

bool copiedWhole(const std::string& from, const std::string& to) {
    std::error_code ec;
    return os::copyFile(from, to, &ec) && os::fileSize(from) == os::fileSize(to);
}

// Takes over the new article table the head office left in E + "artneu\": the own one is kept
// as "artalt.dbf", the new one becomes "art.dbf" and "artzen.dbf". The new file is erased only
// when all three copies were checked; otherwise it stays for the next start, the own article
// table is put back when it was already overwritten, and the user is told.
void takeOverArticles(const std::string& E, const std::string& datver) {
    const std::string art = datver + "art.dbf", alt = datver + "artalt.dbf";
    const std::string neu = E + "artneu\\artneu.dbf", zen = E + "artneu\\artzen.dbf";
    // Each copy is whole or not made, and the new file goes last, so a start a kill ended is made
    // again here. Where it had put the new table in place already, the own table it kept stays
    // as kept: copied again it would be the new one, and the own articles would be gone.
    const bool takenBefore = os::exists(alt) && os::exists(art) &&
                             data::fileFingerprint(os::resolvePath(art)) == data::fileFingerprint(os::resolvePath(neu));
    bool done = !os::exists(art) || takenBefore || copiedWhole(art, alt);
    if (done && !copiedWhole(neu, art)) {
        if (os::exists(alt)) copiedWhole(alt, art);
        done = false;
    }
    if (done) done = copiedWhole(neu, zen);
    if (done) {
        os::eraseFile(neu);
        return;
    }
    sayLines(7, 5, {"Die neue Artikeldatei konnte nicht übernommen werden!",
                    "Sie bleibt in " + E + "artneu\\ für den nächsten Start."});
    exchangeUi().waitKey();
}

void backUpTables() {
    if (!os::isDirectory("C:\\XOTR\\SERVER")) os::runCommandLine("/C MD C:\\XOTR\\SERVER", true);
    for (const char* pattern : {"best", "vv", "auftr", "vers", "art", "vbest", "vvv", "vauftr", "term", "t*"}) {
        std::string from = std::string("C:\\XOTR\\") + pattern + ".DB?";
        std::string to = std::string("C:\\XOTR\\SERVER\\") + pattern + ".DB?";
        os::copyFiles(from, to);
    }
}


// A branch restored from a backup (its installation folder put back as it was some exchanges
// ago) is known by what lies at the head office: a record there of this office's sets merged, or
// a set of this office, above the last number this office made; or this office's own record of
// the head office's sets merged, left there last time, above what it now knows. Its numbering
// goes on above all of them, so that its new sets are not taken as merged; its record, now
// lower, makes the head office copy again what it sent since; the user is told.
// Where only one of the two records lies above (and no set of this office there), the office may
// as well have been restored as the record be wrong (a number never sent), and the user is told
// both. Where that is the head office's record, numbering on above it is safe either way; the
// numbers passed over are noted, so that the sets made from here are numbered anew should the
// record come back lower (numberrepair.h).
void noticeRestore(const std::string& E, const std::string& outbox, SetNumbers& numbers) {
    const int headRecord = readMergedRecord(E + "OB\\").value_or(0);
    // Only sets the numbering made count (a folder renamed by hand or of a far higher number is
    // none): numbering on from a stray folder would leave no set name to number on with.
    int ownSetThere = 0;
    for (int n : numberedSetsOf(E, currentSystemNumber())) ownSetThere = std::max(ownSetThere, n);
    const int recordedBefore = readMergedRecord(E).value_or(0);
    const int merged = numbers.mergedOf(kFromHeadOffice);
    int above = std::max(headRecord, ownSetThere);
    if (above <= numbers.lastMade && recordedBefore <= merged) return;
    // Certain where a set of its own lies there above its number, or both records say so; one
    // record alone may as well be wrong.
    const bool ownEvidence = ownSetThere > numbers.lastMade || (headRecord > numbers.lastMade && recordedBefore > merged);
    int ownMade = numbers.lastMade;
    for (int n : numberedSetsOf(outbox, currentSystemNumber())) ownMade = std::max(ownMade, n);
    if (!ownEvidence && headRecord > ownMade) numbers.skipped.emplace_back(ownMade + 1, headRecord);
    above = std::max(above, ownMade);
    numbers.lastMade = std::max(numbers.lastMade, above);
    // Its own changes saved after the backup and before now are lost here; they come back from
    // the head office in the sets it sends again, and the merges take them in (an office's own
    // changes are otherwise passed over as held here). The stamp store, put back with the tables,
    // passes over every change the backup held. (Where the record was wrong, every own change is
    // still in the change logs, and none is taken in again.)
    numbers.ownLostBefore = dtos(clock::today()) + timeString();
    writeSetNumbers(std::string(kInstallFolder), numbers);
    if (!ownEvidence && headRecord <= ownMade) {
        // Only this office's own record there lies above what it knows merged.
        exchangeUi().alert("Der Vermerk dieses Büros bei der Zentrale nennt ihre Übertragungssätze bis Nr. " +
                               std::to_string(recordedBefore) + " als eingegliedert, dieses Büro kennt nur bis Nr. " +
                               std::to_string(merged) +
                               ";es wurde aus einer Datensicherung zurückgespielt, oder der Vermerk ist falsch.;"
                               "Die Übertragungssätze der Zentrale ab Nr. " + std::to_string(merged + 1) +
                               " werden erneut geholt und eingegliedert.",
                           {"OK"}, std::string(kAlertColour));
        return;
    }
    if (!ownEvidence) {
        exchangeUi().alert("Die Zentrale vermerkt die Übertragungssätze dieses Büros bis Nr. " + std::to_string(headRecord) +
                               ", dieses Büro hat nur bis Nr. " + std::to_string(ownMade) +
                               " gezählt;es wurde aus einer Datensicherung zurückgespielt, oder der Vermerk der Zentrale "
                               "ist falsch.;Die eigenen Übertragungssätze werden ab Nr. " +
                               std::to_string(numbers.lastMade + 1) +
                               " weitergezählt;berichtigt die Zentrale ihren Vermerk, werden sie neu nummeriert.",
                           {"OK"}, std::string(kAlertColour));
        return;
    }
    exchangeUi().alert("Dieses Büro wurde aus einer Datensicherung zurückgespielt!;Die Übertragungssätze der Zentrale ab Nr. " +
                           std::to_string(merged + 1) + " werden erneut geholt und eingegliedert;" +
                           "die eigenen Übertragungssätze werden ab Nr. " + std::to_string(numbers.lastMade + 1) +
                           " weitergezählt.",
                       {"OK"}, std::string(kAlertColour));
}

// Makes the next own set in the outbox from the own transfer files and, when it stands there
// whole, empties them. Returns its number, 0 when it could not be made (the files stay).
int makeOwnSet(const std::string& own, const std::string& outbox, SetNumbers& numbers) {
    const int n = nextSetNumber(numbers, outbox, currentSystemNumber());
    if (!makeSet(own, outbox, n, currentSystemNumber())) {
        exchangeUi().notice("Der Übertragungssatz Nr. " + std::to_string(n) +
                            " konnte nicht geschrieben werden; die Daten bleiben hier und werden bei der "
                            "nächsten Übertragung übergeben.");
        return 0;
    }
    if (afterSetPlaced) afterSetPlaced(outbox + setFolderName(n) + "\\");
    // Numbered before anything else: a hand-over broken off from here on finishes the record and
    // the emptying at its next start, and never makes the set again.
    numbers.lastMade = n;
    numbers.toEmpty = n;
    numbers.read = SetNumbers::Read::Whole;
    if (!writeSetNumbers(own, numbers)) {
        exchangeUi().notice("Die Satznummern dieses Büros konnten nicht geschrieben werden; die Daten bleiben hier "
                            "und werden bei der nächsten Übertragung übergeben.");
        return n;
    }
    // Kept with everything sent before, for a replacement should the set be lost for good; then
    // the transfer tables emptied where they hold no row the set lacks.
    finishPlacedSet(own, outbox, numbers);
    return n;
}

// Every own set the head office has not recorded as merged is copied into the exchange folder
// (unless it lies there whole already); those it recorded go from the outbox into the kept folder
// (`kept`, numberrepair.h). A set that cannot
// be copied whole stays in the outbox with the later ones for the next exchange, and the user is
// told.
bool deliverOwnSets(const std::string& outbox, const std::string& E, const std::string& kept) {
    const int recorded = readMergedRecord(E + "OB\\").value_or(0);
    dropOldKeptSets(kept);
    for (int n : setsIn(outbox)) {
        const std::string set = outbox + setFolderName(n) + "\\";
        if (n <= recorded) {
            // Kept a while longer: a head office that loses what it merged gets it again.
            keepRecordedSet(set, kept);
            continue;
        }
        if (!copySet(set, E)) {
            exchangeUi().notice("Der Übertragungssatz Nr. " + std::to_string(n) +
                                " konnte nicht vollständig auf den Hauptserver kopiert werden; er und die späteren "
                                "Sätze bleiben hier und werden bei der nächsten Übertragung erneut kopiert.");
            return false;
        }
    }
    return true;
}

// Fetches the head office's sets from the pickup folder that are not merged here yet, in their
// order, each copied whole into the fetch folder (checked, one rename); the pickup copies stay
// until the head office knows them merged. A set there that is not whole, or that cannot be
// copied whole, is left with the later ones for the next start, and the user is told.
void fetchSets(const std::string& pickup, const std::string& fetch, int merged, const std::string& series) {
    auto& ui = exchangeUi();
    std::vector<int> waiting;
    // A folder of number kLastSetNumber is no set the numbering made: never fetched; nor a set of
    // a series older than the one this office entered (a leftover there).
    for (int n : setsIn(pickup)) {
        if (n <= merged || n >= kLastSetNumber) continue;
        const SetCheck there = checkSet(pickup + setFolderName(n) + "\\");
        if (there.whole && there.series < series) continue;
        const SetCheck fetched = checkSet(fetch + setFolderName(n) + "\\");
        if (!fetched.whole || fetched.series != there.series) waiting.push_back(n);
    }
    if (waiting.empty()) {
        ui.say(7, 5, "Es sind keine Daten im Abhol-Verzeichnis in OB!");
        return;
    }
    if (ui.alert("OB hat Daten für UNS!", {"Daten von OB", "Abbruch"}, std::string(kAlertColour)) != 1) return;
    os::makeDirectory(fetch);
    for (int n : waiting) {
        const std::string set = pickup + setFolderName(n) + "\\";
        const SetCheck check = checkSet(set);
        if (!check.whole) {
            sayLines(5, 5, {"Der Übertragungssatz Nr. " + std::to_string(n) + " im Abhol-Verzeichnis ist nicht vollständig",
                            "(" + check.fault + ");", "er und die späteren Sätze bleiben dort",
                            "und werden beim nächsten Start geholt."});
            ui.waitKey();
            return;
        }
        bool arrived = false;
        for (int attempt = 1; attempt < 10 && !arrived; ++attempt) {
            arrived = copySet(set, fetch);
            if (!arrived) {
                sayLines(5, 5, {"Es sind nicht alle Daten aus dem Zentralserver in OB übertragen worden!",
                                "Drücken Sie <ENTER>,", "um die Übertragung zu wiederholen!"});
                ui.waitKey();
            }
        }
        if (!arrived) {
            sayLines(5, 5, {"Die Verbindung zum Zentralserver scheint gestört!",
                            "Der Übertragungssatz Nr. " + std::to_string(n) + " und die späteren Sätze",
                            "werden beim nächsten Start geholt."});
            ui.waitKey();
            return;
        }
    }
}

// The head office numbers its sets in a new series where a branch held numbers of it as merged
// that it could not vouch for (restored from a backup, or a record that was wrong). A set of a
// newer series than the one this office entered, whose first number is next in turn or was
// merged already, makes this office enter it: the numbers merged are taken back to just below the
// series' first number, so that its sets are fetched and merged as new; the user is told where
// that took numbers back.
void enterNewerSeries(const std::string& pickup, SetNumbers& numbers) {
    const auto newer = newerSeriesIn(pickup, numbers.seriesOf(kFromHeadOffice));
    const int merged = numbers.mergedOf(kFromHeadOffice);
    if (!enterSeries(numbers, kFromHeadOffice, newer, std::string(kInstallFolder))) return;
    if (newer->second <= merged)
        exchangeUi().alert("Die Zentrale zählt ihre Übertragungssätze ab Nr. " + std::to_string(newer->second) +
                               " in einer neuen Folge;die Übertragungssätze der Zentrale ab Nr. " +
                               std::to_string(newer->second) + " werden geholt und eingegliedert.",
                           {"OK"}, std::string(kAlertColour));
}

MergeReport& operator+=(MergeReport& total, const MergeReport& one) {
    total.conflicts += one.conflicts;
    total.sections += one.sections;
    total.refused += one.refused;
    if (!one.logPath.empty()) total.logPath = one.logPath;
    return total;
}


}  // namespace

std::string startupExchange(std::string_view modeIn) {
    RoutineFrame frame("STARTUPEXCHANGE");
    auto& ui = exchangeUi();
    std::string mode(modeIn);
    if (mode != "O") return mode;
    const std::string colour(kAlertColour);
    std::string obver = settings().cOBver.getOr(std::string());
    const std::string netver = upper(settings().cNetver.getOr(std::string()));

    // A. Stick search.
    Value stick = TSTICKDRIVE(obver);
    if (stick.isArray()) {
        std::string letter(1, char(stick.at(1).num()));
        int answer = ui.alert("Wohin möchten Sie die Daten übertragen",
                              {"auf den Stick " + letter, "über VPN auf den Zentralserver"}, "");
        if (answer == 1) {
            obver = stick.at(2).str();
            settings().cOBver.set(obver);
        }
    }
    // B. Skip test.
    const std::string obUpper = upper(obver);
    const bool secondary = left(netver, 1) == "M";
    const bool headOfficeServer = left(obUpper, 1) == "T" && contains("BEST", netver);
    if (!secondary && !headOfficeServer) {
        const std::string E = withBackslash(obver);
        const std::string pickup = E + "OB\\";
        const std::string fetch(kFetchFolder);
        const std::string own(kInstallFolder);
        // C. Connection.
        if (os::isDirectory(E + "OB") &&
            ui.alert("Verbindung nach OB steht!", {"Daten übertragen", "nicht übertragen"}, colour) == 1) {
            // D. Hand-over of the own transfer files as a numbered set. The folder names this
            // office, so that the head office takes only its own changes from it.
            markHandOverOffice(E, currentSystem());
            const std::string outbox = own + std::string(kOutboxName);
            SetNumbers numbers = readSetNumbers(own);
            // A hand-over broken off after its set was placed is finished first.
            finishPlacedSet(own, outbox, numbers);
            noticeRestore(E, outbox, numbers);
            // The head office's record against the sets this office kept and numbered.
            const std::string kept = own + std::string(kSentName);
            settleOwnSets(readMergedRecord(E + "OB\\").value_or(0), E, outbox, kept, numbers);
            int madeNow = 0;
            // Opened shared through the opener, named without a directory, in areas 1 to 5: a
            // table held elsewhere gets the opener's retry and question.
            bool haveData = false;
            int area = 1;
            for (const auto& name : transferTables()) {
                table::areas().select(area);
                DBAUFMACHEN(left(name, len(name) - 4), std::nullopt, std::string_view("S"));
                if (table::areas().table(area)->lastRec() > 1) haveData = true;
                ++area;
            }
            table::areas().closeAll();
            table::areas().select(1);
            if (haveData) {
                if (ui.alert("WIR haben Daten für OB!", {"Daten nach OB", "Abbruch"}, colour) == 1) {
                    backUpTables();
                    ui.clear();
                    ui.say(5, 5, "Kopieren der T-Dateien auf den Hauptserver in OB:");
                    madeNow = makeOwnSet(own, outbox, numbers);
                }
                ui.say(5, 5, padR("fertig!", 66));
            }
            // A folder there that is no set is named and passed over; an own set the head office
            // waits for and that lies nowhere any more is replaced before the hand-over.
            namePassedOver(E);
            namePassedOver(outbox);
            replaceLostOwnSet(E, outbox, own, numbers);
            deliverOwnSets(outbox, E, kept);
            // The record of the head office's sets merged here, for its next distribution; written
            // anew, it answers the head office's question about it.
            enterNewerSeries(pickup, numbers);
            writeMergedRecord(E, numbers.mergedOf(kFromHeadOffice), numbers.seriesOf(kFromHeadOffice));
            answerQuestion(E);
            // E. Fetch from the pickup folder.
            ui.clear();
            ui.say(5, 5, "kopieren vom Abhol-Verzeichnis in OB nach c:\\xotr\\ob\\");
            fetchSets(pickup, fetch, numbers.mergedOf(kFromHeadOffice), numbers.seriesOf(kFromHeadOffice));
            tellReplacementFetched(fetch, numbers.mergedOf(kFromHeadOffice));
            // F. Own transfer files into the last fetched set: the merge sees this office's own
            // triples beside the others' (a deletion of its own taken back by a later save).
            ui.clear();
            const auto fetched = setsIn(fetch);
            if (!fetched.empty()) {
                ui.say(5, 5, "appenden der eigenen T-Dateien im PC nach c:\\xotr\\ob\\");
                const std::string last = fetch + setFolderName(fetched.back()) + "\\";
                const SetCheck check = checkSet(last);
                if (check.whole) {
                    appendOrCopySet(madeNow > 0 ? outbox + setFolderName(madeNow) + "\\" : own, last, 6);
                    sealSet(last, check.number, check.sender);
                }
            }
        }
        // G. Closing screen and article hand-over.
        ui.clear();
        ui.say(5, 5, padR("fertig!", 70));
        if (os::isDirectory(E + "OB")) {
            if (!os::isDirectory(E + "art")) os::makeDirectories(E + "art");
            if (!os::isDirectory(E + "artneu")) os::makeDirectories(E + "artneu");
            const std::string datver = dataDirectory();
            if (!os::exists(E + "art\\artfil.dbf")) os::copyFile(datver + "art.dbf", E + "art\\artfil.dbf");
            if (os::exists(E + "artneu\\artneu.dbf")) takeOverArticles(E, datver);
            // H. Final question.
            if (ui.alert("Verbindung nach OB...", {"beibehalten", "abbrechen"}, colour) == 2) {
                ui.clear();
                ui.say(10, 10, "Das Bestattungsprogramm schließt hier.");
                if (left(obUpper, 1) != "T") {
                    ui.say(12, 10, "Entnehmen Sie danach den Stick ...");
                    ui.say(13, 10, "... nachdem Sie rechts unten auf 'USB-Hardware entfernen' geklickt haben.");
                }
                ui.say(15, 10, "Starten Sie danach das Programm erneut.");
                endAfterKey();
            }
        }
    }
    // I. Mode switch.
    return "L";
}

std::string exchange::conflictMessage(const MergeReport& report) {
    const int fields = report.conflicts - report.sections - report.refused;
    // One line of the box per ";".
    std::string text;
    if (fields > 0)
        text += (fields == 1 ? std::string("1 Feld war") : std::to_string(fields) + " Felder waren") +
                " hier und in einem anderen Büro geändert worden;es gilt jeweils die spätere Änderung.;";
    if (report.sections > 0)
        text += (report.sections == 1 ? std::string("1 Abschnitt einer Rechnung oder Aufstellung war")
                                      : std::to_string(report.sections) +
                                            " Abschnitte von Rechnungen oder Aufstellungen waren") +
                " hier und in einem anderen Büro gespeichert worden;es gilt jeweils die spätere Speicherung.;";
    if (report.refused > 0)
        text += report.refused == 1 ? std::string("1 Änderung eines anderen Büros wurde abgelehnt oder ist zu prüfen;")
                                    : std::to_string(report.refused) +
                                          " Änderungen anderer Büros wurden abgelehnt oder sind zu prüfen;";
    return text + "Die verworfenen Werte stehen in;" + report.logPath;
}

namespace {
void mergeFetchedSets(std::string_view mode);
}  // namespace

void startupMerge(std::string_view mode) {
    RoutineFrame frame("STARTUPMERGE");
    try {
        mergeFetchedSets(mode);
    } catch (const table::UndoLogHeld& held) {
        table::areas().closeAll();
        tellLogHeld(held, "die Daten aus dem Haupt-Server werden beim nächsten Start eingegliedert.");
    }
}

namespace {
void mergeFetchedSets(std::string_view mode) {
    auto& ui = exchangeUi();
    // What the merges of the head office's sets pass over is told in one box at the end.
    const OneNotice one(std::string(), 0, std::string(kInstallFolder) + std::string(kConflictLogName));
    // A save killed before it entered its stamps, or a store older than this version, is
    // completed from the change logs before anything is merged or saved.
    auto completed = guardedStep([] { completeOwnStamps(dataDirectory()); });
    (void)completed;
    const std::string netver = upper(settings().cNetver.getOr(std::string()));
    const std::string obver = upper(settings().cOBver.getOr(std::string()));
    const std::string fetch(kFetchFolder);
    const std::string own(kInstallFolder);
    if (mode != "L" || left(netver, 1) == "M" || (left(obver, 1) == "T" && contains("BEST", netver))) return;
    // A loose set a start of an earlier version fetched, and the numbered sets.
    const bool loose = os::exists(fetch + "tbest.dbf");
    const std::vector<int> sets = setsIn(fetch);
    if (!loose && sets.empty()) return;
    ui.clear();
    if (loose && !ALLFILESEXIST(transferFileSet(), fetch)) {
        sayLines(5, 5, {"Es sind nicht alle Daten aus dem Haupt-Server in OB übertragen worden!",
                        "Stellen Sie erneut eine Verbindung nach Zuzezizavo her,", "starten Sie das Programm neu und",
                        "machen Sie noch mal eine Übertragung!"});
        endAfterKey();
    }
    ui.say(5, 5, "Eingliedern der Daten aus dem Haupt-Server in OB:");
    ui.say(6, 5, "(vorher Prüflauf und nachher Prüflauf)");
    auto& services = startupServices();
    services.checkRun();
    services.reloadSettings();
    // The changes are never merged into a table of records that is missing (the check run makes
    // none anew): the fetched sets wait for the next start, and the user is told which file.
    const std::string first = loose ? fetch : fetch + setFolderName(sets.front()) + "\\";
    std::vector<std::string> missing;
    for (const auto& [tname, base] : mergePairs())
        if (os::exists(first + tname + ".dbf") && !os::exists(own + base + ".dbf")) missing.push_back(own + base + ".dbf");
    if (!missing.empty()) {
        std::vector<std::string> text = {"Die Daten aus dem Haupt-Server werden nicht eingegliedert, es fehlt:"};
        for (const auto& m : missing) text.push_back("Datei " + m);
        text.push_back("Bitte die Datensicherung zurückspielen; die Daten bleiben in C:\\XOTR\\OB.");
        ui.clear();
        sayLines(5, 5, text);
        ui.waitKey();
        return;
    }
    MergeReport decided;
    if (loose) {
        TTSERSAT(fetch, own);
        decided += lastMergeReport();
        os::runCommandLine("/C ERASE /Q C:\\XOTR\\OB\\*.*", true);
    }
    // The numbered sets one after the other: a set merged already goes; the next one is merged,
    // recorded and removed; a missing one, or one that is not whole, makes it and the later ones
    // wait for a later start, and the user is told.
    SetNumbers numbers = readSetNumbers(own);
    const OwnChangesLost lost(numbers.ownLostBefore, own);
    const SetWalkStop stop = mergeSetsInOrder(fetch, kFromHeadOffice, 0, numbers, own, [&](const std::string& set, std::string&) {
        TTSERSAT(set, own, lost);
        decided += lastMergeReport();
        return SetTaken::Merged;
    });
    if (stop.kind == SetWalkStop::Gap) {
        ui.alert("Der Übertragungssatz Nr. " + std::to_string(stop.number) +
                     " der Zentrale fehlt noch;die späteren Sätze warten in C:\\XOTR\\OB;"
                     "die Zentrale schickt ihn bei ihrer nächsten Verteilung erneut oder,;"
                     "wenn sie ihn nicht mehr hat, an seiner Stelle eine vollständige Abschrift.",
                 {"OK"}, std::string(kAlertColour));
    } else if (stop.kind != SetWalkStop::End) {
        // The copy here goes, so that the next exchange fetches it again.
        ui.alert("Der Übertragungssatz Nr. " + std::to_string(stop.number) + " in C:\\XOTR\\OB ist nicht vollständig (" +
                     stop.fault + ");er und die späteren Sätze werden nicht eingegliedert;"
                     "er wird bei der nächsten Übertragung erneut geholt.",
                 {"OK"}, std::string(kAlertColour));
        removeSet(fetch + setFolderName(stop.folder) + "\\");
    }
    // The head office learns what was merged at once when its folder is reachable.
    const std::string E = withBackslash(settings().cOBver.getOr(std::string()));
    if (!E.empty() && os::isDirectory(E + "OB"))
        writeMergedRecord(E, numbers.mergedOf(kFromHeadOffice), numbers.seriesOf(kFromHeadOffice));
    services.checkRun();
    services.reloadSettings();
    // Fields changed here and at another office were decided by the later change; the user is
    // told how many and where the values that lost are kept.
    if (decided.conflicts > 0)
        ui.alert(conflictMessage(decided), {"OK"}, std::string(kAlertColour));
}
}  // namespace

}  // namespace qvrx
