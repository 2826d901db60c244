// Every text-mode prompt that takes an order number, typed as people type it: "4711" from the
// left, "  4711" right-aligned and "004711" zero-filled all find order 4711 (the user sees the
// case), and a number no case has is said in German (never a sheet or a mask of blank fields). The
// cash book's entry, which keeps the number without looking for a case, stores it in the key form
// of the order indexes however it was typed. Each prompt seeks through data/ordernumber; the
// lists' start and range prompts are walked with the same entries in their own tests
// (caselists_test.cpp, turnoverlists_test.cpp).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/cashbook.h"
#include "console/console_testhelper.h"
#include "console/insuranceletters.h"
#include "console/invoicelinetable.h"
#include "console/orderlines.h"
#include "console/protocol.h"
#include "console/texteditors.h"
#include "data/catalogue.h"
#include "data/install.h"
#include "data/lookups.h"
#include "data/opener.h"
#include "maintenance/ordercontrol.h"
#include "output/printjob.h"
#include "menus/menujobs.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/os/drives.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/console.h"
#include "platform/term/input.h"
#include "forms/cheque.h"
#include "forms/formsheets.h"
#include "forms/officialforms.h"

namespace qvrx {
namespace {

// A program with an order prompt: the keys before the number (a driver's menu item) and the run.
struct Prompt {
    const char* name;
    const char* before;
    std::function<void()> run;
};

class OrderNumberPromptsTest : public consoletest::MaintenanceFixture {
protected:
    void SetUp() override {
        MaintenanceFixture::SetUp();
        os::setDefaultDirectory("C:\\XOTR\\");  // the standard tables are opened by their bare names
        addValues("BEST", {{"AUFTRNR", Value(4711)}, {"VORNAME", Value("Kurt")}, {"NAME", Value("Kurz")},
                           {"ANSP_VNAME", Value("Karin")}, {"ANSP_NAME", Value("Kurz")}});
        // A disbursement of the order, so that the paid marks have a line to show.
        addValues("AUFTR", {{"AUFTRNR", Value(4711)}, {"RN", Value("3")}, {"KENNZ", Value("2")}, {"ZEILE", Value(" 1")},
                            {"BEZEICHF1", Value("Gebühr")}, {"BETRAGEU", Value(20.0)}});
        data::createCatalogueIndexes();
        linetable::orderSection().clear();
    }
    void TearDown() override {
        linetable::orderSection().clear();
        MaintenanceFixture::TearDown();
    }

    std::string screen() const {
        std::string s;
        for (int r = 0; r < 25; ++r) s += row(r) + "\n";
        return s;
    }

    // The screen the user sees once the number is typed: at the program's next wait, or when it
    // returns without one. The program is stopped there.
    std::string shownAfter(const Prompt& p, const std::string& typed) {
        std::string shot;
        bool taken = false;
        type(p.before);
        type(typed + (typed.size() < 6 ? "\r" : ""));
        then([&] {
            shot = screen();
            taken = true;
        });
        try {
            EUROV();
            p.run();
        } catch (const term::ScriptExhausted&) {
        }
        if (!taken) shot = screen();
        term::input().clear();
        table::areas().closeAll();
        linetable::orderSection().clear();
        return shot;
    }
};

TEST_F(OrderNumberPromptsTest, EveryPromptFindsTheOrderHoweverItIsTypedAndSaysAnUnknownOne) {
    // The sheet program is the report's; the prompt's part ends where it is called with the case
    // current, which the stand-in shows.
    routines::add("BLATTDR_", [](Args&) {
        SAGE(20, 0, Value("Blatt zu " + rTrim(areaTable(1, "BLATTDR_").get("NAME").strOr())));
        return Value();
    });
    const std::vector<Prompt> prompts = {
        {"Rechnung (1.3)", "", [] { const auto s = consoletest::editorScope("3"); PRRVOR(); }},
        {"Rechnung-Eigenleistungen-2 (1.4)", "", [] { const auto s = consoletest::editorScope("4"); PRRVOR(); }},
        {"Aufstellung (1.5)", "", [] { const auto s = consoletest::editorScope("5"); PRRVOR2(); }},
        {"Kennz bezahlte Fremdleistungen (S.7)", "", [] { PROFF(); }},
        {"Füllen der F9-Taste", "", [] { F9(); }},
        {"Versicherungs-Anschreiben (1.2)", "1", [] { PRVV(); }},
        {"Auftragskontrolle", "", [] { KONTR(); }},
        {"Scheck (4.S)", "", [] { SCHECK(); }},
        {"Sterbefallanzeige Zuzezizavo", "", [] { FOSTERBO(); }},
        {"Sterbefallanzeige-Blatt (Korrespondenz 6)", "", [] { deathRegistrationSheet(); }},
    };
    struct Entry {
        std::string typed;
        bool known;
    };
    const Entry entries[] = {{"4711", true}, {"  4711", true}, {"004711", true}, {"4712", false}};
    for (const Prompt& p : prompts) {
        for (const Entry& e : entries) {
            SCOPED_TRACE(std::string(p.name) + " \"" + e.typed + "\"");
            const std::string shot = shownAfter(p, e.typed);
            EXPECT_EQ(shot.find("Kurz") != std::string::npos, e.known) << shot;
            EXPECT_EQ(shot.find("nicht vorhanden") != std::string::npos, !e.known) << shot;
        }
    }
    registerFormSheetRoutines();
}

// The cash book keeps the order number of an entry without looking for a case; however it was
// typed it is stored in the key form, so that the list by order number has one group per order.
TEST_F(OrderNumberPromptsTest, TheCashBookStoresTheOrderNumberInTheKeyForm) {
    const std::pair<const char*, const char*> entries[] = {
        {"4711", "  4711"}, {"  4711", "  4711"}, {"004711", "  4711"}, {"4712", "  4712"}, {"", "      "},
        {"K-12", "K-12  "}};
    for (const auto& [typed, stored] : entries) {
        SCOPED_TRACE(std::string("\"") + typed + "\"");
        type("1");
        type("\r");                // today
        type("5\r\r\r\r");         // a receipt of 5 EUR
        type(std::string(typed) + (std::string(typed).size() < 6 ? "\r" : ""));
        type("\r\r\r");            // text number, text, receipt number
        type("j");
        key(term::gkey::fn(10));
        type("!");
        EUROV();
        PRBUCH();
        table::Table& t = open("KBBUCH");
        t.goBottom();
        EXPECT_EQ(t.get("AUFTRNR").str(), stored);
        closeTables();
        EXPECT_EQ(term::input().size(), 0u);
    }
}

}  // namespace
}  // namespace qvrx
