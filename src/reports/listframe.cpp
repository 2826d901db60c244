#include "reports/listframe.h"

#include <algorithm>
#include <filesystem>
#include <random>
#include <system_error>
#include <utility>

#include "data/closing.h"
#include "data/committedread.h"
#include "data/ordernumber.h"
#include "output/frame.h"
#include "output/printjob.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/console.h"
#include "platform/term/get.h"

namespace qvrx {

namespace {

std::string funk() { return listText("funk"); }

}  // namespace

void sayAt(int row, int col, const Value& v) { SAGE(row, col, v); }

void sayAt(int row, int col, const std::string& text) { SAGE(row, col, Value(text)); }

void sayAt(int row, int col, std::string&& text) { SAGE(row, col, Value(std::move(text))); }

void sayAt(int row, int col, const char* text) { SAGE(row, col, Value(std::string(text))); }

void sayCells(std::initializer_list<ListCell> cells) {
    for (const ListCell& c : cells) sayAt(c.row, c.col, c.text);
}

namespace {

// The common row: texts and amounts given from the left, every amount fitting its cell after
// what stands before it. It is written as it is checked, on one row, with no list of what goes
// where, in one go from the left (the texts as they are, the amounts as their cells): false
// (nothing written) where an amount would widen or take the row below.
bool sayRowInPlace(int row, std::initializer_list<LineText> texts, std::initializer_list<TotalCell> amounts) {
    constexpr std::size_t kMost = 8;
    if (amounts.size() > kMost || texts.size() > kMost) return false;
    AmountCell cells[kMost];  // the amounts' cells as str() writes them
    RowText written[2 * kMost];
    std::size_t n = 0;
    int usedTo = -2, lastCol = -1;
    const LineText* t = texts.begin();
    std::size_t i = 0;
    // The same order as the general rule: by column, a text before an amount at the same column.
    for (const TotalCell& a : amounts) {
        for (; t != texts.end() && t->col <= a.col; ++t) {
            if (t->col < lastCol) return false;
            lastCol = t->col;
            // A text whose bytes end before the amount has no more characters than bytes: its
            // characters are counted only where they might reach the amount's cell.
            const int byBytes = t->col + int(t->text.size()) - 1;
            usedTo = std::max(usedTo, byBytes < a.col ? byBytes : t->col + int(len(t->text)) - 1);
            written[n++] = {double(t->col), t->text};
        }
        if (a.col < lastCol) return false;
        lastCol = a.col;
        const std::string_view cell = cells[i].of(a.value, a.width, a.decimals);
        if (cell[0] == '*' || a.col <= usedTo) return false;
        usedTo = a.col + a.width - 1;
        written[n++] = {double(a.col), cell};
        ++i;
    }
    for (; t != texts.end(); ++t) {
        if (t->col < lastCol) return false;
        lastCol = t->col;
        written[n++] = {double(t->col), t->text};
    }
    sayRowTexts(row, std::span<const RowText>(written, n));
    return true;
}

}  // namespace

int sayTotals(int row, std::initializer_list<LineText> texts, std::initializer_list<TotalCell> amounts,
              const std::function<int()>& nextRow) {
    if (sayRowInPlace(row, texts, amounts)) return 1;
    struct Placed {
        std::size_t line;
        int col;
        std::string text;
    };
    std::vector<Placed> placed;
    std::vector<int> usedTo{-2};  // per line: the last column written so far
    // Texts and amounts from the left; a text before an amount at the same column.
    struct Item {
        int col;
        const LineText* text;
        const TotalCell* amount;
    };
    std::vector<Item> items;
    for (const LineText& t : texts) items.push_back({t.col, &t, nullptr});
    for (const TotalCell& a : amounts) items.push_back({a.col, nullptr, &a});
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.col < b.col; });
    for (const Item& item : items) {
        if (item.text) {
            const LineText& t = *item.text;
            placed.push_back({0, t.col, t.text});
            usedTo[0] = std::max(usedTo[0], t.col + int(len(t.text)) - 1);
            continue;
        }
        const TotalCell& a = *item.amount;
        const std::string cell = str(a.value, a.width, a.decimals);
        const int end = a.col + a.width - 1;
        const std::string digits = allTrim(str(a.value, 24, a.decimals));
        const int start = end - int(len(digits)) + 1;
        for (std::size_t line = 0;; ++line) {
            if (line == usedTo.size()) usedTo.push_back(-2);
            if (cell[0] != '*' && a.col > usedTo[line]) {
                placed.push_back({line, a.col, cell});
            } else if (start >= usedTo[line] + 2 || usedTo[line] == -2) {
                placed.push_back({line, std::max(start, 0), digits});
            } else {
                continue;
            }
            usedTo[line] = end;
            break;
        }
    }
    // Line by line from the top (a port cannot go back up), each from the left.
    std::stable_sort(placed.begin(), placed.end(),
                     [](const Placed& a, const Placed& b) { return a.line != b.line ? a.line < b.line : a.col < b.col; });
    int r = row;
    std::size_t line = 0;
    for (const Placed& p : placed) {
        while (line < p.line) {
            r = nextRow ? nextRow() : r + 1;
            ++line;
        }
        sayAt(r, p.col, p.text);
    }
    return int(usedTo.size());
}

