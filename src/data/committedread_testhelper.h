// For the tests of committed reads: another workstation beside the reader as a thread of its own
// that does one thing at a time when told (so that a test places each of its writes between two
// points of the reader's pass), and two small tables of money per order, invoices and payments,
// whose balance every save keeps (an invoice line of +x and a payment of x in one write step).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "data/committedread.h"
#include "data/ordernumber.h"
#include "platform/core/value.h"
#include "platform/table/table.h"
#include "platform/table/writestep.h"

namespace qvrx::testing {

// A workstation in a thread of its own: run() hands it a piece of work and returns when it is
// done (an exception of the work comes back to the caller). The write step it keeps between two
// pieces of work stands under way meanwhile; a step left open when the desk goes is taken back.
class Desk {
public:
    Desk() : thread_([this] { loop(); }) {}
    ~Desk() {
        try {
            run([this] {
                step.reset();
                tables.clear();
            });
        } catch (...) {
        }
        {
            std::lock_guard lock(m_);
            stop_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    Desk(const Desk&) = delete;
    Desk& operator=(const Desk&) = delete;

    void run(std::function<void()> work) {
        start(std::move(work));
        finish();
    }
    // The same in two halves: start() hands the work over and returns at once, finish() waits
    // until it is done (for a desk whose work waits for another desk's).
    void start(std::function<void()> work) {
        std::unique_lock lock(m_);
        cv_.wait(lock, [this] { return done_; });
        work_ = std::move(work);
        done_ = false;
        cv_.notify_all();
    }
    void finish() {
        std::unique_lock lock(m_);
        cv_.wait(lock, [this] { return done_; });
        if (failed_) std::rethrow_exception(std::exchange(failed_, nullptr));
    }
    // The desk's own handle of a table (opened shared on its first use, on the desk's thread).
    table::Table& table(const std::filesystem::path& dbf, const std::filesystem::path& ntx) {
        auto& t = tables[dbf.string()];
        if (!t) {
            t = table::Table::open(dbf, table::OpenMode::Shared);
            t->addIndex(ntx);
        }
        return *t;
    }

    std::unique_ptr<table::WriteStep> step;
    std::map<std::string, std::unique_ptr<table::Table>> tables;

private:
    void loop() {
        std::unique_lock lock(m_);
        for (;;) {
            cv_.wait(lock, [this] { return stop_ || work_; });
            if (stop_) return;
            auto work = std::exchange(work_, nullptr);
            lock.unlock();
            try {
                work();
            } catch (...) {
                failed_ = std::current_exception();
            }
            lock.lock();
            done_ = true;
            cv_.notify_all();
        }
    }

    std::mutex m_;
    std::condition_variable cv_;
    std::function<void()> work_;
    bool done_ = true, stop_ = false;
    std::exception_ptr failed_;
    std::thread thread_;
};

// Two tables of the data folder `folder`: invoice lines and payments, each a record per amount
// (AUFTRNR, BETRAG), indexed by the order number. Each order begins with one invoice line of
// 100.00 and no payment: its balance (invoices less payments) is 100.00 in every state a save
// leaves.
struct MoneyTables {
    std::filesystem::path folder;
    std::filesystem::path invoices() const { return folder / "rechnung.dbf"; }
    std::filesystem::path invoiceIndex() const { return folder / "xrechnung.ntx"; }
    std::filesystem::path payments() const { return folder / "zahlung.dbf"; }
    std::filesystem::path paymentIndex() const { return folder / "xzahlung.ntx"; }

    void make(int orders) const {
        std::filesystem::create_directories(folder);
        for (const auto& [dbf, ntx, amount] : {std::tuple{invoices(), invoiceIndex(), 100.0},
                                               std::tuple{payments(), paymentIndex(), 0.0}}) {
            table::Table::create(dbf, {{"AUFTRNR", 'N', 6, 0}, {"BETRAG", 'N', 10, 2}});
            auto t = table::Table::open(dbf, table::OpenMode::Exclusive);
            for (int n = 1; n <= orders; ++n) {
                t->appendBlank();
                t->put("AUFTRNR", Value(double(n)));
                t->put("BETRAG", Value(amount));
            }
            t->createIndex(ntx, table::Expr("str(auftrnr,6,0)"));
            t->close();
        }
    }
    // Every file of the folder, and the journals' folder of its steps, as if last written two
    // seconds ago: a reader then takes them as settled (a write within the same tick of the file
    // system's clock would not move them), as on an office's share where saves come seconds apart,
    // and every write after this moves them again.
    void age() const {
        const auto then = std::filesystem::file_time_type::clock::now() - std::chrono::seconds(2);
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(folder, ec))
            if (e.is_regular_file(ec)) std::filesystem::last_write_time(e.path(), then, ec);
        std::filesystem::last_write_time(table::WriteStep::journalFolder(folder), then, ec);
    }
    std::unique_ptr<table::Table> open(const std::filesystem::path& dbf, const std::filesystem::path& ntx) const {
        auto t = table::Table::open(dbf, table::OpenMode::Shared);
        t->addIndex(ntx);
        return t;
    }

    // Inside the desk's step (its own handles): order `nr`'s first live invoice line raised by
    // `amount` in place; that line marked deleted (superseded, as the invoice editor's save
    // supersedes the old lines before it appends the new ones); a line of `amount` appended.
    void raiseInvoice(Desk& desk, double nr, double amount) const {
        table::Table& t = desk.table(invoices(), invoiceIndex());
        if (!firstLiveLine(t, nr)) return;
        t.put("BETRAG", Value(t.get("BETRAG").numOr() + amount));
        t.commit();
    }
    void supersedeInvoice(Desk& desk, double nr) const {
        table::Table& t = desk.table(invoices(), invoiceIndex());
        if (!firstLiveLine(t, nr)) return;
        t.deleteRecord();
        t.commit();
    }
    void appendInvoice(Desk& desk, double nr, double amount) const {
        table::Table& t = desk.table(invoices(), invoiceIndex());
        ASSERT_TRUE(t.appendBlank());
        t.put("AUFTRNR", Value(nr));
        t.put("BETRAG", Value(amount));
        t.commit();
    }
    // Order `nr`'s first live invoice line, locked and read again: false (and a test failure)
    // when it has none.
    static bool firstLiveLine(table::Table& t, double nr) {
        std::uint32_t rec = 0;
        for (t.seek(Value(data::orderIndexKey(nr)), false); !t.eof() && t.get("AUFTRNR").numOr() == nr; t.skip())
            if (!t.deleted()) {
                rec = t.recNo();
                break;
            }
        EXPECT_NE(rec, 0u) << "keine Rechnungszeile für Auftrag " << nr;
        if (rec == 0) return false;
        EXPECT_TRUE(t.isLocked(rec) || t.addLock(rec));
        t.goTo(rec);
        return true;
    }
    // Inside the desk's step: a payment of `amount` for order `nr`, its one payment record raised.
    void pay(Desk& desk, double nr, double amount) const {
        table::Table& t = desk.table(payments(), paymentIndex());
        ASSERT_TRUE(t.seek(Value(data::orderIndexKey(nr)), false));
        const std::uint32_t rec = t.recNo();
        ASSERT_TRUE(t.isLocked(rec) || t.addLock(rec));
        t.goTo(rec);
        t.put("BETRAG", Value(t.get("BETRAG").numOr() + amount));
        t.commit();
    }
    // The desk's step begun and ended (committed, or `takenBack` when given up).
    void begin(Desk& desk, const char* what = "Zahlung buchen") const {
        desk.run([&] { desk.step = std::make_unique<table::WriteStep>(folder, what); });
    }
    void end(Desk& desk, bool takenBack = false) const {
        desk.run([&] {
            for (auto& [name, t] : desk.tables) t->commit();
            if (!takenBack && desk.step) desk.step->commit();
            desk.step.reset();
            for (auto& [name, t] : desk.tables) t->unlockAll();
        });
    }
};

// Each order's balance as committed: invoices less payments, the invoices walked first. `between`
// (when given) runs after the invoices were read and before the payments are.
inline bool committedBalances(table::Table& invoices, table::Table& payments, std::map<double, double>& balances,
                              const std::function<void()>& between = {}) {
    const data::CommittedWalk::Key key = data::orderKeyOf(false);
    return data::readCommitted(
        {&invoices, &payments},
        [&](data::CommittedRead& read) {
            balances.clear();
            {
                data::CommittedWalk walk(&read, invoices, key);
                for (walk.goTop(); !walk.eof(); walk.skip())
                    balances[invoices.get("AUFTRNR").numOr()] += invoices.get("BETRAG").numOr();
            }
            if (between) between();
            data::CommittedWalk walk(&read, payments, key);
            for (walk.goTop(); !walk.eof(); walk.skip())
                balances[payments.get("AUFTRNR").numOr()] -= payments.get("BETRAG").numOr();
        },
        "Die Beträge", nullptr, 2);
}

}  // namespace qvrx::testing
