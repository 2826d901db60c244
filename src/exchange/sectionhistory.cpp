#include "exchange/sectionhistory.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <tuple>

#include "data/schema.h"
#include "exchange/tfiles.h"
#include "exchange/tracking.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"

namespace qvrx::exchange {

namespace {

constexpr const char* kTableName = "abschnit";

// A stamp as one text ("yyyymmddhh:mm:ss" and the system number, two wide); empty: blank.
std::string stampText(const Stamp& s) {
    if (s.empty()) return std::string();
    std::string sys = std::to_string(s.system);
    if (sys.size() < 2) sys = " " + sys;
    return s.date + s.time + sys.substr(0, 2);
}

Stamp stampFrom(const std::string& text) {
    Stamp s;
    const std::string t = rTrim(text);
    if (t.size() < 16) return s;
    s.date = t.substr(0, 8);
    s.time = t.substr(8, 8);
    s.system = int(val(t.substr(16)).value);
    return s;
}

// The history's own fields after the order-line fields.
table::Structure historyStructure() {
    table::Structure s = sectionHistoryLayout();
    s.push_back({"HSCHLUESS", 'C', 20, 0});
    s.push_back({"HSTEMPEL", 'C', 18, 0});
    s.push_back({"HGEHALTEN", 'C', 18, 0});
    s.push_back({"HNR", 'N', 3, 0});  // 0: the save left the section empty
    return s;
}

std::string entryKey(const std::string& sectionKey, const Stamp& s) { return sectionKey + "|" + stampText(s); }

}  // namespace

const table::Structure& sectionHistoryLayout() { return data::tableStructure("auftr"); }

// The kinds of record by their row field: a save's lines (0: a save that left the section empty),
// the lines its writer held, the folded start (each line with the save that put it there in
// `HGEHALTEN`), and the lines held here; among the last, under the section key with "#" and an
// office's system number, the lines of that office's newest save folded (with its stamp). An
// earlier version reads those as the lines held of a section no writer asks for.
constexpr int kBaseRows = 500, kStartRows = 700, kHoldingRows = 900;
constexpr char kFoldedMark = '#';
// The parts of a section a change marks for the next write: a save (its stamp as written, its
// lines and the lines its writer held), the lines held, the start, the folded saves, or all.
const std::string kHoldingPart = "H", kStartPart = "S", kFoldedPart = "F", kWholeSection = "*";

namespace {

// The part of its section a record of the table belongs to, by its name.
std::string partOf(const std::string& stored, const std::string& stamp, int nr) {
    if (stored.find(kFoldedMark) != std::string::npos) return kFoldedPart;
    if (nr >= kHoldingRows) return kHoldingPart;
    if (nr >= kStartRows) return kStartPart;
    return stampText(stampFrom(stamp));  // a save, by its stamp as its entry is named
}

}  // namespace

namespace {

constexpr const char* kIndexName = "xabschn";
constexpr const char* kJournalName = "abschnjn";
constexpr const char* kJournalMaking = "abschnjm";
// The journal's first record: no section, and in HSTEMPEL this text and how many records follow.
// Such a journal holds the sections it wrote whole (the journal of an earlier version).
constexpr const char* kJournalCount = "SAETZE ";
// A journal of the records that changed: its first record holds in HGEHALTEN this text and how
// many records follow, each a record to write by its name (key, stamp and row number), or,
// deleted, a record to remove. In HSTEMPEL it holds a count no journal reaches, so that an
// earlier version, which would take those records for whole sections, passes it over as a
// journal not complete.
constexpr const char* kJournalChanges = "AENDER ";
constexpr const char* kPassedOverByEarlier = "SAETZE 999999999";

// A record's name within its section: no two records of one section share it.
std::string recordName(const std::string& stored, const std::string& stamp, int nr) {
    return rTrim(stored) + '\x1f' + rTrim(stamp) + '\x1f' + std::to_string(nr);
}

// The current record's fields as stored, one after the other.
std::string storedImage(const table::Table& t) {
    std::string image;
    for (int p = 1; p <= t.fieldCount(); ++p) image += t.storedText(p);
    return image;
}

// The count after `text` at the start of `field`, or -1 when it does not start with it.
double countAfter(const std::string& field, std::string_view text) {
    if (!field.starts_with(text)) return -1;
    return val(field.substr(text.size())).value;
}

// The section a record belongs to: its key without the office's mark.
std::string sectionOf(const std::string& stored) { return stored.substr(0, stored.find(kFoldedMark)); }

}  // namespace

bool SectionHistory::take(table::Table& t) const {
    const table::Structure& layout = sectionHistoryLayout();
    const std::string section = rTrim(t.get("HSCHLUESS").strOr());
    if (section.empty()) return false;
    const Stamp stamp = stampFrom(t.get("HSTEMPEL").strOr());
    const int nr = int(t.get("HNR").numOr(0));
    std::vector<Value>* into = nullptr;
    if (nr >= kHoldingRows && section.find(kFoldedMark) != std::string::npos) {
        const std::size_t mark = section.find(kFoldedMark);
        auto& f = foldedSaves_[section.substr(0, mark)][int(val(section.substr(mark + 1)).value)];
        f.first = stamp;
        into = &f.second;
    } else if (nr >= kHoldingRows) {
        into = &holding_[section];
    } else if (nr >= kStartRows) {
        Start& s = starts_[section];
        s.upTo = stamp;
        into = &s.rows;
        if (nr % 100 != 0) {
            const Stamp origin = stampFrom(t.get("HGEHALTEN").strOr());
            s.origins.push_back(origin.empty() ? stamp : origin);  // written before origins were kept
        }
    } else {
        Entry& e = entries_[entryKey(section, stamp)];
        e.held = stampFrom(t.get("HGEHALTEN").strOr());
        if (nr >= kBaseRows) {
            if (!e.base) e.base.emplace();
            into = &*e.base;
        } else {
            into = &e.rows;
        }
    }
    if (nr % 100 == 0) return true;  // the mark of no line
    ArrayData row(layout.size());
    for (std::size_t i = 0; i < layout.size(); ++i) row[i] = t.fieldPos(layout[i].name) > 0 ? t.get(layout[i].name) : Value();
    into->push_back(Value::array(std::move(row)));
    return true;
}

std::unique_ptr<SectionHistory> SectionHistory::open(const std::string& folder) {
    std::unique_ptr<SectionHistory> h(new SectionHistory());
    h->folder_ = folder;
    if (!h->attach()) return nullptr;
    return h;
}

bool SectionHistory::attach() {
    const std::string& folder = folder_;
    SectionHistory* const h = this;
    const auto file = table::resolveTableName(folder + kTableName, ".dbf");
    if (!std::filesystem::exists(file)) {
        std::filesystem::create_directories(file.parent_path());
        table::Table::create(file, historyStructure());
    }
    h->table_ = table::Table::open(file, table::OpenMode::Exclusive);
    if (!h->table_) return false;
    table::Table& t = *h->table_;
    // The index on the section key; made anew when missing, or when it is not in step with the
    // table (a program killed while it wrote, or a version that wrote the table without it).
    t.addIndexOrBuild(table::resolveTableName(folder + kIndexName, ".ntx"), table::Expr("HSCHLUESS"));
    t.commit();
    t.setOrder(1);
    // A write broken off: the journal holds the records it changed, which are written again by
    // their names (an earlier version's journal: the sections it wrote, whole, written again).
    // A journal whose records are not all there (a program killed while it wrote the journal,
    // before the table was touched) is passed over. An earlier version's journal, made under
    // another name and renamed whole, has no count: it is whole.
    const auto making = t.path().parent_path() / (std::string(kJournalMaking) + ".dbf");
    std::error_code ec;
    std::filesystem::remove(making, ec);
    const auto journal = t.path().parent_path() / (std::string(kJournalName) + ".dbf");
    if (std::filesystem::exists(journal)) {
        auto j = table::Table::open(journal, table::OpenMode::Exclusive);
        if (!j) return false;
        std::vector<std::string> keys;
        std::set<std::string> seen;
        std::uint32_t whole = j->lastRec();
        bool changes = false;
        if (whole > 0) {
            j->goTo(1);
            const std::string first = rTrim(j->get("HSTEMPEL").strOr());
            const double changed = countAfter(rTrim(j->get("HGEHALTEN").strOr()), kJournalChanges);
            if (rTrim(j->get("HSCHLUESS").strOr()).empty()) {
                changes = changed >= 0;
                const double count = changes ? changed : countAfter(first, kJournalCount);
                // A first record without a section that names no count is no journal's: passed
                // over. Exactly the records it names are taken up, none behind them.
                whole = count < 0 || count + 1 > double(whole) ? 0 : std::uint32_t(count) + 1;
            }
        }
        if (changes) {
            h->replayChanges(*j, whole, true);
            j->close();
            std::filesystem::remove(journal);
            return true;
        }
        for (std::uint32_t r = 1; r <= whole; ++r) {
            j->goTo(r);
            const std::string key = sectionOf(rTrim(j->get("HSCHLUESS").strOr()));
            if (!key.empty() && seen.insert(key).second) keys.push_back(key);
        }
        for (const auto& key : keys) h->load(key, false);
        for (std::uint32_t r = 1; r <= whole; ++r) {
            j->goTo(r);
            if (!j->deleted()) h->take(*j);
        }
        j->close();
        std::map<std::string, std::set<std::string>> sections;
        for (const auto& key : keys) sections[key].insert(kWholeSection);
        h->writeChanges(h->changesOf(sections));
        std::filesystem::remove(journal);
    }
    return true;
}

namespace {

// A record found for a section, to be taken in the order its lines were written: by key, stamp
// and row (a record written again in place of one gone may stand anywhere in the table).
struct Found {
    std::string key, stamp;
    int nr = 0;
    std::uint32_t rec = 0;
    bool operator<(const Found& o) const { return std::tie(key, stamp, nr, rec) < std::tie(o.key, o.stamp, o.nr, o.rec); }
};

Found foundAt(table::Table& t, const std::string& stored) {
    return Found{stored, t.get("HSTEMPEL").strOr(), int(t.get("HNR").numOr(0)), t.recNo()};
}

}  // namespace

void SectionHistory::load(const std::string& sectionKey, bool read) const {
    if (allLoaded_ || sectionKey.empty() || !loaded_.insert(sectionKey).second) return;
    table::Table& t = *table_;
    auto& slots = slots_[sectionKey];
    std::vector<Found> found;
    for (t.seek(Value(sectionKey), false); !t.eof(); t.skip(1)) {
        const std::string stored = rTrim(t.get("HSCHLUESS").strOr());
        if (!stored.starts_with(sectionKey)) break;
        if (sectionOf(stored) != sectionKey) continue;
        if (t.deleted()) {
            free_.push_back(t.recNo());
            continue;
        }
        found.push_back(foundAt(t, stored));
    }
    std::sort(found.begin(), found.end());
    for (const Found& f : found) {
        Slot slot{f.rec, std::string(), partOf(f.key, f.stamp, f.nr)};
        if (read) {
            t.goTo(f.rec);
            slot.image = storedImage(t);
            take(t);
        }
        slots.emplace(recordName(f.key, f.stamp, f.nr), std::move(slot));
    }
}

void SectionHistory::loadOrder(long order) const {
    if (allLoaded_ || !ordersLoaded_.insert(order).second) return;
    const std::string prefix = sectionKeyText(double(order), "");
    table::Table& t = *table_;
    std::set<std::string> sections;
    for (t.seek(Value(prefix), false); !t.eof(); t.skip(1)) {
        const std::string stored = rTrim(t.get("HSCHLUESS").strOr());
        if (!stored.starts_with(prefix)) break;
        if (!t.deleted()) sections.insert(sectionOf(stored));
    }
    for (const auto& key : sections) load(key);
}

std::size_t SectionHistory::size() const {
    if (!allLoaded_) {
        table::Table& t = *table_;
        t.setOrder(0);
        std::vector<Found> found;
        for (std::uint32_t r = 1; r <= t.lastRec(); ++r) {
            t.goTo(r);
            const std::string stored = rTrim(t.get("HSCHLUESS").strOr());
            if (t.deleted() || stored.empty() || loaded_.count(sectionOf(stored))) continue;
            found.push_back(foundAt(t, stored));
        }
        std::sort(found.begin(), found.end());
        for (const Found& f : found) {
            t.goTo(f.rec);
            slots_[sectionOf(f.key)].emplace(recordName(f.key, f.stamp, f.nr), Slot{f.rec, storedImage(t), partOf(f.key, f.stamp, f.nr)});
            take(t);
        }
        // Every section read now; those read before keep what they held.
        for (auto& [key, slots] : slots_) loaded_.insert(key);
        t.setOrder(1);
        allLoaded_ = true;
    }
    return entries_.size();
}

SectionHistory::~SectionHistory() {
    if (!table_) return;
    try {
        write();
        table_->close();
        // The journal, empty after the last write, goes with the history's holder.
        if (journal_) {
            const auto path = journal_->path();
            journal_->close();
            journal_.reset();
            std::error_code ec;
            std::filesystem::remove(path, ec);
        }
    } catch (...) {
    }
}

const SectionHistory::Entry* SectionHistory::find(const std::string& sectionKey, const Stamp& save) const {
    if (save.empty()) return nullptr;
    load(sectionKey);
    auto it = entries_.find(entryKey(sectionKey, save));
    return it == entries_.end() ? nullptr : &it->second;
}

const SectionHistory::Entry* SectionHistory::findHeld(const std::string& sectionKey, const Stamp& held) const {
    if (held.empty()) return nullptr;
    load(sectionKey);
    const std::string prefix = sectionKey + "|" + held.date + held.time;
    auto it = entries_.lower_bound(prefix);
    if (it == entries_.end() || it->first.compare(0, prefix.size(), prefix) != 0) return nullptr;
    // Of two saves in that second the one of the held stamp's system (a receiver's: the writer's
    // own), otherwise the lowest system number (written right-aligned, it comes first).
    for (auto at = it; at != entries_.end() && at->first.compare(0, prefix.size(), prefix) == 0; ++at)
        if (stampFrom(at->first.substr(sectionKey.size() + 1)).system == held.system) return &at->second;
    return &it->second;
}

std::vector<std::string> SectionHistory::sectionsOf(long order) const {
    loadOrder(order);
    const std::string prefix = sectionKeyText(double(order), "");
    std::vector<std::string> out;
    for (auto it = entries_.lower_bound(prefix); it != entries_.end() && it->first.starts_with(prefix); ++it) {
        const std::string section = it->first.substr(prefix.size(), it->first.find('|') - prefix.size());
        if (out.empty() || out.back() != section) out.push_back(section);
    }
    return out;
}

std::size_t SectionHistory::beyondHorizon(const std::vector<std::pair<Stamp, const Entry*>>& saves) {
    if (saves.empty()) return 0;
    const std::string horizon = dtos(addDays(dateFromDtos(saves.back().first.date), -kHorizonDays));
    std::size_t n = 0;
    while (n < saves.size() && saves[n].first.date < horizon) ++n;
    return n;
}

std::size_t SectionHistory::inSameSecond(const std::string& sectionKey, const Stamp& held) const {
    if (held.empty()) return 0;
    load(sectionKey);
    const std::string prefix = sectionKey + "|" + held.date + held.time;
    std::size_t n = 0;
    for (auto it = entries_.lower_bound(prefix); it != entries_.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it)
        ++n;
    return n;
}

std::vector<std::pair<Stamp, const SectionHistory::Entry*>> SectionHistory::saves(const std::string& sectionKey) const {
    load(sectionKey);
    std::vector<std::pair<Stamp, const Entry*>> out;
    const std::string prefix = sectionKey + "|";
    for (auto it = entries_.lower_bound(prefix); it != entries_.end() && it->first.compare(0, prefix.size(), prefix) == 0;
         ++it)
        out.emplace_back(stampFrom(it->first.substr(prefix.size())), &it->second);
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return later(b.first, a.first); });
    return out;
}

