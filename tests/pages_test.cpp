// The page check of a run: overlaps on pages of a pre-printed form may be allowed by the script,
// runs off the sheet never.
#include <gtest/gtest.h>

#include <QApplication>

#include <memory>

#include "platform/print/recording.h"
#include "platform/print/space.h"
#include "runner/pages.h"
#include "runner/script.h"

namespace qvrx::scenario {
namespace {

// Two documents: a list whose total stands over its last row, and a transfer form whose amount is
// printed over the form's own words and whose account number runs off the sheet.
std::vector<print::RecordedOp> printed() {
    auto rec = std::make_shared<print::Recording>();
    print::PresentationSpace ps(std::make_unique<print::RecordingBackend>(rec));
    ps.setFont("12.Courier New");
    ps.startDocument("Liste");
    ps.text({100, 2500}, "Anzahlung Müller   500.00");
    ps.text({300, 2500}, "Summe");
    ps.endDocument();
    ps.startDocument("Überweisung");
    ps.text({100, 2000}, "Überweisungsauftrag");
    ps.text({150, 2000}, "1.380,00");
    ps.text({2000, 1800}, "DE12 3456 7890");
    ps.endDocument();
    return rec->ops();
}

// Text is measured with the fonts of the toolkit, which needs an application object.
class ScenarioPages : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!qApp) {
            static int argc = 1;
            static char name[] = "pages_test";
            static char* argv[] = {name, nullptr};
            static QApplication app(argc, argv);
        }
    }
};

TEST_F(ScenarioPages, EveryFindingCountsWithoutAnAllowance) {
    const auto f = pageFindings(printed(), {});
    ASSERT_EQ(f.size(), 3u);
    EXPECT_EQ(f[0].documentName, "Liste");
    EXPECT_EQ(f[0].text, "Anzahlung Müller   500.00");
    EXPECT_EQ(f[0].other, "Summe");
    EXPECT_EQ(f[1].documentName, "Überweisung");
    EXPECT_EQ(f[1].other, "1.380,00");
    EXPECT_EQ(f[2].kind, print::PageFinding::Kind::OutsideArea);
    EXPECT_EQ(f[2].text, "DE12 3456 7890");
}

TEST_F(ScenarioPages, AllowOverlapSparesOnlyTheOverlapsOfThePagesCarryingItsText) {
    const auto f = pageFindings(printed(), {AllowOverlap{3, "Überweisungsauftrag"}});
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0].documentName, "Liste");
    EXPECT_EQ(f[0].kind, print::PageFinding::Kind::Overlap);
    EXPECT_EQ(f[1].documentName, "Überweisung");
    EXPECT_EQ(f[1].kind, print::PageFinding::Kind::OutsideArea);
}

}  // namespace
}  // namespace qvrx::scenario
