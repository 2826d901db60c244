#include "data/workcopy.h"

#include <gtest/gtest.h>

#include <fstream>

#include "data/data_testhelper.h"
#include "platform/core/clock.h"
#include "platform/core/dates.h"

namespace qvrx {
namespace {

class WorkCopyTest : public testing::DriveCTest {
protected:
    void SetUp() override {
        DriveCTest::SetUp();
        std::filesystem::create_directories(xotr());
    }
};

TEST_F(WorkCopyTest, SlotNameWhenFreeAnotherSlotOnCollision) {
    // 10:00:05 lies in slot 3600; 23:59:59 in the last one, 8639.
    clock::setFake(makeDate(2024, 3, 14), (10 * 3600 + 5) * 100);
    EXPECT_EQ(workCopySlot(), 3600);
    const WorkCopyName first = claimWorkCopy("se8", "C:\\XOTR\\");
    EXPECT_EQ(first.slot, 3600);
    EXPECT_EQ(first.name, "se83600");
    EXPECT_EQ(first.file, xotr() / "se83600.dbf");
    EXPECT_TRUE(std::filesystem::exists(first.file));
    // A second opening in the same slot gets a name of its own.
    const WorkCopyName second = claimWorkCopy("se8", "C:\\XOTR\\");
    EXPECT_EQ(second.name, "se83601");
    // A file of the slot's name in other letters (another workstation's) blocks it too.
    std::ofstream(xotr() / "SE83602.DBF").put('x');
    EXPECT_EQ(claimWorkCopy("se8", "C:\\XOTR\\").name, "se83603");
    // Past the last slot the count goes round.
    clock::setFake(makeDate(2024, 3, 14), (24 * 3600 - 1) * 100);
    EXPECT_EQ(claimWorkCopy("auf3", "C:\\XOTR\\").name, "auf38639");
    EXPECT_EQ(claimWorkCopy("auf3", "C:\\XOTR\\").name, "auf30");
}

}  // namespace
}  // namespace qvrx
