// The files a table handle holds open, for a reader that must read what it held and counted
// (another office's table held alone, copied through the very descriptors of the hold).
#include "platform/table/table.h"

namespace qvrx::table {

int Table::heldTableFile() const { return dbf_.nativeHandle(); }

int Table::heldMemoFile() const { return dbt_.isOpen() ? dbt_.nativeHandle() : -1; }

}  // namespace qvrx::table
