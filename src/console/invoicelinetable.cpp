/*
 * Keeps invoice lines as fixed-width text in numbered variables, cuts amounts out of them by
 * column and judges whether a line is empty or an amount fits. The booked and paid marks live
 * apart from the text, in one shared section object, at index line number minus one. Code that
 * inserts or deletes a text line must shift the marks too, because setLine leaves them alone.
 */
#include "console/invoicelinetable.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "data/opener.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/os/drives.h"
#include "platform/term/console.h"

namespace qvrx::linetable {

std::string lineName(int n) { return "t" + std::to_string(n); }

std::string line(int n) {
    if (n < 1 || n > kLines) return {};
    const auto v = vars::find(lineName(n));
    return v && v->isString() ? v->str() : std::string();
}

void setLine(int n, const std::string& text) {
    if (n < 1 || n > kLines) return;
    vars::set(lineName(n), Value(text));
}

std::string columns(const std::string& line, int from, int len) { return padR(substr(line, from, len), len); }

double amountAt(const std::string& line, int from) { return val(columns(line, from, 8)).value; }

namespace {
// Columns past the end count as blank, so the empty text that line() gives for a number out of
// range also ends a walk.
bool blankPrefix(const std::string& line, std::size_t n) {
    for (std::size_t i = 0; i < n && i < line.size(); ++i)
        if (line[i] != ' ') return false;
    return true;
}
}  // namespace

bool emptyForWriteBack(const std::string& line) { return blankPrefix(line, 120); }
bool emptyForDisplay(const std::string& line) { return blankPrefix(line, 125); }

bool amountFits(double amount) {
    // Rounding to whole cents comes first: 99999.994 becomes 9999999 and fits, 99999.996 becomes
    // 10000000 and does not. The half cent of slack below absorbs inexact products.
    const double cents = std::round(amount * 100);
    return cents >= kLowestAmount * 100 - 0.5 && cents <= kHighestAmount * 100 + 0.5;
}

bool checkAmount(double amount) {
    if (amountFits(amount)) return true;
    term::console().alert(kAmountTooLarge);
    return false;
}

bool amountColumnsValid(const std::string& line, int from) {
    const std::string t = allTrim(columns(line, from, 8));
    // Blank amount columns are valid, but a lone "-" or "." is not, since a digit is required.
    if (t.empty()) return true;
    std::size_t i = t[0] == '-' ? 1 : 0;
    bool digits = false, point = false;
    for (; i < t.size(); ++i) {
        if (t[i] >= '0' && t[i] <= '9')
            digits = true;
        else if (t[i] == '.' && !point)
            point = true;
        else
            return false;
    }
    return digits;
}

void OrderSection::clear() {
    loaded = false;
    auftrnr = 0;
    rn = " ";
    records.clear();
    booked.fill(' ');
    paid.fill(' ');
    guard.release();
}

std::string OrderSection::bookedMark(int n) const {
    if (n < 1 || n > kLines) return " ";
    return std::string(1, booked[std::size_t(n - 1)] == 'G' ? 'G' : ' ');
}

std::string OrderSection::paidMark(int n) const {
    if (n < 1 || n > kLines) return " ";
    const char c = paid[std::size_t(n - 1)];
    // A mark never filled is a zero byte and reads as blank.
    return std::string(1, c == '\0' ? ' ' : c);
}

void OrderSection::insertMark(int at, int last) {
    if (at < 1 || at > kLines) return;
    last = std::min(last, kLines);
    for (std::array<char, kLines>* marks : {&booked, &paid}) {
        // Runs from the bottom up so each mark is read before it is overwritten: with at 2 and
        // last 4, 3 goes to 4, then 2 to 3. The old mark of line last is lost.
        for (int k = last; k > at; --k) (*marks)[std::size_t(k - 1)] = (*marks)[std::size_t(k - 2)];
        (*marks)[std::size_t(at - 1)] = ' ';
    }
}

void OrderSection::deleteMark(int at, int last) {
    if (at < 1 || at > kLines) return;
    last = std::min(last, kLines);
    for (std::array<char, kLines>* marks : {&booked, &paid}) {
        for (int k = at; k < last; ++k) (*marks)[std::size_t(k - 1)] = (*marks)[std::size_t(k)];
        // With last below at nothing moves, and this test keeps that line's mark from being
        // blanked.
        if (last >= at) (*marks)[std::size_t(last - 1)] = ' ';
    }
}

OrderSection& orderSection() {
    static OrderSection section;
    return section;
}

std::string sectionBusyText(double auftrnr) {
    return "Auftrag " + trim(str(auftrnr, 6, 0)) +
           " wird gerade an einem anderen Arbeitsplatz bearbeitet - bitte später nochmal versuchen!";
}

}  // namespace qvrx::linetable
