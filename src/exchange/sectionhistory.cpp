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
        const std::string key = entryKey(rTrim(t.get("HSCHLUESS").strOr()), stampFrom(t.get("HSTEMPEL").strOr()));
        Entry& e = h->entries_[key];
        e.held = stampFrom(t.get("HGEHALTEN").strOr());
        if (t.get("HNR").numOr(0) <= 0) continue;
        ArrayData row(layout.size());
        for (std::size_t i = 0; i < layout.size(); ++i) row[i] = t.get(layout[i].name);
        e.rows.push_back(Value::array(std::move(row)));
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
    return &it->second;  // system numbers are written right-aligned: the lowest comes first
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
    Entry e{held, {}};
    for (const auto& r : rows) e.rows.push_back(mapByName(r, layout, sectionHistoryLayout()));
    entries_.emplace(key, std::move(e));
    added_.push_back(key);
}

void SectionHistory::write() {
    if (!table_ || added_.empty()) return;
    table::Table& t = *table_;
    const table::Structure& layout = sectionHistoryLayout();
    for (const auto& key : added_) {
        const Entry& e = entries_.at(key);
        const std::string sectionKey = key.substr(0, key.find('|'));
        const std::string stamp = key.substr(key.find('|') + 1);
        auto put = [&](int nr) {
            t.appendBlank();
            t.put("HSCHLUESS", Value(sectionKey));
            t.put("HSTEMPEL", Value(stamp));
            t.put("HGEHALTEN", Value(stampText(e.held)));
            t.put("HNR", Value(double(nr)));
        };
        if (e.rows.empty()) put(0);
        for (std::size_t i = 0; i < e.rows.size(); ++i) {
            put(int(i + 1));
            for (std::size_t f = 0; f < layout.size(); ++f) {
                const Value& v = e.rows[i].at(f + 1);
                if (!v.isNil()) t.put(layout[f].name, v);
            }
        }
    }
    t.commit();
    added_.clear();
}

}  // namespace qvrx::exchange
