// The field lists of all tables, as data.
//
// Conventions of this file:
//  - One row per field: name, type, length, decimals, in the order of the fields in the table.
//  - A width that no screen, print or rule of the program fixes is marked "chosen", with the
//    reason for the choice. A width without such a comment is fixed by the program: by an
//    entry field's length, a print or display width, a key, or a stated field width.
//  - Times of day are numbers hh.mm with two decimals in five places (14.30).
//  - Amounts exist twice, in DM and in EUR, with the same width.
#include "data/schema.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>

namespace qvrx::data {

namespace {

// Numbered fields NAME<first>..NAME<last>, e.g. seq("Z", 1, 33, 'C', 70) gives Z1..Z33.
Structure seq(const std::string& stem, int first, int last, char type, int len, int dec = 0) {
    Structure out;
    for (int i = first; i <= last; ++i) out.push_back({stem + std::to_string(i), type, len, dec});
    return out;
}

Structure operator+(Structure a, const Structure& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// ---------------------------------------------------------------------------------------
// Funeral cases. The widths are the lengths of the entry fields of the case form; the
// numbers are the order number (six digits), the age and the three times of day.
const Structure kBest = Structure{
    {"AUFTRNR", 'N', 6, 0},
    {"BERATER", 'C', 3, 0},
    {"ANSP_TELP", 'C', 28, 0},
    {"ANREDE", 'C', 10, 0},
    {"NAME", 'C', 28, 0},
    {"VORNAME", 'C', 28, 0},
    {"GEB_NAME", 'C', 28, 0},
    {"STRASSE", 'C', 28, 0},
    {"PLZ_ORT", 'C', 28, 0},
    {"BERUF", 'C', 28, 0},
    {"GEB_DATUM", 'D', 8, 0},
    {"GESTORBEN", 'D', 8, 0},
    {"JAHRE", 'N', 3, 0},
    {"GEB_IN", 'C', 28, 0},
    {"FAMSTAND", 'C', 9, 0},
    {"KONF", 'C', 9, 0},
    {"STAATSAN", 'C', 15, 0},
    {"KZWO", 'C', 1, 0},
    {"KZORT", 'C', 1, 0},
    {"VERST_KZ", 'C', 5, 0},
    {"VERST_IN1", 'C', 28, 0},
    {"VERST_IN2", 'C', 28, 0},
    {"VERST_IN3", 'C', 28, 0},
    {"TOTENSCH", 'C', 28, 0},
    {"TODESURS", 'C', 28, 0},
    {"OBDUKT", 'C', 20, 0},
    {"GRREIHE", 'C', 20, 0},
    {"SGESTECK", 'C', 20, 0},
    {"DEKO", 'C', 20, 0},
    {"GAERT", 'C', 20, 0},
    {"TESTAMENT", 'C', 20, 0},
    {"NACHLASS", 'C', 20, 0},
    {"KRIEGSRENT", 'C', 1, 0},
    {"VERSORGAMT", 'C', 20, 0},
    {"BUSZEIT", 'N', 5, 2},
    {"KAFFEE", 'C', 20, 0},
    {"TBRIEFE", 'C', 20, 0},
    {"WAZ", 'C', 70, 0},
    {"ANSP_ANR", 'C', 10, 0},
    {"ANSP_NAME", 'C', 28, 0},
    {"ANSP_VNAME", 'C', 28, 0},
    {"ANSP_BEZ", 'C', 28, 0},
    {"ANSP_STR", 'C', 28, 0},
    {"ANSP_ORT", 'C', 28, 0},
    {"ANSP_BANKV", 'C', 28, 0},
    {"ANSP_KTO", 'C', 12, 0},
    {"ANSP_BLZ", 'C', 10, 0},
    {"ANSP_KTOI", 'C', 28, 0},
    {"BEST_ART", 'C', 1, 0},
    {"UEBERFRIED", 'C', 28, 0},
    {"BUSKOMM", 'C', 20, 0},
    {"BEIFRIED", 'C', 28, 0},
    {"KOMMBEERD1", 'C', 28, 0},
    {"KOMMBEERD2", 'C', 28, 0},
    {"MESSEWO", 'C', 28, 0},
    {"MESSETAG", 'C', 20, 0},
    {"MESSEDAT", 'D', 8, 0},
    {"MESSEZEIT", 'N', 5, 2},
    {"BEERDTAG", 'C', 20, 0},
    {"BEERD_DAT", 'D', 8, 0},
    {"BEERD_ZEIT", 'N', 5, 2},
    {"PASTOR", 'C', 28, 0},
    {"TAXI", 'C', 50, 0},
    {"SARGTRAE", 'C', 2, 0},
    {"KZOFFGE", 'C', 2, 0},
    {"BEKLEID", 'C', 20, 0},
    {"RING", 'C', 20, 0},
    {"NOTIZ", 'M', 10, 0},
    {"STATUSTEXT", 'C', 50, 0},
    // Spouse. chosen: no screen fixes these widths; 28 like the other name and address
    // fields of the case, 10 for the salutation like ANREDE.
    {"EH_ANR", 'C', 10, 0},
    {"EH_NAME", 'C', 28, 0},
    {"EH_VNAME", 'C', 28, 0},
    {"EH_GEBN", 'C', 28, 0},
    {"EH_GEBD", 'D', 8, 0},
    {"EH_GEST", 'D', 8, 0},
    {"EH_STR", 'C', 28, 0},
    {"EH_ORT", 'C', 28, 0},
    // Survey answers: positions 1 to 28 of SONST1 and SONST2 are used, SONST3 is one
    // 28-character text.
    {"SONST1", 'C', 28, 0},
    {"SONST2", 'C', 28, 0},
    {"SONST3", 'C', 28, 0},
    // Invoice and dunning dates and the stored invoice totals. chosen: the totals are
    // N 10 2 like the other order-level amounts (policy and paid amounts).
    {"RECH_DAT", 'D', 8, 0},
    {"ABR_DATUM", 'D', 8, 0},
    {"ERINN_DAT", 'D', 8, 0},
    {"MAHN1_DAT", 'D', 8, 0},
    {"MAHN2_DAT", 'D', 8, 0},
    {"MAHN3_DAT", 'D', 8, 0},
    {"RECHBETR1", 'N', 10, 2},   // chosen, see above
    {"RECHBETR2", 'N', 10, 2},   // chosen
    {"RECHBTR1EU", 'N', 10, 2},  // chosen
    {"RECHBTR2EU", 'N', 10, 2},  // chosen
    {"VER_ORT", 'C', 20, 0},     // chosen: town text put in front of order numbers; 20
    {"STERN", 'C', 1, 0},        // occupancy marker: "*" or a workstation slot digit
};

// Insurance letters and payments of a case. The order is fixed: AUFTRNR is field 1 and
// BB field 23 (the change tracking keeps both as keys by position).
const Structure kVv = Structure{
    {"AUFTRNR", 'N', 6, 0},
    {"VERSKZ", 'C', 5, 0},
    {"ERF_DATUM", 'D', 8, 0},
    {"POL_BETRAG", 'N', 10, 2},
    {"POL_BETREU", 'N', 10, 2},
    {"BEZ_AM", 'D', 8, 0},
    {"BEZ_BETRAG", 'N', 10, 2},
    {"BEZ_BETREU", 'N', 10, 2},
    {"NAME1", 'C', 30, 0},  // a blank NAME2 is tested against 30 blanks
    {"NAME2", 'C', 30, 0},
    {"ABRNAME", 'C', 30, 0},  // chosen: as wide as the name lines
    {"STRASSE", 'C', 30, 0},  // chosen: as wide as the address directory's, which fills it
    {"PLZ_ORT", 'C', 30, 0},  // chosen: as STRASSE
    // chosen: the individual text lines take the booking-number request: 45 characters of
    // fixed text in UEB1, "Buchungs-Nr. : " with the surname and the order number (up to
    // 51) in UEB2; 60 fit the text-mode mask from column 20.
    {"UEB1", 'C', 60, 0},
    {"UEB2", 'C', 60, 0},
    {"ANL1", 'C', 30, 0},  // chosen: longest default "1 Kopie des Rentenbescheids" (27)
    {"ANL2", 'C', 30, 0},  // chosen
    {"ANL3", 'C', 30, 0},  // chosen
    {"ANL4", 'C', 30, 0},  // chosen
    {"ANL5", 'C', 30, 0},  // chosen
    {"EINSCHR", 'C', 1, 0},
    {"KENNZAB", 'C', 1, 0},
    {"BB", 'C', 2, 0},
};

// Invoice and statement lines: exactly these fifteen fields in this order (the change
// tracking keeps fields 1, 2, 3 and 14 as keys by position). Widths from the line table.
const Structure kAuftr = Structure{
    {"AUFTRNR", 'N', 6, 0},
    {"KENNZ", 'C', 1, 0},
    {"ZEILE", 'C', 2, 0},
    {"NEU", 'C', 2, 0},  // form-sum codes "g1".."gh"
    {"ZUGR_Z_ST", 'C', 6, 0},  // article number; the statement save tells an empty statement by it
    {"BEZEICH", 'C', 45, 0},
    {"BEZEICHF1", 'C', 35, 0},
    {"BEZEICHF2", 'C', 15, 0},
    {"BETRAG", 'N', 8, 2},
    {"BETRAGEU", 'N', 8, 2},
    {"MWST_SCHL", 'C', 1, 0},
    {"GEBUCHT", 'C', 1, 0},
    {"TTMM", 'C', 4, 0},
    {"RN", 'C', 1, 0},
    {"KZBEZ", 'C', 1, 0},
};

// Workstation slots TEXT11..TEXT16 (20 characters of a computer name each), followed by
// the fields of the dated entries that the local-copy check run indexes on this table
// and on its twins VARB and AARB.
const Structure kArb = seq("TEXT1", 1, 6, 'C', 20) + Structure{
    {"AUFTRNR", 'N', 6, 0},
    {"DATUM", 'D', 8, 0},
    {"ZEIT", 'N', 5, 2},
};

// Articles and services.
const Structure kArt = Structure{
    {"ART_LEI", 'C', 6, 0},
    // chosen: the group letters (more than one may stand in it); the article list prints
    // them in columns 0 and 1, before the article number at column 2.
    {"KENNZ", 'C', 2, 0},
    {"AUSG", 'C', 1, 0},
    {"BEZ", 'C', 45, 0},    // chosen: the invoice text it fills is 45 wide
    {"BEZF1", 'C', 35, 0},  // chosen: the statement text line 1 it fills is 35 wide
    {"BEZF2", 'C', 15, 0},  // chosen: the statement text line 2 it fills is 15 wide
    {"EK_PREIS", 'N', 8, 2},
    {"EK_PREISEU", 'N', 8, 2},
    {"VK_PREIS", 'N', 8, 2},
    {"VK_PREISEU", 'N', 8, 2},
    {"MWST_SCHL", 'C', 1, 0},
    {"UMSATZ", 'N', 10, 2},
    {"UMSATZEU", 'N', 10, 2},
    {"MGJAHR", 'N', 4, 0},
    {"BESTAND", 'N', 4, 0},
    {"MIND_BEST", 'N', 4, 0},
    {"LIEF", 'C', 5, 0},      // supplier code: the article list prints it in columns 55 to 59
    {"LIEFBEZ", 'C', 15, 0},  // chosen: printed from column 61; 15 as the dialog shows it
    {"LEING", 'D', 8, 0},
    {"PRDECKE", 'C', 6, 0},
    {"PRKLEID", 'C', 6, 0},
    {"PRSTRUMPFE", 'C', 6, 0},
    {"BEZ2", 'C', 20, 0},  // chosen: office labels such as "0-Zentrale"; 20
};

// Address directory (insurers, health funds, hospitals, cemeteries, ...). VERSKZ is field 1.
const Structure kVers = Structure{
    {"VERSKZ", 'C', 5, 0},
    // The letters blank an address with 30 blanks per line.
    {"NAME1", 'C', 30, 0},
    {"NAME2", 'C', 30, 0},
    {"STRASSE", 'C', 30, 0},
    {"PLZ_ORT", 'C', 30, 0},
    {"TEL", 'C', 14, 0},  // the address list prints it from column 66 of 80
    {"ABRNAME", 'C', 30, 0},  // chosen: as the letter's ABRNAME
    {"GRUPPE", 'C', 2, 0},
    {"EMAIL", 'C', 80, 0},  // chosen: as EMAIL of VERSMAIL
};

// Stock receipts.
const Structure kLzu = Structure{
    {"ART_LEI", 'C', 6, 0},
    {"DATUM", 'D', 8, 0},
    {"ANZ", 'N', 3, 0},
    {"EKP", 'N', 7, 2},
    {"EKPEU", 'N', 7, 2},
};

// Stored letter texts. The mask puts the address and subject lines at column 20 and the
// body lines at column 9 of the 80-column screen.
const Structure kTxdat = Structure{
    {"TXNAME", 'C', 6, 0},
    {"ADRSCHL", 'C', 6, 0},  // chosen: an order number (6) or an address key (5)
    // chosen: the address lines take a salutation or an address name (30), the client's
    // first name and surname joined by a blank (57), a street and a town (30 each).
    {"N1", 'C', 30, 0},
    {"N2", 'C', 60, 0},
    {"STR", 'C', 30, 0},
    {"ORT", 'C', 30, 0},
    {"DATUM", 'D', 8, 0},
    {"KENNZ", 'C', 10, 0},   // chosen: reference mark; 10
    {"BETRZ", 'C', 60, 0},   // chosen: subject lines fill column 20 to the screen's end
    {"BETRZ2", 'C', 60, 0},  // chosen
    {"BETRZ3", 'C', 60, 0},  // chosen
} + seq("Z", 1, 33, 'C', 70);  // chosen: body lines from column 9 to the screen's end

// Follow-on pages of letter texts: 58 lines.
const Structure kFolge =
    Structure{{"TXNAME", 'C', 6, 0}} + seq("Z", 1, 58, 'C', 70);  // chosen: as TXDAT's lines

// Standard series of invoice lines.
const Structure kSerie = Structure{
    {"ZEILE", 'N', 4, 0},
    {"ART", 'C', 6, 0},
    {"B1", 'C', 45, 0},  // chosen: the invoice text it fills is 45 wide
    {"BEZF1", 'C', 35, 0},  // statement text of the row; as wide as the article's BEZF1
    {"VK_PR", 'N', 8, 2},
    {"VK_PREU", 'N', 7, 2},
    {"STOP", 'C', 1, 0},
};

// Appointment calendar.
const Structure kTerm = Structure{
    {"DATUM", 'D', 8, 0},
    // Wide enough for the statement's reminder "Heute erinnern: " + a surname + "/" + the order
    // number; the dialog's column shows 40 characters, the list prints it last.
    {"TX", 'C', 51, 0},
    // The appointment list prints the adviser in column 3 and the mark in column 5.
    {"KENNZ", 'C', 1, 0},
    {"BERATER", 'C', 1, 0},
};

// Tables that only the check runs open: only their key fields are known.
const Structure kGesamt = Structure{
    {"GNAME", 'C', 30, 0},  // chosen: a name key; 30
};
const Structure kAdran = Structure{
    {"AUFTRNR", 'N', 6, 0},
};
const Structure kPlzan = Structure{
    {"PLZ", 'C', 5, 0},  // chosen: a German postal code
    {"ORT", 'C', 30, 0}, // chosen: the town of the postal code; 30
};

// One record of fixed print texts. The editor shows them from column 25; the eleven
// payment-request and transfer texts that the check run adds are C 70.
const Structure kQvrtexte = seq("RTEXT", 1, 9, 'C', 55)  // chosen: fits from column 25
    + Structure{
          {"RETXT1", 'C', 55, 0},  // chosen: as RTEXT
          {"RETXT2", 'C', 55, 0},  // chosen
          {"GUTXT1", 'C', 55, 0},  // chosen
          {"GUTXT2", 'C', 55, 0},  // chosen
      }
    + seq("ZATXT", 1, 5, 'C', 70) + seq("ZBTXT", 1, 6, 'C', 70);

// Stored dunning letters, the error log and the mail addresses: created by the check run
// with exactly these fields.
const Structure kMahnung = Structure{
    {"AUFTRNR", 'N', 6, 0},
    {"MAHN_ART", 'C', 10, 0},
    {"TXT_BLK01", 'M', 10, 0},
    {"TXT_BLK02", 'M', 10, 0},
    {"TXT_BLK03", 'M', 10, 0},
    {"TXT_BLK04", 'M', 10, 0},
    {"TXT_BLK05", 'M', 10, 0},
    {"TXT_BLK06", 'M', 10, 0},
    {"TXT_BLK07", 'M', 10, 0},
    {"TXT_BLK08", 'M', 10, 0},
    {"TXT_BLK09", 'M', 10, 0},
    {"TXT_BLK10", 'M', 10, 0},
};
const Structure kAkFLog = Structure{
    {"DATUM", 'D', 8, 0},
    {"ZEIT", 'C', 8, 0},
    {"LOGTEXT", 'M', 10, 0},
};
const Structure kVersMail = Structure{
    {"EMAIL", 'C', 80, 0},
    {"VERSKZ", 'C', 5, 0},
    {"LEER", 'C', 1, 0},
};

// The exchange's stamp store: per tracked key and field and per office, the stamp of the latest
// change seen (src/exchange/stamps.h). chosen: TABELLE holds the tracked table's name ("vbest",
// 5) or "*"; SCHLUESSEL the longest key text "0123456/3/2/12" (14) with room; FELD a field name
// (10 at most); SYSTEM and the stamp as in the transfer tables; BENUTZER as USERNAME of the
// change logs.
const Structure kStempel = Structure{
    {"TABELLE", 'C', 6, 0},
    {"SCHLUESSEL", 'C', 20, 0},
    {"FELD", 'C', 10, 0},
    {"SYSTEM", 'C', 2, 0},
    {"TTDATUM", 'D', 8, 0},
    {"TTZEIT", 'C', 8, 0},
    {"BENUTZER", 'C', 30, 0},
};

// The settings table (one record, local "C:\XOTR\MWSTDAT.DBF").
const Structure kMwstdat = Structure{
    {"DATVER", 'C', 60, 0},    // chosen: a directory path ending in a backslash; 60
    {"NETVER", 'C', 60, 0},    // chosen
    {"OBVER", 'C', 60, 0},     // chosen
    {"TEXTPROG", 'C', 80, 0},  // chosen: a program path; 80
    {"COMCOM", 'C', 80, 0},    // chosen
    {"SYSTEM", 'C', 2, 0},     // the office number that fills TTUSER (C 2)
    {"LOC_OR_NET", 'C', 1, 0},
    {"DMEU", 'C', 1, 0},
    {"FAKTOR", 'N', 9, 5},     // chosen: DM per EUR, 1.95583
    {"SCHL_VOLL", 'N', 5, 2},
    {"SCHL_HALB", 'N', 5, 2},
    // Console colour codes of one to three characters ("W", "GR+").
    {"KTO1", 'C', 3, 0},
    {"KTO2", 'C', 3, 0},
    {"KTO3", 'C', 3, 0},
    {"KTO4", 'C', 3, 0},
    {"KTO5", 'C', 3, 0},
    {"KTO6", 'C', 3, 0},
    {"F05", 'C', 10, 0},  // chosen: workstation printer settings; 10
    {"F06", 'C', 10, 0},  // chosen
    {"F08", 'C', 10, 0},  // chosen: at least 5 ("rr cc")
    {"F09", 'C', 10, 0},  // chosen: one flag character per editor
    {"F10", 'C', 10, 0},  // chosen: "LPT1", "LPTA"
    {"F11", 'C', 10, 0},  // chosen: "HP", "EP"
    {"F12", 'C', 10, 0},  // chosen
    {"F13", 'C', 10, 0},  // chosen: at least 5 ("rr cc")
    {"F14", 'C', 10, 0},  // chosen: at least 5 ("rr cc")
    {"PUBAUF", 'C', 6, 0},
    // Code words, scrambled. chosen: 11, the width of the code-word entry.
    {"ZCODEWORT", 'C', 11, 0},
} + seq("ZCODEWORT", 1, 6, 'C', 11)  // chosen: see above
  + Structure{
        {"ZCODEWORT7", 'C', 20, 0},  // chosen
        {"ZCODEWORT8", 'C', 11, 0},  // chosen
        {"ZCODEWORT9", 'C', 11, 0},  // chosen
        {"ZCODEWORTS", 'C', 11, 0},  // chosen
        {"ZCODEWORTP", 'C', 11, 0},  // chosen
    }
  + seq("DFILE", 1, 5, 'C', 40)   // chosen: file names of extra statement documents; 40
  + seq("ABRIEF", 1, 9, 'C', 70)  // chosen: cover-letter lines; 70
  + Structure{
        // The firm's data for the official forms. chosen: 40 for name parts, street and
        // town, the account fields as wide as the client's (12 and 10), 30 for the bank.
        {"UNTER1", 'C', 40, 0},
        {"UNTER2", 'C', 40, 0},
        {"BESTSTR", 'C', 40, 0},
        {"BESTORT", 'C', 40, 0},
        {"BESTKTO", 'C', 12, 0},
        {"BESTBLZ", 'C', 10, 0},
        {"BESTBANK", 'C', 30, 0},
        // The case form's look on this workstation: form colour and focus colour as number
        // text, the entry font as a compound name ("10.Arial"). They used to share the fields
        // of code words 7 to 9, which every close of the form overwrote. chosen: as wide as
        // those fields were.
        {"BGFARBE", 'C', 11, 0},
        {"FOKUSFARBE", 'C', 11, 0},
        {"BFONT", 'C', 20, 0},
        // Firm lines that the forms print whole, as wide as their sheets leave room for them
        // (see firm.h). Fields are added at the end: the check run's widening appends them there.
        {"BESTKURZ", 'C', 27, 0},
        {"BESTZEILE", 'C', 38, 0},
        {"BESTADR", 'C', 36, 0},
        {"BESTSTRK", 'C', 18, 0},
        {"BESTNAME", 'C', 35, 0},
        {"BESTBORT", 'C', 11, 0},
        {"BESTKUV1", 'C', 20, 0},
        {"BESTKUV2", 'C', 20, 0},
        // The program name the edition switches of the form writers and choosers compare
        // ("QVRX.EXE" for the edition that mails no forms); empty: the running program's own
        // file name decides. chosen: 20, room for a file name.
        {"PROGNAME", 'C', 20, 0},
        // The codes of the branch folders "\BAK\<code>" on a removable drive that the order
        // control's note comparison accepts, as one text the code must be a piece of.
        {"FILIALEN", 'C', 40, 0},
        // The signature line of the dunning letters. chosen: 30, room for the firm's name.
        {"BESTUNTSCH", 'C', 30, 0},
        // The firm's service telephone number, the last line of the error box and log; empty:
        // the line is left out. chosen: 30, room for a number with its area code.
        {"SERVICETEL", 'C', 30, 0},
    };

// Printer-command table: sixteen character fields in this order (addressed by position);
// record 1 holds the port strings, the last record the Windows fonts. chosen: 40 each,
// room for the control strings, the 12-digit position parameters and the font texts.
const Structure kDrubef = Structure{
    {"EP12P", 'C', 40, 0},  {"EP14P", 'C', 40, 0},  {"EPNORM", 'C', 40, 0},
    {"HP12P", 'C', 40, 0},  {"HP14P", 'C', 40, 0},  {"HPNORM", 'C', 40, 0},
    {"EPRES1", 'C', 40, 0}, {"EPRES2", 'C', 40, 0}, {"EPRES3", 'C', 40, 0},
    {"EPRES4", 'C', 40, 0}, {"EPRES5", 'C', 40, 0}, {"HPRES1", 'C', 40, 0},
    {"HPRES2", 'C', 40, 0}, {"HPRES3", 'C', 40, 0}, {"HPRES4", 'C', 40, 0},
    {"HPRES5", 'C', 40, 0},
};

// Cash book: entries, standard texts, day-end balances.
const Structure kKbbuch = Structure{
    {"DATUM", 'D', 8, 0},
    {"EINN", 'N', 8, 2},
    {"EINNEU", 'N', 8, 2},
    {"AUSG", 'N', 8, 2},
    {"AUSGEU", 'N', 8, 2},
    {"AUFTRNR", 'C', 6, 0},
    {"TXNR", 'C', 2, 0},
    {"TX", 'C', 30, 0},  // chosen: the cash-book print has columns 18 to 47 for it
    {"BELEG", 'N', 4, 0},
};
const Structure kKbtext = Structure{
    {"TXNR", 'C', 2, 0},
    {"TX", 'C', 30, 0},  // chosen: as TX of the entries, which receives it
};
// The running balances are wider than an entry: eight places in DM ended at a cash in hand of
// 51,129.20 EUR. Eleven places fill the day-end mask's columns.
const Structure kKbbetrag = Structure{
    {"DATUM", 'D', 8, 0},
    {"BETRAG", 'N', 11, 2},
    {"BETRAGEU", 'N', 11, 2},
};

// Form-sheet tables (template "bl_1", the sheets "bl_..." and their question tables
// "<sheet>p", the one-sheet table "blatt1"): ten fields in this order.
const Structure kFormSheet = Structure{
    {"SEITE", 'C', 2, 0},
    {"NA", 'C', 2, 0},
    {"PROMPT", 'C', 20, 0},  // the port entry screen shows 20 columns
    {"TEXT", 'C', 50, 0},
    {"TFONT", 'N', 2, 0},
    {"BEREICH", 'C', 2, 0},
    {"FELD", 'C', 60, 0},    // chosen: longest expression in use; at least 40
    {"FFONT", 'N', 2, 0},
    {"ZEILE", 'N', 6, 0},
    {"SPALTE", 'N', 6, 0},
};

// Structure-extended table of the mail-merge export (one record per field), in the usual
// layout of such tables.
const Structure kStructExtended = Structure{
    {"FIELD_NAME", 'C', 10, 0},
    {"FIELD_TYPE", 'C', 1, 0},
    {"FIELD_LEN", 'N', 3, 0},
    {"FIELD_DEC", 'N', 3, 0},
};

// ---------------------------------------------------------------------------------------
// The registry: base tables with their own rows, derived tables with the table they copy.

struct BaseEntry {
    const char* name;
    const Structure* fields;
};

const BaseEntry kBaseTables[] = {
    {"best", &kBest},         {"vv", &kVv},           {"auftr", &kAuftr},
    {"arb", &kArb},           {"art", &kArt},         {"vers", &kVers},
    {"lzu", &kLzu},           {"txdat", &kTxdat},     {"gesamt", &kGesamt},
    {"serie", &kSerie},       {"folge", &kFolge},     {"term", &kTerm},
    {"adran", &kAdran},       {"plzan", &kPlzan},     {"qvrtexte", &kQvrtexte},
    {"mahnung", &kMahnung},   {"AK_F_LOG", &kAkFLog}, {"VersMail", &kVersMail},
    {"MWSTDAT", &kMwstdat},   {"drubef", &kDrubef},   {"kbbuch", &kKbbuch},
    {"kbtext", &kKbtext},     {"kbbetrag", &kKbbetrag}, {"bl_1", &kFormSheet},
    {"stempel", &kStempel},
};

// Tables with the structure of another one.
struct CopyEntry {
    const char* name;
    const char* base;
    bool installed = true;  // created empty by a fresh installation
};

const CopyEntry kCopies[] = {
    // Archive, pre-need twins and copies of printed lines.
    {"abest", "best"},
    {"avv", "vv"},
    {"aauftr", "auftr"},
    {"aarb", "arb"},
    {"vbest", "best"},
    {"vvv", "vv"},
    {"vauftr", "auftr"},
    {"varb", "arb"},
    {"AUFTR_B", "auftr"},
    // Form sheets shipped with the installation.
    {"Bl_sfa", "bl_1"},
    {"Bl_v", "bl_1"},
    {"Bl_r", "bl_1"},
    {"Bl_rp", "bl_1"},
    {"blatt1", "bl_1"},
    // Work tables.
    {"gesauftr", "best"},   // all-cases list: a copy of the case records
    {"mwstdat_orig", "MWSTDAT", false},  // repair copy of the settings table
    {"vbestbak", "vbest", false},  // safety copy of the pre-need contracts
    {"vtemp", "vv", false},        // insurer picker's copy of the latest letters
    {"artneu", "art", false},
    {"artalt", "art", false},
    {"artzen", "art", false},
    {"artfil", "art", false},
    {"art_alle", "art", false},
    {"art_asort", "art", false},
    {"best_2019", "best", false},
    {"vv_2019", "vv", false},
    {"auftr_2019", "auftr", false},
    {"best_2005", "best", false},
    {"vv_2005", "vv", false},
    {"auftr_2005", "auftr", false},
};

const char* const kTracked[] = {"best", "vv", "auftr", "vers", "vbest"};

// Strip a directory part and a ".dbf" ending, upper-case the rest.
std::string normalise(std::string_view name) {
    auto slash = name.find_last_of("\\/:");
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    std::string up = upperAscii(name);
    if (up.size() > 4 && up.compare(up.size() - 4, 4, ".DBF") == 0) up.resize(up.size() - 4);
    return up;
}

bool startsWith(const std::string& s, std::string_view prefix) {
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

class Registry {
public:
    Registry() {
        for (const auto& b : kBaseTables) add(b.name, *b.fields);
        for (const auto& c : kCopies) add(c.name, at(c.base));
        for (const char* t : kTracked) {
            Structure tFile = transferStructure(at(t));
            add(std::string("t") + t, tFile);
        }
    }

    const Structure* find(const std::string& upperName) const {
        auto it = byName_.find(upperName);
        return it == byName_.end() ? nullptr : &it->second;
    }

    const Structure& at(std::string_view name) const { return byName_.at(upperAscii(name)); }

    const std::vector<std::string>& names() const { return order_; }

    // Structures derived on demand by a naming scheme; kept so that references stay valid.
    const Structure& remember(const std::string& upperName, Structure s) const {
        std::lock_guard<std::mutex> lock(mutex_);
        auto [it, inserted] = derived_.emplace(upperName, std::move(s));
        return it->second;
    }

private:
    void add(const std::string& name, const Structure& s) {
        byName_.emplace(upperAscii(name), s);
        order_.push_back(name);
    }

    std::map<std::string, Structure> byName_;
    std::vector<std::string> order_;
    mutable std::mutex mutex_;
    mutable std::map<std::string, Structure> derived_;
};

const Registry& registry() {
    static const Registry r;
    return r;
}

const Structure kEmpty;

// Names that follow one of the program's naming schemes, mapped to how their structure is
// derived. Returns nullopt-like empty string when no scheme applies.
struct Derivation {
    std::string base;  // upper-case base table
    enum Kind { None, Same, Transfer, ChangeLog, StructExtended, MailMerge } kind = None;
};

bool allDigits(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

Derivation derive(const std::string& n) {
    // Change logs: F + two digits + BEST/VV/AUFTR, or F + tracked table (the undivided logs
    // of pre-need contracts and addresses, and the old undivided logs), FB_TEMP / FA_TEMP.
    if (n == "FB_TEMP") return {"BEST", Derivation::ChangeLog};
    if (n == "FA_TEMP") return {"AUFTR", Derivation::ChangeLog};
    if (startsWith(n, "F") && n.size() > 1) {
        std::string rest = n.substr(1);
        if (rest.size() > 2 && allDigits(rest.substr(0, 2))) {
            std::string t = rest.substr(2);
            if (t == "BEST" || t == "VV" || t == "AUFTR") return {t, Derivation::ChangeLog};
        }
        for (const char* t : kTracked)
            if (rest == upperAscii(t)) return {rest, Derivation::ChangeLog};
    }
    // T-file templates ("tbest0"), batch copies ("TVV_stapel") and the repair copy "tbrep".
    if (n == "TBREP") return {"BEST", Derivation::Transfer};
    for (const char* t : kTracked) {
        std::string tName = "T" + upperAscii(t);
        if (n == tName + "0" || n == tName + "_STAPEL") return {upperAscii(t), Derivation::Transfer};
        // Weekday safety copies "3tbest".
        if (n.size() == tName.size() + 1 && std::isdigit(static_cast<unsigned char>(n[0])) &&
            n.substr(1) == tName)
            return {upperAscii(t), Derivation::Transfer};
    }
    // Editor work copies and scratch tables.
    if (startsWith(n, "AUF3") || startsWith(n, "AUF5")) return {"AUFTR", Derivation::Same};
    if (startsWith(n, "VER2")) return {"VV", Derivation::Same};
    if (startsWith(n, "SE8")) return {"SERIE", Derivation::Same};
    // Form sheets and their question tables.
    if (startsWith(n, "BL_")) return {"BL_1", Derivation::Same};
    // Structure-extended export description.
    if (startsWith(n, "FEXSTRU_")) return {"", Derivation::StructExtended};
    // Mail-merge export of one record of a table, named after the table's alias.
    if (startsWith(n, "FEX_") && registry().find(n.substr(4)))
        return {n.substr(4), Derivation::MailMerge};
    return {};
}

}  // namespace

// ---------------------------------------------------------------------------------------

std::string upperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

const Structure& trackingFields() {
    static const Structure s{
        {"TTDATUM", 'D', 8, 0},
        {"TTZEIT", 'C', 8, 0},
        {"TTUSER", 'C', 2, 0},
        {"TTFLAG", 'C', 20, 0},
    };
    return s;
}

const Structure& changeLogFields() {
    static const Structure s{
        {"USERNAME", 'C', 30, 0},
        {"PCNAME", 'C', 30, 0},
        {"PCART", 'C', 1, 0},
    };
    return s;
}

Structure transferStructure(const Structure& tracked) { return tracked + trackingFields(); }

Structure changeLogStructure(const Structure& tracked) {
    return transferStructure(tracked) + changeLogFields();
}

const Structure& tableStructure(std::string_view tableName) {
    const std::string n = normalise(tableName);
    if (n.empty()) return kEmpty;
    const Registry& r = registry();
    if (const Structure* s = r.find(n)) return *s;
    Derivation d = derive(n);
    switch (d.kind) {
        case Derivation::None:
            return kEmpty;
        case Derivation::Same:
            return *r.find(d.base);
        case Derivation::StructExtended:
            return kStructExtended;
        case Derivation::Transfer:
            return r.remember(n, transferStructure(*r.find(d.base)));
        case Derivation::ChangeLog:
            return r.remember(n, changeLogStructure(*r.find(d.base)));
        case Derivation::MailMerge:
            return r.remember(n, mailMergeExportStructure(*r.find(d.base)));
    }
    return kEmpty;
}

Structure mailMergeExportStructure(const Structure& source) {
    Structure out = source;
    for (auto& f : out) {
        if (f.type == 'N') {
            f.type = 'C';
            f.dec = 0;
        } else if (f.type == 'D') {
            f.type = 'C';
            f.len = 10;
        }
    }
    return out;
}

const Structure& structureExtendedFields() { return kStructExtended; }

bool isKnownTable(std::string_view tableName) { return !tableStructure(tableName).empty(); }

std::vector<std::string> knownTables() { return registry().names(); }

std::vector<std::string> installationTables() {
    std::vector<std::string> out;
    for (const auto& b : kBaseTables) out.emplace_back(b.name);
    for (const auto& c : kCopies)
        if (c.installed) out.emplace_back(c.name);
    for (const char* t : kTracked) out.push_back(std::string("t") + t);
    return out;
}

std::vector<std::string> trackedTables() { return {std::begin(kTracked), std::end(kTracked)}; }

bool hasMemo(const Structure& fields) {
    return std::any_of(fields.begin(), fields.end(), [](const FieldDef& f) { return f.type == 'M'; });
}

int fieldIndex(const Structure& fields, std::string_view fieldName) {
    const std::string up = upperAscii(fieldName);
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (fields[i].name == up) return static_cast<int>(i);
    return -1;
}

}  // namespace qvrx::data
