#include "case/form.h"

#include <algorithm>
#include <optional>

#include "case/aids.h"
#include "case/exchangekeys.h"
#include "case/history.h"
#include "case/look.h"
#include "case/navigation.h"
#include "case/settingsrecord.h"
#include "data/opener.h"
#include "data/stephold.h"
#include "data/stepwait.h"
#include "exchange/ownstamps.h"
#include "exchange/snapshot.h"
#include "exchange/tfiles.h"
#include "exchange/tracking.h"
#include "menus/boxmenu.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/settings.h"
#include "platform/core/text.h"
#include "platform/core/transform.h"
#include "platform/expr/fieldaccess.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/gui/app.h"
#include "platform/gui/msgbox.h"
#include "platform/gui/ownkeys.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/table/writestep.h"
#include "state/session.h"
#include "state/standardset.h"
#include "ui/errorblock.h"
#include "ui/helpers.h"

namespace qvrx {

gui::Part* CaseForm::childFromName(int name) const {
    const auto it = names.find(name);
    return it == names.end() ? nullptr : it->second;
}

gui::PushButton* CaseForm::button(const std::string& caption) const {
    const auto it = byCaption.find(caption);
    return it == byCaption.end() ? nullptr : it->second;
}

namespace caseform {

namespace {

CaseForm*& current() {
    static CaseForm* f = nullptr;
    return f;
}

constexpr int kCtrlShiftEnd = term::gkey::Ctrl + term::gkey::Shift + term::gkey::End;
// Alt with the key that carries "ß" on a German keyboard.
constexpr int kAltSharpS = term::gkey::Alt + term::gkey::Virtual + 0xDB;

EntryBox& entryBox() {
    static EntryBox box;
    return box;
}

Value objectValue(gui::Part* p) { return p ? Value(ObjectRef(p->shared_from_this())) : Value(); }

Value partArray(const std::vector<gui::PartRef>& parts) {
    ArrayData items;
    for (const auto& p : parts) items.push_back(Value(ObjectRef(p)));
    return Value::array(std::move(items));
}

using ui_detail::numberVar;
std::string textVar(std::string_view name) { return ui_detail::textVar(name, ""); }

bool isEntry(const gui::Part& p) {
    return dynamic_cast<const gui::Sle*>(&p) || dynamic_cast<const gui::Mle*>(&p);
}

// Moves work area 1 onto the case shown last; a case that is no longer there, or a number the
// other table (cases or pre-need contracts) does not know, gives the first record instead of
// the empty record behind the last, where nothing typed could be stored.
void positionOnLastCase(table::Table& t) {
    const std::string pubauf = textVar("cPubAuf");
    if (!allTrim(pubauf).empty() && t.seek(Value(orderKey(val(pubauf).value)))) return;
    t.goTop();
}

}  // namespace

CaseForm* currentForm() { return current(); }

void setCurrentForm(CaseForm* f) { current() = f; }

void takeShownRecord(CaseForm& f) {
    // In the history view the copy of the change log stands in work area 1: the form's record
    // stays the case it came from.
    if (f.history) return;
    table::Table* t = table::areas().table(1);
    f.shownTable = t;
    f.shownPath = t ? t->path().string() : std::string();
    f.shownRec = t ? t->recNo() : 0;
    f.shownKey = t && !t->eof() ? t->get("AUFTRNR").numOr(0) : 0;
}

bool toShownCase(CaseForm& f) {
    auto& wa = table::areas();
    wa.select(1);
    table::Table* t = wa.table(1);
    if (f.history || !t) return false;
    // A routine that opened the case table anew in work area 1: the form's record is there.
    if (t != f.shownTable && t->path().string() == f.shownPath) f.shownTable = t;
    if (t != f.shownTable) return false;
    if (t->recNo() != f.shownRec) t->goTo(f.shownRec);
    return true;
}

bool lockShownForStep(CaseForm& f, data::StepHold& hold) {
    toShownCase(f);
    table::Table& t = areaTable(1, "BEST4P");
    return hold.lock(t, t.recNo(), [&f] { return SATZSP(f.oDlg.get()); });
}

std::string shownCaseGoneText(double key) {
    return "Der angezeigte Auftrag " + strZero(key, 6) +
           " wurde inzwischen an einem anderen Arbeitsplatz umnummeriert oder entfernt. Das Getippte wird nicht "
           "gespeichert; bitte den Auftrag neu aufrufen.";
}

ShownStore::ShownStore(CaseForm& f) : f_(f) {
    // The history view writes nothing.
    if (!toShownCase(f)) return;
    table::Table& t = *table::areas().table(1);
    if (f.shownRec < 1 || f.shownRec > t.lastRec() || t.get("AUFTRNR").numOr(0) != f.shownKey) {
        entryMessage(shownCaseGoneText(f.shownKey));
        return;
    }
    ok_ = true;
    ++f.storing;
}

ShownStore::~ShownStore() {
    if (ok_) --f_.storing;
}

std::string ownMarker() {
    const Value v = session().cPCNr.getOr(Value(false));
    return v.isString() ? allTrim(v.str()) : std::string();
}

std::string orderKey(double number) {
    const table::Table* t = table::areas().table(1);
    const bool zeros = t && t->orderCount() >= 1 && upper(t->orderKey(1)).find("STRZERO") != std::string::npos;
    return zeros ? strZero(number, 6) : str(number, 6, 0);
}

bool clearOwnMarker(table::Table& t) {
    const std::string own = ownMarker();
    if (t.eof() || own.empty() || allTrim(t.get("STERN").strOr()) != own) return false;
    t.put("STERN", Value(std::string()));
    return true;
}

bool refusedChange(CaseForm& f, gui::Part* pressed) {
    if (refusedInHistory(f)) {
        if (pressed) pressed->enable();
        return true;
    }
    toShownCase(f);
    table::Table& t = areaTable(1, "BEST4P");
    // The form entered a case another workstation held; since then it may also have been taken.
    const std::string refusal = f.noCase ? std::string(kNoCaseForCommand)
                                : f.heldElsewhere ? heldCaseText(t.get("STERN").strOr())
                                                  : heldCaseRefusal(t);
    if (refusal.empty()) return false;
    gui::msgBox(refusal);
    if (pressed) pressed->enable();
    return true;
}

bool readOnlyCase(const CaseForm& f) {
    const table::Table* t = table::areas().table(1);
    return f.history || f.heldElsewhere || f.noCase || (t && !t->eof() && t->deleted());
}

EntryBox setEntryBox(EntryBox box) {
    EntryBox previous = std::move(entryBox());
    entryBox() = std::move(box);
    return previous;
}

void entryMessage(const std::string& text) {
    if (entryBox()) entryBox()(text);
    else gui::msgBox(text, "Eingabe");
}

std::string labelFont(const std::string& entryFont) {
    return str(val(entryFont).value, 2, 0) + ".Times New Roman";
}

bool orderNumberTaken(double number) { return !ISINDEXUNIQUE(Value(1), Value(orderKey(number))); }

void GATHER(const std::vector<gui::PartRef>& controls) {
    for (const auto& c : controls) {
        if (auto* s = dynamic_cast<gui::Sle*>(c.get())) s->getData();
        else if (auto* m = dynamic_cast<gui::Mle*>(c.get())) m->getData();
    }
}

void SCATTER(const std::vector<gui::PartRef>& controls) {
    for (const auto& c : controls) {
        if (auto* s = dynamic_cast<gui::Sle*>(c.get())) s->setData();
        else if (auto* m = dynamic_cast<gui::Mle*>(c.get())) m->setData();
    }
}

void enableForm(CaseForm& f, bool on) {
    for (const auto& c : f.aEditControls) {
        if (on && c->cargo.isString() && c->cargo.str() == "AUFTRNR") continue;
        if (on) c->enable();
        else c->disable();
    }
    if (on && f.childFromName(ID_SLE_PRIMKEY)) f.childFromName(ID_SLE_PRIMKEY)->disable();
    std::vector<gui::Part*> buttons;
    for (const auto& b : f.buttons) buttons.push_back(b.get());
    for (const auto& b : f.aButK) buttons.push_back(b.get());
    if (vars::exists("aButK")) {
        const Value k = vars::get("aButK");
        for (std::size_t i = 1; k.isArray() && i <= k.arrayLen(); ++i)
            if (k.at(i).isObject())
                if (auto* p = dynamic_cast<gui::Part*>(k.at(i).object().get())) buttons.push_back(p);
    }
    for (gui::Part* b : buttons) {
        if (on) {
            b->enable();
            b->cargo = Value();
        } else {
            b->disable();
            b->cargo = Value("disabled");
        }
    }
    f.disabled = !on;
}

void open(CaseForm& f, const std::string& cTitle, PrivateScope& scope) {
    // The form's values; the layout follows the desktop.
    f.cTitle = cTitle;
    f.aEditControls.clear();
    f.cV = " ";
    f.currentRow = f.layout.row(0);
    f.cVerst0.clear();

    // What other routines read by name while the form runs.
    f.savedFocus = gui::focusPart() ? gui::focusPart()->weak_from_this() : std::weak_ptr<gui::Part>();
    f.nBSFarbe = double(gui::rgbNumber(230, 180, 100));
    scope.declare("oCB");
    scope.declare("oBest");
    scope.declare("aEC", Value::array());
    scope.declare("aBut", Value::array());
    scope.declare("aButK", Value::array());
    scope.declare("oFocSle", objectValue(gui::focusPart()));
    scope.declare("cFont", Value(textVar("cBFont")));
    for (const char* v : {"cVerst1", "cVerst2", "cVerst3"}) scope.declare(v, Value(std::string()));
    scope.declare("XFont");
    scope.declare("nXehe", Value(double(f.layout.nXehe())));
    vars::setPublic("test1", Value(0));
    vars::setPublic("test2", Value(100));

    // Every run-time error of the form goes to the program's error handler.
    installFehlerBehandlung();

    // The case: work area 1, on the case shown last.
    auto& wa = table::areas();
    wa.select(1);
    table::Table& t = areaTable(1, "BEST4P");
    f.cV = upper(wa.alias(1)).rfind("VBEST", 0) == 0 ? "V" : "B";
    positionOnLastCase(t);

    // The window, hidden until it is complete; its drawing area carries every control.
    const Box w = f.layout.window();
    gui::PartArgs a;
    a.owner = gui::applicationWindow();
    a.pos = pointOf(w);
    a.size = sizeOf(w);
    a.visible = false;
    f.oDlg = AKDIALOG(a);
    f.oDlg->taskList = true;
    f.oDlg->title = cTitle + " *" + padR(left(t.get("STERN").strOr(), 1), 1);
    f.oDlg->create();
    f.area = &f.oDlg->drawingArea();
    f.area->cargo = Value(ObjectRef(f.oDlg));
    vars::set("oCB", objectValue(f.area));
    vars::set("oBest", objectValue(f.area));

    // The five frames first, then the fields.
    for (const Box& b : f.layout.frames()) {
        gui::PartArgs fa;
        fa.parent = f.area;
        fa.pos = pointOf(b);
        fa.size = sizeOf(b);
        auto g = gui::make<gui::GroupBox>(fa, std::string());
        g->create();
        f.frames.push_back(g);
    }
    buildNavigationBar(f);
    buildFields(f);
    buildButtons(f);
    setReadingOrder(f);
    vars::set("aBut", partArray(f.buttons));

    // Shown application-modal; labels, buttons and frames in the label font.
    f.oDlg->setModalState(2);
    f.oDlg->show();
    const std::string xfont = labelFont(textVar("cBFont"));
    vars::set("XFont", Value(xfont));
    for (const auto& c : f.area->childList())
        if (!isEntry(*c)) c->setPresParam({{gui::pp::Font, Value(xfont)}});

    // The field the buttons give the focus back to: the adviser unless an entry had it.
    const Value focus = vars::get("oFocSle");
    const bool focusIsEntry = focus.isObject() && std::any_of(f.aEditControls.begin(), f.aEditControls.end(),
                                                              [&](const gui::PartRef& c) { return c == focus.object(); });
    if (!focusIsEntry && f.aEditControls.size() >= 2) vars::set("oFocSle", Value(ObjectRef(f.aEditControls[1])));

    const double background = f.cV == "V" ? f.nBSFarbe : numberVar("nBGFarbe", gui::clr::White);
    f.area->setPresParam({{gui::pp::Background, Value(background)}});

    gui::setFocus(f.oDlg.get());
    f.aData1 = SATZGET(wa.selected(), t.recNo());
    takeShownRecord(f);
    vars::set("aEC", partArray(f.aEditControls));
    setCurrentForm(&f);
}

bool enterCase(CaseForm& f) { return enterCase(&f, false); }

namespace {

// An empty case table shows no case: the form stands on the position behind the last record,
// where nothing typed could be kept. Its entries are off and the status entry says how to begin;
// the first case entered turns them on again.
void followCaseCount(CaseForm& f, table::Table& t) {
    const bool none = t.eof() && !f.history;
    if (none == f.noCase) return;
    f.noCase = none;
    gui::Sle* status = dynamic_cast<gui::Sle*>(GUIOBJEKT(f.aEditControls, "STATUSTEXT"));
    if (none) {
        for (const auto& c : f.aEditControls) c->disable();
        if (status) status->setData(std::string(kNoCaseYet));
        return;
    }
    for (const auto& c : f.aEditControls)
        if (!f.disabled && !(c->cargo.isString() && c->cargo.str() == "AUFTRNR")) c->enable();
    if (status) status->setData();
}

}  // namespace

namespace {

// The marker of the current case as it stands under the record lock, this workstation's own
// written into it when it was empty: the marker is read and set under one lock, so of two
// workstations entering a free case at the same moment only one holds it. A marker of a
// switched-off workstation is taken over when the user agrees to the question naming it.
std::string takeMarker(table::Table& t, const std::string& own, gui::Part* owner) {
    const std::uint32_t rec = t.recNo();
    const bool heldBefore = t.isLocked(rec);
    SATZSP(owner);
    std::string marker = allTrim(t.get("STERN").strOr());
    if (!marker.empty() && marker != own) {
        if (const auto holder = switchedOffHolder(marker)) {
            // No box while the record is locked: the others entering it would wait for the answer.
            if (!heldBefore) t.unlock(rec);
            const bool takeOver = gui::confirmBox(owner, takeOverQuestion(*holder), "Auftrag belegt",
                                                  gui::mb::YesNo, gui::mb::Question, 2) == gui::mb::ResYes;
            t.goTo(rec);
            SATZSP(owner);
            const std::string now = allTrim(t.get("STERN").strOr());
            // Only the marker asked about, and only while its workstation is still off.
            if (takeOver && now == marker && switchedOffHolder(now)) marker.clear();
            else marker = now;
        }
    }
    if (marker.empty()) {
        t.put("STERN", Value(own));
        t.commit();
        marker = allTrim(t.get("STERN").strOr());
    }
    if (!heldBefore) t.unlock(rec);
    return marker;
}

}  // namespace

std::string takeOverQuestion(std::string_view holder) {
    return "Der Auftrag ist noch für Arbeitsplatz " + allTrim(holder) +
           " belegt, der nicht mehr läuft. Soll dieser Arbeitsplatz den Auftrag übernehmen?";
}

bool enterCase(CaseForm* f, bool reload) {
    table::Table& t = areaTable(1, "REIN_IN_AUFTRAG");
    if (f) followCaseCount(*f, t);
    const double number = t.get("AUFTRNR").numOr(0);
    const double held = numberVar("nAufSperre", 0);
    if (held == number) return true;
    if (held != 0) return false;
    vars::set("nAufSperre", Value(number));
    // In the history view the shown record is a state of the change log's copy: nobody holds
    // it, nothing is marked in it and its entries stay read-only.
    if (f && f->history) {
        f->heldElsewhere = false;
        const std::string before = f->oDlg->title.substr(0, f->oDlg->title.find('*'));
        f->oDlg->title = left(before, std::int64_t(len(before)) - 1) + " *";
        if (f->oDlg->isCreated()) f->oDlg->setTitle(f->oDlg->title);
        if (reload) SCATTER(f->aEditControls);
        return true;
    }

    const std::string own = ownMarker();
    // A workstation without a slot leaves the case unmarked rather than mark it with nothing.
    const std::string marker = own.empty() || t.eof() ? allTrim(t.get("STERN").strOr())
                                                      : takeMarker(t, own, f ? f->oDlg.get() : nullptr);
    const bool other = !marker.empty() && marker != own;
    if (f) {
        if (other) enableForm(*f, false);
        else if (f->disabled) enableForm(*f, true);
    }
    if (!f) return true;
    f->heldElsewhere = other;

    const std::string before = f->oDlg->title.substr(0, f->oDlg->title.find('*'));
    f->oDlg->title = left(before, std::int64_t(len(before)) - 1) + " *" + marker + (other ? "X" : "");
    if (f->oDlg->isCreated()) f->oDlg->setTitle(f->oDlg->title);
    if (reload) SCATTER(f->aEditControls);
    return true;
}

namespace {

// Presses a button from the keyboard: its activate event, taken by a later pass of the loop.
void press(CaseForm& f, const char* caption, bool onlyWhenFree = false) {
    gui::PushButton* b = f.button(caption);
    if (!b) return;
    if (onlyWhenFree && !b->cargo.isNil()) return;
    gui::postEvent(gui::ev::Activate, {}, {}, b);
}

// Alt+F7: other workstations see the case as free; nothing of the controls is written back.
// Only this workstation's own marker is taken away: the marker of a workstation that holds the
// case stays, so no third one opens it for editing beside the holder.
void releaseOccupancy(CaseForm& f) {
    if (!toShownCase(f)) return;
    table::Table& t = areaTable(1, "BEST4P");
    SATZSP(f.oDlg.get());
    clearOwnMarker(t);
    t.unlock(t.recNo());
}

// Alt+R: the case's statistics page. The page is a dialog: it runs outside any write step and
// without the case's lock, so that another workstation's step that needs the case is not held up
// for as long as the clerk sits in it. The page writes its answers into the case as it closes;
// then the fields typed and the page's answers are stored and recorded as one save of their own,
// and the form shows the case anew.
void statisticsPage(CaseForm& f, gui::Part* target) {
    if (refusedChange(f, target)) return;
    toShownCase(f);
    table::Table& t = areaTable(1, "BEST4P");
    // The page writes its answers into the case: not into a deleted one either.
    if (readOnlyCase(f)) {
        gui::msgBox("Die Statistik-Seite kann für diesen Auftrag nicht geändert werden.");
        if (target) target->enable();
        return;
    }
    // Not held by this workstation while the page is open (a lock a button's frame kept included).
    t.unlock(t.recNo());
    {
        expr::AreaKeeper keep;
        routines::call("RADIO");
    }
    storeAndTrack(f, [&] { GATHER(f.aEditControls); });
    toShownCase(f);
    t.unlock(t.recNo());
    SCATTER(f.aEditControls);
    if (gui::Part* number = f.childFromName(ID_SLE_PRIMKEY)) gui::setFocus(number);
    if (target) target->enable();
}

// Ctrl+Del: the case deleted (or not) without saving the fields first; the form stays on the
// record and shows it as it is stored: deleted with its marks, or as it was committed where the
// deletion did not go through (cancelled, refused, or given up inside its step and taken back).
// The entries and the snapshot are refilled from the record read again under its lock, never
// from what the deletion's handle may still hold of a step taken back: the next way off the case
// then stores nothing of the deletion.
void deleteCase(CaseForm& f) {
    if (refusedChange(f)) return;
    toShownCase(f);
    LOESCHEN(f.oDlg.get(), areaTable(1, "BEST4P").get("AUFTRNR").numOr(0));
    {
        data::StepHold hold;
        if (toShownCase(f)) {
            lockShownForStep(f, hold);
            areaTable(1, "BEST4P").goTo(f.shownRec);
        }
        SCATTER(f.aEditControls);
        f.aData1 = SATZGET(table::areas().selected(), areaTable(1, "BEST4P").recNo());
    }
    if (gui::Part* number = f.childFromName(ID_SLE_PRIMKEY)) gui::setFocus(number);
}

// The keys of the form's own commands (the keys that press its buttons included).
const std::vector<int>& formCommandKeys() {
    using namespace term::gkey;
    static const std::vector<int> keys{Alt + fn(7), alt('S'), alt('N'), Shift + PgUp, PgUp, PgDn, Shift + PgDn, Esc, fn(10),
                                       alt('E'), alt('K'), alt('V'), alt('H'), alt('F'), alt('P'), alt('O'), alt('R'),
                                       Ctrl + fn(12), Ctrl + Shift + Left, Ctrl + Shift + Right, Ctrl + Shift + Down,
                                       Ctrl + fn(11), Ctrl + Shift + Up, ctrl('A'), ctrl('F'), ctrl('G'), ctrl('K'),
                                       ctrl('S'), fn(1), Ctrl + Delete, kCtrlShiftEnd, Ctrl + Shift + Home, kAltSharpS};
    return keys;
}

bool isFormCommand(int k) {
    const std::vector<int>& keys = formCommandKeys();
    return std::find(keys.begin(), keys.end(), k) != keys.end();
}

// In the history view: the four record keys, the way out (Esc, F10), the key that does nothing
// and the view's own key, which says that the view is on.
bool allowedInHistory(int k) {
    using namespace term::gkey;
    return k == Shift + PgUp || k == PgUp || k == PgDn || k == Shift + PgDn || k == Esc || k == fn(10) ||
           k == Ctrl + Shift + Down || k == Ctrl + Shift + Left;
}

// The quit question's answer means "stay": Cancel, or No while NurWindows exists.
bool staysOpen(int answer) { return answer == gui::mb::ResCancel || (answer == gui::mb::ResNo && vars::exists("NurWindows")); }

}  // namespace

void runLoop(CaseForm& f) {
    using namespace term::gkey;
    // The form's own keys act through this loop alone, once per press: Alt+N presses "~Neu"
    // here, and the key handed on to its control afterwards does not wake the button's access
    // letter a second time. The other buttons' letters (Alt+T, Alt+I, Alt+L, Alt+M) stay Qt's.
    gui::claimKeys(*f.oDlg, formCommandKeys());
    for (;;) {
        gui::Event e = gui::nextEvent();
        if (e.code == gui::ev::Close) {
            // The close that the quit question's No posts ends the form without asking again.
            if (!e.mp1.isNil()) return;
            // "Nein" has posted the close that ends the form, taken on the next pass: the form is
            // closed once, and a save given up there finds no second close waiting.
            const int answer = APPQUIT(f);
            if (staysOpen(answer) || answer == gui::mb::ResNo) continue;
            gui::dispatch(e);
            return;
        }
        if (e.isKey()) {
            const int k = e.key();
            gui::Part* target = gui::targetOf(e);
            // While the change log's copy stands in work area 1 only the record keys and the
            // way out act; every other command would work on the copy.
            if (f.history && isFormCommand(k) && !allowedInHistory(k)) {
                refusedInHistory(f);
                continue;
            }
            // A command that is not one of the form's record commands leaves the work areas as
            // it found them, whatever the routines it starts move.
            expr::AreaKeeper keep(k != Ctrl + Shift + Left);
            // A key whose routine's step gave up is told here, where it was pressed, as a
            // window's dispatch tells a button's: the form stays open with what was typed.
            try {
                if (k == Alt + fn(7)) releaseOccupancy(f);
                else if (k == alt('S')) {
                    if (gui::PushButton* b = f.button("~Such")) gui::setFocus(b);
                    press(f, "~Such");
                } else if (k == alt('N')) press(f, "~Neu");
                else if (k == Shift + PgUp) press(f, "|<<");
                else if (k == PgUp) press(f, "<");
                else if (k == PgDn) press(f, ">");
                else if (k == Shift + PgDn) press(f, ">>|");
                else if (k == Esc || k == fn(10)) {
                    if (staysOpen(APPQUIT(f))) continue;
                } else if (k == alt('E')) press(f, "~EHE", true);
                else if (k == alt('K')) press(f, "~Kennz:", true);
                else if (k == alt('V')) press(f, "~Vers", true);
                else if (k == alt('H')) press(f, "Rec~h", true);
                else if (k == alt('F')) press(f, "Au~fst", true);
                else if (k == alt('P')) press(f, "Sta~pel", true);
                else if (k == alt('O')) press(f, "K~ont", true);
                else if (k == alt('R')) statisticsPage(f, target);
                else if (k == Ctrl + fn(12)) remoteDeletion(f, target);
                else if (k == Ctrl + Shift + Left) historyView(f);
                else if (k == Ctrl + Shift + Right) notesComparison(f, target);
                else if (k == Ctrl + Shift + Down) {
                    // Matches and does nothing beyond being handed on.
                } else if (k == Ctrl + fn(11) || k == Ctrl + Shift + Up) wholeCaseTransfer(f);
                else if (k == ctrl('A')) formColourKey(f);
                else if (k == ctrl('F')) focusColourKey(target);
                else if (k == ctrl('G')) fontSizeKey(f, +1);
                else if (k == ctrl('K')) fontSizeKey(f, -1);
                else if (k == ctrl('S')) swapFacesKey(f);
                else if (k == fn(1)) helpText(f, target);
                else if (k == Ctrl + Delete) deleteCase(f);
                else if (k == kCtrlShiftEnd) {
                    // Renumbering changes the case: not one another workstation holds.
                    if (!refusedChange(f, nullptr))
                        if (gui::Part* number = f.childFromName(ID_SLE_PRIMKEY)) {
                            // Noted before the record can take its new number: a kill on the way is
                            // decided at the next start from the record (exchange/ownstamps.h).
                            // The number the other offices know is the snapshot's.
                            const double known = f.aData1.isArray() && f.aData1.arrayLen() >= 1 ? f.aData1.at(1).numOr(0) : 0;
                            exchange::noteRenumberingUnderway(exchange::trackedTableOfArea(1, f.cV), known,
                                                              areaTable(1, "BEST4P").recNo());
                            number->enable();
                        }
                } else if (k == Ctrl + Shift + Home) duplicateList();
                else if (k == kAltSharpS) fieldNames(f);
            } catch (const RuntimeError& err) {
                if (!toldAsOutcome(err)) throw;
            }
        }
        gui::dispatch(e);
    }
}

void trackChange(CaseForm& f) {
    table::Table& t = areaTable(1, "BEST4P");
    Value before = f.aData1.isArray() ? Value::array(*f.aData1.arr()) : f.aData1;
    const int stern = t.fieldPos("STERN");
    if (stern > 0 && before.isArray() && std::size_t(stern) <= before.arrayLen()) before.at(std::size_t(stern)) = t.get(stern);
    // A case renumbered in the form (Ctrl+Shift+End) no longer stands under its old number: the
    // other offices get the old number's deletion and the case whole under the new one.
    const double was = before.isArray() && before.arrayLen() >= 1 ? before.at(1).numOr(0) : 0;
    const double now = t.get(1).numOr(0);
    if (was > 0 && now > 0 && was != now && !orderNumberTaken(was) && trackRenumbering(1, t.recNo(), before, f.cV))
        return;
    // Not renumbered after all: the note of a renumbering underway goes (a renumbering takes it
    // off once its stamps are entered; one that failed keeps it for the next start).
    if (was > 0 && was == now) exchange::endRenumberingUnderway(exchange::trackedTableOfArea(1, f.cV), strZero(was, 7, 0));
    TRCKNG(1, t.recNo(), before, f.cV);
}

bool storeAndTrack(CaseForm& f, const std::function<void()>& write) {
    // Back on the form's record, wherever a routine left work area 1, and under its lock: had
    // before the step begins (its box waits for a holder while nothing is held) and given back
    // when the store ends, however it ends; a lock held already is kept as it is, so that what
    // waits in the record (the statistics page's answers) is written inside the step.
    if (!toShownCase(f)) return false;
    table::Table& t = areaTable(1, "BEST4P");
    data::StepHold hold;
    lockShownForStep(f, hold);
    if (readOnlyCase(f)) return false;
    // Checked under the lock, and said before the step begins.
    ShownStore store(f);
    if (!store.ok()) return false;
    auto step = exchange::beginRecordSave(1, f.cV);
    write();
    t.commit();
    trackChange(f);
    step->commit();
    f.aData1 = SATZGET(1, t.recNo());
    return true;
}

bool saveOnLeaving(CaseForm& f, bool endingProgram) {
    // Out of the history view the case table is back in work area 1; nothing the view showed
    // is written into it.
    const bool fromHistory = f.history.has_value();
    endHistoryView(f);
    // The form's own record, wherever a routine left work area 1.
    toShownCase(f);
    table::Table& t = areaTable(1, "BEST4P");
    // The case is saved under the record lock, taken for the save's step (given back with it,
    // however it ends); this workstation's occupancy marker goes. The marker of a workstation that
    // holds the case stays: a viewer that closes must not mark the case free for a third one to
    // edit beside the holder.
    data::StepHold hold;
    lockShownForStep(f, hold);
    // A case another workstation holds was shown read-only: its controls are not written back
    // over what that workstation saves. A record no longer the case shown is told before the step.
    std::optional<ShownStore> store;
    if (!fromHistory && !readOnlyCase(f)) store.emplace(f);
    const bool readOnly = !store || !store->ok();
    const std::string number = str(t.get("AUFTRNR").numOr(0), 6, 0);
    // The record's write and its save for the other offices are one write step: a kill leaves the
    // case as it was with nothing sent, or stored and sent. Given up (the case's transfer table
    // held elsewhere past the bound), the step is taken back whole - the marker stands again as
    // this workstation's, the lock goes with the hold - and the form stays with what was typed.
    return data::stepOrTell(
        [&] {
            auto step = exchange::beginRecordSave(1, f.cV);
            clearOwnMarker(t);
            if (!readOnly) GATHER(f.aEditControls);
            vars::set("cPubAuf", Value(number));
            storeFormSettings(number);
            table::areas().select(1);
            t.commit();
            // Nothing of this workstation went into a case another one holds: what changed there
            // is the holder's change, which the holder records.
            if (!readOnly) trackChange(f);
            step->commit();
        },
        "Der Auftrag " + allTrim(number) + " wurde nicht gespeichert",
        endingProgram ? "Das Programm wurde nicht beendet; die Maske bleibt mit allem Eingegebenen geöffnet."
                      : "Die Maske bleibt mit allem Eingegebenen geöffnet.");
}

bool close(CaseForm& f) {
    // The window goes only once its save has ended: a save given up leaves the form as it was.
    if (!saveOnLeaving(f, false)) return false;
    table::Table& t = areaTable(1, "BEST4P");
    vars::set("nAufSperre", Value(0));
    // F9 types the order number in the text-mode screens; the next form opens on it.
    __SETFUNCTION(9, str(t.get("AUFTRNR").numOr(0), 6, 0));

    f.oDlg->setModalState(1);
    f.area->cargo = Value();  // the drawing area no longer points back to its window
    gui::claimKeys(*f.oDlg, {});
    f.oDlg->destroy();
    table::areas().select(1);
    t.commit();
    t.unlockAll();
    if (currentForm() == &f) setCurrentForm(nullptr);
    if (auto focus = f.savedFocus.lock(); focus && focus->isCreated()) gui::setFocus(focus.get());
    qvrx::settings::setDateFormat(qvrx::settings::century() ? "dd.mm.yyyy" : "dd.mm.yy");
    return true;
}

}  // namespace caseform

void BEST4P(const std::string& cTitle, const std::string&) {
    RoutineFrame frame("BEST4P");
    const gui::Size desktop = gui::desktop().currentSize();
    CaseForm f(caseform::Layout(desktop.w, desktop.h));
    PrivateScope scope;
    caseform::open(f, cTitle, scope);
    caseform::enterCase(f);
    f.oDlg->setTitle(f.oDlg->title);
    if (f.noCase && f.button("~Neu")) gui::setFocus(f.button("~Neu"));
    else if (!f.frames.empty()) gui::setFocus(f.frames.front().get());
    // The form runs until it closes with its save ended; a save given up there brings the clerk
    // back into it with what was typed.
    do {
        try {
            caseform::runLoop(f);
        } catch (...) {
            caseform::endHistoryView(f);
            caseform::setCurrentForm(nullptr);
            if (f.oDlg && f.oDlg->isCreated()) {
                f.oDlg->setModalState(1);
                f.area->cargo = Value();
                f.oDlg->destroy();
            }
            throw;
        }
    } while (!caseform::close(f));
}

std::string NOTI(const Value& aList) {
    std::string text = " ";
    if (!aList.isArray()) return text;
    for (std::size_t i = 1; i <= aList.arrayLen(); ++i) {
        const Value& e = aList.at(i);
        text += "\r\n" + (e.isNumber() ? str(e.numInfo()) : displayText(e));
    }
    return text;
}

bool NO(gui::Part& mle) {
    auto* m = dynamic_cast<gui::Mle*>(&mle);
    table::Table& t = areaTable(1, "NO");
    t.put("NOTIZ", Value(m ? m->editBuffer() : std::string()));
    return true;
}

void registerCaseRoutines() {
    routines::add("BEST4P", [](Args& a) {
        BEST4P(a[0].strOr(), a[1].strOr());
        return Value();
    }, {1, 2});
    routines::add("NOTI", [](Args& a) { return Value(NOTI(a[0])); }, {1, 1, 'C'});
    registerNavigationRoutines();
    routines::add("NO", [](Args& a) {
        if (!a[0].isObject()) return Value(false);
        auto* p = dynamic_cast<gui::Part*>(a[0].object().get());
        return Value(p ? NO(*p) : false);
    }, {1, 1, 'L'});
}

}  // namespace qvrx
