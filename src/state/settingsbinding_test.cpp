// The print jobs on the program-wide settings as the settings loader binds them (typed slots
// instead of plain variables).
#include <gtest/gtest.h>

#include "output/frame.h"
#include "output/output_testhelper.h"
#include "output/printjob.h"
#include "platform/expr/vars.h"
#include "state/settings.h"

namespace qvrx {
namespace {

using Kind = print::RecordedOp::Kind;

class BoundSettingsTest : public testing::OutputTest {
protected:
    void SetUp() override {
        OutputTest::SetUp();
        bindSettings();
        Settings& s = settings();
        s.cLPTSCR.set("S");
        // The four slots without a starting value are only declared; the print job fills them
        // itself, and the tests check what it leaves behind.
        s.oPrinterPS.declare();
        s.oFont.declare();
        s.lSeiteleer.declare();
        s.aFonts.set(Value::array());
        s.cBriefKopf.set("n");
        s.nPoffX.set(100);
        s.nPoffY.set(100);
        s.nPpZ.set(42);
        s.nPpS.set(25);
        s.cDatver.set("C:\\XOTR\\");
    }
    void TearDown() override {
        // Runs before the settings are unbound, so a printer device left open by a test that
        // stopped early is still found by its name and destroyed.
        if (auto ps = vars::find("oPrinterPS")) DESTROYDEVICE(*ps);
        unbindSettings();
        OutputTest::TearDown();
    }
};

TEST_F(BoundSettingsTest, WindowsJobKeepsItsStateInTheSettings) {
    Settings& s = settings();
    s.cLPT.set("LPTA");
    ASSERT_TRUE(DRUCKER_AN(Value(2)));
    EXPECT_EQ(s.cLPTSCR.get(), "P");
    EXPECT_TRUE(printerSpaceOf(s.oPrinterPS.get()));
    EXPECT_TRUE(s.lSeiteleer.get());
    SAGE(10, 4, Value("Abc"));
    EXPECT_FALSE(s.lSeiteleer.get());
    NEUESEITE();
    // A number is recorded as a text operation as well, which is why two texts are expected
    // further down.
    SAGE(0, 0, Value(12.5));
    PrivateScope list;
    list.declare("funk", Value("2"));
    LENDE();
    // LENDE puts the output switch back from "P" to "S", empties the device slot and marks the
    // page as empty again.
    EXPECT_EQ(s.cLPTSCR.get(), "S");
    EXPECT_TRUE(s.oPrinterPS.get().isNil());
    EXPECT_TRUE(s.lSeiteleer.get());
    EXPECT_EQ(s.cBriefKopf.get(), "n");
    const auto texts = recorded(Kind::Text);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].at, (print::Point{250, 2280}));
    EXPECT_EQ(texts[1].page, 2);
    // The single NewPage comes from NEUESEITE; ending the job adds no further page before the
    // document is closed and the device released.
    EXPECT_EQ(documentOps(),
              (std::vector<Kind>{Kind::BeginDocument, Kind::NewPage, Kind::EndDocument, Kind::Release}));
}

TEST_F(BoundSettingsTest, PortJobAfterTheLoaderDeclaredThePageState) {
    Settings& s = settings();
    s.cLPT.set("LPT1");
    DRUCKER_AUS();  // before any job: nothing is sent
    EXPECT_TRUE(spooledJobs().empty());
    ASSERT_TRUE(DRUCKER_AN(Value(2)));
    SAGE(0, 0, Value("Liste"));
    // The page state is set through the typed slot itself; with it false at the end of the job,
    // the printed word is followed by a form feed.
    s.lSeiteleer.set(false);
    DRUCKER_AUS();
    ASSERT_EQ(spooledJobs().size(), 1u);
    EXPECT_EQ(spooledJobs()[0], "Liste\f");
}

TEST_F(BoundSettingsTest, ReleaseAllBeforeTheNextLoaderRunLeavesOutputOnTheScreen) {
    // Drops the program variables while the fixture's settings are still bound. Output must then
    // reach the screen at row 3, column 3, and the page and job calls must succeed without
    // recording or spooling anything.
    vars::releaseAll();
    SAGE(3, 3, Value("Bildschirm"));
    EXPECT_EQ(scr_.text(3, 3, 10), "Bildschirm");
    EXPECT_TRUE(NEUESEITE());
    EXPECT_TRUE(DRUCKER_AUS());
    EXPECT_TRUE(spooledJobs().empty());
    EXPECT_TRUE(rec_->ops().empty());
}

}  // namespace
}  // namespace qvrx
