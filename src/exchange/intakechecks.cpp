// Rows checked before a merge writes them. Another office's transfer table is outside input: a
// row that cannot be stored as it was sent, or that names another office than the one that
// handed it over, or whose stamp lies far ahead of this office's clock, is refused whole and
// logged with the office that sent it; the rows after it are merged as ever.
//
//   - the writer: the head office knows which office a hand-over folder belongs to
//     (handOverOffice, from the offices' table, whatever the folder's own files say); a row whose
//     writer (TTUSER) is not exactly that office's number is refused, so no office can speak for
//     another;
//   - the stamp: the after record's (the save's) must be a valid date and a time exactly
//     "hh:mm:ss" as secondsOfStampTime reads it, the before record's (the stamp its writer held)
//     the same or none at all (no date, and no time or "--:--:--"): any other text, compared as a
//     stamp, would sort after every real time and hold a field against every later save of the
//     day. More than kFarAheadSeconds ahead of this office's clock is refused too, for the same
//     reason;
//   - numbers: every numeric field of the three records must hold a plain number (blanks, an
//     optional minus, digits, a point) that fits the receiving table's field.
//
// Tables checked before a merge walks them (handOverTableFault): the rows are read against the
// receiving table, so a transfer table whose header does not fit it, or that is damaged, is
// refused whole with a notice and the merge goes on with the next table:
//   - its header opens; the tracking fields are there as every writer makes them; no field name
//     is there twice;
//   - each field the receiving table has too is of the same type, and a key field of the same
//     length and decimals (a wider key would name another record than the one it shows);
//   - each memo text has a block pointer inside its memo file, names a block no other record or
//     field names, ends before the next text named begins and within kLongestMemoText: the texts
//     a merge reads from a table are never more than the bytes its memo file holds.
#include <array>
#include <algorithm>
#include <cmath>
#include <map>
#include <limits>
#include <set>
#include <tuple>

#include "data/schema.h"
#include "exchange/conflictlog.h"
#include "exchange/merge_detail.h"
#include "exchange/sectionhistory.h"
#include "exchange/snapshot.h"
#include "exchange/tfiles.h"
#include "platform/core/codepage.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/os/drives.h"
#include "platform/os/files.h"
#include "platform/table/dbf.h"

