// The case form writes only into the record it shows: a routine started from the form that moves
// the case area (a batch dialog looking up the cases of its letters, an order control, a list)
// never makes the form store into another case, and finds the areas as it left them while the
// form stores; what the form stores is sent for the shown case alone.
#include <gtest/gtest.h>

#include "case/case_testhelper.h"
#include "data/stepwait.h"
#include "platform/expr/routines.h"

namespace qvrx {
namespace {

using casetest::CaseFormTest;

class ShownRecordTest : public CaseFormTest {
protected:
    void TearDown() override {
        // The routines stood in for are as the other tests of this program find them.
        for (const std::string& name : stoodIn_) routines::add(name, {});
        CaseFormTest::TearDown();
    }
    // A stand-in for a routine a button of the form starts; none of them is built into these tests
    // (another fixture's stand-in of the same name, left registered in this process, is replaced; it
    // answers as a routine not built does outside its own fixture, as the restored entry does).
    void standIn(const std::string& name, std::function<void()> body) {
        stoodIn_.push_back(name);
        routines::add(name, [body = std::move(body)](Args&) {
            body();
            return Value();
        });
    }
    // The two cases of the journey: the one shown (1001) and another one (4711) with a letter.
    void twoCases() {
        openCases();
        shownRec = addCase(1001, {{"NAME", Value("Müller")}, {"VORNAME", Value("Käthe")},
                                  {"STRASSE", Value("Lindenstraße 12")}, {"GESTORBEN", Value(makeDate(2026, 3, 14))},
                                  {"ANSP_NAME", Value("Müller")}, {"ANSP_VNAME", Value("Jürgen")}});
        otherRec = addCase(4711, {{"NAME", Value("Brandt")}, {"VORNAME", Value("Wilhelm")},
                                  {"GESTORBEN", Value(makeDate(2026, 3, 9))}, {"ANSP_NAME", Value("Brandt")},
                                  {"ANSP_VNAME", Value("Renate")}, {"ANSP_STR", Value("Rosenweg 5")}});
        settings().cPubAuf.set("  1001");
    }
    std::vector<Value> caseRow(std::uint32_t rec) { return records("C:\\XOTR\\best").at(rec - 1); }
    // Two states of a record field by field, the fields that differ named.
    static std::string differing(const std::vector<Value>& a, const std::vector<Value>& b) {
        if (a.size() != b.size()) return "Feldzahl";
        std::string names;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!a[i].identical(b[i])) names += std::to_string(i + 1) + " ";
        return names;
    }
    // Every triple sent names the shown case.
    void everyTripleIsTheShownCase() {
        const std::size_t number = std::size_t(table::areas().table(1)->fieldPos("AUFTRNR") - 1);
        const auto triples = records("C:\\XOTR\\tbest");
        EXPECT_FALSE(triples.empty());
        for (const auto& r : triples) EXPECT_EQ(r[number].numOr(0), 1001);
    }

