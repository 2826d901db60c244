// A table given another field layout in place inside a step of the folder's undo log (see
// relayout.h).
#include "data/relayout.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <system_error>

#include "data/alonestep.h"
#include "platform/os/file.h"
#include "platform/os/files.h"
#include "platform/table/faults.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"

namespace qvrx::data {

namespace {

std::filesystem::path dbfPath(const std::string& name) { return table::resolveTableName(name, ".dbf"); }
std::filesystem::path memoPath(const std::string& name) { return table::resolveTableName(name, ".dbt"); }

void eraseIfThere(const std::filesystem::path& p) {
    if (os::exists(p.string())) os::eraseFile(p.string());
}


// The folder of a table name with its trailing separator; empty for a bare name.
std::string folderOf(const std::string& name) {
    const auto cut = name.find_last_of("\\/:");
    return cut == std::string::npos ? std::string() : name.substr(0, cut + 1);
}

// Keeps the old files as name + "_" when no such backup is there yet (a backup is never
// replaced), the memo file first: the backup's table file is the mark that it is whole. Inside
// the step, so that a kill leaves no half backup.
void keepBackup(AloneStep& step, const std::string& name) {
    const std::string backup = name + "_";
    if (os::exists(dbfPath(backup).string())) return;
    const auto copied = [&](const std::filesystem::path& from, const std::filesystem::path& to) {
        if (!step.copyFile(from.string(), to.string()))
            throw std::system_error(std::make_error_code(std::errc::io_error),
                                    "ERWEITERUNG: Sicherung " + to.filename().string() + " nicht angelegt");
    };
    if (os::exists(memoPath(name).string())) copied(memoPath(name), memoPath(backup));
    copied(dbfPath(name), dbfPath(backup));
}

// Drops the copy in its new layout; the table stays as it is.
void dropCopy(const std::string& name) {
    eraseIfThere(dbfPath(name + kLayoutCopy));
    eraseIfThere(memoPath(name + kLayoutCopy));
}

// Puts the copy `from` in the place of the table `name` inside the step, when the table is still
// what it was when the copy was read (`origin`): the table file is held alone, the copy's memo
// file takes the memo file's name, and the copy's bytes are written over the table file in place.
bool putInPlace(AloneStep& step, HeldTableFiles& held, const std::string& name, const std::string& from,
                const std::string& origin) {
    const auto target = dbfPath(name);
    auto hold = std::make_unique<os::File>();
    std::error_code ec;
    if (!step.watchTableFiles(target) ||
        !hold->open(target, os::Access::ReadWrite, os::Share::Exclusive, os::Disposition::OpenExisting, ec) ||
        origin != tableFingerprint(name)) {
        hold.reset();
        dropCopy(name);
        return false;
    }
    if (os::exists(memoPath(from).string())) {
        step.saveFile(memoPath(name).string());
        table::faults::step("widening memo in place");
        renameOver(memoPath(from), memoPath(name));
    }
    os::File source;
    if (!source.open(dbfPath(from), os::Access::ReadOnly, os::Share::None, os::Disposition::OpenExisting, ec))
        throw std::system_error(ec, "ERWEITERUNG " + dbfPath(from).filename().string());
    const std::uint64_t size = source.size();
    std::vector<char> buffer(256 * 1024);
    for (std::uint64_t at = 0; at < size;) {
        const std::size_t n = source.readAt(at, buffer.data(), std::size_t(std::min<std::uint64_t>(buffer.size(), size - at)));
        if (n == 0) throw std::system_error(std::make_error_code(std::errc::io_error), "ERWEITERUNG " + dbfPath(from).string());
        step.writeAt(*hold, at, buffer.data(), n);
        at += n;
    }
    step.truncate(*hold, size);
    hold->sync();
    source.close();
    eraseIfThere(dbfPath(from));
    held.push_back(std::move(hold));
    return true;
}


}  // namespace

void renameOver(const std::filesystem::path& from, const std::filesystem::path& to) {
    os::File f;
    std::error_code ec;
    if (!f.open(from, os::Access::ReadWrite, os::Share::Exclusive, os::Disposition::OpenExisting, ec))
        throw std::system_error(ec, "ERWEITERUNG " + from.filename().string());
    f.renameOver(to);
}

std::string fileFingerprint(const std::filesystem::path& p) {
    if (!os::exists(p.string())) return "-";
    os::File f;
    std::error_code ec;
    if (!f.open(p, os::Access::ReadOnly, os::Share::None, os::Disposition::OpenExisting, ec))
        throw std::system_error(ec, "ERWEITERUNG " + p.filename().string());
    // FNV-1a over the file's bytes.
    std::uint64_t hash = 14695981039346656037ull;
    std::vector<unsigned char> buffer(256 * 1024);
    std::uint64_t at = 0;
    for (;;) {
        const std::size_t n = f.readAt(at, buffer.data(), buffer.size());
        if (n == 0) break;
        for (std::size_t i = 0; i < n; ++i) hash = (hash ^ buffer[i]) * 1099511628211ull;
        at += n;
    }
    char text[48];
    std::snprintf(text, sizeof text, "%llu %016llx", static_cast<unsigned long long>(at),
                  static_cast<unsigned long long>(hash));
    return text;
}

std::string tableFingerprint(const std::string& name) {
    return "DBF " + fileFingerprint(dbfPath(name)) + "\nDBT " + fileFingerprint(memoPath(name)) + "\n";
}

bool relayoutInStep(AloneStep& step, HeldTableFiles& held, const std::string& name, const std::string& side,
                    const table::Structure& layout) {
    // What the copy is made from, taken before it is read.
    const std::string origin = tableFingerprint(name);
    step.saveFile(dbfPath(side).string());
    step.saveFile(memoPath(side).string());
    table::Table::create(dbfPath(side), layout);
    table::UseOptions opt;
    opt.mode = table::OpenMode::Exclusive;
    if (!table::areas().use(side, opt)) return false;
    table::Table& t = *table::areas().table(table::areas().selected());
    t.appendFrom(dbfPath(name));
    keepBackup(step, name);
    const std::string writing = name + kLayoutCopy;
    step.saveFile(dbfPath(writing).string());
    step.saveFile(memoPath(writing).string());
    t.copyTo(dbfPath(writing));
    // The side table written whole inside the step: its closing later writes nothing.
    t.commit();
    return putInPlace(step, held, name, writing, origin);
}

table::Structure layoutToFollow(const table::Structure& have, const table::Structure& want) {
    for (std::size_t i = 0; i < want.size(); ++i) {
        const table::FieldDef& f = want[i];
        // Mostly at the same place; else looked for.
        auto it = i < have.size() && sameFieldName(have[i].name, f.name) ? have.begin() + std::ptrdiff_t(i) : have.end();
        if (it == have.end())
            it = std::find_if(have.begin(), have.end(), [&](const table::FieldDef& h) { return sameFieldName(h.name, f.name); });
        if (it == have.end() || it->type != f.type || it->len != f.len || it->dec != f.dec) return want;
    }
    return {};
}

bool followLayout(const std::string& name, const table::Structure& layout) {
    auto step = AloneStep::begin(folderOf(name), "Anpassung der Tabelle " + name);
    if (!step) return false;  // the log held elsewhere (a merge or another routine at work)
    table::WorkAreas& areas = table::areas();
    const int before = areas.selected();
    const int area = areas.nextFree();
    if (area == 0) return false;
    areas.select(area);
    HeldTableFiles held;
    const std::string side = name + "000";
    const bool done = relayoutInStep(*step, held, name, side, layout);
    areas.close(area);
    areas.select(before);
    // The side table served the step alone: it goes inside the step (saved as missing before it
    // was made), so no kill leaves it behind.
    eraseIfThere(dbfPath(side));
    eraseIfThere(memoPath(side));
    step->commit();
    held.clear();
    return done;
}

}  // namespace qvrx::data
