#include "forms/cheque.h"

#include <gtest/gtest.h>

#include "platform/core/amount.h"

#include <string>
#include <vector>

#include "data/stepunderway_testhelper.h"
#include "data/stepwait.h"
#include "output/printjob.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/table/workareas.h"
#include "platform/term/boxlog.h"
#include "platform/term/console.h"
#include "platform/term/input.h"
#include "forms/textmode_testhelper.h"

namespace qvrx {
namespace {

using print::RecordedOp;

class ChequeTest : public testing::TextModeTest {
protected:
    void SetUp() override {
        TextModeTest::SetUp();
        append("best", {{"AUFTRNR", Value(12345)},
                        {"NAME", Value("Müller")},
                        {"ANSP_ANR", Value("Herr")},
                        {"ANSP_VNAME", Value("Jürgen")},
                        {"ANSP_NAME", Value("Müller")},
                        {"ANSP_STR", Value("Grünstraße 3")},
                        {"ANSP_ORT", Value("40212 Düsseldorf")}});
        append("auftr", {{"AUFTRNR", Value(12345)}, {"RN", Value(" ")}, {"ZEILE", Value("01")}, {"BETRAGEU", Value(500.0)}});
        append("vv", {{"AUFTRNR", Value(12345)}, {"BB", Value("01")}, {"BEZ_BETREU", Value(620.50)}});
        append("vers", {{"VERSKZ", Value("1")}, {"NAME1", Value("Eins GmbH")}, {"PLZ_ORT", Value("40210 Düsseldorf")}});
        append("vers", {{"VERSKZ", Value("00000")}, {"NAME1", Value("Nullen KG")}});
        reindex();
    }

    // The value columns of the entry screen (rows 7 to 19), trimmed.
    std::vector<std::string> fields() const {
        std::vector<std::string> out;
        for (int r = 7; r <= 19; ++r) out.push_back(rTrim(cells(r, 32, 47)));  // up to the frame
        return out;
    }
    // Captures the entry screen at the next wait.
    void captureFields(std::vector<std::string>& into) {
        atWait([this, &into] { into = fields(); });
    }
    // From the entry screen: down to the amount field, replace it, end the read.
    static void typeAmount(std::string_view amount) {
        for (int i = 0; i < 5; ++i) key(term::gkey::Enter);
        keys("\x19");  // Ctrl+Y: the rest of the field goes
        keys(amount);
        key(term::gkey::PgDn);
    }
    // One cheque for order 12345 as proposed, printed, and the program left.
    static void printOrderCheque() {
        keys("12345");
        key(term::gkey::Enter);
        key(term::gkey::PgDn);
        keys("j");
        key(term::gkey::Enter);  // the cheque is in the printer
        keys("!");
        key(term::gkey::Enter);
        SCHECK();
    }
};

TEST_F(ChequeTest, SpellsTheDigitsOfZahl) {
    const std::pair<const char*, const char*> cases[] = {
        {"105", "***eins-null-fünf***"},
        {"0", "***null***"},
        {"987", "***neun-acht-sieben***"},
        {"2346", "***zwei-drei-vier-sechs***"},
        {"-5", "***fünf***"},  // BUCHST itself skips what is no digit; SCHECK refuses such amounts
    };
    for (const auto& [zahl, words] : cases) {
        PrivateScope scope;
        scope.declare("zahl", Value(zahl));
        scope.declare("code");
        BUCHST();
        EXPECT_EQ(vars::get("code").str(), words) << zahl;
    }
}

// The cheque reads its amount with the program's reader of typed amounts: the office's
// "1.000,00" is a thousand, the "**" marks are no part of it, cents are rounded once for figures
// and words alike, and every refusal is the reader's one message.
TEST(ChequeAmountValue, ReadsTypedAmountsAsEveryAmountFieldDoes) {
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"**120.50**", 120.5},      {"**120,50**", 120.5},       {"00000", 0.0},
        {"123.45", 123.45},         {"123,45", 123.45},          {" 7 ", 7.0},
        {"-5", -5.0},               {".50", 0.5},                {",5", 0.5},
        {"1000,50", 1000.5},        {"7777", 7777.0},            {"12.3", 12.3},
        {"1.000,00", 1000.0},       {"1.234,56", 1234.56},       {"1000,505", 1000.51},
        {"1.000", std::nullopt},    {"12.345", std::nullopt},    {"1,000", std::nullopt},
        {"1,234.56", std::nullopt}, {"1.2.3", std::nullopt},     {"", std::nullopt},
        {"****", std::nullopt},     {"abc", std::nullopt},       {"1 000", std::nullopt},
        {"-", std::nullopt},        {",", std::nullopt},
    };
    for (const auto& [typed, value] : cases) EXPECT_EQ(chequeAmountValue(typed), value) << typed;
    for (const char* typed : {"1.000", "zwölf", ""}) {
        const ChequeAmount a = readChequeAmount(typed);
        EXPECT_FALSE(a.value) << typed;
        EXPECT_EQ(a.refusal, amountRefusal(typed)) << typed;
    }
    EXPECT_TRUE(readChequeAmount("1000,50").refusal.empty());
}

