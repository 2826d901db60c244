// The print of a dunning letter: the blocks on the Windows printer's grid, the HTML letter, and
// what the print records (the case's dunning date, the follow-up appointment).
#include "orders/dunningprint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "data/install.h"
#include "data/stepwait.h"
#include "exchange/trackedsave.h"
#include "platform/table/writestep.h"
#include "orders/batchcommon.h"
#include "masterdata/routines.h"
#include "orders/routines.h"
#include "output/output_testhelper.h"
#include "platform/core/clock.h"
#include "platform/core/codepage.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/gui/app.h"
#include "platform/gui/controls.h"
#include "platform/gui/script.h"
#include "platform/os/drives.h"
#include "platform/os/files.h"
#include "platform/os/programs.h"
#include "platform/print/backends.h"
#include "platform/print/fonts.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/boxlog.h"
#include "ui/helpers.h"
#include "state/session.h"
#include "state/settings.h"

namespace qvrx {
namespace {

using Kind = print::RecordedOp::Kind;

// One printed text on the grid: row and column as the letter names them.
struct Cell {
    int row;
    int col;
    std::string font;
    std::string text;
    bool operator==(const Cell&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Cell& c) {
    return os << c.row << "/" << c.col << " " << c.font << " \"" << c.text << "\"";
}

class DunningPrintTest : public testing::OutputTest {
protected:
    void SetUp() override {
        gui::ensureApplication();
        OutputTest::SetUp();
        data::createInstallation();
        registerMasterdataRoutines();
        registerOrderRoutines();
        initSession();
        settings().cSystem.set("3");
        settings().cTextProg.set("soffice");
        os::resetProgramConfiguration();
        os::setLauncher([this](const std::vector<std::string>& argv, bool) {
            starts_.push_back(argv);
            return os::StartResult{.started = true};
        });
        term::setBoxWatcher([this](const term::ShownBox& b) { shown_.push_back(b.text); });
        gui::script::setAnswerMissingHandler([] { gui::script::answerMessageBox(1); });
        auto& wa = table::areas();
        wa.select(1);
        ASSERT_TRUE(wa.use("C:\\XOTR\\best", {.mode = table::OpenMode::Shared}));
        wa.table()->appendBlank();
        wa.table()->put("AUFTRNR", Value(4711));
        wa.table()->put("NAME", Value("Muster"));
        wa.table()->put("VORNAME", Value("Erna"));
        wa.table()->commit();
        scope_ = std::make_unique<PrivateScope>();
        scope_->declare("nM", Value(1));
        scope_->declare("nFrist", Value(10));
    }
    void TearDown() override {
        scope_.reset();
        gui::script::setAnswerMissingHandler({});
        gui::script::clear();
        term::setBoxWatcher({});
        os::setLauncher({});
        os::resetProgramConfiguration();
        table::areas().closeAll();
        settings().cSystem.release();
        settings().cTextProg.release();
        settings().nTracking.release();
        unbindSession();
        OutputTest::TearDown();
    }

