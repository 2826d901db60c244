// The insurance letters on paper: one letter on the port (golden byte streams, HP and Epson) and
// on the Windows printer (recorded page), the template route, the address variants, the payment
// part by route and the office footers; the print run with its envelopes.
#include "billing/insuranceprint.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "billing/insuranceletters.h"
#include "data/install.h"
#include "data/schema.h"
#include "output/output_testhelper.h"
#include "output/printjob.h"
#include "platform/core/codepage.h"
#include "platform/core/dates.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/gui/app.h"
#include "platform/gui/controls.h"
#include "platform/gui/msgbox.h"
#include "platform/gui/script.h"
#include "platform/print/fonts.h"
#include "platform/os/drives.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"

namespace qvrx {
namespace {

using Kind = print::RecordedOp::Kind;
namespace gk = term::gkey;
namespace script = gui::script;

class InsurancePrintTest : public testing::OutputTest {
protected:
    void SetUp() override {
        gui::ensureApplication();
        OutputTest::SetUp();
        data::createInstallation();
        registerInsuranceLetterRoutines();
        vars::setPublic("cDatver", Value("C:\\XOTR\\"));
        vars::setPublic("cDrucker", Value("HP"));
        vars::declarePublic("lDirektDruck");
        vars::setPublic("lDirektDruck", Value(false));
        auto& wa = table::areas();
        wa.select(1);
        ASSERT_TRUE(wa.use("C:\\XOTR\\best"));
        wa.table()->appendBlank();
        const std::pair<const char*, const char*> kase[] = {
            {"VORNAME", "Anna"},         {"NAME", "Abel"},           {"TODESURS", "natürlicher Tod"},
            {"ANSP_BEZ", "Sohn"},         {"ANSP_ANR", "Herrn"},      {"ANSP_VNAME", "Bernd"},
            {"ANSP_NAME", "Abel"},        {"ANSP_STR", "Lindenweg 4"}, {"ANSP_ORT", "45127 Essen"},
            {"ANSP_BANKV", "Sparkasse Essen"}, {"ANSP_BLZ", "36050105"}, {"ANSP_KTO", "123456"},
        };
        for (const auto& [f, v] : kase) wa.table()->put(f, Value(v));
        wa.table()->put("AUFTRNR", Value(103501));
        table::Table::create(table::resolveTableName("C:\\XOTR\\ver2test", ".dbf"), data::tableStructure("vv"));
        wa.select(12);
        ASSERT_TRUE(wa.use("C:\\XOTR\\ver2test", {.mode = table::OpenMode::Exclusive}));
    }
    void TearDown() override {
        script::clear();
        table::areas().closeAll();
        OutputTest::TearDown();
    }

