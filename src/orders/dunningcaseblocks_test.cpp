// The dunning letter's blocks that read the funeral case, the address table and the templates.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "data/catalogue.h"
#include "data/data_testhelper.h"
#include "data/dunningplaces.h"
#include "data/schema.h"
#include "orders/dunningblocks.h"
#include "letters/templatelang.h"
#include "platform/core/error.h"
#include "platform/expr/vars.h"
#include "platform/os/files.h"
#include "platform/gui/script.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/boxlog.h"

namespace qvrx {
namespace {

class DunningCaseBlocksTest : public testing::DriveCTest {
protected:
    void SetUp() override {
        DriveCTest::SetUp();
        std::filesystem::create_directories(xotr());
        vars::setPublic("cDatver", Value("C:\\XOTR\\"));
        auto& wa = table::areas();
        table::Table::create(xotr() / "best.dbf", data::tableStructure("best"));
        table::Table::create(xotr() / "vers.dbf", data::tableStructure("vers"));
        wa.select(5);
        ASSERT_TRUE(wa.use("C:\\XOTR\\vers", {.mode = table::OpenMode::Exclusive}));
        for (const auto& [key, name1, name2, place] :
             std::vector<std::tuple<const char*, const char*, const char*, const char*>>{
                 {"K1", "Herrn Paul Peters", "", "12345 Ort"}, {"K2", "Firma Frau Elke Ebert GmbH", "", "99999 Dorf"}}) {
            wa.table()->appendBlank();
            wa.table()->put("VERSKZ", Value(key));
            wa.table()->put("NAME1", Value(name1));
            wa.table()->put("NAME2", Value(name2));
            wa.table()->put("PLZ_ORT", Value(place));
        }
        wa.table()->createIndex(table::resolveTableName("C:\\XOTR\\xverskz", ".ntx"),
                                table::Expr(data::findIndex("xverskz")->key));
        wa.close(5);
        ASSERT_TRUE(wa.use("C:\\XOTR\\vers", {.indexes = {"C:\\XOTR\\xverskz"}}));
        wa.select(1);
        ASSERT_TRUE(wa.use("C:\\XOTR\\best", {.mode = table::OpenMode::Exclusive}));
        wa.table()->appendBlank();
        for (const auto& [field, value] : std::vector<std::pair<const char*, Value>>{
                 {"AUFTRNR", Value(4711)}, {"ANREDE", Value("Frau")}, {"VORNAME", Value("Erna")},
                 {"NAME", Value("Muster")}, {"ANSP_ANR", Value("Herr")}, {"ANSP_VNAME", Value("Hans")},
                 {"ANSP_NAME", Value("Muster")}, {"ANSP_STR", Value("Weg 1")}, {"ANSP_ORT", Value("12345 Ort")}})
            wa.table()->put(field, value);
    }
    void TearDown() override {
        table::areas().closeAll();
        vars::release("cDatver");
        DriveCTest::TearDown();
    }
    static table::Table& cases() { return *table::areas().table(1); }
    static std::string field(const char* name) { return cases().get(name).str(); }
    void writeTemplate(const char* name, std::string_view bytes) {
        std::ofstream(xotr() / name, std::ios::binary) << bytes;
    }
};

TEST_F(DunningCaseBlocksTest, SubjectAndAddressFromTheCase) {
    EXPECT_EQ(BETREFF("1. MAHNUNG"), "1. MAHNUNG\r\nSterbefall: Frau Erna " + field("NAME") +
                                         "\r\nAuftragnummer:   4711 (bitte bei Antwort/Zahlung stets angeben)\r\n");
    EXPECT_EQ(ADRESSE(), "Herrn " + field("ANSP_ANR").substr(5) + "\r\nHans " + field("ANSP_NAME") + "\r\n" +
                             field("ANSP_STR") + "\r\n\r\n" + field("ANSP_ORT"));
}

TEST_F(DunningCaseBlocksTest, PlaceLineByTheOrderDigits) {
    EXPECT_EQ(ORTDATUM("12.03.2024"), "46393 Zidudodo, den 12.03.2024");
    for (const auto& [order, line] : std::vector<std::pair<double, const char*>>{
             {2811, "46397 Vivuzur, den "}, {2011, "46395 Darar, den "}, {7711, "44575 Castrop-Rauxel, den "},
             {7511, "45768 Marl, den "}, {7411, "45657 Recklinghausen, den "}, {7811, "44866 BO-Wattenscheid, den "},
             {7611, "46389 Duror, den "}, {9011, "46325 Zuzezizavo, den "}, {10011, "46325 Zuzezizavo, den "},
             {12811, "46397 Vivuzur, den "}}) {
        cases().put("AUFTRNR", Value(order));
        EXPECT_EQ(ORTDATUM("01.02.2025"), std::string(line) + "01.02.2025") << order;
    }
    // The installation's table holds the postal codes.
    data::createDunningPlaceTable("C:\\XOTR\\");
    {
        auto t = table::Table::open(table::resolveTableName("C:\\XOTR\\mahnorte", ".dbf"), table::OpenMode::Exclusive);
        t->goTo(19);
        t->put("PLZ", Value("40210"));
        t->close();
    }
    cases().put("AUFTRNR", Value(9011));
    EXPECT_EQ(ORTDATUM("01.02.2025"), "40210 Zuzezizavo, den 01.02.2025");
}

TEST_F(DunningCaseBlocksTest, SignatureFromTheFirmFields) {
    EXPECT_EQ(UNTERSCHRIFT(), "Tavo Morvellink e. K.");  // no settings table: the default
    table::Table::create(xotr() / "MWSTDAT.dbf", data::tableStructure("MWSTDAT"));
    {
        auto settings = table::Table::open(xotr() / "MWSTDAT.dbf", table::OpenMode::Exclusive);
        settings->appendBlank();
        settings->put("BESTUNTSCH", Value("Anna Beispiel e. K."));
        settings->close();
    }
    EXPECT_EQ(UNTERSCHRIFT(), "Anna Beispiel e. K.");
}

TEST_F(DunningCaseBlocksTest, SalutationLine) {
    struct Case {
        const char* salutation;
        const char* name;  // nullptr: the case's ANSP_NAME
        const char* result;
    };
    const Case cases[] = {
        {"Herr", nullptr, "Sehr geehrter Herr Muster,"},
        {"Frau Dr.", nullptr, "Sehr geehrte Frau Muster,"},
        {"Liebe Familie ", nullptr, "Liebe Familie "},  // no address holds it: the text itself
        {"K1", nullptr, "Sehr geehrter Herr Paul Peters,"},  // key: the address's names
        {"K9", nullptr, "K9"},
        {"Elke Ebert", nullptr, "Sehr geehrte Frau Elke Ebert,"},  // searched in the names
        {"12345 Ort", "Herr Otto", "Sehr geehrter Herr Otto,"},  // found by place; the given name kept
        {"Eheleute K", "Kurz", "Eheleute K"},
        {"", "", "Sehr geehrte Damen und Herren,"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.salutation);
        EXPECT_EQ(SEHRGEEHRTE(Value(c.salutation), c.name ? Value(c.name) : Value()), c.result);
    }
}

TEST_F(DunningCaseBlocksTest, TemplateTextsFromTheDataDirectory) {
    std::vector<std::string> shown;
    term::setBoxWatcher([&](const term::ShownBox& b) { shown.push_back(b.text); });
    gui::script::setAnswerMissingHandler([] { gui::script::answerMessageBox(1); });
    writeTemplate("ERINNER.txt", "Wir bitten um Zahlung in H\xf6he von  \r\n$Tabelle\r\n  bis bald.\r\n");
    EXPECT_EQ(VORTEXT("ERINNER.txt"), "Wir bitten um Zahlung in Höhe von  \r\n");
    EXPECT_EQ(NACHTEXT("ERINNER.txt"), "bis bald.\r\n");
    EXPECT_TRUE(shown.empty());
    // A missing template reads as empty and is said, naming the file, unless it was said already.
    const std::string missing = "Die Textvorlage C:\\XOTR\\FEHLT.txt fehlt oder kann nicht gelesen werden!";
    EXPECT_EQ(VORTEXT("FEHLT.txt"), "");
    EXPECT_EQ(NACHTEXT("FEHLT.txt"), "");
    EXPECT_EQ(NACHTEXT("FEHLT.txt", false), "");
    EXPECT_EQ(shown, (std::vector<std::string>{missing, missing}));
    // Only templates of the data directory: a name with a folder or a drive reads nothing.
    std::filesystem::create_directories(xotr() / "V");
    std::ofstream(xotr() / "V" / "ANDERS.txt", std::ios::binary) << "geheim";
    for (const char* name : {"V\\ANDERS.txt", "V/ANDERS.txt", "C:\\XOTR\\ERINNER.txt", "C:ERINNER.txt"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(VORTEXT(name), "");
    }
    EXPECT_EQ(shown.size(), 6u);
    gui::script::setAnswerMissingHandler({});
    term::setBoxWatcher({});
}

// The templates call the blocks by name; a template that names a template gets nothing from it,
// itself included, so the filling ends.
TEST_F(DunningCaseBlocksTest, TemplatesCallTheBlocksByName) {
    registerDunningBlockRoutines();
    writeTemplate("MAHNUNG1.txt", "$(MFG()) und $(ANLAGEN(1)) am $(ORTDATUM('01.02.2025')) [$(VORTEXT('MAHNUNG1.txt')) ]"
                                  "\r\n$Betrag\r\n$(UNTERSCHRIFT()) bis $(DATUMERSETZEN('01.01.2099','02.02.2099')) .");
    EXPECT_EQ(VORTEXT("MAHNUNG1.txt"), "Mit freundlichen Grüßen und Anlagen am 46393 Zidudodo, den 01.02.2025 [ ]\r\n");
    EXPECT_EQ(NACHTEXT("MAHNUNG1.txt"), "Tavo Morvellink e. K. bis 02.02.2099 .");
}


// A template naming a file for VORTEXT or NACHTEXT reaches only templates of the data directory,
// judged by their real path: a link in the data directory leading out of it, a name cut short by
// a NUL, "..", a drive and an absolute path read nothing, and the letter shows nothing of the file.
TEST_F(DunningCaseBlocksTest, TemplatesReadNoFileOutsideTheDataDirectory) {
    registerDunningBlockRoutines();
    std::vector<std::string> shown;
    term::setBoxWatcher([&](const term::ShownBox& b) { shown.push_back(b.text); });
    gui::script::setAnswerMissingHandler([] { gui::script::answerMessageBox(1); });
    const TemplateMessage previous = setTemplateMessage([&](const std::string& t) { shown.push_back(t); });
    const std::filesystem::path outside = xotr().parent_path() / "geheim.txt";
    std::ofstream(outside, std::ios::binary) << "GEHEIM\r\n$Tabelle\r\nGEHEIM";
    writeTemplate("ERINNER.txt", "Erinnerung\r\n$Tabelle\r\nEnde");
    std::filesystem::create_symlink(outside, xotr() / "LINK.txt");
    EXPECT_NE(VARIERSATZ("[$(VORTEXT('ERINNER.txt')) ]").find("Erinnerung"), std::string::npos);
    for (const std::string& call :
         {std::string("VORTEXT('LINK.txt')"), std::string("NACHTEXT('LINK.txt')"),
          std::string("VORTEXT('ERINNER.txt'+CHR(0)+'x')"), std::string("NACHTEXT('ERINNER.txt'+CHR(0))"),
          std::string("VORTEXT('..\\geheim.txt')"), std::string("VORTEXT('C:\\geheim.txt')"),
          std::string("VORTEXT('C:geheim.txt')"), "VORTEXT('" + outside.string() + "')"}) {
        SCOPED_TRACE(call);
        shown.clear();
        EXPECT_EQ(VARIERSATZ("[$(" + call + ") ]"), "[ ]");
        // The file the template asked for is missing as far as the letter is concerned.
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_NE(shown[0].find("fehlt oder kann nicht gelesen werden!"), std::string::npos) << shown[0];
    }
    setTemplateMessage(previous);
    gui::script::setAnswerMissingHandler({});
    term::setBoxWatcher({});
}

// The dunning blocks a template calls, over files someone put into the data directory and text
// that calls them by the thousand or wrongly: a pipe, a device, a link put in between the check
// and the open read as missing without waiting; every fill shows one box naming the first few
// missing files and counting the rest; a block called with wrong arguments writes the
// placeholder's error value without asking the program's error block, and the next fill runs.
TEST_F(DunningCaseBlocksTest, HostileTemplatesNeitherStallNorFloodNorEndTheProgram) {
    registerDunningBlockRoutines();
    std::vector<std::string> shown;
    const TemplateMessage previous = setTemplateMessage([&](const std::string& t) { shown.push_back(t); });
    int asked = 0;
    ErrorBlockScope block([&](const ErrorInfo&) {
        ++asked;
        return ErrorAction::Break;
    });
    const std::filesystem::path outside = xotr().parent_path() / "geheim.txt";
    std::ofstream(outside, std::ios::binary) << "GEHEIM\r\n$Tabelle\r\nGEHEIM";
    const std::filesystem::path named = xotr() / "ROHR.txt";
    enum class Put { Pipe, Device, LinkAtOpen, PipeAtOpen };
    for (const Put put : {Put::Pipe, Put::Device, Put::LinkAtOpen, Put::PipeAtOpen}) {
        SCOPED_TRACE(int(put));
        std::filesystem::remove(named);
        if (put == Put::Pipe) ASSERT_EQ(::mkfifo(named.c_str(), 0600), 0);
        if (put == Put::Device) std::filesystem::create_symlink("/dev/zero", named);
        if (put == Put::LinkAtOpen || put == Put::PipeAtOpen) {
            writeTemplate("ROHR.txt", "harmlos\r\n$Tabelle\r\nharmlos");
            os::setInsideOpenHook([&](const std::filesystem::path& checked) {
                std::filesystem::remove(checked);
                if (put == Put::LinkAtOpen) std::filesystem::create_symlink(outside, checked);
                else ::mkfifo(checked.c_str(), 0600);
            });
        }
        for (const char* call : {"VORTEXT('ROHR.txt')", "NACHTEXT('ROHR.txt')"}) {
            shown.clear();
            EXPECT_EQ(VARIERSATZ(std::string("[$(") + call + ") ]"), "[ ]");
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0], "Die Textvorlage C:\\XOTR\\ROHR.txt fehlt oder kann nicht gelesen werden!");
        }
        os::setInsideOpenHook({});
    }
    // Two thousand missing templates in one fill: one box, the first five named, the rest counted.
    std::string thousands;
    for (int i = 0; i < 2000; ++i) thousands += "$(VORTEXT('FEHLT" + std::to_string(i) + ".txt')) ";
    shown.clear();
    VARIERSATZ(thousands);
    ASSERT_EQ(shown.size(), 1u);
    std::string expected;
    for (int i = 0; i < 5; ++i)
        expected += "Die Textvorlage C:\\XOTR\\FEHLT" + std::to_string(i) + ".txt fehlt oder kann nicht gelesen werden!\r\n";
    EXPECT_EQ(shown[0], expected + "... und 1995 weitere Meldungen");
    // Blocks called with wrong arguments: the placeholder's error value; the program goes on.
    for (const char* text : {"a $(MAHNDATUM()) b", "a $(SUCHEINDATEI(9)) b"}) {
        SCOPED_TRACE(text);
        shown.clear();
        EXPECT_EQ(VARIERSATZ(text), "a X X X X X b");
        EXPECT_EQ(shown.size(), 1u);
    }
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(VARIERSATZ("$(MFG()) "), "Mit freundlichen Grüßen ");
    setTemplateMessage(previous);
}

}  // namespace
}  // namespace qvrx
