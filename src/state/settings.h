// src/state/: the program-wide state every subsystem reads: the settings and their loader EUROV
// (settings.h), the session's variables (session.h), the standard table set DATEI
// (standardset.h), the drive check (drive.h) and the start spine that registers their routines
// (spine.h). It stands on data/ and output/; the subsystems, the start-up and the composition root
// build on it.
//
// The program-wide settings and their loader EUROV.
//
// EUROV is called at start-up and at the start of every menu pass. It declares the program-wide
// variables again (a text-mode program may have released them all) and fills them from the one
// record of the workstation's local settings table "C:\XOTR\MWSTDAT". Each variable is a member
// of Settings, bound into the variable store by its name: expression text reads and writes it
// like a public variable, "release all" makes it absent, and reading an absent one from C++
// raises the same run-time error as from text.
//
// A variable with a start value gets it again on every call; one without keeps its value when
// it exists and is declared without a value (reading .F.) when it does not.
//
// Code words are stored scrambled: every character other than a blank moves 13 places in code
// page 850 (VERKEY forwards, ENTKEY back).
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "platform/core/value.h"
#include "platform/expr/vars.h"

namespace qvrx {

namespace table {
class Table;
}

struct CurrencyPair {
    const char* first;   // variable naming the leading field
    const char* second;  // variable naming the other field
    const char* dm;      // DM field (or label)
    const char* eur;     // EUR field (or label)
};
// The currency field-name pairs; the first is the label pair "DM " / "EUR".
const std::array<CurrencyPair, 15>& currencyPairs();

struct Settings {
    Slot<std::string> cVersionsDatum;
    Slot<std::string> cDatver, cNetver, cOBver, cTextProg, cComCom;
    Slot<std::string> cLPTSCR;
    Slot<Value> oPrinterPS, oFont;
    Slot<std::string> cBriefKopf;
    Slot<double> zschl_voll, zschl_halb, xfaktor;
    Slot<std::string> xdmeu, cFarbe, cSystem, cCodewort, cLon;
    // Code words 1 to 9 (word 3 is bound under the name qOxuzcqqx8), S, P and the master word.
    std::array<Slot<std::string>, 9> cCodewortN;
    Slot<std::string> cCodeworts, cCodewortp, cCodewortm;
    // The general code word that opens every guarded menu item. It used to be written into the
    // program; it is an installation setting now (QVRX_CODEWORT_F), with the same value as default.
    Slot<std::string> cCodewortf;
    // The currency pairs in the order of currencyPairs(): first and second variable.
    std::array<Slot<std::string>, 15> pairFirst, pairSecond;
    Slot<std::string> cDrucker, cLPT;
    Slot<Value> aFonts;
    Slot<double> nPpZ, nPpS, nPoffX, nPoffY;
    Slot<bool> lSeiteleer;
    Slot<std::string> cPubAuf;
    Slot<std::string> cF05, cF06, cF08, cF09, cF10, cF11, cF12, cF13, cF14;
    Slot<std::string> CRLF;
    Slot<double> nV;
    Slot<std::string> za05;
    Slot<double> nFeldBGFarbe, nBGFarbe;
    Slot<std::string> cBFont;
    Slot<double> nTracking, nAufSperre;
    Slot<bool> lDirektDruck;
    // The settings field PROGNAME: the program name the edition switches compare; "" when the
    // running program's file name decides (also for a record the check run has not widened yet).
    Slot<std::string> cProgName;
    // The settings field SERVICETEL: the service telephone number the error box names ("" when
    // there is none, also for a record the check run has not widened yet).
    Slot<std::string> cServiceTel;

    // The leading and the other field of a pair by the first variable's name ("b_g").
    std::string leading(std::string_view firstName) const;
    std::string other(std::string_view firstName) const;
};

// The one set of program-wide settings.
Settings& settings();

// Binds every member into the variable store (done by the first EUROV call).
void bindSettings();
void unbindSettings();

// The settings loader.
void EUROV();

// The case form's look on this workstation (form colour nBGFarbe, focus colour nFeldBGFarbe,
// entry font cBFont) in the settings record's own fields BGFARBE, FOKUSFARBE and BFONT.
// restoreFormLook applies the restore rule: when the numbers of the two colour texts add up to
// more than 0 the colours are taken, and the font as stored when it names Arial, else its size
// with Times New Roman; otherwise the three keep what they hold. storeFormLook writes the two
// colours as number text and the font unchanged. A record without the fields (an installation
// the check run has not widened yet) gives nothing and takes nothing.
inline constexpr const char* kFormColourField = "BGFARBE";
inline constexpr const char* kFocusColourField = "FOKUSFARBE";
inline constexpr const char* kEntryFontField = "BFONT";
void restoreFormLook(table::Table& t);
void storeFormLook(table::Table& t);
// The platform's default text of a number, as the settings fields keep numbers.
std::string settingsNumberText(double v);

// Scrambling of the code words (same length in and out; blanks stay blanks).
std::string VERKEY(std::string_view cWort);
std::string ENTKEY(std::string_view cWort);

// The desktop width the scale factor nV is taken from; the GUI's desktop when not set.
void setDesktopWidthForSettings(int pixels);  // 0: back to the GUI's desktop

// Registers EUROV, VERKEY and ENTKEY in the routine registry.
void registerSettingsRoutines();

}  // namespace qvrx
