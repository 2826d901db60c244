#include "case/navigation.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "case/case_testhelper.h"
#include "case/picklist.h"
#include "data/stephold_testhelper.h"
#include "data/stepwait.h"
#include "exchange/snapshot.h"
#include "platform/gui/qtkeys_testhelper.h"
#include "platform/os/lockmap.h"
#include "platform/os/programend.h"
#include "platform/table/writestep.h"
#include "platform/term/boxlog.h"

namespace qvrx {
namespace {

using casetest::CaseFormTest;
using casetest::kTitle;
namespace gk = term::gkey;

class CaseNavigationTest : public CaseFormTest {
protected:
    void SetUp() override {
        CaseFormTest::SetUp();
        previousRecorder_ = caseform::setStepRecorder([this](const std::string& s) { steps.push_back(s); });
        // The programs behind the buttons belong to other parts of the program; where one is
        // built (and so not registered in this test), a stand-in records its call.
        active() = this;
        for (const auto& name : programs())
            if (!routines::exists(name))
                routines::add(name, [name](Args&) {
                    // Outside this fixture's tests the stand-in answers as a program not built
                    // does, so that a later test of another fixture meets what it would alone.
                    if (active()) active()->ran(name, "gerufen: " + name);
                    else if (auto hook = routines::setNotAvailableHook({})) {
                        routines::setNotAvailableHook(hook);
                        hook(routines::notAvailableMessage(name));
                    }
                    return Value();
                });
    }
    // The test that runs (the stand-ins outlive a test when several run in one process).
    static CaseNavigationTest*& active() {
        static CaseNavigationTest* t = nullptr;
        return t;
    }
    static const std::vector<std::string>& programs() {
        static const std::vector<std::string> names{
            "KKBRIEF", "HTML_BRIEF", "WRITERBRIEF", "STAPELVEINGABE", "KUVERTDRUCK", "ADRESSBRIEF", "TERMINEINGABE",
            "SERIENEINGABE", "ARTIKELEINGABE", "FORMULARVERWALTUNG", "VERSEINGABE", "RECH3EINGABE", "RECH5EINGABE",
            "INDITEXT", "INDITEXT_2", "STAPELEINGABE", "ADRESSEINGABE", "AUFTRKONTROLLE", "TRAUERBRIEF", "RADIO",
            "DRFIRMA"};
        return names;
    }
    // A program called by name ran: a stand-in, or the not-available box of one not built yet.
    void ran(const std::string& name, const std::string& note) {
        boxes.push_back(note);
        if (programRan) programRan(name);
    }
    std::function<void(const std::string& name)> programRan;
    // What calling a program leaves in `boxes`: the not-available message, or the stand-in's note.
    static std::string said(const std::string& name) {
        return routines::pending(name) ? routines::notAvailableMessage(name) : "gerufen: " + name;
    }
    void TearDown() override {
        active() = nullptr;
        caseform::setStepRecorder(previousRecorder_);
        CaseFormTest::TearDown();
    }
    // Three cases 1001 to 1003; the form opened on the middle one.
    std::uint32_t threeCases() {
        openCases();
        addCase(1001, {{"NAME", Value("Müller")}, {"STRASSE", Value("Lindenweg 4")}});
        const auto rec = addCase(1002, {{"NAME", Value("Özdemir")}, {"ANSP_NAME", Value("Weber")}});
        addCase(1003, {{"NAME", Value("Weiß")}, {"ANSP_TELP", Value("0201 4711")}});
        settings().cPubAuf.set("  1002");
        return rec;
    }
    // Triples in the change log of the cases 1000 to 9999.
    std::uint32_t logCount() {
        const std::string log = "C:\\XOTR\\TTFL\\F00BEST.DBF";
        return os::exists(log) ? recordCount(log) : 0;
    }
    std::string shownNumber(CaseForm& f) { return entry(f, "AUFTRNR").editBuffer(); }
    void answerPrompt(const std::string& text) {
        gui::script::typeInto("111", text);
        gui::script::key(gk::Enter);
    }
    // A row of an order (insurance letter, order line) with one more field.
    static void addRow(table::Table& t, double number, const char* field, const Value& value) {
        t.appendBlank();
        t.put("AUFTRNR", Value(number));
        t.put(field, value);
        t.commit();
        t.unlockAll();
    }
    std::string join() {
        std::string s;
        for (const auto& x : steps) s += (s.empty() ? "" : " ") + x;
        steps.clear();
        return s;
    }

