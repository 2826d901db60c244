// The files a table handle holds open, for a reader that must read what it held and counted
// (another office's table held alone, copied through the very descriptors of the hold), and for a
// look at what the handle reads that needs no walk of the files' names.
#include "platform/table/table.h"
#include "platform/table/table_internal.h"

namespace qvrx::table {

int Table::heldTableFile() const { return dbf_.nativeHandle(); }

int Table::heldMemoFile() const { return dbt_.isOpen() ? dbt_.nativeHandle() : -1; }

std::vector<int> Table::heldFiles() const {
    std::vector<int> out{dbf_.nativeHandle()};
    if (dbt_.isOpen()) out.push_back(dbt_.nativeHandle());
    for (const auto& o : orders_) out.push_back(o->ix->nativeHandle());
    return out;
}

}  // namespace qvrx::table
