// Shared fixture of the data-access tests: a temporary directory mapped as drive C:, the
// drive state, the variable store's data directory and the work areas put back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/value.h"
#include "platform/os/drives.h"
#include "platform/table/dbf.h"

namespace qvrx::testing {

class DriveCTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // The directory that stands for "C:\".
    const std::filesystem::path& driveC() const { return root_; }
    // The directory that stands for "C:\XOTR\".
    std::filesystem::path xotr() const { return root_ / "XOTR"; }

private:
    std::filesystem::path root_;
    std::unique_ptr<os::DriveStateScope> drives_;
};

// The settings table "C:\XOTR\MWSTDAT.DBF" written anew without the dropped fields, as an older
// installation has it: its one record keeps every other value, with the changed values put in.
// Returns the fields kept and the values written.
struct OldSettingsTable {
    table::Structure fields;
    std::vector<Value> values;
};
OldSettingsTable rewriteSettingsTableWithout(const std::vector<std::string>& dropped,
                                             const std::vector<std::pair<std::string, Value>>& changed = {});

// Runs a program with arguments (no shell) and returns its exit code; output into `out`.
int runProgram(const std::vector<std::string>& argv, std::string* out = nullptr);

// Another process (another workstation) that takes an exclusive lock on one byte of a file and
// keeps it until release(). With `firstFieldText` it also writes that text into the first field
// of record 1 of the DBF file while it holds the lock.
class OtherProcess {
public:
    OtherProcess(const std::filesystem::path& file, std::uint64_t byte, const std::string& firstFieldText = {});
    ~OtherProcess();
    OtherProcess(const OtherProcess&) = delete;
    OtherProcess& operator=(const OtherProcess&) = delete;
    bool locked() const { return locked_; }
    // Ends the process, which gives its lock free.
    void release();

private:
    int pid_ = 0;
    int toChild_ = -1;
    bool locked_ = false;
};

// The key text stored in an index file's header.
std::string ntxKeyText(const std::filesystem::path& file);
// The descending flag stored in an index file's header.
bool ntxDescending(const std::filesystem::path& file);

}  // namespace qvrx::testing
