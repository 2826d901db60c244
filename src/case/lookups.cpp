// The form's lookups of the place of death, the crematorium and the cemetery in the address
// table, and the "died at home" rule of the place-of-death kind. Each first stores the entry it
// reads in a store of the form (storeAndTrack: the form's record, under its lock, with its save
// for the other offices) and gives the lock back before its pick list opens; showing a result
// only shows it (it reaches the record with the next save). A cancelled lookup, and one left
// where a key found nothing, leave the entries as they are.
#include "case/form.h"
#include "case/navigation.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/gui/app.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "ui/dialog.h"

namespace qvrx::caseform {

namespace {

gui::Sle* entryOf(CaseForm& f, const char* name) { return dynamic_cast<gui::Sle*>(GUIOBJEKT(f.aEditControls, name)); }

void unlockCase() {
    if (table::Table* t = table::areas().table()) t->unlock(t->recNo());
}

void focusTo(gui::Sle* s) {
    if (s) gui::setFocus(s);
}

// The last address taken in this form (cVerst0 in the form, cVerst1..3 where others read them).
Address lastTaken(CaseForm& f) {
    auto text = [](const char* v) { return vars::exists(v) ? vars::get(v).strOr() : std::string(); };
    return {f.cVerst0, text("cVerst1"), text("cVerst2"), text("cVerst3")};
}
void keep(CaseForm& f, const Address& a) {
    f.cVerst0 = a.code;
    vars::set("cVerst1", Value(a.name));
    vars::set("cVerst2", Value(a.street));
    vars::set("cVerst3", Value(a.town));
}

// The lookup with a key; the address taken, nothing after a cancel or a miss.
std::optional<Address> lookUp(CaseForm& f, const std::string& key, bool soft) {
    Address found = lastTaken(f);
    const Lookup result = KRANKENHAUS(key, f.oDlg.get(), found, soft);
    keep(f, found);
    if (result != Lookup::Taken) return std::nullopt;
    return found;
}

// The crematorium and the cemetery: the key is the entry, or the code's beginning when empty.
void lookUpInto(CaseForm& f, const char* field, const char* emptyKey, bool withName) {
    gui::Sle* target = entryOf(f, field);
    std::string key = emptyKey;
    const std::string typed = target ? allTrim(target->editBuffer()) : std::string();
    storeAndTrack(f, [&] {
        if (target) target->getData();
    });
    unlockCase();
    if (!typed.empty()) key = upper(typed);
    if (const auto a = lookUp(f, key, true)) {
        if (target) target->setData(withName ? a->name + " " + a->town : a->town);
    }
    unlockCase();
    focusTo(target);
}

}  // namespace

void placeOfDeathKindLeft(CaseForm& f) {
    gui::Sle* kind = entryOf(f, "KZWO");
    if (kind) DEHILITESLE(*kind);
    storeAndTrack(f, [&] {
        if (kind) kind->getData();
    });
    if (kind && upper(allTrim(kind->editBuffer())) == "W") {
        gui::Sle* street = entryOf(f, "STRASSE");
        gui::Sle* town = entryOf(f, "PLZ_ORT");
        if (auto* s = entryOf(f, "VERST_KZ")) s->setData(std::string());
        if (auto* s = entryOf(f, "VERST_IN1")) s->setData(std::string("zu Hause"));
        if (auto* s = entryOf(f, "VERST_IN2")) s->setData(street ? street->editBuffer() : std::string());
        if (auto* s = entryOf(f, "VERST_IN3")) s->setData(town ? town->editBuffer() : std::string());
    }
    unlockCase();
    focusTo(entryOf(f, "VERST_IN1"));
}

void lookUpPlaceOfDeath(CaseForm& f, bool fromFocusLoss) {
    gui::Sle* code = entryOf(f, "VERST_KZ");
    if (fromFocusLoss && code) DEHILITESLE(*code);
    const std::string key = code ? upper(allTrim(code->editBuffer())) : std::string();
    storeAndTrack(f, [&] {
        if (code) code->getData();
    });
    unlockCase();
    if (const auto a = lookUp(f, key, false)) {
        if (code) code->setData(a->code);
        if (auto* s = entryOf(f, "VERST_IN1")) s->setData(a->name);
        if (auto* s = entryOf(f, "VERST_IN2")) s->setData(a->street);
        if (auto* s = entryOf(f, "VERST_IN3")) s->setData(a->town);
    }
    unlockCase();
    focusTo(entryOf(f, "VERST_IN1"));
}

void lookUpCrematorium(CaseForm& f) { lookUpInto(f, "BUSKOMM", "KRE", false); }
void lookUpCemetery(CaseForm& f) { lookUpInto(f, "BEIFRIED", "FH", true); }

}  // namespace qvrx::caseform
