#include "bench_support.h"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "data/install.h"
#include "platform/expr/expr.h"
#include "platform/expr/vars.h"
#include "platform/os/drives.h"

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

void installOnDriveC(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir / "c");
    os::clearDrives();
    os::setDrive('C', dir / "c");
    expr::install();
    data::createInstallation();
    vars::setPublic("cDatver", Value("C:\\XOTR\\"));
    os::setDefaultDirectory("C:\\XOTR\\");
}

int sizeFromEnvironment(const char* variable, int fallback) {
    const char* e = std::getenv(variable);
    return e && *e ? std::atoi(e) : fallback;
}

}  // namespace qvrx::bench
