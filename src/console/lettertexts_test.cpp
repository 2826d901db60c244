// The print of a letter text (TXDR) on the port and on the Windows printer: copies, the grid of
// the letter, the date and mark, series letters over a range of orders.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "console/console_testhelper.h"
#include "console/followup.h"
#include "console/protocol.h"
#include "data/install.h"
#include "platform/expr/routines.h"
#include "platform/gui/app.h"
#include "platform/os/drives.h"
#include "platform/print/backends.h"
#include "platform/print/recording.h"
#include "forms/followupprint.h"
#include "state/settings.h"

#include "console/lettertexts.h"
#include "data/opener.h"
#include "output/printjob.h"
#include "platform/core/dates.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/table/workareas.h"
#include "platform/term/console.h"
#include "platform/term/input.h"
#include "platform/term/keyboard.h"
#include "forms/textmode_testhelper.h"
#include "state/standardset.h"

namespace qvrx {
namespace {

using print::RecordedOp;

class LetterPrintTest : public testing::TextModeTest {
protected:
    void SetUp() override {
        gui::ensureApplication();  // fonts of the recorded printer
        TextModeTest::SetUp();
        addCase(1001, "Herr", "Jürgen", "Müller", "Grünstraße 3", "40212 Düsseldorf");
        addCase(1002, "Frau", "Käthe", "Weiß", "Am Bach 1", "40213 Düsseldorf");
        addCase(1004, "Herr", "Hans", "Gelöscht", "", "");
        addCase(1005, "Frau", "Anna", "Außerhalb", "", "");
        {
            auto cases = openData("best");
            cases->goTo(3);
            cases->deleteRecord();
        }
        letter("BRIEF1", "4711  ", "Frau", "Renate Brandt", Value(makeDate(2025, 3, 5)), "");
        letter("MARKE", "4711  ", "Frau", "Renate Brandt", Value(makeDate(2025, 3, 5)), "AB/cd");
        letter("OHNEDT", "4711  ", "Frau", "Renate Brandt", Value(Date()), "");
        letter("SERIE", "serie ", "  1001", "  1004", Value(makeDate(2025, 3, 5)), "");
        letter("LUECKE", "serie ", "1001", "1005", Value(makeDate(2025, 3, 5)), "");
        letter("LEER", "serie ", "  1001", "", Value(makeDate(2025, 3, 5)), "");
        letter("RUECK", "serie ", "  1002", "  1001", Value(makeDate(2025, 3, 5)), "");
        letter("FEHLT", "serie ", "  1003", "  1005", Value(makeDate(2025, 3, 5)), "");
        letter("GROSS", "SERIE ", "  1001", "  1004", Value(makeDate(2025, 3, 5)), "");
        reindex();
        DATEI("1000100");
        table::areas().select(8);
        DBAUFMACHEN("txdat", "xtx");
    }

    static void addCase(int number, const char* salutation, const char* first, const char* name, const char* street,
                        const char* town) {
        append("best", {{"AUFTRNR", Value(number)},
                        {"ANSP_ANR", Value(salutation)},
                        {"ANSP_VNAME", Value(first)},
                        {"ANSP_NAME", Value(name)},
                        {"ANSP_STR", Value(street)},
                        {"ANSP_ORT", Value(town)}});
    }
    static void letter(const char* name, const char* source, const char* n1, const char* n2, const Value& date,
                       const char* mark) {
        append("txdat", {{"TXNAME", Value(name)},
                         {"ADRSCHL", Value(source)},
                         {"N1", Value(n1)},
                         {"N2", Value(n2)},
                         {"STR", Value("Rosenweg 5")},
                         {"ORT", Value("40591 Düsseldorf")},
                         {"DATUM", date},
                         {"KENNZ", Value(mark)},
                         {"BETRZ", Value("Ihr Auftrag")},
                         {"Z1", Value("Sehr geehrte Damen und Herren,")},
                         {"Z33", Value("Mit freundlichen Grüßen")}});
    }

