#include "billing/insurancesave.h"

#include <optional>

#include "data/letterclaims.h"
#include "data/opener.h"
#include "dialogs/browsedialog.h"
#include "exchange/snapshot.h"
#include "exchange/tfiles.h"
#include "exchange/trackedsave.h"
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

// While another workstation holds a tracking file the user is told after each OK; false when
// the user cancels.
bool tryAgain(const std::string& busy) {
    return gui::confirmBox(partVariable("oCB"), busy + std::string(kCrLf) + "OK klicken.",
                           "Versicherungsanschreiben speichern", gui::mb::OkCancel, gui::mb::Warning) == gui::mb::ResOk;
}

// Gives up before anything is written.
bool giveUp() {
    gui::confirmBox(partVariable("oCB"), "Die Änderungen an den Versicherungsanschreiben wurden nicht gespeichert.",
                    "Versicherungsanschreiben speichern", gui::mb::Ok, gui::mb::Warning);
    return false;
}

// The key of a letter in the order index: the order number in six places and the line number
// as two digits.
std::string letterKey(table::Table& t) {
    return str(t.get("AUFTRNR").numOr(0), 6, 0) + strZero(val(t.get("BB").strOr()).value, 2, 0);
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

    // The tracking files are held before anything is written, so a save is never half done.
    exchange::TrackedSave tracking("vv", vv.structure());
    tracking.setLogBusy([] {
        return tryAgain("Die Protokolldatei der Versicherungsanschreiben wird gerade von einem anderen Arbeitsplatz benutzt!");
    });
    if (!tracking.hold(kase.get("AUFTRNR").numOr(0),
                   [] { return tryAgain("Eine andere Versicherung wird jetzt gerade transferiert!"); }))
        return giveUp();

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
        // The letter's own triple: every save of a letter travels with its own stamp.
        tracking.change(aData1, SATZGET(kLetterArea, rec));
        wa.select(kCopyArea);
    }
    tracking.finish();
    wa.select(kCopyArea);
    return true;
}

}  // namespace qvrx