std::string listText(std::string_view name) {
    const std::optional<Value> v = vars::find(name);
    return v && v->isString() ? v->str() : std::string();
}

std::string_view AmountCell::of(double value, int width, int decimals) {
    if (strInPlace(quick_, value, width, decimals)) return std::string_view(quick_, std::size_t(width));
    text_ = str(value, width, decimals);
    return text_;
}

Value ListField::of(const table::Table& t) {
    if (table_ != &t || pos_ == 0) {
        table_ = &t;
        pos_ = t.fieldPos(name_);
        if (pos_ == 0) return t.get(name_);
    }
    return t.get(pos_);
}

std::string listDate(const Value& date) {
    const Date d = date.isDate() ? date.date() : Date{};
    return d.empty() ? std::string(dtoc(d).size(), ' ') : dtoc(d);
}

bool orderBoundsValid(std::initializer_list<const char*> variables, int row, int col) {
    for (const char* name : variables) {
        if (data::parseTypedOrder(listText(name)).kind != data::TypedOrder::Kind::Invalid) continue;
        term::Console& con = term::console();
        const std::string message = "Auftrags-Nr ungültig: " + allTrim(listText(name));
        sayAt(row, col, message);
        con.waitPrompt(std::string("          Weiter mit ENTER..."));
        con.clearRegion(row, col, row, col + int(len(message)) - 1);
        return false;
    }
    return true;
}

ListRun::ListRun(std::string_view unr, std::string_view ueb, double maxStart)
    : pausePrompt_(" Weiter mit ENTER ... / F10 = zurück zur Übersicht"), ueb_(ueb) {
    scope_.declare("funk", Value(" "));
    scope_.declare("max", Value(maxStart));
    scope_.declare("unr", Value(std::string(unr)));
    scope_.declare("ueb", Value(std::string(ueb)));
    scope_.declare("nP", Value(0));
    scope_.declare("schdat", Value(space(7)));
}

ListRun::~ListRun() = default;

void ListRun::setPause(std::string prompt, PauseBang bang) {
    pausePrompt_ = std::move(prompt);
    pauseBang_ = bang;
}

void ListRun::declare(std::string_view name, Value v) { scope_.declare(name, std::move(v)); }

bool ListRun::titleScreen(ListLeave how) {
    leave_ = how;
    UEBDR();
    if (funk() != "!") return true;
    leave(how);
    return false;
}

void ListRun::leave(ListLeave how) {
    term::Console& con = term::console();
    con.clearScreen();
    con.clearGets();
    if (how == ListLeave::Full) closeTextModeProgram();
}

void ListRun::beginSelection(ListOrder order) {
    if (order != ListOrder::SwitchFirst) return;
    SCPR();
    // The prompts and the selection's messages must reach the screen; a Windows job that drew
    // nothing prints nothing.
    DRUCKER_AUS();
}

void ListRun::endSelection(ListOrder order) {
    if (order == ListOrder::SelectionFirst) {
        SCPR();
        return;
    }
    if (funk() == "2") {
        vars::set("nP", Value(2));
        DRUCKER_AN(Value(2));
    }
}

