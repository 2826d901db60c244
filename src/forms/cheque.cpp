#include "forms/cheque.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "billing/chequebalance.h"
#include "data/opener.h"
#include "data/ordernumber.h"
#include "output/frame.h"
#include "platform/core/amount.h"
#include "output/printjob.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/console.h"
#include "platform/term/get.h"
#include "state/standardset.h"

namespace qvrx {

namespace {

// The words of the digits 0 to 9, each with the hyphen that joins it to the next.
const char* const kDigitWords[] = {"null-", "eins-", "zwei-", "drei-", "vier-",
                                   "fünf-", "sechs-", "sieben-", "acht-", "neun-"};

const char* const kVariables[] = {"nr",   "zn1",  "zn2",  "zstr",    "zort",     "zzzdmeuro", "zbetrag",
                                  "zbetrwo", "ver1", "ver2", "ver3", "ver4",     "ver5",      "zdatum",
                                  "xbetrag", "zzbetrag", "zahl", "code", "antw", "schl"};

void say(int row, int col, const Value& v) { SAGE(row, col, v); }

std::string textVar(std::string_view name) {
    const Value v = vars::get(name);
    return v.isString() ? v.str() : std::string();
}

void set(std::string_view name, Value v) { vars::set(name, std::move(v)); }

bool blank(std::string_view s) { return allTrim(s).empty(); }

// Reads one variable in an entry field at the position.
void readVariable(int row, int col, const char* name) {
    term::Console& con = term::console();
    con.addGet(row, col, term::blockForVariable(name), name);
    con.read();
    con.clearGets();
}

// A message beside the number prompt, a key, and the prompt again.
void notFound(const char* message) {
    say(6, 40, Value(message));
    term::console().waitPrompt(std::string("     Weiter mit ENTER ..."));
}

// The words of the whole part of an amount, spelled by BUCHST.
std::string spelled(double amount) {
    const double whole = std::trunc(amount);
    set("zzbetrag", Value(whole));
    set("zahl", Value(allTrim(str(whole, 20, 0))));
    BUCHST();
    return textVar("code");
}

// Spells the whole part of an amount into the words field.
void spell(double amount) { set("zbetrwo", Value(spelled(amount))); }

// The digits the words of the words field name, read back word by word ("***eins-null-null***",
// also typed with blanks, in capitals or as "fuenf"); nullopt when a word is no digit word.
std::optional<std::string> digitsNamed(std::string_view words) {
    std::string text = strTran(strTran(strTran(std::string(words), "*"), "ü", "ue"), "Ü", "UE");
    for (char& c : text)
        if (c == '-') c = ' ';
    std::string digits;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ') ++i;
        std::size_t e = i;
        while (e < text.size() && text[e] != ' ') ++e;
        if (e == i) break;
        const std::string word = upper(text.substr(i, e - i));
        static const char* const kWords[] = {"NULL", "EINS", "ZWEI", "DREI",  "VIER",
                                             "FUENF", "SECHS", "SIEBEN", "ACHT", "NEUN"};
        const auto* hit = std::find(std::begin(kWords), std::end(kWords), word);
        if (hit == std::end(kWords)) return std::nullopt;
        digits += char('0' + (hit - std::begin(kWords)));
        i = e;
    }
    if (digits.empty()) return std::nullopt;
    return digits;
}

// Whether the words name the whole part of the amount, as BUCHST spells it.
bool wordsNameAmount(std::string_view words, double amount) {
    return digitsNamed(words) == allTrim(str(std::trunc(amount), 20, 0));
}

// The client of the order as payee and the order's credit as amount. False when no case has the
// number, or when its credit could not be read (the clerk has been told, and is back at the
// number prompt: no cheque of nothing is offered).
bool payeeFromOrder(const std::string& typed) {
    table::areas().select(1);
    table::Table& t = areaTable(1, "SCHECK");
    // The number as the order index keys it, so that "4711" finds order 4711 as "  4711" does;
    // RECHNEN reads the same text. What is no plain number is sought as typed and not found.
    const std::string key = data::typedOrderKey(typed, t);
    if (!t.seek(Value(key), false)) {
        notFound("Auftrags-Nr nicht vorhanden");
        return false;
    }
    set("nr", Value(key));
    set("zn1", t.get("ANSP_ANR"));
    set("zn2", Value(rTrim(t.get("ANSP_VNAME").strOr()) + " " + rTrim(t.get("ANSP_NAME").strOr())));
    set("zstr", t.get("ANSP_STR"));
    set("zort", t.get("ANSP_ORT"));
    set("zbetrag", Value(space(12)));
    set("zbetrwo", Value(space(40)));
    set("xbetrag", Value(0.0));
    if (!RECHNEN()) return false;
    spell(vars::get("xbetrag").num());
    // Together: credit according to the statement letter.
    set("ver1", Value("Guthaben lt."));
    set("ver2", Value("Abrechnungs-"));
    set("ver3", Value("schreiben   "));
    return true;
}

// A record of the address file as payee; the amount stays. False when no address has the key.
bool payeeFromAddress() {
    set("schl", Value(left(textVar("nr"), 5)));
    table::areas().select(5);
    table::Table& t = areaTable(5, "SCHECK");
    if (!t.seek(vars::get("schl"), false)) {
        notFound("Adress-Kennzeichen nicht vorhanden");
        return false;
    }
    set("zn1", t.get("NAME1"));
    set("zn2", t.get("NAME2"));
    set("zstr", t.get("STRASSE"));
    set("zort", t.get("PLZ_ORT"));
    return true;
}

// All fields of the cheque in one read.
void entryScreen() {
    term::Console& con = term::console();
    const std::string blankLabel = space(26);
    const std::string w_g = textVar("w_g");
    // The amount field offers its twelve places even when it holds a shorter proposal ("00000").
    const std::string amount = textVar("zbetrag");
    if (len(amount) < 12) set("zbetrag", Value(padR(amount, 12)));
    // So does the words field with its forty.
    const std::string words = textVar("zbetrwo");
    if (len(words) < 40) set("zbetrwo", Value(padR(words, 40)));
    const std::pair<std::string, const char*> fields[] = {
        {"Name                      ", "zn1"},       {blankLabel, "zn2"},
        {"Strasse                   ", "zstr"},      {"Plz/Ort                   ", "zort"},
        {"DM / EUR                  ", "zzzdmeuro"}, {"Betrag in " + w_g + "             ", "zbetrag"},
        {"Betrag in Buchstaben      ", "zbetrwo"},   {"Verwendungs-Zweck         ", "ver1"},
        {blankLabel, "ver2"},                         {blankLabel, "ver3"},
        {blankLabel, "ver4"},                         {blankLabel, "ver5"},
        {"Tagesdatum                ", "zdatum"},
    };
    int row = 7;
    for (const auto& [label, name] : fields) {
        say(row, 5, Value(label));
        con.addGet(row, 32, term::blockForVariable(name), name);
        ++row;
    }
    con.read();
    con.clearGets();
}

// A refusal of the amount in a box; the entry screen comes back.
void refuse(const std::string& message) { term::console().alert(message); }

// Checks the amount, writes it back as the figures the cheque prints (two decimals, decimal
// comma, between "**" marks) and makes the words again unless the words field names the same
// number (words typed over that spell another number, or none, never stay beside the figures).
// False, after a box, when the amount or its words cannot go on the cheque.
bool settleAmount() {
    const ChequeAmount amount = readChequeAmount(textVar("zbetrag"));
    if (!amount.value) {
        refuse(amount.refusal);
        return false;
    }
    if (*amount.value < 0) {
        refuse("Ein negativer Betrag kann nicht auf einen Scheck gedruckt werden!");
        return false;
    }
    const bool respell = !wordsNameAmount(textVar("zbetrwo"), *amount.value);
    const std::string words = respell ? spelled(*amount.value) : rTrim(textVar("zbetrwo"));
    if (chequeWordLines(words).empty()) {
        refuse("Der Betrag in Buchstaben passt nicht in das Feld des Schecks;(höchstens " +
               std::to_string(kWordRows) + " Zeilen zu " + std::to_string(kWordWidth) + " Zeichen)!");
        return false;
    }
    if (respell) set("zbetrwo", Value(words));
    set("zbetrag", Value("**" + chequeFigures(*amount.value) + "**"));
    say(12, 32, vars::get("zbetrag"));
    say(13, 32, vars::get("zbetrwo"));
    return true;
}

// "Alle Eingaben O.K. ( j/n/a ) ?" until the answer is j, n or a (lower case only).
std::string finalAnswer() {
    const std::string question = "Alle Eingaben O.K. ( j/n/a ) ?";
    for (;;) {
        say(21, 5, Value(question));
        set("antw", Value(" "));
        readVariable(21, 5 + int(len(question)) + 1, "antw");
        const std::string a = textVar("antw");
        if (a == "j" || a == "n" || a == "a") return a;
    }
}

void printCheque() {
    term::Console& con = term::console();
    // A printer that the user gave up on prints nothing.
    if (!DRUCKER_AN(Value(2))) return;
    say(0, 0, Value(chr(27) + "&l1O"));  // PCL: landscape
    con.clearScreen();
    con.waitPrompt(std::string("Jetzt Scheck einlegen - dann ENTER ... "));
    const Value datum = vars::get("zdatum");
    // The words end before the currency label; longer words go on in the row below. The port
    // prints row after row, so the cells are written in the order of their rows.
    const std::vector<std::string> words = chequeWordLines(rTrim(textVar("zbetrwo")));
    struct Cell {
        int row, col;
        Value value;
    };
    std::vector<Cell> cells;
    for (std::size_t i = 0; i < words.size(); ++i) {
        cells.push_back(Cell{5 + int(i), kWordColumn, Value(words[i])});
        if (i == 0) {
            cells.push_back(Cell{5, kLabelColumn, vars::get("zzzdmeuro")});
            cells.push_back(Cell{5, 97, vars::get("zbetrag")});
        }
    }
    if (words.empty()) {
        cells.push_back(Cell{5, kLabelColumn, vars::get("zzzdmeuro")});
        cells.push_back(Cell{5, 97, vars::get("zbetrag")});
    }
    for (const Cell& c : std::initializer_list<Cell>{
        {8, 40, vars::get("ver1")},      {8, 97, Value("Zuzezizavo")},    {9, 40, vars::get("ver2")},
        {9, 65, vars::get("zn1")},       {10, 40, vars::get("ver3")},     {10, 65, vars::get("zn2")},
        {10, 97, datum.isDate() ? Value(dtoc(datum.date())) : datum},     {11, 40, vars::get("ver4")},
        {11, 65, vars::get("zstr")},     {12, 40, vars::get("ver5")},     {13, 65, vars::get("zort")},
         })
        cells.push_back(c);
    for (const Cell& c : cells) say(c.row, c.col, c.value);
    say(20, 0, Value(chr(27) + "&l0O"));  // PCL: portrait
    DRUCKER_AUS();
}

}  // namespace

