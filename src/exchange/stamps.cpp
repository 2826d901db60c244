/*
 * Keeps, for each table, key and field, the last change stamp of each system, and compares stamps
 * to find the latest change. Reads go through load, which fills a cache from the indexed table on
 * disk. note changes only the cache and the list of dirty rows; write, also called by the
 * destructor, brings those rows to disk. Rows under the table name "*" hold the last stamp each
 * system gave out, and new own stamps are made to follow it even when the clock does not.
 */
#include "exchange/stamps.h"

#include <vector>

#include "data/catalogue.h"
#include "data/packing.h"
#include "data/schema.h"
#include "exchange/tfiles.h"
#include "exchange/tracking.h"
#include "exchange/ui.h"
#include "platform/core/clock.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/os/files.h"
#include "platform/table/table.h"
#include "platform/table/undolog.h"
#include "platform/table/workareas.h"

namespace qvrx::exchange {

// Date and time compare as text, which works because both have a fixed width with the largest unit
// first. At the same moment the smaller system number wins: system 2 counts as later than system
// 5. Two equal stamps are not later than each other.
bool later(const Stamp& a, const Stamp& b) {
    if (a.empty()) return false;
    if (b.empty()) return true;
    if (a.date != b.date) return a.date > b.date;
    if (a.time != b.time) return a.time > b.time;
    return a.system < b.system;
}

// The user is left out: the same moment and system mean the same change, whoever is named.
bool sameChange(const Stamp& a, const Stamp& b) {
    return a.date == b.date && a.time == b.time && a.system == b.system;
}

Stamp stampOf(const Value& ttdatum, const Value& ttzeit, const Value& ttuser) {
    Stamp s;
    if (ttdatum.isDate() && !ttdatum.date().empty()) s.date = dtos(ttdatum.date());
    s.time = ttzeit.isString() ? ttzeit.str() : std::string();
    // Brings the time to exactly 8 characters; a missing time becomes 8 blanks, which
    // secondsOfStampTime refuses.
    s.time.resize(8, ' ');
    s.system = int(val(ttuser.isString() ? ttuser.str() : std::string()).value);
    return s;
}

// Accepts only hh:mm:ss with digits in each place: "10:05:09" gives 36309, while "24:00:00" and
// "9:05:09" give no value.
std::optional<long long> secondsOfStampTime(std::string_view time) {
    if (time.size() != 8 || time[2] != ':' || time[5] != ':') return std::nullopt;
    long long parts[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) {
        for (int j = 0; j < 2; ++j) {
            // Each part starts 3 characters after the one before, which steps over the colons.
            const char c = time[std::size_t(k * 3 + j)];
            if (c < '0' || c > '9') return std::nullopt;
            parts[k] = parts[k] * 10 + (c - '0');
        }
    }
    if (parts[0] > 23 || parts[1] > 59 || parts[2] > 59) return std::nullopt;
    return parts[0] * 3600 + parts[1] * 60 + parts[2];
}

bool wellFormed(const Stamp& s) {
    return s.date.size() == 8 && !dateFromDtos(s.date).empty() && secondsOfStampTime(s.time).has_value();
}

// Carries over midnight: 20240229 23:59:59 becomes 20240301 00:00:00. An unreadable time counts as
// 0 and gives 00:00:01. System and user are copied from s, so callers set their own.
Stamp nextSecond(const Stamp& s) {
    Stamp out = s;
    long long total = secondsOfStampTime(s.time).value_or(0) + 1;
    if (total >= 86400) {
        total = 0;
        out.date = dtos(addDays(dateFromDtos(s.date), 1));
    }
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", int(total / 3600), int(total / 60 % 60), int(total % 60));
    out.time = buf;
    return out;
}

std::optional<long long> secondsAheadOfClock(const Stamp& s) {
    if (s.empty()) return std::nullopt;
    const Date d = dateFromDtos(s.date);
    const auto time = secondsOfStampTime(s.time);
    if (d.empty() || !time) return std::nullopt;
    const long long days = static_cast<long long>(dayDifference(d, today()));
    // Negative for a stamp in the past. With the clock at 23:59:50, a stamp of 00:00:10 the next
    // day gives 86400 + 10 - 86390 = 20.
    return days * 86400 + *time - static_cast<long long>(secondsOfDay());
}

bool farAhead(const Stamp& s) {
    if (s.empty()) return false;
    const Date d = dateFromDtos(s.date);
    if (d.empty()) return false;
    const long long days = static_cast<long long>(dayDifference(d, today()));
    // Unlike secondsAheadOfClock, an unreadable time counts as midnight here, so the date alone
    // can still put a stamp far ahead.
    const long long at = days * 86400 + secondsOfStampTime(s.time).value_or(0);
    const long long now = static_cast<long long>(secondsOfDay());
    return at - now > kFarAheadSeconds;
}

namespace {

std::string padded(const std::string& s, std::size_t n) {
    std::string out = s.substr(0, std::min(s.size(), n));
    out.resize(n, ' ');
    return out;
}

// Field widths of the store (see the layout in data/schema.cpp).
constexpr std::size_t kTableWidth = 6, kKeyWidth = 20, kFieldWidth = 10, kSystemWidth = 2;

// Fixed widths make 36 characters and match the padded fields read back from a row, so load can
// compare both directly. Longer parts are cut, so keys have to differ within their first 20
// characters.
std::string indexKey(const std::string& table, const std::string& key, const std::string& field) {
    return padded(table, kTableWidth) + padded(key, kKeyWidth) + padded(field, kFieldWidth);
}

// A system of 0 or less is stored as blank, which stampOf reads back as 0.
std::string systemText(int system) { return system > 0 ? std::to_string(system) : std::string(); }

}  // namespace

std::unique_ptr<StampStore> StampStore::open(const std::string& folder, const std::function<bool()>& tryAgain) {
    const data::IndexDef& ix = data::stampStoreIndex();
    const std::string name = folder + ix.table;
    const auto file = table::resolveTableName(name, ".dbf");
    const auto index = table::resolveTableName(folder + ix.file, ".ntx");
    if (!os::exists(file.string())) {
        std::filesystem::create_directories(file.parent_path());
        table::Table::create(file, data::stampStoreTable().fields);
        std::error_code ec;
        // An index left behind describes rows of a table that is gone. The error code keeps a
        // missing index file from raising an exception.
        std::filesystem::remove(index, ec);
    }
    std::unique_ptr<StampStore> store(new StampStore());
    store->path_ = file.string();
    for (;;) {
        if (triedQuietly([&] {
                store->table_ = table::Table::open(file, table::OpenMode::Exclusive);
                return store->table_ != nullptr;
            }))
            break;
        if (tryAgain) {
            // The only way to get a null store. Without tryAgain the loop shows the notice and
            // tries again until the table opens.
            if (!tryAgain()) return nullptr;
        } else {
            exchangeUi().notice("Die Stempeltabelle " + name + " wird gerade von einem anderen Arbeitsplatz benutzt!\r\n"
                                "In 5 Sekunden OK klicken!");
        }
    }
    table::Table& t = *store->table_;
    // The index is made when it is missing (a store made by an older version, or the index
    // file lost), and made anew when it is not in step with the table (a program killed inside
    // one of its changes): the store alone tells every row, and an office is never held up
    // behind an index of it. Otherwise the key text stored in it says how it was built.
    t.addIndexOrBuild(index, table::Expr(ix.key));
    // On disk at once, beside the table: a program killed while it holds the store leaves an
    // index that tells every row.
    t.commit();
    // The seeks in load and latestUnder rely on this order being active.
    t.setOrder(1);
    return store;
}

std::filesystem::path StampStore::undoLogPath(const std::string& folder) {
    return data::mergeUndoLogPath(folder);
}

// Needs the open table, so it has to be called before discardUnwritten.
void StampStore::watchWrites(table::UndoLog& log) { log.watch(*table_); }

// Closes the table without writing, and the destructor then finds nothing to do. The store cannot
// be read afterwards, because load needs the table.
void StampStore::discardUnwritten() {
    dirty_.clear();
    cache_.clear();
    if (table_) table_->close();
    table_.reset();
}

StampStore::~StampStore() {
    if (!table_) return;
    try {
        write();
        table_->close();
    } catch (...) {
    }
}

SystemStamps& StampStore::load(const Key& key) {
    auto it = cache_.find(key);
    if (it != cache_.end()) return it->second;
    // The entry is made before the search, so a key without rows is remembered as empty and not
    // sought again.
    SystemStamps& out = cache_[key];
    table::Table& t = *table_;
    const auto& [tab, k, field] = key;
    const std::string wanted = indexKey(tab, k, field);
    for (t.seek(Value(wanted), false); !t.eof(); t.skip(1)) {
        const std::string found = t.get("TABELLE").strOr() + t.get("SCHLUESSEL").strOr() + t.get("FELD").strOr();
        // Rows with the same key lie next to each other in index order, so the first different one
        // ends the search.
        if (found != wanted) break;
        if (t.deleted()) continue;
        Stamp s = stampOf(t.get("TTDATUM"), t.get("TTZEIT"), t.get("SYSTEM"));
        s.user = rTrim(t.get("BENUTZER").strOr());
        // Remembers where the row lies, so write can change it in place. Deleted rows are skipped
        // above, so their place is not used again.
        records_[{tab, k, field, s.system}] = t.recNo();
        Stamp& held = out[s.system];
        if (held.empty() || later(s, held)) held = s;
    }
    return out;
}

const SystemStamps& StampStore::stamps(const std::string& table, const std::string& key, const std::string& field) {
    return load({table, key, field});
}

Stamp StampStore::current(const std::string& table, const std::string& key, const std::string& field) {
    Stamp best;
    // Starts from an empty stamp, which any filled one beats. If systems 2 and 5 changed the field
    // in the same second, the stamp of system 2 is returned.
    for (const auto& [system, s] : load({table, key, field}))
        if (later(s, best)) best = s;
    return best;
}

Stamp StampStore::seen(const std::string& table, const std::string& key, const std::string& field, int system) {
    const SystemStamps& all = load({table, key, field});
    // Looks up with find, so asking about an unknown system adds no entry to the cache.
    auto it = all.find(system);
    return it == all.end() ? Stamp{} : it->second;
}

void StampStore::note(const std::string& table, const std::string& key, const std::string& field, const Stamp& s) {
    if (s.empty()) return;
    SystemStamps& all = load({table, key, field});
    Stamp& held = all[s.system];
    // Only a strictly later moment replaces the held stamp, so noting the same stamp twice leaves
    // nothing to write.
    if (!held.empty() && !(s.moment() > held.moment())) return;
    held = s;
    dirty_[{table, key, field, s.system}] = s;
}

Stamp StampStore::nextOwnStamp(int system, const std::string& user) {
    Stamp now;
    now.date = dtos(today());
    now.time = timeString();
    now.system = system;
    const Stamp last = seen("*", "", "", system);
    // Keeps own stamps rising when the clock stands still or was set back. With the last stamp at
    // 10:00:05 and the clock at 10:00:00, the result is 10:00:06.
    if (!last.empty() && !(now.moment() > last.moment())) now = nextSecond(last);
    // nextSecond copied system and user from the last stamp, so both are set again.
    now.system = system;
    now.user = user;
    // Noted at once, so a second call within the same second builds on this stamp. It reaches the
    // disk only with write.
    note("*", "", "", now);
    return now;
}

// Looks across all fields and systems of a key or, with prefix, of all keys that start with it.
// Stamps found on disk carry no user here, only those still waiting to be written can have one.
Stamp StampStore::latestUnder(const std::string& table, const std::string& key, bool prefix) {
    Stamp best;
    auto take = [&](const Stamp& s) {
        if (later(s, best)) best = s;
    };
    // The padding makes an exact key end in blanks: "0123456" then does not match "0123456/01",
    // which it would with prefix.
    const std::string start = padded(table, kTableWidth) + (prefix ? key : padded(key, kKeyWidth));
    table::Table& t = *table_;
    // A soft seek stops at the next higher key if the start itself does not exist; the comparison
    // below then decides whether that row belongs.
    for (t.seek(Value(start), true); !t.eof(); t.skip(1)) {
        const std::string found = t.get("TABELLE").strOr() + t.get("SCHLUESSEL").strOr();
        if (found.compare(0, start.size(), start) != 0) break;
        if (t.deleted()) continue;
        take(stampOf(t.get("TTDATUM"), t.get("TTZEIT"), t.get("SYSTEM")));
    }
    // What this office entered since the store was last written.
    for (const auto& [k, s] : dirty_) {
        const auto& [tab, rowKey, field, system] = k;
        // A dirty row may also be on disk with an older stamp; that does no harm, since take keeps
        // the later one.
        if (tab == table && (prefix ? rowKey.compare(0, key.size(), key) == 0 : rowKey == key)) take(s);
    }
    return best;
}

// Follows the floor, not the clock. The "*" row changes only if the result is later than the last
// own stamp held there; the new stamp is returned either way.
Stamp StampStore::ownStampAfter(const Stamp& floor, int system, const std::string& user) {
    Stamp s = nextSecond(floor);
    s.system = system;
    s.user = user;
    note("*", "", "", s);
    return s;
}

// Drops unwritten stamps but keeps the table open, unlike discardUnwritten; the next read loads
// from disk again.
void StampStore::discard() {
    dirty_.clear();
    cache_.clear();
}

void StampStore::write() {
    if (dirty_.empty() || !table_) return;
    table::Table& t = *table_;
    // An office's last stamp goes in after the stamps of what it saved: a write cut short then
    // leaves the last stamp before the save, and the next start completes the save from the
    // change logs (ownstamps.h).
    std::vector<std::pair<std::tuple<std::string, std::string, std::string, int>, Stamp>> rows;
    for (const auto& row : dirty_)
        if (std::get<0>(row.first) != "*") rows.push_back(row);
    for (const auto& row : dirty_)
        if (std::get<0>(row.first) == "*") rows.push_back(row);
    for (const auto& [k, s] : rows) {
        const auto& [tab, key, field, system] = k;
        auto rec = records_.find(k);
        // note loads a key before marking it dirty, so a missing record number means there is no
        // usable row on disk yet.
        if (rec == records_.end()) {
            appendBlankOrFail(t);
            t.put("TABELLE", Value(tab));
            t.put("SCHLUESSEL", Value(key));
            t.put("FELD", Value(field));
            t.put("SYSTEM", Value(systemText(system)));
            // Lets a later write change this row instead of appending a second one.
            records_[k] = t.recNo();
        } else {
            t.goTo(rec->second);
        }
        t.put("TTDATUM", Value(dateFromDtos(s.date)));
        t.put("TTZEIT", Value(s.time));
        t.put("BENUTZER", Value(s.user));
    }
    t.commit();
    // Cleared only after the commit: if a put fails, all rows stay dirty and the next write, at
    // the latest the destructor's, tries them again.
    dirty_.clear();
}

// Builds the key under which a record's stamps are stored. Order 123456 with BB "01" in vv gives
// "0123456/01"; in auftr, RN "1", KENNZ "K" and ZEILE "01" give "0123456/1/K/01". Tables not named
// here use the order number alone.
std::string recordKeyText(const std::string& table, const std::function<Value(std::string_view)>& field) {
    auto text = [](const Value& v) { return v.isString() ? rTrim(v.str()) : std::string(); };
    if (table == "vers") return text(field("VERSKZ"));
    const double order = field("AUFTRNR").numOr(0);
    // Without an order number there is no key, and callers get an empty text; vers has returned
    // before this because it does not use the number.
    if (order == 0) return {};
    std::string k = strZero(order, 7, 0);
    if (table == "vv") k += "/" + text(field("BB"));
    if (table == "auftr") k += "/" + text(field("RN")) + "/" + text(field("KENNZ")) + "/" + text(field("ZEILE"));
    return k;
}

std::string sectionKeyText(double order, const std::string& section) { return strZero(order, 7, 0) + "/" + section; }

// Brings different spellings of a code to one form: "01" and " 1" both give "1". "A" is kept as it
// is, and other text without a number gives "0".
std::string sectionOfCode(const std::string& rn) {
    const std::string code = trim(rn);
    return code == "A" ? code : std::to_string(int(val(code).value));
}

}  // namespace qvrx::exchange
