// Order money in the text-mode editors under any sequence of work: random sessions of the
// own-services invoice (section " "), the supplementary invoice (section "2") and the statement
// of outside costs (section "3") of one order, typed as a user types them (lines entered with
// typed amounts, credits, lines changed to another article, amounts and texts retyped, lines
// deleted and inserted, insertions left blank), each ended with "ende", with "dru" and its print
// dialog (the statement's dialog at times with a changed invoice total) or with "drun". A plain
// model beside the tables keeps each section's lines and the case's four invoice-total fields;
// after every session the stored lines of every section must be the model's, in their order and
// numbered without a gap, both currencies of each amount by the pair rule, the lines of the
// other sections and orders untouched, every article's stock and turnover those of the stored
// lines, and the case's totals the model's. Every print is read off the port: each line at its
// row with its amount, the group subtotals, the grand total, the VAT per rate computed line by
// line, and for the statement the invoice totals, the costs and the balance. In a EUR and in a
// DM installation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>

#include "console/console_testhelper.h"
#include "console/invoicelinetable.h"
#include "console/texteditors.h"
#include "data/modelrun_testhelper.h"
#include "data/opener.h"
#include "output/output_testhelper.h"
#include "platform/core/codepage.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/gui/app.h"
#include "platform/gui/msgbox.h"
#include "platform/gui/script.h"
#include "platform/print/recording.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/input.h"
#include "startup/routines.h"
#include "state/settings.h"
#include "state/standardset.h"