    struct Row {
        const char* name1 = "Allianz Leben";
        const char* name2 = "";
        const char* kennzab = "B";
        const char* einschr = "";
        double order = 103501;
    };
    // The normal-print string of the HP set in the printer record.
    static std::string hpNorm() {
        auto t = table::Table::open(table::resolveTableName("C:\\XOTR\\drubef", ".dbf"), table::OpenMode::Shared);
        t->goTop();
        return rTrim(t->get("HPNORM").strOr());
    }
    // Appends a letter row to the work copy; it becomes the current row.
    static void letter(const Row& r) {
        table::Table& t = *table::areas().table(12);
        t.appendBlank();
        t.put("AUFTRNR", Value(r.order));
        t.put("BB", Value("1"));
        t.put("NAME1", Value(r.name1));
        t.put("NAME2", Value(r.name2));
        t.put("STRASSE", Value("Königinstraße 28"));
        t.put("PLZ_ORT", Value("80802 München"));
        t.put("ERF_DATUM", Value(ctod("15.03.2021")));
        t.put("KENNZAB", Value(r.kennzab));
        t.put("EINSCHR", Value(r.einschr));
        t.put("ANL1", Value("1 Sterbeurkunde"));
        t.put("ANL5", Value("1 Vollmacht"));
        t.commit();
    }
    // The text standing at a row of a port page, from the column on.
    static std::string at(const std::vector<std::string>& page, std::size_t row, std::size_t col) {
        if (row >= page.size() || col >= page[row].size()) return {};
        return cp::cp850ToUtf8(rTrim(page[row].substr(col)));
    }
    static std::string golden(const std::string& name, const std::string* now = nullptr) {
        if (now && std::getenv("QVRX_UPDATE_GOLDEN"))
            std::ofstream(std::string(QVRX_BILLING_TESTDATA) + "/" + name, std::ios::binary) << *now;
        std::ifstream in(std::string(QVRX_BILLING_TESTDATA) + "/" + name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The recorded texts of the last document: text -> (point, font).
    std::vector<print::RecordedOp> texts() const { return recorded(Kind::Text); }
    // The last recorded text that begins so.
    static const print::RecordedOp* find(const std::vector<print::RecordedOp>& ops, const std::string& start) {
        const print::RecordedOp* found = nullptr;
        for (const auto& op : ops)
            if (op.text.starts_with(start)) found = &op;
        return found;
    }
};

TEST_F(InsurancePrintTest, LetterOnThePortByPrinterKind) {
    struct Case {
        const char* kind;
        const char* upper;
        const char* goldenFile;
        const char* bold;
    };
    const Case cases[] = {{"HP", "HP", "insurance_letter_hp.txt", "\x1b(s1B"},
                          {"ep", "EP", "insurance_letter_epson.txt", "\x1bw1"}};
    letter({});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const std::size_t before = spooledJobs().size();
        vars::setPublic("cDrucker", Value(c.kind));
        EXPECT_TRUE(VERSDRUCK1());
        EXPECT_EQ(vars::get("cDrucker").str(), c.upper);
        EXPECT_EQ(table::areas().selected(), 12);
        EXPECT_FALSE(table::areas().used(9));
        const auto jobs = spooledJobs();
        ASSERT_EQ(jobs.size(), before + 1);
        EXPECT_EQ(jobs.back(), golden(c.goldenFile, &jobs.back()));
        // The cheque notice in emphasis, the sheet ejected once.
        EXPECT_NE(jobs.back().find(std::string(c.bold) + "S C H E C K S"), std::string::npos);
        EXPECT_EQ(std::count(jobs.back().begin(), jobs.back().end(), '\f'), 1);
        const auto page = pagesOf(jobs.back()).front();
        EXPECT_EQ(at(page, 8, 8), "Allianz Leben");
        EXPECT_EQ(at(page, 9, 8), "Königinstraße 28");
        EXPECT_EQ(at(page, 11, 8), "80802 München");
        EXPECT_EQ(at(page, 17, 55), "103501");
        EXPECT_NE(at(page, 43, 39).find("4 6 3 2 5  Z u z e z i z a v o"), std::string::npos);
        EXPECT_NE(at(page, 41, 39).find(std::string(10, ' ') + "Am Ruhehain 7"), std::string::npos);
        // 103501: third digit 3, fourth 5 - the second branch office.
        EXPECT_EQ(at(page, 62, 20), "47051 Zidudodo, Königstraße 45");
        EXPECT_EQ(at(page, 63, 20), "Telefon (0203) 335577");
    }
}

TEST_F(InsurancePrintTest, AddressBlockVariants) {
    struct Case {
        const char* einschr;
        const char* name2;
        std::size_t streetRow, townRow;
        bool registered;
    };
    const Case cases[] = {{"X", "", 11, 13, true}, {"X", "Abt. Leben", 12, 14, true}, {"", "", 9, 11, false},
                          {"", "Abt. Leben", 10, 12, false}, {"Xy", "", 11, 13, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.einschr) + "/" + c.name2);
        letter({.name2 = c.name2, .einschr = c.einschr});
        VERSDRUCK1();
        const auto page = pagesOf(spooledJobs().back()).front();
        EXPECT_EQ(at(page, 8, 8), c.registered ? "EINSCHREIBEN" : "Allianz Leben");
        EXPECT_TRUE(at(page, c.streetRow, 8).starts_with("Königinstraße 28"));
        EXPECT_TRUE(at(page, c.townRow, 8).starts_with("80802 München"));
        EXPECT_NE(at(page, 12, 8).find("15.03.2021"), std::string::npos);
    }
}

TEST_F(InsurancePrintTest, PaymentPartByPayeeAndRoute) {
    // The client's bank: bank data, no notice.
    letter({.kennzab = "A"});
    VERSDRUCK1();
    auto page = pagesOf(spooledJobs().back()).front();
    EXPECT_EQ(at(page, 37, 39), "Bankverbindung:");
    EXPECT_EQ(at(page, 39, 39), "BLZ:  36050105");
    EXPECT_EQ(at(page, 40, 39), "KTO:  123456");
    EXPECT_EQ(spooledJobs().back().find("S C H E C K S"), std::string::npos);
    EXPECT_EQ(at(page, 47, 35), "\x1b" "EAnna Abel");

    // Another route than the port and the Windows printer: neither bank data nor notice nor name.
    vars::setPublic("cLPT", Value("LPT2"));
    letter({});
    VERSDRUCK1();
    page = pagesOf(spooledJobs().back()).front();
    EXPECT_EQ(spooledJobs().back().find("S C H E C K S"), std::string::npos);
    EXPECT_EQ(spooledJobs().back().find("Bankverbindung"), std::string::npos);
    EXPECT_EQ(at(page, 47, 0), "");
    EXPECT_EQ(at(page, 62, 20), "47051 Zidudodo, Königstraße 45");
}

TEST_F(InsurancePrintTest, ChequeNoticeInBoldOnTheWindowsPrinter) {
    vars::setPublic("cLPT", Value("LPTA"));
    letter({});
    VERSDRUCK1();
    const auto ops = texts();
    ASSERT_FALSE(ops.empty());
    for (const auto& op : ops) EXPECT_EQ(op.text.find('\x1b'), std::string::npos) << op.text;
    const auto* notice = find(ops, "S C H E C K S");
    const auto* name = find(ops, "Anna Abel");  // the name of row 47
    const auto* address = find(ops, "Allianz Leben");
    ASSERT_TRUE(notice && name && address);
    // The notice's bold Courier, set like every text of the page to the grid's columns of 2.1 mm.
    EXPECT_EQ(notice->font.face, "Courier New");
    EXPECT_TRUE(notice->font.bold);
    EXPECT_LE(print::fontMetrics(notice->font).averageCharWidth, 21.0);
    EXPECT_GT(print::fontMetrics(notice->font).averageCharWidth, 19.0);
    EXPECT_FALSE(address->font.bold);
    EXPECT_FALSE(name->font.bold);
    // Column 42 for the name against column 8 for the address: 34 columns of 21.
    EXPECT_DOUBLE_EQ(name->at.x - address->at.x, 34 * 21.0);
    EXPECT_EQ(recorded(Kind::BeginDocument).size(), 1u);
    EXPECT_EQ(recorded(Kind::EndDocument).size(), 1u);
}

// The letter's fixed layout ends with the office footer on rows 62 and 63: on the Windows
// printer every text of it, the footer included, lies on the one sheet.
TEST_F(InsurancePrintTest, TheWholeLetterStandsOnItsSheet) {
    vars::setPublic("cLPT", Value("LPTA"));
    letter({.kennzab = "A"});
    VERSDRUCK1();
    const auto ops = texts();
    ASSERT_FALSE(ops.empty());
    for (const auto& op : ops) {
        EXPECT_GE(op.at.y, 0) << op.text;
        EXPECT_EQ(op.page, 1) << op.text;
    }
    // The footer of the order's office among them.
    const data::OfficeFooter footer = insuranceLetterFooter(103501);
    ASSERT_FALSE(allTrim(footer.address).empty());
    EXPECT_NE(find(ops, rTrim(footer.address)), nullptr);
    EXPECT_EQ(recorded(Kind::NewPage).size(), 0u);
}

TEST_F(InsurancePrintTest, FooterByTheOrderNumber) {
    struct Case {
        double order;
        const char* address;
    };
    const Case cases[] = {{103401, "46325 Zuzezizavo, Am Ruhehain 7"},
                          {103501, "47051 Zidudodo, Königstraße 45"},
                          {107001, "46325 Zuzezizavo, Am Ruhehain 7"},
                          {102001, "41061 Darar, Marktstraße 12"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order);
        letter({.order = c.order});
        VERSDRUCK1();
        EXPECT_EQ(at(pagesOf(spooledJobs().back()).front(), 62, 20), c.address);
    }
}

TEST_F(InsurancePrintTest, TemplateRouteStartsNoPrintJob) {
    const auto dir = os::resolvePath("C:\\XOTR\\V");
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "VersDruck.txt") << "Brief\n";
    // The stand-in stays registered after the test: it owns what it records.
    struct Seen {
        std::vector<std::vector<Value>> calls;
        bool direct = false;
    };
    auto seen = std::make_shared<Seen>();
    routines::add("DIREKTDRUCK_2", [seen](Args& a) -> Value {
        seen->calls.push_back({a[0], a[1], a[2], a[3]});
        seen->direct = vars::get("lDirektDruck").logical();
        return Value(true);
    });
    const auto& calls = seen->calls;
    const bool& direct = seen->direct;
    vars::setPublic("cDrucker", Value("epson"));
    letter({});
    const std::size_t before = spooledJobs().size();
    EXPECT_TRUE(VERSDRUCK1());
    EXPECT_EQ(spooledJobs().size(), before);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0][0].str(), "VersDruck.txt");
    EXPECT_EQ(calls[0][1].str(), "VollmachtForm.png");
    EXPECT_EQ(calls[0][2].str(), "Vers-Anschreiben");
    EXPECT_EQ(calls[0][3].str(), "V\\");
    EXPECT_TRUE(direct);
    EXPECT_FALSE(vars::get("lDirektDruck").logical());
    // The printer record was read all the same.
    EXPECT_EQ(vars::get("cDrucker").str(), "EPSON");
}

