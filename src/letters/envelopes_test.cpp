// Envelopes of a case: the port bytes by printer kind and envelope size, the firm's own address,
// the Windows printer's grid from the printer set and the grid afterwards.
#include "letters/envelopes.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "letters/caseprints_testhelper.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/table/workareas.h"

namespace qvrx {
namespace {

using Kind = print::RecordedOp::Kind;
const std::string kEsc = "\x1b";

class EnvelopeTest : public testing::CasePrintTest {
protected:
    // The rows of the only page of the last port job, trailing blanks removed.
    std::vector<std::string> portRows() const {
        const auto jobs = spooledJobs();
        if (jobs.empty()) return {};
        auto pages = pagesOf(jobs.back());
        std::vector<std::string> rows = pages.empty() ? std::vector<std::string>{} : pages[0];
        for (auto& r : rows) r = rTrim(r);
        return rows;
    }
    // Where the Windows printer drew a text that begins with `start`.
    print::Point drawn(const std::string& start) const {
        for (const auto& t : recorded(Kind::Text))
            if (t.text.starts_with(start)) return t.at;
        return {-1, -1};
    }
};

TEST_F(EnvelopeTest, ClientEnvelopeOnThePortByPrinterKindAndSize) {
    struct Case {
        const char* kind;
        const char* size;
        const char* f13;
        const char* f14;
        int nameRow, nameCol;
        int row, col;  // of the address
        bool orientation;
    };
    const Case cases[] = {
        {"HP", "j", "05 10", "12 10", 5, 10, 12, 10, true},
        {"EP", "j", "05 10", "12 10", 5, 10, 12, 10, false},   // Epson: no orientation commands
        {"HP4", "j", "05 10", "12 10", 5, 10, 12, 10, false},  // not exactly "HP"
        {"HP", "k", "05 10", "15 40", 5, 10, 7, 40, true},     // small: eight rows higher, the surname stays
        {"HP", "k", "06 50", "12 10", 6, 50, 4, 10, true},     // the surname between the address lines
        {"HP", "kuvkl", "08 10", "05 40", 8, 10, 0, 40, true}, // never above the first row
        {"EP", "j", "20 10", "05 40", 20, 10, 5, 40, false},   // the surname below the address
    };
    PrivateScope scope;  // the caller's orientation variable, which the envelope sets back to 1
    scope.declare("nOrientierung", Value(0));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.size + " " + c.f13 + " " + c.f14);
        edit("C:\\XOTR\\MWSTDAT", 1, {{"F13", Value(c.f13)}, {"F14", Value(c.f14)}});
        vars::setPublic("cDrucker", Value(c.kind));
        const std::size_t before = spooledJobs().size();
        table::areas().select(3);
        KUVERTDRUCK(Value(c.size));
        EXPECT_EQ(table::areas().selected(), 1);
        EXPECT_FALSE(table::areas().used(9));
        EXPECT_FALSE(table::areas().used(20));
        ASSERT_EQ(spooledJobs().size(), before + 1);
        const std::string job = spooledJobs().back();
        EXPECT_EQ(std::count(job.begin(), job.end(), '\f'), 1) << "one sheet, ejected at the end";
        EXPECT_TRUE(job.ends_with("\f"));
        EXPECT_EQ(job.starts_with(kEsc + "E " + kEsc + "&l1O"), c.orientation);
        EXPECT_EQ(job.find("&l") != std::string::npos, c.orientation);
        const auto rows = portRows();
        ASSERT_GT(rows.size(), std::size_t(std::max(c.row + 5, c.nameRow)));
        auto startsAt = [&rows](int row, const std::string& text) { return rows[std::size_t(row)].find(text); };
        EXPECT_EQ(startsAt(c.nameRow, "Brandt"), std::size_t(c.nameCol)) << "the surname at F13";
        EXPECT_EQ(startsAt(c.row, "Frau"), std::size_t(c.col));
        EXPECT_EQ(startsAt(c.row + 1, "Renate Brandt"), std::size_t(c.col));
        EXPECT_EQ(startsAt(c.row + 3, "Rosenweg 5"), std::size_t(c.col));
        EXPECT_EQ(startsAt(c.row + 5, "46325 Zuzezizavo"), std::size_t(c.col));
        if (c.orientation) {
            EXPECT_EQ(rows[std::size_t(std::max(c.row + 6, c.nameRow + 1))], kEsc + "&l0O");
        }
        EXPECT_EQ(vars::get("nOrientierung").num(), 1);
    }
}