namespace qvrx {
namespace {

constexpr double kOrder = 100001;
constexpr double kFactor = 1.95583;
// The EUR amounts of the order's lines of code "0" (section I) and "A" (section III), which no
// text-mode editor loads, and the DM amount of the line of section III.
constexpr long kSectionZero = 562, kSectionThree = 16412, kSectionThreeDm = 32100;

// The articles the sessions use: number, text (the statement's two text parts are "<text> A" and
// "<text> B"), group, VAT key and price in the leading currency (0: the amount is typed).
struct Article {
    const char* number;
    const char* text;
    const char* group;
    const char* vat;
    long cents;
};
const std::vector<Article> kArticles = {
    {"600", "Grabpflege", "1", "3", 10000}, {"610", "Urne", "1", "2", 0},          {"700", "Blumenschmuck", "2", "3", 0},
    {"710", "Trauerdruck", "2", "2", 0},    {"720", "Friedhof", "2", "0", 0}, {"750", "Nachlass", "2", "3", -2550},
};
const Article& articleOf(const std::string& number) {
    for (const Article& a : kArticles)
        if (number == a.number) return a;
    return kArticles.front();
}

const char* const kSectionCode[] = {" ", "2", "3"};
const char* const kSectionName[] = {"Rechnung", "Nachtrags-Rechnung", "Aufstellung"};

std::string money(long cents) {
    std::ostringstream out;
    out << (cents < 0 ? "-" : "") << std::labs(cents) / 100 << "." << (std::labs(cents) % 100 < 10 ? "0" : "")
        << std::labs(cents) % 100;
    return out.str();
}

struct Step {
    enum Kind { Open, Add, Insert, GiveUp, Change, Amount, Retext, Delete, End, Print, PrintUni } kind = Add;
    int section = 0;  // Open: 0 invoice, 1 supplementary invoice, 2 statement
    int pick = 0;     // which line (modulo their number)
    std::string art;
    long cents = 0;   // Add, Insert: the typed amount (articles without a price); Amount
    long total = -1;  // Print of the statement: the first invoice total typed in the dialog (-1: kept)
};

// Texts typed over a line's (first) text.
const std::vector<std::string> kTexts = {"Überführung", "Grabstätte Nr. 5", "Sarg & Kreuz", "Trauerfeier (groß)"};

std::string describe(const Step& s) {
    switch (s.kind) {
        case Step::Open: return std::string(kSectionName[s.section]) + " von Auftrag 100001 öffnen";
        case Step::Add:
            return "Artikel " + s.art + (articleOf(s.art).cents ? "" : ", Betrag " + money(s.cents)) + ", j";
        case Step::Insert:
            return "e nach Zeile " + std::to_string(s.pick) + ", Artikel " + s.art +
                   (articleOf(s.art).cents ? "" : ", Betrag " + money(s.cents)) + ", j";
        case Step::GiveUp: return "e nach Zeile " + std::to_string(s.pick) + " (die geöffnete Zeile bleibt leer)";
        case Step::Change: return "ä Zeile " + std::to_string(s.pick) + " auf Artikel " + s.art + ", j";
        case Step::Retext:
            return "ä Zeile " + std::to_string(s.pick) + ", n, Text \"" + kTexts[std::size_t(s.cents) % kTexts.size()] + "\", j";
        case Step::Amount: return "ä Zeile " + std::to_string(s.pick) + ", n, Betrag " + money(s.cents) + ", j";
        case Step::Delete: return "l Zeile " + std::to_string(s.pick);
        case Step::End: return "ende";
        case Step::Print:
            return std::string("dru, 1 Druck") + (s.total >= 0 ? ", Rechnungsbetrag 1 := " + money(s.total) : "");
        case Step::PrintUni: return "drun, 1 Druck, Zeilenprüfung nein (in der Aufstellung: dru)";
    }
    return "?";
}

std::vector<Step> randomSteps(testing::ModelRandom& rnd, std::uint64_t count) {
    std::vector<Step> steps;
    bool open = false;
    for (std::uint64_t i = 0; i < count; ++i) {
        Step s;
        s.pick = rnd.below(1000);
        s.art = kArticles[std::size_t(rnd.below(int(kArticles.size())))].number;
        s.cents = 1 + long(rnd.below(rnd.chance(70) ? 99999 : 999999));
        const int k = rnd.below(100);
        if (!open) {
            s.kind = Step::Open;
            s.section = rnd.below(3);
            open = true;
        } else if (i + 1 == count || k < 18) {
            s.kind = rnd.chance(45) ? Step::Print : rnd.chance(40) ? Step::PrintUni : Step::End;
            if (rnd.chance(40)) s.total = long(rnd.below(500000));
            open = false;
        } else {
            s.kind = k < 46 ? Step::Add
                     : k < 52 ? Step::Insert
                     : k < 57 ? Step::GiveUp
                     : k < 67 ? Step::Change
                     : k < 77 ? Step::Amount
                     : k < 84 ? Step::Retext
                              : Step::Delete;
        }
        steps.push_back(s);
    }
    return steps;
}

// One line of a section as the model knows it.
struct MLine {
    std::string art, group, vat;
    std::string text;  // the (first) text: the article's when entered; a change to another article keeps it
    long cents = 0;    // leading currency
    std::string text2;  // the statement's second text
    bool operator==(const MLine&) const = default;
};

// The exact VAT contained in an amount, as a fraction of cents: numerator / (100 + rate).
bool roundsTo(long printed, long numerator, long denominator) {
    const double exact = double(numerator) / double(denominator);
    const double lo = std::floor(exact);
    if (std::fabs(exact - (lo + 0.5)) < 1e-6) return printed == long(lo) || printed == long(lo) + 1;
    return printed == std::llround(exact);
}

class TextModeMoneyModelTest : public consoletest::MaintenanceFixture {
protected:
    void SetUp() override {
        gui::ensureApplication();  // the line check's question box
        MaintenanceFixture::SetUp();
        os::setDefaultDirectory("C:\\XOTR\\");
        registerStartupRoutines();
        registerTextEditorRoutines();
        linetable::orderSection().clear();
        settings().nTracking.set(1);
        settings().cSystem.set("3");
        spool_ = driveC() / "spool";
        testing::routeTestPrinters(spool_, std::make_shared<print::Recording>());
        // The settings of the installation: the leading currency, the port printer, the VAT rates.
        {
            table::Table& mw = open("MWSTDAT");
            mw.goTop();
            mw.lock();
            mw.put("DMEU", Value(dm_ ? "D" : "E"));
            mw.put("F10", Value("LPT1"));
            mw.put("SCHL_VOLL", Value(19.0));
            mw.put("SCHL_HALB", Value(7.0));
            mw.commit();
            table::Table& texts = open("QVRTEXTE");
            if (texts.lastRec() == 0) texts.appendBlank();
            texts.goTop();
            texts.lock();
            texts.put("RETXT1", Value("Eigenleistungen I"));
            texts.put("RETXT2", Value("Eigenleistungen II"));
            texts.commit();
            closeTables();
        }
        EUROV();
        vars::setPublic("cLPT", Value("LPT1"));
        DATEI("1110010");
        // The case with the totals an earlier print left: invoices I and II, and in the other
        // currency's fields what the window prints keep there.
        append(1, {{"AUFTRNR", Value(kOrder)}, {"NAME", Value("Meier")}, {"VORNAME", Value("Anna")},
                   {"ANREDE", Value("Frau")}, {"ANSP_NAME", Value("Schulz")}, {"ANSP_VNAME", Value("Eva")},
                   {"ANSP_STR", Value("Lindenweg 4")}, {"ANSP_ORT", Value("45127 Essen")}});
        caseTotals_ = {{"RECHBETR1", 32100}, {"RECHBETR2", 5500}, {"RECHBTR1EU", 1000}, {"RECHBTR2EU", 2000}};
        {
            table::Table& best = *table::areas().table(1);
            best.goTop();
            for (const auto& [f, c] : caseTotals_) best.put(f, Value(double(c) / 100));
            best.commit();
            best.unlockAll();
        }
        for (const Article& a : kArticles) {
            const double lead = double(a.cents) / 100;
            const double other = dm_ ? roundHalfAway(lead / kFactor, 2) : roundHalfAway(lead * kFactor, 2);
            append(6, {{"ART_LEI", Value(a.number)}, {"BEZ", Value(a.text)},
                       {"BEZF1", Value(std::string(a.text) + " A")}, {"BEZF2", Value(std::string(a.text) + " B")},
                       {"VK_PREIS", Value(dm_ ? lead : other)}, {"VK_PREISEU", Value(dm_ ? other : lead)},
                       {"AUSG", Value(a.group)}, {"MWST_SCHL", Value(a.vat)}, {"BESTAND", Value(100)}});
        }
        // A payment received on an insurance letter of the order.
        append(2, {{"AUFTRNR", Value(kOrder)}, {"BB", Value(" 1")}, {"ABRNAME", Value("Allianz")},
                   {dm_ ? "BEZ_BETRAG" : "BEZ_BETREU", Value(150.0)},
                   {dm_ ? "BEZ_BETREU" : "BEZ_BETRAG", Value(dm_ ? roundHalfAway(150 / kFactor, 2) : 293.37)}});
        // Lines no text-mode editor loads: section "0", "A" and "1" of the order, and another
        // order's line of section " ".
        append(3, {{"AUFTRNR", Value(kOrder)}, {"RN", Value("0")}, {"KENNZ", Value("1")}, {"ZEILE", Value(" 1")},
                   {"ZUGR_Z_ST", Value("600")}, {"BEZEICH", Value("Fenster-Zeile 0")}, {"BETRAG", Value(11.0)},
                   {"BETRAGEU", Value(5.62)}, {"MWST_SCHL", Value("3")}});
        append(3, {{"AUFTRNR", Value(kOrder)}, {"RN", Value("A")}, {"KENNZ", Value("1")}, {"ZEILE", Value(" 1")},
                   {"ZUGR_Z_ST", Value("700")}, {"BEZEICH", Value("Vorfinanzierung")}, {"BETRAG", Value(kSectionThreeDm / 100.0)},
                   {"BETRAGEU", Value(164.12)}, {"MWST_SCHL", Value("0")}});
        append(3, {{"AUFTRNR", Value(100002)}, {"RN", Value(" ")}, {"KENNZ", Value("1")}, {"ZEILE", Value(" 1")},
                   {"ZUGR_Z_ST", Value("600")}, {"BEZEICH", Value("anderer Auftrag")}, {"BETRAG", Value(9.0)},
                   {"BETRAGEU", Value(4.6)}, {"MWST_SCHL", Value("3")}});
        table::areas().closeAll();
        untouched_ = otherLines();
        menu_ = std::make_unique<PrivateScope>();
        menu_->declare("prog", Value("3"));
    }
    void TearDown() override {
        menu_.reset();
        testing::releaseTestPrinters();
        linetable::orderSection().clear();
        table::areas().closeAll();
        settings().nTracking.release();
        settings().cSystem.release();
        MaintenanceFixture::TearDown();
    }

