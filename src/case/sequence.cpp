// The buttons of the case form and the frame every one of them runs its action in: lock the
// shown case, write the entries back, commit, record the change for the other offices, unlock;
// then the action; then bring the form back in line with the record. The variants leave steps
// out (never reorder them):
//
//   A  search and mourning prints   no new snapshot (the search takes its own)
//   B  new case                     commit and unlock again after the action, no focus restore
//   C  navigation                   the move releases the lock; background also by nTracking
//   D  sub-dialog                   no unlock, no reload: the record stays locked; the snapshot
//                                   moves to the stored case (the save is recorded before the
//                                   dialog, which records its own store)
//   E  editor                       full, without background
//   F  editor without snapshot      the editor's change to the case counts with the next save
//   G  letter                       only the current record's lock released after the action
//   H  letter, all locks            as G, every lock released
//
// A case another workstation holds, or one that was deleted, is shown read-only: its entries
// are neither written back nor recorded, so a viewer never overwrites the holder's change.
//
// The frame works on the form's own record: it goes back there first, wherever a routine left
// work area 1, and writes the entries only while that record is still the case shown. The action
// of a record command (search, new, the record buttons) moves the form to another record on
// purpose; every other action borrows the work areas and leaves them as it found them.
#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "case/form.h"
#include "case/navigation.h"
#include "exchange/snapshot.h"
#include "exchange/tfiles.h"
#include "exchange/tracking.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/fieldaccess.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/gui/app.h"
#include "platform/gui/msgbox.h"
#include "platform/os/files.h"
#include "platform/table/writestep.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "data/opener.h"
#include "data/stephold.h"
#include "ui/dialog.h"
#include "ui/helpers.h"

