// What the benchmarks share: a folder of their own for the generated data and the size of that
// data, taken from the environment.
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

// The whole number in the environment variable, or the fallback where it is not set or empty.
int sizeFromEnvironment(const char* variable, int fallback);

}  // namespace qvrx::bench
