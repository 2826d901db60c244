/*
 * Checks the answers of ISDRIVEREADY for usable, unready and empty drive texts, and that a call
 * leaves the current drive, the directory and the caller's error block untouched.
 */
#include "state/drive.h"

#include <gtest/gtest.h>

#include "data/data_testhelper.h"
#include "platform/core/error.h"
#include "platform/expr/expr.h"
#include "platform/expr/routines.h"
#include "platform/os/drives.h"

namespace qvrx {
namespace {

class DriveTest : public qvrx::testing::DriveCTest {};

TEST_F(DriveTest, ReadyNotReadyAndOtherFailures) {
    std::filesystem::create_directories(xotr());
    std::filesystem::create_directories(driveC() / "stick");
    os::setDefaultDirectory("C:\\XOTR\\");
    os::setDrive('E', driveC() / "stick");
    os::setDrive('F', driveC() / "gone");  // mapped, but nothing there
    int blockCalls = 0;
    // Stands for a caller's error block and counts each error that gets through to it.
    ErrorBlockScope outer([&](const ErrorInfo&) {
        ++blockCalls;
        return ErrorAction::Break;
    });
    struct Case {
        const char* drive;
        int result;
    } cases[] = {{"E", 0}, {"e", 0}, {"E:\\", 0}, {"C", 0}, {"F", -1}, {"K", -1}, {"", -2}};
    // K is never mapped here and gives -1 just like F, whose folder does not exist.
    for (const auto& c : cases) {
        EXPECT_EQ(ISDRIVEREADY(c.drive), c.result) << c.drive;
        EXPECT_EQ(os::currentDrive(), 'C') << c.drive;
        EXPECT_EQ(os::currentDirectory(), "XOTR") << c.drive;
    }
    EXPECT_EQ(blockCalls, 0);  // the caller's block never saw the guarded errors
    // The expression finds the routine by name, so it must be registered first.
    registerDriveRoutines();
    EXPECT_EQ(expr::evaluate("ISDRIVEREADY('F')").num(), -1);
}

}  // namespace
}  // namespace qvrx
