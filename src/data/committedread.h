// What a reader that prints or stores a figure takes from shared tables: what was committed, never
// a value a write step under way has written (exchange/contract/kills.md, "A write step is
// isolated": which unlocked reads may show a step's write).
//
// A list reads its records unlocked, while other workstations go on saving. A record that a step
// under way (its writer living, or killed and not taken up yet) has written holds that step's value
// until the step commits or is taken back. The engine proves the rest
// (table::WriteStep::writtenUnderway): a record read before it answers that no step under way has
// written the record's table held no byte of a step under way then, and read again afterwards with
// the same bytes it holds what every step that wrote it left standing. So the reader here reads,
// asks, and reads again: the same records with the same bytes were committed. While a step under
// way has written one of its tables, it waits for that step, bounded and with a notice (a step
// ends within its own waits' bounds), takes up the step of a workstation gone, and reads again.
// It takes no lock and holds nothing meanwhile: nobody waits for it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "data/stepwait.h"

namespace qvrx::table {
class Table;
}

namespace qvrx::data {

// What one read took from the tables: each record it used (counted, printed, or taken as the
// newest before a day), by table, number and bytes (deletion flag first), in the order it used
// them. A record the read passed over need not be added: one that a step taken back put into
// what the read uses shows in the next read as a record more.
class RecordsRead {
public:
    // The record `t` stands on.
    void add(const table::Table& t);
    bool operator==(const RecordsRead& other) const = default;

private:
    struct Record {
        const table::Table* table = nullptr;
        std::uint32_t rec = 0;
        std::string bytes;
        bool operator==(const Record& other) const = default;
    };
    std::vector<Record> records_;
};

// Runs `read` until what it read is proven committed (above) and returns true. Each run of `read`
// starts afresh (an empty RecordsRead) and leaves its results where the caller keeps them: they
// stand as the last run left them. `tables` are every table `read` reads. While a step under way
// has written one of them, the wait's notice says "Bitte warten: <what> wird an Arbeitsplatz …
// gehalten", naming the workstations whose steps under way hold records of those tables as their
// journals name them (stepsHolding); false when `seconds` have passed with a step still under way:
// the last run's results are not proven then, and `holder` (when given) gets where that step runs
// ("" when not known).
// The workstations whose steps under way hold a record lock of one of `tables` (another process's),
// as their journals name them ("PC-A („Kassenbucheintrag speichern“)"), separated by ", "; "" when
// none is found (a lock held outside a step names nobody).
std::string stepsHolding(const std::vector<const table::Table*>& tables);

bool readCommitted(const std::vector<const table::Table*>& tables, const std::function<void(RecordsRead&)>& read,
                   const std::string& what, std::string* holder = nullptr, double seconds = kStepWaitSeconds);

}  // namespace qvrx::data
