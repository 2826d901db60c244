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
                const std::string shown = trimmed(k.text);
                EXPECT_EQ(messageAfterKey, (shown.empty() ? std::string("Der Text dieser Taste") : "\"" + shown + "\"") +
                                               " gehört nicht in dieses Feld - nichts eingegeben.")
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
            EXPECT_EQ(message, "Im Feld \"Einnahme\": " + amountRefusal(c.typed)) << c.typed;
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
            EXPECT_EQ(message, "Im Feld \"Auftrag\": " + wholeNumberRefusal(c.typed)) << c.typed;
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
            EXPECT_EQ(message, dateRefusal("Datum", c.typed)) << c.typed;
        }
    }
}

}  // namespace
}  // namespace qvrx::term
