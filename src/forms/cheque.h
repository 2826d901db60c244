// Cheque printing. SCHECK fills in a pre-printed cheque, one after another, until the user leaves
// with "!" at the number prompt. The payee is the client of a funeral case (an order number: a
// value from 2 to 999998; the amount is the order's credit from RECHNEN), a record of the address
// file (any other entry, by its first five characters; an address key made only of digits from 2
// on is therefore taken as an order number), or typed freely (a blank entry). The cheque prints in
// landscape through SAGE on the route the settings choose.
//
// The amount is spelled digit by digit by BUCHST: only the whole part, so "123,45" is spelled as
// one, two, three, while the printed amount keeps its cents between "**" marks ("**123,45**").
// The words are made again whenever they do not name the amount's whole part (the amount changed,
// or words typed over spell another number), so words and figures always agree; an amount the
// reader of typed amounts refuses, a negative
// one, or one whose words do not fit the cheque is refused with a box and the entry screen comes
// back.
//
// Working variables (privates of SCHECK, read and set by name by RECHNEN and BUCHST): nr, zn1,
// zn2, zstr, zort, zzzdmeuro, zbetrag, zbetrwo, ver1..ver5, zdatum, xbetrag, zzbetrag, zahl,
// code, antw, schl.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvrx {

void SCHECK();

// Spells the digits of the caller's text `zahl` into the caller's `code`: "***", a word with a
// hyphen per digit, the last hyphen dropped, "***" ("105" gives "***eins-null-fünf***"). Other
// characters are skipped.
void BUCHST();

// A typed cheque amount read by the program's one reader of typed amounts
// (platform/core/amount.h: "1.234,56", "1234,56", "12,5"): its value, or the reader's message for
// an amount it refuses ("1.000": thousands point or decimals?) or a blank one. The "**" marks and
// blanks around the amount are ignored; a sign is read (SCHECK refuses negative amounts).
struct ChequeAmount {
    std::optional<double> value;
    std::string refusal;
};
ChequeAmount readChequeAmount(std::string_view typed);
// The value of readChequeAmount(); nullopt when it is refused.
std::optional<double> chequeAmountValue(std::string_view typed);

// The figures of an amount as the cheque prints them: two decimals with the decimal comma
// ("1000,50").
std::string chequeFigures(double amount);

// The amount in words starts at column 58 of row 5 and ends before the currency label at column
// 90; words that are longer go on in the row below, broken after a hyphen or at a blank.
constexpr int kWordColumn = 58;
constexpr int kLabelColumn = 90;
constexpr int kWordWidth = kLabelColumn - kWordColumn - 1;
constexpr int kWordRows = 2;
// The printed lines of the words; empty when they do not fit kWordRows lines of kWordWidth.
std::vector<std::string> chequeWordLines(std::string_view words);

// Registers SCHECK and BUCHST in the routine registry.
void registerChequeRoutines();

}  // namespace qvrx
