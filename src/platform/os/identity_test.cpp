/*
 * Checks which source wins for each name and which registry queries get an answer. The overrides
 * outlive a test, so both tests clear them at the end; otherwise a later one would see them.
 */
#include "platform/os/identity.h"

#include <gtest/gtest.h>

#include "platform/os/os_testhelper.h"

namespace qvrx::os {
namespace {

TEST(Identity, NamesFromTheSystemTheEnvironmentOrTheTest) {
    // Clears leftovers first, since an override would hide the variables set below.
    setComputerName(std::nullopt);
    setUserName(std::nullopt);
    {
        ScopedEnv pc("QVRX_COMPUTER_NAME", "KASSE-2");
        ScopedEnv user("QVRX_USER_NAME", "Zuzezizavo");
        EXPECT_EQ(computerName(), "KASSE-2");
        EXPECT_EQ(userName(), "Zuzezizavo");
        setComputerName("BUERO1");
        // The empty string must win over QVRX_USER_NAME, which still holds a name; only nullopt
        // gives way to it.
        setUserName("");
        EXPECT_EQ(computerName(), "BUERO1");
        EXPECT_EQ(userName(), "");  // an unknown name is empty
        setComputerName(std::nullopt);
        setUserName(std::nullopt);
        EXPECT_EQ(computerName(), "KASSE-2");
    }
    // From the system: a host name has no domain part.
    EXPECT_EQ(computerName().find('.'), std::string::npos);
}

TEST(Identity, TheTwoRegistryValuesAndNothingElse) {
    setComputerName("BUERO1");
    setUserName("anna");
    EXPECT_EQ(queryRegistry(regkey::LocalMachine, "System\\CurrentControlSet\\Control\\ComputerName\\ComputerName",
                            "ComputerName"),
              "BUERO1");
    // Upper case and one trailing backslash must still match.
    EXPECT_EQ(queryRegistry(regkey::LocalMachine, "SYSTEM\\CURRENTCONTROLSET\\CONTROL\\COMPUTERNAME\\COMPUTERNAME\\",
                            "computername"),
              "BUERO1");
    EXPECT_EQ(queryRegistry(regkey::CurrentUser, "Volatile Environment", "USERNAME"), "anna");
    // The right key and value under the wrong root, then a wrong value under the right key.
    EXPECT_EQ(queryRegistry(regkey::LocalMachine, "Volatile Environment", "USERNAME"), "");
    EXPECT_EQ(queryRegistry(regkey::CurrentUser, "Volatile Environment", "HOMEPATH"), "");
    EXPECT_EQ(queryRegistry(regkey::CurrentUser, "Software\\Other", "x"), "");
    setComputerName(std::nullopt);
    setUserName(std::nullopt);
}

}  // namespace
}  // namespace qvrx::os
