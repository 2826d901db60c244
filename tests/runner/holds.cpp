#include "runner/holds.h"

#include <cctype>
#include <system_error>
#include <vector>

#include "platform/os/file.h"

namespace qvrx::scenario {

namespace {

namespace fs = std::filesystem;

bool sameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// A program path ("C:\XOTR\TTFL\F00AUFTR.DBF") on the run's drives: each name as it stands in its
// folder, whatever its case. Empty when the drive is not one of the run's or a name is missing.
fs::path resolved(const std::string& programPath, const Settings& settings, const fs::path& out) {
    if (programPath.size() < 3 || programPath[1] != ':') return {};
    const auto drive = settings.drives.find(char(std::toupper(static_cast<unsigned char>(programPath[0]))));
    if (drive == settings.drives.end()) return {};
    fs::path at = out / drive->second;
    std::string rest = programPath.substr(2);
    std::size_t from = 0;
    while (from <= rest.size()) {
        const std::size_t to = rest.find_first_of("\\/", from);
        const std::string name = rest.substr(from, to == std::string::npos ? std::string::npos : to - from);
        from = to == std::string::npos ? rest.size() + 1 : to + 1;
        if (name.empty()) continue;
        fs::path next;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(at, ec))
            if (sameName(e.path().filename().string(), name)) next = e.path();
        if (next.empty()) return {};
        at = next;
    }
    return at;
}

}  // namespace

std::string holdFiles(const Settings& settings, const fs::path& out) {
    // Held for the life of the process, as the workstation's open tables are.
    static std::vector<os::File> held;
    for (const Hold& h : settings.holds) {
        const fs::path file = resolved(h.file, settings, out);
        std::error_code ec;
        os::File f;
        if (file.empty() || !f.open(file, os::Access::ReadWrite, os::Share::Exclusive, os::Disposition::OpenExisting, ec))
            return "Zeile " + std::to_string(h.line) + ": \"" + h.file + "\" nicht zu halten" +
                   (ec ? " (" + ec.message() + ")" : std::string(" (nicht da)"));
        held.push_back(std::move(f));
    }
    return {};
}

}  // namespace qvrx::scenario
