#include "billing/insuranceprint.h"

#include <array>
#include <optional>
#include <vector>

#include "billing/invoiceprint.h"
#include "data/officefooters.h"
#include "data/opener.h"
#include "letters/envelopes.h"
#include "output/printerkind.h"
#include "output/printjob.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/gui/app.h"
#include "platform/gui/msgbox.h"
#include "platform/os/files.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "ui/modal.h"

namespace qvrx {

namespace {

constexpr int kCaseArea = 1;
constexpr int kSettingsArea = 9;
constexpr int kCopyArea = 12;
const std::string kEsc = "\x1b";

struct SelectBack {
    int previous = table::areas().selected();
    ~SelectBack() { table::areas().select(previous); }
};

std::string text(std::string_view name) {
    auto v = vars::find(name);
    return v && v->isString() ? v->str() : std::string();
}

std::string stored(table::Table& t, const char* field) { return t.get(std::string_view(field)).strOr(); }
std::string trimmed(table::Table& t, const char* field) { return rTrim(stored(t, field)); }

// The non-exact comparison with a one-character mark: the field begins with it.
bool marked(table::Table& t, const char* field, char mark) {
    const std::string v = stored(t, field);
    return !v.empty() && v[0] == mark;
}

// "46325 Zuzezizavo" as the cheque notice prints it: a blank between every two characters, two
// between the postal code and the town.
std::string spacedOut(const std::string& s) {
    std::string out;
    for (std::int64_t i = 1; i <= std::int64_t(len(s)); ++i) {
        if (i > 1) out += ' ';
        out += substr(s, i, 1);
    }
    return out;
}
std::string spacedTown(const std::string& postalCodeAndTown) {
    const std::string t = allTrim(postalCodeAndTown);
    const auto blank = t.find(' ');
    if (blank == std::string::npos) return spacedOut(t);
    return spacedOut(t.substr(0, blank)) + "  " + spacedOut(allTrim(t.substr(blank + 1)));
}

// The printer's control strings and the Windows grid from the printer-command record; the kind
// is upper-cased in place first.
void readPrinterRecord() {
    table::areas().select(kSettingsArea);
    DBAUFMACHEN("drubef", std::nullopt, "S");
    const std::string kind = upper(text("cDrucker"));
    vars::set("cDrucker", Value(kind));
    table::Table& d = *table::areas().table(kSettingsArea);
    d.goTop();
    const std::string set = printerKind(PrinterKindTest::EpsonSetByInitialEP, kind) ? "ep" : "hp";
    vars::set("z12p", Value(rTrim(d.get(set + "12p").strOr())));
    vars::set("z14p", Value(rTrim(d.get(set + "14p").strOr())));
    vars::set("znorm", Value(rTrim(d.get(set + "norm").strOr())));
    const std::string res = d.get(set + "res5").strOr();
    vars::set("nPoffY", Value(val(substr(res, 1, 3)).value));
    vars::set("nPoffX", Value(val(substr(res, 4, 3)).value));
    vars::set("nPpZ", Value(val(substr(res, 7, 3)).value));
    vars::set("nPpS", Value(val(substr(res, 10, 3)).value));
    table::areas().close(kSettingsArea);
    table::areas().select(kCopyArea);
}

}  // namespace

letters::Envelope insuranceEnvelope(table::Table& row, table::Table& kase) {
    using At = letters::EnvelopeLine::At;
    letters::Envelope e;
    int offset = 0;
    e.push_back({At::Address, offset, row.get("NAME1")});
    const std::string name2 = row.get("NAME2").strOr();
    if (left(name2, 1) != " " && !name2.empty()) e.push_back({At::Address, ++offset, row.get("NAME2")});
    e.push_back({At::Address, ++offset, row.get("STRASSE")});
    e.push_back({At::BesideAddress, ++offset, kase.get("NAME")});
    e.push_back({At::Address, ++offset, row.get("PLZ_ORT")});
    return e;
}

namespace {

// The envelope count as typed: empty (also after Esc) counts 0; a text that is no number is
// refused with a message and counts 0 as well, so nothing is printed.
double envelopeCount(const std::string& answer, gui::Part* owner) {
    const std::string t = allTrim(answer);
    if (t.empty()) return 0;
    std::size_t digits = t[0] == '-' || t[0] == '+' ? 1 : 0;
    const bool number = digits < t.size() && t.find_first_not_of("0123456789", digits) == std::string::npos;
    if (!number) {
        gui::confirmBox(owner, "Die Anzahl der Umschläge \"" + t + "\" ist keine Zahl. Es werden keine Umschläge gedruckt.",
                        "Umschläge", gui::mb::Ok, gui::mb::Warning);
        return 0;
    }
    return val(t).value;
}

}  // namespace

ChequeNotice chequeNoticeFor(const std::string& cLPT) {
    if (cLPT == "LPT1") return ChequeNotice::Switches;
    if (cLPT == "LPTA") return ChequeNotice::BoldFont;
    return ChequeNotice::None;
}

void insuranceLetterHead(table::Table& row, table::Table& kase) {
    // Address block and date: registered letters carry the note, a second name line pushes the
    // street and the town down; a blank row always stands between street and town.
    const bool registered = marked(row, "EINSCHR", 'X');
    const bool secondName = !rTrim(stored(row, "NAME2")).empty();
    if (registered) {
        SAGE(8, 8, Value("EINSCHREIBEN"));
        SAGE(10, 8, row.get("NAME1"));
        if (!secondName) {
            SAGE(11, 8, row.get("STRASSE"));
            SAGE(12, 55, row.get("ERF_DATUM"));
            SAGE(13, 8, row.get("PLZ_ORT"));
        } else {
            SAGE(11, 8, row.get("NAME2"));
            SAGE(12, 8, row.get("STRASSE"));
            SAGE(12, 55, row.get("ERF_DATUM"));
            SAGE(14, 8, row.get("PLZ_ORT"));
        }
    } else if (!secondName) {
        SAGE(8, 8, row.get("NAME1"));
        SAGE(9, 8, row.get("STRASSE"));
        SAGE(11, 8, row.get("PLZ_ORT"));
        SAGE(12, 55, row.get("ERF_DATUM"));
    } else {
        SAGE(8, 8, row.get("NAME1"));
        SAGE(9, 8, row.get("NAME2"));
        SAGE(10, 8, row.get("STRASSE"));
        SAGE(12, 8, row.get("PLZ_ORT"));
        SAGE(12, 55, row.get("ERF_DATUM"));
    }

    // The deceased, the order, the cause of death, the enclosures beside the client.
    const std::string order = str(kase.get("AUFTRNR").numOr(0), 6, 0);
    SAGE(17, 14, Value(insuranceLetterDeceased(kase)));
    SAGE(17, 55, Value(order));
    SAGE(26, 46, Value(trimmed(kase, "NAME") + " / " + order));
    SAGE(29, 17, kase.get("TODESURS"));
    SAGE(32, 7, row.get("ANL1"));
    SAGE(32, 39, kase.get("ANSP_BEZ"));
    SAGE(33, 7, row.get("ANL2"));
    SAGE(33, 39, kase.get("ANSP_ANR"));
    SAGE(34, 7, row.get("ANL3"));
    SAGE(34, 39, Value(trimmed(kase, "ANSP_VNAME") + " " + trimmed(kase, "ANSP_NAME")));
    SAGE(35, 7, row.get("ANL4"));
    SAGE(35, 39, kase.get("ANSP_STR"));
    SAGE(36, 7, row.get("ANL5"));
    SAGE(36, 39, kase.get("ANSP_ORT"));
}

std::string insuranceLetterDeceased(table::Table& kase) { return trimmed(kase, "VORNAME") + " " + trimmed(kase, "NAME"); }

bool paidToClient(table::Table& row) { return marked(row, "KENNZAB", 'A'); }

bool deletedLetter(table::Table& row) { return row.deleted() || allTrim(row.get("VERSKZ").strOr()) == "LEER"; }

bool liveLetterOf(table::Table& row, double order) {
    return order != 0 && !row.eof() && row.get("AUFTRNR").numOr(0) == order && !deletedLetter(row);
}

std::string noLetterReason(table::Table& row, double order) {
    if (liveLetterOf(row, order)) return {};
    if (order != 0 && !row.eof() && row.get("AUFTRNR").numOr(0) == order)
        return "Dieses Anschreiben ist gelöscht. Bitte eine Zeile mit einem Anschreiben wählen.";
    return "Auf dieser Zeile steht kein Anschreiben. Bitte eine Zeile mit einem Anschreiben wählen.";
}

void insuranceLetterBankData(table::Table& kase) {
    SAGE(37, 39, Value("Bankverbindung:"));
    SAGE(38, 39, kase.get("ANSP_BANKV"));
    SAGE(39, 39, Value("BLZ:  " + stored(kase, "ANSP_BLZ")));
    SAGE(40, 39, Value("KTO:  " + stored(kase, "ANSP_KTO")));
}

std::vector<std::pair<int, std::string>> chequeNoticeLines() {
    const data::OfficeFooter head = data::headOffice(data::readOfficeFooters(text("cDatver")));
    return {{38, "S C H E C K S  senden Sie  B I T T E"},
            {39, "N U R an unsere H A U P T-Anschrift:"},
            {41, space(10) + head.chequeStreet},
            {43, spacedTown(head.chequeTown)}};
}

data::OfficeFooter insuranceLetterFooter(double orderNumber) {
    return data::officeFooter(data::readOfficeFooters(text("cDatver")), orderNumber);
}

void insuranceLetterPage(table::Table& row, table::Table& kase, ChequeNotice notice, const std::string& emphasisOn,
                         const std::string& emphasisOff) {
    insuranceLetterHead(row, kase);
    // The payment: to the client's bank account, or by cheque to the head office.
    const std::string deceased = insuranceLetterDeceased(kase);
    if (paidToClient(row)) {
        insuranceLetterBankData(kase);
        SAGE(47, 35, Value(Z1214(emphasisOff) + deceased));
    } else if (notice == ChequeNotice::Switches) {
        for (const auto& [r, line] : chequeNoticeLines()) SAGE(r, 39, Value(Z1214(emphasisOn) + line + Z1214(emphasisOff)));
        SAGE(47, 35, Value(Z1214(emphasisOff) + deceased));
    } else if (notice == ChequeNotice::BoldFont) {
        vars::set("aFonts", Value::array({Value("12.Courier New Fett")}));
        for (const auto& [r, line] : chequeNoticeLines()) SAGE(r, 39, Value(line));
        vars::set("aFonts", Value::array());
        SAGE(47, 42, Value(deceased));
    }

    // The footer of the office the order belongs to.
    const data::OfficeFooter office = insuranceLetterFooter(row.get("AUFTRNR").numOr(0));
    SAGE(62, 20, Value(office.address));
    SAGE(63, 20, Value(office.telephone));
}

bool VERSDRUCK1() {
    RoutineFrame frame("VERSDRUCK1");
    PrivateScope scope;
    for (const char* name : {"z12p", "z14p", "znorm"}) scope.declare(name);
    readPrinterRecord();
    const std::string on = kEsc + text("z12p");
    const std::string off = kEsc + text("znorm");

    // A letter template of the office replaces the fixed layout; it is printed at once. The
    // answer of that print is the letter's: one that was cancelled or failed (said there) is
    // not printed.
    if (os::exists(text("cDatver") + "V\\VersDruck.txt")) {
        vars::set("lDirektDruck", Value(true));
        struct Reset {
            ~Reset() { vars::set("lDirektDruck", Value(false)); }
        } reset;
        return routines::call("DIREKTDRUCK_2", {Value("VersDruck.txt"), Value("VollmachtForm.png"),
                                                Value("Vers-Anschreiben"), Value("V\\")})
            .logicalOr(false);
    }

    vars::set("nP", Value(2));
    DRUCKER_ANW(Value(2));
    table::Table& row = areaTable(kCopyArea, "VERSDRUCK1");
    table::Table& kase = areaTable(kCaseArea, "VERSDRUCK1");
    const std::string cLPT = text("cLPT");
    insuranceLetterPage(row, kase, chequeNoticeFor(cLPT), on, off);
    // Positioned output on the port leaves the page marked empty: marked as printed, the job's
    // end ejects it once.
    if (cLPT == "LPT1") {
        NEUESEITE();
        vars::set("lSeiteleer", Value(false));
    }
    DRUCKER_AUS();
    table::areas().select(kCopyArea);
    return true;
}

bool VERSDRUCK(const std::string& cAuf, gui::Part* oDlg, const Value& cBB) {
    RoutineFrame frame("VERSDRUCK");
    SelectBack back;
    table::areas().select(kCopyArea);
    table::Table* copy = &areaTable(kCopyArea, "VERSDRUCK");
    table::Table* kase = &areaTable(kCaseArea, "VERSDRUCK");

    // The letters: every row of the order, or the current row. The walk starts from the order,
    // not from the row the copy stands on: it passes over the blank rows of the work copy (a new
    // letter stands behind them) instead of ending at the first, and a blank row (order number
    // 0) is never one of the order's letters.
    const double order = val(cAuf).value;
    std::vector<letters::Envelope> envelopes;
    if (left(cBB.strOr(), 1) == "A") {
        // Afterwards the work copy stands on the row it stood on: the editor shows it still.
        const std::uint32_t shown = copy->recNo();
        int letters = 0;
        for (copy->goTop(); !copy->eof(); copy->skip(1)) {
            if (!liveLetterOf(*copy, order)) continue;
            ++letters;
            if (VERSDRUCK1()) envelopes.push_back(insuranceEnvelope(*copy, *kase));
        }
        copy->goTo(shown);
        if (letters == 0) {
            gui::confirmBox(oDlg, "Zu diesem Auftrag gibt es kein Anschreiben zu drucken.", "Drucken", gui::mb::Ok,
                            gui::mb::Information);
            return false;
        }
    } else {
        // A blank row or a deleted letter is no letter: nothing is printed, no envelope offered.
        if (const std::string reason = noLetterReason(*copy, order); !reason.empty()) {
            gui::confirmBox(oDlg, reason, "Drucken", gui::mb::Ok, gui::mb::Information);
            return false;
        }
        if (VERSDRUCK1()) envelopes.push_back(insuranceEnvelope(*copy, *kase));
    }

    // One envelope per printed letter, whatever number other than 0 is typed: a letter whose
    // print was cancelled or failed gets none.
    const std::string preset = lTrim(str(double(envelopes.size()), 2, 0));
    const double nV = gui::scaleX();
    const double answer = envelopeCount(
        MODALDIALOG(preset, "Anzahl der Umschläge eingeben:", oDlg, 300 * nV, 200 * nV, Value(false)), oDlg);
    // A negative number asks for the small envelope.
    if (answer != 0) letters::printEnvelopes(envelopes, answer < 0);
    return true;
}

void registerInsurancePrintRoutines() {
    routines::add("VERSDRUCK", [](Args& a) -> Value {
        gui::Part* owner = nullptr;
        if (a.size() > 1 && a[1].isObject()) owner = gui::Part::fromObject(a[1].object().get());
        return Value(VERSDRUCK(a.size() > 0 ? a[0].strOr() : std::string(), owner, a.size() > 2 ? a[2] : Value()));
    }, RoutineInfo{.minArgs = 1, .maxArgs = 3, .resultType = 'L'});
    routines::add("VERSDRUCK1", [](Args&) -> Value { return Value(VERSDRUCK1()); },
                  RoutineInfo{.minArgs = 0, .maxArgs = 0, .resultType = 'L'});
}

}  // namespace qvrx
