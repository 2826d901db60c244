// Shared fixtures of the OS layer's tests: a fresh temporary directory per test, with the
// program-wide drive state saved and put back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/os/drives.h"

namespace qvrx::os {

class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    const std::filesystem::path& root() const { return root_; }
    // Creates (or truncates) a file with the given content, creating its folders.
    static void touch(const std::filesystem::path& p, const std::string& content = "");
    static std::string readAll(const std::filesystem::path& p);

private:
    std::filesystem::path root_;
    std::unique_ptr<DriveStateScope> drives_;
};

// Sets an environment variable for the length of a scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

}  // namespace qvrx::os