    static void append(int area, const std::vector<std::pair<const char*, Value>>& fields) {
        table::Table& t = *table::areas().table(area);
        t.appendBlank();
        for (const auto& [f, v] : fields) t.put(f, v);
        t.commit();
        t.unlockAll();
    }
    static void command(const std::string& word) {
        type(word);
        key(term::gkey::ctrl('y'));
        type("\r");
    }
    // An amount as typed into an amount field, ended with Enter: an amount field waits for it.
    static std::string typed(long cents) { return money(cents) + "\r"; }

    // The lines of the order outside the three sections, and the other order's lines, as text.
    std::vector<std::string> otherLines() {
        table::Table& t = open("AUFTR");
        std::vector<std::string> out;
        for (t.goTop(); !t.eof(); t.skip()) {
            if (t.deleted()) continue;
            const std::string rn = t.get("RN").strOr();
            if (t.get("AUFTRNR").numOr(0) == kOrder && (rn == " " || rn == "2" || rn == "3")) continue;
            out.push_back(str(t.get("AUFTRNR").numOr(0), 6, 0) + "|" + rn + "|" + t.get("ZEILE").strOr() + "|" +
                          rTrim(t.get("BEZEICH").strOr()) + "|" + str(t.get("BETRAG").numOr(0), 9, 2) + "|" +
                          str(t.get("BETRAGEU").numOr(0), 9, 2));
        }
        closeTables();
        return out;
    }

    // The model's text of a line as stored: the statement's two text parts.
    static std::string lineText(const MLine& l, bool statement) {
        return statement ? l.text + "/" + l.text2 : l.text;
    }
    // The amount in the other currency by the pair rule.
    long otherCents(long lead) const {
        const double v = double(lead) / 100;
        return std::lround((dm_ ? roundHalfAway(v / kFactor, 2) : roundHalfAway(v * kFactor, 2)) * 100);
    }

