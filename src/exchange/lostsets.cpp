#include "exchange/lostsets.h"
#include "exchange/told.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <optional>
#include <set>

#include "exchange/conflictlog.h"
#include "exchange/pickupfolders.h"
#include "exchange/setproof.h"
#include "exchange/sets.h"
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
#include "platform/os/heldfolder.h"

namespace qvrx::exchange {

namespace {

std::string setIn(const std::string& folder, int number) { return folder + setFolderName(number) + "\\"; }

std::string withoutBackslash(std::string folder) {
    while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
    return folder;
}

// The number of the first set the record holds, written when the record was begun: a set lost
// before it (made by a version that kept no record) cannot be replaced from it.
constexpr std::string_view kFirstKeptName = "ERSTER.TXT";

std::optional<int> firstKept(const std::string& record) {
    const auto text = os::readTextFile(record + std::string(kFirstKeptName), cp::CodePage::Cp1252);
    if (!text) return std::nullopt;
    const auto lines = splitLines(*text);
    if (lines.empty()) return std::nullopt;
    const std::string n = allTrim(lines.front());
    if (n.empty() || n.size() > 6 || !std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return std::stoi(n);
}

// The replacement set `number` of `sender` in `parent`, made from the record of everything the
// office of `dataDir` sent. "" when it stands there whole, else why not (the end of a sentence).
std::string makeReplacement(const std::string& dataDir, const std::string& parent, int number, int sender,
                            const SetMarks& marks) {
    const std::string record = dataDir + std::string(kSentRecordName);
    const auto first = firstKept(record);
    if (!ALLFILESEXIST(transferFileSet(), record) || !first)
        return "Er kann nicht ersetzt werden, weil " + record + " nicht vollständig ist.";
    if (*first > number)
        return "Er kann nicht ersetzt werden, weil " + record + " erst ab dem Übertragungssatz Nr. " +
               std::to_string(*first) + " geführt wird.";
    if (!makeSet(record, parent, number, sender, marks))
        return "Seine Abschrift konnte nicht vollständig geschrieben werden; sie wird beim nächsten Mal erneut "
               "geschrieben.";
    return {};
}

// The state of the record after the last set added whole: its number, which set it was, and each
// table's record count then (`STAND.TXT`: the number, "KENNUNG=" and the set's identity
// (setIdentity), then "name=count" per table, and "ENDE"). An add broken off (a kill inside an
// append) is taken back to these counts before the set is added again.
constexpr std::string_view kStandName = "STAND.TXT";
constexpr std::string_view kIdentityKey = "KENNUNG";

// A table's count in the stand that is none (out of range, or no whole number of triples).
constexpr std::uint32_t kNoCount = 0xffffffffu;

struct Stand {
    int last = 0;
    std::string identity;  // "" in a stand written without it
    std::map<std::string, std::uint32_t> counts;
};

std::optional<std::uint32_t> recordCount(const std::string& file) {
    const auto path = os::tryResolvePath(file);
    if (!path) return std::nullopt;
    std::ifstream in(*path, std::ios::binary);
    unsigned char head[8] = {};
    if (!in.read(reinterpret_cast<char*>(head), 8)) return std::nullopt;
    return headerRecordCount(head);
}

std::optional<Stand> readStand(const std::string& record) {
    const auto text = os::readTextFile(record + std::string(kStandName), cp::CodePage::Cp1252);
    if (!text || !text->ends_with("ENDE\r\n")) return std::nullopt;
    const auto lines = splitLines(*text);
    Stand st;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        const auto eq = l.find('=');
        const std::string value = eq == std::string::npos ? l : l.substr(eq + 1);
        if (eq != std::string::npos && upper(l.substr(0, eq)) == kIdentityKey) {
            st.identity = allTrim(value);
            continue;
        }
        if (value.empty() || value.size() > 10 ||
            !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        // Every number is checked against its range: a last set past the last number a set bears
        // makes the stand no stand; a count past what a table holds, or no whole number of
        // triples, is no count (the add broken off is then cut back to whole triples only).
        const unsigned long long v = std::stoull(value);
        if (eq == std::string::npos) {
            if (i == 0 && v > unsigned(kLastSetNumber)) return std::nullopt;
            if (i == 0) st.last = int(v);
        } else if (v <= 0xffffffffull && v % 3 == 0) {
            st.counts[upper(l.substr(0, eq))] = std::uint32_t(v);
        } else {
            st.counts[upper(l.substr(0, eq))] = kNoCount;
        }
    }
    return st;
}

bool writeStand(const std::string& record, int number, const std::string& identity) {
    std::string text = std::to_string(number) + "\r\n";
    if (!identity.empty()) text += std::string(kIdentityKey) + "=" + identity + "\r\n";
    for (const auto& name : transferTables())
        if (const auto c = recordCount(record + name)) text += upper(name) + "=" + std::to_string(*c) + "\r\n";
    return os::replaceFile(record + std::string(kStandName), text + "ENDE\r\n");
}

bool writeNote(const std::string& folder, int number) {
    return os::replaceFile(folder + std::string(kReplacementNoteName), std::to_string(number) + "\r\n");
}

// The first number after `recorded`, up to the last one made, whose set lies whole neither in
// `first` nor in `second` (each under its own number, made by `sender`); 0 when every one lies
// somewhere.
int firstMissing(const std::string& first, const std::string& second, int recorded, int lastMade, int sender,
                 const std::string& series = {}, int seriesFrom = 0) {
    // A number of the series numbered now lies there only as a set of that series (one of an
    // earlier series under it is a leftover the receiver passes over).
    const auto whole = [&](const std::string& folder, int n) {
        const SetCheck check = checkSet(setIn(folder, n));
        return check.whole && check.number == n && check.sender == sender &&
               (series.empty() || n < seriesFrom || check.series == series);
    };
    for (int n = recorded + 1; n <= lastMade && n < kLastSetNumber; ++n)
        if (!whole(first, n) && !whole(second, n)) return n;
    return 0;
}

// The replacements the head office made per branch, in its own data directory: "DU=<number>;
// <yyyymmdd>" per line (the last one made and its day), "ENDE" last.
constexpr std::string_view kReplacementsMadeName = "TTFL\\ABSCHRIFTEN.TXT";

std::map<std::string, std::pair<int, std::string>> readReplacementsMade(const std::string& dataDir) {
    std::map<std::string, std::pair<int, std::string>> out;
    const auto text = os::readTextFile(dataDir + std::string(kReplacementsMadeName), cp::CodePage::Cp1252);
    if (!text || !text->ends_with("ENDE\r\n")) return out;
    for (const auto& line : splitLines(*text)) {
        const auto eq = line.find('='), semi = line.find(';');
        if (eq == std::string::npos || semi == std::string::npos || semi < eq) continue;
        const std::string number = line.substr(eq + 1, semi - eq - 1);
        if (number.empty() || number.size() > 6 || !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        out[upper(line.substr(0, eq))] = {std::stoi(number), line.substr(semi + 1)};
    }
    return out;
}

void writeReplacementsMade(const std::string& dataDir, const std::map<std::string, std::pair<int, std::string>>& made) {
    std::string text;
    for (const auto& [code, m] : made) text += code + "=" + std::to_string(m.first) + ";" + m.second + "\r\n";
    os::makeDirectory(withoutBackslash(dataDir + "TTFL"));
    os::replaceFile(dataDir + std::string(kReplacementsMadeName), text + "ENDE\r\n");
}

}  // namespace

bool keepSentSet(const std::string& set, const std::string& dataDir, int number) {
    const std::string record = dataDir + std::string(kSentRecordName);
    os::makeDirectory(withoutBackslash(dataDir + "TTFL"));
    os::makeDirectory(withoutBackslash(record));
    auto stand = readStand(record);
    // Added already: the redo of a distribution or hand-over broken off after the add, known by
    // the set itself (a stand of an earlier version, by its number alone). A set of a number up
    // to the last one added, made after the office renumbered its sets, is another set: added.
    const std::string identity = setIdentity(set);
    if (stand && stand->last == number && (stand->identity.empty() || stand->identity == identity)) return true;
    // A record begun now holds the sets from this one on. Its first number and a stand holding no
    // record are written before anything is copied: a first add broken off is taken back like any
    // other, and the record still says where it begins.
    if (!stand && !os::exists(record + "tbest.dbf")) {
        std::string empty = "0\r\n";
        for (const auto& name : transferTables()) empty += upper(name) + "=0\r\n";
        if (os::replaceFile(record + std::string(kFirstKeptName), std::to_string(number) + "\r\n") &&
            os::replaceFile(record + std::string(kStandName), empty + "ENDE\r\n"))
            stand = readStand(record);
        if (!stand) {
            exchangeUi().notice("Der Übertragungssatz Nr. " + std::to_string(number) + " konnte nicht in " + record +
                                " festgehalten werden; ginge er verloren, könnte er nicht ersetzt werden.");
            return false;
        }
    }
    // An add broken off inside an append is taken back to the counts of the last whole add, so
    // that no triple stands there twice or cut; a table the stand names no count of held none. A
    // table that held none goes with its memo file and is copied whole again: a copy broken off
    // may lack even its header.
    if (stand)
        for (const auto& name : transferTables()) {
            const auto at = stand->counts.find(upper(name));
            const std::uint32_t count = at == stand->counts.end() ? 0 : at->second;
            if (count == kNoCount) {
                // No count to go back to: only a triple cut short by the add broken off goes.
                if (const auto now = recordCount(record + name); now && *now % 3 != 0)
                    cutTableBack(record + name, *now - *now % 3);
                continue;
            }
            if (count == 0) {
                os::eraseFile(record + name);
                const std::string memo = name.substr(0, name.size() - 4) + ".dbt";
                const auto& files = transferFileSet();
                if (std::find(files.begin(), files.end(), memo) != files.end()) os::eraseFile(record + memo);
                continue;
            }
            const auto now = recordCount(record + name);
            if (now && *now > count) cutTableBack(record + name, count);
        }
    // A stand that does not read (damaged, or a number out of range): no count to go back to;
    // only a triple an add broken off cut short goes.
    if (!stand)
        for (const auto& name : transferTables())
            if (const auto now = recordCount(record + name); now && *now % 3 != 0)
                cutTableBack(record + name, *now - *now % 3);
    if (appendOrCopySet(set, record)) {
        writeStand(record, number, identity);
        return true;
    }
    exchangeUi().notice("Der Übertragungssatz Nr. " + std::to_string(number) + " konnte nicht vollständig in " + record +
                        " festgehalten werden; ginge er verloren, könnte er nicht ersetzt werden.");
    return false;
}

int lastSentSet(const std::string& dataDir) {
    const auto stand = readStand(dataDir + std::string(kSentRecordName));
    return stand ? stand->last : 0;
}

int replaceLostHeadOfficeSet(const std::string& net, const std::string& outbox, const std::string& pickup,
                             const std::string& code, int recorded, const SetNumbers& numbers) {
    const int sender = currentSystemNumber();
    const int lost = firstMissing(outbox, pickup, recorded, numbers.lastMade, sender, numbers.series, numbers.seriesFrom);
    if (lost == 0) return 0;
    // A set that went for its age (contract/sets.md, "No set of the head office is kept longer
    // than 92 days"): while a replacement waits there after the
    // branch's record (it holds everything sent), the next one is made only once the branch merged
    // it; a branch away for months gets one at a time, not one per number kept past its days. A set
    // lost otherwise is replaced at once, also behind a waiting replacement (contract/repairs.md,
    // "A set lost for good is replaced").
    if (lost <= noteSetsPastKeeping(net, 0))
        for (int n : setsIn(pickup))
            if (n > recorded && n < lost)
                if (const SetCheck c = checkSet(setIn(pickup, n)); c.whole && c.replacement && c.sender == sender)
                    return 0;
    const std::string number = std::to_string(lost);
    // A record that moves back again after a replacement (at or below the number replaced last,
    // within the days a set is kept) gets no second one: each holds everything sent, and a branch
    // alternating its record would have the head office write one at every other distribution. It
    // is named; the administrator decides (a branch restored from a backup gets its replacement
    // the first time, and again once the note is removed).
    auto made = readReplacementsMade(net);
    if (const auto at = made.find(upper(code)); at != made.end() && lost <= at->second.first) {
        const Date day = dateFromDtos(at->second.second);
        if (!day.empty() && dayDifference(clock::today(), day) <= kKeepDays) {
            exchangeUi().notice("Büro " + code + " vermerkt die Übertragungssätze der Zentrale erneut nur bis Nr. " +
                                std::to_string(recorded) + ", nachdem es am " + dtoc(day) +
                                " schon eine vollständige Abschrift (Nr. " + std::to_string(at->second.first) +
                                ") erhalten hat; eine weitere wird nicht gemacht. Wurde Büro " + code +
                                " seitdem aus einer Datensicherung zurückgespielt, entfernt ein Administrator die "
                                "Zeile " + upper(code) + " aus " + net + std::string(kReplacementsMadeName) +
                                "; die nächste Verteilung macht die Abschrift dann.");
            return 0;
        }
    }
    SetMarks marks;
    marks.replacement = true;
    if (!numbers.series.empty() && lost >= numbers.seriesFrom) {
        marks.series = numbers.series;
        marks.seriesFrom = numbers.seriesFrom;
    }
    marks.key = proofKey(net, true);
    if (const std::string why = makeReplacement(net, pickup, lost, sender, marks); !why.empty()) {
        exchangeUi().notice("Der Übertragungssatz Nr. " + number + " der Zentrale ist nicht mehr vorhanden; Büro " + code +
                            " wartet darauf. " + why);
        return 0;
    }
    writeNote(pickup, lost);
    made[upper(code)] = {lost, dtos(clock::today())};
    writeReplacementsMade(net, made);
    exchangeUi().notice("Der Übertragungssatz Nr. " + number + " der Zentrale ist nicht mehr vorhanden; Büro " + code +
                        " wartet darauf. An seiner Stelle erhält Büro " + code +
                        " eine vollständige Abschrift aller Übertragungen der Zentrale.");
    return lost;
}

int replaceLostOwnSet(const std::string& E, const std::string& outbox, const std::string& own, const SetNumbers& numbers) {
    const int sender = currentSystemNumber();
    const int recorded = readMergedRecord(E + "OB\\").value_or(0);
    const int lost = firstMissing(outbox, E, recorded, numbers.lastMade, sender);
    if (lost == 0) return 0;
    const std::string number = std::to_string(lost);
    SetMarks marks;
    marks.replacement = true;
    if (const std::string why = makeReplacement(own, outbox, lost, sender, marks); !why.empty()) {
        exchangeUi().alert("Der eigene Übertragungssatz Nr. " + number +
                               " ist weder hier noch auf dem Hauptserver vorhanden;die Zentrale wartet darauf;" + why,
                           {"OK"}, std::string(kAlertColour));
        return 0;
    }
    writeNote(E, lost);
    exchangeUi().alert("Der eigene Übertragungssatz Nr. " + number +
                           " ist weder hier noch auf dem Hauptserver vorhanden;die Zentrale wartet darauf;an seiner "
                           "Stelle erhält sie eine vollständige Abschrift aller Übertragungen dieses Büros.",
                       {"OK"}, std::string(kAlertColour));
    return lost;
}

void tellReplacementFetched(const std::string& fetch, int merged) {
    // Named only where the set fetched was made as a replacement (its manifest says so), never by
    // a note beside it.
    const int noted = replacementNoted(fetch);
    if (noted <= merged) return;
    exchangeUi().alert("Der Übertragungssatz Nr. " + std::to_string(noted) +
                           " der Zentrale war dort nicht mehr vorhanden;an seiner Stelle kam eine vollständige "
                           "Abschrift aller Übertragungen der Zentrale;sie wird jetzt eingegliedert.",
                       {"OK"}, std::string(kAlertColour));
}

int replacementNoted(const std::string& folder) {
    // The set itself says it was made as a replacement: the note beside it (kept for offices of
    // an earlier version) is a claim without the set.
    // The manifests alone are read to find it; only the set marked is checked whole.
    for (int n : setsIn(folder)) {
        if (n >= kLastSetNumber) continue;
        const SetCheck marked = readSetManifest(setIn(folder, n));
        if (!marked.replacement || marked.number != n) continue;
        const SetCheck check = checkSet(setIn(folder, n));
        if (check.whole && check.replacement && check.number == n) return n;
    }
    return 0;
}

std::string replacementMergedText(const std::string& code, int noted, int mergedBefore, int mergedAfter) {
    if (noted <= mergedBefore || noted > mergedAfter) return {};
    // The mark is the sender's word: told as what the office says, never as a fact.
    return "Büro " + code + " gibt an, seinen Übertragungssatz Nr. " + std::to_string(noted) +
           " nicht mehr gehabt zu haben; der an seiner Stelle eingegliederte Satz ist nach Angabe des Büros eine "
           "vollständige Abschrift aller seiner Übertragungen.";
}

void namePassedOver(const std::string& folder, const std::vector<int>& passedOver) {
    std::set<std::string> names;
    for (int n : passedOver) names.insert(setFolderName(n));
    std::error_code ec;
    const os::HeldFolder held = os::HeldFolder::openName(withoutBackslash(folder), ec);
    if (held.isOpen())
        for (const auto& e : held.list(ec)) {
            if (e.kind != os::HeldFolder::Kind::Folder && e.kind != os::HeldFolder::Kind::Link) continue;
            const std::string& name = e.name;
            // "S" and digits: the name of a set, or one the numbering never makes.
            if (name.size() < 2 || (name[0] != 'S' && name[0] != 's') ||
                !std::all_of(name.begin() + 1, name.end(), [](char c) { return c >= '0' && c <= '9'; }))
                continue;
            const auto n = setNumberOfName(name);
            if (!n || *n >= kLastSetNumber) names.insert(name);
        }
    if (names.empty()) return;
    // One text for the folder, however many there are: the first few named, the rest counted; each
    // one named in the details.
    std::vector<std::string> each;
    for (const auto& name : names) each.push_back("Der Ordner " + folder + name + " ist kein Übertragungssatz und wird übergangen.");
    if (names.size() == 1) {
        tellPassedOver(each.front(), {}, "Ordner");
        return;
    }
    constexpr std::size_t kNamed = 5;
    std::string listed;
    std::size_t n = 0;
    for (const auto& name : names) {
        if (n == kNamed) break;
        listed += (n == 0 ? "" : n + 1 == names.size() ? " und " : ", ") + name;
        ++n;
    }
    if (names.size() > kNamed) listed += " und " + std::to_string(names.size() - kNamed) + " weitere";
    // Those the text does not name stand in the details, each folder one line.
    tellPassedOver("Die Ordner " + listed + " in " + folder + " sind keine Übertragungssätze und werden übergangen.",
                   names.size() > kNamed ? each : std::vector<std::string>{}, "Ordner");
}

}  // namespace qvrx::exchange
