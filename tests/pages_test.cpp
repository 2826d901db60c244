// The page check of a run: overlaps on pages of a pre-printed form may be allowed by the script,
// runs off the sheet never.
#include <gtest/gtest.h>

#include <QApplication>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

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

// Sheets set on a line printer's grid (10 pt Courier New, twelve characters an inch, six rows an
// inch), each row drawn from the sheet's left margin with its leading blanks.
std::vector<print::RecordedOp> sheet(const std::vector<std::string>& rows) {
    auto rec = std::make_shared<print::Recording>();
    print::PresentationSpace ps(std::make_unique<print::RecordingBackend>(rec));
    ps.setFont("10.Courier New");
    ps.startDocument("Kontrollübersicht");
    for (std::size_t i = 0; i < rows.size(); ++i) ps.text({150.0, 2600.0 - 42.0 * double(i)}, rows[i]);
    ps.endDocument();
    return rec->ops();
}

// A line too long for the sheet, wrapped with the blanks that placed it, scatters its words over
// rows; the same lines each on one row, a paragraph wrapped at word ends, the full rows of a
// table, a text in a column of its own and a field beside an address block are read as they are.
TEST_F(ScenarioPages, ALineBrokenOverRowsIsFoundAndWholeRowsAndParagraphsAreNot) {
    const std::string b52(52, ' '), b72(72, ' '), b40(40, ' '), b58(58, ' ');
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        std::vector<std::pair<std::string, std::string>> broken;  // first piece, next piece
    };
    const Case cases[] = {
        {"statement head wrapped at 79 columns",
         {b52 + "Rechnung JETZT: | ->letzter", "Druck hatte", b72 + "eine", "andere Summe: <-",
          "1000   Sarg Eiche....................................   10.00"},
         {{"Rechnung JETZT: | ->letzter", "Druck hatte"}, {"eine", "andere Summe: <-"}}},
        {"each line on one row",
         {b40 + "Rechnung JETZT: | ->letzter Druck hatte", b58 + "eine andere Summe: <-",
          "1000   Sarg Eiche....................................   10.00"},
         {}},
        {"paragraph wrapped at word ends",
         {"Wort abcdefghi abcdefghi abcdefghi abcdefghi abcdefghi abcdefghi abcdefghi",
          "abcdefghi abcdefghi Ende!", "letzte"},
         {}},
        {"a rule under a sum, then a row of its own",
         {"Summe                                                       315.51",
          "                                                            ======",
          "Erhaltene Beträge von:"},
         {}},
        {"a cheque's payee below its fixed place, in the payee column of its own",
         {std::string(30, ' ') + "***sieben-sieben***", std::string(62, ' ') + "Zuzezizavo",
          std::string(40, ' ') + "Karl Meier", std::string(40, ' ') + "Hauptstraße 5"},
         {}},
        {"an envelope's reference name between the street and the town of the address",
         {std::string(50, ' ') + "AOK Rheinland", std::string(50, ' ') + "Kassenplatz 12-14, Haus B",
          std::string(10, ' ') + "Müller", std::string(50, ' ') + "45127 Essen"},
         {}},
        {"an address line broken over rows, the block going on elsewhere",
         {std::string(50, ' ') + "Krankenkasse Rhein", std::string(50, ' ') + "Am Ring 3 im Hinterhaus",
          "links", std::string(20, ' ') + "Betreff"},
         {{"Am Ring 3 im Hinterhaus", "links"}}},
        {"table rows",
         {"unsere Rechnung über Leistungen I  _____________________     10.00",
          "unsere Rechnung über Leistungen II _____________________     45.50",
          "Summe der Rechnungen                                        315.51"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = brokenLines(sheet(c.rows));
        ASSERT_EQ(found.size(), c.broken.size());
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].kind, print::PageFinding::Kind::BrokenLine);
            EXPECT_EQ(found[i].documentName, "Kontrollübersicht");
            EXPECT_EQ(found[i].text, c.broken[i].first);
            EXPECT_EQ(found[i].other, c.broken[i].second);
        }
        // The run's page check reports them too, with the places of both pieces.
        const auto all = pageFindings(sheet(c.rows), {});
        EXPECT_EQ(all.size(), c.broken.size());
        if (!all.empty()) {
            EXPECT_NE(all[0].describe().find("eine Zeile ist auf mehrere Zeilen verteilt: \"" + c.broken[0].first),
                      std::string::npos)
                << all[0].describe();
        }
    }
}

// A long document with a fault on some of its pages, watched page by page with the recording
// taken in pieces of every size: the same findings as the check of the whole job, each found as
// soon as its page is finished, while the watch holds at most the page being drawn.
TEST_F(ScenarioPages, PagesAreCheckedAsTheyEndWhateverPiecesTheRecordingComesIn) {
    auto rec = std::make_shared<print::Recording>();
    print::PresentationSpace ps(std::make_unique<print::RecordingBackend>(rec));
    ps.setFont("12.Courier New");
    ps.startDocument("Liste");
    constexpr int kPages = 12;
    for (int p = 1; p <= kPages; ++p) {
        if (p > 1) ps.newPage();
        for (int r = 0; r < 40; ++r) ps.text({100, 2800.0 - 60 * r}, "Zeile " + std::to_string(r));
        if (p % 5 == 0) ps.text({150, 2800}, "Summe");  // over the page's first row
    }
    ps.endDocument();
    const std::vector<print::RecordedOp> all = rec->ops();
    const auto whole = pageFindings(all, {});
    ASSERT_EQ(whole.size(), 2u);
    for (const std::size_t piece : {std::size_t(1), std::size_t(7), std::size_t(41), std::size_t(4096)}) {
        SCOPED_TRACE(piece);
        PageWatch watch({});
        std::vector<print::PageFinding> found;
        std::size_t seen = 0;
        std::vector<int> pagesWhenFound;
        while (seen < all.size()) {
            const std::size_t before = found.size();
            watch.take(rec->opsFrom(seen, piece), found);
            seen = std::min(all.size(), seen + piece);
            // The fault of page 5 is reported before anything of page 7 was taken.
            for (std::size_t i = before; i < found.size(); ++i)
                pagesWhenFound.push_back(all[seen - 1].page);
        }
        watch.finishAll(found);
        EXPECT_FALSE(watch.open());
        ASSERT_EQ(found.size(), whole.size());
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].page, whole[i].page);
            EXPECT_EQ(found[i].text, whole[i].text);
            EXPECT_EQ(found[i].other, whole[i].other);
        }
        ASSERT_EQ(pagesWhenFound.size(), 2u);
        if (piece <= 41) {
            EXPECT_LE(pagesWhenFound[0], 6) << "found when its page ended";
        }
    }
}

}  // namespace
}  // namespace qvrx::scenario
