// READ as a clerk meets it: a key's bound text goes only into a field it belongs in, amounts are
// typed as offices type them and read by the one amount reader, dates by the one date reader,
// and every entry a reader refuses says why on the message row while the field keeps its value.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/amount.h"
#include "platform/core/clock.h"
#include "platform/core/dates.h"
#include "platform/core/settings.h"
#include "platform/core/typeddate.h"
#include "platform/term/console.h"

namespace qvrx::term {
namespace {

// A field message as the message rows show it, the rows joined by a blank.
std::string shownMessage(const std::string& text, int width) {
    std::string out;
    for (const std::string& line : fieldMessageLines(text, width)) out += (out.empty() ? "" : " ") + line;
    return out;
}

struct Var {
    Value v;
    BlockRef block() { return blockOf([this] { return v; }, [this](const Value& x) { v = x; }); }
};

class ReadTest : public ::testing::Test {
protected:
    void SetUp() override {
        prev = setAppScreen(&scr);
        input().clear();
        input().setInteractive(false);
        keyboard().reset();
        console().reset();
        setInsertMode(false);
        settings::setDateFormat("dd.mm.yyyy");
        settings::setEpoch(1950);
        clock::setFake(makeDate(2025, 3, 5), 9 * 3600 * 100);
    }
    void TearDown() override {
        console().reset();
        keyboard().reset();
        input().clear();
        setAppScreen(prev);
        settings::setEpoch(0);
        clock::useRealClock();
    }
    // A step run inside the next wait of the READ, with the screen as it stands then.
    static void then(std::function<void()> step) {
        Event e;
        e.code = ev::Call;
        e.call = std::move(step);
        input().post(std::move(e));
    }
    // Whatever the READ left queued is taken (steps run, keys dropped).
    static void drain() {
        while (input().pending() || !keyboard().bufferEmpty()) keyboard().inkey(0);
    }
    // What the last rows say, a message broken over them joined again.
    std::string messageRow() const {
        std::string out;
        for (int r = scr.maxRow() - 2; r <= scr.maxRow(); ++r) {
            const std::string line = trimmed(scr.rowText(r));
            if (line.empty()) continue;
            out += (out.empty() ? "" : " ") + line;
        }
        return out;
    }
    static std::string trimmed(std::string s) {
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }

