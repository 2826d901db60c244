// Address letters and envelopes: the letter texts handed to the writer, the envelope on the port
// (golden byte streams) and on the Windows printer (recorded page).
#include "masterdata/addressletters.h"

#include <gtest/gtest.h>

#include <array>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "data/install.h"
#include "masterdata/routines.h"
#include "output/output_testhelper.h"
#include "output/printjob.h"
#include "platform/core/clock.h"
#include "platform/gui/app.h"
#include "platform/gui/script.h"
#include "platform/core/dates.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/os/drives.h"
#include "platform/os/files.h"
#include "platform/os/programs.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/boxlog.h"
#include "state/session.h"
#include "state/settings.h"

namespace qvrx {
namespace {

using Kind = print::RecordedOp::Kind;

class AddressLetterTest : public testing::OutputTest {
protected:
    void SetUp() override {
        gui::ensureApplication();
        OutputTest::SetUp();
        data::createInstallation();
        registerMasterdataRoutines();
        settings().cSystem.set("3");
        settings().za05.set("");
        session().za05x.set("");
        // The Epson set gets offsets of its own, so the chosen set can be told apart.
        edit("C:\\XOTR\\drubef", 1, {{"EPRES5", Value("050060030015")}});
        auto& wa = table::areas();
        wa.select(5);
        ASSERT_TRUE(wa.use("C:\\XOTR\\vers"));
        wa.table()->appendBlank();
        for (const auto& [f, v] : std::vector<std::pair<const char*, const char*>>{
                 {"VERSKZ", "KK001"}, {"NAME1", "AOK"}, {"NAME2", "Rheinland"}, {"STRASSE", "Postfach 9"},
                 {"PLZ_ORT", "40213 Düsseldorf"}})
            wa.table()->put(f, Value(v));
        wa.select(1);
        ASSERT_TRUE(wa.use("C:\\XOTR\\best"));
        wa.table()->appendBlank();
        client({{"ANREDE", "Herrn"}, {"VORNAME", "Karl"}, {"NAME", "Kaiser"}, {"ANSP_ANR", "Frau"},
                {"ANSP_VNAME", "Erika"}, {"ANSP_NAME", "Kaiser"}, {"ANSP_STR", "Lindenweg 4"},
                {"ANSP_ORT", "45127 Essen"}});
        wa.select(3);
        letters().clear();
        routines::add("HTML_BRIEF", [](Args& a) -> Value {
            std::vector<Value> args;
            for (std::size_t i = 0; i < a.size(); ++i) args.push_back(a[i]);
            letters().push_back(args);
            return Value(false);  // the writer refused (its file is open elsewhere)
        });
    }
    void TearDown() override {
        table::areas().closeAll();
        settings().cSystem.release();
        settings().za05.release();
        session().za05x.release();
        OutputTest::TearDown();
    }
    static std::vector<std::vector<Value>>& letters() {
        static std::vector<std::vector<Value>> l;
        return l;
    }
    static void client(const std::vector<std::pair<const char*, const char*>>& fields) {
        for (const auto& [f, v] : fields) table::areas().table(1)->put(f, Value(v));
    }
    static void edit(const char* name, std::uint32_t rec, const std::vector<std::pair<const char*, Value>>& fields) {
        auto t = table::Table::open(table::resolveTableName(name, ".dbf"), table::OpenMode::Exclusive);
        t->goTo(rec);
        for (const auto& [f, v] : fields) t->put(f, v);
        t->close();
    }
    static std::vector<std::string> lines(const std::string& text) {
        std::vector<std::string> out;
        std::size_t start = 0;
        for (std::size_t p; (p = text.find("\r\n", start)) != std::string::npos; start = p + 2)
            out.push_back(text.substr(start, p - start));
        return out;
    }
    // A golden byte stream; with QVRX_UPDATE_GOLDEN set in the environment the stream printed now
    // is written as the golden one first (to be read and checked by eye before it is committed).
    static std::string golden(const std::string& name, const std::string* now = nullptr) {
        if (now && std::getenv("QVRX_UPDATE_GOLDEN"))
            std::ofstream(std::string(QVRX_MASTERDATA_TESTDATA) + "/" + name, std::ios::binary) << *now;
        std::ifstream in(std::string(QVRX_MASTERDATA_TESTDATA) + "/" + name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static std::string dateLine(const std::string& place) {
        return padL(place + ", " + dtoc(clock::today()), 130);
    }
};

TEST_F(AddressLetterTest, AddressLetterKeepsTheFieldsAsStored) {
    EXPECT_FALSE(ADRESSBRIEF(Value("AOK")).logical());  // the writer's answer comes back
    ASSERT_EQ(letters().size(), 1u);
    const auto& a = letters()[0];
    ASSERT_EQ(a.size(), 5u);
    EXPECT_TRUE(a[1].isNil());
    EXPECT_EQ(a[2].strOr(), "\"Times New Roman\", serif");
    EXPECT_EQ(a[3].strOr(), "11pt");
    EXPECT_EQ(a[4].strOr(), "2cm 2cm 2cm 2cm");
    const auto l = lines(a[0].strOr());
    ASSERT_EQ(l.size(), 26u);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(l[std::size_t(i)], "");
    EXPECT_EQ(l[9], padR("AOK", 30));
    EXPECT_EQ(l[12], padR("40213 Düsseldorf", 30));
    EXPECT_EQ(l[18], dateLine("Zuzezizavo"));
    EXPECT_EQ(l[20], "Sterbefall:          Herrn Karl Kaiser");
    EXPECT_EQ(l[21], "Auftraggeber:    Frau Erika Kaiser");
    EXPECT_EQ(l[22], space(27) + "Lindenweg 4, 45127 Essen");
    EXPECT_EQ(l[24], "Sehr geehrte Damen und Herren,");
}

TEST_F(AddressLetterTest, ClientLetterTrimsAndDeclinesHerr) {
    struct Case {
        const char* anr;
        const char* name;
        const char* addressLine;
        const char* salutation;
    };
    const Case cases[] = {
        {"Herr", "Kaiser", "Herrn", "Sehr geehrter Herr Kaiser,"},
        {"Herr Dr.", "Kaiser", "Herr Dr.n", "Sehr geehrter Herr Dr. Kaiser,"},
        {"Frau", "Kaiser", "Frau", "Sehr geehrte Frau Kaiser,"},
        {"", "", "", "Sehr geehrte  ,"},  // no client
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.anr);
        letters().clear();
        client({{"ANSP_ANR", c.anr}, {"ANSP_NAME", c.name}});
        ADRESSBRIEF(Value(true));
        ASSERT_EQ(letters().size(), 1u);
        const auto l = lines(letters()[0][0].strOr());
        ASSERT_EQ(l.size(), 24u);
        EXPECT_EQ(l[9], c.addressLine);
        EXPECT_EQ(l[22], c.salutation);
    }
    // A case without any client: blank lines, every field trimmed.
    letters().clear();
    client({{"ANSP_VNAME", ""}, {"ANSP_STR", ""}, {"ANSP_ORT", ""}});
    ADRESSBRIEF(Value(true));
    const auto l = lines(letters()[0][0].strOr());
    EXPECT_EQ(l[9], "");
    EXPECT_EQ(l[10], " ");
    EXPECT_EQ(l[11], "");
    EXPECT_EQ(l[12], "");
    EXPECT_EQ(l[20], "Sterbefall: Herrn Karl Kaiser");
    // By name without arguments: the client letter too.
    letters().clear();
    routines::call("ADRESSBRIEF", {});
    ASSERT_EQ(letters().size(), 1u);
    EXPECT_EQ(lines(letters()[0][0].strOr())[22], "Sehr geehrte  ,");
}

TEST_F(AddressLetterTest, LetterPlaceByTheOfficeTable) {
    settings().cSystem.set("18");
    settings().za05.set("Filiale Zadazavi");
    ADRESSBRIEF(Value(true));
    EXPECT_EQ(lines(letters().back()[0].strOr())[18], dateLine("Zadazavi"));
    settings().za05.set("");
    EXPECT_EQ(letterPlace(), "Zidudodo");
    settings().cSystem.set("3");
    session().za05x.set("Test Darar");
    EXPECT_EQ(letterPlace(), "Darar");
}

TEST_F(AddressLetterTest, EnvelopeOnThePortByPrinterKind) {
    struct Case {
        const char* kind;
        const char* size;
        const char* goldenFile;
    };
    const Case cases[] = {
        {"HP", "j", "envelope_hp.txt"},
        {"EPSON", "j", "envelope_epson.txt"},
        {"HP4", "k", "envelope_hp4_small.txt"},  // not exactly "HP": no orientation
    };
    const double grid[] = {7, 8, 9, 10};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const std::size_t before = spooledJobs().size();
        vars::setPublic("cDrucker", Value(c.kind));
        for (int i = 0; i < 4; ++i) vars::setPublic(std::array{"nPoffY", "nPoffX", "nPpZ", "nPpS"}[std::size_t(i)], Value(grid[i]));
        table::areas().select(3);
        ADRESSKUVERTDRUCK(Value(c.size));
        EXPECT_EQ(table::areas().selected(), 3);
        EXPECT_FALSE(table::areas().used(20));
        EXPECT_FALSE(table::areas().used(9));
        const auto jobs = spooledJobs();
        ASSERT_EQ(jobs.size(), before + 1);
        EXPECT_EQ(jobs.back(), golden(c.goldenFile, &jobs.back()));
        EXPECT_TRUE(jobs.back().ends_with("\f"));  // the envelope is ejected
        // The grid of later prints is the one from before the envelope.
        EXPECT_EQ(vars::get("nPoffY").num(), grid[0]);
        EXPECT_EQ(vars::get("nPoffX").num(), grid[1]);
        EXPECT_EQ(vars::get("nPpZ").num(), grid[2]);
        EXPECT_EQ(vars::get("nPpS").num(), grid[3]);
    }
    EXPECT_NE(golden("envelope_hp.txt").find("\x1b" "E \x1b&l1O"), std::string::npos);
    EXPECT_NE(golden("envelope_hp.txt").find("\x1b&l0O"), std::string::npos);
    EXPECT_EQ(golden("envelope_epson.txt").find("&l"), std::string::npos);
}

TEST_F(AddressLetterTest, EnvelopeOnTheWindowsPrinterInLandscape) {
    vars::setPublic("cLPT", Value("LPTA"));
    vars::setPublic("cDrucker", Value("HP"));
    PrivateScope scope;
    scope.declare("nOrientierung", Value(1));
    auto name1At = [&](const char* size) {
        rec_->clear();
        ADRESSKUVERTDRUCK(Value(size));
        const auto docs = recorded(Kind::BeginDocument);
        EXPECT_EQ(docs.size(), 1u);
        if (!docs.empty()) {
            EXPECT_EQ(docs[0].rect, (print::Rect{0, 0, 2970, 2100}));
        }
        print::Point at{};
        for (const auto& t : recorded(Kind::Text)) {
            EXPECT_EQ(t.text.find("\x1b"), std::string::npos);  // no printer commands on the page
            if (t.text.starts_with("AOK")) at = t.at;
        }
        return at;
    };
    const print::Point j = name1At("j");
    EXPECT_EQ(vars::get("nOrientierung").num(), 1);
    const print::Point k = name1At("k");
    EXPECT_DOUBLE_EQ(j.x, k.x);
    EXPECT_DOUBLE_EQ(j.y - k.y, -8 * 42.0);  // eight rows of 42 higher on the page

    // An empty f14: row 0, column 0; the small envelope does not go above row 0.
    edit("C:\\XOTR\\MWSTDAT", 1, {{"F14", Value("")}});
    const print::Point zero = name1At("j");
    EXPECT_EQ(name1At("k").y, zero.y);
    EXPECT_DOUBLE_EQ(j.x - zero.x, 50 * 21.0);  // f14 of a new installation: "12 50"
    EXPECT_DOUBLE_EQ(zero.y - j.y, 12 * 42.0);
}

TEST_F(AddressLetterTest, OlderVariants) {
    // The older envelope: four given lines on four rows, orientation only for exactly "HP".
    vars::setPublic("cDrucker", Value("HP"));
    EXPECT_TRUE(routines::call("ADRESSKUVERT", {Value("A"), Value("B"), Value("C"), Value("D")}).logical());
    const std::string job = spooledJobs().back();
    EXPECT_EQ(job.find("\x1b" "E \x1b&l1O"), 0u);  // normal print and landscape, as every envelope
    const auto a = job.find('A'), d = job.find('D');
    ASSERT_NE(d, std::string::npos);
    EXPECT_LT(a, job.find('B'));
    EXPECT_NE(job.find("\x1b&l0O", d), std::string::npos);

    // The older letter: a text file opened in the configured text editor, without a shell.
    std::vector<std::vector<std::string>> started;
    auto previous = os::setLauncher([&](const std::vector<std::string>& argv, bool) {
        started.push_back(argv);
        return os::StartResult{.started = true};
    });
    EXPECT_TRUE(ADRESSBRIEF_ALT(Value("Frau"), Value("Erika Kaiser"), Value("Lindenweg 4"), Value("45127 Essen")));
    os::setLauncher(previous);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0], os::commandFor(os::ProgramRole::TextEditor, {.file = "c:\\xotr\\Auftadr.txt"}));
    const auto text = os::readTextFile("C:\\XOTR\\auftadr.txt", cp::CodePage::Cp1252);
    ASSERT_TRUE(text);
    const auto l = lines(*text);
    ASSERT_GE(l.size(), 22u);
    EXPECT_EQ(l[8], "Frau");
    EXPECT_EQ(l[18], "Betr. Sterbefall:   Herrn Karl Kaiser");
    // The first line is the client's salutation: the personal salutation.
    EXPECT_EQ(l[21], "Sehr geehrte Frau Kaiser!\r\r");
}

}  // namespace
}  // namespace qvrx