// ---- the print run and the envelopes -----------------------------------------------------------

class InsurancePrintRunTest : public InsurancePrintTest {
protected:
    // Answers the envelope prompt (nullptr: Esc) and checks its preset text.
    void answer(const char* typed, const std::string& preset) {
        script::run([preset] {
            auto* field = dynamic_cast<gui::Sle*>(script::find("111"));
            ASSERT_NE(field, nullptr);
            EXPECT_EQ(field->editBuffer(), preset);
            auto* win = dynamic_cast<gui::Dialog*>(gui::topModal());
            ASSERT_NE(win, nullptr);
            EXPECT_EQ(win->title, "Anzahl der Umschläge eingeben:");
        });
        if (!typed) {
            script::key(gk::Esc);
            return;
        }
        script::run([] { dynamic_cast<gui::Sle*>(script::find("111"))->setData(""); });
        if (*typed) script::typeInto("111", typed);
        script::key(gk::Enter);
    }
    static void rows(int n, const char* name2 = "") {
        for (int i = 0; i < n; ++i) letter({.name1 = i == 0 ? "Allianz Leben" : "AOK Rheinland", .name2 = name2});
        table::Table& t = *table::areas().table(12);
        t.appendBlank();  // a blank row of the work copy ends the order's rows
        t.goTop();
    }
    // The port jobs after the letters: the envelope job, if any.
    std::vector<std::string> jobsSince(std::size_t before) const {
        auto all = spooledJobs();
        return {all.begin() + long(before), all.end()};
    }
    // Two letters printed in this order, then one envelope job addressed to the same two.
    void expectTwoLettersAndTheirEnvelopes(const std::vector<std::string>& jobs, const std::string& first,
                                           const std::string& second) const {
        ASSERT_EQ(jobs.size(), 3u);  // two letters, the envelopes
        EXPECT_EQ(at(pagesOf(jobs[0]).front(), 8, 8), first);
        EXPECT_EQ(at(pagesOf(jobs[1]).front(), 8, 8), second);
        std::vector<std::string> envelopes;
        for (const auto& page : pagesOf(jobs[2]))
            if (!at(page, 12, 50).empty()) envelopes.push_back(at(page, 12, 50));
        EXPECT_EQ(envelopes, (std::vector<std::string>{first, second}));
    }
};

