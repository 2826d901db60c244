// What a clerk reads when a routine's step gives up (another workstation holds what the step needs
// past the bound): every such text, in a window's box or in the text screen's alert, is whole
// sentences broken into rows only where it is shown, names what was held, and after a print says
// that it went out and what was not entered, never to print it again. A case held back from the
// archive is refused as held back by every action that would change it.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/allroutines.h"
#include "billing/consoleprints.h"
#include "billing/invoiceprint.h"
#include "billing/statementprint.h"
#include "console/cashbook.h"
#include "data/install.h"
#include "data/premove.h"
#include "data/stepwait.h"
#include "letters/letteroutput.h"
#include "maintenance/dataservices_testhelper.h"
#include "orders/dunningprint.h"
#include "orders/ordercontrol.h"
#include "platform/core/clock.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/gui/app.h"
#include "platform/gui/controls.h"
#include "platform/gui/msgbox.h"
#include "platform/gui/script.h"
#include "platform/os/lockmap.h"
#include "platform/print/backends.h"
#include "platform/table/faults.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/table/writestep.h"
#include "platform/term/boxlog.h"
#include "platform/term/input.h"
#include "platform/term/keyboard.h"
#include "state/settings.h"
#include "state/standardset.h"
#include "ui/helpers.h"

namespace qvrx {
namespace {

namespace fs = std::filesystem;
namespace gk = term::gkey;

// The other workstation that takes a file at the first write of a step: the step found the file
// free at its wait before it began and meets it held inside, where it waits its bound and gives
// up. Kept until the test lets it go.
struct TakenInStep {
    fs::path file;
    std::unique_ptr<testing::OtherProcess> holder;
};
TakenInStep& takenInStep() {
    static TakenInStep t;
    return t;
}
void takeAtTheFirstWriteOfAStep(const char*) {
    TakenInStep& t = takenInStep();
    if (t.file.empty() || t.holder || !table::WriteStep::active()) return;
    t.holder = std::make_unique<testing::OtherProcess>(t.file, os::lockmap::kOpenByte);
}

class GaveUpTextTest : public testing::ServicesTest {
protected:
    static void SetUpTestSuite() {
        gui::ensureApplication();
        registerAllRoutines();
    }
    void SetUp() override {
        ServicesTest::SetUp();
        clock::setFake(makeDate(2025, 3, 5), 9 * 3600 * 100);
        gui::desktop().overrideSize({1024, 768});
        print::PrinterRoute route;
        route.kind = print::PrinterRoute::Kind::Recording;
        route.recording = std::make_shared<print::Recording>();
        print::setPrinterRoute(route);
        EUROV();
        settings().nTracking.set(1);
        vars::setPublic("cLPT", Value("LPTA"));
        addCases("best", {{4711, "Muster", "Erna", "Kaiser", "Erika", "Frau"}});
        addCases("vbest", {{900001, "Vorsorge", "Vera"}});
        // A receipt of 7.00 on 11.03. between the day-ends of 10.03. and 12.03.
        const auto append = [](const char* name, const std::vector<std::pair<const char*, Value>>& fields) {
            auto t = table::Table::open(tablePath(name), table::OpenMode::Exclusive);
            t->appendBlank();
            for (const auto& [f, v] : fields) t->put(f, v);
            t->close();
        };
        append("kbbuch", {{"DATUM", Value(makeDate(2025, 3, 11))}, {"EINNEU", Value(7.0)},
                          {"EINN", Value(13.69)}, {"BELEG", Value(1)}});
        append("kbbetrag", {{"DATUM", Value(makeDate(2025, 3, 10))}, {"BETRAGEU", Value(100.0)},
                            {"BETRAG", Value(195.58)}});
        append("kbbetrag", {{"DATUM", Value(makeDate(2025, 3, 12))}, {"BETRAGEU", Value(107.0)},
                            {"BETRAG", Value(209.27)}});
        data::createCatalogueIndexes();
        previousWatcher_ = term::setBoxWatcher([this](const term::ShownBox& b) { shown.push_back(b); });
        gui::script::setAnswerMissingHandler([] { gui::script::answerMessageBox(gui::mb::ResOk); });
        table::faults::setStepHook(&takeAtTheFirstWriteOfAStep);
    }
    void TearDown() override {
        table::faults::setStepHook(nullptr);
        takenInStep() = {};
        window_.reset();
        for (auto& c : gui::desktop().childList()) c->destroy();
        gui::script::setAnswerMissingHandler({});
        gui::script::clear();
        term::setBoxWatcher(previousWatcher_);
        print::setPrinterRoute({});
        settings().nTracking.release();
        clock::useRealClock();
        ServicesTest::TearDown();
    }