    std::uint32_t shownRec = 0, otherRec = 0;

private:
    std::vector<std::string> stoodIn_;
};

// Each button that starts a routine able to read or move another case: the routine seeks the
// other case, reads the form's entries there (as a field's event or a write-back would while it
// stands elsewhere), has a date field of the form left meanwhile, changes the area's order and
// filter and forgets to put anything back. Then a field of the shown case is typed and left and
// the form closed.
TEST_F(ShownRecordTest, ARoutineStartedFromTheFormNeverMakesItStoreIntoAnotherCase) {
    const std::pair<const char*, const char*> buttons[] = {
        {"Stap-V", "STAPELVEINGABE"}, {"Sta~pel", "STAPELEINGABE"}, {"K~ont", "AUFTRKONTROLLE"},
        {"~Term", "TERMINEINGABE"},   {"Rec~h", "RECH3EINGABE"},    {"~Vers", "VERSEINGABE"},
        {"A-Konto", "WRITERBRIEF"},   {"KK", "KKBRIEF"},           {"Kuvert", "KUVERTDRUCK"},
    };
    twoCases();
    int day = 0;
    for (const auto& [caption, routine] : buttons) {
        SCOPED_TRACE(caption);
        // Each button's run types values of its own.
        ++day;
        const std::string typedName = "Katharina " + std::to_string(day);
        auto o = openForm();
        CaseForm& f = *o.form;
        table::Table& t = *table::areas().table(1);
        const int order = t.order();
        const std::vector<Value> other = caseRow(otherRec);
        const std::size_t sent = records("C:\\XOTR\\tbest").size();
        bool ran = false;
        standIn(routine, [&] {
            ran = true;
            ASSERT_TRUE(t.seek(Value(caseform::orderKey(4711))));
            for (const auto& c : f.aEditControls)
                if (auto* s = dynamic_cast<gui::Sle*>(c.get())) s->getData();
            leave(f, "MESSEDAT", strZero(day, 2) + ".04.2026");
            // The form's store went into its own case; the routine still stands where it stood.
            EXPECT_EQ(table::areas().selected(), 1);
            EXPECT_EQ(t.recNo(), otherRec);
            t.setOrder(0);
            t.setFilter(table::Expr("AUFTRNR==4711", [&t] { return Value(t.get("AUFTRNR").numOr(0) == 4711); }));
        });
        entry(f, "VORNAME").setData(typedName);
        ASSERT_NE(f.button(caption), nullptr);
        f.button(caption)->activate();
        gui::drainEvents();
        EXPECT_TRUE(ran);
        // Back as the routine found it: the shown case, its order, no filter.
        EXPECT_EQ(t.recNo(), shownRec);
        EXPECT_EQ(t.order(), order);
        EXPECT_FALSE(t.hasFilter());
        leave(f, "GESTORBEN", strZero(day, 2) + ".03.2026");
        caseform::close(f);

        EXPECT_EQ(differing(caseRow(otherRec), other), "") << "another case was written";
        EXPECT_EQ(rTrim(stored("best", shownRec, "VORNAME").str()), typedName);
        EXPECT_EQ(stored("best", shownRec, "MESSEDAT").date().jd, makeDate(2026, 4, day).jd);
        EXPECT_EQ(stored("best", shownRec, "GESTORBEN").date().jd, makeDate(2026, 3, day).jd);
        EXPECT_GT(records("C:\\XOTR\\tbest").size(), sent);
        everyTripleIsTheShownCase();
        EXPECT_TRUE(boxes.empty()) << boxes.front();
        routines::add(routine, {});
    }
}

// A store that finds the case area elsewhere (a routine forgot to put it back) goes back to the
// form's record first: the date left, the notes comparison's save and the close all write the
// shown case.
TEST_F(ShownRecordTest, AStoreWhoseRecordWasMovedMeanwhileStillWritesTheShownCase) {
    twoCases();
    auto o = openForm();
    CaseForm& f = *o.form;
    table::Table& t = *table::areas().table(1);
    const std::vector<Value> other = caseRow(otherRec);
    ASSERT_TRUE(t.seek(Value(caseform::orderKey(4711))));
    leave(f, "MESSEDAT", "20.03.2026");
    EXPECT_EQ(stored("best", shownRec, "MESSEDAT").date().jd, makeDate(2026, 3, 20).jd);
    ASSERT_TRUE(t.seek(Value(caseform::orderKey(4711))));
    entry(f, "NAME").setData("Müller-Lüdenscheidt");
    caseform::close(f);
    EXPECT_EQ(rTrim(stored("best", shownRec, "NAME").str()), "Müller-Lüdenscheidt");
    EXPECT_EQ(differing(caseRow(otherRec), other), "");
    everyTripleIsTheShownCase();
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}

// The record shown renumbered at another workstation is no longer the case shown: a field left
// and the close store nothing and say so; the other number's case stays as that workstation left it.
TEST_F(ShownRecordTest, ARecordRenumberedElsewhereIsNotWrittenAndTheClerkIsTold) {
    twoCases();
    auto o = openForm();
    CaseForm& f = *o.form;
    otherWorkstationSaves(shownRec, "AUFTRNR", Value(1002));
    const std::vector<Value> renumbered = caseRow(shownRec);
    const std::size_t sent = records("C:\\XOTR\\tbest").size();
    leave(f, "MESSEDAT", "20.03.2026");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], caseform::shownCaseGoneText(1001));
    EXPECT_NE(boxes[0].find("001001"), std::string::npos);
    entry(f, "NAME").setData("Überschrieben");
    caseform::close(f);
    EXPECT_EQ(boxes.size(), 2u);
    // The marker of this workstation goes; nothing typed reaches the record, nothing is sent.
    std::vector<Value> now = caseRow(shownRec);
    const std::size_t stern = std::size_t(table::areas().table(1)->fieldPos("STERN") - 1);
    now[stern] = renumbered[stern];
    EXPECT_EQ(differing(now, renumbered), "");
    EXPECT_EQ(records("C:\\XOTR\\tbest").size(), sent);
}

// A read of an entry never writes its field: outside a store of the form, whatever the entry
// shows, the record keeps what it holds.
TEST_F(ShownRecordTest, ReadingAnEntryWritesNothing) {
    twoCases();
    auto o = openForm();
    CaseForm& f = *o.form;
    entry(f, "NAME").setData("Getippt");
    EXPECT_EQ(entry(f, "NAME").getData(), "Getippt");
    caseform::GATHER(f.aEditControls);
    EXPECT_EQ(rTrim(table::areas().table(1)->get("NAME").str()), "Müller");
    caseform::close(f);
    EXPECT_EQ(rTrim(stored("best", shownRec, "NAME").str()), "Getippt");
}

}  // namespace
}  // namespace qvrx