void SectionHistory::add(const std::string& sectionKey, const Stamp& save, const Stamp& held,
                         const std::vector<Value>& rows, const table::Structure& layout) {
    if (save.empty() || sectionKey.empty()) return;
    load(sectionKey);
    const std::string key = entryKey(sectionKey, save);
    if (entries_.count(key)) return;
    Entry e{held, {}, std::nullopt};
    for (const auto& r : rows) e.rows.push_back(mapByName(r, layout, sectionHistoryLayout()));
    entries_.emplace(key, std::move(e));
    dirty_[sectionKey].insert(stampText(save));
}

void SectionHistory::setBase(const std::string& sectionKey, const Stamp& save, const std::vector<Value>& rows,
                             const table::Structure& layout) {
    load(sectionKey);
    auto it = entries_.find(entryKey(sectionKey, save));
    if (it == entries_.end() || it->second.base) return;
    it->second.base.emplace();
    for (const auto& r : rows) it->second.base->push_back(mapByName(r, layout, sectionHistoryLayout()));
    dirty_[sectionKey].insert(stampText(save));
}

const std::vector<Value>* SectionHistory::holding(const std::string& sectionKey) const {
    load(sectionKey);
    auto it = holding_.find(sectionKey);
    return it == holding_.end() ? nullptr : &it->second;
}

