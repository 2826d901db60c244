// The print of a reminder or dunning letter and the record that it went out.
//
//   MAHNDRUCK(aString, aFontList, nZeile = 7, nSpalte = 5, cHtmlDatei = "")
//       lays the ten blocks of the letter array out on the Windows printer's grid (cHtmlDatei
//       empty) or joins them into the HTML letter of the letter writer (cHtmlDatei exactly
//       "c:\xotr\dHTML.mahn"; no file of that name is written). Each block starts at its fixed
//       step after the one before, but never above the row after the last line printed, so an
//       intro text of several lines pushes the amounts down instead of being printed over. The
//       salutation, block 4, ends in "!" unless the intro text begins with a lower-case letter;
//       the array keeps that change. A letter longer than its sheet (an office's long closing)
//       goes on on a new page that repeats the recipient's name, the order reference and the
//       page number; no line prints below the sheet's bottom.
//       Once the letter is out, the date of its place line goes into the case's date field of
//       the kind (nM: ERINN_DAT, MAHN1_DAT ... MAHN3_DAT), recorded for the other offices and
//       shown in the dialog's field, and for the reminder and the first two dunning levels the
//       follow-up appointment is added to the calendar once. A refused HTML letter, or any other
//       file name, records nothing. The printer route cLPT and the font list aFonts are given
//       back as they were, however the print ends.
#pragma once

#include <string>

#include "platform/core/value.h"

namespace qvrx {

// The font list when none is given: {"12.Times New Roman"} for the letter, {"11.Courier New
// Fett"} for an amount table.
Value dunningFontList();

// True when the letter was printed or the HTML letter written (and so recorded).
bool MAHNDRUCK(const Value& aString, const Value& aFontList = {}, double nZeile = 7, double nSpalte = 5,
               const std::string& cHtmlDatei = {});

void registerDunningPrintRoutines();

}  // namespace qvrx