TEST(ChequeFigures, TwoDecimalsWithTheDecimalComma) {
    EXPECT_EQ(chequeFigures(1000.5), "1000,50");
    EXPECT_EQ(chequeFigures(7777), "7777,00");
    EXPECT_EQ(chequeFigures(0), "0,00");
    EXPECT_EQ(chequeFigures(0.5), "0,50");
}

// The words end before the currency label: one line up to its width, then broken after a hyphen
// (or at a blank) onto a second line; what does not fit two lines is refused (no lines).
TEST(ChequeWordLines, BreakBeforeTheLabelOrRefuse) {
    ASSERT_EQ(kWordWidth, 31);
    const std::string sevens = "***sieben-sieben-sieben-sieben***";  // 33 characters
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"***eins-zwei-null***", {"***eins-zwei-null***"}},
        {sevens, {"***sieben-sieben-sieben-", "sieben***"}},
        {"***fünf-fünf-fünf-fünf-fünf-fünf***", {"***fünf-fünf-fünf-fünf-fünf-", "fünf***"}},
        {"eintausend siebenhundertsiebenundsiebzig", {"eintausend", "siebenhundertsiebenundsiebzig"}},
        {"***sieben-sieben-sieben-sieben-sieben-sieben-sieben-sieben-sieben***", {}},
        {std::string(32, 'x'), {}},
        {"", {}},
    };
    for (const auto& [words, lines] : cases) {
        EXPECT_EQ(chequeWordLines(words), lines) << words;
        for (const std::string& l : chequeWordLines(words)) EXPECT_LE(int(len(l)), kWordWidth) << l;
    }
}

TEST_F(ChequeTest, TypedAmountsAreSpelledAndFramed) {
    struct Case {
        const char* typed;
        const char* amount;
        const char* words;
    };
    const Case cases[] = {
        {"105", "**105,00**", "***eins-null-fünf***"},
        {"0", "**0,00**", "***null***"},
        {"123.45", "**123,45**", "***eins-zwei-drei***"},
        {"0.50", "**0,50**", "***null***"},
        {"1000,50", "**1000,50**", "***eins-null-null-null***"},
        {"7777", "**7777,00**", "***sieben-sieben-sieben-sieben***"},
        {"12.3", "**12,30**", "***eins-zwei***"},
    };
    // One cheque after another, each left with "a"; then the program.
    std::vector<std::vector<std::string>> shown(std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        key(term::gkey::Enter);  // a free payee
        typeAmount(cases[i].typed);
        captureFields(shown[i]);
        keys("a");
    }
    keys("!");
    key(term::gkey::Enter);
    SCHECK();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].typed);
        ASSERT_EQ(shown[i].size(), 13u);
        EXPECT_EQ(shown[i][5], cases[i].amount);
        EXPECT_EQ(shown[i][6], cases[i].words);
    }
    EXPECT_TRUE(spooledJobs().empty());
}

// Each refused amount brings a box and the entry screen back, until an amount is accepted;
// "1.000" is never taken for one.
TEST_F(ChequeTest, RefusedAmountsGetABoxUntilCorrected) {
    std::vector<std::string> refusals;
    const auto previous = term::setBoxWatcher([&](const term::ShownBox& b) { refusals.push_back(b.text); });
    std::vector<std::string> shown;
    const char* const refused[] = {"-5", "12,50x", "1.000", "12.345", "1,234.56"};
    key(term::gkey::Enter);
    for (const char* typed : refused) {
        typeAmount(typed);
        key(term::gkey::Enter);  // the box
    }
    typeAmount("1000,50");
    captureFields(shown);
    keys("a!");
    key(term::gkey::Enter);
    SCHECK();
    term::setBoxWatcher(previous);
    EXPECT_EQ(refusals, (std::vector<std::string>{"Ein negativer Betrag kann nicht auf einen Scheck gedruckt werden!",
                                                  amountRefusal("12,50x"), amountRefusal("1.000"),
                                                  amountRefusal("12.345"), amountRefusal("1,234.56")}));
    ASSERT_EQ(shown.size(), 13u);
    EXPECT_EQ(shown[5], "**1000,50**");
    EXPECT_EQ(shown[6], "***eins-null-null-null***");
    EXPECT_TRUE(spooledJobs().empty());
}

