// The form's whole-case deletion (Ctrl+Del) beside a second workstation:
//   - given up inside its step (another workstation takes the cases' change log alone once the step
//     has begun writing, past the bound), it leaves nothing of itself in the workstation: the form
//     shows the case as it is stored, the next way off the case stores nothing, and neither the
//     deletion's marks nor its shared stamp reach a later save; once the log is free, a second
//     Ctrl+Del deletes the case with its letters and lines;
//   - a letter or line another workstation commits while the deletion waits at its box for the
//     exchange's files is deleted with the case: the deletion reads the order's rows inside its
//     step, after its last wait.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "case/case_testhelper.h"
#include "case/navigation.h"
#include "data/catalogue.h"
#include "data/stephold_testhelper.h"
#include "data/stepwait.h"
#include "exchange/ui.h"
#include "platform/core/clock.h"
#include "platform/os/files.h"
#include "platform/os/lockmap.h"

namespace qvrx {
namespace {

using casetest::CaseFormTest;
namespace gk = term::gkey;

constexpr const char* kChangeLog = "C:\\XOTR\\TTFL\\F00BEST.DBF";

class CaseDeletionBesideTest : public CaseFormTest {
protected:
    void SetUp() override {
        CaseFormTest::SetUp();
        previousTeller_ = data::setGaveUpTeller([this](const std::string& text) { told.push_back(text); });
    }
    void TearDown() override {
        data::setGaveUpTeller(previousTeller_);
        CaseFormTest::TearDown();
    }

    // Cases 1001 to 1003, the form to open on 1002 Özdemir (client Weber) with its letter to the
    // AOK and its lines of 320.00 and 410.00; the transfer tables and the cases' change log made.
    std::uint32_t orderWithLettersAndLines() {
        table::areas().closeAll();
        emptyCaseTables();
        openCases();
        addCase(1001, {{"NAME", Value("Müller")}});
        const std::uint32_t rec = addCase(1002, {{"NAME", Value("Özdemir")}, {"ANSP_NAME", Value("Weber")}});
        addCase(1003, {{"NAME", Value("Weiß")}});
        table::Table& vv = openArea(2, "vv", "xvvauf");
        addRow(vv, 1002, {{"BB", Value("01")}, {"VERSKZ", Value("AOK")}});
        table::Table& lines = openArea(3, "auftr", "xaufauf");
        for (const auto& [line, amount] : {std::pair{"01", 320.0}, {"02", 410.0}})
            addRow(lines, 1002, {{"ZEILE", Value(line)}, {"RN", Value("1")}, {"BETRAGEU", Value(amount)}});
        table::areas().select(1);
        makeTransferTables();
        if (!os::exists(kChangeLog)) {
            os::makeDirectory("C:\\XOTR\\TTFL");
            const auto best = exchange::transferStructureOf(data::tableStructure("best"));
            table::Table::create(os::resolvePath(kChangeLog), exchange::changeLogStructureOf(best));
        }
        settings().cPubAuf.set("  1002");
        session().cPCNr.set(Value("3"));
        settings().nAufSperre.set(0);
        told.clear();
        return rec;
    }
    static void addRow(table::Table& t, double number, const std::vector<std::pair<std::string, Value>>& fields) {
        t.appendBlank();
        t.put("AUFTRNR", Value(number));
        for (const auto& [f, v] : fields) t.put(f, v);
        t.commit();
        t.unlockAll();
    }
    // What the exchange holds of this office's saves: the transfer tables and the change logs.
    std::vector<std::uint32_t> sent() {
        std::vector<std::uint32_t> counts;
        for (const char* file : {"C:\\XOTR\\tbest.dbf", "C:\\XOTR\\tvv.dbf", "C:\\XOTR\\tauftr.dbf", kChangeLog,
                                 "C:\\XOTR\\TTFL\\F00VV.DBF", "C:\\XOTR\\TTFL\\F00AUFTR.DBF"})
            counts.push_back(os::exists(file) ? recordCount(file) : 0);
        return counts;
    }
    // Undeleted rows of the order in a table of the data directory.
    int live(const std::string& table, double number) {
        auto t = table::Table::open(os::resolvePath("C:\\XOTR\\" + table + ".dbf"), table::OpenMode::Shared);
        return liveRows(*t, number);
    }
    // A row of `number` another workstation commits through a handle of its own, every index of the
    // table kept.
    static void committedElsewhere(const std::string& table, double number,
                                   const std::vector<std::pair<std::string, Value>>& fields) {
        auto t = table::Table::open(os::resolvePath("C:\\XOTR\\" + table + ".dbf"), table::OpenMode::Shared);
        for (const auto& ix : data::indexesOf(table))
            if (os::exists("C:\\XOTR\\" + ix.file + ".ntx")) t->addIndex(os::resolvePath("C:\\XOTR\\" + ix.file + ".ntx"));
        ASSERT_TRUE(t->appendBlank());
        t->put("AUFTRNR", Value(number));
        for (const auto& [f, v] : fields) t->put(f, v);
        t->commit();
        t->unlockAll();
        t->close();
    }

