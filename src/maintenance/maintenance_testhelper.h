// Shared fixture of the maintenance tests: the data tests' temporary drive C:, a fresh
// installation in "C:\XOTR\" as the data directory, recorded message boxes, scripted keys.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "data/data_testhelper.h"
#include "platform/core/value.h"
#include "platform/os/drives.h"
#include "platform/table/table.h"

namespace qvrx::testing {

class MaintenanceTest : public DriveCTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Creates the fresh installation and makes "C:\XOTR\" the data directory.
    void install();

    // Opens a table of the data directory for the test's own reading and writing.
    std::unique_ptr<table::Table> open(const std::string& name,
                                       table::OpenMode mode = table::OpenMode::Exclusive);
    // Appends records given as field -> value.
    void add(const std::string& table, const std::vector<std::map<std::string, Value>>& records);
    // Creates an empty table with a structure.
    void create(const std::string& name, const table::Structure& s);

    // The message boxes shown so far.
    std::vector<std::string> messages;
    // Rows of the console grid at the moment of the last message box.
    std::vector<std::string> screenAtMessage;
};

// Checks one index file against its table: every record once, keys in collation order
// (descending when the file says so), the stored key text as given. Returns "" or a
// description of the first disagreement.
std::string checkIndex(const std::filesystem::path& tableFile, const std::filesystem::path& indexFile,
                       const std::string& keyText, bool descending);

}  // namespace qvrx::testing