void SectionHistory::setHolding(const std::string& sectionKey, const std::vector<Value>& rows,
                                const table::Structure& layout) {
    load(sectionKey);
    std::vector<Value> mapped;
    for (const auto& r : rows) mapped.push_back(mapByName(r, layout, sectionHistoryLayout()));
    auto it = holding_.find(sectionKey);
    if (it != holding_.end() && sameHistoryRows(it->second, mapped)) return;
    holding_[sectionKey] = std::move(mapped);
    dirty_[sectionKey].insert(kHoldingPart);
}

const SectionHistory::Start* SectionHistory::start(const std::string& sectionKey) const {
    load(sectionKey);
    auto it = starts_.find(sectionKey);
    return it == starts_.end() ? nullptr : &it->second;
}

void SectionHistory::shorten(const std::string& sectionKey, const Stamp& upTo, const std::vector<Value>& rows,
                             const std::vector<Stamp>& origins, const std::vector<Stamp>& folded,
                             const std::vector<std::pair<Stamp, std::vector<Value>>>& bases) {
    load(sectionKey);
    for (const auto& [stamp, base] : bases) {
        auto it = entries_.find(entryKey(sectionKey, stamp));
        if (it != entries_.end() && !it->second.base) it->second.base = base;
    }
    auto& newest = foldedSaves_[sectionKey];
    for (const auto& s : folded) {
        auto it = entries_.find(entryKey(sectionKey, s));
        if (it == entries_.end()) continue;
        auto& kept = newest[s.system];
        if (kept.first.empty() || later(s, kept.first)) kept = {s, it->second.rows};
        entries_.erase(it);
    }
    starts_[sectionKey] = Start{upTo, rows, origins};
    dirty_[sectionKey].insert(kWholeSection);
}

