// The lists that print money per order read their orders as committed (data/committedread.h),
// many orders in one pass: each order's records, and what the list looks up for it in other
// tables, are read with those of the orders after it in one committed read, kept, and then
// handed to the list one order at a time. A save under way at another workstation shows nothing
// of its own values and keeps no list waiting; only a journal under way that cannot be read does,
// within the bound, and past it the list ends with its own lines.
//
// A pass reads up to a batch of orders. The batch grows while passes are proven at once (few
// passes for a long list: each pass costs a look at the journals under way) and shrinks where a
// pass has to be made again because a save ended or wrote the tables while it read (less to read
// again, and a shorter pass is less likely to meet the next save).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qvrx::table {
class Table;
}
namespace qvrx::data {
class CommittedRead;
}

namespace qvrx {

// What CommittedOrders reads with, whatever a list keeps of an order.
class OrderBatches {
public:
    // `t` is walked in its controlling index, led by the order number; `tables` are every table
    // a read of an order walks (`t` among them); `what` names what a save holds in the wait's
    // notice and the list's end ("Ein Auftrag": "… wird an Arbeitsplatz … gehalten"). The first
    // order read is the first at or after `fromKey` (a key of that index), or the table's first
    // without one; with `upTo`, no order above that number is read.
    OrderBatches(table::Table& t, std::vector<table::Table*> tables, std::string what, std::string fromKey = {},
                 std::optional<double> upTo = std::nullopt);

    // The order number read last (within a read: the order being read).
    double nr() const { return nr_; }
    // True once a batch could not be read as committed within the bound: no order is read after
    // it, and the list ends with unreadLines().
    bool unread() const { return unread_; }
    std::vector<std::string> unreadLines() const;

    // The most orders a pass reads, and how many it starts with.
    static constexpr std::size_t kMostInAPass = 2048, kFirstPass = 32;

protected:
    // A table read beside `t` in the same pass (its controlling index led by the order number as
    // well: the insurance letters, the cases): walked on from order to order as `t` is, never
    // sought again for each order; `row` is called on each of its live records of the order, the
    // table standing on it.
    struct Beside {
        table::Table* t;
        std::function<void()> row;
    };
    // Reads the next batch of orders as committed: `clear` first (each pass starts afresh), then for
    // each order `start` at its first record, `row` on each of its live records (`t` standing on
    // it), then the records of each table `beside` it, then `rest` after its last (looking up what
    // else the order needs in the other tables). False when no order is left, or when the batch
    // could not be read so (unread() then true).
    bool readBatch(const std::function<void()>& clear, const std::function<void(double)>& start,
                   const std::function<void()>& row, const std::vector<Beside>& beside,
                   const std::function<void(data::CommittedRead&)>& rest);
    double nr_ = 0;

private:
    table::Table& t_;
    std::vector<table::Table*> tables_;
    std::string what_, fromKey_, holder_;
    std::optional<double> upTo_;
    bool zeroFilled_ = false, started_ = false, unread_ = false, done_ = false;
    std::size_t batch_ = kFirstPass;
};

// Orders one after another, each as the list keeps it (`Order`, default-made for each order):
// `row` adds the record `t` stands on to the order, `rest` looks up what else the order (its
// number given) needs with the read. next() hands the orders out in the order of the index.
template <class Order>
class CommittedOrders : public OrderBatches {
public:
    using Row = std::function<void(Order&)>;
    using Rest = std::function<void(Order&, double nr, data::CommittedRead&)>;
    CommittedOrders(table::Table& t, std::vector<table::Table*> tables, std::string what, Row row, Rest rest = {},
                    std::string fromKey = {}, std::optional<double> upTo = std::nullopt)
        : OrderBatches(t, std::move(tables), std::move(what), std::move(fromKey), upTo), row_(std::move(row)),
          rest_(std::move(rest)) {}
    // A table read beside the orders' table, order by order (see Beside): `row` adds the record it
    // stands on to the order. Its table must be among the read's tables.
    CommittedOrders& beside(table::Table& t, Row row) {
        beside_.push_back({&t, [this, row = std::move(row)] { row(batch_.back().second); }});
        return *this;
    }

    // The next order as committed (nr() its number); nullptr when none is left or when it could
    // not be read so (unread()).
    const Order* next() {
        if (at_ >= batch_.size()) {
            at_ = 0;
            const bool read = readBatch([this] { batch_.clear(); },
                                        [this](double nr) { batch_.emplace_back(nr, Order{}); },
                                        [this] { row_(batch_.back().second); }, beside_,
                                        [this](data::CommittedRead& r) {
                                            if (rest_) rest_(batch_.back().second, batch_.back().first, r);
                                        });
            if (!read) batch_.clear();
            if (batch_.empty()) return nullptr;
        }
        nr_ = batch_[at_].first;
        return &batch_[at_++].second;
    }

private:
    Row row_;
    Rest rest_;
    std::vector<Beside> beside_;
    std::vector<std::pair<double, Order>> batch_;
    std::size_t at_ = 0;
};

// The lines a list ends with where what it reads could not be read as committed within the bound:
// `what` is what a save holds ("Der Artikelstamm"), `holder` where (stepsHolding; "" unknown).
std::vector<std::string> unreadListLines(const std::string& what, const std::string& holder);

}  // namespace qvrx
