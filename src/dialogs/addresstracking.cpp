#include "dialogs/addresstracking.h"

#include <optional>
#include <string>

#include "data/opener.h"
#include "dialogs/browsedialog.h"
#include "exchange/snapshot.h"
#include "exchange/tfiles.h"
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

// Closes the transfer table and the change log on every way out.
struct CloseTracking {
    ~CloseTracking() {
        table::areas().close(kLogArea);
        table::areas().close(kTransferArea);
    }
};

std::string keyOf(const Value& values) {
    return values.isArray() && values.arrayLen() >= 1 ? rTrim(values.at(1).strOr()) : std::string();
}

// A key that does not fit the key field would be cut on the way into the table and land on
// another address: refused before anything is written.
bool keyFits(const Value& values, const table::Table& vers) {
    const std::string key = keyOf(values);
    const int room = vers.field(1).len;
    if (len(key) <= std::size_t(room)) return true;
    gui::msgBox("Das Kennzeichen \"" + key + "\" ist zu lang: es hat höchstens " + std::to_string(room) +
                    " Zeichen.\r\nDie Adresse wird nicht gespeichert.",
                "Adresse speichern");
    return false;
}

// Opens a file of the tracking exclusively into `area`, creating it when it is missing. While
// another program holds it the user is told so; OK tries again, Cancel gives up (false).
bool holdExclusive(int area, const std::string& file, const table::Structure& structure) {
    return exchange::holdExclusive(area, file, structure, [] {
        return exchangeUi().okCancel("Adresse speichern", busyText(kAddressArea) + "\r\nIn 5 Sekunden OK klicken!");
    });
}

bool holdTransferTable(const table::Table& vers) {
    return holdExclusive(kTransferArea, dataDirectory() + "tvers.dbf", transferStructureOf(vers.structure()));
}

// The last triple of the key, when it is still waiting to go out from this workstation: written
// by this system (TTUSER), "0" at its position of TTFLAG, no "2" anywhere, not deleted. Its first
// record number; none when the key's last triple has gone out, is closed or came from another
// system (a laptop's triple passed on to a server is never written over).
std::optional<std::uint32_t> pendingTriple(table::Table& tf, const std::string& key) {
    const std::string system = currentSystem();
    const std::uint32_t count = tf.lastRec() - tf.lastRec() % 3;
    for (long first = long(count) - 2; first >= 1; first -= 3) {
        tf.goTo(std::uint32_t(first + 1));
        if (rTrim(tf.get(1).strOr()) != key) continue;
        tf.goTo(std::uint32_t(first));
        const std::string flag = tf.get("TTFLAG").strOr();
        if (!tf.deleted() && !flagClosed(flag) && flagAt(flag, system) == kPending &&
            trim(tf.get("TTUSER").strOr()) == trim(system))
            return std::uint32_t(first);
        return std::nullopt;
    }
    return std::nullopt;
}

// Writes the triple over the pending one or appends it, all three in the T-file's layout.
void writeTriple(table::Table& tf, std::optional<std::uint32_t> pending, const Value& before, const Value& after,
                 const Value& diff) {
    std::uint32_t rec = pending.value_or(0);
    for (const Value* v : {&before, &after, &diff}) {
        if (pending) SATZPUT(kTransferArea, rec++, *v, "0");
        else appendStamped(tf, kTransferArea, *v, "0");
    }
    tf.commit();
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
    const table::Structure versStructure = vers.structure();
    const int n = vers.fieldCount();
    const Value key = aRechPos.at(1);

    CloseTracking closing;
    if (!holdTransferTable(vers)) return 1;
    table::Table& tf = *table::areas().table(kTransferArea);
    const auto pending = pendingTriple(tf, keyOf(aRechPos));

    // A new address: nothing before it, all of it new.
    const Value after = withKey(asStored(aRechPos, vers), key);
    const Value before = withKey(Value::array(ArrayData(std::size_t(n))), key);
    const table::Structure tStructure = tf.structure();
    auto toT = [&](const Value& v) { return mapByName(v, versStructure, tStructure); };
    writeTriple(tf, pending, toT(before), toT(after), toT(after));
    return 0;
}

int ADRESSAEND(const Value& aRechPos) {
    RoutineFrame frame("ADRESSAEND");
    SelectBack back;
    const int area = table::areas().selected();
    table::Table& vers = areaTable(0, "ADRESSAEND");
    if (!keyFits(aRechPos, vers)) return 1;
    const table::Structure versStructure = vers.structure();
    const int n = vers.fieldCount();
    const std::uint32_t rec = vers.recNo();
    const Value key = aRechPos.at(1);
    // The address as it stands before this save.
    Value before = SATZGET(area, rec);

    // Both files are held before the address is touched: no change without its triple.
    CloseTracking closing;
    if (!holdTransferTable(vers)) return 1;
    const table::Structure tStructure = table::areas().table(kTransferArea)->structure();
    if (!holdExclusive(kLogArea, dataDirectory() + changeLogName("vers", 0), changeLogStructureOf(tStructure)))
        return 1;

    // The edited values into the address, under the dialogs' record lock.
    table::areas().select(area);
    SATZSP(partVariable("oCB"));
    for (int i = 1; i <= n && std::size_t(i) <= aRechPos.arrayLen(); ++i) vers.put(i, aRechPos.at(std::size_t(i)));
    vers.commit();
    vers.unlock(rec);

    // The difference: NIL where nothing changed, the key always; the before state under the
    // new key.
    const Value after = withKey(asStored(aRechPos, vers), key);
    Value diff = SATZDIFF(diffKind(kAddressArea), before, after, diffKindText(kAddressArea), 0);
    diff = withKey(diff, key);
    before = withKey(before, key);
    auto toT = [&](const Value& v) { return mapByName(v, versStructure, tStructure); };

    // The change log gets every save.
    table::Table& log = *table::areas().table(kLogArea);
    const std::string drive = left(dataDirectory(), 1);
    for (const Value& v : {toT(before), toT(after), toT(diff)}) {
        appendStamped(log, kLogArea, v, "0", kLogFieldCount);
        log.put("USERNAME", Value(session().cUserName.getOr(os::userName())));
        log.put("PCNAME", Value(session().cPCName.getOr(os::computerName())));
        log.put("PCART", Value(drive));
    }
    log.commit();
    table::areas().close(kLogArea);

    // A triple still waiting keeps its first before state, so the receiver learns every field
    // changed since the last exchange; its difference is taken against that state.
    table::Table& tf = *table::areas().table(kTransferArea);
    const auto pending = pendingTriple(tf, keyOf(aRechPos));
    if (pending) {
        before = withKey(firstOf(mapByName(SATZGET(kTransferArea, *pending), tStructure, versStructure), n), key);
        table::areas().select(area);
        diff = withKey(SATZDIFF(diffKind(kAddressArea), before, after, diffKindText(kAddressArea), 0), key);
    }
    writeTriple(tf, pending, toT(before), toT(after), toT(diff));
    return 0;
}

int ADRESSENTF(const Value& aRechPos) {
    RoutineFrame frame("ADRESSENTF");
    // A deletion stays in this office: the transfer table keeps what is waiting in it.
    return deleteQuestion(aRechPos);
}

}  // namespace qvrx