TEST_F(EnvelopeTest, TheFirmsOwnAddressPrintsOnlyItsFourLines) {
    vars::setPublic("cDrucker", Value("EP"));
    KUVERTDRUCK(Value("j"), Value(true));
    const auto rows = portRows();
    ASSERT_GT(rows.size(), 17u);
    // At the installation's position, row 12, column 50.
    EXPECT_EQ(rows[5], "") << "no surname";
    EXPECT_EQ(rows[12], space(50) + "Beerdigungsinstitut");
    EXPECT_EQ(rows[13], space(50) + "Tavo Morvellink e.K.");
    EXPECT_EQ(rows[15], space(50) + "Am Ruhehain 7");
    EXPECT_EQ(rows[17], space(50) + "46325 Zuzezizavo");
    EXPECT_EQ(spooledJobs().back().find("Brandt"), std::string::npos);

    // Only exactly .T. asks for the firm's address.
    KUVERTDRUCK(Value("j"), Value("J"));
    EXPECT_EQ(portRows()[12], space(50) + "Frau");
}

TEST_F(EnvelopeTest, WindowsPrinterUsesThePrinterSetsGridForTheJobOnly) {
    vars::setPublic("cLPT", Value("LPTA"));
    edit("C:\\XOTR\\drubef", 1, {{"EPRES5", Value("050060030015")}});
    for (const char* kind : {"EP", "HP"}) {
        SCOPED_TRACE(kind);
        vars::setPublic("cDrucker", Value(kind));
        vars::setPublic("nPoffY", Value(7));
        vars::setPublic("nPoffX", Value(8));
        vars::setPublic("nPpZ", Value(9));
        vars::setPublic("nPpS", Value(10));
        rec_->clear();
        edit("C:\\XOTR\\MWSTDAT", 1, {{"F13", Value("05 40")}, {"F14", Value("05 10")}});
        KUVERTDRUCK(Value("j"));
        const print::Point name = drawn("Brandt"), address = drawn("Frau");
        // The surname and the address stand on one row, 30 columns apart, in the set's steps.
        EXPECT_DOUBLE_EQ(name.y, address.y);
        EXPECT_DOUBLE_EQ(name.x - address.x, 30 * (std::string(kind) == "EP" ? 15.0 : 21.0));
        for (const auto& t : recorded(Kind::Text)) EXPECT_EQ(t.text.find(kEsc), std::string::npos);
        EXPECT_EQ(recorded(Kind::BeginDocument).size(), 1u);
        EXPECT_EQ(recorded(Kind::NewPage).size(), 0u) << "the page ends with the job";
        // The grid of later prints is the one from before the envelope.
        EXPECT_EQ(vars::get("nPoffY").num(), 7);
        EXPECT_EQ(vars::get("nPoffX").num(), 8);
        EXPECT_EQ(vars::get("nPpZ").num(), 9);
        EXPECT_EQ(vars::get("nPpS").num(), 10);
    }
}

// The envelope position of a fresh installation is one the envelope routine takes as it is for
// both sizes: nothing is moved, so no envelope starts with a message about the setting.
TEST_F(EnvelopeTest, TheShippedPositionFitsEveryEnvelope) {
    for (const bool small : {false, true}) {
        SCOPED_TRACE(small ? "klein" : "groß");
        const letters::EnvelopePlace p = letters::envelopePlace(small);
        EXPECT_FALSE(p.moved);
        EXPECT_EQ(p.row, small ? 12 - 8 : 12);
        EXPECT_EQ(p.col, 50);
        EXPECT_EQ(p.surnameCol, 10);
    }
}

TEST_F(EnvelopeTest, FourGivenLinesOnFourRows) {
    vars::setPublic("cDrucker", Value("HP"));
    edit("C:\\XOTR\\MWSTDAT", 1, {{"F14", Value("03 20")}});
    table::areas().select(3);
    EXPECT_TRUE(ADRESSKUVERT2(Value("Eins"), Value("Zwei"), Value("Drei"), Value("Vier")));
    EXPECT_EQ(table::areas().selected(), 3);
    const std::string job = spooledJobs().back();
    EXPECT_TRUE(job.starts_with(kEsc + "E " + kEsc + "&l1O")) << "normal print and landscape, as every envelope";
    EXPECT_TRUE(job.ends_with("\f"));
    const auto rows = portRows();
    ASSERT_GT(rows.size(), 7u);
    EXPECT_EQ(rows[3], space(20) + "Eins");
    EXPECT_EQ(rows[4], space(20) + "Zwei");
    EXPECT_EQ(rows[5], space(20) + "Drei");
    EXPECT_EQ(rows[6], space(20) + "Vier");
    EXPECT_EQ(rows[7], kEsc + "&l0O");

    vars::setPublic("cLPT", Value("LPTA"));
    EXPECT_TRUE(ADRESSKUVERT2(Value("Eins"), Value("Zwei"), Value("Drei"), Value("Vier")));
    for (const auto& t : recorded(Kind::Text)) EXPECT_EQ(t.text.find(kEsc), std::string::npos);
}

}  // namespace
}  // namespace qvrx
