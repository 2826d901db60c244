// The stamp store opened after a program that wrote it was killed at any step of its write (its
// table or its index half changed): the store opens, its index is built anew where it is out of
// step, and every stamp it holds is found again.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "data/data_testhelper.h"
#include "exchange/stamps.h"
#include "platform/table/faults.h"
#include "platform/table/killrun_testhelper.h"
#include "platform/table/workareas.h"

namespace qvrx {
namespace {

using exchange::Stamp;
using exchange::StampStore;

const std::string kFolder = "C:\\XOTR\\";

Stamp stampAt(int second, int system) {
    char time[16];
    std::snprintf(time, sizeof time, "10:%02d:%02d", second / 60, second % 60);
    return Stamp{"20250303", time, system, ""};
}

class StampStoreTest : public testing::DriveCTest {};

// A first write of 40 stamps, then a write of 40 more and 10 changed, killed before each of its
// steps in turn (without a merge's undo log: a tracked save's write): the store opens, holds each
// first stamp or a later one, and the stamps of the second write where it ended.
TEST_F(StampStoreTest, AWriteKilledInsideItsIndexChangesLeavesAStoreThatOpens) {
    {
        auto store = StampStore::open(kFolder);
        ASSERT_TRUE(store);
        for (int i = 0; i < 40; ++i) store->note("vv", "0123456/" + std::to_string(i), "BEZ_BETRAG", stampAt(i, 1));
        store->write();
    }
    const std::filesystem::path kept = driveC() / "kept";
    table::areas().closeAll();
    std::filesystem::copy(xotr(), kept, std::filesystem::copy_options::recursive);
    bool killed = true;
    int steps = 0;
    for (int at = 1; killed && at < 2000; ++at) {
        table::areas().closeAll();
        std::filesystem::remove_all(xotr());
        std::filesystem::copy(kept, xotr(), std::filesystem::copy_options::recursive);
        // The write in a process of its own, killed before its `at`-th engine step (the kill harness).
        killed = table::killrun::killedBefore(at, table::killrun::Steps::Engine, [] {
            auto store = StampStore::open(kFolder);
            for (int i = 0; i < 10; ++i) store->note("vv", "0123456/" + std::to_string(i), "BEZ_BETRAG", stampAt(100 + i, 1));
            for (int i = 40; i < 80; ++i) store->note("vv", "0123456/" + std::to_string(i), "BEZ_BETRAG", stampAt(i, 2));
            store->write();
        });
        steps += killed;
        std::unique_ptr<StampStore> store;
        ASSERT_NO_THROW(store = StampStore::open(kFolder)) << "killed at step " << at;
        ASSERT_TRUE(store);
        for (int i = 0; i < 40; ++i) {
            const Stamp s = store->seen("vv", "0123456/" + std::to_string(i), "BEZ_BETRAG", 1);
            EXPECT_TRUE(s.moment() == stampAt(i, 1).moment() || (i < 10 && s.moment() == stampAt(100 + i, 1).moment()))
                << "killed at step " << at << ", stamp " << i << ": " << s.moment();
        }
        if (!killed)
            for (int i = 40; i < 80; ++i)
                EXPECT_EQ(store->seen("vv", "0123456/" + std::to_string(i), "BEZ_BETRAG", 2).moment(), stampAt(i, 2).moment());
    }
    EXPECT_FALSE(killed);
    EXPECT_GT(steps, 3);
}

}  // namespace
}  // namespace qvrx