    // The stored lines of the three sections against the model: in their order, numbered 1, 2, ...
    std::optional<std::string> compareStored(const std::string& when) {
        std::vector<std::string> stored[3], want[3];
        {
            table::Table& t = open("AUFTR");
            std::vector<std::pair<std::string, std::string>> rows[3];
            for (t.goTop(); !t.eof(); t.skip()) {
                if (t.deleted() || t.get("AUFTRNR").numOr(0) != kOrder) continue;
                const std::string rn = t.get("RN").strOr();
                const int s = rn == " " ? 0 : rn == "2" ? 1 : rn == "3" ? 2 : -1;
                if (s < 0) continue;
                const std::string text = s == 2 ? rTrim(t.get("BEZEICHF1").strOr()) + "/" + rTrim(t.get("BEZEICHF2").strOr())
                                                : rTrim(t.get("BEZEICH").strOr());
                const long lead = std::lround(t.get(dm_ ? "BETRAG" : "BETRAGEU").numOr(0) * 100);
                const long other = std::lround(t.get(dm_ ? "BETRAGEU" : "BETRAG").numOr(0) * 100);
                rows[s].push_back({t.get("ZEILE").strOr(), t.get("ZEILE").strOr() + "|" + rTrim(t.get("ZUGR_Z_ST").strOr()) + "|" +
                                                               text + "|" + t.get("KENNZ").strOr() + "|" +
                                                               t.get("MWST_SCHL").strOr() + "|" + money(lead) + "|" +
                                                               money(other)});
            }
            closeTables();
            for (int s = 0; s < 3; ++s) {
                std::stable_sort(rows[s].begin(), rows[s].end());
                for (const auto& r : rows[s]) stored[s].push_back(r.second);
            }
        }
        for (int s = 0; s < 3; ++s)
            for (std::size_t i = 0; i < lines_[s].size(); ++i) {
                const MLine& l = lines_[s][i];
                want[s].push_back(str(double(i + 1), 2, 0) + "|" + l.art + "|" + lineText(l, s == 2) + "|" + l.group + "|" +
                                  l.vat + "|" + money(l.cents) + "|" + money(otherCents(l.cents)));
            }
        for (int s = 0; s < 3; ++s)
            if (stored[s] != want[s]) {
                std::string out = when + ": " + kSectionName[s] + ": gespeichert sind\n";
                for (const auto& r : stored[s]) out += "    " + r + "\n";
                out += "  das Modell sagt\n";
                for (const auto& r : want[s]) out += "    " + r + "\n";
                return out;
            }
        if (otherLines() != untouched_) return when + ": die Zeilen anderer Abschnitte oder Aufträge haben sich geändert";
        // Every stored line of group "1" has booked its article once: out of stock, into the
        // quantity and the turnover of the year in both currencies.
        {
            std::map<std::string, long> count, lead, other;
            for (int s = 0; s < 3; ++s)
                for (const MLine& l : lines_[s])
                    if (l.group == "1") {
                        ++count[l.art];
                        lead[l.art] += l.cents;
                        other[l.art] += otherCents(l.cents);
                    }
            table::Table& art = open("ART");
            std::string bad;
            for (art.goTop(); !art.eof(); art.skip()) {
                const std::string a = allTrim(art.get("ART_LEI").strOr());
                const long bestand = std::lround(art.get("BESTAND").numOr(0)), mg = std::lround(art.get("MGJAHR").numOr(0));
                const long u = std::lround(art.get(dm_ ? "UMSATZ" : "UMSATZEU").numOr(0) * 100);
                const long uh = std::lround(art.get(dm_ ? "UMSATZEU" : "UMSATZ").numOr(0) * 100);
                if (bestand != 100 - count[a] || mg != count[a] || u != lead[a] || uh != other[a])
                    bad += " Artikel " + a + ": Bestand " + std::to_string(bestand) + ", Menge " + std::to_string(mg) +
                           ", Umsatz " + money(u) + " / " + money(uh) + " statt " + std::to_string(100 - count[a]) + ", " +
                           std::to_string(count[a]) + ", " + money(lead[a]) + " / " + money(other[a]) + ";";
            }
            closeTables();
            if (!bad.empty()) return when + ":" + bad;
        }
        // The case's invoice totals.
        table::Table& best = open("BEST");
        best.goTop();
        std::string bad;
        for (const auto& [f, c] : caseTotals_) {
            const long now = std::lround(best.get(f).numOr(0) * 100);
            if (now != c) bad += " " + f + " " + money(now) + " statt " + money(c);
        }
        closeTables();
        if (!bad.empty()) return when + ": im Fall stehen" + bad;
        return std::nullopt;
    }