    Screen scr;
    Screen* prev = nullptr;
    Console& con = console();
};

// One field of a mask: its words, its value, and what a key text does to it.
struct MaskField {
    const char* caption;
    Value start;
    std::string picture;
};

// The texts the start-up binds (F2, F3, F9 blank or filled with an order number, F10), and the
// date the date-keyed programs bind F10 to, each pressed in a date, an amount, a number and a
// text field. Where the text belongs it is typed; elsewhere the field stays as it was and the
// message row says that the key typed nothing.
TEST_F(ReadTest, KeyTextsGoOnlyIntoTheFieldsTheyBelongIn) {
    struct KeyText {
        int fn;
        const char* text;
    };
    const KeyText texts[] = {{2, "h     "}, {3, "h10   "}, {9, "      "}, {9, "  4712"}, {10, "!     "},
                             {10, "11.11.1111"}};
    const MaskField fields[] = {
        {"Datum", Value(makeDate(2025, 3, 5)), ""},
        {"Betrag", Value(Number{12.5, 8, 2}), ""},
        {"Auftr-Nr", Value(Number{4711, 6, 0}), ""},
        {"Text", Value("Kranz     "), ""},
    };
    // What each field holds after the key and Enter: nullopt where the text does not belong.
    const auto expected = [](std::size_t field, const std::string& text) -> std::optional<Value> {
        switch (field) {
        case 0: return text == "11.11.1111" ? std::optional<Value>(Value(makeDate(1111, 11, 11))) : std::nullopt;
        case 1: return text == "  4712" ? std::optional<Value>(Value(4712.0)) : std::nullopt;
        case 2: return text == "  4712" ? std::optional<Value>(Value(4712.0)) : std::nullopt;
        default:
            if (text == "11.11.1111") return std::nullopt;
            return Value(text + std::string(10 - text.size(), ' '));  // typed over the first places
        }
    };
    for (std::size_t f = 0; f < std::size(fields); ++f) {
        for (const KeyText& k : texts) {
            const std::string name = std::string(fields[f].caption) + " / F" + std::to_string(k.fn) + " \"" + k.text + "\"";
            keyboard().setFunctionText(k.fn, k.text);
            con.clearScreen();
            Var var{fields[f].start};
            con.say(5, 2, Value(std::string(fields[f].caption) + ":"));
            con.addGet(5, 15, var.block(), "feld");
            const std::string shownBefore = scr.text(5, 15, 10);
            std::string fieldAfterKey, messageAfterKey;
            input().postKey(gkey::fn(k.fn));
            then([&] {
                fieldAfterKey = scr.text(5, 15, 10);
                messageAfterKey = trimmed(messageRow());
            });
            input().postKey(gkey::Enter);
            con.read();
            drain();
            const std::optional<Value> want = expected(f, k.text);
            if (!want) {
                // Nothing typed, the value as it was, the message said until the next key.
                EXPECT_TRUE(var.v.identical(fields[f].start)) << name;
                EXPECT_EQ(fieldAfterKey, shownBefore) << name;
                // The key by its name and the way out; never the text the clerk did not type.
                EXPECT_EQ(messageAfterKey, "F" + std::to_string(k.fn) + " gibt in diesem Feld nichts ein - Ende mit Esc.")
                    << name;
            } else {
                if (want->isDate()) EXPECT_EQ(var.v.date(), want->date()) << name;
                else if (want->isNumber()) EXPECT_DOUBLE_EQ(var.v.numOr(-1), want->num()) << name;
                else EXPECT_EQ(var.v.strOr(), want->str()) << name;
                // The message row says nothing where the text was typed.
                if (!messageAfterKey.empty()) EXPECT_EQ(messageAfterKey, "") << name;
            }
            // The message is gone once the next key came.
            EXPECT_EQ(trimmed(messageRow()), "") << name;
            keyboard().setFunctionText(k.fn, "");
        }
    }
}

// A key whose text does not belong in the field is named as the keyboard names it, with the way
// the mask ends: Esc, or PgDn where Esc does not end the READ.
TEST_F(ReadTest, AKeyThatTypesNothingSaysItsNameAndTheWayOn) {
    struct Case {
        int fn;          // binding number: 1..10 F keys, 11..20 Shift, 21..30 Ctrl, 31..40 Alt
        int guiKey;
        bool escape;
        const char* message;
    };
    const Case cases[] = {
        {10, gkey::fn(10), true, "F10 gibt in diesem Feld nichts ein - Ende mit Esc."},
        {10, gkey::fn(10), false, "F10 gibt in diesem Feld nichts ein - Ende mit Bild-ab."},
        {12, gkey::Shift + gkey::fn(2), true, "Shift+F2 gibt in diesem Feld nichts ein - Ende mit Esc."},
        {23, gkey::Ctrl + gkey::fn(3), true, "Strg+F3 gibt in diesem Feld nichts ein - Ende mit Esc."},
        {31, gkey::Alt + gkey::fn(1), false, "Alt+F1 gibt in diesem Feld nichts ein - Ende mit Bild-ab."},
    };
    for (const Case& c : cases) {
        con.clearScreen();
        con.settings().escape = c.escape;
        keyboard().setFunctionText(c.fn, "11.11.1111");
        Var amount{Value(Number{12.5, 8, 2})};
        con.say(6, 2, Value("Ausgabe"));
        con.addGet(6, 15, amount.block(), "betrag");
        std::string message, field;
        input().postKey(c.guiKey);
        then([&] {
            message = trimmed(messageRow());
            field = scr.text(6, 15, 8);
        });
        input().postKey(gkey::PgDn);
        con.read();
        drain();
        EXPECT_EQ(message, c.message) << c.message;
        EXPECT_EQ(field, "   12.50") << c.message;
        EXPECT_DOUBLE_EQ(amount.v.num(), 12.5) << c.message;
        keyboard().setFunctionText(c.fn, "");
    }
    con.settings().escape = true;
}

// A text-mode amount typed past its field's width is read whole by the amount reader: stored as
// typed where the field can show it, refused with a word where it cannot, never stored as another
// figure (a character past the end once overwrote the last one: "1.234,56" became 1234.60). The
// field's places show the end of what was typed. In overstrike and in insert mode; amount fields
// 7 to 10 places wide and one of 8 places by its picture on a value 12 wide.
TEST_F(ReadTest, AnAmountTypedPastTheFieldsWidthIsStoredAsTypedOrRefused) {
    struct Typed {
        const char* text;
        long cents;  // the figure typed
    };
    const Typed typed[] = {{"1.234,56", 123456}, {"12.345,67", 1234567}, {"1250", 125000},
                           {"99999,99", 9999999}, {"1.234.567,89", 123456789}, {"001234,50", 123450}};
    // The places a figure takes with two decimals: its whole digits (at least one), the point and
    // two decimals.
    const auto places = [](long cents) { return int(std::to_string(cents / 100).size()) + 3; };
    for (const bool insert : {false, true}) {
        // Fields by the value's width, and one by a picture (the invoice line's amount) on a
        // wider value.
        const struct {
            int width;
            const char* picture;
        } fields[] = {{7, ""}, {8, ""}, {9, ""}, {10, ""}, {8, "99999.99"}};
        for (const auto& field : fields) {
            const int width = field.width;
            const char* const picture = field.picture;
            for (const Typed& t : typed) {
                const std::string name = std::string(t.text) + " in " + std::to_string(width) + " places " + picture +
                                         (insert ? ", insert mode" : "");
                setInsertMode(insert);
                con.clearScreen();
                Var amount{Value(Number{7.0, std::int16_t(*picture ? 12 : width), 2})};
                Var next{Value("     ")};
                con.say(6, 2, Value("Preis"));
                con.addGet(6, 15, amount.block(), "preis", picture);
                con.say(6, 15 + width + 1, Value("EUR"));
                con.addGet(7, 15, next.block(), "text");
                std::string shown, unit, message;
                input().postText(t.text);
                then([&] {
                    shown = scr.text(6, 15, width);
                    unit = scr.text(6, 15 + width + 1, 3);
                });
                input().postKey(gkey::Enter);
                const bool fits = places(t.cents) <= width;
                if (fits) {
                    input().postText("ok");
                    input().postKey(gkey::Enter);
                } else {
                    then([&] { message = trimmed(messageRow()); });
                    input().postKey(gkey::Esc);
                }
                con.read();
                drain();
                const std::string text = t.text;
                // The field shows the end of the typed text in its own places; the mask's words
                // beside it stand.
                const std::string tail = text.size() > std::size_t(width) ? text.substr(text.size() - std::size_t(width)) : text;
                EXPECT_EQ(trimmed(shown), tail) << name;
                EXPECT_EQ(unit, "EUR") << name;
                if (fits) {
                    EXPECT_EQ(std::llround(amount.v.num() * 100), t.cents) << name;
                    EXPECT_EQ(next.v.str(), "ok   ") << name;
                } else {
                    EXPECT_DOUBLE_EQ(amount.v.num(), 7.0) << name;
                    EXPECT_EQ(message, "Im Feld \"Preis\": Die Zahl \"" + text + "\" passt nicht in das Feld.") << name;
                }
            }
        }
    }
    setInsertMode(false);
}

// A digit inserted into a full amount field pushes the rest on, never off the end: a blank in
// front of the figure makes the place, or the figure grows and is refused when the field cannot
// show it.
TEST_F(ReadTest, ADigitInsertedIntoAFullAmountFieldKeepsEveryDigit) {
    struct Case {
        double start;  // shown in a field of 8 places with 2 decimals
        int rights;    // Home, then this many moves to the right
        std::optional<long> cents;  // nullopt: refused
    };
    const Case cases[] = {
        {123.45, 3, 192345},    // "  123.45": a 9 before the 2 -> 1923.45
        {12345.67, 2, {}},      // "12345.67": a 9 before the 3 -> 129345.67, too wide
        {5.5, 5, 5950},         // "    5.50": a 9 before the point -> 59.50
    };
    for (const Case& c : cases) {
        const std::string name = std::to_string(c.start);
        setInsertMode(true);
        con.clearScreen();
        Var amount{Value(Number{c.start, 8, 2})};
        con.say(6, 2, Value("Betrag"));
        con.addGet(6, 15, amount.block(), "betrag");
        std::string message;
        input().postKey(gkey::Home);
        for (int i = 0; i < c.rights; ++i) input().postKey(gkey::Right);
        input().postText("9");
        input().postKey(gkey::Enter);
        if (!c.cents) {
            then([&] { message = trimmed(messageRow()); });
            input().postKey(gkey::Esc);
        }
        con.read();
        drain();
        if (c.cents) {
            EXPECT_EQ(std::llround(amount.v.num() * 100), *c.cents) << name;
        } else {
            EXPECT_DOUBLE_EQ(amount.v.num(), c.start) << name;
            EXPECT_EQ(message, "Im Feld \"Betrag\": Die Zahl \"129345.67\" passt nicht in das Feld.") << name;
        }
    }
    setInsertMode(false);
}

// A refusal longer than the message row stands on that row alone, whichever row the refused field
// stands on: its first sentence, which names the field and quotes what was typed; the row above
// (a mask's question) stays as it was. With the next key the message goes and the mask's rows
// show again as they were.
TEST_F(ReadTest, ALongRefusalStandsOnTheMessageRowAlone) {
    struct Case {
        int row;
        bool date;  // a date field given "31.02.2025", else an amount field given "12,3,4"
    };
    const Case cases[] = {{24, true}, {23, true}, {22, true}, {24, false}, {23, false}, {22, false}};
    for (const Case& c : cases) {
        const std::string name = "row " + std::to_string(c.row) + (c.date ? ", date" : ", amount");
        con.clearScreen();
        Var field{c.date ? Value(makeDate(2025, 3, 1)) : Value(Number{7.0, 10, 2})};
        Var other{Value("Kranz     ")};
        const int otherRow = c.row == 24 ? 23 : 24;
        con.say(c.row, 5, Value("bezahlt am"));
        con.addGet(c.row, 19, field.block(), "feld");
        con.say(otherRow, 5, Value("Text"));
        con.addGet(otherRow, 19, other.block(), "text");
        const std::string typed = c.date ? "31.02.2025" : "12,3,4";
        const std::string refusal = c.date ? dateRefusal("bezahlt am", typed)
                                           : "Im Feld \"bezahlt am\": " + amountRefusal(typed);
        ASSERT_GT(refusal.size(), 80u) << name;  // longer than a row
        std::string row23, row24, fieldAfter, otherAfter;
        input().postText(typed);
        if (!c.date) input().postKey(gkey::Enter);
        then([&] {
            row23 = scr.text(23, 5, 24);
            row24 = trimmed(scr.rowText(24));
        });
        input().postKey(gkey::Home);  // the message goes
        then([&] {
            fieldAfter = scr.text(c.row, 5, 24);
            otherAfter = scr.text(otherRow, 5, 24);
        });
        input().postKey(gkey::Esc);
        con.read();
        drain();
        // The first sentence: the field named, the entry quoted.
        const std::string first = refusal.substr(0, refusal.find(". Bitte") + 1);
        EXPECT_EQ(row24, first) << name;
        const std::string onRow23 = c.row == 23 ? "bezahlt am    " + typed : c.row == 24 ? "Text          Kranz" : "";
        EXPECT_EQ(trimmed(row23), onRow23) << name;
        EXPECT_EQ(trimmed(fieldAfter), "bezahlt am    " + typed) << name;
        EXPECT_EQ(otherAfter, "Text          Kranz     ") << name;
    }
}

// A field the mask names itself (an amount in its own currency) is named so in its refusal, not
// by the mask's words before it, which for the second field of an amount row are the first
// field's currency.
TEST_F(ReadTest, ARefusalNamesAFieldByItsOwnCaption) {
    struct Case {
        const char* caption;
        const char* named;
    };
    const Case cases[] = {{"Police-Betrag DM", "Police-Betrag DM"}, {"", "EUR"}};
    for (const Case& c : cases) {
        con.clearScreen();
        Var eur{Value(Number{10.0, 10, 2})};
        Var dm{Value(Number{19.56, 10, 2})};
        con.say(21, 5, Value("Police-Betrag "));
        con.addGet(21, 20, eur.block(), "p_b_g");
        con.say(21, 31, Value("EUR"));
        con.addGet(21, 35, dm.block(), "p_b_gh")->caption = c.caption;
        con.say(21, 46, Value("DM"));
        std::string message;
        input().postKey(gkey::Enter);
        input().postText("12,3,4");
        input().postKey(gkey::Enter);
        then([&] { message = trimmed(messageRow()); });
        input().postKey(gkey::Esc);
        con.read();
        drain();
        EXPECT_EQ(message, shownMessage(std::string("Im Feld \"") + c.named + "\": " + amountRefusal("12,3,4"), 80))
            << c.caption;
        EXPECT_DOUBLE_EQ(dm.v.num(), 19.56) << c.caption;
    }
}

// The amount reader's forms typed into a text-mode amount field: each read to its value, the
// refused ones held in the field with the reader's message on the message row, the value kept.
TEST_F(ReadTest, AnAmountFieldReadsWhatTheAmountReaderReads) {
    struct Case {
        const char* typed;
        std::optional<double> value;  // nullopt: refused
    };
    const Case cases[] = {
        {"1.250,00", 1250.00}, {"1250,00", 1250.00}, {"12,5", 12.5},      {"1250", 1250},   {"12.50", 12.5},
        {"1.250,5", 1250.5},   {"-12,50", -12.5},    {"0,125", 0.125},     {"1.250", {}},    {"12.345", {}},
        {"1,250", {}},         {"1.25,00", {}},      {"12,50,1", {}},     {"1,250.0", {}},  {"-", {}},
    };
    for (const Case& c : cases) {
        con.clearScreen();
        Var amount{Value(Number{7.0, 10, 2})};
        Var next{Value("     ")};
        con.say(6, 2, Value("Einnahme"));
        con.addGet(6, 15, amount.block(), "betrag");
        con.addGet(7, 15, next.block(), "text");
        std::string message;
        input().postText(c.typed);
        input().postKey(gkey::Enter);
        if (!c.value) {
            then([&] { message = trimmed(messageRow()); });
            input().postKey(gkey::Esc);
        } else {
            input().postText("ok");
            input().postKey(gkey::Enter);
        }
        con.read();
        drain();
        if (c.value) {
            EXPECT_DOUBLE_EQ(amount.v.num(), *c.value) << c.typed;
            // Nothing of the amount went on into the next field.
            EXPECT_EQ(next.v.str(), "ok   ") << c.typed;
        } else {
            EXPECT_DOUBLE_EQ(amount.v.num(), 7.0) << c.typed;
            EXPECT_EQ(message, shownMessage("Im Feld \"Einnahme\": " + amountRefusal(c.typed), 80)) << c.typed;
        }
    }
}

// A number field without decimals takes whole numbers only: a fraction is refused with the
// field's name, never rounded, and so is what the amount reader refuses; a whole number is taken.
TEST_F(ReadTest, AWholeNumberFieldRefusesAFraction) {
    struct Case {
        const char* typed;
        std::optional<double> value;  // nullopt: refused
    };
    // (Letters do not go into a number field at all.)
    const Case cases[] = {{"4711,5", {}}, {"2,5", {}}, {"1.000", {}}, {"4711", 4711}, {"12,00", 12}};
    for (const Case& c : cases) {
        con.clearScreen();
        Var order{Value(Number{7.0, 6, 0})};
        Var next{Value("     ")};
        con.say(6, 2, Value("Auftrag"));
        con.addGet(6, 15, order.block(), "nr");
        con.addGet(7, 15, next.block(), "text");
        std::string message;
        input().postText(c.typed);
        input().postKey(gkey::Enter);
        if (!c.value) {
            then([&] { message = trimmed(messageRow()); });
            input().postKey(gkey::Esc);
        } else {
            input().postText("ok");
            input().postKey(gkey::Enter);
        }
        con.read();
        drain();
        if (c.value) {
            EXPECT_DOUBLE_EQ(order.v.num(), *c.value) << c.typed;
        } else {
            EXPECT_DOUBLE_EQ(order.v.num(), 7.0) << c.typed;
            EXPECT_EQ(message, shownMessage("Im Feld \"Auftrag\": " + wholeNumberRefusal(c.typed), 80)) << c.typed;
        }
    }
}

// "1.250,00" fills an amount field of eight places: the field waits for Enter instead of moving on,
// so ",00" never lands in the next field; a number field without decimals still moves on when full.
TEST_F(ReadTest, AFullAmountFieldWaitsForEnter) {
    Var amount{Value(Number{0, 8, 2})};
    Var order{Value(Number{0, 4, 0})};
    Var text{Value("     ")};
    con.say(6, 2, Value("Ausgabe"));
    con.addGet(6, 15, amount.block(), "betrag");
    con.addGet(7, 15, order.block(), "nr");
    con.addGet(8, 15, text.block(), "text");
    std::string shown;
    input().postText("1.250,00");
    then([&] { shown = scr.text(6, 15, 8); });
    input().postKey(gkey::Enter);
    input().postText("4712");  // full: on to the text field by itself
    input().postText("Kranz");
    con.read();
    drain();
    EXPECT_EQ(shown, "1.250,00");
    EXPECT_DOUBLE_EQ(amount.v.num(), 1250.0);
    EXPECT_DOUBLE_EQ(order.v.num(), 4712.0);
    EXPECT_EQ(text.v.str(), "Kranz");
    // A number too large for its field is refused with a word, not stored as asterisks.
    Var small{Value(Number{1, 6, 2})};
    con.addGet(9, 15, small.block(), "klein");
    std::string message;
    input().postText("1250");
    input().postKey(gkey::Enter);
    then([&] { message = trimmed(messageRow()); });
    input().postKey(gkey::Esc);
    con.read();
    drain();
    EXPECT_DOUBLE_EQ(small.v.num(), 1.0);
    EXPECT_EQ(message, "Die Zahl \"1250\" passt nicht in das Feld.");
    // An amount held in a plain number, its decimals given by the picture (the invoice line's),
    // waits as well: the Enter after it does not land in the question after it.
    Var plain{Value(0.0)};
    Var answer{Value(" ")};
    con.addGet(10, 15, plain.block(), "betrag", "99999.99");
    con.addGet(10, 30, answer.block(), "jn");
    input().postText("1.250,00");
    input().postKey(gkey::Enter);
    input().postText("j");
    con.read();
    drain();
    EXPECT_DOUBLE_EQ(plain.v.num(), 1250.0);
    EXPECT_EQ(answer.v.str(), "j");
}

// Dates typed in a text-mode mask: the date reader's forms, day and month alone this year's
// (2025 on the test clock); an impossible date stays in the field with the reader's message, and
// Esc leaves the date stored before.
TEST_F(ReadTest, ADateFieldReadsWhatTheDateReaderReads) {
    struct Case {
        const char* typed;
        std::optional<Date> stored;  // nullopt: refused
    };
    const Case cases[] = {
        {"15.3", makeDate(2025, 3, 15)},      {"15.03", makeDate(2025, 3, 15)},
        {"15.03.", makeDate(2025, 3, 15)},    {"5.3.", makeDate(2025, 3, 5)},
        {"15.03.24", makeDate(2024, 3, 15)},  {"15.03.2024", makeDate(2024, 3, 15)},
        {"15032024", makeDate(2024, 3, 15)},  {"32.13.2026", std::nullopt},
        {"31.02.", std::nullopt},             {"29.02.2025", std::nullopt},
    };
    const Date before = makeDate(2024, 12, 24);
    for (const Case& c : cases) {
        con.clearScreen();
        Var datum{Value(before)};
        con.say(5, 5, Value("Datum         "));
        con.addGet(5, 20, datum.block(), "nr");
        std::string message;
        input().postText(c.typed);
        if (std::string(c.typed).size() < 10) input().postKey(gkey::Enter);
        then([&] { message = trimmed(messageRow()); });
        input().postKey(gkey::Esc);
        con.read();
        drain();
        if (c.stored) {
            EXPECT_EQ(datum.v.date(), *c.stored) << c.typed;
        } else {
            EXPECT_EQ(datum.v.date(), before) << c.typed;
            EXPECT_EQ(message, shownMessage(dateRefusal("Datum", c.typed), 80)) << c.typed;
        }
    }
}

// A character the tables cannot hold, typed into a text field or the memo editor as a clerk
// types it ("1.070,00 €"): refused where it is typed, named on the message row until the next key,
// and the text keeps what was typed before it; never a "?" in its place. Umlauts and ß go in.
TEST_F(ReadTest, ACharacterTheTablesCannotHoldIsRefusedByNameWhereItIsTyped) {
    struct Case {
        const char* typed;
        const char* kept;     // the field's text after the keys and Enter
        const char* message;  // the message row right after the last key, "" for none
    } cases[] = {
        {"1.070,00 €", "1.070,00", "Das Zeichen \"€\" kann hier nicht gespeichert werden - bitte \"EUR\" schreiben."},
        {"„Ruhe“", "Ruhe", "Das Zeichen \"“\" kann hier nicht gespeichert werden - bitte \"\"\" schreiben."},
        {"9–12 Uhr…", "912 Uhr", "Das Zeichen \"…\" kann hier nicht gespeichert werden - bitte \"...\" schreiben."},
        {"Größe Maß", "Größe Maß", ""},
    };
    for (const Case& c : cases) {
        // The READ field.
        con.clearScreen();
        Var text{Value(std::string(20, ' '))};
        con.say(5, 2, Value("Text"));
        con.addGet(5, 15, text.block(), "text");
        std::string message;
        input().postText(c.typed);
        then([&] { message = trimmed(messageRow()); });
        input().postKey(gkey::Enter);
        con.read();
        drain();
        EXPECT_EQ(message, c.message) << c.typed;
        EXPECT_EQ(trimmed(text.v.str()), c.kept) << c.typed;
        EXPECT_EQ(text.v.str().find('?'), std::string::npos) << c.typed;
        // The message is gone with the next key.
        EXPECT_EQ(trimmed(messageRow()), "") << c.typed;

        // The memo editor: the same refusal, the text without the character; Ctrl+W keeps it.
        con.clearScreen();
        std::string memoMessage;
        input().postText(c.typed);
        then([&] { memoMessage = trimmed(messageRow()); });
        input().postKey(gkey::ctrl('W'));
        const std::string memo = con.memoEdit("", 17, 5, 22, 75);
        drain();
        EXPECT_EQ(memoMessage, c.message) << c.typed;
        EXPECT_EQ(trimmed(memo), c.kept) << c.typed;
        EXPECT_EQ(memo.find('?'), std::string::npos) << c.typed;
        EXPECT_EQ(trimmed(messageRow()), "") << c.typed;
    }
}

}  // namespace
}  // namespace qvrx::term

