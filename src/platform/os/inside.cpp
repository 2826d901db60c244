// Files named by text read from files: checked by their real path inside the folder their caller
// allows, opened once without following a link and without waiting, and read or copied only
// through that open descriptor (files.h, "names taken from text read from files").
#include <cerrno>
#include <memory>
#include <mutex>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/os/drives.h"
#include "platform/os/file.h"
#include "platform/os/files.h"

namespace qvrx::os {

namespace fs = std::filesystem;

namespace {

// Whether `path` (a real path) lies inside the real path `root`, or is it.
bool liesInside(const fs::path& path, const fs::path& root) {
    const fs::path rel = path.lexically_relative(root);
    return !rel.empty() && *rel.begin() != "..";
}

// The real path of a resolved name, without a trailing separator.
std::optional<fs::path> realPathOf(const fs::path& p) {
    std::error_code ec;
    fs::path real = fs::weakly_canonical(p, ec);
    if (ec) return std::nullopt;
    if (!real.has_filename() && real.has_relative_path()) real = real.parent_path();
    return real;
}

std::optional<fs::path> realRoot(std::string_view root) {
    const auto r = tryResolvePath(root);
    if (!r) return std::nullopt;
    return realPathOf(*r);
}

std::mutex g_hookMutex;
InsideOpenHook g_hook;

void runHook(const fs::path& checked) {
    InsideOpenHook hook;
    {
        std::lock_guard lock(g_hookMutex);
        hook = g_hook;
    }
    if (hook) hook(checked);
}

std::error_code errnoCode(int e) { return std::error_code(e, std::generic_category()); }

}  // namespace

std::optional<fs::path> realPathInside(std::string_view name, std::string_view root) {
    for (const char c : name)
        if (static_cast<unsigned char>(c) < 32 || c == 127) return std::nullopt;
    const auto base = realRoot(root);
    const auto p = tryResolvePath(name);
    if (!base || !p) return std::nullopt;
    auto real = realPathOf(*p);
    if (!real || !liesInside(*real, *base)) return std::nullopt;
    return real;
}

InsideOpenHook setInsideOpenHook(InsideOpenHook hook) {
    std::lock_guard lock(g_hookMutex);
    std::swap(hook, g_hook);
    return hook;
}

FileInside::FileInside(int fd, fs::path real) : fd_(fd), real_(std::move(real)) {}

FileInside::FileInside(FileInside&& other) noexcept : fd_(std::exchange(other.fd_, -1)), real_(std::move(other.real_)) {}

FileInside& FileInside::operator=(FileInside&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        real_ = std::move(other.real_);
    }
    return *this;
}

FileInside::~FileInside() {
    if (fd_ >= 0) ::close(fd_);
}

std::optional<std::string> FileInside::bytes() const {
    std::string out;
    char buffer[65536];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd_, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        out.append(buffer, std::size_t(n));
        at += n;
    }
    return out;
}

bool FileInside::copyTo(std::string_view to, std::error_code* out) const {
    const auto dst = tryResolvePath(to);
    if (!dst) {
        if (out) *out = std::make_error_code(std::errc::no_such_device);
        return false;
    }
    std::error_code ec;
    if (fs::is_directory(*dst, ec)) {
        if (out) *out = std::make_error_code(std::errc::is_a_directory);
        return false;
    }
    File target;
    // The share lock is taken before the target is emptied: a target in use stays untouched.
    if (!target.open(*dst, Access::ReadWrite, Share::Exclusive, Disposition::CreateAlways, ec)) {
        if (out) *out = ec;
        return false;
    }
    try {
        constexpr std::size_t kChunk = 256 * 1024;
        const std::unique_ptr<char[]> buffer(new char[kChunk]);
        for (std::uint64_t at = 0;;) {
            const ssize_t n = ::pread(fd_, buffer.get(), kChunk, off_t(at));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw std::system_error(errnoCode(errno));
            if (n == 0) break;
            target.writeAt(at, buffer.get(), std::size_t(n));
            at += std::uint64_t(n);
        }
        struct stat st {};
        if (::fstat(fd_, &st) == 0) {
            const struct timespec times[2] = {st.st_atim, st.st_mtim};
            ::futimens(target.nativeHandle(), times);
        }
    } catch (const std::system_error& e) {
        target.close();
        fs::remove(*dst, ec);
        if (out) *out = e.code();
        return false;
    }
    if (out) *out = {};
    return true;
}

std::optional<FileInside> openFileInside(std::string_view name, std::string_view root) {
    const auto real = realPathInside(name, root);
    if (!real) return std::nullopt;
    runHook(*real);
    // The checked path holds no link: one put in its place meanwhile is not followed. Opening
    // does not wait (a pipe or a device would hold the program until something writes to it),
    // and only a regular file is kept.
    const int fd = ::open(real->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    FileInside file(fd, *real);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    // The file opened is checked once more by where its descriptor leads: a folder on the way
    // swapped for a link meanwhile leads out of the folder.
    std::error_code ec;
    const fs::path opened = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
    const auto base = realRoot(root);
    if (!base || (!ec && !liesInside(opened, *base))) return std::nullopt;
    return file;
}

std::optional<fs::path> regularFileInside(std::string_view name, std::string_view root) {
    auto file = openFileInside(name, root);
    if (!file) return std::nullopt;
    return file->realPath();
}

std::optional<std::string> readTextFileInside(std::string_view name, std::string_view root, cp::CodePage encoding) {
    const auto file = openFileInside(name, root);
    if (!file) return std::nullopt;
    auto bytes = file->bytes();
    if (!bytes) return std::nullopt;
    return cp::toUtf8(*bytes, encoding);
}

bool copyFileInside(std::string_view from, std::string_view root, std::string_view to, std::error_code* ec) {
    const auto file = openFileInside(from, root);
    if (!file) {
        if (ec) *ec = std::make_error_code(std::errc::no_such_file_or_directory);
        return false;
    }
    return file->copyTo(to, ec);
}

}  // namespace qvrx::os