    std::vector<std::string> steps;

private:
    caseform::StepRecorder previousRecorder_;
};

TEST_F(CaseNavigationTest, EveryButtonRunsItsVariantOfTheSequence) {
    threeCases();
    openArea(2, "vv", "xvvauf");
    openArea(3, "auftr", "xaufauf");
    openArea(5, "vers", "xverskz");
    // Both template lists exist, so both template buttons do.
    std::filesystem::create_directories(os::resolvePath("C:\\XOTR\\F"));
    for (const char* list : {"C:\\XOTR\\F\\inditext.txt", "C:\\XOTR\\F\\inditextF.txt"})
        std::ofstream(os::resolvePath(list)) << "Brief.htm\r\n";
    auto o = openForm();
    CaseForm& f = *o.form;
    const std::map<char, std::string> variants{
        {'A', "lock gather commit track unlock action scatter"},
        {'B', "lock gather commit track unlock action commit unlock scatter"},
        {'C', "lock gather commit track action scatter snapshot"},
        {'T', "lock gather commit track action scatter snapshot title"},
        {'D', "lock gather commit track snapshot action"},
        {'E', "lock gather commit track unlock action focus-area unlock-all scatter snapshot"},
        {'F', "lock gather commit track unlock action focus-area unlock-all scatter"},
        {'G', "lock gather commit track unlock action unlock-current scatter snapshot"},
        {'H', "lock gather commit track unlock action unlock-all scatter snapshot"},
    };
    struct Case {
        const char* caption;
        char variant;
        std::function<void()> queue;
    } cases[] = {
        {"~Such", 'A', [this] { answerPrompt("1002"); }},
        {"~Neu", 'B', [] { gui::script::key(gk::Esc); }},
        {"|<<", 'C', {}}, {"<", 'T', {}}, {">", 'T', {}}, {">>|", 'C', {}},
        {"~EHE", 'D', [] { gui::script::close(); }}, {"~ANSP", 'D', {}},
        {"TFM", 'F', {}}, {"KK", 'H', {}}, {"Guth.AZA", 'G', {}},
        {"A-Konto", 'G', {}}, {"Stap-V", 'E', {}}, {"Kuvert", 'G', {}}, {"KuvKl", 'G', {}}, {"~Brief", 'F', {}},
        {"~Term", 'E', {}}, {"GH-Mittlg", 'G', {}}, {"Kuv.QVR", 'G', {}}, {"Ser~ie", 'E', {}}, {"~Leist", 'E', {}},
        {"For~m", 'E', {}}, {"~Vers", 'F', {}}, {"Rec~h", 'E', {}}, {"Au~fst", 'E', {}}, {"LO-Text", 'G', {}},
        {"LO-Form", 'G', {}}, {"Sta~pel", 'E', {}}, {"Adr", 'E', {}}, {"K~ont", 'E', {}},
        {"V", 'A', [this] { answerPrompt("Özdemir"); }}, {"S", 'A', [this] { answerPrompt("Linden"); }},
        {"A", 'A', [this] { answerPrompt("Weber"); }}, {"F", 'A', [this] { answerPrompt("4711"); }},
        {"KK-Trauer", 'A', {}}, {"TK", 'A', {}}, {"DK", 'A', {}}, {"ZA", 'A', {}}, {"ZD", 'A', {}},
    };
    EXPECT_EQ(std::size(cases), 39u);
    for (const auto& c : cases) {
        steps.clear();
        if (c.queue) c.queue();
        gui::PushButton* b = f.button(c.caption);
        ASSERT_NE(b, nullptr) << c.caption;
        b->disable();
        b->activate();
        EXPECT_EQ(join(), variants.at(c.variant)) << c.caption;
        EXPECT_TRUE(b->isEnabled()) << c.caption;  // the pressed button is enabled again
        gui::drainEvents();
        EXPECT_EQ(gui::script::remaining(), 0u) << c.caption;
    }
    // Every program behind the buttons was called by name; those not built yet said so.
    for (const auto& name : programs()) EXPECT_NE(std::find(boxes.begin(), boxes.end(), said(name)), boxes.end()) << name;
    caseform::close(f);
}

TEST_F(CaseNavigationTest, AnEditorsChangeCountsWithTheNextSaveOnlyWithoutANewSnapshot) {
    const auto rec = threeCases();
    auto o = openForm();
    CaseForm& f = *o.form;
    // In place of the editors, a change they would make to the case.
    programRan = [](const std::string& name) {
        table::Table& c = *table::areas().table(1);
        c.put("STATUSTEXT", Value(name));
        c.commit();
    };
    routines::setNotAvailableHook([this](const std::string& t) { ran(t.substr(t.rfind(' ') + 1), t); });
    for (const auto& [caption, recorded] : {std::pair{"~Vers", true}, {"Rec~h", false}}) {
        const auto before = recordCount("C:\\XOTR\\tbest");
        f.button(caption)->activate();
        // The next save: what the editor wrote is a change only when the snapshot was kept.
        gui::script::key(gk::Esc);
        f.button("~Such")->activate();
        EXPECT_EQ(recordCount("C:\\XOTR\\tbest") > before, recorded) << caption;
    }
    EXPECT_EQ(rTrim(stored("best", rec, "STATUSTEXT").str()), "RECH3EINGABE");
    caseform::close(f);
}

TEST_F(CaseNavigationTest, OccupancyFreeOwnAndOtherWorkstation) {
    openCases();
    const auto free = addCase(1001);
    const auto own = addCase(1002, {{"STERN", Value("3")}, {"NAME", Value("Eigen")}});
    const auto other = addCase(1003, {{"STERN", Value("5")}, {"NAME", Value("Fremd")}});
    settings().cPubAuf.set("  1001");
    auto o = openForm();
    CaseForm& f = *o.form;
    table::Table& t = *table::areas().table(1);
    struct Case {
        std::uint32_t rec;
        bool reload;
        const char* stern;
        const char* title;
        bool enabled;
    } cases[] = {
        {free, false, "3", " *3", true},  {own, true, "3", " *3", true},    {other, false, "5", " *5X", false},
        {other, true, "5", " *5X", false}, {free, true, "3", " *3", true},   {own, false, "3", " *3", true},
    };
    for (const auto& c : cases) {
        RAUS_AUS_AUFTRAG();
        EXPECT_DOUBLE_EQ(settings().nAufSperre.get(), 0);
        t.goTo(c.rec);
        entry(f, "NAME").setData("getippt");
        EXPECT_TRUE(REIN_IN_AUFTRAG(c.reload));
        EXPECT_EQ(stored("best", c.rec, "STERN").str(), c.stern) << c.rec;
        EXPECT_EQ(f.oDlg->title, std::string(kTitle) + c.title);
        EXPECT_EQ(entry(f, "NAME").isEnabled(), c.enabled);
        EXPECT_EQ(f.button("~Neu")->isEnabled(), c.enabled);
        EXPECT_EQ(f.button("~Neu")->cargo.strOr(), c.enabled ? "" : "disabled");
        EXPECT_EQ(f.button("TFM")->isEnabled(), c.enabled);
        EXPECT_EQ(f.button("ZD")->isEnabled(), c.enabled);
        EXPECT_EQ(f.button("~EHE")->isEnabled(), c.enabled);
        EXPECT_TRUE(f.button("V")->isEnabled());  // the search buttons always lead away
        EXPECT_TRUE(f.button("~Such")->isEnabled());
        EXPECT_FALSE(entry(f, "AUFTRNR").isEnabled());
        EXPECT_DOUBLE_EQ(settings().nAufSperre.get(), t.get("AUFTRNR").num());
        EXPECT_EQ(entry(f, "NAME").editBuffer() == "getippt", !c.reload);
        // Entering again is a no-op; another case while one is entered is refused.
        EXPECT_TRUE(REIN_IN_AUFTRAG());
        t.goTo(c.rec == free ? own : free);
        EXPECT_FALSE(REIN_IN_AUFTRAG());
        t.goTo(c.rec);
    }
    // Leaving the free case clears this workstation's marker; another's stays.
    RAUS_AUS_AUFTRAG();
    EXPECT_EQ(stored("best", own, "STERN").str(), " ");
    EXPECT_EQ(stored("best", other, "STERN").str(), "5");
    // Buttons another dialog added go with aBut.
    auto extra = gui::make<gui::PushButton>(gui::PartArgs{}, Value("Extra"));
    f.aButK.push_back(extra);
    t.goTo(other);
    REIN_IN_AUFTRAG();
    EXPECT_EQ(extra->cargo.strOr(), "disabled");
    RAUS_AUS_AUFTRAG();
    EXPECT_TRUE(extra->isEnabled());
    t.goTo(free);
    REIN_IN_AUFTRAG();
    caseform::close(f);
}

TEST_F(CaseNavigationTest, MovesAtTheEndsAndAwayFromAnUnnumberedCase) {
    openCases();
    addCase(1001, {{"NAME", Value("Erster")}});
    const auto last = addCase(1003, {{"NAME", Value("Letzter")}});
    settings().cPubAuf.set("  1001");
    auto o = openForm();
    CaseForm& f = *o.form;
    struct Case {
        const char* caption;
        const char* shown;
        const char* typed;
        bool stays;
    } cases[] = {{"<", "001001", "Anfang", true}, {"|<<", "001001", "Nochmal", true}, {">>|", "001003", "Ende", false},
                 {">", "001003", "Weiter", true}, {"|<<", "001001", nullptr, false}};
    for (const auto& c : cases) {
        if (c.typed) entry(f, "NAME").setData(c.typed);
        const auto before = logCount();
        f.button(c.caption)->activate();
        EXPECT_EQ(shownNumber(f), c.shown) << c.caption;
        // Saved and recorded before the move; the form shows the record it stands on then.
        if (c.typed) {
            EXPECT_EQ(logCount(), before + 3) << c.caption;
        }
        if (c.stays) {
            EXPECT_EQ(entry(f, "NAME").editBuffer(), c.typed);
        }
        EXPECT_EQ(rTrim(f.aData1.at(5).strOr()), entry(f, "NAME").editBuffer());  // the new snapshot
    }
    EXPECT_EQ(rTrim(stored("best", 1, "NAME").str()), "Ende");
    EXPECT_EQ(rTrim(stored("best", last, "NAME").str()), "Weiter");
    // A case numbered 0 is dropped when the form moves away from it.
    RAUS_AUS_AUFTRAG();
    const auto zero = addCase(0, {{"NAME", Value("Ohne")}});
    caseform::takeShownRecord(f);
    caseform::SCATTER(f.aEditControls);
    f.aData1 = SATZGET(1, zero);
    EXPECT_EQ(shownNumber(f), "000000");
    f.button(">")->activate();
    EXPECT_EQ(shownNumber(f), "001001");
    auto t = table::Table::open(os::resolvePath("C:\\XOTR\\best.dbf"), table::OpenMode::Shared);
    t->goTo(zero);
    EXPECT_TRUE(t->deleted());
    caseform::close(f);
}

TEST_F(CaseNavigationTest, NewCaseNumbersAreCheckedAndCopiesTravel) {
    threeCases();
    openArea(2, "vv", "xvvauf");
    openArea(3, "auftr", "xaufauf");
    settings().cSystem.set("1");
    auto o = openForm();
    CaseForm& f = *o.form;
    // Letters in the number, a number taken, one too long: asked again; then a foreign
    // office's number confirmed.
    for (const auto& [question, typed] :
         {std::pair{caseform::kNewNumber, "12ab"}, {caseform::kNewNumber, "1003"}, {caseform::kNumberTaken, "1000000"},
          {caseform::kNumberTooLong, "2001"}}) {
        gui::script::run([q = std::string(question)] {
            ASSERT_NE(gui::topModal(), nullptr);
            EXPECT_EQ(gui::topModal()->title, q);
        });
        answerPrompt(typed);
    }
    gui::script::answerMessageBox(gui::mb::ResYes);
    Value data = f.aData1;
    NEUVB(f.oDlg.get(), data, 350, 250);
    table::Table& t = *table::areas().table(1);
    EXPECT_DOUBLE_EQ(t.get("AUFTRNR").num(), 2001);
    EXPECT_EQ(rTrim(t.get("TODESURS").str()), "natürlicher Tod");
    EXPECT_EQ(rTrim(t.get("STAATSAN").str()), "deutsch");
    EXPECT_DOUBLE_EQ(data.at(1).num(), 2001);
    // The old case is free again, the new one this workstation's.
    EXPECT_EQ(stored("best", 2, "STERN").str(), " ");
    EXPECT_EQ(rTrim(t.get("STERN").str()), "3");
    EXPECT_DOUBLE_EQ(settings().nAufSperre.get(), 2001);
    EXPECT_FALSE(caseform::numberOfThisOffice(2001));  // third digit 2
    EXPECT_TRUE(caseform::numberOfThisOffice(1001));

    // "No" on a foreign number appends nothing.
    const auto count = t.lastRec();
    answerPrompt("2002");
    gui::script::answerMessageBox(gui::mb::ResNo);
    NEUVB(f.oDlg.get(), data, 350, 250);
    EXPECT_EQ(t.lastRec(), count);

    // "B 1001" copies case 1001 with its letters and lines and sends it whole.
    table::Table& vv = *table::areas().table(2);
    addRow(vv, 1001, "BB", Value("1"));
    addRow(*table::areas().table(3), 1001, "ZEILE", Value("01"));
    const auto sent = recordCount("C:\\XOTR\\tbest");
    answerPrompt("B 1001");
    answerPrompt("1010");
    NEUVB(f.oDlg.get(), data, 350, 250);
    EXPECT_DOUBLE_EQ(t.get("AUFTRNR").num(), 1010);
    EXPECT_EQ(rTrim(t.get("NAME").str()), "Müller");
    EXPECT_EQ(recordCount("C:\\XOTR\\tbest"), sent + 3);
    EXPECT_GE(recordCount("C:\\XOTR\\tvv"), 3u);
    EXPECT_GE(recordCount("C:\\XOTR\\tauftr"), 3u);
    int copiedLetters = 0;
    for (vv.goTop(); !vv.eof(); vv.skip(1)) copiedLetters += vv.get("AUFTRNR").num() == 1010;
    EXPECT_EQ(copiedLetters, 1);
    caseform::close(f);
}

TEST_F(CaseNavigationTest, ANewCaseStartsBlankAndTheOldOneKeepsWhatWasTyped) {
    threeCases();
    settings().cSystem.set("1");
    auto o = openForm();
    CaseForm& f = *o.form;
    ASSERT_EQ(shownNumber(f), "001002");
    // Typed into case 1002 and not saved yet, then "~Neu" with a number of this office.
    gui::script::run([&] {
        entry(f, "NAME").setData("Özdemir-Kaya");
        entry(f, "STRASSE").setData("Neue Straße 1");
    });
    gui::script::activate("Neu");
    answerPrompt("1010");
    gui::script::run([&] {
        // The form shows the new case: blank but for its number and the two defaults.
        EXPECT_EQ(shownNumber(f), "001010");
        EXPECT_EQ(entry(f, "NAME").editBuffer(), "");
        EXPECT_EQ(entry(f, "STRASSE").editBuffer(), "");
        EXPECT_EQ(rTrim(entry(f, "TODESURS").editBuffer()), "natürlicher Tod");
        EXPECT_EQ(rTrim(entry(f, "STAATSAN").editBuffer()), "deutsch");
    });
    gui::script::run([&] { entry(f, "NAME").setData("Neumann"); });
    gui::script::close();
    gui::script::answerMessageBox(gui::mb::ResNo);
    boxes.clear();
    caseform::runLoop(f);
    caseform::close(f);
    EXPECT_EQ(gui::script::remaining(), 0u);
    // No refusal of the old number on the way.
    for (const auto& b : boxes) EXPECT_EQ(b.find("hat schon ein anderer Auftrag"), std::string::npos) << b;
    auto cases = table::Table::open(os::resolvePath("C:\\XOTR\\best.dbf"), table::OpenMode::Shared);
    EXPECT_EQ(liveRows(*cases, 1010), 1);
    EXPECT_EQ(liveRows(*cases, 1002), 1);
    for (cases->goTop(); !cases->eof(); cases->skip(1)) {
        const double n = cases->get("AUFTRNR").num();
        if (n == 1002) {
            EXPECT_EQ(rTrim(cases->get("NAME").str()), "Özdemir-Kaya");
            EXPECT_EQ(rTrim(cases->get("STRASSE").str()), "Neue Straße 1");
            EXPECT_EQ(rTrim(cases->get("ANSP_NAME").str()), "Weber");
        }
        if (n == 1010) {
            EXPECT_EQ(rTrim(cases->get("NAME").str()), "Neumann");
            EXPECT_EQ(rTrim(cases->get("STRASSE").str()), "");
            EXPECT_EQ(rTrim(cases->get("ANSP_NAME").str()), "");
            EXPECT_EQ(rTrim(cases->get("TODESURS").str()), "natürlicher Tod");
            EXPECT_EQ(rTrim(cases->get("STAATSAN").str()), "deutsch");
        }
    }
}

TEST_F(CaseNavigationTest, AnEmptyCaseTableShowsNoCaseUntilTheFirstIsCreated) {
    openCases();
    settings().cSystem.set("1");
    gui::script::run([&] {
        CaseForm* f = caseform::currentForm();
        ASSERT_NE(f, nullptr);
        EXPECT_TRUE(f->noCase);
        for (const auto& c : f->aEditControls) EXPECT_FALSE(c->isEnabled()) << c->cargo.strOr();
        EXPECT_EQ(entry(*f, "STATUSTEXT").editBuffer(), caseform::kNoCaseYet);
        EXPECT_EQ(gui::focusPart(), f->button("~Neu"));
    });
    gui::script::activate("Neu");
    answerPrompt("1001");
    gui::script::run([&] {
        CaseForm* f = caseform::currentForm();
        ASSERT_NE(f, nullptr);
        EXPECT_FALSE(f->noCase);
        EXPECT_TRUE(entry(*f, "NAME").isEnabled());
        EXPECT_FALSE(entry(*f, "AUFTRNR").isEnabled());
        EXPECT_EQ(entry(*f, "STATUSTEXT").editBuffer(), "");
        entry(*f, "NAME").setData("Erster");
    });
    gui::script::close();
    gui::script::answerMessageBox(gui::mb::ResNo);
    BEST4P(kTitle);
    EXPECT_EQ(gui::script::remaining(), 0u);
    EXPECT_EQ(recordCount("C:\\XOTR\\best"), 1u);
    EXPECT_DOUBLE_EQ(stored("best", 1, "AUFTRNR").num(), 1001);
    EXPECT_EQ(rTrim(stored("best", 1, "NAME").str()), "Erster");
    EXPECT_EQ(rTrim(stored("best", 1, "STATUSTEXT").str()), "");
}

// Both ways to a new case, "~Neu" with a number and the copy of a case ("B 1001" and then the
// number), ask the one question whether the number is free: taken, or carried by letters or
// lines of a case deleted without them, each is asked for again with the reason.
TEST_F(CaseNavigationTest, ANumberThatLettersOrLinesOfADeletedCaseStillCarryIsRefused) {
    for (const bool copy : {false, true}) {
        SCOPED_TRACE(copy ? "Kopie" : "Neu");
        // Each way starts on empty tables.
        emptyCaseTables();
        threeCases();
        table::Table& vv = openArea(2, "vv", "xvvauf");
        table::Table& lines = openArea(3, "auftr", "xaufauf");
        settings().cSystem.set("1");
        // Case 1500 was deleted without its letters, 1600 without its lines; 1700's lines are
        // deleted with it.
        addRow(vv, 1500, "BB", Value("1"));
        addRow(lines, 1600, "ZEILE", Value("01"));
        addRow(lines, 1700, "ZEILE", Value("01"));
        lines.addLock(lines.recNo());
        lines.deleteRecord();
        lines.commit();
        lines.unlockAll();
        table::areas().select(1);
        auto o = openForm();
        CaseForm& f = *o.form;
        struct Step {
            const char* typed;
            const char* askedNext;
        } steps[] = {
            {"1001", "Schon belegt! Neue Auftrag-Nr. :"},
            {"1500", "Zur Nr. 1500 gibt es noch Versicherungsschreiben/Zahlungen! Neue Auftrag-Nr. :"},
            {"1600", "Zur Nr. 1600 gibt es noch Rechnungszeilen! Neue Auftrag-Nr. :"},
            {"1700", nullptr},
        };
        gui::script::run([] { EXPECT_EQ(gui::topModal()->title, caseform::kNewNumber); });
        if (copy) answerPrompt("B 1001");
        for (const Step& s : steps) {
            answerPrompt(s.typed);
            if (s.askedNext)
                gui::script::run([q = std::string(s.askedNext)] {
                    ASSERT_NE(gui::topModal(), nullptr);
                    EXPECT_EQ(gui::topModal()->title, q);
                });
        }
        Value data = f.aData1;
        NEUVB(f.oDlg.get(), data, 350, 250);
        EXPECT_EQ(gui::script::remaining(), 0u);
        table::Table& t = *table::areas().table(1);
        EXPECT_DOUBLE_EQ(t.get("AUFTRNR").num(), 1700);
        EXPECT_EQ(liveRows(t, 1500), 0);
        EXPECT_EQ(liveRows(t, 1600), 0);
        EXPECT_EQ(liveRows(vv, 1700), 0);
        caseform::close(f);
        table::areas().closeAll();
    }
}

TEST_F(CaseNavigationTest, TwoWorkstationsCreatingOneNumberOneIsRefused) {
    threeCases();
    auto o = openForm();
    CaseForm& f = *o.form;
    // The other workstation appends 1500 after this one found the number free.
    routines::setNotAvailableHook({});
    settings().cSystem.set("1");
    gui::script::typeInto("111", "1500");
    gui::script::run([&] {
        auto other = table::Table::open(os::resolvePath("C:\\XOTR\\best.dbf"), table::OpenMode::Shared);
        other->appendBlank();
        other->put("AUFTRNR", Value(1500));
        other->commit();
        other->close();
    });
    gui::script::key(gk::Enter);
    gui::script::answerMessageBox(gui::mb::ResOk);  // "Schon belegt!"
    Value data = f.aData1;
    NEUVB(f.oDlg.get(), data, 350, 250);
    // Only the other workstation's case carries the number; this one's append was taken back.
    auto t = table::Table::open(os::resolvePath("C:\\XOTR\\best.dbf"), table::OpenMode::Shared);
    EXPECT_EQ(liveRows(*t, 1500), 1);
    EXPECT_EQ(t->lastRec(), 5u);
    caseform::close(f);
}

TEST_F(CaseNavigationTest, SearchByNumberAndWordWithThePrefillOfTheButton) {
    threeCases();
    auto o = openForm();
    CaseForm& f = *o.form;
    struct Case {
        const char* button;
        const char* typed;
        const char* shown;
    } cases[] = {
        {"~Such", "1003", "001003"},      {"V", "müller", "001001"},  {"A", "Web", "001002"},
        {"F", "4711", "001003"},          {"S", "linden", "001001"},  {"~Such", "9999", "001001"},
    };
    for (const auto& c : cases) {
        gui::script::run([&] {
            auto* sle = dynamic_cast<gui::Sle*>(gui::script::find("111"));
            ASSERT_NE(sle, nullptr);
            const std::string button = c.button;
            EXPECT_EQ(sle->editBuffer(), button == "~Such" ? "" : button + "_") << c.button;
        });
        answerPrompt(c.typed);
        if (std::string(c.typed) == "9999") gui::script::answerMessageBox(gui::mb::ResOk);
        f.button(c.button)->activate();
        EXPECT_EQ(shownNumber(f), c.shown) << c.typed;
        EXPECT_DOUBLE_EQ(f.aData1.at(1).num(), val(c.shown).value);
    }
    EXPECT_EQ(gui::script::remaining(), 0u);  // the not-found box was shown and answered
    // A word several cases share: the list of them, one chosen; Esc in the list stays put.
    answerPrompt("V E");
    gui::script::dblClick("LISTE", 2);
    f.button("~Such")->activate();
    EXPECT_EQ(shownNumber(f), "001002");
    answerPrompt("V E");
    gui::script::key(gk::Esc);
    f.button("~Such")->activate();
    EXPECT_EQ(shownNumber(f), "001002");
    EXPECT_EQ(gui::script::remaining(), 0u);
    caseform::close(f);

    // Pre-need contracts are keyed with zeros.
    openCases("vbest", "xvauftrn");
    addCase(700001);
    addCase(700002);
    auto p = openForm();
    answerPrompt("700002");
    p.form->button("~Such")->activate();
    EXPECT_EQ(shownNumber(*p.form), "700002");
    caseform::close(*p.form);
}

TEST_F(CaseNavigationTest, LookupsOfPlaceOfDeathCrematoriumAndCemetery) {
    openCases();
    addCase(1001, {{"STRASSE", Value("Lindenweg 4")}, {"PLZ_ORT", Value("46325 Borken")}, {"BUSKOMM", Value("alt")}});
    table::Table& v = openArea(5, "vers", "xverskz");
    for (const auto& [code, name, street, town] :
         {std::tuple{"FH1", "Friedhof Süd", "Am Feld 1", "46325 Borken"}, {"KH1", "St. Anna", "Ring 2", "46325 Borken"},
          {"KRE1", "Krematorium Nord", "Weg 3", "Dülmen"}}) {
        v.appendBlank();
        v.put("VERSKZ", Value(code));
        v.put("NAME1", Value(name));
        v.put("STRASSE", Value(street));
        v.put("PLZ_ORT", Value(town));
        v.commit();
        v.unlockAll();
    }
    settings().cPubAuf.set("  1001");
    auto o = openForm();
    CaseForm& f = *o.form;
    // "w": died at home; the focus goes to the first place-of-death line.
    entry(f, "KZWO").setData("w");
    caseform::placeOfDeathKindLeft(f);
    EXPECT_EQ(entry(f, "VERST_IN1").editBuffer(), "zu Hause");
    EXPECT_EQ(entry(f, "VERST_IN2").editBuffer(), "Lindenweg 4");
    EXPECT_EQ(entry(f, "VERST_IN3").editBuffer(), "46325 Borken");
    EXPECT_EQ(gui::focusPart(), &entry(f, "VERST_IN1"));
    // The hospital by its code.
    // Each lookup stores the key its entry shows and sends it to the other offices at once
    // (the result it shows goes with the form's save).
    auto sent = recordCount("C:\\XOTR\\tbest");
    entry(f, "VERST_KZ").setData("kh1");
    gui::script::key(gk::Enter);
    f.button("~Kennz:")->activate();
    EXPECT_EQ(recordCount("C:\\XOTR\\tbest"), sent + 3);
    EXPECT_EQ(entry(f, "VERST_KZ").editBuffer(), "KH1");
    EXPECT_EQ(entry(f, "VERST_IN1").editBuffer(), "St. Anna");
    // A cancelled lookup keeps what the entries show.
    gui::script::key(gk::Esc);
    f.button("~Kennz:")->activate();
    EXPECT_EQ(entry(f, "VERST_IN1").editBuffer(), "St. Anna");
    // A code that is not there: the list stands behind the last address, and taking that
    // position takes nothing.
    entry(f, "VERST_KZ").setData("xx9");
    gui::script::key(gk::Enter);
    f.button("~Kennz:")->activate();
    EXPECT_EQ(entry(f, "VERST_IN1").editBuffer(), "St. Anna");
    EXPECT_EQ(entry(f, "VERST_KZ").editBuffer(), "xx9");
    // A crematorium picked from a name search takes the town.
    sent = recordCount("C:\\XOTR\\tbest");
    entry(f, "BUSKOMM").setData("krematorium");
    gui::script::key(gk::Enter);
    f.button("KRE")->activate();
    EXPECT_EQ(recordCount("C:\\XOTR\\tbest"), sent + 3);
    EXPECT_EQ(entry(f, "BUSKOMM").editBuffer(), "Dülmen");
    // An empty crematorium entry starts at the first "KRE" code.
    entry(f, "BUSKOMM").setData("");
    gui::script::run([] {
        auto* list = dynamic_cast<gui::ListBox*>(gui::script::find("LISTE"));
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->markedText().substr(0, 4), "KRE1");
    });
    gui::script::key(gk::Esc);
    f.button("KRE")->activate();
    // A cemetery: name, blank, town without the postal code.
    gui::script::key(gk::Enter);
    f.button("Friedhof")->activate();
    EXPECT_EQ(entry(f, "BEIFRIED").editBuffer(), "Friedhof Süd Borken");
    EXPECT_EQ(gui::focusPart(), &entry(f, "BEIFRIED"));
    // Each lookup released the case again.
    EXPECT_TRUE(lockFree("best", 1));
    caseform::close(f);
}

TEST_F(CaseNavigationTest, QuitQuestionFromEveryWayOut) {
    threeCases();
    struct Case {
        std::function<void()> queue;
        int answer;
        bool closes;
    } cases[] = {
        {[] { gui::script::key(gk::Esc); }, gui::mb::ResCancel, false},
        {[] { gui::script::key(gk::fn(10)); }, gui::mb::ResNo, true},
        {[] { gui::script::activate("Ende"); }, gui::mb::ResNo, true},
        {[] { gui::script::close(); }, gui::mb::ResNo, true},
        {[] { gui::script::close(); }, gui::mb::ResCancel, false},
    };
    for (const auto& c : cases) {
        auto o = openForm();
        CaseForm& f = *o.form;
        boxes.clear();
        c.queue();
        gui::script::answerMessageBox(c.answer);
        if (!c.closes) gui::script::run([&] { gui::postEvent(gui::ev::Close, Value(1), {}, f.oDlg.get()); });
        caseform::runLoop(f);
        EXPECT_EQ(gui::script::remaining(), 0u);
        caseform::close(f);
    }
    // Yes saves the case and ends the program with every table closed.
    auto o = openForm();
    CaseForm& f = *o.form;
    entry(f, "NAME").setData("Zuletzt");
    gui::script::key(gk::Esc);
    gui::script::answerMessageBox(gui::mb::ResYes);
    os::ProgramEndCapture capture;
    EXPECT_THROW(caseform::runLoop(f), os::ProgramEnded);
    EXPECT_EQ(capture.calls(), 1);
    EXPECT_EQ(table::areas().table(1), nullptr);
    EXPECT_EQ(rTrim(stored("best", 2, "NAME").str()), "Zuletzt");
    EXPECT_EQ(stored("best", 2, "STERN").str(), " ");
    EXPECT_EQ(settingsField("PUBAUF"), "  1002");
    EXPECT_EQ(recordCount("C:\\XOTR\\tbest"), 3u);
    caseform::setCurrentForm(nullptr);
    f.oDlg->setModalState(1);
    f.area->cargo = Value();
    f.oDlg->destroy();
}

TEST_F(CaseNavigationTest, KeysOfTheLoop) {
    openCases();
    const auto rec = addCase(1001, {{"NAME", Value("Frei")}});
    const auto held = addCase(1002, {{"STERN", Value("5")}});
    settings().cPubAuf.set("  1001");
    auto o = openForm();
    CaseForm& f = *o.form;
    // Alt+F7 frees the case without writing the entries back.
    entry(f, "NAME").setData("ungesichert");
    gui::script::keyTo("NAME", gk::Alt + gk::fn(7));
    // Alt+R: the statistics page, then its save and a reload; the case is not held after it.
    gui::script::keyTo("NAME", gk::alt('R'));
    gui::script::run([&] {
        EXPECT_EQ(stored("best", rec, "STERN").str(), " ");
        EXPECT_TRUE(lockFree("best", rec));
        EXPECT_EQ(rTrim(stored("best", rec, "NAME").str()), "ungesichert");
    });
    // PgDn presses ">"; on the held case Alt+E/K/V/H/F/P/O press nothing.
    gui::script::keyTo("NAME", gk::PgDn);
    for (char c : std::string("EKVHFPO")) gui::script::keyTo("NAME", gk::alt(c));
    gui::script::run([&] {
        EXPECT_EQ(shownNumber(f), "001002");
        EXPECT_TRUE(f.heldElsewhere);
    });
    gui::script::key(gk::Ctrl + gk::Shift + gk::Down);
    // Alt+F7 on the held case takes only this workstation's marker: the holder's stays.
    gui::script::keyTo("NAME", gk::Alt + gk::fn(7));
    // Alt+R on the held case: the statistics page is refused, nothing of it is written.
    gui::script::keyTo("NAME", gk::alt('R'));
    gui::script::answerMessageBox(gui::mb::ResOk);
    gui::script::run([&] { EXPECT_EQ(stored("best", held, "STERN").str(), "5"); });
    gui::script::close();
    gui::script::answerMessageBox(gui::mb::ResNo);
    boxes.clear();
    const std::string survey = stored("best", held, "SONST1").str() + stored("best", held, "SONST2").str();
    caseform::runLoop(f);
    // Only the statistics page of the free case was asked for: no editor and no page on the held case.
    EXPECT_EQ(boxes, std::vector<std::string>{said("RADIO")});
    EXPECT_EQ(stored("best", held, "STERN").str(), "5");
    EXPECT_EQ(stored("best", held, "SONST1").str() + stored("best", held, "SONST2").str(), survey);
    caseform::close(f);
    EXPECT_EQ(stored("best", held, "STERN").str(), "5");
}

// Alt+N presses "~Neu" through the form's loop, which then hands the key on to the control it was
// typed into, as every key; the button's own access letter must not press it a second time.
TEST_F(CaseNavigationTest, AltNPressesNeuOnceThoughItsControlGetsTheKeyToo) {
    openCases();
    addCase(1001, {{"NAME", Value("Frei")}});
    settings().cPubAuf.set("  1001");
    auto o = openForm();
    CaseForm& f = *o.form;
    // The form is the window in front: there Qt runs a button's access letter.
    f.oDlg->widget()->activateWindow();
    QCoreApplication::processEvents();
    steps.clear();
    gui::script::keyTo("NAME", gk::alt('N'));
    gui::script::key(gk::Esc);  // the prompt for the new number, left
    // A click Qt began on "~Neu" has come before the form is closed.
    gui::script::run([&] { qvrx::testing::settleClicks(*f.button("~Neu")); });
    gui::script::close();
    gui::script::answerMessageBox(gui::mb::ResNo);
    caseform::runLoop(f);
    EXPECT_EQ(std::count(steps.begin(), steps.end(), std::string("action")), 1) << join();
    caseform::close(f);
}

TEST_F(CaseNavigationTest, ButtonGeometryOnTwoDesktops) {
    struct Case {
        int w, h;
        const char* caption;
        gui::Point pos;
        gui::Size size;
    } cases[] = {
        // Rows at 5 + (20 - r) x 26.75 on 800x600 and at 6 + (20 - r) x 34.35 on 1024x768
        // (the drawing area less 10, 5 and a field's 20 in layout constants, over 20 steps).
        {800, 600, "TFM", {430, 85}, {50, 20}},     {800, 600, "K~ont", {730, 32}, {50, 20}},
        {800, 600, "V", {5, 487}, {20, 20}},        {800, 600, "~Such", {200, 540}, {40, 20}},
        {1024, 768, "TFM", {550, 109}, {64, 25}},   {1024, 768, "F", {320, 693}, {26, 25}},
        {1024, 768, "V", {5, 624}, {26, 25}},       {1024, 768, "Ende", {934, 693}, {51, 25}},
    };
    // Only the second template list exists: its button takes the block's free place at 580.
    std::filesystem::create_directories(os::resolvePath("C:\\XOTR\\F"));
    std::ofstream(os::resolvePath("C:\\XOTR\\F\\inditextF.txt")) << "Formular.htm\r\n";
    for (const auto& c : cases) {
        gui::desktop().overrideSize({c.w, c.h});
        EUROV();
        table::areas().closeAll();
        openCases();
        if (table::areas().table(1)->lastRec() == 0) addCase(1001);
        auto o = openForm();
        gui::PushButton* b = o.form->button(c.caption);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->currentPos(), c.pos) << c.caption << " " << c.w;
        EXPECT_EQ(b->currentSize(), c.size) << c.caption << " " << c.w;
        EXPECT_EQ(o.form->button("LO-Text"), nullptr);
        ASSERT_NE(o.form->button("LO-Form"), nullptr);
        if (c.w == 800) {
            EXPECT_EQ(o.form->button("LO-Form")->currentPos(), (gui::Point{580, 32}));
        }
        if (c.w == 1024 && std::string(c.caption) == "TFM") {
            auto& status = entry(*o.form, "STATUSTEXT");
            EXPECT_EQ(status.currentPos().y, 6);
            EXPECT_EQ(status.currentSize().w, 370);
        }
        caseform::close(*o.form);
    }
}

