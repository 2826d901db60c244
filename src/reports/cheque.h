// src/reports/: the printed lists and statistics, printing on form sheets and cheques, the
// official forms and the case survey. It stands on billing/ and everything below it.
//
// Cheque printing. SCHECK fills in a pre-printed cheque, one after another, until the user leaves
// with "!" at the number prompt. The payee is the client of a funeral case (an order number: a
// value from 2 to 999998; the amount is the order's credit from RECHNEN), a record of the address
// file (any other entry, by its first five characters; an address key made only of digits from 2
// on is therefore taken as an order number), or typed freely (a blank entry). The cheque prints in
// landscape through SAGE on the route the settings choose.
//
// The amount is spelled digit by digit by BUCHST: only the whole part, so "123.45" is spelled as
// one, two, three, while the printed amount keeps its cents between "**" marks. The words are made
// again whenever the amount is changed, so words and figures always agree; an amount that is not
// a number, or is negative, is refused with a message and the entry screen comes back.
//
// Working variables (privates of SCHECK, read and set by name by RECHNEN and BUCHST): nr, zn1,
// zn2, zstr, zort, zzzdmeuro, zbetrag, zbetrwo, ver1..ver5, zdatum, xbetrag, zzbetrag, zahl,
// code, antw, schl.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qvrx {

void SCHECK();

// Spells the digits of the caller's text `zahl` into the caller's `code`: "***", a word with a
// hyphen per digit, the last hyphen dropped, "***" ("105" gives "***eins-null-fünf***"). Other
// characters are skipped.
void BUCHST();

// The number a typed cheque amount stands for: the text without its "**" marks and blanks must be
// digits with at most one decimal point and an optional sign. nullopt for anything else.
std::optional<double> chequeAmountValue(std::string_view typed);

// Registers SCHECK and BUCHST in the routine registry.
void registerChequeRoutines();

}  // namespace qvrx
