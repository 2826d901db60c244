// Work areas: the numbered slots 1..255 in which a thread keeps its open tables.
//
// Every thread has its own set (the background thread's areas are separate from the main
// thread's); areas() returns the calling thread's set. An area holds at most one table, its alias
// (default: the file's base name, upper case) and its order list; opening into an area closes
// what was open there. Aliases are compared without regard to case.
//
// For the expression layer: a bare field name refers to the context table (expression.h), which
// outside an engine evaluation is the selected area's table; `alias->field` and `n->field` go
// through table(aliasOrNumber) and Table::get()/put(). An alias text that is a number ("3")
// names the area with that number.
#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/table/table.h"

namespace qvrx::table {

inline constexpr int kMaxAreas = 255;

struct UseOptions {
    std::string alias;  // empty: the file's base name
    OpenMode mode = OpenMode::Default;
    bool readOnly = false;
    std::vector<std::string> indexes;  // opened in this order; the first controls
    os::Links links = os::Links::Followed;  // Refused: a table of a folder another office writes
};

class WorkAreas {
public:
    WorkAreas();
    ~WorkAreas();
    WorkAreas(const WorkAreas&) = delete;
    WorkAreas& operator=(const WorkAreas&) = delete;

    // Selected area (1..255).
    int selected() const { return selected_; }
    // Selects area n (0: the lowest free area); returns the previously selected number.
    int select(int n);
    // Selects the area of an alias (or of a number given as text); returns the previous number.
    // Raises gen::NoAlias when no area has that alias.
    int select(std::string_view alias);
    int nextFree() const;  // 0 when all are in use

    // Area number of an alias, or of a number given as text; 0 when unknown.
    int areaOf(std::string_view alias) const;
    std::string alias(int n = 0) const;  // "" for an empty area
    Table* table(int n = 0) const;       // nullptr for an empty area; 0 = selected
    Table* table(std::string_view aliasOrNumber) const;
    bool used(int n = 0) const { return table(n) != nullptr; }

    // Opens a table into the selected area (closing what was there). The name is the program's
    // (Windows-style or bare) name; it is resolved through the drive map and gets ".dbf" when it
    // has no extension; index names get ".ntx". Returns false with netErr() set on a share
    // conflict (the area is then empty). Raises gen::DupAlias when another area has the alias.
    bool use(std::string_view name, const UseOptions& opt = {});
    // The same with a table already opened by the caller.
    void attach(std::unique_ptr<Table> t, std::string alias);

    // Takes the table out of area n (0: the selected one) without closing it; the area is empty
    // afterwards. nullptr for an empty area.
    std::unique_ptr<Table> detach(int n = 0);

    void close(int n = 0);
    void closeAll();

    // Field access as `alias->field`.
    Value field(std::string_view aliasOrNumber, std::string_view name) const;
    void setField(std::string_view aliasOrNumber, std::string_view name, const Value& v);

private:
    struct Area {
        std::unique_ptr<Table> table;
        std::string alias;  // upper case
    };
    int checkArea(int n) const;
    std::array<Area, kMaxAreas + 1> areas_;
    int selected_ = 1;
};

// The calling thread's work areas.
WorkAreas& areas();

// Writes and closes the tables of every thread (registered as the program-end exit hook).
void closeAllThreadsTables();

// Resolves a table or index name as the program gives it: drive map, default directory,
// case-insensitive match, default extension when none is given.
std::filesystem::path resolveTableName(std::string_view name, std::string_view defaultExt);

}  // namespace qvrx::table