const std::vector<Value>* SectionHistory::foldedSave(const std::string& sectionKey, const Stamp& held) const {
    if (held.empty()) return nullptr;
    load(sectionKey);
    auto section = foldedSaves_.find(sectionKey);
    if (section == foldedSaves_.end()) return nullptr;
    // Of the saves in that second the one of the held stamp's system, otherwise the lowest system.
    const std::pair<Stamp, std::vector<Value>>* found = nullptr;
    for (const auto& [system, save] : section->second)
        if (save.first.moment() == held.moment() && (!found || system == held.system)) found = &save;
    return found ? &found->second : nullptr;
}

bool SectionHistory::onlySavesEntered() const {
    for (const auto& [key, parts] : dirty_)
        for (const auto& part : parts)
            if (part == kHoldingPart || part == kStartPart || part == kFoldedPart || part == kWholeSection) return false;
    return true;
}

void SectionHistory::write() {
    if (!table_) return;
    if (broken_) recoverBrokenWrite();
    if (dirty_.empty()) {
        heldOver_ = false;
        return;
    }
    // Only the records whose content differs from what their record holds, and those gone.
    // Nothing of that: the table holds the sections as they are, and nothing is written.
    const std::vector<Change> changes = changesOf(dirty_);
    if (changes.empty()) {
        dirty_.clear();
        heldOver_ = false;
        return;
    }
    // The journal first: a record that says how many follow, then the records changed (by their
    // names, a record gone deleted). A kill before they are all in leaves the table as it was
    // and a journal the next open passes over; a kill after it leaves the journal that the next
    // open writes. The journal is made once beside the table and kept open from write to write,
    // emptied after each (no file made, renamed and removed at each triple of a merge).
    broken_ = true;
    if (!journal_) {
        const auto path = table_->path().parent_path() / (std::string(kJournalName) + ".dbf");
        table::Table::create(path, historyStructure());
        journal_ = table::Table::open(path, table::OpenMode::Exclusive);
        if (!journal_) throw std::runtime_error("Journal der Abschnittsgeschichte nicht anzulegen: " + path.string());
    }
    table::Table& j = *journal_;
    appendBlankOrFail(j);
    j.put("HSTEMPEL", Value(kPassedOverByEarlier));
    j.put("HGEHALTEN", Value(kJournalChanges + std::to_string(changes.size())));
    const table::Structure& layout = sectionHistoryLayout();
    for (const Change& c : changes) {
        appendBlankOrFail(j);
        j.put("HSCHLUESS", Value(c.key));
        j.put("HSTEMPEL", Value(c.stamp));
        j.put("HNR", Value(double(c.nr)));
        if (c.gone) {
            j.deleteRecord();
            continue;
        }
        j.put("HGEHALTEN", Value(c.held));
        if (c.row)
            for (std::size_t f = 0; f < layout.size(); ++f) {
                const Value& v = c.row->at(f + 1);
                if (!v.isNil()) j.put(layout[f].name, v);
            }
    }
    j.commit();
    writeChanges(changes);
    // Emptied: a journal found again after a power cut is written once more, which changes nothing.
    // Its file keeps its length for the next write (no file system call to shorten and grow it
    // again at every triple of a merge).
    j.zapKeepingSpace();
    broken_ = false;
    dirty_.clear();
    heldOver_ = false;
}

