// The lists that print money per order read one order after another as committed
// (data/committedread.h): each order's records, and what the list looks up for it in other tables,
// in one committed read, then printed. A save under way at another workstation shows nothing of
// its own values and keeps no list waiting; only a journal under way that cannot be read does,
// within the bound, and past it the list ends with its own lines.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace qvrx::table {
class Table;
}
namespace qvrx::data {
class CommittedRead;
}

namespace qvrx {

class OrderGroups {
public:
    // `t` is walked in its controlling index, led by the order number; `tables` are every table
    // a read of an order walks (`t` among them); `what` names what a save holds in the wait's
    // notice and the list's end ("Ein Auftrag": "… wird an Arbeitsplatz … gehalten"). The first order read is the first at or after
    // `fromKey` (a key of that index), or the table's first without one.
    OrderGroups(table::Table& t, std::vector<table::Table*> tables, std::string what, std::string fromKey = {});

    // Reads the next order as committed: `clear` first (each pass of the read starts afresh),
    // then `row` on each of its live records (`t` standing on it), then `rest` with the read
    // (looking up what the order needs in the other tables). False when no order is left, or
    // when the order could not be read so (unread() then true).
    bool next(const std::function<void()>& clear, const std::function<void()>& row,
              const std::function<void(data::CommittedRead&)>& rest = {});
    // The order number read last (within next(): the order being read).
    double nr() const { return nr_; }
    bool unread() const { return unread_; }
    // The lines a list ends with where an order could not be read.
    std::vector<std::string> unreadLines() const;

private:
    table::Table& t_;
    std::vector<table::Table*> tables_;
    std::string what_, fromKey_, holder_;
    bool zeroFilled_ = false, started_ = false, unread_ = false;
    double nr_ = 0;
};

// The lines a list ends with where what it reads could not be read as committed within the bound:
// `what` is what a save holds ("Der Artikelstamm"), `holder` where (stepsHolding; "" unknown).
std::vector<std::string> unreadListLines(const std::string& what, const std::string& holder);

}  // namespace qvrx