    std::vector<std::string> told;

private:
    data::GaveUpTeller previousTeller_;
};

// Ctrl+Del, the whole case, while another workstation takes the cases' change log alone once the
// deletion's step has begun writing, and holds it past the bound: told once; the form shows the
// stored names, not the deletion's marks; the next way off the case ("<", ">", or Esc and "Nein")
// stores nothing and sends nothing; a name typed after it is saved as the edit it is, with a stamp
// of its own moment (not the deletion's); and once the log is free a second Ctrl+Del deletes the
// case with its letter and lines, and sends their deletion.
TEST_F(CaseDeletionBesideTest, ACtrlDelGivenUpLeavesTheStoredCaseOnTheFormAndNothingForTheNextSave) {
    enum class Then { Back, Forward, Close, TypeAndClose, DeleteAgain };
    struct Way {
        const char* name;
        Then then;
    };
    const std::vector<Way> ways = {
        {"<", Then::Back},
        {">", Then::Forward},
        {"Esc, Nein", Then::Close},
        {"a first name typed, Esc, Nein", Then::TypeAndClose},
        {"Ctrl+Del once the log is free", Then::DeleteAgain},
    };
    for (const Way& w : ways) {
        SCOPED_TRACE(w.name);
        const std::uint32_t rec = orderWithLettersAndLines();
        std::optional<testing::HeldAtFirstWriteOfAStep> other;
        std::vector<std::uint32_t> before, afterGiveUp, afterWayOff;
        std::string shownName, shownClient, typedAt;
        bool held = false;
        gui::script::run([&] {
            before = sent();
            other.emplace(os::resolvePath(kChangeLog));
        });
        gui::script::keyTo("NAME", gk::Ctrl + gk::Delete);
        gui::script::answerMessageBox(gui::mb::ResYes);  // the whole case
        gui::script::run([&] {
            held = other->held();
            CaseForm* f = caseform::currentForm();
            ASSERT_NE(f, nullptr);
            shownName = rTrim(entry(*f, "NAME").editBuffer());
            shownClient = rTrim(entry(*f, "ANSP_NAME").editBuffer());
            other.reset();  // the log free again
            afterGiveUp = sent();
            // A while later.
            clock::advance(100 * 60);
            typedAt = os::timeText(clock::hundredthsOfDay());
            if (w.then == Then::TypeAndClose) entry(*f, "VORNAME").setData("Günter");
        });
        switch (w.then) {
            case Then::Back: gui::script::activate("<"); break;
            case Then::Forward: gui::script::activate(">"); break;
            case Then::DeleteAgain:
                gui::script::keyTo("NAME", gk::Ctrl + gk::Delete);
                gui::script::answerMessageBox(gui::mb::ResYes);
                break;
            case Then::Close:
            case Then::TypeAndClose: break;
        }
        gui::script::run([&] { afterWayOff = sent(); });
        gui::script::key(gk::Esc);
        gui::script::answerMessageBox(gui::mb::ResNo);
        BEST4P(casetest::kTitle, "");
        EXPECT_EQ(gui::script::remaining(), 0u);
        gui::script::clear();

        EXPECT_TRUE(held);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].rfind("Der Auftrag 1002 wurde nicht gelöscht; er steht mit seinen Briefen und Zeilen wie zuvor", 0), 0u)
            << told[0];
        EXPECT_EQ(shownName, "Özdemir");
        EXPECT_EQ(shownClient, "Weber");
        EXPECT_EQ(afterGiveUp, before);
        if (w.then == Then::DeleteAgain) {
            EXPECT_EQ(live("best", 1002), 0);
            EXPECT_EQ(live("vv", 1002), 0);
            EXPECT_EQ(live("auftr", 1002), 0);
            // The letter's mark; the emptied section with the two lines it held and its end of
            // block; the case's mark: each in its transfer table and its change log.
            ASSERT_EQ(afterWayOff.size(), before.size());
            EXPECT_EQ(afterWayOff[0], before[0] + 3);   // tbest
            EXPECT_EQ(afterWayOff[1], before[1] + 3);   // tvv
            EXPECT_EQ(afterWayOff[2], before[2] + 12);  // tauftr
            EXPECT_EQ(afterWayOff[3], before[3] + 3);  // the cases' change log
            EXPECT_GT(afterWayOff[4], before[4]);
            EXPECT_GT(afterWayOff[5], before[5]);
            continue;
        }
        // Nothing of the deletion anywhere: the case, its letter and lines stand as stored.
        EXPECT_EQ(afterWayOff, before);
        EXPECT_EQ(rTrim(stored("best", rec, "NAME").str()), "Özdemir");
        EXPECT_EQ(rTrim(stored("best", rec, "ANSP_NAME").str()), "Weber");
        EXPECT_EQ(live("best", 1002), 1);
        EXPECT_EQ(live("vv", 1002), 1);
        EXPECT_EQ(live("auftr", 1002), 2);
        if (w.then != Then::TypeAndClose) {
            EXPECT_EQ(sent(), before);
            continue;
        }
        // The first name typed goes out as an edit of the case, unmarked, at its own moment.
        EXPECT_EQ(rTrim(stored("best", rec, "VORNAME").str()), "Günter");
        const auto triples = records("C:\\XOTR\\tbest");
        ASSERT_EQ(triples.size(), std::size_t(before[0] + 3));
        auto cases = table::Table::open(os::resolvePath("C:\\XOTR\\tbest.dbf"), table::OpenMode::Shared);
        const std::size_t name = std::size_t(cases->fieldPos("NAME") - 1), time = std::size_t(cases->fieldPos("TTZEIT") - 1);
        const auto& after = triples[triples.size() - 2];
        EXPECT_EQ(rTrim(after[name].str()), "Özdemir");
        EXPECT_GE(after[time].str(), typedAt);
    }
}

