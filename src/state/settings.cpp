/*
 * Fills the program-wide settings from one table record and publishes them as named variables. One
 * list of members drives binding, declaring and unbinding, so the C++ slots and the variable names
 * stay in step. EUROV binds if needed, declares the slots, sets start values, opens the table,
 * lets the record overwrite those values, closes the table and then assigns the currency pairs.
 * Two further functions carry the form's colours and font between a record and the variables, and
 * the code words are shifted by the same distance in opposite directions.
 */
#include "state/settings.h"

#include <atomic>
#include <cstdlib>

#include "data/opener.h"
#include "platform/core/clock.h"
#include "platform/core/codepage.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/core/utf8.h"
#include "platform/expr/routines.h"
#include "platform/gui/part.h"
#include "platform/os/files.h"
#include "platform/table/workareas.h"
#include "platform/term/console.h"

namespace qvrx {

namespace {

// The general code word of the installation: QVRX_CODEWORT_F when set, else the word the program
// has always accepted, so that existing installations keep working. It is compared in upper case
// and never shown or logged.
std::string generalCodeWord() {
    if (const char* env = std::getenv("QVRX_CODEWORT_F")) return upper(rTrim(env));
    return "KLAMBROTEXU";
}

constexpr std::string_view kSettingsTable = "C:\\XOTR\\mwstdat";
constexpr std::string_view kSettingsFile = "C:\\XOTR\\mwstdat.dbf";
constexpr std::string_view kRepairCopy = "C:\\XOTR\\mwstdat_orig.dbf";
constexpr std::string_view kProgramFile = "C:\\XOTR\\QVRX.EXE";

// A value of 0 or less means no override, and the width then comes from the GUI's desktop.
std::atomic<int> desktopWidthOverride{0};
// True while the slots are bound to their names. EUROV tests it so that repeated loads do not bind
// again.
std::atomic<bool> bound{false};

// Entry i names slot cCodewortN[i], which is filled from field zcodewort(i+1). The third entry
// breaks the pattern, so the names cannot be built from the number.
const char* const kCodewordNames[9] = {"cCodewort1", "cCodewort2", "qOxuzcqqx8", "cCodewort4", "cCodewort5",
                                       "cCodewort6", "cCodewort7", "cCodewort8", "cCodewort9"};

// Every member with its name, in the order in which the loader declares them.
template <class F>
void forEachSetting(Settings& s, F f) {
    // A new member of Settings needs a line here as well. Binding, declaring and unbinding all
    // walk this list, so a member left out would have no name in the variable store.
    f("cVersionsDatum", s.cVersionsDatum);
    f("cDatver", s.cDatver);
    f("cNetver", s.cNetver);
    f("cOBver", s.cOBver);
    f("cTextProg", s.cTextProg);
    f("cComCom", s.cComCom);
    f("cLPTSCR", s.cLPTSCR);
    f("oPrinterPS", s.oPrinterPS);
    f("oFont", s.oFont);
    f("cBriefKopf", s.cBriefKopf);
    f("zschl_voll", s.zschl_voll);
    f("zschl_halb", s.zschl_halb);
    f("xfaktor", s.xfaktor);
    f("xdmeu", s.xdmeu);
    f("cFarbe", s.cFarbe);
    f("cSystem", s.cSystem);
    f("cCodewort", s.cCodewort);
    f("cLon", s.cLon);
    for (int i = 0; i < 9; ++i) f(kCodewordNames[i], s.cCodewortN[i]);
    f("cCodeworts", s.cCodeworts);
    f("cCodewortp", s.cCodewortp);
    f("cCodewortm", s.cCodewortm);
    f("cCodewortf", s.cCodewortf);
    // Slot i belongs to pair i; EUROV fills the slots by the same index, so the order of
    // currencyPairs() must not differ between the two.
    for (std::size_t i = 0; i < currencyPairs().size(); ++i) {
        f(currencyPairs()[i].first, s.pairFirst[i]);
        f(currencyPairs()[i].second, s.pairSecond[i]);
    }
    f("cDrucker", s.cDrucker);
    f("cLPT", s.cLPT);
    f("aFonts", s.aFonts);
    f("nPpZ", s.nPpZ);
    f("nPpS", s.nPpS);
    f("nPoffX", s.nPoffX);
    f("nPoffY", s.nPoffY);
    f("lSeiteleer", s.lSeiteleer);
    f("cPubAuf", s.cPubAuf);
    f("cF05", s.cF05);
    f("cF06", s.cF06);
    f("cF08", s.cF08);
    f("cF09", s.cF09);
    f("cF10", s.cF10);
    f("cF11", s.cF11);
    f("cF12", s.cF12);
    f("cF13", s.cF13);
    f("cF14", s.cF14);
    f("CRLF", s.CRLF);
    f("nV", s.nV);
    f("za05", s.za05);
    f("nFeldBGFarbe", s.nFeldBGFarbe);
    f("nBGFarbe", s.nBGFarbe);
    f("cBFont", s.cBFont);
    f("nTracking", s.nTracking);
    f("nAufSperre", s.nAufSperre);
    f("lDirektDruck", s.lDirektDruck);
    f("cProgName", s.cProgName);
    f("cServiceTel", s.cServiceTel);
}

// Moves every non-blank character by `shift` places in code page 850.
std::string shiftCodes(std::string_view word, int shift) {
    std::string out;
    std::size_t pos = 0;
    while (pos < word.size()) {
        char32_t c = utf8::next(word, pos);
        // Blanks pass unshifted, so the padding of a table field is still padding after scrambling
        // or unscrambling.
        if (c == U' ') {
            out += ' ';
            continue;
        }
        int code = cp::fromUnicode(c, cp::CodePage::Cp850);
        // A character without a code takes the place of '?', which keeps the length but means that
        // it does not come back on the way back.
        if (code < 0) code = '?';
        // The second remainder brings negative results back into 0..255: code 5 shifted by -13
        // gives -8, then 248.
        code = ((code + shift) % 256 + 256) % 256;
        utf8::append(out, cp::toUnicode(static_cast<unsigned char>(code), cp::CodePage::Cp850));
    }
    return out;
}

double numericValue(std::string_view text) { return val(text).value; }

// A text shorter than the prefix yields a shorter piece and so does not match. Upper and lower
// case differ.
bool beginsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

std::string fieldText(table::Table& t, const char* name) {
    Value v = t.get(name);
    return v.isString() ? v.str() : std::string();
}

double desktopWidth() {
    int w = desktopWidthOverride.load();
    if (w > 0) return w;
    return gui::desktop().currentSize().w;
}

// The currency and working-mode marker at row 1, column 76.
void writeMarker(const std::string& text) {
    // A registered SAGE routine takes over the output; the console is written directly when there
    // is none.
    if (routines::implemented("SAGE")) {
        routines::call("SAGE", {Value(1), Value(76), Value(text)});
        return;
    }
    term::console().say(1, 76, Value(text));
}

// Opens the settings table into the current area; a damaged or missing table is replaced by
// its repair copy and opened once more, then without a trap.
void openSettingsTable() {
    bool failed = false;
    {
        // The block answers Break so that a failed open arrives below as a RuntimeError. Its scope
        // has to end before the second attempt, whose error belongs to the handler of the caller.
        ErrorBlockScope trap([](const ErrorInfo&) { return ErrorAction::Break; });
        try {
            DBAUFMACHEN(kSettingsTable, std::nullopt, "S");
        } catch (const RuntimeError&) {
            failed = true;
        }
    }
    if (!failed) return;
    // A missing repair copy is not noticed here; it shows when the second open raises.
    os::copyFile(kRepairCopy, kSettingsFile);
    clock::pause(10);
    DBAUFMACHEN(kSettingsTable, std::nullopt, "S");
}

}  // namespace

const std::array<CurrencyPair, 15>& currencyPairs() {
    // The position in this array is also the index into pairFirst and pairSecond, so all three
    // must keep the same size.
    static const std::array<CurrencyPair, 15> p{{
        {"w_g", "w_gh", "DM ", "EUR"},
        {"b_g", "b_gh", "betrag", "betrageu"},
        {"b_b_g", "b_b_gh", "bez_betrag", "bez_betreu"},
        {"p_b_g", "p_b_gh", "pol_betrag", "pol_betreu"},
        {"e_p_s", "e_p_sh", "ek_preis", "ek_preiseu"},
        {"v_p_s", "v_p_sh", "vk_preis", "vk_preiseu"},
        {"e_p", "e_ph", "ekp", "ekpeu"},
        {"v_p", "v_ph", "vk_pr", "vk_preu"},
        {"u_z", "u_zh", "umsatz", "umsatzeu"},
        {"e_n", "e_nh", "einn", "einneu"},
        {"a_g", "a_gh", "ausg", "ausgeu"},
        {"v_m", "v_mh", "verssum", "verssumeu"},
        {"p_m", "p_mh", "provdm", "provdmeu"},
        {"r_b_1", "r_b_1h", "rechbetr1", "rechbtr1eu"},
        {"r_b_2", "r_b_2h", "rechbetr2", "rechbtr2eu"},
    }};
    return p;
}

std::string Settings::leading(std::string_view firstName) const {
    // Finds the pair by its first variable and returns what that variable holds now: "b_g" gives
    // "betrageu" while EUR leads. An unknown name gives an empty text, but reading a released slot
    // raises.
    for (std::size_t i = 0; i < currencyPairs().size(); ++i)
        if (currencyPairs()[i].first == firstName) return pairFirst[i].get();
    return {};
}

// Also searched by the first variable's name, not by the second: other("b_g") returns what b_gh
// holds.
std::string Settings::other(std::string_view firstName) const {
    for (std::size_t i = 0; i < currencyPairs().size(); ++i)
        if (currencyPairs()[i].first == firstName) return pairSecond[i].get();
    return {};
}

Settings& settings() {
    static Settings s;
    return s;
}

void bindSettings() {
    forEachSetting(settings(), [](const char* name, SlotBase& slot) { vars::bindSlot(name, slot); });
    bound = true;
}

void unbindSettings() {
    forEachSetting(settings(), [](const char* name, SlotBase& slot) {
        vars::unbindSlot(name);
        slot.release();
    });
    // Without this the next EUROV would skip binding, and the variables would have no names in the
    // store.
    bound = false;
}

// "A" is code 65 and becomes 78, "N"; ENTKEY takes it back.
std::string VERKEY(std::string_view cWort) { return shiftCodes(cWort, 13); }
std::string ENTKEY(std::string_view cWort) { return shiftCodes(cWort, -13); }

void restoreFormLook(table::Table& t) {
    // All three fields must be there before one is read, so a narrower record leaves colours and
    // font alone together.
    if (!t.fieldPos(kFormColourField) || !t.fieldPos(kFocusColourField) || !t.fieldPos(kEntryFontField)) return;
    Settings& s = settings();
    const std::string font = fieldText(t, kEntryFontField);
    const double form = numericValue(fieldText(t, kFormColourField));
    const double focus = numericValue(fieldText(t, kFocusColourField));
    // The sum decides, not the single colour: 3 and -2 add up to 1 and are taken, 2 and -2 add up
    // to 0 and are dropped together with the font.
    if (form + focus > 0) {
        s.nBGFarbe.set(form);
        s.nFeldBGFarbe.set(focus);
        // The text sought is the first argument. A font without "Arial" is reduced to its leading
        // number: "12" becomes "12.Times New Roman", and "Courier" becomes " 0.Times New Roman",
        // since it has no number and the width is 2.
        if (contains("Arial", font)) s.cBFont.set(rTrim(font));
        else s.cBFont.set(str(numericValue(font), 2, 0) + ".Times New Roman");
    }
}

std::string settingsNumberText(double v) { return str(Number{v, -1, -1}); }

void storeFormLook(table::Table& t) {
    if (!t.fieldPos(kFormColourField) || !t.fieldPos(kFocusColourField) || !t.fieldPos(kEntryFontField)) return;
    // Looks the variables up in the store instead of reading the slots, because an absent slot
    // would raise. An absent or non-numeric variable is stored as 0.
    auto number = [](std::string_view name) {
        const auto v = vars::find(name);
        return v && v->isNumber() ? v->num() : 0.0;
    };
    const auto font = vars::find("cBFont");
    t.put(kFormColourField, Value(settingsNumberText(number("nBGFarbe"))));
    t.put(kFocusColourField, Value(settingsNumberText(number("nFeldBGFarbe"))));
    t.put(kEntryFontField, Value(font && font->isString() ? font->str() : std::string()));
}

void setDesktopWidthForSettings(int pixels) { desktopWidthOverride = pixels; }

void EUROV() {
    RoutineFrame frame("EUROV");
    // True on the first call and again after unbindSettings().
    if (!bound) bindSettings();
    Settings& s = settings();

    // Declarations: every variable exists afterwards; those with a start value get it.
    forEachSetting(s, [](const char*, SlotBase& slot) { slot.declare(); });
    // The date of the program file; where there is no file of that name (the executable runs
    // under another name), the date of the running executable.
    auto ft = os::fileTimes(kProgramFile);
    if (!ft) ft = os::programFileTimes();
    // Stays an empty text when neither file gives a time.
    s.cVersionsDatum.set(ft ? dtoc(ft->writeDate) : std::string());
    // The record replaces these two paths further down; they remain in force when opening the
    // settings table raises.
    s.cDatver.set("C:\\XOTR\\");
    s.cNetver.set("M:\\XOTR\\");
    s.cLPTSCR.set("S");
    s.cBriefKopf.set("n");
    s.cDrucker.set("HP");
    s.cLPT.set("LPT1");
    s.aFonts.set(Value::array());
    s.nPoffX.set(100);
    s.nPoffY.set(100);
    s.CRLF.set("\r\n");
    // 1 on a desktop 800 pixels wide, 1.28 on one of 1024. The entry font below is chosen from it,
    // so it must be set first.
    s.nV.set(desktopWidth() / 800.0);
    s.nFeldBGFarbe.set(3);
    s.nBGFarbe.set(-2);
    // Set before the record is read, so that restoreFormLook() can replace it or leave it
    // standing.
    s.cBFont.set(s.nV.get() <= 1 ? "8.Arial" : "10.Arial");
    s.nTracking.set(1);
    s.nAufSperre.set(0);
    s.lDirektDruck.set(false);

    // Printer row and column.
    term::console().setPrc(0, 0);

    // 3./4. The settings record.
    openSettingsTable();
    table::Table* tp = table::areas().table();
    if (!tp) return;  // cannot happen: the opener returns only with the table open
    table::Table& t = *tp;

    // Dialog colours and font, when the record holds them.
    restoreFormLook(t);

    // 6./7. Rates, currency, working mode and the marker.
    s.zschl_voll.set(t.get("schl_voll").numOr(0));
    s.zschl_halb.set(t.get("schl_halb").numOr(0));
    s.xfaktor.set(t.get("faktor").numOr(0));
    // This and the next slot must be filled before the marker, the system number and the currency
    // pairs, which are all derived from them.
    s.xdmeu.set(fieldText(t, "dmeu"));
    s.cLon.set(fieldText(t, "loc_or_net"));
    writeMarker(s.xdmeu.get() + "/" + s.cLon.get());

    // Console colours, each field as stored.
    const std::string k1 = fieldText(t, "kto1"), k2 = fieldText(t, "kto2"), k3 = fieldText(t, "kto3"),
                      k4 = fieldText(t, "kto4"), k5 = fieldText(t, "kto5"), k6 = fieldText(t, "kto6");
    // The fields keep their padding: W, B, N, W, GR+ and B in fields of three give "W  /B  ,N  /W
    // ,,,GR+/B  ".
    s.cFarbe.set(k1 + "/" + k2 + "," + k3 + "/" + k4 + ",,," + k5 + "/" + k6);

    // 9./10. Print steps and flags.
    const std::string f08 = fieldText(t, "f08");
    // Positions count from 1 and the third character is skipped: "12 10" gives 12 here and 10
    // below. Text without a number gives 0.
    s.nPpZ.set(numericValue(substr(f08, 1, 2)));
    s.nPpS.set(numericValue(substr(f08, 4, 2)));
    s.cF09.set(fieldText(t, "f09"));
    s.cF12.set(fieldText(t, "f12"));

    // 11./12. Printer route and kind.
    const std::string f10 = fieldText(t, "f10");
    // Otherwise the start value "LPT1" stays, for instance for "PRN" or for "lpta" in lower case.
    if (beginsWith(f10, "LPT")) s.cLPT.set(rTrim(f10));
    const std::string f11 = fieldText(t, "f11");
    // The whole text is taken, not just the two letters: "EPSON" stays "EPSON", while "hp" leaves
    // the start value "HP".
    if (beginsWith(f11, "HP") || beginsWith(f11, "EP")) s.cDrucker.set(rTrim(f11));

    // System number.
    s.cSystem.set(s.cLon.get() == "N" ? std::string("1") : fieldText(t, "system"));

    // Paths.
    s.cDatver.set(rTrim(fieldText(t, "datver")));
    s.cNetver.set(rTrim(fieldText(t, "netver")));
    s.cOBver.set(rTrim(fieldText(t, "obver")));
    s.cTextProg.set(rTrim(fieldText(t, "textprog")));
    s.cComCom.set(rTrim(fieldText(t, "comcom")));
    // The position is tested first because a record that has not been widened lacks the field; it
    // then gives an empty text.
    s.cProgName.set(t.fieldPos("PROGNAME") > 0 ? allTrim(fieldText(t, "progname")) : std::string());
    s.cServiceTel.set(t.fieldPos("SERVICETEL") > 0 ? allTrim(fieldText(t, "servicetel")) : std::string());
    s.cPubAuf.set(fieldText(t, "pubauf"));

    // Code words, as wide as their fields.
    s.cCodewortm.set(ENTKEY(fieldText(t, "zcodewort")));
    // The field numbers run from 1 while the slots run from 0. The joined name is a temporary that
    // lives until the end of this statement, long enough for the call that uses its characters.
    for (int i = 0; i < 9; ++i) s.cCodewortN[i].set(ENTKEY(fieldText(t, ("zcodewort" + std::to_string(i + 1)).c_str())));
    s.cCodeworts.set(ENTKEY(fieldText(t, "zcodeworts")));
    s.cCodewortp.set(ENTKEY(fieldText(t, "zcodewortp")));
    s.cCodewortf.set(generalCodeWord());

    // Close the table.
    table::areas().close();

    // Currency pairs: DM leads when dmeu begins with "D".
    const bool dm = beginsWith(s.xdmeu.get(), "D");
    // With "E" in dmeu, w_g gets "EUR" and w_gh gets "DM "; with "D" they change places.
    for (std::size_t i = 0; i < currencyPairs().size(); ++i) {
        const CurrencyPair& p = currencyPairs()[i];
        s.pairFirst[i].set(dm ? p.dm : p.eur);
        s.pairSecond[i].set(dm ? p.eur : p.dm);
    }
}

void registerSettingsRoutines() {
    routines::add("EUROV", [](Args&) { EUROV(); return Value(); }, {0, 0, 0});
    routines::add("VERKEY", [](Args& a) {
        // Rejects a missing or non-text argument before its text is read.
        if (!a.has(0) || !a[0].isString()) argError("VERKEY");
        return Value(VERKEY(a[0].str()));
    }, {1, 1, 'C'});
    routines::add("ENTKEY", [](Args& a) {
        if (!a.has(0) || !a[0].isString()) argError("ENTKEY");
        return Value(ENTKEY(a[0].str()));
    }, {1, 1, 'C'});
}

}  // namespace qvrx