// Words too long for two lines before the currency label are refused; the amount must change.
TEST_F(ChequeTest, WordsThatDoNotFitTheChequeAreRefused) {
    std::vector<std::string> boxes;
    const auto previous = term::setBoxWatcher([&](const term::ShownBox& b) { boxes.push_back(b.text); });
    std::vector<std::string> shown;
    key(term::gkey::Enter);
    typeAmount("777777777");
    key(term::gkey::Enter);  // the box
    typeAmount("77");
    captureFields(shown);
    keys("a!");
    key(term::gkey::Enter);
    SCHECK();
    term::setBoxWatcher(previous);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("passt nicht in das Feld des Schecks"), std::string::npos) << boxes[0];
    ASSERT_EQ(shown.size(), 13u);
    EXPECT_EQ(shown[5], "**77,00**");
    EXPECT_EQ(shown[6], "***sieben-sieben***");
}

// 7777 on the port: the words end before the label at column 90 and go on in the row below at
// their own column; the figures name the same number with two decimals.
TEST_F(ChequeTest, LongWordsAreWrappedBelowNeverOverTheLabel) {
    key(term::gkey::Enter);
    typeAmount("7777");
    keys("j");
    key(term::gkey::Enter);  // the cheque is in the printer
    keys("!");
    key(term::gkey::Enter);
    SCHECK();
    const auto jobs = spooledJobs();
    ASSERT_EQ(jobs.size(), 1u);
    std::vector<std::string> rows;
    std::size_t start = 0;
    for (std::size_t p; (p = jobs[0].find("\r\n", start)) != std::string::npos; start = p + 2)
        rows.push_back(jobs[0].substr(start, p - start));
    ASSERT_GT(rows.size(), 6u);
    const std::string words1 = "***sieben-sieben-sieben-";
    EXPECT_EQ(rows[5], std::string(58, ' ') + words1 + std::string(std::size_t(90 - 58) - words1.size(), ' ') + "EUR" +
                           std::string(4, ' ') + "**7777,00**");
    EXPECT_EQ(rTrim(rows[6]), std::string(58, ' ') + "sieben***");
}

TEST_F(ChequeTest, ExclamationMarkLeavesAndReleasesEverything) {
    keys("!x");
    key(term::gkey::Enter);
    SCHECK();
    EXPECT_EQ(table::areas().nextFree(), 1);
    EXPECT_FALSE(vars::exists("w_g"));
    EXPECT_EQ(term::input().size(), 0u);
}

TEST_F(ChequeTest, NumberPromptTellsOrdersFromAddressKeys) {
    struct Case {
        const char* typed;
        std::vector<std::string> payee;  // the four payee lines
        const char* amount;
    };
    const Case cases[] = {
        {"12345", {"Herr", "Jürgen Müller", "Grünstraße 3", "40212 Düsseldorf"}, "**120.50**"},
        {"1", {"Eins GmbH", "", "", "40210 Düsseldorf"}, ""},
        {"000001", {"Nullen KG", "", "", ""}, ""},
        {"", {"", "", "", ""}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        std::vector<std::string> shown;
        keys(c.typed);
        key(term::gkey::Enter);
        captureFields(shown);
        EXPECT_THROW(SCHECK(), term::ScriptExhausted);  // stopped at the entry screen
        ASSERT_EQ(shown.size(), 13u);
        EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.begin() + 4), c.payee);
        EXPECT_EQ(shown[5], c.amount);
    }
}

TEST_F(ChequeTest, OrderProposesItsCreditWithWordsAndPurpose) {
    std::vector<std::string> shown;
    keys("12345");
    key(term::gkey::Enter);
    captureFields(shown);
    EXPECT_THROW(SCHECK(), term::ScriptExhausted);
    ASSERT_EQ(shown.size(), 13u);
    EXPECT_EQ(shown[4], "EUR");
    EXPECT_EQ(shown[6], "***eins-zwei-null***");
    EXPECT_EQ(shown[7], "Guthaben lt.");
    EXPECT_EQ(shown[8], "Abrechnungs-");
    EXPECT_EQ(shown[9], "schreiben");
    EXPECT_EQ(shown[12], "05.03.2025");
}

