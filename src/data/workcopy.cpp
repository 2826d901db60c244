#include "data/workcopy.h"

#include <optional>
#include <system_error>

#include "platform/core/clock.h"
#include "platform/core/error.h"
#include "platform/os/drives.h"
#include "platform/os/file.h"

namespace qvrx {

int workCopySlot() { return int(clock::hundredthsOfDay() / 1000) % kWorkCopySlots; }

namespace {

// Creates the first free name from the current slot on; nullopt with `error` set when the
// directory refuses (or, with `error` clear, when every slot is taken).
std::optional<WorkCopyName> tryClaim(std::string_view prefix, std::string_view dir, std::string_view ext,
                                     std::error_code& error) {
    const int first = workCopySlot();
    for (int i = 0; i < kWorkCopySlots; ++i) {
        const int slot = (first + i) % kWorkCopySlots;
        std::string name = std::string(prefix) + std::to_string(slot);
        // Resolving matches an existing file without regard to case, so "SE8123.DBF" left by
        // another workstation blocks "se8123.dbf" as well.
        const std::filesystem::path file = os::resolvePath(std::string(dir) + name + std::string(ext));
        os::File f;
        std::error_code ec;
        if (f.open(file, os::Access::ReadWrite, os::Share::None, os::Disposition::CreateNew, ec)) {
            f.close();
            return WorkCopyName{slot, std::move(name), file};
        }
        if (ec != std::errc::file_exists) {
            error = ec;
            return std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace

WorkCopyName claimWorkCopy(std::string_view prefix, std::string_view dir, std::string_view ext) {
    for (;;) {
        std::error_code error;
        if (auto claimed = tryClaim(prefix, dir, ext, error)) return *claimed;
        ErrorInfo e;
        e.description = error ? "Arbeitskopie kann nicht angelegt werden: " + error.message()
                              : "Kein freier Name für eine Arbeitskopie";
        e.operation = "ARBEITSKOPIE";
        e.subsystem = "OS";
        e.genCode = gen::Create;
        e.osCode = error.value();
        e.filename = std::string(dir) + std::string(prefix);
        e.canRetry = true;
        ErrorInfo thrown = e;
        if (raiseError(std::move(e)) != ErrorAction::Retry) throw RuntimeError(std::move(thrown));
    }
}

}  // namespace qvrx