    // Prints the letter of that name with the copies answer; the pages of the port output.
    std::vector<std::vector<std::string>> print(const char* name, std::string_view copies = "\r") {
        EXPECT_TRUE(areaTable(8, "TEST").seek(Value(padR(name, 6))));
        keys(copies);
        TXDR();
        EXPECT_EQ(table::areas().selected(), 8);
        std::string bytes;
        for (const std::string& job : spooledJobs()) bytes += job;
        auto pages = pagesOf(bytes);
        pages.pop_back();  // after the last form feed
        return pages;
    }
    // The trimmed text of a page row from a column on.
    static std::string at(const std::vector<std::string>& page, int row, int col) {
        return row < int(page.size()) ? rTrim(substr(page[std::size_t(row)], col + 1)) : "(no row)";
    }
};

// The cells of an ordinary letter, in code page 850, every value as stored.
TEST_F(LetterPrintTest, OrdinaryLetterPrintsItsCellsOnePageACopy) {
    const auto pages = print("BRIEF1");
    ASSERT_EQ(pages.size(), 2u);
    for (const auto& page : pages) {
        EXPECT_EQ(page.size(), 62u) << "rows 0 to 61";
        EXPECT_EQ(page[12], space(8) + padR("Frau", 30));
        EXPECT_EQ(at(page, 13, 8), "Renate Brandt");
        EXPECT_EQ(at(page, 14, 8), "Rosenweg 5");
        EXPECT_EQ(page[15], "");
        EXPECT_EQ(at(page, 16, 8), "40591 D\x81sseldorf");
        EXPECT_EQ(page[20], space(65) + "05.03.2025");
        EXPECT_EQ(at(page, 23, 8), "Ihr Auftrag");
        EXPECT_EQ(at(page, 29, 8), "Sehr geehrte Damen und Herren,");
        EXPECT_EQ(at(page, 61, 8), "Mit freundlichen Gr\x81\xe1" "en");
    }
    EXPECT_EQ(spooledJobs().size(), 2u) << "a port job per copy";
    EXPECT_EQ(term::console().device(), term::Device::Screen);
}

TEST_F(LetterPrintTest, DateTextWithMarkOrBlankDate) {
    struct Case {
        const char* letter;
        const char* date;
    };
    for (const Case c : {Case{"MARKE", "05.03.2025/AB/cd     "}, Case{"OHNEDT", "  .  .    "}}) {
        const std::size_t before = spooledJobs().size();
        print(c.letter, "1");
        const auto jobs = spooledJobs();
        ASSERT_EQ(jobs.size(), before + 1) << c.letter;
        const auto page = pagesOf(jobs.back())[0];
        EXPECT_EQ(page[20], space(65) + c.date) << c.letter;
    }
}

TEST_F(LetterPrintTest, CopiesZeroPrintsNothing) {
    EXPECT_TRUE(print("BRIEF1", "0").empty());
    EXPECT_TRUE(spooledJobs().empty());
    EXPECT_EQ(cells(5, 5, 17), "Wie oft drucken ?");
    EXPECT_EQ(term::console().device(), term::Device::Screen);
}

// Esc at "Wie oft drucken ?" prints nothing, at once or after F10, whose message names Esc as the
// way out; an ordinary and a series letter alike (two copies were printed after Esc).
TEST_F(LetterPrintTest, EscAtTheCopiesPrintsNothing) {
    for (const char* name : {"BRIEF1", "SERIE"}) {
        for (const bool f10First : {false, true}) {
            SCOPED_TRACE(std::string(name) + (f10First ? ", F10 then Esc" : ", Esc"));
            const std::size_t before = spooledJobs().size();
            ASSERT_TRUE(areaTable(8, "TEST").seek(Value(padR(name, 6))));
            std::string message;
            if (f10First) {
                term::keyboard().setFunctionText(10, "!     ");
                key(term::gkey::fn(10));
                atWait([&] { message = rTrim(cells(24, 0, 80)); });
            }
            key(term::gkey::Esc);
            TXDR();
            EXPECT_EQ(term::input().size(), 0u);
            EXPECT_EQ(spooledJobs().size(), before) << "nothing printed";
            if (f10First) EXPECT_EQ(message, "F10 gibt in diesem Feld nichts ein - Ende mit Esc.");
            EXPECT_EQ(term::console().device(), term::Device::Screen);
            EXPECT_EQ(table::areas().selected(), 8);
        }
    }
}

// A series letter prints a page for every case of its range that exists and is not deleted, in
// order; a blank or lower last number prints nothing; "SERIE" is an ordinary letter.
TEST_F(LetterPrintTest, SeriesLettersOverTheirRange) {
    struct Case {
        const char* letter;
        std::vector<std::string> names;  // row 13 of each page
    };
    const std::vector<Case> cases = {
        {"SERIE", {"J\x81rgen M\x81ller", "K\x84the Wei\xe1"}},
        {"LUECKE", {"J\x81rgen M\x81ller", "K\x84the Wei\xe1", "Anna Au\xe1" "erhalb"}},
        {"LEER", {}},
        {"RUECK", {}},
        {"GROSS", {"  1004"}},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(spool_);
        const auto pages = print(c.letter, "1");
        std::vector<std::string> names;
        for (const auto& page : pages) names.push_back(at(page, 13, 8));
        EXPECT_EQ(names, c.names) << c.letter;
    }
}

TEST_F(LetterPrintTest, SeriesCopiesRunOverTheRangeEach) {
    const auto pages = print("SERIE");
    ASSERT_EQ(pages.size(), 4u);
    EXPECT_EQ(at(pages[2], 12, 8), "Herr");
    EXPECT_EQ(at(pages[2], 16, 8), "40212 D\x81sseldorf");
    EXPECT_EQ(at(pages[3], 14, 8), "Am Bach 1");
    EXPECT_EQ(at(pages[3], 29, 8), "Sehr geehrte Damen und Herren,");
}

TEST_F(LetterPrintTest, MissingFirstOrderStopsWithTheMessage) {
    std::string message;
    keys("\r");
    atWait([&] { message = cells(1, 0, 54); });
    keys("\r");
    ASSERT_TRUE(areaTable(8, "TEST").seek(Value("FEHLT ")));
    TXDR();
    EXPECT_EQ(message, "Achtung!!! Auftrags-Nr -von- nicht vorhanden ... ENTER");
    EXPECT_EQ(term::input().size(), 0u) << "no second copy";
    EXPECT_EQ(table::areas().selected(), 8);
    EXPECT_EQ(term::console().device(), term::Device::Screen);
    for (const std::string& job : spooledJobs()) EXPECT_EQ(job.find('\f'), std::string::npos);
}

TEST_F(LetterPrintTest, WindowsPrinterEndsEveryCopysDocument) {
    vars::setPublic("cLPT", Value("LPTA"));
    print("BRIEF1");
    EXPECT_EQ(recorded(RecordedOp::Kind::BeginDocument).size(), 2u);
    EXPECT_EQ(recorded(RecordedOp::Kind::EndDocument).size(), 2u);
    const auto texts = recorded(RecordedOp::Kind::Text);
    ASSERT_EQ(texts.size(), 2u * (4 + 1 + 3 + 33));
    EXPECT_EQ(rTrim(texts[1].text), "Renate Brandt");
    EXPECT_EQ(texts[4].text, "05.03.2025");
    EXPECT_EQ(texts.back().document, 2);
    EXPECT_TRUE(spooledJobs().empty());
}

// "Abbrechen" at the port printer's readiness box: nothing printed, no second box, and the
// calling program keeps its function.
TEST_F(LetterPrintTest, GivenUpPrinterStartStopsAndLeavesTheCallersFunction) {
    vars::setPublic("funk", Value("1"));
    setPrinterReadyTest([] { return false; });
    // One copy, then "A" at the readiness box (the "A" typed first once emptied the copies field
    // and printed nothing for that reason).
    EXPECT_TRUE(print("BRIEF1", "\rA").empty());
    EXPECT_EQ(term::input().size(), 0u);
    EXPECT_EQ(vars::get("funk").str(), "1");
}

}  // namespace
}  // namespace qvrx