ChequeAmount readChequeAmount(std::string_view typed) {
    // The "**" marks the cheque writes around its figures are no part of the amount.
    const std::string bare = allTrim(strTran(typed, "*"));
    const TypedAmount amount = readTypedAmount(bare);
    if (amount.kind != TypedAmount::Kind::Number) return {std::nullopt, amountRefusal(bare)};
    // Cents: the figures and the words are made from the same rounded amount.
    return {roundHalfAway(amount.value, 2), {}};
}

std::optional<double> chequeAmountValue(std::string_view typed) { return readChequeAmount(typed).value; }

std::string chequeFigures(double amount) {
    std::string figures = allTrim(str(roundHalfAway(amount, 2), 20, 2));
    for (char& c : figures)
        if (c == '.') c = ',';
    return figures;
}

std::vector<std::string> chequeWordLines(std::string_view words) {
    std::vector<std::string> lines;
    std::string rest = rTrim(words);
    while (!rest.empty()) {
        if (int(lines.size()) == kWordRows) return {};
        if (int(len(rest)) <= kWordWidth) {
            lines.push_back(rest);
            break;
        }
        // The last hyphen or blank that leaves the line within its width; the hyphen stays on the
        // line it ends, a blank goes.
        const std::string head = left(rest, kWordWidth + 1);
        std::size_t take = std::string::npos;
        std::size_t cut = 0;
        for (std::size_t i = head.size(); i-- > 0;) {
            if (head[i] == ' ') {
                take = i;
                cut = i;
                break;
            }
            if (head[i] == '-' && int(len(head.substr(0, i + 1))) <= kWordWidth) {
                take = i + 1;
                cut = i;
                break;
            }
        }
        if (take == std::string::npos || rTrim(head.substr(0, take)).empty()) return {};
        lines.push_back(rTrim(rest.substr(0, take)));
        rest = allTrim(rest.substr(cut + 1));
    }
    return lines;
}