// A letter and a line another workstation commits while the deletion waits at its box for the
// exchange's files (an intake holds the order lines' transfer table) are read by the deletion
// after that wait, inside its step: the case goes with every letter and line it has then.
TEST_F(CaseDeletionBesideTest, ARowCommittedWhileTheDeletionWaitsGoesWithTheCase) {
    orderWithLettersAndLines();
    auto intake = std::make_unique<testing::OtherProcess>(os::resolvePath("C:\\XOTR\\tauftr.dbf"), os::lockmap::kOpenByte);
    ASSERT_TRUE(intake->locked());
    std::vector<std::string> boxes;
    exchange::ExchangeUi box;
    box.notice = [&](const std::string& text) {
        boxes.push_back(text);
        if (!intake) return;
        committedElsewhere("auftr", 1002, {{"ZEILE", Value("03")}, {"RN", Value("1")}, {"BETRAGEU", Value(1500.0)}});
        committedElsewhere("vv", 1002, {{"BB", Value("02")}, {"VERSKZ", Value("ALLI")}});
        intake.reset();
    };
    exchange::ExchangeUiScope scope(box);
    gui::script::answerMessageBox(gui::mb::ResYes);  // the whole case
    table::Table& t = *table::areas().table(1);
    ASSERT_TRUE(t.seek(Value(caseform::orderKey(1002))));
    EXPECT_EQ(LOESCHEN(nullptr, 1002), gui::mb::ResYes);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Ein anderer Auftrag wird jetzt gerade transferiert!\r\nIn 5 Sekunden OK klicken!");
    EXPECT_TRUE(told.empty());
    EXPECT_EQ(live("best", 1002), 0);
    EXPECT_EQ(live("vv", 1002), 0);
    EXPECT_EQ(live("auftr", 1002), 0);
    // Nothing of the order is held afterwards.
    for (std::uint32_t r = 1; r <= 3; ++r) EXPECT_TRUE(lockFree("auftr", r)) << r;
    for (std::uint32_t r = 1; r <= 2; ++r) EXPECT_TRUE(lockFree("vv", r)) << r;
}

}  // namespace
}  // namespace qvrx
