/*
 * Gives each test a fresh temporary directory and puts the drive state and changed environment
 * variables back afterwards. ScopedEnv tells a variable that was unset from one that was empty and
 * restores either state.
 */
#include "platform/os/os_testhelper.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace qvrx::os {

namespace fs = std::filesystem;

void TempDirTest::SetUp() {
    drives_ = std::make_unique<DriveStateScope>();
    std::string pattern = (fs::temp_directory_path() / "qvrx-os-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    // mkdtemp has replaced the XXXXXX in place; canonical also resolves symbolic links, so tests
    // can compare root_ with resolved paths.
    root_ = fs::canonical(pattern);
}

void TempDirTest::TearDown() {
    drives_.reset();  // back into the old working directory before removing ours
    std::error_code ec;
    fs::remove_all(root_, ec);
}

void TempDirTest::touch(const fs::path& p, const std::string& content) {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << content;
}

std::string TempDirTest::readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
    if (old_) ::setenv(name_.c_str(), old_->c_str(), 1);
    else ::unsetenv(name_.c_str());
}

}  // namespace qvrx::os