TEST_F(CaseNavigationTest, DeletingACaseWithOrWithoutItsLettersAndLines) {
    threeCases();
    table::Table& vv = openArea(2, "vv", "xvvauf");
    table::Table& lines = openArea(3, "auftr", "xaufauf");
    for (double n : {1001.0, 1002.0, 1003.0}) {
        addRow(vv, n, "BB", Value("1"));
        addRow(lines, n, "ZEILE", Value("01"));
    }
    // A change of case 1002 still waits for the other offices.
    saveLikeForm(1, 2, {{"NAME", Value("Geändert")}});
    table::Table& t = *table::areas().table(1);
    struct Case {
        double number;
        int answer;
        bool caseGone, rowsGone;
    } cases[] = {{1003, gui::mb::ResCancel, false, false}, {1002, gui::mb::ResYes, true, true},
                 {1001, gui::mb::ResNo, true, false}};
    for (const auto& c : cases) {
        t.seek(Value(caseform::orderKey(c.number)));
        const auto rec = t.recNo();
        gui::script::answerMessageBox(c.answer);
        EXPECT_EQ(LOESCHEN(nullptr, c.number), c.answer);
        EXPECT_EQ(t.recNo(), rec);  // the deleted record stays current
        auto probe = table::Table::open(os::resolvePath("C:\\XOTR\\best.dbf"), table::OpenMode::Shared);
        probe->goTo(rec);
        EXPECT_EQ(probe->deleted(), c.caseGone) << c.number;
        const int rows = liveRows(*table::areas().table(2), c.number) + liveRows(*table::areas().table(3), c.number);
        EXPECT_EQ(rows, c.rowsGone ? 0 : 2) << c.number;
    }
    // The pending change of 1002 stays and goes out first; then the offices get the deletion mark
    // of each deleted case, which their check run acts on, and for 1002 (with its letters and
    // lines) the letter's deletion mark and its lines' section sent empty.
    const auto triples = records("C:\\XOTR\\tbest");
    ASSERT_EQ(triples.size(), 9u);
    const std::size_t name = std::size_t(t.fieldPos("NAME") - 1);
    EXPECT_EQ(rTrim(triples[1][name].str()), "Geändert");
    for (std::size_t i : {4u, 7u}) EXPECT_EQ(triples[i][name].str().substr(0, 1), "#");
    EXPECT_EQ(triples[4][0].num(), 1002);
    EXPECT_EQ(triples[7][0].num(), 1001);
    const auto letters = records("C:\\XOTR\\tvv");
    ASSERT_EQ(letters.size(), 3u);
    EXPECT_EQ(letters[1][0].num(), 1002);
    EXPECT_EQ(letters[1][std::size_t(table::areas().table(2)->fieldPos("KENNZAB") - 1)].str(), "#");
    const auto lineSends = records("C:\\XOTR\\tauftr");
    ASSERT_EQ(lineSends.size(), 6u);  // the emptied section, then the end of block
    EXPECT_EQ(lineSends[1][0].num(), 1002);
    EXPECT_EQ(lineSends[4][0].num(), 0);
}

