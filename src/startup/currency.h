// The DM/EUR pairs of the records: the pair checks of the text-mode record screens (fill a zero
// side from the other, show both, report a pair whose sides disagree by more than 0.01 EUR), the
// alignment of one pair towards the leading currency, and the switch of the leading currency.
//
// A conversion factor (xfaktor) of 0 would divide by zero: then no side is filled from a
// division, no pair is reported and nothing is aligned, so no record ever receives an
// impossible amount.
#pragma once

#include <string>
#include <vector>

namespace qvrx {

struct AmountPair {
    const char* dm;
    const char* eur;
    const char* leadVar;    // variable naming the leading currency's field
    const char* secondVar;  // variable naming the second currency's field
    int row;
    const char* label;      // 15 characters; nullptr: "Prov. in " + w_g + "   "
    int width1, width2;
    int col2, col3;
    const char* name;       // fehl_feld
};

// The pairs of one check by its routine name ("EURO2", "EURO4", ...); empty for an unknown one.
const std::vector<AmountPair>& pairCheckPairs(const std::string& routine);

// Whether a pair check fills a side that is 0 from its twin before it shows and checks the pairs
// (the record screens), or only shows and checks them (a screen whose own rule has filled and
// settled the pairs already, so that a side is filled once).
enum class PairFill { ZeroSides, None };

// Runs a pair check on the current record of the selected work area.
void runPairCheck(const std::vector<AmountPair>& pairs, PairFill fill = PairFill::ZeroSides);

// Runs a pair check and tells whether it passed: false when a pair was reported (and its report
// answered); the report's flag eurofehl is left at 0 either way.
bool pairCheckPasses(const std::vector<AmountPair>& pairs, PairFill fill);

void EURO2();
void EURO4();
void EUROBE2();
void EUROBU2();
void EUROK2();
void EUROS2();
void EUROZ2();
void EUROF();

void EURODRBU();
void EUROINV();
void EUROBEST();
void EUROFRIE();
void EUROX();

void registerCurrencyRoutines();

}  // namespace qvrx