namespace qvrx::caseform {

namespace {

StepRecorder& recorder() {
    static StepRecorder r;
    return r;
}

// The steps of each variant, in order: 1 lock, 2 save the focus, 3 write back, 4 commit,
// 5 track, 6 unlock, 7 action, 8 focus to the drawing area, u/r unlock all / current after the
// action, 10 reload, 11 snapshot (s: of the stored case, without a reload), c/k background (by the kind / also by nTracking), 13 enable
// the button, T the title of the history view, 14 focus back.
std::string_view stepsOf(Variant v) {
    switch (v) {
        case Variant::A: return "1 2 3 4 5 6 7 10 c 13 14";
        case Variant::B: return "1 3 4 5 6 7 4 6 10 c 13";
        case Variant::C: return "1 2 3 4 5 7 10 11 k 13 14";
        case Variant::CTitle: return "1 2 3 4 5 7 10 11 k 13 T 14";
        case Variant::D: return "1 3 4 5 s 7 13";
        case Variant::E: return "1 2 3 4 5 6 7 8 u 10 11 13 14";
        case Variant::F: return "1 2 3 4 5 6 7 8 u 10 13 14";
        case Variant::G: return "1 2 3 4 5 6 7 r 10 11 13 14";
        case Variant::H: return "1 2 3 4 5 6 7 u 10 11 13 14";
    }
    return "";
}

gui::Part* partOf(const Value& v) { return v.isObject() ? dynamic_cast<gui::Part*>(v.object().get()) : nullptr; }

// In the history view the title shows when, by whom and where the shown state was saved.
void historyTitle(CaseForm& f, table::Table& t) {
    if (t.fieldPos("TTDATUM") == 0) return;
    f.oDlg->setTitle(padR(f.oDlg->title, 70) + (t.get("TTDATUM").isDate() ? dtoc(t.get("TTDATUM").date()) : std::string()) + "-" + rTrim(t.get("USERNAME").strOr()) + "-" +
                     rTrim(t.get("PCNAME").strOr()) + "-" + t.get("PCART").strOr());
}

}  // namespace

StepRecorder setStepRecorder(StepRecorder r) {
    StepRecorder previous = std::move(recorder());
    recorder() = std::move(r);
    return previous;
}

void recordStep(const std::string& step) {
    if (recorder()) recorder()(step);
}

void saveAndAct(CaseForm& f, Variant v, gui::Part* pressed, const std::function<void()>& action,
                bool recordCommand) {
    // In the history view only the record buttons move through the copy; every other button
    // would act on the copy's record.
    if (f.history && v != Variant::C && v != Variant::CTitle) {
        refusedInHistory(f);
        if (pressed) pressed->enable();
        return;
    }
    auto& wa = table::areas();
    // The frame works on the form's record, wherever a routine left work area 1.
    toShownCase(f);
    table::Table& t = areaTable(1, "BEST4P");
    const bool movesRecord = recordCommand || v == Variant::B || v == Variant::C || v == Variant::CTitle;
    gui::Part* focusKept = nullptr;
    const std::string steps(stepsOf(v));
    std::size_t pos = 0;
    // The case's lock is taken for the save's step: a give-up inside the step, or an error before
    // its commit, gives it back with the step. Once the save has committed the variant decides how
    // long it lasts, as ever (the unlocks of its steps, or kept for a sub-dialog).
    data::StepHold hold;
    std::unique_ptr<table::WriteStep> save;
    // The entries are written into the form's record only while it is the case shown; a record
    // gone or renumbered elsewhere is told before the step begins, and nothing is written.
    std::optional<ShownStore> store;
    while (pos < steps.size()) {
        const std::size_t end = std::min(steps.find(' ', pos), steps.size());
        const std::string step = steps.substr(pos, end - pos);
        pos = end + 1;
        // Writing the entries back, the commit and the save for the other offices are one write
        // step: a kill leaves the case as it was with nothing sent, or stored and sent. It ends
        // before anything else (the action runs outside it).
        if (step == "3" || step == "4" || step == "5") {
            if (!save) {
                if (!readOnlyCase(f)) store.emplace(f);
                save = exchange::beginRecordSave(1, f.cV);
            }
        } else if (save) {
            save->commit();
            save.reset();
            store.reset();
            hold.keepLocks();
        }
        if (step == "1") {
            lockShownForStep(f, hold);
            recordStep("lock");
        } else if (step == "2") {
            focusKept = partOf(vars::get("oFocSle"));
        } else if (step == "3") {
            if (!store || !store->ok()) continue;
            GATHER(f.aEditControls);
            recordStep("gather");
        } else if (step == "4") {
            wa.table(1)->commit();
            recordStep("commit");
        } else if (step == "5") {
            if (!store || !store->ok()) continue;
            trackChange(f);
            recordStep("track");
        } else if (step == "6") {
            t.unlock(t.recNo());
            recordStep("unlock");
        } else if (step == "7") {
            recordStep("action");
            if (movesRecord) {
                // A record command: the form shows and writes the record it moved to.
                action();
                takeShownRecord(f);
            } else {
                // Any other routine borrows the work areas and leaves them as it found them.
                expr::AreaKeeper keep;
                action();
            }
        } else if (step == "8") {
            gui::setFocus(f.area);
            recordStep("focus-area");
        } else if (step == "u") {
            t.unlockAll();
            recordStep("unlock-all");
        } else if (step == "r") {
            t.unlock(t.recNo());
            recordStep("unlock-current");
        } else if (step == "10") {
            SCATTER(f.aEditControls);
            recordStep("scatter");
        } else if (step == "s") {
            f.aData1 = SATZGET(1, t.recNo());
            recordStep("snapshot");
        } else if (step == "11") {
            f.aData1 = SATZGET(wa.selected(), t.recNo());
            recordStep("snapshot");
        } else if (step == "c" || step == "k") {
            const bool preNeed = f.cV == "V" || (step == "k" && ui_detail::numberVar("nTracking", 1) == 0);
            const double background = preNeed ? f.nBSFarbe : ui_detail::numberVar("nBGFarbe", gui::clr::White);
            f.area->setPresParam({{gui::pp::Background, Value(background)}});
        } else if (step == "13") {
            if (pressed) pressed->enable();
        } else if (step == "T") {
            historyTitle(f, t);
            recordStep("title");
        } else if (step == "14") {
            gui::setFocus(f.oDlg.get());
            if (focusKept && focusKept->isCreated()) gui::setFocus(focusKept);
            vars::set("oFocSle", focusKept ? Value(ObjectRef(focusKept->shared_from_this())) : Value());
        }
    }
}

namespace {

using Action = std::function<void(CaseForm&)>;

table::Table& shown() { return areaTable(1, "BEST4P"); }
Value field(const char* name) { return shown().get(name); }
Value six() { return Value(str(field("AUFTRNR").numOr(0), 6, 0)); }
Value windowOf(CaseForm& f) { return Value(ObjectRef(f.oDlg)); }
Action editor(const char* routine) {
    return [routine](CaseForm& f) { routines::call(routine, {windowOf(f)}); };
}
Action orderEditor(const char* routine) {
    return [routine](CaseForm& f) { routines::call(routine, {six(), windowOf(f)}); };
}
// The client as the letters address it: salutation, first name and surname, street, town.
std::vector<Value> client(bool trimSurname) {
    const std::string surname = field("ANSP_NAME").strOr();
    return {field("ANSP_ANR"), Value(rTrim(field("ANSP_VNAME").strOr()) + " " + (trimSurname ? rTrim(surname) : surname)),
            field("ANSP_STR"), field("ANSP_ORT")};
}
Action writerLetter(const char* file) {
    return [file](CaseForm&) {
        auto args = client(false);
        args.push_back(Value(file));
        routines::call("WRITERBRIEF", args);
    };
}

struct BlockButton {
    const char* caption;
    int x;
    int row;
    int width;
    Variant variant;
    Action action;
    const char* needs = nullptr;  // template list file the button needs, under the data directory
};

// The block's buttons take their column's whole width, so that their captions stand whole in
// the label font of the smallest desktop.
constexpr int kBlockWidth = 50;

const std::vector<BlockButton>& actionBlock() {
    static const std::vector<BlockButton> b{
        {"TFM", 430, 17, kBlockWidth, Variant::F,
         [](CaseForm& f) {
             RUNDOSWIN(f.oDlg.get(), "DrFirma", Value::array(ArrayData{Value(0), Value(0)}),
                       Value::array(ArrayData{Value(0), Value(0)}), "Todesfallmeldung ans Versorgungsamt", {six()});
         }},
        {"KK", 480, 17, kBlockWidth, Variant::H, [](CaseForm&) { routines::call("KKBRIEF", {Value(true)}); }},
        {"Guth.AZA", 530, 17, kBlockWidth, Variant::G,
         [](CaseForm& f) {
             routines::call("HTML_BRIEF", {Value("dummy.abr"), Value("QVR_GhAusz.png")});
             writerLetter("Guthaben.txt")(f);
         }},
        {"A-Konto", 580, 17, kBlockWidth, Variant::G, writerLetter("ErinnA-Kto.txt")},
        {"Stap-V", 630, 17, kBlockWidth, Variant::E, editor("STAPELVEINGABE")},
        {"Kuvert", 680, 17, kBlockWidth, Variant::G, [](CaseForm&) { routines::call("KUVERTDRUCK", {Value("j")}); }},
        {"KuvKl", 730, 17, kBlockWidth, Variant::G, [](CaseForm&) { routines::call("KUVERTDRUCK", {Value("k")}); }},
        {"~Brief", 430, 18, kBlockWidth, Variant::F,
         [](CaseForm&) {
             std::vector<Value> args{Value(true)};
             for (Value& v : client(true)) args.push_back(v);
             routines::call("ADRESSBRIEF", args);
         }},
        {"~Term", 480, 18, kBlockWidth, Variant::E, editor("TERMINEINGABE")},
        {"GH-Mittlg", 530, 18, kBlockWidth, Variant::G, writerLetter("ErinnTF.txt")},
        {"Kuv.QVR", 580, 18, kBlockWidth, Variant::G,
         [](CaseForm&) { routines::call("KUVERTDRUCK", {Value("j"), Value(true)}); }},
        {"Ser~ie", 630, 18, kBlockWidth, Variant::E, editor("SERIENEINGABE")},
        {"~Leist", 680, 18, kBlockWidth, Variant::E, editor("ARTIKELEINGABE")},
        {"For~m", 730, 18, kBlockWidth, Variant::E, editor("FORMULARVERWALTUNG")},
        {"~Vers", 430, 19, kBlockWidth, Variant::F, orderEditor("VERSEINGABE")},
        {"Rec~h", 480, 19, kBlockWidth, Variant::E, orderEditor("RECH3EINGABE")},
        {"Au~fst", 530, 19, kBlockWidth, Variant::E, orderEditor("RECH5EINGABE")},
        // The block's one free place; the second of these two, where both are there, moves to the
        // free place of the navigation bar above (buildButtons).
        {"LO-Text", 580, 19, kBlockWidth, Variant::G,
         [](CaseForm& f) { routines::call("INDITEXT", {windowOf(f), Value("F\\")}); }, "F\\inditext.txt"},
        {"LO-Form", 580, 19, kBlockWidth, Variant::G,
         [](CaseForm& f) { routines::call("INDITEXT_2", {windowOf(f), Value("F\\")}); }, "F\\inditextF.txt"},
        {"Sta~pel", 630, 19, kBlockWidth, Variant::E, editor("STAPELEINGABE")},
        {"Adr", 680, 19, kBlockWidth, Variant::E, editor("ADRESSEINGABE")},
        {"K~ont", 730, 19, kBlockWidth, Variant::E, orderEditor("AUFTRKONTROLLE")},
    };
    return b;
}

// "~Neu" and the block's editors of master data and of batches work without a case; every other
// button acts on the shown case (its order number, its client) and has nothing to act on while
// the table holds no case.
bool needsCase(std::string_view caption) {
    static const std::string_view free[] = {"~Neu", "Stap-V", "~Term", "Ser~ie", "~Leist", "For~m", "Sta~pel", "Adr"};
    return std::find(std::begin(free), std::end(free), caption) == std::end(free);
}

gui::PushButton& addButton(CaseForm& f, const std::string& caption, const Box& box, Variant v, Action action,
                           bool inABut, bool recordCommand = false) {
    gui::PartArgs a;
    a.parent = f.area;
    a.pos = pointOf(box);
    a.size = sizeOf(box);
    auto b = gui::make<gui::PushButton>(a, Value(caption));
    b->create();
    CaseForm* form = &f;
    const bool caseBound = inABut && needsCase(caption);
    b->setSlot(gui::SlotKind::Activate, [form, v, action, caseBound, recordCommand](const Value&, const Value&,
                                                                                     gui::Part& self) {
        if (caseBound && form->noCase) {
            gui::msgBox(kNoCaseForCommand);
            self.enable();
            return;
        }
        saveAndAct(*form, v, &self, [&] { action(*form); }, recordCommand);
    });
    if (inABut) f.buttons.push_back(b);
    if (!f.byCaption.count(caption)) f.byCaption[caption] = b.get();
    return *b;
}

void search(CaseForm& f) {
    Value data = f.aData1;
    SUCHEN(f.oDlg.get(), data, f.layout.nXmod(), 2.0 * f.layout.nYmod());
    f.aData1 = data;
}

// Half the layout constant of 40, made horizontal: the small buttons' width and step.
double half40(const Layout& l) { return l.k(40) / 2.0 * l.aspect(); }

}  // namespace

void buildNavigationBar(CaseForm& f) {
    const Layout& l = f.layout;
    auto at = [&](int x) { return Box{l.across({x}), double(l.row(0)), l.across({40}), double(l.k(20))}; };
    addButton(f, "~Such", at(200), Variant::A, search, false, true);
    addButton(f, "~Neu", at(430), Variant::B, [](CaseForm& form) {
        Value data = form.aData1;
        const std::uint32_t shownBefore = areaTable(1, "BEST4P").recNo();
        NEUVB(form.oDlg.get(), data, form.layout.nXmod(), form.layout.nYmod());
        const bool madeCase = areaTable(1, "BEST4P").recNo() != shownBefore;
        form.aData1 = data;
        // The entries show the case now current at once: an entry that loses the focus while
        // the statistics page opens writes into that case, and must not carry the old case's
        // text (or its number) into a new one.
        SCATTER(form.aEditControls);
        // Left without a new case, the page belongs to the case shown: one this workstation may
        // not change (held at another, deleted, none at all) shows its page to be read only.
        routines::call("RADIO", {Value(), Value(!madeCase && readOnlyCase(form))});
    }, true);
    addButton(f, "|<<", at(480), Variant::C, [](CaseForm&) { ZUMANFANG(); }, false);
    addButton(f, "<", at(530), Variant::CTitle, [](CaseForm&) { ZURUECK(); }, false);
    addButton(f, ">", at(630), Variant::CTitle, [](CaseForm&) { VORWAERTS(); }, false);
    addButton(f, ">>|", at(680), Variant::C, [](CaseForm&) { ZUMENDE(); }, false);
    // "Ende" saves nothing itself: it leads to the quit question of the form's loop.
    gui::PartArgs a;
    a.parent = f.area;
    a.pos = pointOf(at(730));
    a.size = sizeOf(at(730));
    auto end = gui::make<gui::PushButton>(a, Value("Ende"));
    end->create();
    CaseForm* form = &f;
    end->setSlot(gui::SlotKind::Activate, [form](const Value&, const Value&, gui::Part&) {
        gui::postEvent(gui::ev::Close, {}, {}, form->oDlg.get());
    });
    f.byCaption["Ende"] = end.get();
}

void buildButtons(CaseForm& f) {
    const Layout& l = f.layout;
    const double h = l.k(20);
    std::vector<std::pair<int, int>> taken;
    for (const BlockButton& b : actionBlock()) {
        if (b.needs && !os::exists(exchange::dataDirectory() + b.needs)) continue;
        // A place already taken: the navigation bar's free place at the same x.
        const int row = std::find(taken.begin(), taken.end(), std::pair{b.x, b.row}) == taken.end() ? b.row : 0;
        taken.emplace_back(b.x, b.row);
        addButton(f, b.caption, Box{l.across({b.x}), double(l.row(row)), l.across({b.width}), h}, b.variant, b.action,
                  true);
    }

    // The status row.
    gui::PartArgs label;
    label.parent = f.area;
    label.pos = pointOf(Box{l.across({430}), double(l.row(20)), l.across({50}), h});
    label.size = sizeOf(Box{l.across({430}), double(l.row(20)), l.across({50}), h});
    gui::make<gui::Static>(label, gui::stype::Text, std::string("Status:"), gui::opt::Right | gui::opt::VCenter)->create();
    addStatusEntry(f, Box{l.across({490}), double(l.row(20)), l.across({170, 120}), h});

    // The search buttons stand on the labels of the rows they search by; never disabled.
    const double small = half40(l);
    struct Spot {
        const char* caption;
        double x;
        int row;
    };
    for (const Spot& s : {Spot{"V", l.across({kPlainFive}), 2}, Spot{"S", l.across({kPlainFive}), 5},
                          Spot{"A", l.across({250}), 1}, Spot{"F", l.across({250}), 0}}) {
        gui::PushButton& b = addButton(f, s.caption, Box{s.x, double(l.row(s.row)), small, h}, Variant::A,
                                       [](CaseForm& form) { search(form); }, false);
        // The search reads which of these buttons was pressed from the focus.
        b.setSlot(gui::SlotKind::Activate, [form = &f](const Value&, const Value&, gui::Part& self) {
            gui::setFocus(&self);
            saveAndAct(*form, Variant::A, &self, [&] { search(*form); }, true);
        });
        f.searchButtons.push_back(b.shared_from_this());
    }

    // The mourning prints at the lower left.
    const double five = l.across({kPlainFive});
    for (const auto& [kind, x, row] : {std::tuple{"KK", five, 19}, {"TK", l.across({200}), 19},
                                       {"DK", l.k(200) * l.aspect() + small, 19}, {"ZA", five, 20},
                                       {"ZD", five + small, 20}}) {
        const std::string k = kind;
        // "KK" of the coffee cards shares its caption with the cost letter of the action block.
        gui::PushButton& b = addButton(f, k, Box{x, double(l.row(row)), small, h}, Variant::A,
                                       [k](CaseForm&) { routines::call("TRAUERBRIEF", {Value(k)}); }, true);
        if (k == "KK") f.byCaption["KK-Trauer"] = &b;
    }
}

}  // namespace qvrx::caseform