void SectionHistory::recoverBrokenWrite() {
    // A write of this holder broke off (an error thrown): what the table, its index and the
    // journal hold on the disk is taken up as the next open would take it (a journal whole
    // written into the table by the records' names, one not whole passed over), through the
    // files opened anew, and where the sections' records stand is read anew. The sections stay
    // changed, so the write that follows writes what they hold now.
    const auto closed = [](std::unique_ptr<table::Table>& t) {
        try {
            if (t) t->close();
        } catch (...) {
        }
        t.reset();
    };
    closed(journal_);
    closed(table_);
    free_.clear();
    if (!attach()) throw std::runtime_error("Abschnittsgeschichte nicht wieder zu öffnen: " + folder_);
    for (auto& [key, slots] : slots_) slots = scanSection(key, nullptr);
    broken_ = false;
}

std::vector<SectionHistory::Record> SectionHistory::recordsOf(const std::string& key,
                                                             const std::set<std::string>& parts) const {
    std::vector<Record> out;
    const bool whole = parts.count(kWholeSection) > 0;
    const auto wanted = [&](const std::string& part) { return whole || parts.count(part) > 0; };
    auto put = [&](const std::string& section, const std::string& stamp, const Stamp& held, const std::vector<Value>& rows,
                   int kind, const std::vector<Stamp>* origins = nullptr) {
        if (rows.empty()) out.push_back({section, stamp, stampText(held), kind, nullptr});
        for (std::size_t i = 0; i < rows.size() && i < 99; ++i)
            out.push_back({section, stamp,
                           stampText(origins && i < origins->size() ? (*origins)[i] : held), kind + int(i + 1), &rows[i]});
    };
    const std::string prefix = key + "|";
    const auto saveRecords = [&](std::map<std::string, Entry>::const_iterator it) {
        const std::string stamp = it->first.substr(prefix.size());
        put(key, stamp, it->second.held, it->second.rows, 0);
        if (it->second.base) put(key, stamp, it->second.held, *it->second.base, kBaseRows);
    };
    if (whole) {
        for (auto it = entries_.lower_bound(prefix); it != entries_.end() && it->first.starts_with(prefix); ++it)
            saveRecords(it);
    } else {
        for (const auto& part : parts)
            if (auto it = entries_.find(prefix + part); it != entries_.end()) saveRecords(it);
    }
    if (auto s = starts_.find(key); s != starts_.end() && wanted(kStartPart))
        put(key, stampText(s->second.upTo), Stamp{}, s->second.rows, kStartRows, &s->second.origins);
    if (auto f = foldedSaves_.find(key); f != foldedSaves_.end() && wanted(kFoldedPart))
        for (const auto& [system, save] : f->second)
            put(key + kFoldedMark + std::to_string(system), stampText(save.first), Stamp{}, save.second, kHoldingRows);
    if (auto h = holding_.find(key); h != holding_.end() && wanted(kHoldingPart))
        put(key, std::string(), Stamp{}, h->second, kHoldingRows);
    return out;
}