    // A letter of the kind, dated today, due in ten days (05.03.2025 and 15.03.2025).
    static Value letter(int kind, std::vector<std::string> change = {}) {
        std::vector<std::string> blocks = {
            "Herrn\r\nHans Muster\r\nWeg 1\r\n\r\n12345 Ort",
            "46393 Zidudodo, den 05.03.2025",
            "ERINNERUNG\r\nSterbefall: Frau Erna Muster\r\nAuftragnummer:   4711 (bitte bei Antwort/Zahlung stets angeben)\r\n",
            "Sehr geehrte Damen und Herren,",
            "wir bitten um Zahlung\r\nin Höhe von",
            "    250.00 EUR",
            "bis zum 15.03.2025.",
            "Mit freundlichen Grüßen",
            "Tavo Morvellink e. K.",
            "Anlagen",
        };
        for (std::size_t i = 0; i < change.size() && i < blocks.size(); ++i)
            if (change[i] != "=") blocks[i] = change[i];
        ArrayData a;
        for (const auto& b : blocks) a.push_back(Value(b));
        a.push_back(Value(kind));
        return Value::array(std::move(a));
    }
    void print(const Value& aString, int nM, const std::string& html = {}) {
        vars::set("nM", Value(nM));
        MAHNDRUCK(aString, {}, 7, 5, html);
    }
    // The texts of the last printed document on the grid of the installation's printer record
    // (row 0 at 100 below the top of the printable area, 42 per row; column 0 at 100 right of
    // its left edge, 21 per column).
    std::vector<Cell> cells() const {
        std::vector<Cell> out;
        const auto texts = recorded(Kind::Text);
        const int last = texts.empty() ? 0 : texts.back().document;
        for (const auto& op : texts) {
            if (op.document != last) continue;
            const double row = (kTop - kBottom - 100 - op.at.y) / 42.0, col = (op.at.x - kLeft - 100) / 21.0;
            out.push_back({int(std::lround(row)), int(std::lround(col)), op.font.compoundName(), rTrim(op.text)});
        }
        return out;
    }
    static std::vector<std::string> appointments() {
        std::vector<std::string> out;
        auto t = table::Table::open(table::resolveTableName("C:\\XOTR\\term", ".dbf"), table::OpenMode::Shared, true);
        for (t->goTop(); !t->eof(); t->skip(1)) out.push_back(dtoc(t->get("DATUM").date()) + " " + rTrim(t->get("TX").str()));
        return out;
    }
    static Value caseField(const char* name) {
        table::Table& t = *table::areas().table(1);
        t.goTo(t.recNo());
        return t.get(std::string_view(name));
    }
    std::string htmlLetter() const {
        std::ifstream in(root_ / "C" / "XOTR" / "HTML_Brief.html", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static std::string golden(const std::string& name, const std::string& now) {
        const std::string path = std::string(QVRX_ORDERS_TESTDATA) + "/" + name;
        if (std::getenv("QVRX_UPDATE_GOLDEN")) std::ofstream(path, std::ios::binary) << now;
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::unique_ptr<PrivateScope> scope_;
    std::vector<std::vector<std::string>> starts_;
    std::vector<std::string> shown_;
};

constexpr const char* kTimes = "12.Times New Roman";
constexpr const char* kCourierBold = "11.Courier New Fett";

TEST_F(DunningPrintTest, BlocksOnTheGridWithTheirRowSteps) {
    print(letter(1), 1);
    const std::vector<Cell> expected = {
        {7, 5, kTimes, "Herrn"},
        {8, 5, kTimes, "Hans Muster"},
        {9, 5, kTimes, "Weg 1"},
        {10, 5, kTimes, ""},
        {11, 5, kTimes, "12345 Ort"},
        {17, 45, kTimes, "46393 Zidudodo, den 05.03.2025"},
        {21, 5, kTimes, "ERINNERUNG"},
        {22, 5, kTimes, "Sterbefall: Frau Erna Muster"},
        {23, 5, kTimes, "Auftragnummer:   4711 (bitte bei Antwort/Zahlung stets angeben)"},
        {25, 5, kTimes, "Sehr geehrte Damen und Herren,"},
        {27, 5, kTimes, "wir bitten um Zahlung"},
        {28, 5, kTimes, "in Höhe von"},
        // Below the intro's last line, not over its first one.
        {29, 10, kTimes, "    250.00 EUR"},
        {31, 5, kTimes, "bis zum 15.03.2025."},
        {33, 5, kTimes, "Mit freundlichen Grüßen"},
        {36, 5, kTimes, "Tavo Morvellink e. K."},
        {39, 5, kTimes, "Anlagen"},
    };
    EXPECT_EQ(cells(), expected);
    EXPECT_EQ(documentOps(), (std::vector<Kind>{Kind::BeginDocument, Kind::EndDocument, Kind::Release}));

    // An intro that ends in empty lines (the template's marker on a line of its own after an
    // empty one): the amounts move up over them, two rows for the reminder and the first level,
    // one for the others, but never above the row after the intro's last printed line; what
    // follows moves with them.
    for (int nM : {1, 2, 3, 4}) {
        SCOPED_TRACE(nM);
        print(letter(nM, {"=", "=", "=", "=", "wir bitten um Zahlung in Höhe von\r\n\r\n\r\n"}), nM);
        std::vector<Cell> c;
        for (const Cell& cell : cells())
            if (!cell.text.empty() || cell.row < 20) c.push_back(cell);
        ASSERT_EQ(c.size(), expected.size() - 1);
        EXPECT_EQ(c[10].text, "wir bitten um Zahlung in Höhe von");
        EXPECT_EQ(c[10].row, 27);
        EXPECT_EQ(c[11].text, "    250.00 EUR");
        EXPECT_EQ(c[11].row, nM < 3 ? 28 : 29);
        EXPECT_EQ(c[12].row, nM < 3 ? 30 : 31);
    }
}

// An office's closing of twenty short paragraphs: the letter goes on on a second page that
// repeats whose letter it is (the recipient and the order reference), every paragraph prints
// once and in order, and nothing prints below the bottom of the printable area.
TEST_F(DunningPrintTest, ALongClosingGoesOnOnASecondPageWithTheReference) {
    std::string closing;
    for (int i = 1; i <= 20; ++i) closing += "Absatz " + std::to_string(i) + " der Zahlungsbedingungen.\r\n\r\n";
    print(letter(2, {"=", "=", "=", "=", "=", "=", closing}), 2);
    const auto texts = recorded(Kind::Text);
    ASSERT_FALSE(texts.empty());
    const int document = texts.back().document;
    std::vector<std::string> paragraphs, secondPage;
    int pages = 0;
    for (const auto& op : texts) {
        if (op.document != document) continue;
        // A run of blanks prints nothing.
        if (!allTrim(op.text).empty())
            EXPECT_GE(op.at.y - print::fontMetrics(op.font).descent, kBottom) << op.text << " auf Seite " << op.page;
        pages = std::max(pages, op.page);
        if (op.text.rfind("Absatz ", 0) == 0) paragraphs.push_back(rTrim(op.text));
        if (op.page == 2 && secondPage.size() < 3) secondPage.push_back(rTrim(op.text));
    }
    EXPECT_EQ(pages, 2);
    EXPECT_EQ(secondPage, (std::vector<std::string>{
                              "Hans Muster", "Auftragnummer:   4711 (bitte bei Antwort/Zahlung stets angeben)", "Seite 2"}));
    ASSERT_EQ(paragraphs.size(), 20u);
    for (int i = 1; i <= 20; ++i)
        EXPECT_EQ(paragraphs[std::size_t(i - 1)], "Absatz " + std::to_string(i) + " der Zahlungsbedingungen.");
    // The greeting and the signature follow the closing on the second page.
    std::vector<std::string> after;
    for (const auto& op : texts)
        if (op.document == document && op.page == 2) after.push_back(rTrim(op.text));
    EXPECT_NE(std::find(after.begin(), after.end(), "Mit freundlichen Grüßen"), after.end());
    EXPECT_NE(std::find(after.begin(), after.end(), "Tavo Morvellink e. K."), after.end());
}

TEST_F(DunningPrintTest, ATwoLineIntroHasTheAmountAfterItsLastLineAndNothingOverlaps) {
    // The office's reminder template gives an intro of two printed lines ending in "in Höhe von".
    const std::string intro = "Leider haben wir für unsere Rechnung noch keine Zahlung erhalten. Wir bitten Sie, den "
                              "offenen Betrag in Höhe von";
    for (int nM : {1, 2, 3}) {
        SCOPED_TRACE(nM);
        print(letter(nM, {"=", "=", "=", "=", intro, "   1380.00 EUR"}), nM);
        const auto c = cells();
        const auto at = [&c](const std::string& words) {
            for (const Cell& cell : c)
                if (cell.text.find(words) != std::string::npos) return cell;
            return Cell{-1, -1, "", ""};
        };
        const Cell first = at("Leider haben wir");
        const Cell phrase = at("in Höhe von");
        const Cell amount = at("1380.00 EUR");
        ASSERT_GE(first.row, 0);
        EXPECT_EQ(phrase.row, first.row + 1);  // the intro takes two rows
        EXPECT_EQ(amount.row, phrase.row + 1);  // the amount stands after "in Höhe von"
        EXPECT_EQ(at("bis zum 15.03.2025.").row, amount.row + 2);

        // On the page: no two printed runs overlap (runs less than half a row apart share a line).
        const auto texts = recorded(Kind::Text);
        const int document = texts.back().document;
        std::vector<print::RecordedOp> page;
        for (const auto& op : texts)
            if (op.document == document && !rTrim(op.text).empty()) page.push_back(op);
        for (std::size_t i = 0; i < page.size(); ++i)
            for (std::size_t j = i + 1; j < page.size(); ++j) {
                const auto& a = page[i];
                const auto& b = page[j];
                if (std::abs(a.at.y - b.at.y) >= 21) continue;
                const double aEnd = a.at.x + print::textAdvance(a.font, a.text);
                const double bEnd = b.at.x + print::textAdvance(b.font, b.text);
                EXPECT_TRUE(aEnd <= b.at.x || bEnd <= a.at.x) << "\"" << a.text << "\" over \"" << b.text << "\"";
            }
    }
}

TEST_F(DunningPrintTest, EmptyBlocksArePassedOverButKeepTheirRowSteps) {
    print(letter(1, {"=", "=", "   ", "=", "=", "=", "=", "", "=", ""}), 1);
    std::vector<std::string> texts;
    for (const Cell& c : cells()) texts.push_back(std::to_string(c.row) + " " + c.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"7 Herrn", "8 Hans Muster", "9 Weg 1", "10 ", "11 12345 Ort",
                                                "17 46393 Zidudodo, den 05.03.2025", "22 Sehr geehrte Damen und Herren,",
                                                "24 wir bitten um Zahlung", "25 in Höhe von", "26     250.00 EUR",
                                                "28 bis zum 15.03.2025.", "32 Tavo Morvellink e. K."}));
}

TEST_F(DunningPrintTest, LongAmountBlockPrintsInTheSecondFont) {
    vars::setPublic("aFonts", Value::array({Value("10.Arial")}));
    struct Case {
        std::string amounts;
        const char* font;
    };
    const Case cases[] = {
        {std::string(30, 'x') + "   ", kTimes},
        {std::string(31, 'x'), kCourierBold},
        {"Summe\r\n" + std::string(40, '-'), kCourierBold},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amounts);
        print(letter(2, {"=", "=", "=", "=", "=", c.amounts}), 2);
        const auto printed = cells();
        ASSERT_GE(printed.size(), 14u);
        EXPECT_EQ(printed[12].font, c.font);
        EXPECT_EQ(printed.back().font, kTimes);  // the closing lines in the letter's font again
        EXPECT_EQ(vars::get("aFonts").at(1).str(), "10.Arial");
    }
}

TEST_F(DunningPrintTest, SalutationEndsInAnExclamationUnlessTheIntroGoesOnInLowerCase) {
    struct Case {
        const char* salutation;
        const char* intro;
        const char* result;
    };
    const Case cases[] = {
        {"Sehr geehrte Damen und Herren,", "wir bitten", "Sehr geehrte Damen und Herren,"},
        {"Sehr geehrte Damen und Herren,", "ärgerlich", "Sehr geehrte Damen und Herren,"},
        {"Sehr geehrte Damen und Herren,", "Wir bitten", "Sehr geehrte Damen und Herren!"},
        {"Sehr geehrter Herr Muster,", "14 Tage", "Sehr geehrter Herr Muster!"},
        {"Sehr geehrte Frau Muster,", "\r\nWir bitten", "Sehr geehrte Frau Muster!"},
        {"Sehr geehrte Frau Muster,", " wir", "Sehr geehrte Frau Muster!"},
        // no intro (its template missing): the salutation stands alone
        {"Sehr geehrte Frau Muster,", "", "Sehr geehrte Frau Muster!"},
        // an empty salutation is neither printed nor changed
        {"  ", "Wir bitten", "  "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.salutation) + "/" + c.intro);
        const Value a = letter(2, {"=", "=", "=", c.salutation, c.intro});
        print(a, 2);
        EXPECT_EQ(a.at(4).str(), c.result);  // the caller's array carries the change
        const auto printed = cells();
        const bool shown = std::any_of(printed.begin(), printed.end(), [&](const Cell& p) { return p.text == c.result; });
        EXPECT_EQ(shown, !allTrim(c.result).empty());
    }
}

TEST_F(DunningPrintTest, HtmlLetterGetsTheBlocksAsTyped) {
    const Value a = letter(1, {"=", "=", "=", "=", "Wir bitten <b>dringend</b> um Zahlung & danken.\r\n",
                               "Summe\r\n    250.00 EUR   ", "bis zum 15.03.2025.   ", "=", "=", ""});
    print(a, 1, "c:\\xotr\\dHTML.mahn");
    EXPECT_TRUE(recorded(Kind::BeginDocument).empty());  // nothing printed
    EXPECT_FALSE(std::filesystem::exists(root_ / "C" / "XOTR" / "dHTML.mahn"));
    ASSERT_EQ(starts_.size(), 1u);
    const std::string html = rTrim(htmlLetter());
    EXPECT_EQ(html, golden("dunning_letter.html", html));
    // Typed markup is text in the letter; the paragraphs are the print's own.
    EXPECT_NE(html.find("&lt;b&gt;dringend&lt;/b&gt; um Zahlung &amp; danken."), std::string::npos);
    EXPECT_EQ(html.find("<b>"), std::string::npos);
    EXPECT_NE(html.find("margin:  6cm 1cm 1cm 2cm"), std::string::npos);
    EXPECT_EQ(a.at(4).str(), "Sehr geehrte Damen und Herren!");
    EXPECT_EQ(dtoc(caseField("ERINN_DAT").date()), "05.03.2025");
}

TEST_F(DunningPrintTest, DateOfTheKindAndOneAppointment) {
    struct Case {
        int kind;
        const char* field;
        const char* appointment;  // nullptr: none
    };
    const Case cases[] = {
        {1, "ERINN_DAT", "17.03.2025 Heute mahnen: Muster/  4711"},
        {2, "MAHN1_DAT", "17.03.2025 Heute 2. Mahnung: Muster/  4711"},
        {3, "MAHN2_DAT", "17.03.2025 Heute Mahnbescheid: Muster/  4711"},
        {4, "MAHN3_DAT", nullptr},
    };
    // The dialog's field of the kind shows the date it wrote.
    auto shownDate = gui::make<gui::Sle>(gui::PartArgs{});
    shownDate->create();
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        scope_->declare("oSle" + std::to_string(c.kind + 1) + "D", batch::partValue(shownDate.get()));
        print(letter(c.kind), c.kind);
        EXPECT_EQ(dtoc(caseField(c.field).date()), "05.03.2025");
        EXPECT_EQ(shownDate->editBuffer(), "05.03.2025");
        // A second print of the kind, on a later day: the date again, no second appointment.
        clock::setFake(makeDate(2025, 3, 6), 9 * 3600 * 100);
        print(letter(c.kind, {"=", "46393 Zidudodo, den 06.03.2025"}), c.kind);
        clock::setFake(makeDate(2025, 3, 5), 9 * 3600 * 100);
        EXPECT_EQ(dtoc(caseField(c.field).date()), "06.03.2025");
        if (c.appointment) expected.push_back(c.appointment);
        EXPECT_EQ(appointments(), expected);
        shownDate->setData(std::string());
    }
    shownDate->destroy();
}

TEST_F(DunningPrintTest, NothingIsRecordedWithoutALetter) {
    // The letter writer refuses while the last letter is open in the office program.
    std::ofstream(root_ / "C" / "XOTR" / "HTML_Brief.html") << "alter Brief";
    std::ofstream(root_ / "C" / "XOTR" / ".~lock.HTML_Brief.html#") << ",anna,EMPFANG,05.03.2025 09:00,file:///home;";
    EXPECT_FALSE(MAHNDRUCK(letter(1), {}, 7, 5, "c:\\xotr\\dHTML.mahn"));
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0].substr(0, 41), "Es ist bereits ein HTML_Brief.html offen!");
    // Any other name makes no letter at all.
    EXPECT_FALSE(MAHNDRUCK(letter(1), {}, 7, 5, "c:\\xotr\\dHTML.abr"));
    EXPECT_TRUE(caseField("ERINN_DAT").date().empty());
    EXPECT_TRUE(appointments().empty());
    EXPECT_TRUE(recorded(Kind::BeginDocument).empty());
}