// ---- the letter-text program on the driver ----------------------------------------------------

namespace qvrx {
namespace {

using term::gkey::PgDn;
using term::gkey::fn;

// The maintenance fixture with the case 4711, two addresses and a letter; printing goes to a
// recorded Windows printer.
class LetterTextTest : public consoletest::MaintenanceFixture {
protected:
    void SetUp() override {
        MaintenanceFixture::SetUp();
        registerFollowUpPrintRoutines();
        addRecord("BEST", {{"ANSP_ANR", "Frau"},
                           {"ANSP_VNAME", "Renate"},
                           {"ANSP_NAME", "Brandt"},
                           {"ANSP_STR", "Rosenweg 5"},
                           {"ANSP_ORT", "40591 Düsseldorf"}});
        {
            table::Table& cases = open("BEST");
            cases.goBottom();
            cases.put("AUFTRNR", Value(4711));
            cases.commit();
            closeTables();
        }
        addRecord("VERS", {{"VERSKZ", "KH1"}, {"NAME1", "Kreiskrankenhaus"}, {"STRASSE", "Am Park 2"},
                           {"PLZ_ORT", "40210 Düsseldorf"}});
        addRecord("VERS", {{"VERSKZ", "1"}, {"NAME1", "Eins GmbH"}});
        addRecord("TXDAT", {{"TXNAME", "BRIEF1"}, {"ADRSCHL", "KH1"}, {"N1", "Kreiskrankenhaus"}, {"BETRZ", "Alt"},
                            {"Z1", "Erste Zeile"}});
        data::createCatalogueIndexes();
        // The tables of the standard set are found in the data directory, as after the start-up.
        os::setDefaultDirectory("C:\\XOTR\\");
        recordPrinter(rec);
    }
    static void run(const char* program = "PRTX") {
        EUROV();
        vars::set("cLPT", Value("LPTA"));
        routines::call(program);
    }
    static void leave() {
        type("!\r");
        type("!");
    }
    // The texts printed on the recorded pages, trimmed.
    std::vector<std::string> printed() const {
        std::vector<std::string> out;
        for (const auto& op : rec->ops(print::RecordedOp::Kind::Text)) out.push_back(rTrim(op.text));
        return out;
    }
    std::size_t documents() const { return rec->ops(print::RecordedOp::Kind::BeginDocument).size(); }
    // The record of the name in the table ("TXDAT", "FOLGE"); deleted ones too.
    struct Stored {
        bool found = false;
        bool deleted = false;
        std::map<std::string, std::string> fields;
    };
    Stored stored(const char* table, const std::string& name, std::initializer_list<const char*> fields) {
        Stored s;
        table::sets::setDeletedHidden(false);
        table::Table& t = open(table);
        for (t.goTop(); !t.eof(); t.skip()) {
            if (t.get("TXNAME").str() != padR(name, 6)) continue;
            s.found = true;
            s.deleted = t.deleted();
            for (const char* f : fields) s.fields[f] = rTrim(t.get(f).strOr());
        }
        closeTables();
        table::sets::setDeletedHidden(true);
        return s;
    }
    // From the letter head to the end of the mask: head read as it stands, body pages, final answer.
    static void acceptHeadAndBody(const char* finalAnswer = "j") {
        key(PgDn);
        type("j");
        key(PgDn);
        key(PgDn);
        type(finalAnswer);
    }