TEST_F(InsurancePrintRunTest, AnswersThatPrintNoEnvelopes) {
    for (const char* typed : {"0", "", static_cast<const char*>(nullptr), "abc"}) {
        SCOPED_TRACE(typed ? typed : "Esc");
        // Each answer starts from a fresh installation; the fixture's own tear-down ends the last.
        TearDown();
        SetUp();
        rows(2);
        const std::size_t before = spooledJobs().size();
        answer(typed, "2");
        if (typed && std::string(typed) == "abc") script::answerMessageBox(gui::mb::ResOk);
        EXPECT_TRUE(VERSDRUCK("103501", nullptr, Value("A")));
        EXPECT_EQ(jobsSince(before).size(), 2u);  // the two letters, no envelope job
        EXPECT_EQ(script::remaining(), 0u);
    }
}

TEST_F(InsurancePrintRunTest, EnvelopesOnThePort) {
    struct Case {
        int letters;
        const char* typed;
        int envelopes;
        std::size_t firstRow;  // f14 of a new installation: "12 50"
    };
    const Case cases[] = {{3, "-1", 3, 4}, {2, "5", 2, 12}, {1, "1", 1, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        table::areas().table(12)->zap();
        rows(c.letters);
        const std::size_t before = spooledJobs().size();
        answer(c.typed, std::to_string(c.letters));
        VERSDRUCK("103501", nullptr, Value("A"));
        const auto jobs = jobsSince(before);
        ASSERT_EQ(jobs.size(), std::size_t(c.letters) + 1);
        const std::string& env = jobs.back();
        // Normal print and landscape first, as on every envelope.
        EXPECT_TRUE(env.starts_with("\x1b" + hpNorm() + " \x1b&l1O"));
        EXPECT_NE(env.find("\x1b&l0O"), std::string::npos);
        const auto pages = pagesOf(env);
        ASSERT_GE(pages.size(), std::size_t(c.envelopes));
        for (int i = 0; i < c.envelopes; ++i) {
            EXPECT_EQ(at(pages[std::size_t(i)], c.firstRow, 50), i == 0 ? "Allianz Leben" : "AOK Rheinland");
            EXPECT_EQ(at(pages[std::size_t(i)], c.firstRow + 1, 50), "Königinstraße 28");
            EXPECT_EQ(at(pages[std::size_t(i)], c.firstRow + 3, 50), "80802 München");
        }
        // After the run the work copy stands on the letter it stood on (the walk passes over the
        // blank rows to the end of the copy, and once ended at the first of them).
        EXPECT_EQ(table::areas().table(12)->recNo(), 1u);
        EXPECT_EQ(table::areas().table(12)->get("AUFTRNR").num(), 103501);
    }
}

// A letter deleted with F9 stays a row of the order ("LEER" / "***gelöscht***"): "DruAll" prints
// the others only, and the envelope prompt proposes and prints theirs.
TEST_F(InsurancePrintRunTest, AllPassesOverALetterDeletedWithF9) {
    for (const char* insurer : {"Allianz Leben", "AOK Rheinland", "Debeka"}) letter({.name1 = insurer});
    table::Table& copy = *table::areas().table(12);
    copy.appendBlank();
    // F9 on the second row, confirmed.
    copy.goTo(2);
    PrivateScope scope;
    scope.declare("nVSum", Value(0));
    scope.declare("lModi", Value(false));
    scope.declare("b_b_g", Value("bez_betreu"));
    Value values = Value::arrayOf(20);
    values.at(1) = Value(103501);
    values.at(7) = Value("AOK Rheinland");
    script::answerMessageBox(gui::mb::ResYes);
    ASSERT_EQ(routines::call("VERSENTF", {values}).num(), 2);
    ASSERT_EQ(rTrim(copy.get("NAME1").strOr()), "***gelöscht***");
    copy.goTop();
    const std::size_t before = spooledJobs().size();
    answer("2", "2");
    VERSDRUCK("103501", nullptr, Value("A"));
    const auto jobs = jobsSince(before);
    expectTwoLettersAndTheirEnvelopes(jobs, "Allianz Leben", "Debeka");
    for (const std::string& job : jobs) EXPECT_EQ(cp::cp850ToUtf8(job).find("gelöscht"), std::string::npos);
    EXPECT_EQ(script::remaining(), 0u);
}

// A letter added with F8 stands behind the work copy's blank rows: "DruAll" passes over them and
// prints it too, and the envelope prompt counts it (the walk once ended at the first blank row,
// printing the first letter alone and offering "1").
TEST_F(InsurancePrintRunTest, AllPassesOverBlankRowsToTheLettersBehindThem) {
    letter({.name1 = "AOK Rheinland"});
    table::Table& copy = *table::areas().table(12);
    copy.appendBlank();
    copy.appendBlank();
    letter({.name1 = "Allianz Leben"});
    copy.appendBlank();
    copy.goTop();
    const std::size_t before = spooledJobs().size();
    answer("2", "2");
    VERSDRUCK("103501", nullptr, Value("A"));
    const auto jobs = jobsSince(before);
    expectTwoLettersAndTheirEnvelopes(jobs, "AOK Rheinland", "Allianz Leben");
    EXPECT_EQ(script::remaining(), 0u);
}

TEST_F(InsurancePrintRunTest, SecondNameLineAndTheEpsonPrinter) {
    vars::setPublic("cDrucker", Value("EPSON"));
    rows(2, "Abt. Leben");
    const std::size_t before = spooledJobs().size();
    answer("2", "2");
    VERSDRUCK("103501", nullptr, Value("A"));
    const auto jobs = jobsSince(before);
    ASSERT_EQ(jobs.size(), 3u);
    EXPECT_EQ(jobs.back().find("&l"), std::string::npos);  // no orientation commands
    const auto pages = pagesOf(jobs.back());
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(at(pages[std::size_t(i)], 12, 50), i == 0 ? "Allianz Leben" : "AOK Rheinland");
        EXPECT_EQ(at(pages[std::size_t(i)], 13, 50), "Abt. Leben");
        EXPECT_EQ(at(pages[std::size_t(i)], 16, 50), "80802 München");
    }
}