    // The case's tables as the case form has them: the case, its letters and its lines, on 4711.
    static void openCaseTables() {
        vars::setPublic("schdat", Value("1110000"));
        DATEI();
        table::areas().select(1);
        ASSERT_TRUE(table::areas().table(1)->seek(Value("  4711")));
    }
    // A window in front of the clerk, as the dialog a print or a save runs from.
    void windowInFront() {
        gui::PartArgs a;
        a.pos = {100, 100};
        a.size = {560, 260};
        window_ = gui::make<gui::Dialog>(a);
        window_->title = "Auftrag";
        window_->create();
        gui::PartArgs b;
        b.parent = &window_->drawingArea();
        b.pos = {10, 10};
        b.size = {100, 28};
        auto ok = gui::make<gui::PushButton>(b, Value("~Druck"));
        ok->create();
        window_->show();
        gui::setFocus(ok.get());
    }

    std::vector<term::ShownBox> shown;
    std::shared_ptr<gui::Dialog> window_;
    term::BoxWatcher previousWatcher_;
};

// A dunning letter of `kind` (1 reminder .. 4 third dunning), dated 05.03.2025, due 15.03.2025.
Value dunningLetter(int kind) {
    const std::vector<std::string> blocks = {
        "Frau\r\nErika Kaiser\r\nWeg 1\r\n\r\n12345 Ort",
        "46393 Zidudodo, den 05.03.2025",
        "ERINNERUNG\r\nSterbefall: Frau Erna Muster\r\nAuftragnummer:   4711\r\n",
        "Sehr geehrte Damen und Herren,",
        "wir bitten um Zahlung\r\nin Höhe von",
        "    250.00 EUR",
        "bis zum 15.03.2025.",
        "Mit freundlichen Grüßen",
        "Bestattungen",
        "Anlagen",
    };
    ArrayData a;
    for (const auto& b : blocks) a.push_back(Value(b));
    a.push_back(Value(kind));
    return Value::array(std::move(a));
}

// The text-mode invoice editor's print of case 4711: one line of 890.00, one copy, its total
// stored into the case's invoice total I.
void printInvoiceInTextMode() {
    PrivateScope scope;
    for (int n = 1; n <= 27; ++n) scope.declare("t" + std::to_string(n), Value(space(133)));
    vars::set("t1", Value(" 1 600         " + padR("Kiefernsarg", 45) + " " + str(890, 8, 2) + " 13  " + str(890, 8, 2)));
    for (const auto& [name, value] : std::vector<std::pair<const char*, Value>>{
             {"auf", Value("  4711")}, {"anz", Value(1)}, {"edrucker", Value("h")},
             {"zdate", Value(makeDate(2025, 3, 5))}, {"textjn", Value("n")}, {"prog", Value("3")}})
        scope.declare(name, value);
    RECHDR();
}

// The rows of a text-mode alert as the clerk reads them, joined again with blanks; each row fits
// the alert's 70 columns.
std::string alertText(const std::string& rows) {
    std::string text;
    std::size_t from = 0;
    for (;;) {
        const std::size_t end = rows.find(';', from);
        const std::string row = rows.substr(from, end == std::string::npos ? std::string::npos : end - from);
        EXPECT_LE(len(row), 70) << row;
        EXPECT_FALSE(allTrim(row).empty()) << rows;
        text += (text.empty() ? "" : " ") + row;
        if (end == std::string::npos) break;
        from = end + 1;
    }
    return text;
}

// Whole sentences: no row separator, every sentence begun with a capital (or a quote, a digit)
// and ended with its full stop.
void expectWholeSentences(const std::string& text) {
    EXPECT_EQ(text.find(';'), std::string::npos) << text;
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '.') << text;
    EXPECT_TRUE(std::isupper(static_cast<unsigned char>(text.front()))) << text;
    EXPECT_EQ(text.find(".."), std::string::npos) << text;
    EXPECT_EQ(text.find(" ."), std::string::npos) << text;
    for (std::size_t at = text.find(". "); at != std::string::npos; at = text.find(". ", at + 1)) {
        // A date ("05.03.2025 kann") is no sentence's end.
        if (at > 0 && std::isdigit(static_cast<unsigned char>(text[at - 1])) && at >= 10 && text[at - 3] == '.')
            continue;
        const unsigned char next = static_cast<unsigned char>(text[at + 2]);
        EXPECT_TRUE(std::isupper(next) || std::isdigit(next) || next >= 0x80) << text.substr(at);
    }
}

TEST_F(GaveUpTextTest, EveryGiveUpIsToldWholeWhereTheClerkLooksAndAPrintIsNeverAskedForAgain) {
    enum class Held { CaseRecord, CaseTransferTableInTheStep, CaseTable, DayEnd };
    struct Row {
        const char* name;
        Held held;
        bool window;  // told in a window's box, else in the text screen's alert
        bool print;   // after something that went out: nothing asks to do it again
        std::function<void()> run;
        std::vector<std::string> says;
    };
    const std::string heldCase = "Auftrag 4711 wird an einem anderen Arbeitsplatz gehalten.";
    const std::string heldTransfer = "Die Übertragungsdatei der Aufträge wird an einem anderen Arbeitsplatz gehalten.";
    const std::vector<Row> rows = {
        {"Erinnerung gedruckt", Held::CaseRecord, true, true,
         [] {
             PrivateScope scope;
             scope.declare("nM", Value(1));
             scope.declare("nFrist", Value(10));
             MAHNDRUCK(dunningLetter(1));
         },
         {"Die Mahnung zu Auftrag 4711 ist gedruckt, aber ihr Datum und die Wiedervorlage wurden nicht eingetragen.",
          heldCase, "Die Mahnung bitte nicht noch einmal drucken.",
          "Die Wiedervorlage „Heute mahnen: Muster/  4711“ zum 17.03.2025 kann im Terminkalender eingetragen werden."}},
        {"dritte Mahnung gedruckt", Held::CaseRecord, true, true,
         [] {
             PrivateScope scope;
             scope.declare("nM", Value(4));
             scope.declare("nFrist", Value(10));
             MAHNDRUCK(dunningLetter(4));
         },
         {"Die Mahnung zu Auftrag 4711 ist gedruckt, aber ihr Datum wurde nicht eingetragen.", heldCase,
          "Ihr Datum (05.03.2025) kann in der Auftragskontrolle unter „Mahnung3-Datum“ eingetragen werden."}},
        {"Rechnung gedruckt (Fenster)", Held::CaseRecord, true, true,
         [] { recordInvoicePrint("  4711", "05.03.2025", Value(1)); },
         {"Die Rechnung zu Auftrag 4711 ist gedruckt, aber ihre Summen, ihr Datum und die gedruckten Zeilen wurden "
          "nicht eingetragen.",
          heldCase, "bitte nicht noch einmal verschicken."}},
        {"Aufstellung gedruckt", Held::CaseRecord, true, true,
         [] { recordStatementPrint("  4711", "05.03.2025", "1"); },
         {"Die Aufstellung zu Auftrag 4711 ist gedruckt", heldCase,
          "Die Erinnerung „Heute erinnern: Muster/  4711“ zum 28.03.2025 kann im Terminkalender eingetragen werden."}},
        {"Vermerk nach einem Brief", Held::CaseTransferTableInTheStep, true, true,
         [] { letters::noteInCaseMemo("AZA: 05.03.2025, Frau Erika Kaiser."); },
         {"Der Vermerk \"AZA: 05.03.2025, Frau Erika Kaiser.\" wurde nicht in den Auftrag 4711 eingetragen.",
          heldTransfer, "Der Vermerk kann im Notizfeld des Auftrags nachgetragen werden."}},
        {"Rechnung gedruckt (Textmodus)", Held::CaseTransferTableInTheStep, false, true,
         printInvoiceInTextMode,
         {"Die Rechnung wird gedruckt, aber ihr Betrag wurde nicht in den Auftrag 4711 eingetragen.", heldTransfer,
          "bitte nicht noch einmal verschicken."}},
        {"Kassenbucheintrag geändert", Held::DayEnd, false, false,
         [] {
             // "6.1", change the receipt of 11.03. from 7.00 to 8.00 (the other currency 0: it is
             // computed), the rest passed, "j"; then the give-up's alert, back at the question with
             // what was typed: the change dropped with "a", and leave.
             type("2");
             type("11.03.2025");
             type("j");
             type("8\r0\r\r\r\r\r\r\r");
             type("j");
             key(gk::Enter);
             type("a");
             key(gk::fn(10));
             type("!");
             EUROV();
             PRBUCH();
         },
         {"Der Kassenbucheintrag wurde nicht gespeichert. Alle Tagesabschlüsse stehen wie zuvor. Der Tagesabschluss "
          "vom 12.03.2025 wird an einem anderen Arbeitsplatz gehalten.",
          "Bitte später noch einmal versuchen."}},
        {"Übernahme der Vorverträge", Held::CaseTable, false, false, [] { VORVERTRAG_WIRD_VERTRAG(); },
         {"Die Vorverträge sind gesichert und umnummeriert, aber noch nicht in die Aufträge übernommen.",
          "Die Tabelle der Aufträge wird an einem anderen Arbeitsplatz gehalten.",
          "etwa die Auftragsmaske", "Der nächste Aufruf setzt die Übernahme dann fort."}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        shown.clear();
        table::areas().closeAll();
        if (r.held != Held::CaseTable) openCaseTables();
        if (r.window) windowInFront();
        std::unique_ptr<testing::OtherProcess> holder;
        if (r.held == Held::CaseRecord || r.held == Held::CaseTable) {
            const std::uint64_t byte = r.held == Held::CaseRecord ? os::lockmap::recordByte(1) : os::lockmap::kOpenByte;
            holder = std::make_unique<testing::OtherProcess>(tablePath("best"), byte);
            ASSERT_TRUE(holder->locked());
        }
        // A colleague in the day-end of 12.03. ("6.3" holds its record while the clerk there types).
        if (r.held == Held::DayEnd) {
            table::areas().closeAll();
            holder = std::make_unique<testing::OtherProcess>(tablePath("kbbetrag"), os::lockmap::recordByte(2));
            ASSERT_TRUE(holder->locked());
        }
        if (r.held == Held::CaseTransferTableInTheStep) takenInStep().file = tablePath("tbest");
        if (!r.window && r.held != Held::DayEnd) key(gk::Enter);  // the alert's key
        r.run();
        takenInStep() = {};
        holder.reset();
        window_.reset();
        for (auto& c : gui::desktop().childList()) c->destroy();
        // Told once, where the clerk looks.
        ASSERT_EQ(shown.size(), 1u) << (shown.empty() ? std::string() : shown.back().text);
        EXPECT_EQ(shown[0].kind, r.window ? "Meldung" : "Alert");
        const std::string text = r.window ? shown[0].text : alertText(shown[0].text);
        expectWholeSentences(text);
        for (const std::string& part : r.says) EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
        if (r.print) {
            EXPECT_EQ(text.find("noch einmal versuchen"), std::string::npos) << text;
            EXPECT_EQ(text.find("nochmal"), std::string::npos) << text;
        }
        EXPECT_FALSE(term::input().pending());
        term::input().clear();
    }
}

// A case another workstation holds, or one held back from the archive (the text-mode mask's "*"
// under "Archiv *=zurückhalten"), is refused by every action that would change it: the order
// control's editor, the dunning print before its letter, the invoice prints after theirs. A held
// case names its holder from every desk, also one that never registered (this one, as a desk
// started in text mode); a held-back case is called so, never "an einem anderen Arbeitsplatz".
// After a print the clerk reads first what went out and what was not entered.
TEST_F(GaveUpTextTest, AHeldCaseIsRefusedNamingItsHolderAndAHeldBackOneAsHeldBack) {
    {
        auto arb = table::Table::open(tablePath("arb"), table::OpenMode::Shared);
        arb->goTop();
        arb->put("TEXT12", Value("BUERO2"));
        arb->close();
    }
    const std::string heldBack = "Der Auftrag ist vom Archiv zurückgehalten (Kennzeichen „*“). Er kann erst geändert "
                                 "oder gelöscht werden, wenn das Kennzeichen in der Auftragsmaske des Textmodus unter "
                                 "„Archiv *=zurückhalten“ entfernt ist.";
    const std::string atBuero2 = "Der Auftrag wird an einem anderen Arbeitsplatz bearbeitet (Arbeitsplatz BUERO2). Er "
                                 "kann nur dort geändert oder gelöscht werden.";
    struct Action {
        const char* name;
        std::function<void()> run;
        std::string before;  // what the print did and did not enter, in front of the refusal
    };
    const std::vector<Action> actions = {
        {"Auftragskontrolle", [] { EXPECT_EQ(KSPERR(), 2); }, ""},
        {"Mahnung",
         [] {
             PrivateScope scope;
             scope.declare("nM", Value(1));
             EXPECT_FALSE(MAHNDRUCK(dunningLetter(1)));
         },
         ""},
        {"Rechnung (Fenster)", [] { recordInvoicePrint("  4711", "05.03.2025", Value(1)); },
         "Die Rechnung zu Auftrag 4711 ist gedruckt, aber ihre Summen und ihr Datum wurden nicht eingetragen. "},
        {"Rechnung (Textmodus)",
         printInvoiceInTextMode,
         "Die Rechnung wird gedruckt, aber ihr Betrag wurde nicht in den Auftrag 4711 eingetragen. "},
    };
    for (const auto& [marker, refusal] : {std::pair{"*", heldBack}, std::pair{"2", atBuero2}}) {
        for (const Action& a : actions) {
            SCOPED_TRACE(std::string(a.name) + " / " + marker);
            table::areas().closeAll();
            openCaseTables();
            table::Table& cases = *table::areas().table(1);
            ASSERT_TRUE(cases.lock(cases.recNo()));
            cases.put("STERN", Value(marker));
            cases.commit();
            cases.unlockAll();
            const Value before = cases.get("RECHBTR1EU");
            shown.clear();
            a.run();
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].text, a.before + refusal);
            cases.goTo(cases.recNo());
            EXPECT_EQ(cases.get("RECHBTR1EU").numOr(-1), before.numOr(-1));
            EXPECT_TRUE(cases.get("RECH_DAT").date().empty());
            EXPECT_TRUE(cases.get("ERINN_DAT").date().empty());
            EXPECT_FALSE(cases.isLocked(cases.recNo()));
        }
    }
}

}  // namespace
}  // namespace qvrx