// The shown case marked as entered at the workstation of slot 5.
bool markedHeldAtSlot5(table::Table& cases) {
    if (!cases.lock(cases.recNo())) return false;
    cases.put("STERN", Value("5"));
    cases.commit();
    cases.unlockAll();
    return true;
}

// The order control opened from the menu does not enter the case: a case another workstation
// holds is neither printed for nor dated here, on either route.
TEST_F(DunningPrintTest, ACaseHeldAtAnotherWorkstationIsRefusedBeforeTheLetter) {
    table::Table& cases = *table::areas().table(1);
    ASSERT_TRUE(markedHeldAtSlot5(cases));
    for (const std::string& route : {std::string(), std::string("c:\\xotr\\dHTML.mahn")}) {
        SCOPED_TRACE(route);
        shown_.clear();
        vars::set("nM", Value(1));
        EXPECT_FALSE(MAHNDRUCK(letter(1), {}, 7, 5, route));
        EXPECT_EQ(shown_, std::vector<std::string>{heldCaseText("5")});
    }
    EXPECT_TRUE(caseField("ERINN_DAT").date().empty());
    EXPECT_TRUE(appointments().empty());
    EXPECT_TRUE(recorded(Kind::BeginDocument).empty());
    EXPECT_FALSE(os::exists("C:\\XOTR\\HTML_Brief.html"));
}