// Another workstation holds the case itself: the deletion waits for it in SATZSP's box before its
// write step begins, holding nothing of the order meanwhile (another workstation may save a
// letter of it), and goes on whole once the case is free.
TEST_F(CaseNavigationTest, ACaseHeldElsewhereIsWaitedForBeforeTheDeletionsStepBegins) {
    threeCases();
    table::Table& vv = openArea(2, "vv", "xvvauf");
    table::Table& lines = openArea(3, "auftr", "xaufauf");
    addRow(vv, 1003, "BB", Value("1"));
    addRow(lines, 1003, "ZEILE", Value("01"));
    table::areas().select(1);
    table::Table& t = *table::areas().table(1);
    ASSERT_TRUE(t.seek(Value(caseform::orderKey(1003))));
    const auto rec = t.recNo();
    auto holder = std::make_unique<testing::OtherProcess>(os::resolvePath("C:\\XOTR\\best.dbf"),
                                                          os::lockmap::recordByte(rec));
    ASSERT_TRUE(holder->locked());
    bool stepOpen = true, letterFree = false, lineFree = false;
    gui::script::answerMessageBox(gui::mb::ResYes);  // the whole case
    gui::script::run([&] {
        // SATZSP's box stands: no step is open, nothing of the order is held here.
        stepOpen = table::WriteStep::active();
        letterFree = lockFree("vv", 1);
        lineFree = lockFree("auftr", 1);
        holder.reset();
    });
    gui::script::key(term::gkey::Enter);
    t.goTo(rec);
    EXPECT_EQ(LOESCHEN(nullptr, 1003), gui::mb::ResYes);
    EXPECT_FALSE(stepOpen);
    EXPECT_TRUE(letterFree);
    EXPECT_TRUE(lineFree);
    EXPECT_EQ(liveRows(t, 1003), 0);
    EXPECT_EQ(liveRows(vv, 1003), 0);
    EXPECT_EQ(liveRows(lines, 1003), 0);
}