TEST_F(InsurancePrintRunTest, CurrentRowAndAnOrderWithoutLetters) {
    // The current row only.
    rows(2);
    table::areas().table(12)->goTo(2);
    std::size_t before = spooledJobs().size();
    answer("0", "1");
    VERSDRUCK("103501", nullptr, Value("2"));
    EXPECT_EQ(jobsSince(before).size(), 1u);
    EXPECT_EQ(table::areas().table(12)->recNo(), 2u);

    // The rows belong to another order, or the order number is that of a blank row (0, what a
    // blank row of the work copy holds): no letter, so nothing is printed and no envelope offered
    // (the blank rows were once printed as letters of order 0, and an envelope job of nothing but
    // the orientation commands made when the user insisted); the clerk is told.
    for (const char* order : {"999999", "     0"}) {
        SCOPED_TRACE(order);
        table::areas().table(12)->goTop();
        before = spooledJobs().size();
        script::answerMessageBox(gui::mb::ResOk);
        EXPECT_FALSE(VERSDRUCK(order, nullptr, Value("A")));
        EXPECT_EQ(jobsSince(before).size(), 0u);
        EXPECT_EQ(script::remaining(), 0u);
    }
    // The current row a blank one: "Dru1" there prints no empty letter and offers no envelope.
    table::areas().table(12)->goBottom();
    ASSERT_EQ(table::areas().table(12)->get("AUFTRNR").numOr(0), 0);
    before = spooledJobs().size();
    script::answerMessageBox(gui::mb::ResOk);
    EXPECT_FALSE(VERSDRUCK("103501", nullptr, Value("  ")));
    EXPECT_EQ(jobsSince(before).size(), 0u);
    EXPECT_EQ(script::remaining(), 0u);
}