    // The names of the spooled port jobs (many jobs of one second do not sort by their names).
    std::set<std::filesystem::path> jobFiles() const {
        std::set<std::filesystem::path> out;
        if (std::filesystem::exists(spool_))
            for (const auto& e : std::filesystem::directory_iterator(spool_)) out.insert(e.path());
        return out;
    }
    // The rows of the first page of the one port job spooled since `before`, as the paper shows
    // them.
    std::vector<std::string> newPage(const std::set<std::filesystem::path>& before, std::string& trouble) {
        std::vector<std::filesystem::path> added;
        for (const auto& p : jobFiles())
            if (!before.count(p)) added.push_back(p);
        if (added.size() != 1) {
            trouble = std::to_string(added.size()) + " Druckaufträge statt einem";
            return {};
        }
        std::ifstream in(added.front(), std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        const std::string bytes = buffer.str();
        // A carriage return without a line feed brings the head back to the row's start: what
        // follows is printed over the row.
        std::vector<std::string> rows;
        std::string row;
        std::size_t col = 0;
        for (std::size_t i = 0; i < bytes.size() && bytes[i] != '\f'; ++i) {
            if (bytes.compare(i, 2, "\r\n") == 0) {
                rows.push_back(rTrim(cp::cp850ToUtf8(row)));
                row.clear();
                col = 0;
                ++i;
            } else if (bytes[i] == '\r') {
                col = 0;
            } else {
                if (col < row.size()) {
                    if (bytes[i] != ' ') row[col] = bytes[i];
                } else {
                    row += bytes[i];
                }
                ++col;
            }
        }
        rows.push_back(rTrim(cp::cp850ToUtf8(row)));  // the row the page break ends
        rows.resize(std::max<std::size_t>(rows.size(), 64));
        return rows;
    }
    static std::string at(const std::vector<std::string>& rows, int row, int col, int len) {
        return row >= 0 && std::size_t(row) < rows.size() ? padR(substr(rows[std::size_t(row)], col + 1, len), len) : space(len);
    }
    static std::optional<long> amountAt(const std::vector<std::string>& rows, int row, int col, int len) {
        const std::string t = allTrim(at(rows, row, col, len));
        if (t.empty() || t.find_first_not_of("-0123456789.") != std::string::npos) return std::nullopt;
        return std::lround(val(t).value * 100);
    }
    static std::string rowsText(const std::vector<std::string>& rows) {
        std::string out;
        for (std::size_t r = 0; r < rows.size() && r < 50; ++r)
            if (!rTrim(rows[r]).empty()) out += "    " + std::to_string(r) + ": " + rTrim(rows[r]) + "\n";
        return out;
    }

    // The invoice print of a section against the model: rows from 18, a subtotal before the
    // first line of a new group when the ending group's sum is positive, the closing block, the
    // grand total and the VAT per rate at rows 40 and 41.
    std::optional<std::string> checkInvoicePage(const std::vector<std::string>& rows, const std::vector<MLine>& lines,
                                                const std::string& when) {
        const std::string wg = dm_ ? "DM " : "EUR";
        const auto fail = [&](const std::string& what) {
            return when + ": " + what + "\n  Seite:\n" + rowsText(rows);
        };
        int r = 18;
        long total = 0, groupSum = 0, lastGroupSum = 0, fullNum = 0, halfNum = 0;
        bool groupOne = false, otherGroup = false;
        std::string group;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const MLine& l = lines[i];
            (l.group == "1" ? groupOne : otherGroup) = true;
            if (i == 0) group = l.group;
            if (l.group != group) {
                group = l.group;
                if (groupSum > 0) {
                    if (at(rows, r, 63, 7) != "-------") return fail("kein Strich über der Zwischensumme in Zeile " + std::to_string(r));
                    if (at(rows, r + 1, 5, 22) != "Zwischensumme ( incl. ")
                        return fail("keine Zwischensumme in Zeile " + std::to_string(r + 1));
                    const auto vat = amountAt(rows, r + 1, 30, 7);
                    if (!vat || !roundsTo(*vat, fullNum, 119)) return fail("MwSt. der Zwischensumme in Zeile " + std::to_string(r + 1));
                    if (amountAt(rows, r + 1, 57, 8) != groupSum)
                        return fail("Zwischensumme " + money(groupSum) + " nicht in Zeile " + std::to_string(r + 1));
                    r += 2;
                    lastGroupSum = groupSum;
                }
                groupSum = 0;
            }
            if (rTrim(at(rows, r, 12, 45)) != l.text || at(rows, r, 59, 3) != wg ||
                amountAt(rows, r, 62, 8) != l.cents)
                return fail("Zeile " + std::to_string(i + 1) + " (" + l.art + ", " + money(l.cents) + ") nicht in Druckzeile " +
                            std::to_string(r));
            ++r;
            total += l.cents;
            groupSum += l.cents;
            if (l.vat == "3") fullNum += l.cents * 19;
            if (l.vat == "2") halfNum += l.cents * 7;
        }
        if (at(rows, r, 62, 8) != "--------") return fail("kein Strich unter den Zeilen in Zeile " + std::to_string(r));
        if (groupOne && otherGroup) {
            ++r;
            if (at(rows, r, 5, 13) != "Zwischensumme" || amountAt(rows, r, 63, 8) != groupSum)
                return fail("Zwischensumme " + money(groupSum) + " der letzten Gruppe nicht in Zeile " + std::to_string(r));
            ++r;
        }
        if (lastGroupSum != 0 && groupOne && otherGroup) {
            if (amountAt(rows, r, 63, 8) != lastGroupSum) return fail("Summe " + money(lastGroupSum) + " nicht in Zeile " + std::to_string(r));
            ++r;
            ++r;
        }
        ++r;
        if (at(rows, r, 45, 12) != "Gesamtsumme:" || at(rows, r, 59, 3) != wg || amountAt(rows, r, 62, 8) != total)
            return fail("Gesamtsumme " + money(total) + " nicht in Zeile " + std::to_string(r));
        const auto full = amountAt(rows, 40, 36, 7);
        if (at(rows, 40, 30, 2) != "19" || !full || !roundsTo(*full, fullNum, 119))
            return fail("MwSt. 19 % in Zeile 40: das Modell sagt " + money(std::lround(double(fullNum) / 119)));
        const long halfCents = std::lround(double(halfNum) / 107);
        if (halfNum != 0 && halfCents != 0) {
            const auto half = amountAt(rows, 41, 36, 7);
            if (at(rows, 41, 30, 2) != " 7" || !half || !roundsTo(*half, halfNum, 107))
                return fail("MwSt. 7 % in Zeile 41: das Modell sagt " + money(halfCents));
        } else if (!allTrim(at(rows, 41, 30, 20)).empty()) {
            return fail("eine MwSt.-Zeile 41 ohne Zeilen zu 7 %");
        }
        return std::nullopt;
    }