// The whole-case deletion given up inside its step: another workstation takes a transfer table
// alone once the step has begun writing (the letters' before the second letter's deletion is
// sent, or the cases' before the case's), past the bound. The deletion is taken back whole, and
// every lock it took for its step goes with it: the case's, its letters' and its lines' records
// are free at once for a second workstation (one attempt each, nothing waited for, nothing
// refused), while the form stays on the case, which stays marked as this workstation's.
TEST_F(CaseNavigationTest, ADeletionGivenUpInsideItsStepLeavesTheCaseItsLettersAndLinesFree) {
    threeCases();
    table::Table& vv = openArea(2, "vv", "xvvauf");
    table::Table& lines = openArea(3, "auftr", "xaufauf");
    addRow(vv, 1003, "BB", Value("1"));
    const std::uint32_t letter = vv.recNo();
    addRow(vv, 1003, "BB", Value("2"));
    addRow(lines, 1003, "ZEILE", Value("01"));
    const std::uint32_t line = lines.recNo();
    makeTransferTables();
    settings().cPubAuf.set("  1003");
    auto o = openForm();
    CaseForm& f = *o.form;
    table::Table& t = *table::areas().table(1);
    const std::uint32_t rec = t.recNo();
    ASSERT_EQ(t.get("AUFTRNR").num(), 1003);
    ASSERT_EQ(stored("best", rec, "STERN").str(), "3");
    std::vector<std::string> told;
    const data::GaveUpTeller previous = data::setGaveUpTeller([&told](const std::string& text) { told.push_back(text); });
    // Called as Ctrl+Del calls it, by a routine whose frame tells a give-up it did not catch.
    routines::add("LOESCHTEST", [&f](Args&) { return Value(double(LOESCHEN(f.oDlg.get(), 1003))); });
    for (const char* held : {"tvv", "tbest"}) {
        SCOPED_TRACE(held);
        told.clear();
        {
            testing::HeldAtFirstWriteOfAStep other(os::resolvePath(std::string("C:\\XOTR\\") + held + ".dbf"));
            gui::script::answerMessageBox(gui::mb::ResYes);  // the whole case
            const Value result = routines::call("LOESCHTEST");
            EXPECT_TRUE(other.held());
            EXPECT_EQ(result.numOr(0), gui::mb::ResCancel);
        }
        // Told as the text-mode deletion tells it: the case was not deleted and stands whole; no
        // word of letters "not saved".
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told.front().rfind("Der Auftrag 1003 wurde nicht gelöscht; er steht mit seinen Briefen und Zeilen "
                                     "wie zuvor. ",
                                     0),
                  0u)
            << told.front();
        EXPECT_EQ(told.front().find("nicht gespeichert"), std::string::npos) << told.front();
        EXPECT_FALSE(table::WriteStep::active());
        // Free at once for another workstation, and nothing of the case deleted.
        EXPECT_TRUE(lockFree("best", rec));
        EXPECT_TRUE(lockFree("vv", letter));
        EXPECT_TRUE(lockFree("vv", letter + 1));
        EXPECT_TRUE(lockFree("auftr", line));
        EXPECT_EQ(liveRows(t, 1003), 1);
        EXPECT_EQ(liveRows(vv, 1003), 2);
        EXPECT_EQ(liveRows(lines, 1003), 1);
        // The form is still on the case, marked as this workstation's.
        t.goTo(rec);
        EXPECT_EQ(stored("best", rec, "STERN").str(), "3");
        EXPECT_EQ(shownNumber(f), "001003");
    }
    data::setGaveUpTeller(previous);
    caseform::close(f);
}

