/*
 * Opens, finds and closes tables held in numbered slots, one set of slots per thread. Numbers pass
 * through checkArea and alias texts through areaOf, so the methods agree on what 0, a digit text
 * or an unknown name means. Each set enters itself in a mutex-guarded registry when built and
 * leaves it when destroyed, which lets the exit hook reach the tables of other threads.
 */
#include "platform/table/workareas.h"

#include <cctype>
#include <mutex>
#include <set>

#include "platform/os/drives.h"
#include "platform/os/programend.h"
#include "platform/table/tableerror.h"

namespace qvrx::table {

void installSelectedTableHook(Table* (*hook)());

namespace {

// Drops spaces inside the text as well as around it, so "my log" and "MYLOG" are the same alias.
std::string upper(std::string_view s) {
    std::string r;
    for (char c : s)
        if (c != ' ') r.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    return r;
}

// At most three digits are taken, so n cannot overflow: "12" gives 12, while "1000" is looked up
// as an alias. When the result is false, n may be unset or hold a partial value.
bool isNumber(std::string_view s, int& n) {
    std::string t = upper(s);
    if (t.empty() || t.size() > 3) return false;
    n = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    return true;
}

Table* selectedTable() { return areas().table(0); }

struct HookInstaller {
    HookInstaller() { installSelectedTableHook(&selectedTable); }
} gHookInstaller;

}  // namespace

// Every thread's set, so that the end of the program can write and close the tables of all
// threads (the exit procedure).
std::mutex& liveSetsMutex() {
    // Built at the first call, so a set created during static initialization already finds it.
    static std::mutex m;
    return m;
}
std::set<WorkAreas*>& liveSets() {
    static std::set<WorkAreas*> s;
    return s;
}

WorkAreas::WorkAreas() {
    std::lock_guard lock(liveSetsMutex());
    liveSets().insert(this);
}

WorkAreas& areas() {
    thread_local WorkAreas set;
    return set;
}

void closeAllThreadsTables() {
    // The calling thread's own set first; then the others'. The program's other threads are
    // idle or ending when the program ends, so their tables are no longer in use.
    areas().closeAll();
    // Locked only now because areas() may build this thread's set, whose constructor takes the
    // same non-recursive mutex. The loop meets the calling thread's set again, by then empty.
    std::lock_guard lock(liveSetsMutex());
    for (WorkAreas* w : liveSets()) {
        try {
            w->closeAll();
        } catch (...) {
        }
    }
}

namespace {
struct ExitHookInstaller {
    ExitHookInstaller() {
        os::addExitHook("Tabellen schreiben und schließen", [] { closeAllThreadsTables(); }, os::exitorder::Tables);
    }
} gExitHookInstaller;
}  // namespace

std::filesystem::path resolveTableName(std::string_view name, std::string_view defaultExt) {
    std::string n(name);
    while (!n.empty() && n.back() == ' ') n.pop_back();
    while (!n.empty() && n.front() == ' ') n.erase(n.begin());
    // Only the last path part decides about the extension: "data.v1\log" still gets the default
    // one, "log.old" keeps its own.
    std::size_t lastSep = n.find_last_of("\\/:");
    std::string base = lastSep == std::string::npos ? n : n.substr(lastSep + 1);
    if (base.find('.') == std::string::npos) n += defaultExt;
    return os::resolvePath(n);
}

WorkAreas::~WorkAreas() {
    {
        // Waits for a running closeAllThreadsTables; once erased, this set can no longer be
        // reached from there.
        std::lock_guard lock(liveSetsMutex());
        liveSets().erase(this);
    }
    try {
        closeAll();
    } catch (...) {
    }
}

int WorkAreas::checkArea(int n) const {
    if (n == 0) return selected_;
    if (n < 1 || n > kMaxAreas) tableError(gen::BadAlias, "Ungültiger Arbeitsbereich " + std::to_string(n), "DBSELECTAREA");
    return n;
}

int WorkAreas::select(int n) {
    int prev = selected_;
    if (n == 0) {
        // Here 0 means the lowest free area, whereas checkArea reads it as the selected one, so it
        // must be replaced before that call.
        n = nextFree();
        if (n == 0) tableError(gen::Limit, "Kein freier Arbeitsbereich", "DBSELECTAREA");
    }
    selected_ = checkArea(n);
    return prev;
}

int WorkAreas::select(std::string_view alias) {
    int n = areaOf(alias);
    if (n == 0) tableError(gen::NoAlias, "Alias nicht vorhanden: " + std::string(alias), "DBSELECTAREA");
    return select(n);
}

int WorkAreas::nextFree() const {
    for (int i = 1; i <= kMaxAreas; ++i)
        if (!areas_[i].table) return i;
    return 0;
}

int WorkAreas::areaOf(std::string_view alias) const {
    int n;
    // A digit text is never searched as an alias; "0" and "256" give 0, unknown.
    if (isNumber(alias, n)) return n >= 1 && n <= kMaxAreas ? n : 0;
    std::string u = upper(alias);
    if (u.empty()) return 0;
    for (int i = 1; i <= kMaxAreas; ++i)
        if (areas_[i].table && areas_[i].alias == u) return i;
    return 0;
}

std::string WorkAreas::alias(int n) const {
    n = checkArea(n);
    return areas_[n].table ? areas_[n].alias : std::string();
}

Table* WorkAreas::table(int n) const {
    n = checkArea(n);
    return areas_[n].table.get();
}

Table* WorkAreas::table(std::string_view aliasOrNumber) const {
    int n = areaOf(aliasOrNumber);
    return n ? areas_[n].table.get() : nullptr;
}

void WorkAreas::attach(std::unique_ptr<Table> t, std::string alias) {
    std::string u = upper(alias);
    int other = areaOf(u);
    int dummy;
    // A digit text names an area by number, so it does not count as a clash.
    if (other && other != selected_ && !isNumber(u, dummy))
        tableError(gen::DupAlias, "Alias bereits in Verwendung: " + u, "DBUSEAREA", t ? t->path().string() : "");
    areas_[selected_].table = std::move(t);
    areas_[selected_].alias = u;
}

bool WorkAreas::use(std::string_view name, const UseOptions& opt) {
    // Runs before anything can fail, so the area is empty after a false return or an error.
    close(0);
    auto path = resolveTableName(name, ".dbf");
    std::string alias = opt.alias.empty() ? path.stem().string() : opt.alias;
    // Checked before opening, so a clash leaves the file untouched.
    int other = areaOf(alias);
    if (other && other != selected_)
        tableError(gen::DupAlias, "Alias bereits in Verwendung: " + upper(alias), "DBUSEAREA", path.string());
    auto t = Table::open(path, opt.mode, opt.readOnly, opt.links);
    if (!t) return false;
    for (const auto& ix : opt.indexes) t->addIndex(resolveTableName(ix, ".ntx"));
    // Positions on the first record in index order, hence after the indexes are added.
    if (!opt.indexes.empty()) t->goTop();
    attach(std::move(t), alias);
    return true;
}

std::unique_ptr<Table> WorkAreas::detach(int n) {
    n = checkArea(n);
    areas_[n].alias.clear();
    return std::move(areas_[n].table);
}

void WorkAreas::close(int n) {
    n = checkArea(n);
    // Moved out first, so the area is empty even if the table's close throws.
    auto t = std::move(areas_[n].table);
    areas_[n].alias.clear();
    if (t) t->close();
}

void WorkAreas::closeAll() {
    // An error does not stop the loop; the first is rethrown once all areas are emptied and area 1
    // is selected.
    std::exception_ptr first;
    for (int i = 1; i <= kMaxAreas; ++i) {
        try {
            close(i);
        } catch (...) {
            if (!first) first = std::current_exception();
        }
    }
    selected_ = 1;
    if (first) std::rethrow_exception(first);
}

Value WorkAreas::field(std::string_view aliasOrNumber, std::string_view name) const {
    // "0" does not mean the selected area here: areaOf returns 0 for it, table gives nullptr and
    // the error is raised.
    Table* t = table(aliasOrNumber);
    if (!t) tableError(gen::NoAlias, "Alias nicht vorhanden: " + std::string(aliasOrNumber), "FIELDGET");
    return t->get(name);
}

void WorkAreas::setField(std::string_view aliasOrNumber, std::string_view name, const Value& v) {
    Table* t = table(aliasOrNumber);
    if (!t) tableError(gen::NoAlias, "Alias nicht vorhanden: " + std::string(aliasOrNumber), "FIELDPUT");
    t->put(name, v);
}

}  // namespace qvrx::table