    // The statement print against the model: the two invoice totals, section III of the stored
    // lines on row 22, every line from row 25, the costs of all of them, the payment received and
    // the balance.
    std::optional<std::string> checkStatementPage(const std::vector<std::string>& rows, const std::string& when) {
        const auto fail = [&](const std::string& what) {
            return when + ": " + what + "\n  Seite:\n" + rowsText(rows);
        };
        const long invoice1 = caseTotals_.at(dm_ ? "RECHBETR1" : "RECHBTR1EU");
        const long invoice2 = caseTotals_.at(dm_ ? "RECHBETR2" : "RECHBTR2EU");
        if (amountAt(rows, 20, 67, 8) != invoice1 || amountAt(rows, 21, 67, 8) != invoice2)
            return fail("Rechnungsbeträge " + money(invoice1) + " / " + money(invoice2) + " nicht in Zeile 20 / 21");
        const long invoice3 = dm_ ? kSectionThreeDm : kSectionThree;
        if (amountAt(rows, 22, 67, 8) != invoice3) return fail("Leistung III " + money(invoice3) + " nicht in Zeile 22");
        int r = 25;
        long sum = 0;
        for (std::size_t i = 0; i < lines_[2].size(); ++i, ++r) {
            const MLine& l = lines_[2][i];
            if (at(rows, r, 5, 60) != "Rechnung-" + padR(l.text, 35) + "-" + padR(l.text2, 15) ||
                amountAt(rows, r, 67, 8) != l.cents)
                return fail("Zeile " + std::to_string(i + 1) + " (" + money(l.cents) + ") nicht in Druckzeile " + std::to_string(r));
            sum += l.cents;
        }
        const long costs = invoice1 + invoice2 + invoice3 + sum;
        int costsRow = -1;
        for (int k = r; k < r + 3; ++k)
            if (rows[std::size_t(k)].find("Gesamtkosten:") != std::string::npos) costsRow = k;
        if (costsRow != r + 1) return fail("Gesamtkosten nicht in Zeile " + std::to_string(r + 1));
        const std::string& costsLine = rows[std::size_t(costsRow)];
        if (amountAt({costsLine}, 0, int(costsLine.size()) - 8, 8) != costs)
            return fail("Gesamtkosten " + money(costs) + " nicht am Ende der Zeile " + std::to_string(costsRow));
        // The balance against the payment of 150.00.
        const long paid = 15000;
        const std::string label = costs > paid ? "Restbetrag:" : costs < paid ? "Guthaben:" : "";
        if (!label.empty()) {
            int balanceRow = -1;
            for (int k = costsRow + 1; k < 60; ++k)
                if (rows[std::size_t(k)].find(label) != std::string::npos) balanceRow = k;
            if (balanceRow < 0) return fail(label + " fehlt");
            const std::string& b = rows[std::size_t(balanceRow)];
            if (amountAt({b}, 0, int(b.size()) - 9, 9) != std::labs(costs - paid))
                return fail(label + " " + money(std::labs(costs - paid)) + " nicht in Zeile " + std::to_string(balanceRow));
        }
        return std::nullopt;
    }

    static long sumOf(const std::vector<MLine>& lines) {
        long sum = 0;
        for (const MLine& l : lines) sum += l.cents;
        return sum;
    }
    // Records of a table below C:\XOTR\ (0 when it does not exist yet).
    static std::size_t recordsOf(const char* name) {
        auto t = table::Table::open(table::resolveTableName(std::string("C:\\XOTR\\") + name, ".dbf"),
                                    table::OpenMode::Shared);
        return t ? t->lastRec() : 0;
    }

    // The window invoice print of the order's lines ("drun"): every line of sections I, II and
    // III with its amount at column 60, the grand total and the VAT contained per rate, computed
    // line by line.
    std::optional<std::string> checkUniformPage(const std::vector<std::string>& rows, const std::string& when) {
        const auto fail = [&](const std::string& what) {
            return when + ": " + what + "\n  Seite:\n" + rowsText(rows);
        };
        std::vector<MLine> printed = lines_[0];
        printed.insert(printed.end(), lines_[1].begin(), lines_[1].end());
        printed.push_back({"600", "1", "3", "Fenster-Zeile 0", kSectionZero});
        printed.push_back({"700", "1", "0", "Vorfinanzierung", kSectionThree});
        std::vector<bool> used(rows.size(), false);
        long total = 0, fullNum = 0, halfNum = 0;
        for (const MLine& l : printed) {
            bool found = false;
            for (std::size_t r = 0; r < rows.size() && !found; ++r)
                if (!used[r] && rows[r].find(l.text) != std::string::npos && amountAt(rows, int(r), 60, 8) == l.cents)
                    used[r] = found = true;
            if (!found) return fail(l.text + " mit " + money(l.cents) + " fehlt");
            total += l.cents;
            if (l.vat == "3") fullNum += l.cents * 19;
            if (l.vat == "2") halfNum += l.cents * 7;
        }
        int totalRow = -1;
        for (std::size_t r = 0; r < rows.size() && totalRow < 0; ++r)
            if (rows[r].find("Gesamtsumme") != std::string::npos) totalRow = int(r);
        if (totalRow < 0 || amountAt(rows, totalRow, 60, 8) != total) return fail("Gesamtsumme " + money(total) + " fehlt");
        int vatRow = totalRow + 2;
        for (const auto& [num, den, rate] : {std::tuple{fullNum, 119L, "19"}, std::tuple{halfNum, 107L, "7"}}) {
            if (num == 0) continue;
            const auto vat = amountAt(rows, vatRow, 60, 8);
            if (rows[std::size_t(vatRow)].find("darin enthalten " + std::string(rate) + " %") == std::string::npos || !vat ||
                !roundsTo(*vat, num, den))
                return fail("MwSt. " + std::string(rate) + " % in Zeile " + std::to_string(vatRow) + ": das Modell sagt " +
                            money(std::lround(double(num) / double(den))));
            ++vatRow;
        }
        return std::nullopt;
    }