    std::shared_ptr<print::Recording> rec = std::make_shared<print::Recording>();
};

// The name prompt of both text programs on its own: "h" alone and F2 list, "H" and any other name
// are sought, "!" first and F10 leave, an empty entry asks again.
TEST_F(LetterTextTest, NamePromptListsOnLowerHAloneAndSeeksEverythingElse) {
    addRecord("TXDAT", {{"TXNAME", "H"}});
    data::createCatalogueIndexes();
    struct Case {
        const char* name;
        std::function<void()> input;
        bool list;
        const char* found;  // "" when the prompt left
    };
    const std::vector<Case> cases = {
        {"F2", [] { key(fn(2)); }, true, ""},
        {"h", [] { type("h\r"); }, true, ""},
        {"H", [] { type("H\r"); }, false, "H     "},
        {"brief1", [] { type("brief1\r"); }, false, ""},
        {"BRIEF1", [] { type("BRIEF1"); }, false, "BRIEF1"},
        {"!abc", [] { type("!abc\r"); }, false, ""},
        {"F10", [] { key(fn(10)); }, false, ""},
        {"empty", [] { type("\r"); }, false, ""},
    };
    for (const Case& c : cases) {
        bool listed = false;
        c.input();
        if (c.list) {
            then([&] { listed = screenShows("BRIEF1 KH1    Alt"); });
            type("\r");
        }
        if (c.list || std::string(c.name) == "empty" || std::string(c.name) == "brief1") type("!\r");
        PrivateScope scope;
        scope.declare("ueb", Value("Text-Programm"));
        scope.declare("nr", Value(space(6)));
        scope.declare("funk", Value("2"));
        table::areas().select(8);
        DBAUFMACHEN("txdat", "xtx");
        UPTX1();
        const std::string nr = maintenanceText("nr");
        table::Table& t = *table::areas().table(8);
        const std::string found = t.eof() ? "" : t.get("TXNAME").str();
        table::areas().closeAll();
        term::input().clear();  // F10 leaves one blank of its text behind
        EXPECT_EQ(listed, c.list) << c.name;
        if (std::string(c.name) == "brief1") {
            EXPECT_EQ(nr, "brief1") << "names differ by case";
            continue;
        }
        if (std::string(c.found).empty()) {
            EXPECT_EQ(left(nr, 1), "!") << c.name;
        } else {
            EXPECT_EQ(found, c.found) << c.name;
        }
    }
}

// Twelve rows on the first page, thirteen on later ones; an unnamed text leaves its row empty, a
// deleted one is not listed. The same for the letters and the follow-up pages.
TEST_F(LetterTextTest, NameListPagesTwelveThenThirteen) {
    using Prompt = void (*)();
    for (const auto& [table, prompt] :
         {std::pair<const char*, Prompt>{"TXDAT", UPTX1}, std::pair<const char*, Prompt>{"FOLGE", UPFOLG1}}) {
        addRecord(table, {{"TXNAME", ""}});
        for (int i = 0; i < 13; ++i) addRecord(table, {{"TXNAME", "N" + std::to_string(10 + i)}});
        addRecord(table, {{"TXNAME", "BRIEF2"}});
        {
            // The letters BRIEF1 and BRIEF2 and the page BRIEF2 are deleted.
            table::Table& t = open(table);
            for (t.goTop(); !t.eof(); t.skip())
                if (left(t.get("TXNAME").str(), 5) == "BRIEF") t.deleteRecord();
            closeTables();
        }
        data::createCatalogueIndexes();
        std::vector<std::string> r9, r10, r11, r21;
        key(fn(2));
        keepRow(9, r9);
        keepRow(10, r10);
        keepRow(11, r11);
        keepRow(21, r21);
        type("\r");
        keepRow(9, r9);
        keepRow(10, r10);
        keepRow(11, r11);
        type("\r");
        type("!\r");
        PrivateScope scope;
        scope.declare("ueb", Value(""));
        scope.declare("nr", Value(space(6)));
        scope.declare("funk", Value("2"));
        table::areas().select(8);
        DBAUFMACHEN(table, std::string(table) == "TXDAT" ? "xtx" : "xfolge");
        prompt();
        table::areas().closeAll();
        ASSERT_EQ(r9.size(), 2u) << table;
        ASSERT_EQ(r21.size(), 1u) << table;
        EXPECT_EQ(allTrim(cut(r10[0], 5, 6)), "") << table << ": the unnamed text";
        EXPECT_EQ(cut(r11[0], 5, 3), "N10") << table;
        EXPECT_EQ(cut(r21[0], 5, 3), "N20") << table;
        EXPECT_EQ(cut(r9[1], 5, 3), "N21") << table;
        EXPECT_EQ(cut(r10[1], 5, 3), "N22") << table;
        EXPECT_EQ(rTrim(r11[1]), "     Weiter mit ENTER ...") << table << ": no deleted text";
        EXPECT_EQ(term::input().size(), 0u) << table;
    }
}

// The address source: an order number (also typed without its leading blanks), an address key in
// any case, "serie"; digits followed by letters and the values 1 and 999999 are no order numbers.
TEST_F(LetterTextTest, AddressSourceDecidesTheAddressLines) {
    struct Case {
        const char* name;
        const char* source;
        const char* message;  // beside the prompt, "" when found at once
        const char* adrschl;
        const char* n1;
        const char* n2;
    };
    const std::vector<Case> cases = {
        {"ORDER", "4711", "", "4711", "Frau", "Renate Brandt"},
        {"PADDED", "  4711", "", "4711", "Frau", "Renate Brandt"},  // begins with a blank: asked again
        {"KEY", "kh1", "", "KH1", "Kreiskrankenhaus", ""},
        {"ONE", "1", "", "1", "Eins GmbH", ""},
        {"DIGLET", "4711ab", "Auftrags-Nr nicht vorhanden", "KH1", "Kreiskrankenhaus", ""},
        {"NINES", "999999", "Adress-Kennzeichen nicht vorhanden", "KH1", "Kreiskrankenhaus", ""},
        {"SERIE", "Serie", "", "serie", "", ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> row6;
        type("1");
        type(std::string(c.name) + "\r");
        // A full field ends the entry by itself.
        type(std::string(c.source) + (std::string(c.source).size() < 6 ? "\r" : ""));
        if (std::string(c.name) == "PADDED") type("\x19" "4711\r");
        if (*c.message) {
            keepRow(6, row6);
            type("\r");
            type("kh1\r");
        }
        acceptHeadAndBody();
        leave();
        run();
        EXPECT_EQ(term::input().size(), 0u) << c.name;
        if (*c.message) {
            ASSERT_EQ(row6.size(), 1u) << c.name;
            EXPECT_EQ(rTrim(cut(row6[0], 40, 40)), c.message) << c.name;
        }
        const Stored s = stored("TXDAT", c.name, {"ADRSCHL", "N1", "N2", "STR"});
        ASSERT_TRUE(s.found) << c.name;
        EXPECT_FALSE(s.deleted) << c.name;
        EXPECT_EQ(s.fields.at("ADRSCHL"), c.adrschl) << c.name;
        EXPECT_EQ(s.fields.at("N1"), c.n1) << c.name;
        EXPECT_EQ(s.fields.at("N2"), c.n2) << c.name;
    }
}

// "h" or F2 in the source field searches the addresses and asks again with the stored source.
TEST_F(LetterTextTest, AddressSearchFromTheSourceField) {
    bool listed = false;
    type("1");
    type("SUCHE\r");
    key(fn(2));
    type("Kreis\r");
    then([&] { listed = rTrim(row(10)) == "     KH1    Kreiskrankenhaus"; });
    type("\r");
    type("kh1\r");
    acceptHeadAndBody();
    leave();
    run();
    EXPECT_TRUE(listed);
    EXPECT_EQ(stored("TXDAT", "SUCHE", {"ADRSCHL"}).fields.at("ADRSCHL"), "KH1");
}

// "d" at the final question prints the letter as typed and stores its name only afterwards; a
// new letter that "n" marked deleted on the way is recalled then.
TEST_F(LetterTextTest, PrintFromTheMaskStoresAfterThePrint) {
    std::string nameWhilePrinting = "?";
    bool deletedWhilePrinting = false;
    type("1");
    type("MUSTER");
    type("4711\r");
    key(PgDn);
    type("n");
    type("\r");
    acceptHeadAndBody("d");
    then([&] {
        nameWhilePrinting = table::areas().table(8)->get("TXNAME").str();
        deletedWhilePrinting = table::areas().table(8)->deleted();
    });
    type("\r");
    leave();
    run();
    EXPECT_EQ(nameWhilePrinting, space(6));
    EXPECT_TRUE(deletedWhilePrinting);
    EXPECT_EQ(documents(), 2u);
    const auto texts = printed();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Renate Brandt"), 2);
    const Stored s = stored("TXDAT", "MUSTER", {"N2"});
    EXPECT_TRUE(s.found);
    EXPECT_FALSE(s.deleted);
    EXPECT_EQ(term::input().size(), 0u);
}

// Changing: "a" is refused, "n" leaves the letter undeleted and fetches the address lines again
// (the edited name line is lost, the subject line stays); the final question takes lower case only.
TEST_F(LetterTextTest, ChangeKeepsTheLetterAndRefetchesTheAddressAfterN) {
    bool deletedMeanwhile = true;
    std::vector<std::string> question;
    type("2");
    type("BRIEF1");
    type("j");
    type("\r");                 // the stored source KH1
    type("Klinik\x19\r\r\r\r\r");  // name line 1 edited, down to the subject line
    type("Neu\x19");
    key(PgDn);
    keepRow(16, question);
    type("a");
    type("n");
    then([&] { deletedMeanwhile = table::areas().table(8)->deleted(); });
    type("\r");
    acceptHeadAndBody("J");
    type("D");
    type("j");
    leave();
    run();
    EXPECT_FALSE(deletedMeanwhile);
    ASSERT_FALSE(question.empty());
    EXPECT_EQ(rTrim(cut(question[0], 5, 40)), "Alle Eingaben O.K. ? (j/n)");
    EXPECT_EQ(documents(), 0u);
    EXPECT_EQ(term::input().size(), 0u);
    const Stored s = stored("TXDAT", "BRIEF1", {"N1", "BETRZ"});
    EXPECT_FALSE(s.deleted);
    EXPECT_EQ(s.fields.at("N1"), "Kreiskrankenhaus");
    EXPECT_EQ(s.fields.at("BETRZ"), "Neu");
}

// An edit that never reaches its final answer (the program ends in between) leaves the letter as
// it was: not marked deleted.
TEST_F(LetterTextTest, InterruptedEditLeavesNoLetterDeleted) {
    type("2");
    type("BRIEF1");
    type("j");
    type("\r");
    key(PgDn);
    type("n");
    EXPECT_THROW(run(), term::ScriptExhausted);
    table::areas().closeAll();
    vars::releaseAll();
    EUROV();
    const Stored s = stored("TXDAT", "BRIEF1", {});
    EXPECT_TRUE(s.found);
    EXPECT_FALSE(s.deleted);
}

// "d" at the display prints without the mask; the delete question takes no "d".
TEST_F(LetterTextTest, DisplayPrintsOnDAndDeletesOnJ) {
    std::vector<std::string> afterPrint, z1;
    type("2");
    type("BRIEF1");
    keepRow(15, z1);
    type("d");
    type("1");
    keepRow(5, afterPrint);
    leave();
    run();
    EXPECT_EQ(documents(), 1u);
    ASSERT_EQ(afterPrint.size(), 1u);
    EXPECT_EQ(rTrim(afterPrint[0]), "     Text-Name");
    EXPECT_EQ(rTrim(z1[0]), "     Zeile 1        Erste Zeile");

    type("L");
    type("BRIEF1");
    type("d");
    type("j");
    leave();
    run();
    EXPECT_EQ(documents(), 1u);
    EXPECT_TRUE(stored("TXDAT", "BRIEF1", {}).deleted);
}

}  // namespace
}  // namespace qvrx
