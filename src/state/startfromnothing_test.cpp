// A workstation that starts on an empty drive C:: the installation is made, the settings load
// from it, and the standard table set opens and registers the workstation.
#include <gtest/gtest.h>

#include "data/data_testhelper.h"
#include "data/install.h"
#include "data/opener.h"
#include "data/schema.h"
#include "platform/expr/vars.h"
#include "platform/os/drives.h"
#include "platform/os/identity.h"
#include "platform/table/workareas.h"
#include "state/session.h"
#include "state/settings.h"
#include "state/standardset.h"

namespace qvrx {
namespace {

class StartFromNothingTest : public qvrx::testing::DriveCTest {
protected:
    void TearDown() override {
        unbindSession();
        os::setComputerName(std::nullopt);
        setDesktopWidthForSettings(0);
        DriveCTest::TearDown();
    }
};

TEST_F(StartFromNothingTest, InstallLoadSettingsOpenTheStandardSet) {
    os::setComputerName("EMPFANG");
    setDesktopWidthForSettings(1920);
    initSession();
    ASSERT_TRUE(data::installIfMissing());
    EUROV();
    EXPECT_EQ(settings().cDatver.get(), "C:\\XOTR\\");
    EXPECT_EQ(settings().xdmeu.get(), "E");
    EXPECT_EQ(settings().leading("b_g"), "betrageu");
    EXPECT_EQ(settings().cLPT.get(), "LPTA");
    EXPECT_EQ(settings().cDrucker.get(), "HP");
    EXPECT_DOUBLE_EQ(settings().zschl_voll.get(), 19);
    EXPECT_EQ(settings().cFarbe.get(), "W  /B  ,N  /W  ,,,W  /B  ");
    EXPECT_EQ(settings().cBFont.get(), "10.Arial");
    EXPECT_EQ(settings().cCodewortm.get(), std::string(11, ' '));

    os::setDefaultDirectory(settings().cDatver.get());
    DATEI("1111111");
    for (int i = 1; i <= 7; ++i) EXPECT_TRUE(table::areas().used(i)) << i;
    EXPECT_EQ(vars::get("cPCNr").str(), "1");

    // Every table of the installation opens through the opener as well.
    table::areas().closeAll();
    table::areas().select(20);
    for (const auto& name : data::installationTables()) {
        DBAUFMACHEN(name, std::nullopt, "S");
        EXPECT_TRUE(table::areas().used()) << name;
    }
    // A second start finds the installation and leaves it alone.
    table::areas().closeAll();
    EXPECT_FALSE(data::installIfMissing());
}

}  // namespace
}  // namespace qvrx