    // One session: the section opened, the edits typed, ended by "ende" or "dru". The model
    // follows the edits; the program runs once all keys are queued.
    std::optional<std::string> session(int section, const std::vector<Step>& edits, const Step& end,
                                       const std::string& when) {
        const bool statement = section == 2;
        std::vector<MLine>& lines = lines_[section];
        // An invoice's lines, subtotals and totals end above the VAT rows at row 40.
        const std::size_t most = statement ? 8 : 5;
        // The loader reads the section in the order of the order-line index: by group, then by
        // line number.
        std::stable_sort(lines.begin(), lines.end(), [](const MLine& a, const MLine& b) { return a.group < b.group; });
        // The menu's pass before each item: the settings loaded, the item's choice code.
        menu_.reset();
        EUROV();
        vars::setPublic("cLPT", Value("LPT1"));
        menu_ = std::make_unique<PrivateScope>();
        menu_->declare("prog", Value(section == 1 ? "4" : "3"));
        type("100001");
        type("j");
        const auto entry = [&](const Step& e) {
            const Article& a = articleOf(e.art);
            type(std::string(a.number) + "\r");
            const long cents = a.cents ? a.cents : e.cents;
            if (!a.cents) type(typed(cents));
            type("j");
            return statement ? MLine{a.number, a.group, a.vat, std::string(a.text) + " A", cents, std::string(a.text) + " B"}
                             : MLine{a.number, a.group, a.vat, a.text, cents, ""};
        };
        // The line an insertion opened and no entry filled yet: the next entry fills it, a line
        // command or the end closes it again.
        std::optional<std::size_t> opened;
        for (const Step& e : edits) {
            const std::size_t n = lines.size();
            const std::size_t k = n ? std::size_t(e.pick) % n : 0;
            // Every line command closes an opened line before it asks for its line.
            const bool lineCommand = n > 0 && (e.kind == Step::Change || e.kind == Step::Amount || e.kind == Step::Retext ||
                                               e.kind == Step::Delete ||
                                               ((e.kind == Step::Insert || e.kind == Step::GiveUp) && n < most));
            if (lineCommand) opened.reset();
            switch (e.kind) {
                case Step::Add:
                    if (n >= most) break;
                    if (opened) lines.insert(lines.begin() + std::ptrdiff_t(*opened), entry(e));
                    else lines.push_back(entry(e));
                    opened.reset();
                    break;
                case Step::GiveUp:
                    if (n == 0 || n >= most) break;
                    command("e");
                    type(std::to_string(k + 1) + "\r");
                    opened = k + 1;
                    break;
                case Step::Retext:
                    if (n == 0) break;
                    command("ä");
                    type(std::to_string(k + 1) + "\r");
                    type("\r");  // the offered article
                    type("n");
                    type(kTexts[std::size_t(e.cents) % kTexts.size()]);
                    key(term::gkey::ctrl('y'));
                    type(statement ? "\r\r\r" : "\r\r");  // the second text and the amount as they stand
                    type("j");
                    lines[k].text = kTexts[std::size_t(e.cents) % kTexts.size()];
                    break;
                case Step::Insert:
                    if (n == 0 || n >= most) break;
                    command("e");
                    type(std::to_string(k + 1) + "\r");
                    lines.insert(lines.begin() + std::ptrdiff_t(k + 1), entry(e));
                    break;
                case Step::Change: {
                    if (n == 0) break;
                    const Article& a = articleOf(e.art);
                    command("ä");
                    type(std::to_string(k + 1) + "\r");
                    command(a.number);
                    // The line's text and amount are handed over (the model's amounts are never 0).
                    type("j");
                    lines[k].art = a.number;
                    lines[k].group = a.group;
                    lines[k].vat = a.vat;
                    break;
                }
                case Step::Amount:
                    if (n == 0) break;
                    command("ä");
                    type(std::to_string(k + 1) + "\r");
                    type("\r");  // the offered article
                    type("n");
                    type(statement ? "\r\r" : "\r");  // the texts as they stand
                    type(typed(e.cents));
                    type("j");
                    lines[k].cents = e.cents;
                    break;
                case Step::Delete:
                    if (n == 0) break;
                    command("l");
                    type(std::to_string(k + 1) + "\r");
                    lines.erase(lines.begin() + std::ptrdiff_t(k));
                    break;
                default: break;
            }
        }
        const auto jobsBefore = jobFiles();
        const std::size_t copiedBefore = recordsOf("AUFTR_B");
        // The statement editor has no "drun": it prints with "dru".
        const Step::Kind ending = statement && end.kind == Step::PrintUni ? Step::Print : end.kind;
        if (ending == Step::End) {
            command("ende");
        } else if (!statement) {
            // "drun" first offers the line check, which is declined; in a DM installation it
            // prints nothing and says so ("Drucken im DM-Betrieb"), asking nothing else.
            if (ending == Step::PrintUni) gui::script::answerMessageBox(dm_ ? gui::mb::ResOk : gui::mb::ResNo);
            command(ending == Step::PrintUni ? "drun" : "dru");
            type("\r\r");  // printer, date
            type("n");     // no coffin text
            type("1\r");   // one copy
        } else {
            command("dru");
            type("\r\r");  // printer, first invoice text
            if (end.total >= 0) {
                type(typed(end.total));
                caseTotals_[dm_ ? "RECHBETR1" : "RECHBTR1EU"] = end.total;
                // In a DM installation the EUR field is the same invoice total in the other
                // currency; in a EUR installation the DM fields keep what the window prints
                // store there.
                if (dm_) caseTotals_["RECHBTR1EU"] = otherCents(end.total);
            } else {
                type("\r");
            }
            type("\r\r\r");             // second text and total, date
            type("\r\r\r\r\r\r\r");     // payment and credit texts
            type("1\r");
            type("n");                  // no envelope
        }
        try {
            statement ? PRRECH2() : PRRECH();
        } catch (const std::exception& ex) {
            // The program waited for a key the user would not have had to type.
            term::input().clear();
            std::string screen;
            for (int r = 0; r < 25; ++r)
                if (!rTrim(row(r)).empty()) screen += "    " + rTrim(row(r)) + "\n";
            linetable::orderSection().clear();
            table::areas().closeAll();
            return when + ": " + ex.what() + "\n  Bildschirm:\n" + screen;
        }
        if (term::input().size() != 0) {
            const std::size_t left = term::input().size();
            term::input().clear();
            std::string screen;
            for (int r = 0; r < 25; ++r)
                if (!rTrim(row(r)).empty()) screen += "    " + rTrim(row(r)) + "\n";
            return when + ": das Programm hat " + std::to_string(left) + " Eingaben nicht gelesen\n  Bildschirm:\n" + screen;
        }
        if (gui::script::remaining() != 0) {
            gui::script::clear();
            return when + ": die Zeilenprüfung wurde nicht angeboten";
        }
        if (ending == Step::Print && !statement) {
            long sum = 0;
            for (const MLine& l : lines) sum += l.cents;
            caseTotals_[section == 0 ? (dm_ ? "RECHBETR1" : "RECHBTR1EU") : (dm_ ? "RECHBETR2" : "RECHBTR2EU")] = sum;
            // In a DM installation the EUR field of the same total follows by the pair rule: set
            // anew unless it already agrees to the cent.
            if (dm_) {
                long& twin = caseTotals_[section == 0 ? "RECHBTR1EU" : "RECHBTR2EU"];
                const double off = roundHalfAway((double(sum) / 100 / kFactor - double(twin) / 100) * 100, 6);
                if (off > 1 || off < -1) twin = otherCents(sum);
            }
        }
        if (ending == Step::PrintUni && !dm_) {
            // The window invoice's totals: section I with the line of code "0", section II, and
            // section III in the DM field.
            caseTotals_["RECHBTR1EU"] = sumOf(lines_[0]) + kSectionZero;
            caseTotals_["RECHBTR2EU"] = sumOf(lines_[1]);
            caseTotals_["RECHBETR1"] = kSectionThree;
        }
        if (auto d = compareStored(when)) return d;
        if (ending == Step::Print) {
            std::string trouble;
            const auto rows = newPage(jobsBefore, trouble);
            if (!trouble.empty()) return when + ": " + trouble;
            return statement ? checkStatementPage(rows, when) : checkInvoicePage(rows, lines, when);
        }
        if (ending == Step::PrintUni) {
            if (dm_) {
                if (jobFiles() != jobsBefore || recordsOf("AUFTR_B") != copiedBefore)
                    return when + ": in einer DM-Installation druckt oder verzeichnet \"drun\" etwas";
                return std::nullopt;
            }
            std::string trouble;
            const auto rows = newPage(jobsBefore, trouble);
            if (!trouble.empty()) return when + ": " + trouble;
            if (auto d = checkUniformPage(rows, when)) return d;
            // Printed from the stored order lines, not from a window editor's work copy: nothing
            // goes into the print copies.
            if (recordsOf("AUFTR_B") != copiedBefore)
                return when + ": " + std::to_string(recordsOf("AUFTR_B") - copiedBefore) + " Zeilen in AUFTR_B";
        }
        return std::nullopt;
    }