namespace qvrx::term {
namespace {

// A message longer than the message row keeps its first sentences that fit, on that row alone; a
// point inside a date ends no sentence; a message whose first sentence is longer than the row is
// broken at blanks over the rows above, whole.
TEST(FieldMessageLines, KeepTheSentencesThatFitTheRow) {
    struct Case {
        const char* text;
        int width;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"Kurz genug.", 80, {"Kurz genug."}},
        {"Erster Satz hier. Zweiter Satz dort.", 20, {"Erster Satz hier."}},
        {"Erster Satz hier. Zweiter Satz dort.", 36, {"Erster Satz hier. Zweiter Satz dort."}},
        {"Eins. Zwei. Drei ist lang.", 12, {"Eins. Zwei."}},
        {"Datum falsch: zum Beispiel 15.03. oder 15.03.2026 eingeben.", 40,
         {"Datum falsch: zum Beispiel 15.03. oder", "15.03.2026 eingeben."}},
        {"Ende: Esc bis \"Alle Eingaben O.K.?\" und a.", 20, {"Ende: Esc bis \"Alle", "Eingaben O.K.?\" und", "a."}},
    };
    for (const Case& c : cases) EXPECT_EQ(fieldMessageLines(c.text, c.width), c.rows) << c.text;
}


// A refused entry in a framed mask: the field is named by its label (the words just before it, or
// in a table's line the heading of its column, never the line's contents with the frame), the
// message stands on the message row alone with the question row above it untouched and quotes
// what was typed; the entry stays in the field for correcting (one longer than the field with its
// end in sight, as it stood while typed), and what is typed next replaces it. The value stays; a
// field the clerk empties after the refusal and leaves blank keeps it.
TEST_F(ReadTest, ARefusalInAFramedMaskNamesTheFieldByItsLabel) {
    struct Case {
        const char* name;
        int col;            // of the refused field on row 9
        Value start;
        const char* typed;
        const char* shows;   // the field after the refusal, trimmed
        const char* message;
        const char* retyped;  // then typed and taken ("" Enter alone: the value stays)
        Value stored;
        bool emptied = false;  // the clerk empties the field (Home, Ctrl+Y) before retyped
    };
    const Case cases[] = {
        {"count in a table line", 61, Value(Number{10, 4, 0}), "1.000", ".000",
         "Im Feld \"Best\": \"1.000\" ist keine eindeutige ganze Zahl.", "1000", Value(Number{1000, 4, 0})},
        {"count emptied and left blank", 61, Value(Number{10, 4, 0}), "1.000", ".000",
         "Im Feld \"Best\": \"1.000\" ist keine eindeutige ganze Zahl.", "", Value(Number{10, 4, 0}), true},
        {"price in a table line", 68, Value(Number{410, 7, 2}), "4,1,0", "4,1,0",
         "Im Feld \"EK-Pr/EUR\": \"4,1,0\" ist kein eindeutiger Betrag.", "420", Value(Number{420, 7, 2})},
        {"date beside its label", 30, Value(makeDate(2025, 3, 1)), "32.13.2025", "32.13.2025",
         "Im Feld \"Datum von\": \"32.13.2025\" ist kein gültiges Datum.", "2.3.2025", Value(makeDate(2025, 3, 2))},
    };
    for (const Case& c : cases) {
        con.clearScreen();
        con.box(4, 0, 24, 79, "╔═╗║╝═╚║");
        con.say(5, 5, Value("Art-Nr GR  Bezeichnung"));
        con.say(5, 61, Value("Best"));
        con.say(5, 68, Value("EK-Pr/EUR"));
        con.say(6, 5, Value(std::string(71, '-')));
        con.say(7, 5, Value("2000   S   Eichensarg"));
        con.say(7, 61, Value("   3"));
        con.say(23, 5, Value("Alle Eingaben O.K. (j/n)"));
        if (c.col == 30) {
            con.say(9, 20, Value("Datum von"));
        } else {
            con.say(9, 5, Value("2001   S   Kiefernsarg natur"));
        }
        Var field{c.start};
        con.addGet(9, c.col, field.block(), "feld");
        std::string shows, message, question, bottomAfter;
        const std::string bottom = scr.rowText(24);
        input().postText(c.typed);
        input().postKey(gkey::Enter);
        then([&] {
            message = trimmed(scr.rowText(24));
            question = trimmed(scr.rowText(23));
            shows = scr.text(9, c.col, int(std::string(c.shows).size()) + 1);
        });
        if (c.emptied) {
            input().postKey(gkey::Home);
            input().postKey(gkey::ctrl('Y'));
        }
        input().postText(c.retyped);
        input().postKey(gkey::Enter);
        con.read();
        drain();
        // The frame's bottom line is back once the message went.
        bottomAfter = scr.rowText(24);
        EXPECT_EQ(message, c.message) << c.name;
        EXPECT_EQ(question, "║    Alle Eingaben O.K. (j/n)" + std::string(50, ' ') + "║") << c.name;
        EXPECT_EQ(trimmed(shows), c.shows) << c.name;
        EXPECT_EQ(bottomAfter, bottom) << c.name;
        EXPECT_TRUE(field.v.identical(c.stored) || (c.stored.isNumber() && field.v.isNumber() &&
                                                     field.v.num() == c.stored.num()) ||
                    (c.stored.isDate() && field.v.isDate() && field.v.date() == c.stored.date()))
            << c.name << ": " << field.v.numOr(-1);
    }
}
}  // namespace
}  // namespace qvrx::term