TEST_F(ChequeTest, UnknownOrderIsReportedAndAskedAgain) {
    std::string message;
    std::string prompt;
    keys("54321");
    key(term::gkey::Enter);
    atWait([&] { message = rTrim(cells(6, 40, 39)); });
    key(term::gkey::Enter);
    atWait([&] { prompt = rTrim(cells(6, 5, 74)); });
    keys("!");
    key(term::gkey::Enter);
    SCHECK();
    EXPECT_EQ(message, "Auftrags-Nr nicht vorhanden");
    EXPECT_EQ(prompt, "Auftr-Nr oder Adress-Kennz");
}

// An order whose credit cannot be read as committed within the bound (a save under way whose
// journal cannot be read): the clerk reads why and what to do, and is back at the number prompt;
// no cheque mask with an amount of nothing is offered, and nothing is printed.
TEST_F(ChequeTest, AnOrderWhoseCreditCannotBeReadOffersNoCheque) {
    std::vector<std::string> boxes;
    const auto previous = term::setBoxWatcher([&](const term::ShownBox& b) { boxes.push_back(b.text); });
    std::string prompt, maskRow;
    {
        const data::StepWaitBound bound(1);
        const testing::UnreadableJournal journal(table::resolveTableName("C:\\XOTR\\auftr", ".dbf").parent_path());
        keys("12345");
        key(term::gkey::Enter);
        key(term::gkey::Enter);  // the box read
        atWait([&] {
            prompt = rTrim(cells(6, 5, 74));
            maskRow = rTrim(cells(12, 5, 40));
        });
        keys("!");
        key(term::gkey::Enter);
        SCHECK();
    }
    term::setBoxWatcher(previous);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(strTran(boxes[0], ";", " "),
              "Kein Guthaben berechnet: der Auftrag wird gerade gespeichert. Bitte den Scheck später noch einmal "
              "ausstellen.");
    EXPECT_EQ(prompt, "Auftr-Nr oder Adress-Kennz");
    EXPECT_EQ(maskRow, "") << "the cheque's mask was offered";
    EXPECT_TRUE(spooledJobs().empty());
}

TEST_F(ChequeTest, OnlyLowerCaseAnswersTheFinalQuestion) {
    std::string question;
    key(term::gkey::Enter);
    typeAmount("10");
    keys("J");
    atWait([&] { question = rTrim(cells(21, 5, 40)); });
    keys("NAa!");  // "a": a new cheque without printing
    key(term::gkey::Enter);
    SCHECK();
    EXPECT_EQ(question, "Alle Eingaben O.K. ( j/n/a ) ?");
    EXPECT_TRUE(spooledJobs().empty());
}

TEST_F(ChequeTest, ChangedAmountAfterNoGetsNewWords) {
    key(term::gkey::Enter);
    typeAmount("100");
    keys("n");
    key(term::gkey::Enter);  // the payee stays free
    typeAmount("250");
    keys("j");
    key(term::gkey::Enter);  // the cheque is in the printer
    keys("!");
    key(term::gkey::Enter);
    SCHECK();
    const auto jobs = spooledJobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_NE(jobs[0].find("***zwei-f\x81nf-null***"), std::string::npos) << jobs[0];  // code page 850
    EXPECT_NE(jobs[0].find("**250,00**"), std::string::npos);
    EXPECT_EQ(jobs[0].find("eins"), std::string::npos);
}

// Words typed over stay only when they name the figures: on the second pass after "n", with the
// amount unchanged, "fuenf" beside 100,00 is spelled again, while the same digits typed in
// capitals with blanks are kept as typed. What is printed names the printed figures.
TEST_F(ChequeTest, WordsTypedOverAlwaysNameTheFigures) {
    struct Case {
        const char* typed;
        const char* printed;
    };
    const Case cases[] = {
        {"fuenf", "***eins-null-null***"},
        {"***fünf-null***", "***eins-null-null***"},
        {"einhundert", "***eins-null-null***"},
        {"EINS NULL NULL", "EINS NULL NULL"},
        {"***eins-null-null***", "***eins-null-null***"},
    };
    // One cheque after another, each printed.
    std::vector<std::vector<std::string>> shown(std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        key(term::gkey::Enter);  // a free payee
        typeAmount("100");
        keys("n");
        key(term::gkey::Enter);  // the payee stays free
        for (int f = 0; f < 6; ++f) key(term::gkey::Enter);  // down to the words, the amount kept
        keys("\x19");
        keys(cases[i].typed);
        key(term::gkey::PgDn);
        captureFields(shown[i]);
        keys("j");
        key(term::gkey::Enter);  // the cheque is in the printer
    }
    keys("!");
    key(term::gkey::Enter);
    SCHECK();
    const auto jobs = spooledJobs();
    ASSERT_EQ(jobs.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].typed);
        ASSERT_EQ(shown[i].size(), 13u);
        EXPECT_EQ(shown[i][5], "**100,00**");
        EXPECT_EQ(shown[i][6], cases[i].printed);
        EXPECT_NE(jobs[i].find(cases[i].printed), std::string::npos) << jobs[i];
        EXPECT_NE(jobs[i].find("**100,00**"), std::string::npos);
    }
}

