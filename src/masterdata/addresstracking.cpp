#include "masterdata/addresstracking.h"

#include <optional>
#include <string>
#include <vector>

#include "data/opener.h"
#include "data/stepwait.h"
#include "masterdata/browsedialog.h"
#include "exchange/overwrites.h"
#include "exchange/snapshot.h"
#include "exchange/tfiles.h"
#include "exchange/trackedsave.h"
#include "exchange/tracking.h"
#include "exchange/ui.h"
#include "platform/core/error.h"
#include "platform/core/text.h"
#include "platform/gui/msgbox.h"
#include "platform/os/drives.h"
#include "platform/os/files.h"
#include "platform/os/identity.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "state/session.h"
#include "ui/dialog.h"

namespace qvrx {

namespace {

using namespace exchange;

struct SelectBack {
    int previous = table::areas().selected();
    ~SelectBack() { table::areas().select(previous); }
};

std::string keyOf(const Value& values) {
    return values.isArray() && values.arrayLen() >= 1 ? rTrim(values.at(1).strOr()) : std::string();
}

// A key that does not fit the key field would be cut on the way into the table and land on
// another address: refused before anything is written. The dialog's store runs inside its step,
// where no box may wait for the clerk: the refusal is told once the step has ended.
bool keyFits(const Value& values, const table::Table& vers) {
    const std::string key = keyOf(values);
    const int room = vers.field(1).len;
    if (len(key) <= std::size_t(room)) return true;
    data::tellAfterStep([text = "Das Kennzeichen \"" + key + "\" ist zu lang: es hat höchstens " + std::to_string(room) +
                                " Zeichen.\r\nDie Adresse wird nicht gespeichert."] {
        gui::msgBox(text, "Adresse speichern");
    });
    return false;
}

// While another program holds the transfer table, the change log or the stamp store the user is
// told so; OK tries again, Cancel gives up (false).
bool tryAgain() {
    return exchangeUi().okCancel("Adresse speichern", busyText(kAddressArea) + "\r\nIn 5 Sekunden OK klicken!");
}

// Sets the key element of a freshly built array (arrays are shared, so only fresh ones).
Value withKey(Value values, const Value& key) {
    if (values.isArray() && values.arrayLen() >= 1) values.at(1) = key;
    return values;
}

// The first n elements of an array, as a new array (missing elements NIL).
Value firstOf(const Value& values, int n) {
    ArrayData out(std::size_t(n > 0 ? n : 0));
    for (int i = 1; i <= n; ++i)
        if (values.isArray() && std::size_t(i) <= values.arrayLen()) out[std::size_t(i - 1)] = values.at(std::size_t(i));
    return Value::array(std::move(out));
}

// The values as the table stores them: texts padded (or cut) to their field's width, so that a
// field the user did not change compares equal to what is stored.
Value asStored(const Value& values, const table::Table& t) {
    const int n = t.fieldCount();
    Value out = firstOf(values, n);
    for (int i = 1; i <= n; ++i) {
        Value& v = out.at(std::size_t(i));
        const auto& f = t.field(i);
        if (f.type == 'C' && v.isString()) v = Value(padR(v.str(), f.len));
    }
    return out;
}

}  // namespace

int ADRESSEINFG(const Value& aRechPos) {
    RoutineFrame frame("ADRESSEINFG");
    SelectBack back;
    table::Table& vers = areaTable(0, "ADRESSEINFG");
    if (!keyFits(aRechPos, vers)) return 1;
    const int n = vers.fieldCount();
    const Value key = aRechPos.at(1);
    TrackedSave save("vers", vers.structure());
    if (!save.hold(0, tryAgain)) return 1;
    // A new address: nothing before it, all of it new.
    const Value after = withKey(asStored(aRechPos, vers), key);
    const Value before = withKey(Value::array(ArrayData(std::size_t(n))), key);
    save.change(before, after);
    save.finish();
    return 0;
}

int ADRESSAEND(const Value& aRechPos) {
    RoutineFrame frame("ADRESSAEND");
    SelectBack back;
    const int area = table::areas().selected();
    table::Table& vers = areaTable(0, "ADRESSAEND");
    if (!keyFits(aRechPos, vers)) return 1;
    const int n = vers.fieldCount();
    const std::uint32_t rec = vers.recNo();
    const Value key = aRechPos.at(1);
    // What this user changed: the values handed over against the address as the dialog read it
    // to show it (the area's record, not read again since). Only those are written, so that a
    // field another workstation stored meanwhile keeps its value.
    const Value typed = asStored(aRechPos, vers);
    ArrayData read(std::size_t(n > 0 ? n : 0));
    for (int i = 1; i <= n; ++i) read[std::size_t(i - 1)] = vers.get(i);
    const Value shown = asStored(Value::array(std::move(read)), vers);
    std::vector<int> changed;
    std::vector<std::string> changedNames;
    for (int i = 1; i <= n && std::size_t(i) <= aRechPos.arrayLen(); ++i) {
        if (typed.at(std::size_t(i)).identical(shown.at(std::size_t(i)))) continue;
        changed.push_back(i);
        changedNames.push_back(vers.field(i).name);
    }
    const std::string shownKey = rTrim(shown.at(1).strOr());
    const std::vector<Stamp> held = heldStamps("vers", shownKey, changedNames);

    // The tracking files are held before the address is touched: no change without its triple.
    TrackedSave save("vers", vers.structure());
    if (!save.hold(0, tryAgain)) return 1;

    // The address as it stands now, read again under the dialogs' record lock.
    table::areas().select(area);
    SATZSP(partVariable("oCB"));
    const Value before = SATZGET(area, rec);
    Value after = Value::array(*before.arr());
    std::vector<OverwrittenField> overwritten;
    for (std::size_t k = 0; k < changed.size(); ++k) {
        const std::size_t i = std::size_t(changed[k]);
        const Value& now = before.at(i);
        // Stored anew elsewhere since it was shown, to another value than this user's: this save
        // is the later change and wins; the value it replaces is logged.
        if (i > 1 && !now.identical(shown.at(i)) && !now.identical(typed.at(i)))
            overwritten.push_back({changedNames[k], typed.at(i), now, held[k]});
        vers.put(int(i), typed.at(i));
        after.at(i) = typed.at(i);
    }
    vers.commit();
    vers.unlock(rec);

    // The triple of this save: the before state goes under the new key (a key change reaches the
    // other offices as a new address), the difference names what changed.
    save.change(before, withKey(after, key));
    const Stamp stamp = save.stamp();
    save.finish();
    reportOverwritten("vers", shownKey, stamp, overwritten);
    return 0;
}

int ADRESSENTF(const Value& aRechPos) {
    RoutineFrame frame("ADRESSENTF");
    // A deletion stays in this office: the transfer table keeps what is waiting in it.
    return deleteQuestion(aRechPos);
}

}  // namespace qvrx
