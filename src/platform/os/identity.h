// Who and where: the computer name and the user name the program writes into its change logs
// and workstation table.
//
// The names come from the system (host name up to its first dot, the login name of the
// process's user); the environment variables QVRX_COMPUTER_NAME and QVRX_USER_NAME override
// them, and setComputerName()/setUserName() override both (tests). Either is "" when it cannot
// be found out.
//
// queryRegistry() answers the two registry values the program reads for them, so code that
// names the registry keeps working; every other key or value gives "".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qvrx::os {

std::string computerName();
std::string userName();
void setComputerName(std::optional<std::string> name);  // nullopt: back to the system's
void setUserName(std::optional<std::string> name);

namespace regkey {
inline constexpr std::uint32_t CurrentUser = 0x80000001u;   // HKEY_CURRENT_USER
inline constexpr std::uint32_t LocalMachine = 0x80000002u;  // HKEY_LOCAL_MACHINE
}  // namespace regkey

// "System\CurrentControlSet\Control\ComputerName\ComputerName" / "ComputerName" under the
// local machine gives computerName(); "Volatile Environment" / "USERNAME" under the current user
// gives userName(); key paths and value names without regard to case.
std::string queryRegistry(std::uint32_t rootKey, std::string_view keyPath, std::string_view valueName);

}  // namespace qvrx::os
