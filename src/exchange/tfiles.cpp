#include "exchange/tfiles.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <utility>

#include "data/relayout.h"
#include "data/schema.h"
#include "exchange/deletions.h"
#include "exchange/namemarks.h"
#include "exchange/sets.h"
#include "exchange/snapshot.h"
#include "exchange/startup.h"
#include "exchange/ui.h"
#include "platform/core/clock.h"
#include "platform/core/codepage.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/os/drives.h"
#include "platform/os/files.h"
#include "platform/os/writeinside.h"
#include "platform/table/workareas.h"
#include "state/settings.h"

namespace qvrx::exchange {

const std::vector<std::string>& transferFileSet() {
    static const std::vector<std::string> set = {"tbest.dbf", "tvv.dbf",   "tauftr.dbf", "tvers.dbf",
                                                 "tvbest.dbf", "tbest.dbt", "tvbest.dbt"};
    return set;
}

const std::vector<std::string>& transferTables() {
    static const std::vector<std::string> set = {"tbest.dbf", "tvv.dbf", "tauftr.dbf", "tvers.dbf", "tvbest.dbf"};
    return set;
}

std::string withBackslash(std::string_view folder) {
    std::string f(folder);
    if (!f.empty() && f.back() != '\\' && f.back() != '/') f += '\\';
    return f;
}

std::string dataDirectory() {
    std::string d = settings().cDatver.getOr(std::string());
    d = allTrim(d);
    return d.empty() ? std::string("C:\\XOTR\\") : withBackslash(d);
}

bool flagClosed(std::string_view ttflag) { return ttflag.find(kClosed) != std::string_view::npos; }

char flagAt(std::string_view ttflag, std::string_view system) {
    int pos = int(val(system).value);
    if (pos < 1 || std::size_t(pos) > ttflag.size()) return ' ';
    return ttflag[std::size_t(pos - 1)];
}

std::string trackedTableOfArea(int nArea, std::string_view cKind) {
    switch (nArea) {
        case 1: return upper(allTrim(cKind)) == "V" ? "vbest" : "best";
        case 2: return "vv";
        case 3: return "auftr";
        case 5: return "vers";
        default: return {};
    }
}

std::string changeLogName(std::string_view tracked, double orderNumber) {
    std::string t = upper(tracked);
    if (t == "VBEST" || t == "VERS") return "TTFL\\F" + t + ".DBF";
    std::string digits = strZero(orderNumber < 0 ? 0 : orderNumber, 6, 0);
    return "TTFL\\F" + digits.substr(0, 2) + t + ".DBF";
}

table::Structure transferStructureOf(const table::Structure& tracked) {
    table::Structure s = tracked;
    s.insert(s.end(), data::trackingFields().begin(), data::trackingFields().end());
    return s;
}

table::Structure changeLogStructureOf(const table::Structure& transfer) {
    table::Structure s = transfer;
    s.insert(s.end(), data::changeLogFields().begin(), data::changeLogFields().end());
    return s;
}

void markHandOverOffice(const std::string& folder, const std::string& system) {
    const std::string path = folder + std::string(kHandOverOfficeFile);
    if (readExchangeNote(folder, kHandOverOfficeFile).value_or(std::string()) == allTrim(system) + "\r\n") return;
    os::writeTextFile(path, allTrim(system) + "\r\n", cp::CodePage::Cp1252);
}

const std::vector<Office>& offices() {
    static const std::vector<Office> rows = {{16, "OB"}, {18, "DU"}, {19, "E"}, {17, "GE"},
                                             {15, "HE"}, {14, "DO"}, {10, "LT"}};
    return rows;
}

int handOverOffice(const std::string& folder) {
    std::string name = upper(withBackslash(allTrim(folder)));
    if (name == upper(std::string(kInstallFolder))) return 0;
    while (!name.empty() && (name.back() == '\\' || name.back() == '/')) name.pop_back();
    const std::size_t cut = name.find_last_of("\\/:");
    if (cut != std::string::npos) name = name.substr(cut + 1);
    for (const Office& o : offices())
        if (name == o.code) return o.system;
    return -1;
}

bool triedQuietly(const std::function<bool()>& attempt) {
    constexpr std::int64_t step = 10;
    if (attempt()) return true;
    for (std::int64_t waited = 0; waited < kQuietWaitHundredths; waited += step) {
        clock::pause(step);
        if (attempt()) return true;
    }
    return false;
}

bool holdExclusive(int area, const std::string& path, const table::Structure& structure,
                   const std::function<bool()>& tryAgain, const std::string& alias) {
    auto& wa = table::areas();
    wa.select(area);
    std::string file = path;
    if (upper(right(file, 4)) != ".DBF") file += ".dbf";
    // A table is written into only where it lies as a regular file; a link, a pipe or anything
    // else another office put at its name is replaced by a new table, never followed.
    if (!os::isPlainFile(file)) {
        std::string folder = file.substr(0, file.find_last_of("\\/") == std::string::npos ? 0 : file.find_last_of("\\/"));
        if (!folder.empty()) os::makeDirectory(folder);
        table::Table::create(os::resolvePath(file), structure);
    }
    table::UseOptions opt;
    opt.mode = table::OpenMode::Exclusive;
    opt.alias = alias;
    bool followed = false;
    for (;;) {
        if (triedQuietly([&] {
                wa.select(area);
                return wa.use(file, opt);
            })) {
            // A T-file or change log in an older layout (a widening an older version stopped
            // between the table and its T-file) is given the fields it is held for before anything
            // is written into it: the records are mapped into it by field name, and a field it
            // lacks would never reach the other offices. The file is let go for that moment and
            // held again in its new layout; the widening is a step of its own (data/relayout.h),
            // done before this holder's first write into it. Tried once: while a merge holds the
            // folder's log the file is held as it is, and the next holding or start widens it.
            const table::Structure layout =
                followed ? table::Structure() : data::layoutToFollow(wa.table(area)->structure(), structure);
            if (layout.empty()) return true;
            followed = true;
            wa.close(area);
            data::followLayout(file.substr(0, file.size() - 4), layout);
            continue;
        }
        if (!tryAgain()) return false;
        wa.select(area);
    }
}

table::Table& openExclusiveWaiting(int area, const std::string& path, const table::Structure& structure,
                                   const std::string& busyText, const std::string& alias) {
    holdExclusive(
        area, path, structure,
        [&busyText] {
            exchangeUi().notice(busyText + "\r\nIn 5 Sekunden OK klicken!");
            return true;
        },
        alias);
    return *table::areas().table(area);
}

namespace {
// What the intake of another office's folder under way has waited for its tables so far.
std::int64_t othersWaited = 0;
}  // namespace

std::function<void(const std::string& path, std::int64_t waited)> duringOthersWait;

void beginOthersWaits() { othersWaited = 0; }

bool holdOthersTable(int area, const std::string& path) {
    auto& wa = table::areas();
    std::string file = path;
    if (upper(right(file, 4)) != ".DBF") file += ".dbf";
    table::UseOptions opt;
    opt.mode = table::OpenMode::Exclusive;
    opt.links = os::Links::Refused;
    const auto attempt = [&] {
        wa.select(area);
        return wa.use(file, opt);
    };
    // Tried at once, then every tenth of a second while the intake's bound is not spent: the
    // waits of all of that office's tables together, never one bound per table.
    constexpr std::int64_t step = 10;
    if (attempt()) return true;
    while (othersWaited < kOthersWaitHundredths) {
        clock::pause(step);
        othersWaited += step;
        if (duringOthersWait) duringOthersWait(file, othersWaited);
        if (attempt()) return true;
    }
    wa.select(area);
    wa.close(area);
    return false;
}

namespace {

// The data directory as the host names it, when it resolves.
std::optional<std::filesystem::path> hostDataDirectory() {
    const auto p = os::tryResolvePath(dataDirectory() + "x");
    if (!p) return std::nullopt;
    return p->parent_path().lexically_normal();
}

// The parts of `file` below the data directory; empty for a file elsewhere.
std::vector<std::string> partsBelowData(const std::filesystem::path& file) {
    std::vector<std::string> parts;
    const auto root = hostDataDirectory();
    if (!root) return parts;
    const std::filesystem::path rel = file.lexically_normal().lexically_relative(*root);
    if (rel.empty() || rel.is_absolute()) return parts;
    for (const auto& p : rel) {
        if (p == "..") return {};
        if (!p.empty() && p != ".") parts.push_back(p.string());
    }
    return parts;
}

}  // namespace

std::string programPathOf(const std::filesystem::path& file) {
    const auto parts = partsBelowData(file);
    if (parts.empty()) return file.string();
    std::string out = dataDirectory();
    for (std::size_t i = 0; i < parts.size(); ++i) out += parts[i] + (i + 1 < parts.size() ? "\\" : "");
    return out;
}

std::string officeFolderOf(const std::filesystem::path& file) {
    const auto parts = partsBelowData(file);
    // A branch's folder ("DU\...") or the head office's work copy of its sets ("TTFL\EINGANG\DU\...").
    std::size_t at = 0;
    if (parts.size() > 2 && upper(parts[0]) == "TTFL" && upper(parts[1]) == "EINGANG") at = 2;
    if (parts.size() <= at + 1) return {};
    for (const Office& o : offices())
        if (upper(parts[at]) == o.code) return std::string(o.code);
    return {};
}

std::uint32_t unsentTriples(table::Table& tt) {
    const std::uint32_t saved = tt.recNo();
    const int order = tt.order();
    tt.setOrder(0);
    std::uint32_t waiting = 0;
    const std::uint32_t count = tt.lastRec() - tt.lastRec() % 3;
    for (std::uint32_t first = 1; first + 2 <= count; first += 3) {
        bool deleted = false;
        for (std::uint32_t r = first; r < first + 3; ++r) {
            tt.goTo(r);
            deleted = deleted || tt.deleted();
        }
        tt.goTo(first + 1);
        const std::string flag = tt.get("TTFLAG").strOr();
        if (deleted || flagClosed(flag)) continue;
        if (flagAt(flag, trim(tt.get("TTUSER").strOr())) == kSent) continue;
        ++waiting;
    }
    // A triple cut short counts as waiting: it was never sent whole.
    if (tt.lastRec() % 3 != 0) ++waiting;
    tt.setOrder(order);
    tt.goTo(saved);
    return waiting;
}

void markForDeletion(table::Table& t) {
    for (const std::string_view field : kMarkedNames) t.put(field, markedNameOf(t.get(field)));
    noteDeletionUnderway(t);
}

using data::sameFieldName;

Value mapByName(const Value& sourceValues, const table::Structure& source, const table::Structure& target) {
    ArrayData out(target.size());
    // The usual case: the target starts with the source's fields (a T-file on its base table,
    // a base table on its T-file) - element by element.
    std::size_t common = std::min(source.size(), target.size());
    bool prefix = true;
    for (std::size_t i = 0; prefix && i < common; ++i) prefix = sameFieldName(source[i].name, target[i].name);
    if (prefix && (common == source.size() || common == target.size())) {
        for (std::size_t i = 0; i < common; ++i)
            if (sourceValues.isArray() && i < sourceValues.arrayLen()) out[i] = sourceValues.at(i + 1);
        return Value::array(std::move(out));
    }
    for (std::size_t i = 0; i < target.size(); ++i) {
        for (std::size_t j = 0; j < source.size(); ++j) {
            if (sameFieldName(source[j].name, target[i].name)) {
                if (sourceValues.isArray() && j < sourceValues.arrayLen()) out[i] = sourceValues.at(j + 1);
                break;
            }
        }
    }
    return Value::array(std::move(out));
}

Value mapByName(Value&& sourceValues, const table::Structure& source, const table::Structure& target) {
    if (!sourceValues.isArray() || sourceValues.arr().use_count() != 1) return mapByName(std::as_const(sourceValues), source, target);
    const std::size_t common = std::min(source.size(), target.size());
    bool prefix = common == source.size() || common == target.size();
    for (std::size_t i = 0; prefix && i < common; ++i) prefix = sameFieldName(source[i].name, target[i].name);
    if (!prefix) return mapByName(std::as_const(sourceValues), source, target);
    // Values beyond the source's fields are none, as in the copy.
    ArrayData& values = *sourceValues.arr();
    values.resize(std::min(values.size(), common));
    values.resize(target.size());
    return std::move(sourceValues);
}

}  // namespace qvrx::exchange
