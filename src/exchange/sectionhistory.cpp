#include "exchange/sectionhistory.h"

#include <algorithm>
#include <filesystem>

#include "data/schema.h"
#include "exchange/tfiles.h"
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

std::unique_ptr<SectionHistory> SectionHistory::open(const std::string& folder) {
    const auto file = table::resolveTableName(folder + kTableName, ".dbf");
    if (!std::filesystem::exists(file)) {
        std::filesystem::create_directories(file.parent_path());
        table::Table::create(file, historyStructure());
    }
    std::unique_ptr<SectionHistory> h(new SectionHistory());
    h->table_ = table::Table::open(file, table::OpenMode::Exclusive);
    if (!h->table_) return nullptr;
    table::Table& t = *h->table_;
    const table::Structure& layout = sectionHistoryLayout();
    for (std::uint32_t r = 1; r <= t.lastRec(); ++r) {
        t.goTo(r);
        if (t.deleted()) continue;
        const std::string section = rTrim(t.get("HSCHLUESS").strOr());
        const Stamp stamp = stampFrom(t.get("HSTEMPEL").strOr());
        const int nr = int(t.get("HNR").numOr(0));
        std::vector<Value>* into = nullptr;
        if (nr >= kHoldingRows && section.find(kFoldedMark) != std::string::npos) {
            const std::size_t mark = section.find(kFoldedMark);
            auto& f = h->foldedSaves_[section.substr(0, mark)][int(val(section.substr(mark + 1)).value)];
            f.first = stamp;
            into = &f.second;
        } else if (nr >= kHoldingRows) {
            into = &h->holding_[section];
        } else if (nr >= kStartRows) {
            Start& s = h->starts_[section];
            s.upTo = stamp;
            into = &s.rows;
            if (nr % 100 != 0) {
                const Stamp origin = stampFrom(t.get("HGEHALTEN").strOr());
                s.origins.push_back(origin.empty() ? stamp : origin);  // written before origins were kept
            }
        } else {
            Entry& e = h->entries_[entryKey(section, stamp)];
            e.held = stampFrom(t.get("HGEHALTEN").strOr());
            if (nr >= kBaseRows) {
                if (!e.base) e.base.emplace();
                into = &*e.base;
            } else {
                into = &e.rows;
            }
        }
        if (nr % 100 == 0) continue;  // the mark of no line
        ArrayData row(layout.size());
        for (std::size_t i = 0; i < layout.size(); ++i) row[i] = t.get(layout[i].name);
        into->push_back(Value::array(std::move(row)));
    }
    return h;
}

SectionHistory::~SectionHistory() {
    if (!table_) return;
    try {
        write();
        table_->close();
    } catch (...) {
    }
}

const SectionHistory::Entry* SectionHistory::find(const std::string& sectionKey, const Stamp& save) const {
    if (save.empty()) return nullptr;
    auto it = entries_.find(entryKey(sectionKey, save));
    return it == entries_.end() ? nullptr : &it->second;
}

const SectionHistory::Entry* SectionHistory::findHeld(const std::string& sectionKey, const Stamp& held) const {
    if (held.empty()) return nullptr;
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
    const std::string prefix = sectionKey + "|" + held.date + held.time;
    std::size_t n = 0;
    for (auto it = entries_.lower_bound(prefix); it != entries_.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it)
        ++n;
    return n;
}

std::vector<std::pair<Stamp, const SectionHistory::Entry*>> SectionHistory::saves(const std::string& sectionKey) const {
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
    const std::string key = entryKey(sectionKey, save);
    if (entries_.count(key)) return;
    Entry e{held, {}, std::nullopt};
    for (const auto& r : rows) e.rows.push_back(mapByName(r, layout, sectionHistoryLayout()));
    entries_.emplace(key, std::move(e));
    changed_ = true;
}

void SectionHistory::setBase(const std::string& sectionKey, const Stamp& save, const std::vector<Value>& rows,
                             const table::Structure& layout) {
    auto it = entries_.find(entryKey(sectionKey, save));
    if (it == entries_.end() || it->second.base) return;
    it->second.base.emplace();
    for (const auto& r : rows) it->second.base->push_back(mapByName(r, layout, sectionHistoryLayout()));
    changed_ = true;
}

