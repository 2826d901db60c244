// The stamp store of an office: for every tracked key and field, the stamp (date, time, system
// number) of the latest change each office made to it that this office has seen. The value an
// office holds is the one of the latest of those stamps, so every decision of the exchange
// compares a change's stamp with the store (contract/decisions.md, "The stamp store").
//
// The store is the table "stempel" of the data directory (index "xstempel" on
// tabelle + schluessel + feld + system), kept by the check run like the other tables. A key, field
// or system without a row has the empty stamp: older than every stamp there is. Rows:
//   TABELLE     "best", "vbest", "vv", "vers", "auftr"; "*" for the row of a system's last stamp
//   SCHLUESSEL  the record's key as the conflict log writes it ("0123456", "0123456/01",
//               "AOK01"); an order's section "0123456/A" (the section as the merge counts it)
//   FELD        the field; "*" for the stamp of a record sent whole; "ABSCHNITT" for a section
//   SYSTEM      the system number of the office whose change it is
//   TTDATUM, TTZEIT  the change's stamp
//   BENUTZER    the user who saved it, where this office's own writer knows the name
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "platform/core/value.h"

namespace qvrx::table {
class Table;
class UndoLog;
}

namespace qvrx::exchange {

// The table and its index: data::stampStoreTable(), data::stampStoreIndex().
// FELD of the stamp of a record sent whole (a new record, a whole-case transfer).
inline constexpr std::string_view kWholeRecord = "*";
// FELD of an order's section.
inline constexpr std::string_view kSectionField = "ABSCHNITT";

struct Stamp {
    std::string date;  // "yyyymmdd"; "" for the empty stamp
    std::string time;  // "hh:mm:ss"
    int system = 0;
    std::string user;  // who saved it, where known
    bool empty() const { return date.empty(); }
    std::string moment() const { return date + time; }
};

// True when `a` is later than `b`: by date, then time; at the same moment the lower system number
// (the head office first). The empty stamp is later than nothing.
bool later(const Stamp& a, const Stamp& b);
// The same change: same moment and system.
bool sameChange(const Stamp& a, const Stamp& b);
// A stamp from the tracking fields' values (TTDATUM as a date, TTZEIT, TTUSER).
Stamp stampOf(const Value& ttdatum, const Value& ttzeit, const Value& ttuser);
// The one reader of a stamp's time: the seconds since midnight of exactly "hh:mm:ss" (hours
// 00-23, minutes and seconds 00-59); nothing for any other text. Every rule that reads the parts
// of a time reads them here, and a row whose time it does not read is refused on receipt, so that
// texts compared as stamps are always times.
std::optional<long long> secondsOfStampTime(std::string_view time);
// True when a stamp is one: a valid date and a time secondsOfStampTime reads.
bool wellFormed(const Stamp& s);
// The stamp one second after `s` (the next day after 23:59:59).
Stamp nextSecond(const Stamp& s);
// How far a stamp from another office may lie ahead of this office's clock: a clock set an hour
// wrong (summer time) still counts as right; anything further ahead is refused on receipt.
inline constexpr long long kFarAheadSeconds = 3600;
// True when `s` lies more than kFarAheadSeconds ahead of this office's clock.
bool farAhead(const Stamp& s);
// How many seconds `s` lies after this office's clock (negative: before it); nothing for a stamp
// whose date or time does not read.
std::optional<long long> secondsAheadOfClock(const Stamp& s);
// A burst of saves (a batch, thousands of saves within minutes) stamps each save one second after
// the last, so an office's stamps may run past its clock. A stamp more than kFarAheadSeconds ahead
// of the receiver's clock is still taken where it continues a run of stamps the receiver takes:
// no more than this many seconds after the latest of them (contract/trust.md, "A stamp far in the
// future is refused").
inline constexpr long long kRunGapSeconds = 60;

// The stamps of one key and field, per system.
using SystemStamps = std::map<int, Stamp>;

// The store of one folder, opened exclusively for as long as the object lives.
class StampStore {
public:
    // Opens (and creates, with its index, when missing) the store of `folder` (with a trailing
    // backslash). While another program holds it, `tryAgain` is asked; false gives up, and then
    // `open` returns null. Without `tryAgain` the store is waited for.
    static std::unique_ptr<StampStore> open(const std::string& folder, const std::function<bool()>& tryAgain = {});
    ~StampStore();
    StampStore(const StampStore&) = delete;
    // The undo log of the merges into `folder` (table/undolog.h), beside the store. A merge killed
    // inside a step leaves it; `open` takes it up before the store is read, so that the store and
    // the tables the merge wrote stand as the merge's last step left them.
    static std::filesystem::path undoLogPath(const std::string& folder);
    // The store's writes from now on are logged in `log` (a merge's).
    void watchWrites(table::UndoLog& log);
    StampStore& operator=(const StampStore&) = delete;

    // Every system's latest stamp of a key and field.
    const SystemStamps& stamps(const std::string& table, const std::string& key, const std::string& field);
    // The latest of them (empty when none).
    Stamp current(const std::string& table, const std::string& key, const std::string& field);
    // One system's latest stamp.
    Stamp seen(const std::string& table, const std::string& key, const std::string& field, int system);
    // Enters a stamp for its system when it is later than the one held.
    void note(const std::string& table, const std::string& key, const std::string& field, const Stamp& s);

    // The stamp of this office's next save: now, or one second after its last save when the
    // clock has not gone past it (so that no two saves of one system share a stamp). Noted as
    // the system's last stamp.
    Stamp nextOwnStamp(int system, const std::string& user);
    // The latest stamp held for a record, every field and every system (a whole send too);
    // `prefix`: for every key that begins with `key` (an order's sections and lines).
    Stamp latestUnder(const std::string& table, const std::string& key, bool prefix = false);
    // This office's next stamp after `floor` (one second after it), noted as its last stamp: a
    // save takes it when the clock lies behind a stamp held for what it changes.
    Stamp ownStampAfter(const Stamp& floor, int system, const std::string& user);

    // Writes the rows entered since the last write.
    void write();
    // True when rows were entered since the last write.
    bool unwritten() const { return !dirty_.empty(); }
    // Forgets what was noted and not written, and closes the store without writing: for a step
    // broken off whose writes are put back.
    void discardUnwritten();
    // Forgets the rows entered since the last write (a save taken back).
    void discard();
    const std::string& path() const { return path_; }

private:
    StampStore() = default;
    using Key = std::tuple<std::string, std::string, std::string>;
    SystemStamps& load(const Key& key);
    std::unique_ptr<table::Table> table_;
    std::string path_;
    std::map<Key, SystemStamps> cache_;
    std::map<std::tuple<std::string, std::string, std::string, int>, std::uint32_t> records_;
    std::map<std::tuple<std::string, std::string, std::string, int>, Stamp> dirty_;
};

// The key text of the store and the conflict log: the record's key fields as the merge reads
// them. `table` is "best", "vbest", "vv", "vers" or "auftr"; values by field name.
std::string recordKeyText(const std::string& table, const std::function<Value(std::string_view)>& field);
// The key of an order's section: "0123456/A".
std::string sectionKeyText(double order, const std::string& section);
// The section an order line's code belongs to, as the editors replace sections: "A" is section
// III, any other code counts by its numeric value (" ", "0" and codes without a leading digit are
// section I, "2" section II, "1" and "3" sections of their own).
std::string sectionOfCode(const std::string& rn);

}  // namespace qvrx::exchange