namespace qvrx {
namespace {

// The older letter is a text file the text editor reads as the Windows code page without a
// declared encoding: what the code page lacks of a name comes out as its stand-in, said once, and
// never as "?"; a letter that cannot be written opens nothing.
TEST_F(AddressLetterTest, TheOlderLetterSpellsWhatTheTablesHold) {
    client({{"ANSP_ANR", "Herr"}, {"ANSP_VNAME", "Peter"}, {"ANSP_NAME", "Yıldız"}});
    std::vector<std::string> boxes;
    term::setBoxWatcher([&boxes](const term::ShownBox& b) { boxes.push_back(b.text); });
    gui::script::setAnswerMissingHandler([] { gui::script::answerMessageBox(1); });
    std::vector<std::vector<std::string>> started;
    auto previous = os::setLauncher([&](const std::vector<std::string>& argv, bool) {
        started.push_back(argv);
        return os::StartResult{.started = true};
    });
    EXPECT_TRUE(ADRESSBRIEF_ALT(Value("Herr"), Value("Peter Yıldız"), Value("Ağa-Ring ş ─ 5"), Value("45127 Essen")));
    ASSERT_EQ(started.size(), 1u);
    // The bytes as the editor reads them: every one of them ASCII here, the stand-ins included.
    std::ifstream in(os::resolvePath("C:\\XOTR\\auftadr.txt"), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    const auto l = lines(s.str());
    ASSERT_GE(l.size(), 22u);
    EXPECT_EQ(l[9], "Peter Yildiz");
    EXPECT_EQ(l[10], "Aga-Ring s - 5");
    EXPECT_EQ(l[21], "Sehr geehrter Herr Yildiz!\r\r");
    EXPECT_EQ(s.str().find('?'), std::string::npos);
    EXPECT_EQ(boxes, std::vector<std::string>{"Der Brief c:\\xotr\\auftadr.txt enthält Zeichen, die hier nicht gespeichert "
                                              "werden können. Gespeichert und gedruckt wird \"ı\" als \"i\", \"ğ\" als "
                                              "\"g\", \"ş\" als \"s\", \"─\" als \"-\"."});

    // A folder in the letter's place: the letter cannot be written, the editor is not started.
    std::filesystem::remove(os::resolvePath("C:\\XOTR\\auftadr.txt"));
    std::filesystem::create_directories(os::resolvePath("C:\\XOTR\\auftadr.txt") / "x");
    boxes.clear();
    started.clear();
    EXPECT_FALSE(ADRESSBRIEF_ALT(Value("Herr"), Value("Peter Yıldız"), Value("Hof 5"), Value("45127 Essen")));
    EXPECT_TRUE(started.empty());
    EXPECT_EQ(boxes, std::vector<std::string>{"Die Datei c:\\xotr\\auftadr.txt kann nicht geschrieben werden!"});
    os::setLauncher(previous);
    gui::script::setAnswerMissingHandler({});
    term::setBoxWatcher({});
}

}  // namespace
}  // namespace qvrx
