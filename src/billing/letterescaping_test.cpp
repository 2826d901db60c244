// What the family receives from every writer that makes an HTML letter: a case or address value
// holding "<", ">", "&", quotes and umlauts prints as typed, never as markup. Each writer runs as
// its button runs it (the real letter writer behind the routine registry); the letter is read
// as the word processor gets it when it is opened, and its text as a reader sees it.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "billing/invoiceprint.h"
#include "billing/printrun_testhelper.h"
#include "billing/statementprint.h"
#include "data/schema.h"
#include "masterdata/addressletters.h"
#include "orders/dunningprint.h"
#include "letters/costletter.h"
#include "letters/htmlletter.h"
#include "letters/lettertext.h"
#include "letters/routines.h"
#include "letters/templatelang.h"
#include "letters/writerletter.h"
#include "platform/core/codepage.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/gui/script.h"
#include "platform/os/programs.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/boxlog.h"
#include "state/settings.h"

namespace qvrx {
namespace {

namespace fs = std::filesystem;

// The values a family or an insurer might have typed.
const std::string kClient = "Meier <Sohn> & Co";
const std::string kStreet = "Am \"Grünen\" Weg <1>";
const std::string kDeceased = "Müller & <Töchter>";
const std::string kInsurer = "AOK <Nord> & \"Süd\"";
const std::string kLine = "Sarg <Eiche> & Zubehör";

// The text a reader sees: the tags left out, the entities as their characters.
std::string readerText(const std::string& html) {
    std::string out;
    for (std::size_t i = 0; i < html.size(); ++i) {
        if (html[i] == '<') {
            const std::size_t end = html.find('>', i);
            if (end == std::string::npos) break;
            i = end;
            continue;
        }
        out += html[i];
    }
    for (const auto& [entity, c] : {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}})
        out = strTran(out, entity, c);
    return out;
}

class LetterEscapingTest : public testing::PrintRunTest {
protected:
    void SetUp() override {
        PrintRunTest::SetUp();
        registerStatementPrintRoutines();
        registerLetterRoutines();  // the real letter writers behind their names
        settings().cTextProg.set("soffice");
        os::resetProgramConfiguration();
        // The word processor is not started: the letter it would open is kept as it stands then.
        os::setLauncher([this](const std::vector<std::string>& argv, bool) {
            std::string all;
            for (const std::string& a : argv) all += upper(a) + " ";
            for (const char* name : {"HTML_BRIEF.HTML", "WRITERBRIEF.HTML"})
                if (all.find(name) != std::string::npos) opened.push_back(fileText(name == std::string("HTML_BRIEF.HTML") ? "HTML_Brief.html" : "WriterBrief.html"));
            return os::StartResult{.started = true};
        });
        gui::script::setAnswerMissingHandler([] { gui::script::answerMessageBox(1); });
        for (const auto& [f, v] : std::vector<std::pair<const char*, std::string>>{
                 {"NAME", kDeceased}, {"VORNAME", "Karl"}, {"ANSP_NAME", kClient}, {"ANSP_VNAME", "Erika"},
                 {"ANSP_STR", kStreet}, {"ANSP_ORT", "45127 Essen"}})
            setCase(f, Value(v));
        orderLinesOfEachSection();
        auto& wa = table::areas();
        const int prev = wa.select(5);
        ASSERT_TRUE(wa.use("C:\\XOTR\\vers"));
        wa.table()->appendBlank();
        for (const auto& [f, v] : std::vector<std::pair<const char*, std::string>>{
                 {"NAME1", kInsurer}, {"NAME2", "Leistungsabteilung"}, {"STRASSE", kStreet}, {"PLZ_ORT", "40213 Düsseldorf"}})
            wa.table()->put(f, Value(v));
        wa.table()->commit();
        wa.select(prev);
    }
    void TearDown() override {
        gui::script::setAnswerMissingHandler({});
        gui::script::clear();
        os::setLauncher({});
        os::resetProgramConfiguration();
        settings().cTextProg.release();
        PrintRunTest::TearDown();
    }
    std::string fileText(const std::string& name) const {
        std::ifstream in(root_ / "C" / "XOTR" / name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return cp::toUtf8(s.str(), cp::CodePage::Cp1252);
    }
    // The order's lines in area 3 with their index: one of each section the letters print.
    static void orderLinesOfEachSection() {
        orderLines([](table::Table& t) {
            struct L {
                const char* rn;
                const char* art;
                std::string text;
                double eur;
            };
            int z = 0;
            for (const L& l : {L{" ", "1200", kLine, 800}, L{"2", "4712", "Kranz", 90}, L{"3", "9999", "Friedhof & Co", 250}}) {
                t.appendBlank();
                t.put("AUFTRNR", Value(4711));
                t.put("RN", Value(l.rn));
                t.put("ZEILE", Value(str(++z, 2)));
                t.put("ZUGR_Z_ST", Value(l.art));
                t.put(std::string(l.rn) == "3" ? "BEZEICHF1" : "BEZEICH", Value(l.text));
                t.put("BETRAGEU", Value(l.eur));
                t.put("MWST_SCHL", Value("3"));
            }
        });
    }

    std::vector<std::string> opened;  // each letter as the word processor gets it
};

// A dunning letter's blocks as the dunning dialog hands them over, the values of the case in them.
Value dunningLetter() {
    std::vector<std::string> blocks = {"Frau\r\nErika " + kClient + "\r\n" + kStreet + "\r\n\r\n45127 Essen",
                                       "Essen, den 05.03.2025",
                                       "ERINNERUNG\r\nSterbefall: Karl " + kDeceased,
                                       "Sehr geehrte Damen und Herren,",
                                       "wir bitten um Zahlung",
                                       "    250.00 EUR",
                                       "bis zum 15.03.2025.",
                                       "Mit freundlichen Grüßen",
                                       "Tavo Morvellink e. K.",
                                       "Anlagen"};
    ArrayData a;
    for (const auto& b : blocks) a.push_back(Value(b));
    a.push_back(Value(1));
    return Value::array(std::move(a));
}

TEST_F(LetterEscapingTest, EveryLetterPrintsTheCasesValuesAsTyped) {
    struct Writer {
        const char* name;
        std::function<void()> write;
        std::vector<std::string> shows;  // what the reader must see, as typed
        std::size_t letters = 1;         // letters opened by the one press
    };
    const std::vector<Writer> writers = {
        {"cost letter", [] { KKBRIEF(); }, {"Erika " + kClient, kStreet, "Karl " + kDeceased, kLine}},
        {"word-processor letter",
         [this] {
             std::ofstream(root_ / "C" / "XOTR" / "WriterBrief.html") << "";
             std::ofstream(root_ / "C" / "XOTR" / "Guthaben.txt") << "Ihr Guthaben & unser Dank.";
             WRITERBRIEF(Value("Frau"), Value("Erika " + kClient), Value(kStreet), Value("45127 Essen"),
                         Value("C:\\XOTR\\Guthaben.txt"));
         },
         {"Erika " + kClient, kStreet, "Karl " + kDeceased, "Auftraggeber:\tFrau Erika " + kClient}},
        {"letterhead sheet", [] { routines::call("HTML_BRIEF", {Value("dummy.abr"), Value("QVR_GhAusz.png")}); },
         {"Karl " + kDeceased}},
        {"client letter of the case form", [] { ADRESSBRIEF(Value(true)); },
         {"Erika " + kClient, kStreet, "Karl " + kDeceased}},
        {"address letter", [] { ADRESSBRIEF(Value("x")); }, {kInsurer, kStreet, "Erika " + kClient}},
        {"dunning letter",
         [] {
             PrivateScope scope;
             scope.declare("nM", Value(1));
             scope.declare("nFrist", Value(10));
             MAHNDRUCK(dunningLetter(), {}, 7, 5, "c:\\xotr\\dHTML.mahn");
         },
         {"Erika " + kClient, kStreet, "Karl " + kDeceased}},
        {"invoice as a letter",
         [] { RECHDRUNI("  4711", "HP", "01.03.2024", "N", Value("w"), Value(), true); },
         {"Erika " + kClient, kStreet, "Karl " + kDeceased, kLine}},
        {"statement as a letter and its cover letter",
         [] { RECHDR2UNI("  4711", "K", "01.03.2024", "15.03.2024", "09.03.2024", "n", "1", "w", false, Value(true)); },
         {"Erika " + kClient, kStreet, "Karl " + kDeceased},
         2},
        {"template letter",
         [] {
             const std::string text = substitutePlaceholders(
                 "Sehr geehrte Damen und Herren,\r\nbetrifft: <b>$(1->ANSP_NAME) </b>\r\n$(1->ANSP_STR) \r\n",
                 kVarifunkersatz2, ValueText::Html);
             HTML_BRIEF_2({.text = Value(text), .source = letters::LetterSource::Markup});
         },
         {"betrifft: " + kClient, kStreet}},
    };
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.name);
        opened.clear();
        table::areas().select(1);
        table::areas().table(1)->goTop();
        w.write();
        ASSERT_EQ(opened.size(), w.letters);
        for (const std::string& html : opened) {
            EXPECT_EQ(html.find("<Sohn>"), std::string::npos) << html;
            EXPECT_EQ(html.find("<Töchter>"), std::string::npos);
            EXPECT_EQ(html.find("<Eiche>"), std::string::npos);
            EXPECT_EQ(html.find("<1>"), std::string::npos);
        }
        // The first letter carries everything; a cover letter the client's name and the deceased's.
        const std::string text = readerText(opened[0]);
        for (const std::string& s : w.shows) EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text.substr(0, 2500);
        if (w.letters > 1) {
            const std::string cover = readerText(opened[1]);
            EXPECT_NE(cover.find("Erika " + kClient), std::string::npos) << cover.substr(0, 2500);
            EXPECT_NE(cover.find("Karl " + kDeceased), std::string::npos) << cover.substr(0, 2500);
        }
    }
}

// The print's own emphasis stays bold in the letter; a value that looks like it stays text.
TEST_F(LetterEscapingTest, ThePrintsEmphasisIsBoldAndAValueLookingLikeItIsText) {
    setCase("ANSP_NAME", Value("<B>Kaiser</B>"));
    RECHDRUNI("  4711", "HP", "01.03.2024", "N", Value("w"), Value(), true);
    ASSERT_EQ(opened.size(), 1u);
    const std::string& html = opened[0];
    EXPECT_NE(html.find("<B>Herrn Karl " + letters::documentValue(kDeceased)), std::string::npos) << html;
    EXPECT_NE(html.find("Erika &lt;B&gt;Kaiser&lt;/B&gt;"), std::string::npos) << html;
}

}  // namespace
}  // namespace qvrx
