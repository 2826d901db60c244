#include "data/orderhold.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "data/opener.h"
#include "platform/core/numbers.h"
#include "platform/expr/vars.h"
#include "platform/os/drives.h"
#include "platform/os/files.h"

namespace qvrx::data {

namespace {

constexpr const char* kLockFile = "AUFTRBEA.LCK";

// The first byte of an order's sections in the lock file; each section code's character adds to it.
std::uint64_t firstByte(double auftrnr) { return std::uint64_t(std::llround(std::fabs(auftrnr))) * 256; }

std::string dataDirectory() {
    const auto v = vars::find("cDatver");
    return v && v->isString() ? v->str() : std::string();
}

}  // namespace

bool SectionGuard::take(double auftrnr, std::string_view sections) {
    release();
    const std::filesystem::path path = os::resolvePath(openerPath(kLockFile));
    std::error_code ec;
    if (!file_.open(path, os::Access::ReadWrite, os::Share::None, os::Disposition::OpenOrCreate, ec)) return false;
    if (sections.empty()) sections = " ";
    for (const char rn : sections) {
        bool granted = false;
        try {
            granted = file_.tryLock(firstByte(auftrnr) + static_cast<unsigned char>(rn), 1, os::LockKind::Exclusive);
        } catch (const std::system_error&) {
            granted = false;
        }
        if (!granted) {
            release();
            return false;
        }
    }
    return true;
}

void SectionGuard::release() { file_.close(); }

bool orderLinesHeld(double auftrnr) {
    // The window editors' work copies.
    const std::string dir = dataDirectory();
    for (const std::string& name : {"auf3" + strZero(auftrnr, 6), "auf5" + str(auftrnr, 6, 0)}) {
        const std::string file = dir + name + ".dbf";
        if (os::exists(file) && !os::eraseFile(file)) return true;
    }
    // The sections' guards: one question over every section byte of the order.
    const auto path = os::tryResolvePath(openerPath(kLockFile));
    if (!path || !std::filesystem::exists(*path)) return false;
    os::File f;
    std::error_code ec;
    if (!f.open(*path, os::Access::ReadWrite, os::Share::None, os::Disposition::OpenExisting, ec)) return true;
    try {
        return f.isLockedByOther(firstByte(auftrnr), 256, os::LockKind::Shared);
    } catch (const std::system_error&) {
        return true;  // unknown: the lines are left alone
    }
}

}  // namespace qvrx::data