const std::vector<Value>* SectionHistory::holding(const std::string& sectionKey) const {
    auto it = holding_.find(sectionKey);
    return it == holding_.end() ? nullptr : &it->second;
}

void SectionHistory::setHolding(const std::string& sectionKey, const std::vector<Value>& rows,
                                const table::Structure& layout) {
    std::vector<Value> mapped;
    for (const auto& r : rows) mapped.push_back(mapByName(r, layout, sectionHistoryLayout()));
    auto it = holding_.find(sectionKey);
    if (it != holding_.end() && sameHistoryRows(it->second, mapped)) return;
    holding_[sectionKey] = std::move(mapped);
    changed_ = true;
}

const SectionHistory::Start* SectionHistory::start(const std::string& sectionKey) const {
    auto it = starts_.find(sectionKey);
    return it == starts_.end() ? nullptr : &it->second;
}

void SectionHistory::shorten(const std::string& sectionKey, const Stamp& upTo, const std::vector<Value>& rows,
                             const std::vector<Stamp>& origins, const std::vector<Stamp>& folded,
                             const std::vector<std::pair<Stamp, std::vector<Value>>>& bases) {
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
    changed_ = true;
}

const std::vector<Value>* SectionHistory::foldedSave(const std::string& sectionKey, const Stamp& held) const {
    if (held.empty()) return nullptr;
    auto section = foldedSaves_.find(sectionKey);
    if (section == foldedSaves_.end()) return nullptr;
    // Of the saves in that second the one of the held stamp's system, otherwise the lowest system.
    const std::pair<Stamp, std::vector<Value>>* found = nullptr;
    for (const auto& [system, save] : section->second)
        if (save.first.moment() == held.moment() && (!found || system == held.system)) found = &save;
    return found ? &found->second : nullptr;
}

void SectionHistory::write() {
    if (!table_ || !changed_) return;
    table::Table& t = *table_;
    const table::Structure& layout = sectionHistoryLayout();
    // The table is written anew: it holds no more than the bound keeps.
    t.zap();
    auto put = [&](const std::string& section, const std::string& stamp, const Stamp& held,
                   const std::vector<Value>& rows, int kind, const std::vector<Stamp>* origins = nullptr) {
        auto blank = [&](int nr) {
            t.appendBlank();
            t.put("HSCHLUESS", Value(section));
            t.put("HSTEMPEL", Value(stamp));
            t.put("HGEHALTEN", Value(stampText(held)));
            t.put("HNR", Value(double(kind + nr)));
        };
        if (rows.empty()) blank(0);
        for (std::size_t i = 0; i < rows.size() && i < 99; ++i) {
            blank(int(i + 1));
            if (origins && i < origins->size()) t.put("HGEHALTEN", Value(stampText((*origins)[i])));
            for (std::size_t f = 0; f < layout.size(); ++f) {
                const Value& v = rows[i].at(f + 1);
                if (!v.isNil()) t.put(layout[f].name, v);
            }
        }
    };
    for (const auto& [key, e] : entries_) {
        const std::string section = key.substr(0, key.find('|'));
        const std::string stamp = key.substr(key.find('|') + 1);
        put(section, stamp, e.held, e.rows, 0);
        if (e.base) put(section, stamp, e.held, *e.base, kBaseRows);
    }
    for (const auto& [section, s] : starts_) put(section, stampText(s.upTo), Stamp{}, s.rows, kStartRows, &s.origins);
    for (const auto& [section, bySystem] : foldedSaves_)
        for (const auto& [system, save] : bySystem)
            put(section + kFoldedMark + std::to_string(system), stampText(save.first), Stamp{}, save.second, kHoldingRows);
    for (const auto& [section, rows] : holding_) put(section, std::string(), Stamp{}, rows, kHoldingRows);
    t.commit();
    changed_ = false;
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