// A text-mode letter mask on another workstation holds the claim of a new letter (a record marked
// deleted, carrying the order number): the case is not deleted under it, nor anything of it half
// way, and the user is told. Once the mask is closed the case goes with its letters and lines.
TEST_F(CaseNavigationTest, AClaimedLetterHeldElsewhereKeepsTheWholeCase) {
    threeCases();
    table::Table& vv = openArea(2, "vv", "xvvauf");
    table::Table& lines = openArea(3, "auftr", "xaufauf");
    addRow(vv, 1003, "BB", Value("1"));
    addRow(lines, 1003, "ZEILE", Value("01"));
    addRow(vv, 1003, "BB", Value("02"));
    const std::uint32_t claim = vv.recNo();
    vv.lock(claim);
    vv.deleteRecord();
    vv.commit();
    vv.unlockAll();
    table::Table& t = *table::areas().table(1);
    ASSERT_TRUE(t.seek(Value(caseform::orderKey(1003))));
    const auto rec = t.recNo();
    std::vector<std::string> told;
    const auto previous = term::setBoxWatcher([&](const term::ShownBox& b) { told.push_back(b.text); });
    {
        testing::OtherProcess mask(os::resolvePath("C:\\XOTR\\vv.dbf"), os::lockmap::recordByte(claim));
        ASSERT_TRUE(mask.locked());
        gui::script::answerMessageBox(gui::mb::ResYes);  // the whole case
        gui::script::answerMessageBox(gui::mb::ResOk);   // the refusal
        EXPECT_EQ(LOESCHEN(nullptr, 1003), gui::mb::ResCancel);
        EXPECT_EQ(liveRows(t, 1003), 1);
        EXPECT_EQ(liveRows(vv, 1003), 1);
        EXPECT_EQ(liveRows(lines, 1003), 1);
        // Nothing of the order stays locked by this workstation.
        EXPECT_TRUE(lockFree("vv", 1));
        EXPECT_TRUE(lockFree("auftr", 1));
    }
    term::setBoxWatcher(previous);
    ASSERT_EQ(told.size(), 2u);
    EXPECT_NE(told[1].find("an einem anderen Arbeitsplatz bearbeitet"), std::string::npos) << told[1];
    gui::script::answerMessageBox(gui::mb::ResYes);
    t.goTo(rec);
    EXPECT_EQ(LOESCHEN(nullptr, 1003), gui::mb::ResYes);
    EXPECT_EQ(liveRows(t, 1003), 0);
    EXPECT_EQ(liveRows(vv, 1003), 0);
    EXPECT_EQ(liveRows(lines, 1003), 0);
}