namespace qvrx::exchange::merging {

namespace {

int officeOf(const Decider& d, const Triple& t) { return d.sender > 0 ? d.sender : t.stamp.system; }

// The stored TTDATUM and TTZEIT of a record of the walked table, as the log shows them.
// What the checks read of one record of a triple as stored: its stamp fields and its numbers.
struct StoredRecord {
    std::string date, time;            // TTDATUM and TTZEIT as stored (empty without the field)
    std::vector<std::string> numbers;  // per field position: the number as stored ('N' fields)
};

// Reads the triple's three records, each once: the one the table stands on (the walk has just
// read it) first, as it stands, then the others. The table is left on one of them.
std::array<StoredRecord, 3> storedTriple(table::Table& walked, std::uint32_t first) {
    const int date = walked.fieldPos("TTDATUM"), time = walked.fieldPos("TTZEIT");
    std::array<StoredRecord, 3> out;
    const auto read = [&](std::uint32_t r) {
        StoredRecord& rec = out[r];
        if (date > 0) rec.date = walked.storedText(date);
        if (time > 0) rec.time = walked.storedText(time);
        rec.numbers.resize(std::size_t(walked.fieldCount()) + 1);
        for (int i = 1; i <= walked.fieldCount(); ++i)
            if (walked.field(i).type == 'N') rec.numbers[std::size_t(i)] = walked.storedText(i);
    };
    const std::uint32_t at = walked.recNo();
    const bool onOne = !walked.eof() && at >= first && at < first + 3;
    if (onOne) read(at - first);
    for (std::uint32_t r = 0; r < 3; ++r)
        if (!onOne || first + r != at) {
            walked.goTo(first + r);
            read(r);
        }
    return out;
}

std::string stampAsSent(const table::Table& walked, const StoredRecord& rec) {
    std::string out;
    if (walked.fieldPos("TTDATUM") > 0) out += rTrim(cp::cp850ToUtf8(rec.date));
    if (walked.fieldPos("TTZEIT") > 0) out += (out.empty() ? "" : " ") + rTrim(cp::cp850ToUtf8(rec.time));
    return out;
}

// The before record names no stamp its writer held: no date, and no time or "--:--:--".
bool noStampHeld(const table::Table& walked, const StoredRecord& rec) {
    if (walked.fieldPos("TTDATUM") <= 0 || walked.fieldPos("TTZEIT") <= 0) return false;
    return allTrim(rec.date).empty() && (allTrim(rec.time).empty() || rec.time == kHeldNoLineTime);
}

}  // namespace

std::optional<std::string> othersTableBeyond(table::Table& t, std::uint64_t mostBytes) {
    const std::uint64_t bytes = t.fileBytes();
    const std::uint32_t records = t.lastRec();
    if (t.bytesFor(records) > bytes)
        return "ihr Kopf zählt " + std::to_string(records) + " Sätze, die Datei hält aber nur " + std::to_string(bytes) +
               " Bytes";
    if (bytes > mostBytes)
        return "sie ist mit " + std::to_string(bytes) + " Bytes größer als die Grenze von " + std::to_string(mostBytes) +
               " Bytes";
    return std::nullopt;
}

std::set<std::pair<std::string, int>> runsAhead(const std::vector<table::Table*>& tables, int sender, StampStore& store) {
    const int own = currentSystemNumber();
    std::vector<std::pair<long long, Stamp>> ahead;  // seconds ahead of the clock, the stamp
    std::map<int, Stamp> within;                      // per office, its latest stamp within the hour
    for (table::Table* held : tables) {
        if (!held) continue;
        table::Table& tf = *held;
        // A table that does not read is refused whole by the walk (handOverTableFault): its stamps
        // count for nothing here.
        std::vector<std::pair<long long, Stamp>> aheadHere;
        std::map<int, Stamp> withinHere;
        const auto error = guardedStep([&] {
            if (tf.fieldPos("TTDATUM") <= 0 || tf.fieldPos("TTZEIT") <= 0 || tf.fieldPos("TTUSER") <= 0 ||
                tf.fieldPos("TTFLAG") <= 0)
                return;
            const std::uint32_t records = tf.lastRec();
            const std::uint32_t count = records - records % 3;
            for (std::uint32_t first = 1; first + 2 <= count; first += 3) {
                tf.goTo(first + 1);
                if (tf.deleted() || flagClosed(tf.get("TTFLAG").strOr())) continue;
                const Stamp s = stampOf(tf.get("TTDATUM"), tf.get("TTZEIT"), tf.get("TTUSER"));
                // A hand-over speaks for its own office alone: another writer's stamps prove nothing.
                if (!wellFormed(s) || (sender > 0 && s.system != sender)) continue;
                const long long by = *secondsAheadOfClock(s);
                if (by > kFarAheadSeconds) aheadHere.emplace_back(by, s);
                else if (Stamp& w = withinHere[s.system]; w.empty() || s.moment() > w.moment()) w = s;
            }
        });
        if (error) continue;
        ahead.insert(ahead.end(), aheadHere.begin(), aheadHere.end());
        for (const auto& [system, s] : withinHere)
            if (Stamp& w = within[system]; w.empty() || s.moment() > w.moment()) w = s;
    }
    // Where a run starts: the clock's hour, or the latest stamp noted of any office.
    long long reach = kFarAheadSeconds;
    for (int system = 1; system <= 20; ++system)
        if (const auto by = secondsAheadOfClock(store.seen("*", "", "", system))) reach = std::max(reach, *by);
    std::stable_sort(ahead.begin(), ahead.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::set<std::pair<std::string, int>> taken;
    for (const auto& [by, s] : ahead) {
        // A stamp beyond the gap starts no run: a clock set ahead, refused with every later one.
        if (by > reach + kRunGapSeconds) break;
        reach = std::max(reach, by);
        taken.insert({s.moment(), s.system});
        if (Stamp& w = within[s.system]; w.empty() || s.moment() > w.moment()) w = s;
    }
    for (const auto& [system, s] : within)
        if (system != own) store.note("*", "", "", s);
    return taken;
}

bool fitsField(const Target& target, const std::string& field, double value) {
    const int pos = target.table().fieldPos(field);
    if (pos <= 0) return true;
    const table::FieldDef& f = target.table().field(pos);
    if (f.type != 'N') return true;
    std::string out;
    return std::isfinite(value) && table::dbf::formatNumber(value, f.len, f.dec, out);
}

std::optional<Refusal> refusalOf(table::Table& walked, std::uint32_t first, const Target& target, const Triple& t,
                                 const Decider& d) {
    if (d.sender > 0 && t.user != std::to_string(d.sender))
        return Refusal{"*", "fremde Büronummer " + t.user, ""};
    const std::array<StoredRecord, 3> stored = storedTriple(walked, first);
    std::optional<Refusal> out;
    if (!wellFormed(t.stamp)) out = Refusal{"*", "Zeitstempel ungültig", stampAsSent(walked, stored[1])};
    else if (!wellFormed(t.held) && !noStampHeld(walked, stored[0]))
        out = Refusal{"*", "Zeitstempel ungültig", stampAsSent(walked, stored[0])};
    if (out) return out;
    if (farAhead(t.stamp) && !d.aheadInRun.count({t.stamp.moment(), t.stamp.system}))
        return Refusal{"*", "Zeitstempel liegt in der Zukunft", ""};
    for (int i = 1; i <= walked.fieldCount() && !out; ++i) {
        const table::FieldDef& f = walked.field(i);
        if (f.type != 'N') continue;
        for (std::uint32_t r = 0; r < 3 && !out; ++r) {
            const std::string& raw = stored[r].numbers[std::size_t(i)];
            if (allTrim(raw).empty()) continue;
            bool neg = false;
            std::uint64_t mant = 0;
            int frac = 0;
            double v = 0;
            if (!table::dbf::splitSimpleNumber(raw, neg, mant, frac) || !table::dbf::decodeSimpleNumber(raw, v))
                out = Refusal{upper(f.name), "keine Zahl", allTrim(cp::cp850ToUtf8(raw))};
            else if (!fitsField(target, upper(f.name), v))
                out = Refusal{upper(f.name), "Betrag passt nicht ins Feld", allTrim(raw)};
        }
    }
    return out;
}

void refuse(Decider& d, const Target& target, const Triple& t, const Refusal& r, const Value& held) {
    d.refused = true;
    if (!d.log) return;
    Stamp sent = t.stamp;
    sent.system = officeOf(d, t);
    // A stamp that is none is shown with the reason, not as the row's moment.
    if (!wellFormed(sent)) sent.date.clear(), sent.time.clear();
    std::string key = target.keyOf(t.after);
    if (key.empty()) key = target.orderText(t.after);
    const std::string lost = "abgelehnt, " + r.reason + (r.value.empty() ? std::string() : ": " + r.value);
    logConflict(*d.log, target.base(), key, r.field, Stamp{}, held, sent, Value(lost));
    d.log->refusedLines.insert(d.log->lines.back());
}

void logLetterWithoutCase(Decider& d, const Target& target, const Triple& t) {
    if (!d.log) return;
    Stamp sent = t.stamp;
    sent.system = officeOf(d, t);
    logConflict(*d.log, target.base(), target.keyOf(t.after), "*", Stamp{}, Value("Brief übernommen"), sent,
                Value("Fall " + target.orderText(t.after) + " fehlt in diesem Büro"));
    d.log->refusedLines.insert(d.log->lines.back());
}

namespace {

// The key fields of a receiving table, as recordKeyText reads them.
std::vector<std::string> keyFieldsOf(const std::string& base) {
    if (base == "vers") return {"VERSKZ"};
    if (base == "vv") return {"AUFTRNR", "BB"};
    if (base == "auftr") return {"AUFTRNR", "RN", "KENNZ", "ZEILE"};
    return {"AUFTRNR"};
}

std::string typeText(const table::FieldDef& f) {
    std::string out(1, f.type);
    out += " " + std::to_string(f.len);
    if (f.dec > 0) out += "," + std::to_string(f.dec);
    return out;
}

std::optional<std::string> structureFault(const table::Structure& sent, const table::Table& base,
                                          const std::string& baseName) {
    std::set<std::string> names;
    for (const table::FieldDef& f : sent)
        if (!names.insert(upper(f.name)).second) return "Feld " + upper(f.name) + " doppelt";
    auto find = [&](const std::string& name) -> const table::FieldDef* {
        for (const table::FieldDef& f : sent)
            if (upper(f.name) == name) return &f;
        return nullptr;
    };
    for (const table::FieldDef& want : data::trackingFields()) {
        const table::FieldDef* f = find(upper(want.name));
        if (!f) return "Feld " + upper(want.name) + " fehlt";
        if (f->type != want.type || f->len != want.len)
            return "Feld " + upper(want.name) + " ist " + typeText(*f) + " statt " + typeText(want);
    }
    const std::vector<std::string> keys = keyFieldsOf(baseName);
    for (const std::string& key : keys) {
        const int pos = base.fieldPos(key);
        if (pos <= 0) continue;
        const table::FieldDef* f = find(key);
        if (!f) return "Schlüsselfeld " + key + " fehlt";
        const table::FieldDef& want = base.field(pos);
        if (f->type != want.type || f->len != want.len || f->dec != want.dec)
            return "Schlüsselfeld " + key + " ist " + typeText(*f) + " statt " + typeText(want);
    }
    for (const table::FieldDef& f : sent) {
        const int pos = base.fieldPos(f.name);
        if (pos <= 0) continue;
        const table::FieldDef& want = base.field(pos);
        if (f.type != want.type) return "Feld " + upper(f.name) + " ist " + typeText(f) + " statt " + typeText(want);
    }
    return std::nullopt;
}

// One memo text a record names: the block it begins in, the record and the field.
struct MemoRef {
    std::uint32_t block = 0;
    std::uint32_t rec = 0;
    int pos = 0;
};

std::string memoText(const table::Table& t, const MemoRef& m) {
    return "Memotext " + upper(t.field(m.pos).name) + " in Satz " + std::to_string(m.rec);
}

// The memo texts of the table's records: each block named by one record and field alone, each text
// ending before the next block another record names begins, and within kLongestMemoText. So the
// texts read from the table are never more than its memo file holds (and a block per text): a
// table whose records name one text again and again costs no more than the text once. Every text
// is read once, no further than the room up to the next text named (the last one: its end).
// `pastBound` given: a text that runs past kLongestMemoText alone (within its room, its pointer
// inside the file) is no fault of the table; its record is named there instead.
std::optional<std::string> memoFault(table::Table& t, const std::vector<int>& memos, std::set<std::uint32_t>* pastBound) {
    std::vector<MemoRef> refs;
    // The record count read again only once the records counted are looked at (a shared table
    // reads its header for it): one appended meanwhile is looked at too.
    std::uint32_t count = 0;
    for (std::uint32_t r = 1; r <= count || r <= (count = t.lastRec()); ++r) {
        t.goTo(r);
        for (const int pos : memos) {
            std::uint32_t block = 0;
            if (!table::dbf::parseMemoPointer(t.storedText(pos), block))
                return memoText(t, MemoRef{0, r, pos}) + " beschädigt";
            if (block > 0) refs.push_back(MemoRef{block, r, pos});
        }
    }
    std::sort(refs.begin(), refs.end(), [](const MemoRef& a, const MemoRef& b) {
        return std::tie(a.block, a.rec, a.pos) < std::tie(b.block, b.rec, b.pos);
    });
    const std::string bound = " beschädigt oder länger als " + std::to_string(kLongestMemoText / 1024) + " KB";
    // Far more than any memo file a set may hold: the last text's room is its end.
    constexpr std::size_t kNoRoomBound = std::size_t(1) << 40;
    for (std::size_t i = 0; i < refs.size(); ++i) {
        const MemoRef& m = refs[i];
        const MemoRef* next = i + 1 < refs.size() ? &refs[i + 1] : nullptr;
        if (next && next->block == m.block)
            return memoText(t, *next) + " nennt denselben Block wie Satz " + std::to_string(m.rec);
        const std::size_t room =
            next ? std::size_t(next->block - m.block) * table::dbf::kMemoBlock : kNoRoomBound;
        t.goTo(m.rec);
        if (t.memoLength(m.pos, std::min(kLongestMemoText, room))) continue;
        if (room < kLongestMemoText) {
            // Longer than its room: it runs into the next text (or its block lies past the file).
            if (t.memoLength(m.pos, kLongestMemoText))
                return memoText(t, m) + " reicht in den Memotext von Satz " + std::to_string(next->rec) + " hinein";
            return memoText(t, m) + bound;
        }
        // Longer than the bound: where its text ends within its room, a text past the bound alone.
        if (pastBound && t.memoLength(m.pos, room)) {
            pastBound->insert(m.rec);
            continue;
        }
        return memoText(t, m) + bound;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> memoTextsFault(table::Table& t, std::set<std::uint32_t>* pastBound) {
    std::optional<std::string> fault;
    const auto error = guardedStep([&] {
        std::vector<int> memos;
        for (int i = 1; i <= t.fieldCount(); ++i)
            if (t.field(i).type == 'M') memos.push_back(i);
        if (!memos.empty()) fault = memoFault(t, memos, pastBound);
        t.goTo(1);
    });
    if (error) return "beschädigt: " + error->description;
    return fault;
}

std::optional<std::string> handOverTableFault(table::Table& t, const table::Table& base, const std::string& baseName,
                                              std::set<std::uint32_t>* pastBound, bool textsChecked) {
    std::optional<std::string> fault;
    const auto error = guardedStep([&] {
        fault = structureFault(t.structure(), base, baseName);
    });
    if (error) return "beschädigt: " + error->description;
    if (fault || textsChecked) return fault;
    return memoTextsFault(t, pastBound);
}

int newRefusals(const ConflictLog& log) {
    if (log.refusedLines.empty()) return 0;
    std::set<std::string> known;
    if (const auto text = os::readTextFile(log.path, cp::CodePage::Cp1252))
        for (const auto& line : splitLines(*text)) known.insert(line);
    int n = 0;
    for (const auto& line : log.refusedLines) n += known.count(line) ? 0 : 1;
    return n;
}

}  // namespace qvrx::exchange::merging
