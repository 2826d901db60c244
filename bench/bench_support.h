// What the benchmarks share: a folder of their own for the generated data, a fresh installation
// in it, and the size of the data, taken from the environment.
#pragma once

#include <filesystem>
#include <string>

namespace qvrx::bench {

// A folder under the temporary directory named qvrx_bench_<name>_<process id>, made empty when
// created and removed with everything in it when the object goes.
class ScratchDir {
public:
    explicit ScratchDir(const std::string& name);
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A fresh installation in dir/c as drive C:, its data directory C:\XOTR\ the current one and in
// cDatver; the expression routines installed.
void installOnDriveC(const std::filesystem::path& dir);

// Copies a folder with everything in it as "cp -r from to" does, through that command (the
// yardstick the benchmarks hold their runs against).
void copyWithCp(const std::filesystem::path& from, const std::filesystem::path& to);

// The whole number in the environment variable, or the fallback where it is not set or empty.
int sizeFromEnvironment(const char* variable, int fallback);

}  // namespace qvrx::bench
