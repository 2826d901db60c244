#include "billing/insurancesave.h"

#include <optional>

#include "data/letterclaims.h"
#include "data/opener.h"
#include "dialogs/browsedialog.h"
#include "exchange/snapshot.h"
#include "exchange/tfiles.h"
#include "exchange/tracking.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/gui/msgbox.h"
#include "platform/os/files.h"
#include "platform/os/identity.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "state/session.h"
#include "ui/dialog.h"

namespace qvrx {

namespace {

constexpr int kCaseArea = 1;
constexpr int kLetterArea = 2;
constexpr int kCopyArea = 12;
constexpr int kBbField = 23;
constexpr std::string_view kCrLf = "\r\n";

std::string text(std::string_view name) {
    auto v = vars::find(name);
    return v && v->isString() ? v->str() : std::string();
}

// Opens a tracking file exclusively into an area, creating it when it is missing. While another
// workstation holds it the user is told after each OK; false when the user cancels.
bool holdExclusively(int area, const std::string& file, const table::Structure& structure, const std::string& busy) {
    return exchange::holdExclusive(area, file, structure, [&busy] {
        return gui::confirmBox(partVariable("oCB"), busy + std::string(kCrLf) + "OK klicken.",
                               "Versicherungsanschreiben speichern", gui::mb::OkCancel, gui::mb::Warning) == gui::mb::ResOk;
    });
}

// Gives up before anything is written.
bool giveUp() {
    table::areas().close(exchange::kTransferArea);
    table::areas().close(exchange::kLogArea);
    gui::confirmBox(partVariable("oCB"), "Die Änderungen an den Versicherungsanschreiben wurden nicht gespeichert.",
                    "Versicherungsanschreiben speichern", gui::mb::Ok, gui::mb::Warning);
    return false;
}

// The key of a letter in the order index: the order number in six places and the line number
// as two digits.
std::string letterKey(table::Table& t) {
    return str(t.get("AUFTRNR").numOr(0), 6, 0) + strZero(val(t.get("BB").strOr()).value, 2, 0);
}

// Appends the three records of a triple to the history file (area 21) with the writer's names.
void logTriple(table::Table& log, const std::vector<Value>& triple) {
    const std::string user = session().cUserName.getOr(os::userName());
    const std::string pc = session().cPCName.getOr(os::computerName());
    for (const Value& v : triple) {
        exchange::appendStamped(log, exchange::kLogArea, v, "0", exchange::kLogFieldCount);
        log.put("USERNAME", Value(user));
        log.put("PCNAME", Value(pc));
        log.put("PCART", Value(left(text("cDatver"), 1)));
    }
    log.commit();
}

// The last triple of the letter's line in the order's triples of tvv (filtered on the order):
// the first record of the triple, when it may still be brought up to date.
std::optional<std::uint32_t> waitingTriple(table::Table& tvv, double order, double bb) {
    tvv.goBottom();
    if (!tvv.bof()) tvv.skip(-2);
    while (val(tvv.get("BB").strOr()).value != bb && !tvv.bof()) tvv.skip(-3);
    const std::string cTTFlag = tvv.get("TTFLAG").strOr();
    const std::string system = exchange::currentSystem();
    const bool reusable = tvv.get("AUFTRNR").numOr(0) == order && exchange::flagAt(cTTFlag, system) != exchange::kSent &&
                          !exchange::flagClosed(cTTFlag) && allTrim(tvv.get("TTUSER").strOr()) == allTrim(system) &&
                          !tvv.eof() && !tvv.bof();
    if (!reusable) return std::nullopt;
    return tvv.recNo();
}

// A new letter's number claimed in the record just appended to VV (locked, current): the number
// the row shows unless another letter of the order, or the claim of a letter mask open elsewhere,
// holds it; then the next free one, written into the row too. False when the order has no number
// left: the record is given back, the row not stored, and the user told.
bool claimNewLetter(table::Table& vv, table::Table& copy, double order) {
    const int shown = int(val(copy.get("BB").strOr()).value);
    // A row without a number (an order whose letters have none) is stored as it is.
    if (shown <= 0) return true;
    const int number = data::claimLetterNumber(vv, order, shown);
    if (number == 0) {
        vv.put("AUFTRNR", Value(0));
        vv.put("BB", Value("  "));
        vv.deleteRecord();
        vv.commit();
        vv.unlock(vv.recNo());
        gui::confirmBox(partVariable("oCB"),
                        "Anschreiben Nr. 99 ist erreicht - das Anschreiben an " + allTrim(copy.get("NAME1").strOr()) +
                            " wird nicht gespeichert!",
                        "Versicherungsanschreiben speichern", gui::mb::Ok, gui::mb::Warning);
        return false;
    }
    if (number != shown) {
        copy.put("BB", Value(lTrim(str(number, 2, 0))));
        copy.commit();
    }
    return true;
}

}  // namespace

bool writeInsuranceLetters(const InsuranceSave& save) {
    auto& wa = table::areas();
    const double order = val(save.cAuf).value;
    table::Table& vv = areaTable(kLetterArea, "VERSEINGABE");
    table::Table& copy = areaTable(kCopyArea, "VERSEINGABE");
    table::Table& kase = areaTable(kCaseArea, "VERSEINGABE");
    // A workstation without a valid system number is refused before anything is written.
    exchange::systemPosition(exchange::currentSystem());

    // The field names the aid showed are no letters: the rows get back what they held, unless
    // the user has typed over a name since.
    for (const auto& [rec, name, before] : save.fieldNameRows) {
        copy.goTo(rec);
        if (rTrim(copy.get("NAME1").strOr()) == name) copy.put("NAME1", before);
    }

    // An order without letters: every typed row belongs to it.
    wa.select(kLetterArea);
    if (!vv.seek(Value(save.cAuf), false)) {
        wa.select(kCopyArea);
        for (copy.goTop(); !copy.eof(); copy.skip(1))
            if (!allTrim(copy.get("NAME1").strOr()).empty() || !allTrim(copy.get("ABRNAME").strOr()).empty())
                copy.put("AUFTRNR", Value(order));
    }

    // Both tracking files are held before anything is written, so a save is never half done.
    const std::string dir = exchange::dataDirectory();
    const table::Structure transfer = exchange::transferStructureOf(vv.structure());
    if (!holdExclusively(exchange::kTransferArea, dir + "tvv.dbf", transfer,
                         "Eine andere Versicherung wird jetzt gerade transferiert!"))
        return giveUp();
    table::Table& tvv = areaTable(exchange::kTransferArea, "VERSEINGABE");
    tvv.setFilter(table::Expr("auftrnr == Val( cAuf )",
                              [&tvv, order] { return Value(tvv.get(std::string_view("AUFTRNR")).numOr(0) == order); }));
    tvv.goTop();
    const std::string history = dir + exchange::changeLogName("vv", kase.get("AUFTRNR").numOr(0));
    if (!holdExclusively(exchange::kLogArea, history, exchange::changeLogStructureOf(tvv.structure()),
                         "Die Protokolldatei der Versicherungsanschreiben wird gerade von einem anderen Arbeitsplatz benutzt!"))
        return giveUp();
    table::Table& log = areaTable(exchange::kLogArea, "VERSEINGABE");

    // The blank rows go.
    wa.select(kCopyArea);
    for (copy.goTop(); !copy.eof(); copy.skip(1))
        if (copy.get("AUFTRNR").numOr(0) != order) SATZDELETE();
    copy.pack();
    copy.goTop();

    for (; !copy.eof(); copy.skip(1)) {
        Value aData2 = SATZGET(kCopyArea, copy.recNo());
        vars::set("aData2", aData2);
        wa.select(kLetterArea);
        // A row that came from VV goes back into its record; a new one into a record of its own.
        const std::uint32_t row = copy.recNo();
        bool placed = false;
        if (row <= save.vvRecords.size()) {
            vv.goTo(save.vvRecords[row - 1]);
            placed = !vv.eof() && vv.get("AUFTRNR").numOr(0) == order;
        }
        if (!placed) {
            vars::set("cAufVVbb", Value(letterKey(copy)));
            SATZAPPEND();
            if (!claimNewLetter(vv, copy, order)) {
                wa.select(kCopyArea);
                continue;
            }
            aData2 = SATZGET(kCopyArea, copy.recNo());
            vars::set("aData2", aData2);
            wa.select(kLetterArea);
        }
        const std::uint32_t rec = vv.recNo();
        Value aData1 = SATZGET(kLetterArea, rec);
        SATZSP(partVariable("oCB"));
        for (int i = 1; i <= vv.fieldCount() && std::size_t(i) <= aData2.arrayLen(); ++i) vv.put(i, aData2.at(std::size_t(i)));
        vv.commit();
        vv.unlock(rec);
        Value aDataD = SATZDIFF(Value(2), aData1, aData2, "2", 0);

        // The history file gets the triple of this save.
        logTriple(log, {aData1, aData2, aDataD});

        // tvv: the letter's waiting triple brought up to date, or a new one.
        wa.select(exchange::kTransferArea);
        if (const auto first = waitingTriple(tvv, order, val(vv.get("BB").strOr()).value)) {
            aData1 = SATZGET(exchange::kTransferArea, *first);
            aDataD = SATZDIFF(Value(11), aData1, aData2, "2", exchange::kTrackingFieldCount);
            tvv.goTo(*first);
            SATZPUT(exchange::kTransferArea, tvv.recNo(), aData1, "0");
            tvv.skip(1);
            SATZPUT(exchange::kTransferArea, tvv.recNo(), aData2, "0");
            tvv.skip(1);
            SATZPUT(exchange::kTransferArea, tvv.recNo(), aDataD, "0");
        } else {
            for (const Value& v : {aData1, aData2, aDataD}) exchange::appendStamped(tvv, exchange::kTransferArea, v, "0");
        }
        tvv.commit();
        wa.select(kCopyArea);
    }
    wa.close(exchange::kTransferArea);
    wa.close(exchange::kLogArea);
    return true;
}

}  // namespace qvrx