TEST_F(InsurancePrintRunTest, EnvelopesOnTheWindowsPrinterInLandscape) {
    vars::setPublic("cLPT", Value("LPTA"));
    PrivateScope scope;
    scope.declare("nOrientierung", Value(1));
    rows(2);
    answer("2", "2");
    rec_->clear();
    VERSDRUCK("103501", nullptr, Value("A"));
    const auto docs = recorded(Kind::BeginDocument);
    ASSERT_EQ(docs.size(), 3u);
    EXPECT_EQ(docs[2].rect, (print::Rect{0, 0, 2970, 2100}));  // landscape
    int envelopePages = 0;
    for (const auto& t : texts()) {
        EXPECT_EQ(t.text.find('\x1b'), std::string::npos);
        if (t.document == docs[2].document && t.text.starts_with("80802")) ++envelopePages;
    }
    EXPECT_EQ(envelopePages, 2);
    EXPECT_EQ(recorded(Kind::NewPage).size(), 1u);  // the second envelope on a sheet of its own
    EXPECT_EQ(vars::get("nOrientierung").num(), 1);
}

// One letter printed for the current row ("Dru1") and one envelope on the Windows printer, the
// envelope set "12 50": a landscape sheet, the address lines one row apart in column 50 of the
// envelope's grid (the printer record's, 4.2 mm a row and 2.1 mm a column, as every envelope),
// the surname 40 columns left of them, between street and town; afterwards the grid in force
// before the envelope is in force again.
TEST_F(InsurancePrintRunTest, TheEnvelopeStandsOnTheGridOfEveryEnvelope) {
    vars::setPublic("cLPT", Value("LPTA"));
    {
        auto t = table::Table::open(table::resolveTableName("C:\\XOTR\\MWSTDAT", ".dbf"), table::OpenMode::Exclusive);
        t->goTop();
        t->put("F14", Value("12 50"));
        t->close();
    }
    rows(1);
    answer("1", "1");
    rec_->clear();
    VERSDRUCK("103501", nullptr, Value("1"));
    const auto docs = recorded(Kind::BeginDocument);
    ASSERT_EQ(docs.size(), 2u);
    EXPECT_EQ(docs[1].rect, (print::Rect{0, 0, 2970, 2100}));
    std::vector<print::RecordedOp> env;
    for (const auto& t : texts())
        if (t.document == docs[1].document) env.push_back(t);
    ASSERT_EQ(env.size(), 4u);
    const print::RecordedOp *name1 = find(env, "Allianz"), *street = find(env, "Königin"), *surname = find(env, "Abel"),
                            *town = find(env, "80802");
    ASSERT_TRUE(name1 && street && surname && town);
    EXPECT_EQ(street->at.x, name1->at.x);
    EXPECT_EQ(town->at.x, name1->at.x);
    EXPECT_EQ(name1->at.x - surname->at.x, 40 * 21);
    // Top to bottom, one row each: name, street, surname, town.
    EXPECT_EQ(name1->at.y - street->at.y, 42);
    EXPECT_EQ(street->at.y - surname->at.y, 42);
    EXPECT_EQ(surname->at.y - town->at.y, 42);
    EXPECT_EQ(vars::get("nPpS").num(), 21);
    EXPECT_EQ(vars::get("nPpZ").num(), 42);
}

