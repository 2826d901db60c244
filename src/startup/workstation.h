// The workstation configuration: which kind of workstation this installation is (the server,
// a head-office workstation, a branch's secondary or main PC, the laptop). It writes the network
// data directory, the office path and the office number into the local settings record.
#pragma once

#include <string>
#include <vector>

namespace qvrx {

struct WorkstationKind {
    std::string code;
    std::string line;
    std::string netver, obver, system;
};
const std::vector<WorkstationKind>& workstationKinds();

// The kind an entry selects (the first code the entry begins with, case-sensitive); nullptr for
// none.
const WorkstationKind* workstationKindFor(const std::string& entry);

void PC_KONFIGURIEREN();

}  // namespace qvrx