// A case taken by another workstation after the print's first look is found held inside the step
// that records the letter's date: no box waits for the clerk there; the refusal is told once,
// after the step ended, whether the step was committed or taken back.
TEST_F(DunningPrintTest, ACaseFoundHeldInsideTheRecordingStepIsToldOnceTheStepHasEnded) {
    table::Table& cases = *table::areas().table(1);
    ASSERT_TRUE(markedHeldAtSlot5(cases));
    bool boxInsideStep = false;
    term::setBoxWatcher([&](const term::ShownBox& b) {
        boxInsideStep = boxInsideStep || data::insideStep();
        shown_.push_back(b.text);
    });
    for (const bool committed : {true, false}) {
        SCOPED_TRACE(committed ? "committed" : "taken back");
        shown_.clear();
        {
            auto step = exchange::beginDataStep("Mahnung 4711 drucken");
            EXPECT_TRUE(refuseHeldCase(cases));
            EXPECT_TRUE(shown_.empty());
            if (committed) step->commit();
        }
        EXPECT_FALSE(data::insideStep());
        EXPECT_EQ(shown_, std::vector<std::string>{heldCaseText("5")});
    }
    EXPECT_FALSE(boxInsideStep);
}

TEST_F(DunningPrintTest, RouteFontsAndAreaComeBackAlsoWhenThePrintBreaksOff) {
    vars::setPublic("cLPT", Value("LPT1"));
    table::areas().select(4);
    EXPECT_TRUE(MAHNDRUCK(letter(1)));
    EXPECT_EQ(vars::get("cLPT").str(), "LPT1");
    EXPECT_EQ(vars::get("aFonts").arrayLen(), 0u);
    EXPECT_EQ(table::areas().selected(), 4);
    EXPECT_EQ(recorded(Kind::BeginDocument).size(), 1u);  // printed on the Windows printer all the same
    EXPECT_TRUE(spooledJobs().empty());

    // A printer that does not take the document breaks the print off: its job ends all the same.
    std::ofstream(root_ / "kein-ordner") << "";
    print::PrinterRoute refusing;
    refusing.kind = print::PrinterRoute::Kind::PdfFolder;
    refusing.pdfFolder = root_ / "kein-ordner";
    print::setPrinterRoute(refusing);
    EXPECT_THROW(MAHNDRUCK(letter(1)), RuntimeError);
    EXPECT_EQ(vars::get("cLPT").str(), "LPT1");
    EXPECT_EQ(vars::get("cLPTSCR").str(), "S");
    EXPECT_EQ(vars::get("aFonts").arrayLen(), 0u);
    EXPECT_EQ(table::areas().selected(), 4);

    // Without the case the print breaks off with its run-time error after printing.
    testing::routeTestPrinters(spool_, rec_);
    table::areas().close(1);
    EXPECT_THROW(MAHNDRUCK(letter(1)), RuntimeError);
    EXPECT_EQ(vars::get("cLPT").str(), "LPT1");
    EXPECT_EQ(vars::get("aFonts").arrayLen(), 0u);
    EXPECT_EQ(table::areas().selected(), 4);
}