void ListRun::prompt(int row, int col, std::string_view label, std::string_view variable) {
    SAGE(row, col, Value(std::string(label)));
    term::Console& con = term::console();
    const std::string name(variable);
    con.addGet(row, col + int(len(label)) + 1, term::blockForVariable(name), name);
}

bool ListRun::readSelection() { return term::console().readLeft(); }

bool ListRun::selectionLeft() {
    if (!readSelection()) return false;
    // A list that switched its output first has ended the print job before its prompts: nothing
    // was drawn, nothing is printed.
    leave(leave_);
    return true;
}

bool ListRun::viewing() { return funk() == "1"; }

int ListRun::pageLength() {
    // Asked before every block of every list: the name is resolved once and the length read
    // again only when `max` was assigned or came to stand for another variable.
    thread_local vars::Lookup max("max");
    thread_local std::uint64_t seen = 0;
    thread_local int length = 0;
    if (const std::uint64_t now = max.stamp(); now != seen) {
        const std::optional<Value> v = max.find();
        length = v && v->isNumber() ? int(v->num()) : 0;
        seen = now;
    }
    return length;
}

bool ListRun::pageTest(const ListHeader& header) {
    if (zei_ <= pageLength()) return true;
    return pageStart(header);
}

bool ListRun::pageStart(const ListHeader& header) {
    term::Console& con = term::console();
    // The pause comes only between pages on the screen, never before the first.
    if (viewing() && sch1_ == 0) {
        const int key = con.waitPrompt(pausePrompt_);
        if (key == '!' && pauseBang_ == PauseBang::Full) {
            leave(ListLeave::Full);
            return false;
        }
        if (key == '!' && pauseBang_ == PauseBang::Stop) return false;
    }
    con.clearScreen();
    con.clearGets();
    sch1_ = 0;
    // Every printed page after the first on a sheet of its own.
    if (!viewing() && snr_ > 1) NEUESEITE();
    zei_ = header();
    ++snr_;
    return true;
}

void ListRun::pageNumberLine(int column) const {
    SAGE(1, 1, Value(today()));
    SAGE(1, column, Value("Seite " + str(snr_, 3, 0)));
}

void ListRun::end() { LENDE(); }

bool ListRun::endEarly(const ListHeader& header, const std::string& range, const std::vector<std::string>& lines) {
    const bool onPaper = !viewing();
    if (!pageStarted() && !pageStart(header)) return false;
    next();
    if (!range.empty()) sayAt(next(), 0, range);
    for (const std::string& line : lines) sayAt(next(), 0, line);
    end();
    if (onPaper) {
        std::string text = rTrim(ueb_) + (range.empty() ? std::string() : " (" + range + ")") + ":";
        for (const std::string& line : lines) text += " " + line;
        data::showNotRead({text});
    }
    return true;
}

std::string orderRange(std::string_view from, std::string_view to) {
    const std::string a = allTrim(std::string(from)), b = allTrim(std::string(to));
    if (a.empty() && b.empty()) return "alle Aufträge";
    if (b.empty()) return "Aufträge ab Nr. " + a;
    if (a.empty()) return "Aufträge bis Nr. " + b;
    return "Aufträge Nr. " + a + " bis " + b;
}

std::filesystem::path uniqueTemporaryFile(std::string_view prefix, std::string_view ext) {
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
    if (ec) dir = std::filesystem::current_path();
    std::random_device rd;
    for (;;) {
        const unsigned long long n = (static_cast<unsigned long long>(rd()) << 32) ^ rd();
        std::filesystem::path p = dir / (std::string(prefix) + std::to_string(n) + std::string(ext));
        if (!std::filesystem::exists(p, ec)) return p;
    }
}

TemporaryOrder::TemporaryOrder(const table::Expr& key) : area_(table::areas().selected()) {
    const std::filesystem::path path = uniqueTemporaryFile("qvrx_liste_", ".ntx");
    file_ = path.string();
    table::Table* t = table::areas().table(area_);
    if (t) t->createIndex(path, key);
}

TemporaryOrder::~TemporaryOrder() {
    // After a full clear the table is closed already; otherwise it stays open without the order.
    if (table::Table* t = table::areas().table(area_)) t->clearIndexes();
    std::error_code ec;
    std::filesystem::remove(file_, ec);
}

}  // namespace qvrx
