/*
 * Checks that the start-up variables get their values, can be read by name, outlive a release of
 * all variables and refuse writes by name. Computer and user name are replaced before
 * initSession() runs, because it reads them just once, at that call.
 */
#include "state/session.h"

#include <gtest/gtest.h>

#include "platform/core/error.h"
#include "platform/expr/expr.h"
#include "platform/os/identity.h"

namespace qvrx {
namespace {

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        expr::install();
        os::setComputerName("BUERO-PC-2");
        os::setUserName("anna");
    }
    void TearDown() override {
        // The bound members outlive releaseAll(), so they need this step of their own; otherwise
        // the next case would inherit them.
        unbindSession();
        os::setComputerName(std::nullopt);
        os::setUserName(std::nullopt);
        vars::releaseAll();
    }
};

TEST_F(SessionTest, StartValuesAndNames) {
    initSession();
    EXPECT_EQ(vars::get("cPCName").str(), "BUERO-PC-2");
    EXPECT_EQ(vars::get("cUserName").str(), "anna");
    EXPECT_TRUE(vars::exists("cPCNr"));
    EXPECT_FALSE(vars::get("cPCNr").logical());
    EXPECT_EQ(vars::get("cPicture").str(), "@ 99,999.99");
    EXPECT_EQ(vars::get("cKomma").str(), ".");
    EXPECT_DOUBLE_EQ(vars::get("nBezZeil").num(), 1);
    EXPECT_EQ(vars::get("cDFile4").str(), "");
    EXPECT_EQ(vars::get("za05x").str(), " ");
    EXPECT_NE(vars::get("cBU5").str().find("Zuzezizavo"), std::string::npos);
}

TEST_F(SessionTest, SurvivesReleaseAllAndIsReadOnlyForText) {
    initSession();
    session().cPCNr.set(Value("3"));
    vars::releaseAll();
    EXPECT_EQ(vars::get("cPCNr").str(), "3");
    EXPECT_EQ(expr::evaluate("cPCName").str(), "BUERO-PC-2");
    // The refused write must also leave the slot as it was, which the next check confirms.
    EXPECT_THROW(vars::set("cPCName", Value("x")), RuntimeError);
    EXPECT_EQ(session().cPCName.get(), "BUERO-PC-2");
}

TEST_F(SessionTest, UnknownNamesGiveEmptyTexts) {
    // Replaces the names from SetUp() in time, since initSession() has not run yet.
    os::setComputerName("");
    os::setUserName("");
    initSession();
    EXPECT_EQ(vars::get("cPCName").str(), "");
    EXPECT_EQ(vars::get("cUserName").str(), "");
}

}  // namespace
}  // namespace qvrx