namespace {

// Where each field of the table takes its value from a record to write.
enum : int { kFromKey = -1, kFromStamp = -2, kFromHeld = -3, kFromNr = -4, kFromNothing = -5 };
struct FieldSource {
    const table::FieldDef* field;
    int from;  // the row's field (0-based), or one of the above
};

std::vector<FieldSource> fieldSources(const table::Table& t) {
    const table::Structure& layout = sectionHistoryLayout();
    std::vector<FieldSource> out;
    for (int p = 1; p <= t.fieldCount(); ++p) {
        const table::FieldDef& f = t.field(p);
        int from = kFromNothing;
        if (f.name == "HSCHLUESS") from = kFromKey;
        else if (f.name == "HSTEMPEL") from = kFromStamp;
        else if (f.name == "HGEHALTEN") from = kFromHeld;
        else if (f.name == "HNR") from = kFromNr;
        else
            for (std::size_t i = 0; i < layout.size(); ++i)
                if (layout[i].name == f.name) from = int(i);
        out.push_back({&f, from});
    }
    return out;
}

}  // namespace

std::vector<SectionHistory::Change> SectionHistory::changesOf(
    const std::map<std::string, std::set<std::string>>& sections) const {
    const std::vector<FieldSource> sources = fieldSources(*table_);
    std::vector<Change> out;
    std::string buf;
    for (const auto& [key, parts] : sections) {
        std::map<std::string, Slot>& known = slots_[key];
        const bool whole = parts.count(kWholeSection) > 0;
        std::set<std::string> now;
        for (const Record& r : recordsOf(key, parts)) {
            Change c{key, recordName(r.section, r.stamp, r.nr), r.section, r.stamp, r.held, r.nr, r.row, {}, false};
            // The record's fields as the table would store them.
            for (const FieldSource& s : sources) {
                const Value v = s.from >= 0 ? (r.row ? r.row->at(std::size_t(s.from) + 1) : Value())
                                : s.from == kFromKey ? Value(r.section)
                                : s.from == kFromStamp ? Value(r.stamp)
                                : s.from == kFromHeld ? Value(r.held)
                                : s.from == kFromNr ? Value(double(r.nr))
                                                    : Value();
                buf.assign(std::size_t(s.field->len), ' ');
                table::dbf::encodeField(*s.field, v, buf.data());
                c.image += buf;
            }
            now.insert(c.name);
            auto it = known.find(c.name);
            if (it != known.end() && it->second.image == c.image) continue;
            out.push_back(std::move(c));
        }
        // The records of the parts written that those parts no longer have.
        for (const auto& [name, slot] : known) {
            if (now.count(name) || (!whole && !parts.count(slot.part))) continue;
            Change c;
            c.section = key;
            c.name = name;
            const std::size_t first = name.find('\x1f'), second = name.find('\x1f', first + 1);
            c.key = name.substr(0, first);
            c.stamp = name.substr(first + 1, second - first - 1);
            c.nr = int(val(name.substr(second + 1)).value);
            c.gone = true;
            out.push_back(std::move(c));
        }
    }
    return out;
}