TEST_F(DunningPrintTest, WithoutDatesTheLetterDayAndThePeriodCount) {
    vars::set("nFrist", Value(14));
    // No date in the place line (or one a month old), none in the closing text: the dunning date
    // is the day the letter went out, the appointment two days after the period.
    print(letter(1, {"=", "46393 Zidudodo, den 01.02.2025", "=", "=", "=", "=", "bis bald."}), 1);
    EXPECT_EQ(dtoc(caseField("ERINN_DAT").date()), "05.03.2025");
    EXPECT_EQ(appointments(), std::vector<std::string>{"21.03.2025 Heute mahnen: Muster/  4711"});
}

TEST_F(DunningPrintTest, DateGoesToTheOtherOfficesAndALongNameFindsItsAppointment) {
    settings().nTracking.set(1);
    table::Table& cases = *table::areas().table(1);
    cases.put("NAME", Value("Müller-Lüdenscheidt-Wagenfeld"));
    cases.commit();
    print(letter(3), 3);
    print(letter(3), 3);
    // The calendar's text is cut to its field; the second print finds it all the same.
    ASSERT_EQ(appointments().size(), 1u);
    auto tf = table::Table::open(table::resolveTableName("C:\\XOTR\\tbest", ".dbf"), table::OpenMode::Shared, true);
    ASSERT_TRUE(tf);
    ASSERT_EQ(tf->lastRec(), 3u);  // one triple: the second print changed nothing more
    tf->goTo(1);
    EXPECT_TRUE(tf->get("MAHN2_DAT").date().empty());
    tf->goTo(2);
    EXPECT_EQ(dtoc(tf->get("MAHN2_DAT").date()), "05.03.2025");
}

TEST_F(DunningPrintTest, CalledByName) {
    ASSERT_TRUE(routines::implemented("MAHNDRUCK"));
    EXPECT_TRUE(routines::call("MAHNDRUCK", {letter(4)}).logical());
    EXPECT_EQ(dtoc(caseField("ERINN_DAT").date()), "05.03.2025");  // nM of the dialog: the reminder
}

}  // namespace
}  // namespace qvrx