void BUCHST() {
    RoutineFrame frame("BUCHST");
    const std::string zahl = textVar("zahl");
    std::string code = "***";
    for (char c : zahl) {
        // Digits are single bytes; everything else (sign, point, any other character) is skipped.
        if (c >= '0' && c <= '9') code = rTrim(code) + kDigitWords[c - '0'];
    }
    // The hyphen after the last word goes.
    code = left(code, std::int64_t(len(code)) - 1) + "***";
    set("code", Value(code));
}

void SCHECK() {
    RoutineFrame frame("SCHECK");
    PrivateScope scope;
    term::Console& con = term::console();
    for (const char* name : kVariables) scope.declare(name);
    scope.declare("schdat", Value("1110100"));
    DATEI("1110100");
    for (;;) {
        // A new cheque: fresh values, the frame and the header.
        con.clearScreen();
        set("xbetrag", Value(0.0));
        set("zbetrag", Value(space(12)));
        set("zbetrwo", Value(space(40)));
        set("zdatum", Value(today()));
        set("nr", Value(space(6)));
        BILD();
        for (const char* v : {"ver1", "ver2", "ver3", "ver4", "ver5"}) set(v, Value(space(12)));
        say(2, 2, Value("4.S   "));
        say(2, 9, Value("Drucken Scheck"));
        say(3, 50, Value(dtoc(today())));
        say(3, 65, Value(timeString()));
        for (;;) {
            // The number prompt.
            say(6, 5, Value(space(70)));
            set("nr", Value(space(6)));
            say(6, 5, Value("Auftr-Nr oder Adress-Kennz"));
            readVariable(6, 32, "nr");
            const std::string nr = textVar("nr");
            if (left(nr, 1) == "!") {
                table::areas().closeAll();
                vars::releaseAll();
                return;
            }
            if (blank(nr)) {
                for (const char* v : {"zn1", "zn2", "zstr", "zort"}) set(v, Value(space(30)));
            } else if (const double number = val(nr).value; number > 1 && number < 999999) {
                if (!payeeFromOrder(nr)) continue;
            } else if (!payeeFromAddress()) {
                continue;
            }
            set("zzzdmeuro", vars::get("w_g"));
            do entryScreen();
            while (!settleAmount());
            const std::string answer = finalAnswer();
            if (answer == "n") {
                // The number prompt again, over the values entered so far.
                con.clearScreen();
                continue;
            }
            if (answer == "j") printCheque();
            break;
        }
    }
}

void registerChequeRoutines() {
    routines::add("SCHECK", [](Args&) { SCHECK(); return Value(); }, {0, -1, 0});
    routines::add("BUCHST", [](Args&) { BUCHST(); return Value(); }, {0, -1, 0});
}

}  // namespace qvrx
