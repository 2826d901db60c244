/*
 * Gives a benchmark its own folder, a drive C: mapped into it and a new installation there. A
 * ScratchDir has to outlive the work on that drive, since its destructor deletes the files. Drive
 * mappings, public variables and the default directory are process-wide, so a second installation
 * replaces the first.
 */
#include "bench_support.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "data/install.h"
#include "platform/expr/expr.h"
#include "platform/expr/vars.h"
#include "platform/os/drives.h"

extern char** environ;

namespace qvrx::bench {

// The process id keeps parallel runs apart; the folder is cleared first because ids are reused.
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

void copyWithCp(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::string cp = "/bin/cp";
    std::string r = "-r";
    std::string a = from.string();
    std::string b = to.string();
    // posix_spawn takes non-const strings, so the arguments live in local strings, and the null
    // ends the list.
    char* argv[] = {cp.data(), r.data(), a.data(), b.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
    }
}

int sizeFromEnvironment(const char* variable, int fallback) {
    const char* e = std::getenv(variable);
    // Text that is not a number gives 0, not the fallback.
    return e && *e ? std::atoi(e) : fallback;
}

}  // namespace qvrx::bench