void SectionHistory::writeChanges(const std::vector<Change>& changes) {
    table::Table& t = *table_;
    const std::vector<FieldSource> sources = fieldSources(t);
    for (std::size_t from = 0; from < changes.size();) {
        // One section's changes: the records gone first, whose places the records new take.
        const std::string& key = changes[from].section;
        std::size_t to = from;
        while (to < changes.size() && changes[to].section == key) ++to;
        std::map<std::string, Slot>& known = slots_[key];
        std::vector<std::uint32_t> left;
        for (std::size_t i = from; i < to; ++i)
            if (changes[i].gone) {
                auto it = known.find(changes[i].name);
                if (it == known.end()) continue;
                left.push_back(it->second.rec);
                known.erase(it);
            }
        std::reverse(left.begin(), left.end());
        for (std::size_t i = from; i < to; ++i) {
            const Change& c = changes[i];
            if (c.gone) continue;
            // The record's own place, then a place the section left, then a record gone, then a new one.
            auto it = known.find(c.name);
            std::uint32_t slot = 0;
            if (it != known.end()) {
                slot = it->second.rec;
            } else if (!left.empty()) {
                slot = left.back();
                left.pop_back();
            } else if (!free_.empty()) {
                slot = free_.back();
                free_.pop_back();
            }
            if (slot > 0) {
                t.goTo(slot);
                if (t.deleted()) t.recall();
            } else {
                appendBlankOrFail(t);
            }
            for (const FieldSource& s : sources) {
                if (s.from == kFromNothing) continue;
                const int p = int(&s - sources.data()) + 1;
                t.put(p, s.from >= 0 ? (c.row ? c.row->at(std::size_t(s.from) + 1) : Value())
                         : s.from == kFromKey ? Value(c.key)
                         : s.from == kFromStamp ? Value(c.stamp)
                         : s.from == kFromHeld ? Value(c.held)
                                               : Value(double(c.nr)));
            }
            known[c.name] = Slot{t.recNo(), c.image, partOf(c.key, c.stamp, c.nr)};
        }
        for (const std::uint32_t slot : left) {
            t.goTo(slot);
            t.deleteRecord();
            free_.push_back(slot);
        }
        from = to;
    }
    t.commit();
}

