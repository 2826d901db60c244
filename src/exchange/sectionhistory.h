// The lines of an order's section as each save left them (table "abschnit" of the data
// directory): per section and stamp, the stamp of the section the writer held before its save and
// the rows the save sent. Two saves of one section made beside each other at two offices are
// merged against the lines both started from (see lineruns.cpp); this is where those lines are
// found. The table never travels: every office enters its own saves when it makes them and the
// saves of other offices when its merge first meets them, so every office holds the same entries.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "exchange/stamps.h"
#include "platform/core/value.h"
#include "platform/table/dbf.h"

namespace qvrx::table {
class Table;
}

namespace qvrx::exchange {

class SectionHistory {
public:
    struct Entry {
        Stamp held;               // the section as the writer held it before the save (empty: none)
        std::vector<Value> rows;  // in the layout of the order-line table, as sent
    };
    // Opens (and creates when missing) the table of `folder` (with a trailing backslash). Null when
    // another program holds it: nothing is entered then, and merges fall back as without an entry.
    static std::unique_ptr<SectionHistory> open(const std::string& folder);
    ~SectionHistory();
    SectionHistory(const SectionHistory&) = delete;
    SectionHistory& operator=(const SectionHistory&) = delete;

    // The entry of a section's save, or null. `sectionKey` as the stamp store writes it.
    const Entry* find(const std::string& sectionKey, const Stamp& save) const;
    // The entry of the save a writer held (its date and time; of two saves in one second the one
    // that counts as the later, the lower system number), or null (not entered, or the empty
    // stamp: the writer held no save of the section).
    const Entry* findHeld(const std::string& sectionKey, const Stamp& held) const;
    // Every save of a section entered, oldest first (by `later`).
    std::vector<std::pair<Stamp, const Entry*>> saves(const std::string& sectionKey) const;
    // Enters a save (rows in `layout`); a save entered already keeps its first entry.
    void add(const std::string& sectionKey, const Stamp& save, const Stamp& held, const std::vector<Value>& rows,
             const table::Structure& layout);
    // Writes the entries added since it was opened.
    void write();

private:
    SectionHistory() = default;
    std::unique_ptr<table::Table> table_;
    std::map<std::string, Entry> entries_;  // section key + stamp -> entry
    std::vector<std::string> added_;
};

// The order-line table's layout as the history keeps rows.
const table::Structure& sectionHistoryLayout();

}  // namespace qvrx::exchange
