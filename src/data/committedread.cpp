// A read of shared tables proven committed (see committedread.h).
#include "data/committedread.h"

#include <unistd.h>

#include <system_error>
#include <utility>

#include "platform/os/file.h"
#include "platform/os/lockmap.h"
#include "platform/table/table.h"
#include "platform/table/writestep.h"

namespace qvrx::data {

void RecordsRead::add(const table::Table& t) {
    records_.push_back({&t, t.recNo(), (t.deleted() ? "*" : " ") + std::string(t.fieldBytes())});
}

std::string stepsHolding(const std::vector<const table::Table*>& tables) {
    std::string names;
    try {
        for (const table::Table* t : tables) {
            os::File f;
            std::error_code ec;
            if (!f.open(t->path(), os::Access::ReadOnly, os::Share::None, os::Disposition::OpenExisting, ec)) continue;
            for (const long pid : os::processesHoldingLock(f, os::lockmap::kRecordBase, os::lockmap::kRecordSpan)) {
                if (pid == long(::getpid())) continue;
                const std::string name = table::WriteStep::workstationOfProcess(t->path(), pid);
                if (!name.empty() && names.find(name) == std::string::npos) names += (names.empty() ? "" : ", ") + name;
            }
        }
    } catch (...) {
        // Only a notice's words: what was found so far.
    }
    return names;
}

bool readCommitted(const std::vector<const table::Table*>& tables, const std::function<void(RecordsRead&)>& read,
                   const std::string& what, std::string* holder, double seconds) {
    RecordsRead before;
    read(before);
    const auto underway = [&] {
        for (const table::Table* t : tables)
            if (table::WriteStep::writtenUnderway(t->path())) return true;
        return false;
    };
    const auto proven = [&] {
        // While steps commit between two reads, the reads differ with no step under way: read
        // again at once, a few times, before a pause.
        for (int round = 0; round < 3; ++round) {
            if (underway()) {
                // A step whose writer is gone is taken back here, as the next opening of a table of
                // the folder would; one whose writer lives is waited for.
                for (const table::Table* t : tables) table::WriteStep::takeUpBeside(t->path());
                before = {};
                read(before);
                return false;
            }
            RecordsRead again;
            read(again);
            if (again == before) return true;
            before = std::move(again);
        }
        return false;
    };
    if (waitInStep(StepWaitFor(what, [&tables] { return stepsHolding(tables); }), proven, seconds)) return true;
    if (holder) *holder = stepsHolding(tables);
    return false;
}

}  // namespace qvrx::data
