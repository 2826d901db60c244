#include "platform/print/pagecheck.h"
#include "platform/print/space.h"

#include <gtest/gtest.h>

#include <memory>

namespace qvrx::print {
namespace {

// A page printed through a presentation space into a recording, as the program prints.
class PageCheckTest : public ::testing::Test {
protected:
    PageCheckTest() {
        PageSetup setup;
        setup.margins = {50, 50, 50, 50};  // 5 mm all round
        space_ = std::make_unique<PresentationSpace>(std::make_unique<RecordingBackend>(rec_, setup));
        space_->startDocument("Mahnung");
        space_->setFont("12.Courier New");
    }
    std::vector<PageFinding> findings() {
        space_->endDocument();
        return checkPages(rec_->ops());
    }
    std::shared_ptr<Recording> rec_ = std::make_shared<Recording>();
    std::unique_ptr<PresentationSpace> space_;
};

TEST_F(PageCheckTest, RowsOneLineApartAndColumnsSideBySidePass) {
    // 12-point rows at six lines to the inch (42.3 tenths of a millimetre), two columns with one
    // blank between them.
    const double row = 254.0 / 6;
    space_->text({200, 2500}, "in Höhe von");
    const Advance a = space_->text({200, 2500 - row}, "1.380,00 EUR");
    space_->text({200 + a.dx + space_->measure(" ").dx, 2500 - row}, "zu zahlen.");
    space_->text({200, 2500 - 2 * row}, "Leider haben wir");
    EXPECT_TRUE(findings().empty());
}

TEST_F(PageCheckTest, TwoRunsOnOneSpotAreFoundWithTheirTexts) {
    space_->text({200, 2500}, "Leider haben wir bis heute");
    space_->text({260, 2495}, "1.380,00 EUR");
    const auto f = findings();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].kind, PageFinding::Kind::Overlap);
    EXPECT_EQ(f[0].page, 1);
    EXPECT_EQ(f[0].documentName, "Mahnung");
    EXPECT_EQ(f[0].text, "Leider haben wir bis heute");
    EXPECT_EQ(f[0].other, "1.380,00 EUR");
    EXPECT_DOUBLE_EQ(f[0].place.x0, 200);
    EXPECT_DOUBLE_EQ(f[0].otherPlace.x0, 260);
    // The line names the page, both texts and where they stand (mm from the left).
    const std::string line = f[0].describe();
    EXPECT_NE(line.find("Seite 1"), std::string::npos) << line;
    EXPECT_NE(line.find("\"Leider haben wir bis heute\" (20,0 bis"), std::string::npos) << line;
    EXPECT_NE(line.find("\"1.380,00 EUR\" (26,0 bis"), std::string::npos) << line;
}

TEST_F(PageCheckTest, TwoRunsGluedTogetherOnOneRowAreFound) {
    // The second column starts two characters before the end of the first.
    const Advance a = space_->text({200, 2500}, "am 12.03.2026");
    space_->text({200 + a.dx - 2 * space_->measure("0").dx, 2500}, "EUR");
    const auto f = findings();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].text, "am 12.03.2026");
    EXPECT_EQ(f[0].other, "EUR");
}

TEST_F(PageCheckTest, TouchingByLessThanAQuarterCharacterPasses) {
    const Advance a = space_->text({200, 2500}, "1001");
    space_->text({200 + a.dx - 0.2 * space_->measure("0").dx, 2500}, "Anzahlung");
    EXPECT_TRUE(findings().empty());
}

TEST_F(PageCheckTest, BlanksAroundARunAreNotPartOfIt) {
    // A column padded with blanks may run under the next one; only what prints counts.
    space_->text({200, 2500}, "Summe        ");
    space_->text({400, 2500}, "12,50");  // under the padding, after "Summe"
    EXPECT_TRUE(findings().empty());
}

TEST_F(PageCheckTest, ARunPastTheRightEdgeIsFoundWithItsText) {
    // 92 characters of 12-point Courier (2.54 mm each) are 234 mm: wider than the sheet.
    const std::string header(92, 'X');
    space_->text({100, 2800}, "Auftragskontrolle");
    space_->text({100, 2700}, header);
    const auto f = findings();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].kind, PageFinding::Kind::OutsideArea);
    EXPECT_EQ(f[0].text, header);
    EXPECT_GT(f[0].place.x1, 2050);
    EXPECT_NE(f[0].describe().find("außerhalb des bedruckbaren Bereichs"), std::string::npos);
}

TEST_F(PageCheckTest, RunsBelowTheBottomMarginAndOnALaterPageAreFoundThere) {
    space_->text({200, 2500}, "Seite eins");
    space_->newPage();
    space_->text({200, 30}, "Übertrag");
    const auto f = findings();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].page, 2);
    EXPECT_EQ(f[0].text, "Übertrag");
    EXPECT_EQ(f[0].kind, PageFinding::Kind::OutsideArea);
}

TEST_F(PageCheckTest, TheSameTextStruckTwiceOnOneSpotIsOneRun) {
    space_->text({200, 2500}, "RECHNUNG");
    space_->text({201, 2500}, "RECHNUNG");
    EXPECT_TRUE(findings().empty());
}

TEST_F(PageCheckTest, RunsOfTwoPagesNeverMeet) {
    space_->text({200, 2500}, "Kopfzeile");
    space_->newPage();
    space_->text({200, 2500}, "Fortsetzung");
    EXPECT_TRUE(findings().empty());
}

}  // namespace
}  // namespace qvrx::print
