#include "bench_support.h"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace qvrx::bench {

ScratchDir::ScratchDir(const std::string& name)
    : path_(std::filesystem::temp_directory_path() / ("qvrx_bench_" + name + "_" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
}

ScratchDir::~ScratchDir() {
    // Clean-up at the end of the run must not throw.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

int sizeFromEnvironment(const char* variable, int fallback) {
    const char* e = std::getenv(variable);
    return e && *e ? std::atoi(e) : fallback;
}

}  // namespace qvrx::bench
