// Internal to the table engine (table*.cpp): the open order a table keeps for each index, and
// the helpers its parts share (the process-wide count of written records, the short spin on an
// internal lock byte).
#pragma once

#include <sched.h>
#include <time.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/os/file.h"
#include "platform/table/expression.h"
#include "platform/table/ntx.h"
#include "platform/table/rawexpr.h"
#include "platform/table/table.h"

namespace qvrx::table {

struct Table::Order {
    std::unique_ptr<NtxIndex> ix;
    Evaluator key;
    Evaluator cond;
    std::unique_ptr<RawKey> raw;  // the key text read straight from the record bytes, where it can be
};

namespace detail {

// Records written by any table handle of this process: records read ahead for a walk in index
// order are taken only while none was written since (handles of one process see each other's
// writes at once, as before).
inline std::atomic<std::uint64_t> gRecordWrites{0};
inline void recordWritten() { gRecordWrites.fetch_add(1, std::memory_order_acq_rel); }
inline std::uint64_t recordWrites() { return gRecordWrites.load(std::memory_order_acquire); }

// Short internal locks (append byte): held by others only for the few writes of one append,
// so a short spin (about a fifth of a second at most, the default number of tries) is enough;
// past it the caller gets the answer "not now" and its own retry loop does the waiting. An
// index's update byte is waited for longer (the index gives the number of tries).
inline bool spin(os::File& f, std::uint64_t off, os::LockKind kind = os::LockKind::Exclusive, int tries = 2100) {
    for (int i = 0; i < tries; ++i) {
        if (f.tryLock(off, 1, kind)) return true;
        if (i < 100) {
            sched_yield();
        } else {
            timespec ts{0, 50000};
            nanosleep(&ts, nullptr);
        }
    }
    return false;
}

}  // namespace detail

}  // namespace qvrx::table