TEST_F(ChequeTest, CancelledPrinterStartPrintsNothing) {
    setPrinterReadyTest([] { return false; });
    std::string afterwards;
    key(term::gkey::Enter);
    typeAmount("10");
    keys("j");
    keys("A");  // "Abbrechen" at "Drucker ist nicht bereit"
    atWait([&] { afterwards = rTrim(cells(6, 5, 74)); });
    keys("!");
    key(term::gkey::Enter);
    SCHECK();
    EXPECT_EQ(afterwards, "Auftr-Nr oder Adress-Kennz") << "a new cheque, no insert prompt";
    EXPECT_TRUE(spooledJobs().empty());
    EXPECT_EQ(term::console().device(), term::Device::Screen);
}

TEST_F(ChequeTest, PortGetsTheChequeBetweenTheOrientationStrings) {
    printOrderCheque();
    const auto jobs = spooledJobs();
    ASSERT_EQ(jobs.size(), 1u);
    // Rows by line feeds, columns by blanks; every field as wide as it is held (the street and town
    // fields of the case hold 28 characters), in code page 850.
    auto blanks = [](int n) { return std::string(std::size_t(n), ' '); };
    const std::string crlf = "\r\n";
    const std::string expected =
        "\x1b&l1O" + crlf + crlf + crlf + crlf + crlf +
        // row 5
        blanks(58) + "***eins-zwei-null***" + blanks(12) + "EUR" + blanks(4) + "**120,50**" + crlf + crlf + crlf +
        // rows 8 to 13
        blanks(40) + "Guthaben lt." + blanks(45) + "Zuzezizavo" + crlf +
        blanks(40) + "Abrechnungs-" + blanks(13) + "Herr      " + crlf +
        blanks(40) + "schreiben   " + blanks(13) + "J\x81rgen M\x81ller" + blanks(19) + "05.03.2025" + crlf +
        blanks(52) + blanks(13) + "Gr\x81nstra\xe1" "e 3" + blanks(16) + crlf +
        blanks(52) + crlf +
        blanks(65) + "40212 D\x81sseldorf" + blanks(12) + crlf +
        // row 20
        crlf + crlf + crlf + crlf + crlf + crlf + "\x1b&l0O";
    EXPECT_EQ(jobs[0], expected);
}

TEST_F(ChequeTest, WindowsPrinterTurnsTheSheetInsteadOfPrintingTheStrings) {
    vars::setPublic("cLPT", Value("LPTA"));
    printOrderCheque();
    const auto begins = recorded(RecordedOp::Kind::BeginDocument);
    ASSERT_EQ(begins.size(), 1u);
    EXPECT_GT(begins[0].rect.x1, begins[0].rect.y1) << "a landscape sheet";
    std::vector<std::string> texts;
    for (const RecordedOp& op : recorded(RecordedOp::Kind::Text)) {
        EXPECT_EQ(op.text.find("&l"), std::string::npos) << op.text;
        texts.push_back(rTrim(op.text));
    }
    EXPECT_EQ(texts.front(), "***eins-zwei-null***");
    EXPECT_EQ(texts.back(), "40212 Düsseldorf");
    EXPECT_EQ(texts.size(), 14u);
    // The portrait printer of the job start is let go before anything is drawn on it.
    EXPECT_EQ(documentOps(), (std::vector<RecordedOp::Kind>{RecordedOp::Kind::Release, RecordedOp::Kind::BeginDocument,
                                                            RecordedOp::Kind::EndDocument, RecordedOp::Kind::Release}));
    EXPECT_TRUE(spooledJobs().empty());
}

}  // namespace
}  // namespace qvrx
