// The text blocks of a reminder or dunning letter that need no dialog: the subject, the closing
// lines, the enclosures, the split of a dunning text template into intro and closing text, the
// two date functions, and the amount block (table or single amount) with the intro wording that
// announces it.
//
//   ADRESSE()                     the client's address in five lines
//   SEHRGEEHRTE(cAnr, cName)      the salutation line; a salutation naming neither "Herr" nor
//                                 "Frau" is first looked up as an address (area 5)
//   VORTEXT(cDatei), NACHTEXT(cDatei)  intro and closing text of a template in cDatver,
//                                 placeholders replaced; a missing template reads as empty and
//                                 is said in a box naming it
//   MAHNTAB2()                    the order's account statement, also left in cString
//   TABELLE(cTabBetr, cText)      block 6 for the mode with the fee nMahnGeb, in the leading
//                                 currency (the fee converted, the amount labelled w_g); the
//                                 intro text turned to the mode goes into the block-5 field oMle3.
//                                 An order whose lines and letters could not be read as committed
//                                 gets the statement's lines that say so, and no amount
//   ORTDATUM(cDatum = today)      the place line of the order's office (data::dunningPlaceOf),
//                                 then the date text
//   BETREFF(cArt = "ERINNERUNG")  kind name, "Sterbefall: " line and order line, each ended by CRLF
//   MFG()                         "Mit freundlichen Grüßen"
//   UNTERSCHRIFT()                the firm's signature line (settings field BESTUNTSCH)
//   ANLAGEN(nArt)                 "Anlagen" for the reminder (kind 1), empty otherwise
//   DATUMERSETZEN(cText, cDatum)  the first date after today replaced by cDatum
//   MAHNDATUM(cText)              the first date after today minus 30 days, or nil
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/core/value.h"

namespace qvrx {

struct AccountStatement;

std::string ADRESSE();
// Arguments not given (nil) default to the case's ANSP_ANR and ANSP_NAME.
std::string SEHRGEEHRTE(const Value& cAnr = {}, const Value& cName = {});
// sayMissing false: a missing template is not said again (the dialog said it with the intro).
std::string VORTEXT(const std::string& cDatei = "Erinner.txt", bool sayMissing = true);
std::string NACHTEXT(const std::string& cDatei = "Mahnung1.txt", bool sayMissing = true);
std::string MAHNTAB2();
std::string TABELLE(const std::string& cTabBetr, const std::string& cText);
std::string ORTDATUM(const std::string& cDatum);
std::string BETREFF(const std::string& cArt = "ERINNERUNG");
std::string MFG();
std::string UNTERSCHRIFT();
std::string ANLAGEN(int nArt);
std::string DATUMERSETZEN(std::string_view cText, std::string_view cDatum);
std::optional<Date> MAHNDATUM(std::string_view cText);

// Intro text (block 5) and closing text (block 7) of a template's text: "$Tabelle" divides it,
// or else "$Betrag"; the marker line's rest is dropped. Placeholders are left for the caller.
std::string dunningIntroText(std::string_view text);
std::string dunningClosingText(std::string_view text);

// Block 6 from the order's sums and the fee (both in the leading currency): the table in mode
// "T", else the open remainder (fee included) in ten characters, a blank and the currency label.
std::string dunningAmountBlock(const AccountStatement& sums, double fee, std::string_view mode,
                               std::string_view currency = "EUR");
// The dunning fee (typed in EUR) in the installation's leading currency: with DM leading (b_g
// naming BETRAG) multiplied by xfaktor and rounded to cents, else as it is.
double dunningFeeInLeadingCurrency(double feeEur);
// The leading currency's label w_g without blanks ("DM", "EUR"); "EUR" when it is not set.
std::string leadingCurrencyLabel();
// The intro text with its wording turned to the mode: "in Höhe von" becomes "laut folgender
// Tabelle" for "T", and back for "B"; only the first occurrence.
std::string dunningIntroForMode(std::string_view mode, std::string_view intro);

void registerDunningBlockRoutines();

}  // namespace qvrx