std::map<std::string, SectionHistory::Slot> SectionHistory::scanSection(const std::string& key,
                                                                        std::vector<std::uint32_t>* spare) const {
    table::Table& t = *table_;
    std::map<std::string, Slot> out;
    for (t.seek(Value(key), false); !t.eof(); t.skip(1)) {
        const std::string stored = rTrim(t.get("HSCHLUESS").strOr());
        if (!stored.starts_with(key)) break;
        if (sectionOf(stored) != key) continue;
        if (t.deleted()) {
            if (spare) spare->push_back(t.recNo());
            continue;
        }
        const std::string stamp = t.get("HSTEMPEL").strOr();
        const int nr = int(t.get("HNR").numOr(0));
        out.emplace(recordName(stored, stamp, nr), Slot{t.recNo(), storedImage(t), partOf(stored, stamp, nr)});
    }
    return out;
}

void SectionHistory::replayChanges(table::Table& j, std::uint32_t whole, bool reuse) {
    table::Table& t = *table_;
    std::map<std::string, std::map<std::string, Slot>> live;  // section -> its records by name
    std::map<std::string, std::vector<std::uint32_t>> spare;  // section -> its records deleted
    std::set<std::string> sections;
    for (std::uint32_t r = 2; r <= whole; ++r) {
        j.goTo(r);
        const std::string stored = rTrim(j.get("HSCHLUESS").strOr());
        if (stored.empty()) continue;
        const std::string key = sectionOf(stored);
        if (sections.insert(key).second) live[key] = scanSection(key, reuse ? &spare[key] : nullptr);
        auto& names = live[key];
        const std::string name = recordName(stored, j.get("HSTEMPEL").strOr(), int(j.get("HNR").numOr(0)));
        auto at = names.find(name);
        if (j.deleted()) {
            // A record gone: removed where it is still there.
            if (at == names.end()) continue;
            t.goTo(at->second.rec);
            t.deleteRecord();
            names.erase(at);
            continue;
        }
        // A record written: over the record of its name (written already or not), else in a
        // record of the section gone, else appended.
        if (at != names.end()) {
            t.goTo(at->second.rec);
        } else if (reuse && !spare[key].empty()) {
            t.goTo(spare[key].back());
            spare[key].pop_back();
            t.recall();
        } else {
            appendBlankOrFail(t);
        }
        names[name] = Slot{t.recNo(), std::string(), std::string()};
        for (int p = 1; p <= t.fieldCount(); ++p) {
            const int from = j.fieldPos(t.field(p).name);
            if (from > 0) t.put(p, j.get(from));
        }
    }
    t.commit();
}

bool sameHistoryRows(const std::vector<Value>& a, const std::vector<Value>& b) {
    if (a.size() != b.size()) return false;
    const table::Structure& layout = sectionHistoryLayout();
    for (std::size_t i = 0; i < a.size(); ++i)
        for (std::size_t f = 0; f < layout.size(); ++f) {
            const std::string& name = layout[f].name;
            if (name.starts_with("TT")) continue;  // the bookkeeping of the transfer
            const Value x = a[i].at(f + 1), y = b[i].at(f + 1);
            if (x.isString() && y.isString() ? rTrim(x.str()) != rTrim(y.str())
                                              : !(isEmpty(x) && isEmpty(y)) && !x.identical(y))
                return false;
        }
    return true;
}

}  // namespace qvrx::exchange
