// The cash book's day-end balances (kbbetrag) kept true to its entries (kbbuch). A stored
// day-end is the cash in hand after every entry up to and including its day. Every program that
// writes the entries keeps that true:
//
//   - an entry created, changed or deleted in the entry program moves every day-end on or after
//     its day by the change of its receipt less payment (CashEntryChange), so a print over a
//     later range opens from a figure that holds the entry;
//   - the deletion of old entries stores the day-end of each day it deletes first
//     (holdOldCashEntries), so the balance keeps what the deleted entries brought;
//   - the print stores the balance of each day it lists, counted afresh from the tables when it
//     stores it, and nothing for a day whose figures changed while it ran or that an entry's
//     write step under way may still change (storeListedCashDayEnd).
//
// The amounts are those of the leading currency (the fields that e_n, a_g and b_g name); a
// day-end is written through EURODRBU, which fills the second currency from the leading one.
// A figure that a column of the day-end table cannot hold is never written: that day's record is
// removed instead, so the next print counts the entries from an older day-end and no list stops
// with a width error.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/core/value.h"

namespace qvrx {

namespace table {
class Table;
}
namespace data {
class CommittedRead;
}

// An entry's share in the balance: its day and its receipt less payment in the leading currency;
// a deleted or undated entry has none (net 0, empty day).
struct CashEntryShare {
    Date day;
    double net = 0;
};
CashEntryShare cashEntryShare(const table::Table& entries);

// The balance at the end of `day`: the newest day-end on or before `day` plus the entries after
// that day-end's day up to `day`. None when no day-end on or before `day` is stored. `dayEnds`
// and `entries` are ordered by their date indexes; their positions move. With `read` (a read
// proven committed, data/committedread.h) every record comes as committed; without, as the tables
// hold them. So in the two below.
std::optional<double> cashBalanceThrough(table::Table& dayEnds, table::Table& entries, Date day,
                                         data::CommittedRead* read = nullptr);

// The balance of the newest stored day-end after `after` and before `before`; none when no
// day-end lies between. A print that walks its days takes it up between two days it lists: the
// day-end holds entries that no longer stand (the deletion of old entries took them).
std::optional<double> cashDayEndBetween(table::Table& dayEnds, Date after, Date before, data::CommittedRead* read = nullptr);

// The same for a print that lists its days forward in one read: the day-ends read in one walk of
// the day-end table (made with `read`, as above) as the days go on, not a search for each day.
// Each between() answers as cashDayEndBetween; the walk goes back only where a later call asks
// for days before those it passed.
class CashDayEndsAhead {
public:
    CashDayEndsAhead(table::Table& dayEnds, data::CommittedRead* read);
    ~CashDayEndsAhead();
    CashDayEndsAhead(const CashDayEndsAhead&) = delete;
    CashDayEndsAhead& operator=(const CashDayEndsAhead&) = delete;
    std::optional<double> between(Date after, Date before);

private:
    struct Walk;
    std::unique_ptr<Walk> walk_;
};

// The day of the newest stored day-end; none when there is none.
std::optional<Date> newestCashDayEnd(table::Table& dayEnds);

// Stores `balance` as the day-end of `day` in the day-end table of the selected work area
// (overwritten, or appended when the day has none) under its record lock. When a column cannot
// hold the figure in either currency, that day's record is removed instead and false returned.
bool storeCashDayEnd(Date day, double balance);

// The balance at the end of `day` counted from the tables as every day-end writer keeps them:
// the balance through the day before (cashBalanceThrough) and the day's entries, rounded to
// cents; `entries` is left on the record it stood on. None without a day-end before the day.
std::optional<double> countedCashBalance(table::Table& dayEnds, table::Table& entries, Date day,
                                         data::CommittedRead* read = nullptr);

// The print's store of the day-end of `day` (the day-end table in the selected work area;
// `entries` the entry table by its date index, left on the record it stood on). The day's record
// is locked first (a day without one gets it appended inside the store's write step, its day
// written before anything is counted, so that an entry writer moving the day-ends after that
// finds it and waits for the step); then, in that step, the balance is counted afresh from the
// tables as every day-end writer keeps them (the balance through the day before and the day's
// entries), each record it comes from under this workstation's lock until the step ends: the
// newest day-end before the day and every entry after it, deleted ones included. It is stored
// only when it is the balance the print listed (`listed`) and every record of the count another
// workstation holds is proven to hold what was saved. A difference means that an entry or a
// day-end changed while the print ran (another workstation booked while it waited at a page):
// Changed. A record held elsewhere is counted as the table holds it. A clerk merely sitting in an
// entry holds its lock outside any step: the table holds what was saved, and when the clerk saves,
// their writer moves every stored day-end from the entry's day on, this one too once the store's
// step has ended, so the day is stored. A step under way there (an entry's, whose writer may still
// be killed), as its journal says, may still change or take back what it wrote: that writer keeps
// the stored day-ends true, so the print stores nothing for that day (a record appended for it is
// removed); with the count as listed nothing was booked: Open, and `holder` (when given) gets
// where the record is held ("" when not known). Without a day-end before the day the listed
// balance is stored (the user chose to store from 0.00).
enum class ListedDayEnd { Stored, Changed, Open, TooLarge };
ListedDayEnd storeListedCashDayEnd(table::Table& entries, Date day, double listed, std::string* holder = nullptr);

// Every stored day-end on or after `from` moves by `change` (the day-end table is opened in a
// free work area for this and closed again; the selected area stays selected), each once, under
// its lock. The day-ends are listed again once those listed are locked, until a listing brings no
// new one: a day-end the list's store appended meanwhile was counted there without this entry
// (from a day-end not moved yet) and is moved here too, after that store's step has ended; one the
// store appends after the last listing is counted there from a day-end this writer's step holds,
// and not stored (storeListedCashDayEnd). So every stored day-end holds the entry once.
void shiftCashDayEnds(Date from, double change);

// Remembers the share of the current entry before a program writes it; done() moves the
// day-ends by the difference to the share the entry has after the write (its old day loses the
// old share, its new day gains the new one).
class CashEntryChange {
public:
    explicit CashEntryChange(const table::Table& entries);
    void done(const table::Table& entries) const;

private:
    CashEntryShare before_;
};

// Before the entries before `limit` are deleted: every day of them that has no day-end of its
// own gets one first (from the newest day-end before it and the entries since), so that what
// they brought stays in the balance of every later day, a day among them included. Returns the
// last day whose entries may go (none when no day-end exists at all); entries after it must stay.
// `entries` is the entry table, ordered by its date index.
std::optional<Date> holdOldCashEntries(table::Table& entries, Date limit);

}  // namespace qvrx