// The office's letter template prints each letter; a letter whose print the user cancelled (or
// that failed) is not printed: the run goes on with the next letter, proposes and prints
// envelopes for the printed letters only.
TEST_F(InsurancePrintRunTest, ALetterWhoseTemplatePrintWasCancelledGetsNoEnvelope) {
    const auto dir = os::resolvePath("C:\\XOTR\\V");
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "VersDruck.txt") << "Brief\n";
    // The direct print answers as the user did: the letter to the AOK is cancelled.
    auto asked = std::make_shared<std::vector<std::string>>();
    routines::add("DIREKTDRUCK_2", [asked](Args&) -> Value {
        const std::string insurer = rTrim(table::areas().table(12)->get("NAME1").str());
        asked->push_back(insurer);
        return Value(insurer != "AOK Rheinland");
    });
    for (const char* insurer : {"Allianz Leben", "AOK Rheinland", "Debeka"}) letter({.name1 = insurer});
    table::Table& copy = *table::areas().table(12);
    copy.appendBlank();
    copy.goTop();

    // All rows: three letters asked for, two printed, two envelopes.
    std::size_t before = spooledJobs().size();
    answer("1", "2");
    VERSDRUCK("103501", nullptr, Value("A"));
    EXPECT_EQ(*asked, (std::vector<std::string>{"Allianz Leben", "AOK Rheinland", "Debeka"}));
    auto jobs = jobsSince(before);
    ASSERT_EQ(jobs.size(), 1u);  // the envelopes; the letters went to the template print
    std::vector<std::string> envelopes;
    for (const auto& page : pagesOf(jobs[0]))
        if (!at(page, 12, 50).empty()) envelopes.push_back(at(page, 12, 50));
    EXPECT_EQ(envelopes, (std::vector<std::string>{"Allianz Leben", "Debeka"}));
    EXPECT_EQ(jobs[0].find("AOK"), std::string::npos);

    // The cancelled letter alone: nothing printed, no envelope proposed.
    copy.goTo(2);
    EXPECT_FALSE(VERSDRUCK1());
    EXPECT_EQ(copy.recNo(), 2u);
    before = spooledJobs().size();
    answer(nullptr, "0");
    VERSDRUCK("103501", nullptr, Value("1"));
    EXPECT_EQ(jobsSince(before).size(), 0u);
    EXPECT_EQ(script::remaining(), 0u);
    // A printed one answers so.
    copy.goTo(3);
    EXPECT_TRUE(VERSDRUCK1());
}

}  // namespace
}  // namespace qvrx