TEST_F(CaseNavigationTest, SpouseDialogOkWritesAndUnlocksCloseKeepsTheLock) {
    threeCases();
    auto o = openForm();
    CaseForm& f = *o.form;
    entry(f, "STRASSE").setData("Neue Straße 1");
    // Without a spouse yet the dialog starts from the deceased; closing it writes nothing and
    // leaves the case locked.
    gui::script::run([] {
        auto* street = dynamic_cast<gui::Sle*>(gui::script::find("EH_STR"));
        ASSERT_NE(street, nullptr);
        EXPECT_EQ(street->editBuffer(), "Neue Straße 1");
    });
    gui::script::close();
    f.button("~EHE")->activate();
    EXPECT_TRUE(rTrim(stored("best", 2, "EH_NAME").str()).empty());
    EXPECT_FALSE(lockFree("best", 2));
    EXPECT_EQ(gui::focusPart(), f.childFromName(ID_SLE_PRIMKEY));
    // "OK" writes the seven fields and releases the lock.
    gui::script::typeInto("EH_VNAME", "Erna");
    gui::script::typeInto("EH_GEBD", "02.03.1940");
    gui::script::activate("OK");
    f.button("~EHE")->activate();
    EXPECT_EQ(rTrim(stored("best", 2, "EH_VNAME").str()), "Erna");
    EXPECT_EQ(rTrim(stored("best", 2, "EH_STR").str()), "Neue Straße 1");
    EXPECT_EQ(stored("best", 2, "EH_GEBD").date(), makeDate(1940, 3, 2));
    EXPECT_TRUE(lockFree("best", 2));
    // The client copy.
    entry(f, "NAME").setData("Özdemir-Kaya");
    f.button("~ANSP")->activate();
    EXPECT_EQ(entry(f, "ANSP_NAME").editBuffer(), "Özdemir-Kaya");
    EXPECT_EQ(entry(f, "ANSP_STR").editBuffer(), "Neue Straße 1");
    caseform::close(f);
    EXPECT_TRUE(lockFree("best", 2));
}


