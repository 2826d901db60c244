/*
 * Answers each name lookup from the first source that has one, trying them in a fixed order. The
 * overrides sit in one process-wide object behind a mutex, and nothing else is cached, so a change
 * shows on the next call. Registry queries end in the same two lookups and see the same overrides.
 */
#include "platform/os/identity.h"

#include <cstdlib>
#include <mutex>
#include <vector>

#include <pwd.h>
#include <unistd.h>

#include "platform/os/drives.h"

namespace qvrx::os {

namespace {

struct Overrides {
    std::mutex mutex;
    std::optional<std::string> computer;
    std::optional<std::string> user;
};

Overrides& overrides() {
    static Overrides o;
    return o;
}

// A variable that is set but empty counts as unset, unlike an override of "", which is returned as
// it is.
std::optional<std::string> fromEnv(const char* name) {
    const char* v = std::getenv(name);
    if (v && *v) return std::string(v);
    return std::nullopt;
}

}  // namespace

std::string computerName() {
    {
        Overrides& o = overrides();
        std::lock_guard lock(o.mutex);
        if (o.computer) return *o.computer;
    }
    if (auto env = fromEnv("QVRX_COMPUTER_NAME")) return *env;
    // The buffer starts zeroed and gethostname is offered only its first 255 bytes, so even a name
    // cut short ends in a zero.
    char buf[256] = {};
    if (::gethostname(buf, sizeof buf - 1) != 0) return "";
    std::string name(buf);
    auto dot = name.find('.');
    if (dot != std::string::npos) name.resize(dot);
    return name;
}

std::string userName() {
    {
        Overrides& o = overrides();
        std::lock_guard lock(o.mutex);
        if (o.user) return *o.user;
    }
    if (auto env = fromEnv("QVRX_USER_NAME")) return *env;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
    struct passwd pw {};
    struct passwd* result = nullptr;
    // pw_name points into buf; the returned string copies it before buf is freed.
    if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &result) == 0 && result && result->pw_name)
        return result->pw_name;
    if (auto env = fromEnv("USER")) return *env;
    if (auto env = fromEnv("LOGNAME")) return *env;
    return "";
}

void setComputerName(std::optional<std::string> name) {
    Overrides& o = overrides();
    std::lock_guard lock(o.mutex);
    o.computer = std::move(name);
}

void setUserName(std::optional<std::string> name) {
    Overrides& o = overrides();
    std::lock_guard lock(o.mutex);
    o.user = std::move(name);
}

std::string queryRegistry(std::uint32_t rootKey, std::string_view keyPath, std::string_view valueName) {
    std::string key = foldNameCase(keyPath);
    while (!key.empty() && key.back() == '\\') key.pop_back();
    std::string value = foldNameCase(valueName);
    // The literals must stay in lower case to match the folded key, which has also lost its
    // trailing backslashes.
    if (rootKey == regkey::LocalMachine && key == "system\\currentcontrolset\\control\\computername\\computername" &&
        value == "computername")
        return computerName();
    if (rootKey == regkey::CurrentUser && key == "volatile environment" && value == "username") return userName();
    return "";
}

}  // namespace qvrx::os