    std::optional<std::string> run(const std::vector<Step>& steps) {
        TearDown();
        SetUp();
        for (auto& l : lines_) l.clear();
        std::optional<int> section;
        std::vector<Step> edits;
        Step ende;
        ende.kind = Step::End;
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const Step& s = steps[i];
            const std::string when = "nach Schritt " + std::to_string(i + 1);
            if (s.kind == Step::Open) {
                if (section)
                    if (auto d = session(*section, edits, ende, when)) return d;
                section = s.section;
                edits.clear();
            } else if (s.kind == Step::End || s.kind == Step::Print || s.kind == Step::PrintUni) {
                if (!section) continue;
                if (auto d = session(*section, edits, s, when)) return d;
                section.reset();
                edits.clear();
            } else if (section) {
                edits.push_back(s);
            }
        }
        if (section)
            if (auto d = session(*section, edits, ende, "am Ende")) return d;
        return std::nullopt;
    }

    void runRandom(std::uint64_t defaultSteps, std::uint64_t defaultSeed) {
        const auto length = testing::modelRunLength(defaultSteps, defaultSeed);
        const std::string failure = testing::firstFailingRun<Step>(
            length, [&](testing::ModelRandom& rnd) { return randomSteps(rnd, length.steps); },
            [&](const std::vector<Step>& s) { return run(s); }, describe);
        if (!failure.empty()) ADD_FAILURE() << failure;
    }

    bool dm_ = false;
    std::filesystem::path spool_;
    std::unique_ptr<PrivateScope> menu_;
    std::vector<MLine> lines_[3];
    std::map<std::string, long> caseTotals_;
    std::vector<std::string> untouched_;
};

TEST_F(TextModeMoneyModelTest, StoredLinesTotalsAndPrintsFollowEverySession) {
    runRandom(100, 85);
}

// With DM leading the text-mode prints print DM amounts and the VAT in DM; "drun" prints nothing.
TEST_F(TextModeMoneyModelTest, StoredLinesTotalsAndPrintsFollowEverySessionInADmInstallation) {
    dm_ = true;
    runRandom(100, 86);
}

}  // namespace
}  // namespace qvrx