TEST_F(CaseNavigationTest, AViewerOfAHeldCaseNeverWritesItsStaleEntriesBack) {
    openCases();
    const auto held = addCase(1001, {{"STERN", Value("5")}, {"NAME", Value("Alt")}});
    addCase(1002);
    settings().cPubAuf.set("  1001");
    auto o = openForm();
    CaseForm& f = *o.form;
    ASSERT_TRUE(f.heldElsewhere);
    // The holder saves a change while this workstation shows the case.
    otherWorkstationSaves(held, "NAME", Value("vom Halter"));
    for (const char* caption : {"<", ">"}) {
        steps.clear();
        f.button(caption)->activate();
        EXPECT_EQ(steps.front() + " " + steps[1], "lock commit") << caption;  // no write-back, no tracking
    }
    EXPECT_EQ(rTrim(stored("best", held, "NAME").str()), "vom Halter");
    EXPECT_FALSE(os::exists("C:\\XOTR\\tbest.dbf") && recordCount("C:\\XOTR\\tbest") > 0);
    caseform::close(f);
}


TEST_F(CaseNavigationTest, ACaseDeletedInTheFormIsNotBroughtBackByTheNextSave) {
    const auto rec = threeCases();
    openArea(2, "vv", "xvvauf");
    openArea(3, "auftr", "xaufauf");
    auto o = openForm();
    CaseForm& f = *o.form;
    // Ctrl+Del answered "No": the case record alone goes; the form stays on it.
    gui::script::keyTo("NAME", gk::Ctrl + gk::Delete);
    gui::script::answerMessageBox(gui::mb::ResNo);
    std::uint32_t before = 0;
    gui::script::run([&] {
        EXPECT_EQ(shownNumber(f), "001002");
        EXPECT_EQ(gui::focusPart(), f.childFromName(ID_SLE_PRIMKEY));
        before = recordCount("C:\\XOTR\\tbest");  // the deletion mark for the other offices
        EXPECT_EQ(before, 3u);
        entry(f, "NAME").setData("Nachgetragen");
    });
    // The next save writes nothing into the deleted case and records nothing for it.
    gui::script::activate("Kuvert");
    gui::script::close();
    gui::script::answerMessageBox(gui::mb::ResNo);
    caseform::runLoop(f);
    caseform::close(f);
    EXPECT_EQ(recordCount("C:\\XOTR\\tbest"), before);
    EXPECT_EQ(rTrim(stored("best", rec, "NAME").str()), "#Özdemir");
    auto t = table::Table::open(os::resolvePath("C:\\XOTR\\best.dbf"), table::OpenMode::Shared);
    t->goTo(rec);
    EXPECT_TRUE(t->deleted());
}


TEST_F(CaseNavigationTest, AnEmptyTableTakesEveryMoveAndPrompt) {
    openCases();
    auto o = openForm();
    CaseForm& f = *o.form;
    for (const char* caption : {"|<<", "<", ">", ">>|"}) f.button(caption)->activate();
    gui::script::key(gk::Esc);
    f.button("~Such")->activate();
    gui::script::key(gk::Esc);
    f.button("~Neu")->activate();
    EXPECT_EQ(shownNumber(f), "000000");
    EXPECT_EQ(table::areas().table(1)->lastRec(), 0u);
    EXPECT_EQ(gui::script::remaining(), 0u);
    caseform::close(f);
}

}  // namespace
}  // namespace qvrx
