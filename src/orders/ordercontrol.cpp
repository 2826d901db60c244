#include "data/stepwait.h"
#include "orders/ordercontrol.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "data/envelopeset.h"
#include "data/install.h"
#include "data/opener.h"
#include "data/stephold.h"
#include "orders/accountstatement.h"
#include "masterdata/browsedialog.h"
#include "orders/notehistory.h"
#include "exchange/tracking.h"
#include "output/jobstate.h"
#include "output/printjob.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/core/transform.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/gui/app.h"
#include "platform/gui/browse.h"
#include "platform/gui/controls.h"
#include "platform/gui/msgbox.h"
#include "platform/gui/ownkeys.h"
#include "platform/gui/style.h"
#include "platform/print/fonts.h"
#include "platform/os/files.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/table/writestep.h"
#include "platform/term/input.h"
#include "ui/dialog.h"
#include "ui/helpers.h"
#include "ui/modal.h"

namespace qvrx {

namespace gk = term::gkey;

namespace {

constexpr const char* kTitle = "Kontroll-Übersicht für einzelnen Auftrag";
constexpr const char* kStatementFont = "8.Courier";

Value partValue(gui::Part* p) { return p ? Value(ObjectRef(p->shared_from_this())) : Value(); }

table::Table& cases() { return areaTable(1, "AUFTRKONTROLLE"); }

std::string orderKey() { return str(cases().get("AUFTRNR").numOr(0), 6, 0); }

// A column computed from two name fields: "NAME, VORNAME".
Value namePair(const char* a, const char* b) {
    return Value(makeBlock([a, b](std::span<Value>) -> Value {
        table::Table& t = cases();
        return Value(rTrim(t.get(a).strOr()) + ", " + rTrim(t.get(b).strOr()));
    }));
}

std::vector<gui::FieldDef> columns() {
    auto plain = [](const char* name, int width, const char* heading, bool editable = false) {
        return gui::FieldDef{.name = name, .width = width, .heading = heading, .readOnly = !editable};
    };
    // The status and the dates of the invoice and the dunning are what the control is opened
    // for: they are to be in sight without scrolling.
    auto essential = [&plain](const char* name, int width, const char* heading, bool editable = false) {
        gui::FieldDef f = plain(name, width, heading, editable);
        f.essential = true;
        return f;
    };
    return {
        plain("AUFTRNR", 5, "Auftrag"),
        plain("BERATER", 3, "Ber."),
        gui::FieldDef{.readBlock = namePair("NAME", "VORNAME"), .width = 15, .heading = "Verstorbener", .readOnly = true},
        plain("GESTORBEN", 8, "Sterbe-Datum"),
        gui::FieldDef{.readBlock = namePair("ANSP_NAME", "ANSP_VNAME"), .width = 15, .heading = "Ansprechpartner",
                      .readOnly = true},
        plain("ANSP_TELP", 8, "Telefon"),
        essential("STATUSTEXT", 20, "Status", true),
        essential("RECH_DAT", 8, "Rechnungs-Datum"),
        essential("ABR_DATUM", 8, "Abrechnungs-Datum"),
        essential("ERINN_DAT", 8, "Erinnerungs-Datum"),
        essential("MAHN1_DAT", 8, "Mahnung1-Datum"),
        essential("MAHN2_DAT", 8, "Mahnung2-Datum"),
        essential("MAHN3_DAT", 8, "Mahnung3-Datum", true),
        gui::FieldDef{.name = "NOTIZ", .width = 40, .heading = "Notiz"},
    };
}

// The case form's list of buttons that entering a held case disables (none without a form).
void joinButtonList(const std::vector<gui::Part*>& buttons) {
    if (!vars::exists("aButK") || !vars::get("aButK").isArray()) return;
    ArrayData& list = *vars::get("aButK").arr();
    for (gui::Part* b : buttons) list.push_back(partValue(b));
}

void leaveButtonList(const std::vector<gui::Part*>& buttons) {
    if (!vars::exists("aButK") || !vars::get("aButK").isArray()) return;
    ArrayData& list = *vars::get("aButK").arr();
    std::erase_if(list, [&](const Value& v) {
        if (!v.isObject()) return false;
        gui::Part* p = gui::Part::fromObject(v.object().get());
        return std::find(buttons.begin(), buttons.end(), p) != buttons.end();
    });
}

bool enterCurrentCase() { return routines::call("REIN_IN_AUFTRAG", {Value(true)}).logicalOr(false); }
void leaveCurrentCase() { routines::call("RAUS_AUS_AUFTRAG", {Value(true)}); }

class OrderControl {
public:
    // `opened`: the order key of the variant with the note comparison of a branch.
    explicit OrderControl(gui::Part* owner, std::optional<std::string> opened = std::nullopt)
        : owner_(owner), opened_(std::move(opened)) {}
    bool run();
    // The variant with the branch: asks for the branch, opens its copy; false when it ends
    // before the window opens.
    bool runWithBranch();

private:
    gui::PartArgs at(int x, int y, int w, int h, gui::Part* parent) const { return gui::scaledArgs(parent, x, y, w, h); }
    void declareVariables();
    // Builds the window, runs its loop and closes it; true.
    bool showWindow();
    void build();
    void buildBranchColumn();
    // The room of the window shared out once the editor's rows are known.
    void shareTheRoom();
    void loop();
    // The branch variant's own keys (note history, editing and storing the note).
    void branchKey(int key);
    void bringBranchAlong();
    void close();
    gui::PushButton* button(const char* caption, int x, int w, std::function<void()> action);
    // Runs the record-change step when the editor stands on another record than before.
    void followRecord();
    // The way off the shown case: what was typed is asked about ("Änderungen speichern?") and,
    // when stored, recorded for the other offices. False when the case is not to be left.
    bool settleEdits();
    // Before a button that prints from the shown case or writes into it (the dunning letters, the
    // statements): what was typed is settled, asked about in the words of the action ("Vor dem
    // Öffnen der Mahnung speichern?", "Vor dem Drucken speichern?") and, when stored, recorded
    // for the other offices. False when the button is not to act.
    bool settleBeforeAction(ReadAction action = ReadAction::Print);
    void move(bool next);
    void printStatement(const char* envelope, const char* copies);
    // The case's fields as they stand.
    static Value recordState();
    // Records a change of the case stored since it was shown (the editor's status, third dunning
    // date or note), for the other offices.
    void trackEdit();

    gui::Part* owner_;
    std::optional<std::string> opened_;
    PrivateScope scope_;
    int previousArea_ = 1;
    std::shared_ptr<AKDialog> window_;
    std::shared_ptr<gui::Mle> statement_;
    std::shared_ptr<gui::Mle> note_;
    std::shared_ptr<gui::RecordEditor> editor_;
    std::vector<gui::Part*> actionButtons_;
    gui::PushButton* print_ = nullptr;
    std::weak_ptr<gui::Part> focusBefore_;
    Value recordChange_;
    std::uint32_t shownRecno_ = 0;
    Value shownState_;  // the case as it stood when it was shown or last recorded
    // The branch column.
    std::shared_ptr<gui::Static> branchLabel_;
    std::shared_ptr<gui::Sle> branchNumber_;
    std::shared_ptr<gui::Mle> branchNote_;
};

gui::PushButton* OrderControl::button(const char* caption, int x, int w, std::function<void()> action) {
    gui::PartArgs a = at(x, 2, w, 25, &editor_->controlArea());
    // x is a place on the window: the control area begins right of the editor's own buttons.
    // The area is as high as those buttons on every desktop; so are these.
    a.pos.x -= editor_->controlArea().currentPos().x;
    a.pos.y = 2;
    a.size.h = std::min(a.size.h, editor_->controlArea().currentSize().h - 4);
    auto b = gui::make<gui::PushButton>(a, Value(caption));
    b->create();
    b->setSlot(gui::SlotKind::Activate, [action = std::move(action)](const Value&, const Value&, gui::Part&) { action(); });
    return b.get();
}

void OrderControl::printStatement(const char* envelope, const char* copies) {
    const StatementDates d = statementDates();
    routines::call("RECHDR2UNI", {Value(opened_ ? *opened_ : orderKey()), Value("K"), Value(d.date), Value(d.payDate), Value(d.discountDate),
                                  Value(envelope), Value("0"), Value(copies), Value(false), Value(true)});
}

void OrderControl::declareVariables() {
    // The variables the statement, the change routine and the called dialogs see.
    scope_.declare("oCB");
    scope_.declare("oMle");
    scope_.declare("oMle1");
    scope_.declare("aEditControls", Value::array());
    scope_.declare("cString", Value(std::string()));
    scope_.declare("CRLF", Value(std::string("\r\n")));
    for (const char* sum : {"nVSum", "nASum", "nGSum", "nSumme", "nSummeI", "nSummeII"}) scope_.declare(sum, Value(0.0));
    scope_.declare("cAufP", Value(opened_ ? *opened_ : std::string()));
    scope_.declare("oPbDruckM");
    scope_.declare("oFocus");
    if (opened_) {
        scope_.declare("cStickDir", Value(std::string()));
        scope_.declare("aPrompt", Value::array({Value("Filial-Kürzel"), Value(""), Value(""), Value(""), Value(""),
                                                Value(""), Value("")}));
        scope_.declare("aJN", Value::array(ArrayData(7, Value(std::string()))));
        for (const char* name : {"cFil", "oGuiT", "oGuiF", "oMle2"}) scope_.declare(name);
    }
}

void OrderControl::build() {
    table::Table& t = cases();

    gui::PartArgs w;
    w.owner = owner_;
    w.pos = {5, int(30 * gui::scaleY())};
    w.size = {gui::sx(790), gui::sy(515)};
    w.visible = false;
    window_ = AKDIALOG(w);
    window_->taskList = true;
    window_->title = kTitle;
    window_->maxButton = false;
    window_->border = 10;
    window_->create();
    gui::DrawingArea& da = window_->drawingArea();
    da.setPresParam({{gui::pp::Background, Value(4)}});
    vars::set("oCB", partValue(&da));

    // The statement, built for the case the form stands on.
    statement_ = gui::make<gui::Mle>(at(5, 5, opened_ ? 380 : 550, 300, &da));
    // Each line of the statement on one row of the pane, as it is printed: wider lines scroll
    // sideways instead of breaking in two.
    statement_->wordWrap = false;
    statement_->horizScroll = true;
    statement_->setPresParam({{gui::pp::Font, Value(kStatementFont)}, {gui::pp::Background, Value(gui::clr::SysEntryBackground)}});
    statement_->dataLink = Value(makeBlock([](std::span<Value> args) -> Value {
        if (!args.empty()) vars::set("cString", args[0]);
        return Value(rTrim(vars::get("cString").strOr()));
    }));
    // What is typed into the statement is only printed, never stored.
    statement_->notStored = true;
    statement_->create();
    // With the branch the statement stays editable: what is typed there is printed by "Druck".
    statement_->setEditable(opened_.has_value());
    vars::set("oMle", partValue(statement_.get()));
    statement_->setData(vars::get("cString").strOr());
    // With the branch nothing is built at opening: cAufP already holds the opened order.
    if (!opened_) KONTRRECH2(orderKey());

    // The case's note.
    note_ = opened_ ? gui::make<gui::Mle>(at(385, 5, 200, 300, &da)) : gui::make<gui::Mle>(at(570, 5, 210, 300, &da));
    note_->setPresParam({{gui::pp::Background, Value(gui::clr::SysEntryBackground)}});
    note_->horizScroll = false;
    note_->dataLink = Value(makeBlock([](std::span<Value> args) -> Value {
        table::Table& c = cases();
        if (!args.empty()) c.put("NOTIZ", args[0]);
        return c.get("NOTIZ");
    }));
    note_->create();
    note_->setEditable(false);
    note_->setData();
    vars::set("oMle1", partValue(note_.get()));
    vars::get("aEditControls").arr()->push_back(partValue(note_.get()));
    if (opened_) buildBranchColumn();

    // The record editor over the cases, at the top.
    gui::PartArgs e;
    e.parent = &da;
    e.presParams = {{gui::pp::Font, Value(ui_detail::textVar("cBFont", ""))}};
    editor_ = gui::make<gui::RecordEditor>(e, &t, gui::Docking{gui::Dock::Top, 35, 100});
    // With the branch no change is refused, whoever holds the case.
    editor_->setCallbacks("", "", opened_ ? "" : "Ksperr");
    for (auto& c : columns()) editor_->fieldDef(std::move(c));
    // What was typed (status, third dunning date, note) is asked about on every way off the case.
    editor_->leaving = gui::RecordEditor::Leaving::Ask;
    // What the editor stores and its save for the other offices are one write step: a kill
    // leaves the case as it was with nothing sent, or stored and sent.
    // Given up (the case or the exchange's files held elsewhere past the bound), also in the
    // recording after the store, nothing is stored, the clerk is told, and what was typed stays
    // in the editor as not stored: the save counts as done only when its step committed, so the
    // control stays open and the next way out offers it again.
    editor_->storeScope = [this](const std::function<bool()>& store) {
        bool stored = false;
        const bool committed = data::stepOrTell(
            [&] {
                auto step = exchange::beginRecordSave(1);
                stored = store();
                trackEdit();
                step->commit();
            },
            "Der Auftrag wurde nicht gespeichert. Das Eingegebene steht noch in der Maske.");
        return committed && stored;
    };
    editor_->display();
    shareTheRoom();
    if (opened_)
        recordChange_ = Value(makeBlock(
            [](std::span<Value>) -> Value {
                reloadControls(vars::get("aEditControls"));
                return Value(KONTRRECH2(orderKey()));
            },
            "KontrRech2(Str(1->auftrnr,6,0),Scatter(aEditControls))"));
    else
        recordChange_ = Value(makeBlock([](std::span<Value>) -> Value { return Value(KONTRRECH2(orderKey())); },
                                        "KontrRech2(Str(1->auftrnr,6,0))"));
    shownRecno_ = t.recNo();
    shownState_ = recordState();

    // Wide enough for their captions in the dialog font, ending with the window.
    auto* dunning = button("~Mahnung", 440, 60, [this] {
        // The dunning dialog reads the case as stored: what is typed is settled first.
        if (!settleBeforeAction(ReadAction::Dunning)) return;
        routines::call("MAHNUNG", {partValue(window_.get())});
        gui::setFocus(statement_.get());
    });
    vars::set("oPbDruckM", partValue(dunning));
    print_ = button("~Druck", 510, 50, [this] {
        // The statement printed is the one of the case as stored: what is typed is settled first.
        if (!settleBeforeAction()) return;
        KONTRDRUCK(statement_->editBuffer());
        gui::setFocus(statement_.get());
    });
    auto* paper = button("~Abr.", 570, 50, [this] {
        // In DM mode the statement does not print: said before anything is asked or stored.
        if (!invoicePrintRunsInThisMode(window_.get()) || !settleBeforeAction()) return;
        printStatement("j", "1");
        gui::setFocus(statement_.get());
    });
    // Each button its own letter: "Abr." has the A, the writer's statement the w of its caption.
    auto* html = button("Abr.-~w", 630, 60, [this] {
        // In DM mode the statement does not print: said before anything is asked or stored.
        if (!invoicePrintRunsInThisMode(window_.get()) || !settleBeforeAction()) return;
        printStatement("n", "w");
        gui::setFocus(statement_.get());
    });
    // With the branch every letter of "Ende" belongs to the note's keys (Alt+E, Alt+N) or the
    // print (Alt+D): there it shows none, and Esc or F10 leave as it does.
    button(opened_ ? "Ende" : "~Ende", 700, 50, [this] { gui::postKey(gk::Esc, window_.get()); });
    // The branch variant's buttons stay enabled whichever case is shown.
    if (!opened_) {
        actionButtons_ = {dunning, print_, paper, html};
        joinButtonList(actionButtons_);
    }

    window_->setModalState(2);
    window_->show();
    gui::Part* before = gui::focusPart();
    if (before) focusBefore_ = before->shared_from_this();
    vars::set("oFocus", partValue(before));
    gui::setFocus(window_.get());
}

void OrderControl::shareTheRoom() {
    gui::DrawingArea& da = window_->drawingArea();
    const gui::Size area = da.currentSize();
    // The editor shows all its rows, the status and the dates among them: where its share of
    // the window is too low for them, it grows and the panes below give up the room.
    const int need = editor_->wholeHeight();
    if (need > editor_->currentSize().h) {
        editor_->setPosAndSize({0, area.h - need}, {editor_->currentSize().w, need});
        editor_->display();
    }
    const int gap = gui::sy(5);
    // The branch's label row stands between the editor and the panes.
    const int labelRow = branchLabel_ ? branchLabel_->currentSize().h + gap : 0;
    const int panesTop = std::min(statement_->currentPos().y + statement_->currentSize().h,
                                  area.h - editor_->currentSize().h - gap - labelRow);
    for (gui::Part* p : {static_cast<gui::Part*>(statement_.get()), static_cast<gui::Part*>(note_.get()),
                         static_cast<gui::Part*>(branchNote_.get())}) {
        if (!p) continue;
        p->setPosAndSize(p->currentPos(), {p->currentSize().w, std::max(1, panesTop - p->currentPos().y)});
    }
    if (branchLabel_) {
        for (gui::Part* p : {static_cast<gui::Part*>(branchLabel_.get()), static_cast<gui::Part*>(branchNumber_.get())})
            p->setPosAndSize({p->currentPos().x, panesTop}, p->currentSize());
        return;
    }
    // The statement is as wide as its header, so that the header's columns of the sum now and of
    // the last print stand whole; the note beside it gives up the room.
    const int statementW = statementPixels(kStatementFont, statementHeader()) + gui::scrollBarPixels() + 14;
    const gui::Point s = statement_->currentPos();
    if (statementW <= statement_->currentSize().w) return;
    const gui::Point n = note_->currentPos();
    const int noteRight = n.x + note_->currentSize().w;
    // The two panes then stand as close as the statement to the window's edge.
    const int between = s.x;
    statement_->setPosAndSize(s, {statementW, statement_->currentSize().h});
    const int noteX = s.x + statementW + between;
    note_->setPosAndSize({noteX, n.y}, {std::max(1, noteRight - noteX), note_->currentSize().h});
}

void OrderControl::followRecord() {
    if (!editor_ || !table::areas().table(1)) return;
    const std::uint32_t rec = cases().recNo();
    if (rec == shownRecno_) return;
    shownRecno_ = rec;
    shownState_ = recordState();
    recordChange_.eval();
}

bool OrderControl::settleEdits() {
    if (!editor_->mayLeave()) return false;
    trackEdit();
    return true;
}

bool OrderControl::settleBeforeAction(ReadAction action) {
    if (!settleBefore(*editor_, action)) return false;
    trackEdit();
    return true;
}

void OrderControl::move(bool next) {
    leaveCurrentCase();
    if (next) editor_->goNext();
    else editor_->goPrevious();
    followRecord();
    enterCurrentCase();
}

Value OrderControl::recordState() {
    table::Table& t = cases();
    ArrayData values;
    for (int i = 1; i <= t.fieldCount(); ++i) values.push_back(t.get(i));
    return Value::array(std::move(values));
}

void OrderControl::trackEdit() {
    table::Table& t = cases();
    if (!shownState_.isArray() || t.recNo() != shownRecno_ || t.eof()) return;
    bool changed = false;
    for (const char* field : {"STATUSTEXT", "MAHN3_DAT", "NOTIZ"}) {
        const int pos = t.fieldPos(field);
        if (pos > 0 && std::size_t(pos) <= shownState_.arrayLen() && !shownState_.at(std::size_t(pos)).identical(t.get(pos)))
            changed = true;
    }
    if (!changed) return;
    // The occupancy marker is advice for this office's workstations, never a change of the case.
    Value old = Value::array(*shownState_.arr());
    if (const int stern = t.fieldPos("STERN"); stern > 0 && std::size_t(stern) <= old.arrayLen())
        old.at(std::size_t(stern)) = t.get(stern);
    const std::uint32_t rec = t.recNo();
    const int selected = table::areas().selected();
    table::areas().select(1);
    {
        // The case's lock is the save's step's: given back when it ends, however it ends.
        data::StepHold hold;
        hold.lock(t, rec, [this] { return SATZSP(window_.get()); });
        TRCKNG(1, rec, old);
    }
    table::areas().select(selected);
    shownState_ = recordState();
}

void OrderControl::loop() {
    for (;;) {
        gui::Event e = gui::nextEvent();
        gui::Part* target = gui::targetOf(e);
        bool navigation = false;
        // The editor's own navigation buttons move the record: the case is left first and the
        // one it stands on afterwards entered, so no marker stays behind.
        // What was typed is settled (asked about) before the case is left; Cancel or a refused
        // store stays on it with the entries as typed.
        if (e.code == gui::ev::Activate && !opened_) {
            if (auto* pb = dynamic_cast<gui::PushButton*>(target);
                pb && pb->caption.isNumber() && pb->caption.num() > 10 && pb->caption.num() < 15) {
                if (!settleEdits()) continue;
                leaveCurrentCase();
                navigation = true;
            }
        }
        if (e.code == gui::ev::Close && target == window_.get() && !settleEdits()) continue;
        if (e.isKey()) {
            const int k = e.key();
            if ((k == gk::PgUp || k == gk::PgDn || k == gk::Esc || k == gk::fn(10)) && !settleEdits()) continue;
            if ((k == gk::PgUp || k == gk::PgDn) && !opened_) {
                move(k == gk::PgDn);
                continue;
            }
            if (k == gk::PgUp || k == gk::PgDn) {
                // With the branch the cases are neither left nor entered; the key goes on to
                // its control afterwards.
                if (k == gk::PgDn) editor_->goNext();
                else editor_->goPrevious();
                followRecord();
                bringBranchAlong();
            } else if (k == gk::Enter) {
                if (target) gui::postEvent(gui::ev::Activate, {}, {}, target);
            } else if (k == gk::alt('D')) {
                // The print is all the key does here; the statement field has no use for it.
                gui::postEvent(gui::ev::Activate, {}, {}, print_);
                continue;
            } else if (k == gk::Esc || k == gk::fn(10)) {
                gui::postEvent(gui::ev::Close, {}, {}, window_.get());
            } else if (k == gk::Ctrl + gk::fn(11)) {
                routines::call("TTAUSBEST");
            } else if (k == gk::fn(1)) {
                MODALDIALOG(ui_detail::textVar("cDatver", "") + (opened_ ? "f1_AKs.dbf" : "f1_AK.dbf"),
                            "Bedienungshinweise", window_.get(), 680 * gui::scaleX(), 460 * gui::scaleY());
            } else if (opened_) {
                branchKey(k);
            }
        }
        gui::dispatch(e);
        // What the editor stored goes to the other offices like a save of the case form.
        trackEdit();
        followRecord();
        if (navigation) enterCurrentCase();
        if (e.code == gui::ev::Close && target == window_.get()) break;
    }
}

void OrderControl::close() {
    window_->setModalState(1);
    leaveButtonList(actionButtons_);
    window_->destroy();
    if (auto before = focusBefore_.lock()) gui::setFocus(before.get());
    if (table::Table* t = table::areas().table()) t->commit();
    table::areas().select(previousArea_);
}

bool OrderControl::run() {
    previousArea_ = table::areas().selected();
    table::areas().select(1);
    declareVariables();
    return showWindow();
}

bool OrderControl::showWindow() {
    try {
        build();
        // The loop's own Alt keys act through it alone: with the branch Alt+E switches the note
        // ("Ende" shows no letter there).
        std::vector<int> own{gk::alt('D')};
        if (opened_) own.insert(own.end(), {gk::alt('F'), gk::alt('Z'), gk::alt('E'), gk::alt('N')});
        gui::claimKeys(*window_, own);
        loop();
    } catch (...) {
        // A dialog left by an error neither stays modal nor leaves its buttons in the form's list.
        if (window_ && window_->isCreated()) {
            window_->setModalState(1);
            leaveButtonList(actionButtons_);
            window_->destroy();
        }
        throw;
    }
    close();
    return true;
}


// ---- the variant with the note comparison of a branch --------------------------------------------

constexpr int kBranchArea = 31;
// The branch copy's index is built on this workstation, not on the branch's medium.
constexpr const char* kBranchIndex = "C:\\XOTR\\FILBEST";

void OrderControl::buildBranchColumn() {
    gui::DrawingArea& da = window_->drawingArea();
    table::Table& branch = areaTable(kBranchArea, "AUFTRKONTROLLE_2");
    branchLabel_ = gui::make<gui::Static>(at(585, 305, 60, 20, &da), gui::stype::Text, std::string("Notiz in Filialdatei :"),
                                          gui::opt::Right | gui::opt::VCenter);
    branchLabel_->create();
    vars::set("oGuiT", partValue(branchLabel_.get()));
    branchNumber_ = gui::make<gui::Sle>(at(655, 305, 60, 20, &da));
    branchNumber_->setPresParam({{gui::pp::Background, Value(gui::clr::SysEntryBackground)}});
    branchNumber_->create();
    branchNumber_->setData(transform(branch.get("AUFTRNR"), "@L0 999999"));
    branchNumber_->disable();
    vars::set("oGuiF", partValue(branchNumber_.get()));
    branchNote_ = gui::make<gui::Mle>(at(585, 5, 200, 300, &da));
    branchNote_->setPresParam({{gui::pp::Background, Value(gui::clr::SysEntryBackground)}});
    branchNote_->horizScroll = false;
    branchNote_->create();
    branchNote_->setEditable(false);
    branchNote_->setData(branch.get("NOTIZ").strOr());
    vars::set("oMle2", partValue(branchNote_.get()));
}

void OrderControl::bringBranchAlong() {
    table::Table& branch = areaTable(kBranchArea, "AUFTRKONTROLLE_2");
    table::Table& c = cases();
    const std::string key = str(c.get("AUFTRNR").numOr(0), 6, 0);
    branch.seek(Value(key), false);
    if (!branch.eof() && branch.get("AUFTRNR").numOr(0) == c.get("AUFTRNR").numOr(0)) {
        // The notes agree when the case's note begins with the whole branch note.
        const std::string mine = c.get("NOTIZ").strOr();
        const std::string theirs = branch.get("NOTIZ").strOr();
        const bool equal = mine.compare(0, theirs.size(), theirs) == 0;
        branchLabel_->setPresParam({{gui::pp::Background, Value(equal ? 0 : 7)}});
        branchNumber_->setData(str(branch.get("AUFTRNR").numOr(0), 6, 0));
        branchNote_->setData(theirs);
        return;
    }
    if (!branch.seek(Value(key), false))
        gui::msgBox("Auftrag " + key + "existiert nicht in der Filiale !!! " + str(branch.get("AUFTRNR").numOr(0), 6, 0) +
                    ")");
}

void OrderControl::branchKey(int k) {
    if (k == gk::alt('F')) {
        NOTIZVORIGE(vars::get("cStickDir").strOr());
    } else if (k == gk::alt('Z')) {
        NOTIZVORIGE(ui_detail::textVar("cDatver", ""));
    } else if (k == gk::alt('E')) {
        // Switches the note between shown and editable; what was typed and not stored goes.
        note_->setEditable(!note_->editable());
        note_->setData();
    } else if (k == gk::alt('N') && note_->editable()) {
        table::Table& t = cases();
        if (t.eof()) return;
        const std::uint32_t rec = t.recNo();
        // The case's lock is the note's step's: given back when it ends, however it ends, and
        // before the clerk reads a give-up.
        data::StepHold hold;
        if (!t.exclusive() && !hold.lock(t, rec)) {
            gui::msgBox("Datensatz " + std::to_string(rec) + " ist z.Zt. gesperrt! Die Notiz wurde nicht gespeichert.");
            return;
        }
        // The note and its save for the other offices are one write step.
        data::stepOrTell(
            [&] {
                auto step = exchange::beginRecordSave(1);
                t.put("NOTIZ", Value(note_->editBuffer()));
                t.commit();
                trackEdit();
                step->commit();
            },
            "Die Notiz wurde nicht gespeichert. Sie steht noch im Notizfeld.");
    }
}

bool OrderControl::runWithBranch() {
    previousArea_ = table::areas().selected();
    declareVariables();
    const double fy = gui::scaleY();

    // The branch's code, found in the list of branch folders as a piece of it.
    Value answers = MODALDIALOGA(vars::get("aPrompt"), "Notizen vergleichen mit Filiale : ", owner_, 200 * fy, 150 * fy,
                                 vars::get("aJN"));
    vars::set("aJN", answers);
    const std::string cFil = upper(allTrim(answers.isArray() && answers.arrayLen() >= 1 ? answers.at(1).strOr() : ""));
    vars::set("cFil", Value(cFil));
    if (cFil.empty() || branchCodes().find(cFil) == std::string::npos) return false;

    std::string stickDir;
    STICKDRIVE("\\BAK\\" + cFil, stickDir);
    if (allTrim(stickDir).empty()) {
        gui::msgBox("Kein Stick mit dem Ordner \\BAK\\" + cFil + " gefunden!\r\n"
                    "Bitte den vorbereiteten Stick einstecken und die Funktion erneut aufrufen.");
        return false;
    }
    stickDir += "\\";
    vars::set("cStickDir", Value(stickDir));

    auto& wa = table::areas();
    wa.select(kBranchArea);
    // The copy has the case table's name: its own alias keeps it apart from the cases in area 1.
    // It is only read, so a write-protected stick serves as well. A copy that is missing, lacks
    // its memo file, is damaged or cannot be read is said, and the form goes on.
    const std::string copyName = stickDir + "best.dbf";
    bool opened = false;
    const std::optional<ErrorInfo> failed = guardedStep([&] {
        opened = wa.use(stickDir + "best", {.alias = "FILBEST", .mode = table::OpenMode::Shared, .readOnly = true});
        if (!opened) return;
        areaTable(kBranchArea, "AUFTRKONTROLLE_2")
            .createIndex(table::resolveTableName(kBranchIndex, ".ntx"), table::Expr("Str(auftrnr,6,0)"));
    });
    if (failed || !opened) {
        wa.close(kBranchArea);
        const std::string file = failed && !failed->filename.empty() ? failed->filename : copyName;
        std::string why = !failed ? std::string("Die Datei wird gerade an einem anderen Platz benutzt.")
                                  : failed->genCode == gen::Corruption ? "Die Datei ist beschädigt."
                                  : failed->description.empty()        ? "Die Datei kann nicht gelesen werden."
                                                                       : failed->description + ".";
        gui::msgBox("Die Filialdatei kann nicht gelesen werden:\r\n" + file + "\r\n" + why +
                        "\r\nBitte den Stick der Filiale " + cFil + " prüfen.",
                    "Notizen vergleichen");
        wa.select(previousArea_);
        return false;
    }
    table::Table& branch = areaTable(kBranchArea, "AUFTRKONTROLLE_2");
    if (!branch.seek(Value(str(cases().get("AUFTRNR").numOr(0), 6, 0)), false)) {
        gui::msgBox("Auftrag in Stick\\BAK\\FILIALE\\best nicht vorhanden!");
        wa.select(previousArea_);
        return false;
    }
    wa.select(previousArea_);
    return showWindow();
}

}  // namespace

StatementDates statementDates() {
    const Value abr = cases().get("ABR_DATUM");
    const Date base = abr.isDate() && !abr.date().empty() ? abr.date() : today();
    return {dtoc(base), dtoc(addDays(base, 14)), dtoc(addDays(base, 8))};
}

bool AUFTRKONTROLLE(gui::Part* owner) {
    OrderControl dialog(owner);
    return dialog.run();
}

bool AUFTRKONTROLLE_2(const std::string& cAuf, gui::Part* owner) {
    OrderControl dialog(owner, cAuf);
    return dialog.runWithBranch();
}

std::string branchCodes() {
    std::string codes;
    if (os::exists(std::string(data::kSettingsTableFile))) {
        if (auto t = table::Table::open(table::resolveTableName(std::string(data::kSettingsTableFile), ".dbf"),
                                        table::OpenMode::Shared, true)) {
            t->goTop();
            if (!t->eof() && t->fieldPos("FILIALEN") > 0) codes = rTrim(t->get("FILIALEN").strOr());
            t->close();
        }
    }
    // A settings table from before the field existed (or with it left empty) knows the usual list.
    return allTrim(codes).empty() ? std::string(kBranchCodes) : codes;
}

int KSPERR() {
    // The editor asks inside the store's step, where no box may wait for the clerk: a refusal,
    // true whatever becomes of the step, is told once the step has ended.
    const auto refuse = [](std::string text) {
        data::tellAfterStep([text = std::move(text)] { gui::msgBox(text, kTitle); });
        return 2;
    };
    // A case another workstation holds is changed only there; the editor keeps what was typed.
    if (const std::string held = heldCaseRefusal(cases()); !held.empty()) return refuse(held);
    // Otherwise only the workstation whose marker the case carries changes it: compared exactly,
    // so that a workstation without a number never passes for another one.
    const std::string marker = allTrim(cases().get("STERN").strOr());
    const std::string own = allTrim(ui_detail::textVar("cPCNr", ""));
    if (marker == own) return 0;
    return refuse("Der Auftrag ist an diesem Arbeitsplatz nicht zum Bearbeiten geöffnet; die Eingabe bleibt stehen.");
}

namespace {

constexpr int kSheetColumn = 5;
constexpr int kSheetWidth = 79;

}  // namespace

std::vector<std::string> sheetRows(const std::string& text, std::size_t width) {
    std::vector<std::string> rows;
    std::size_t from = 0;
    while (from <= text.size()) {
        const std::size_t end = text.find('\n', from);
        std::string line = text.substr(from, end == std::string::npos ? std::string::npos : end - from);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        line = rTrim(line);
        // The blanks before the text go first: the line keeps its words and their columns
        // among themselves.
        while (len(line) > width && !line.empty() && line.front() == ' ') line.erase(0, 1);
        // Then a blank at a time from the widest gap between two of its columns.
        while (len(line) > width) {
            std::size_t best = 0, bestLength = 1;
            for (std::size_t i = 0; i < line.size();) {
                if (line[i] != ' ') {
                    ++i;
                    continue;
                }
                std::size_t j = i;
                while (j < line.size() && line[j] == ' ') ++j;
                if (j - i > bestLength) best = i, bestLength = j - i;
                i = j;
            }
            if (bestLength < 2) break;
            line.erase(best, 1);
        }
        // A line whose words alone are wider than the sheet is wrapped at word ends.
        if (len(line) <= width) {
            rows.push_back(line);
        } else {
            const std::size_t n = mlCount(line, int(width));
            for (std::size_t i = 1; i <= n; ++i) rows.push_back(rTrim(memoLine(line, int(width), std::int64_t(i))));
        }
        if (end == std::string::npos) break;
        from = end + 1;
    }
    // A text ending with a line break has no further line.
    if (!text.empty() && text.back() == '\n' && !rows.empty() && rows.back().empty()) rows.pop_back();
    return rows;
}

namespace {

// The font of the control sheet on the Windows printer: the job's first grid font, made smaller
// (a point at a time) until the widest line, begun at the sheet's column, ends inside the printable
// width and leaves the sheet's right margin free. The sheet's lines keep their 79 columns; only
// the print gets narrower.
std::string sheetFont(const std::vector<std::string>& lines) {
    jobstate::Names& names = jobstate::names();
    const Value fonts = names.aFonts.find().value_or(Value());
    std::string name = "12.Courier New";
    if (fonts.isArray() && fonts.arrayLen() >= 1 && fonts.at(1).isString()) name = fonts.at(1).str();
    else if (fonts.isString()) name = fonts.str();
    const auto space = printerSpaceOf(names.oPrinterPS.find().value_or(Value()));
    if (!space) return name;
    const print::PaperReport paper = space->raw().paper();
    // At least 10 mm of the sheet stay free on the right, however far the printer reaches.
    constexpr double kRightMargin = 100;  // tenths of a millimetre
    const double left = paper.value(3), right = std::min(double(paper.value(5)), paper.value(1) - kRightMargin);
    const double nPpS = jobstate::number(names.nPpS, 0), nPoffX = jobstate::number(names.nPoffX, 0);
    print::FontSpec font = print::parseFontName(name);
    auto fits = [&](const print::FontSpec& f) {
        const double cell = nPpS != 0 ? nPpS : print::fontMetrics(f).averageCharWidth;
        const double start = nPoffX + left + std::trunc(kSheetColumn * cell);
        double widest = 0;
        for (const std::string& line : lines) widest = std::max(widest, print::textAdvance(f, line));
        return start + widest <= right;
    };
    // Compound font names carry whole points.
    font.points = std::floor(font.points);
    while (!fits(font) && font.points > 4) font.points -= 1;
    return font.compoundName();
}

}  // namespace

bool KONTRDRUCK(const std::string& cText) {
    const int selected = table::areas().selected();
    data::loadGridOffsets(PrinterKindTest::EpsonOffsetsByPrefixEp);
    table::areas().select(selected);

    table::Table& c = cases();
    const Value died = c.get("GESTORBEN");
    // Row and text of every line of the sheet.
    std::vector<std::pair<int, std::string>> sheet = {
        {2, "Kontrollübersicht für Auftrag " + str(c.get("AUFTRNR").numOr(0), 6, 0) + "   - gedruckt am: " +
                dtoc(today())},
        {4, "Verstorbener:    " + rTrim(c.get("VORNAME").strOr()) + " " + rTrim(c.get("NAME").strOr())},
        {5, "Sterbe-Datum:    " + dtoc(died.isDate() ? died.date() : Date{})},
        {6, "Ansprechpartner: " + rTrim(c.get("ANSP_VNAME").strOr()) + " " + rTrim(c.get("ANSP_NAME").strOr()) + ", " +
                rTrim(c.get("ANSP_BEZ").strOr())},
        {7, "Telefon:         " + rTrim(c.get("ANSP_TELP").strOr())},
    };
    // Each line of the statement on one row of the sheet (see sheetRows); padded to the sheet's
    // columns as the rows of the grid are.
    if (!cText.empty()) {
        int row = 10;
        for (const std::string& r : sheetRows(cText, kSheetWidth)) sheet.emplace_back(row++, padR(r, kSheetWidth));
    }

    DRUCKER_ANW(Value(2));
    // On the Windows printer the sheet is printed in a font in which its lines fit the page; the
    // job's font list is given back afterwards, however the print ends.
    struct FontsBack {
        std::optional<Value> fonts;
        bool changed = false;
        ~FontsBack() {
            if (!changed) return;
            if (fonts) vars::set("aFonts", *fonts);
            else vars::release("aFonts");
        }
    } back;
    if (jobstate::windowsRoute()) {
        std::vector<std::string> texts;
        for (const auto& row : sheet) texts.push_back(row.second);
        back.fonts = vars::find("aFonts");
        back.changed = true;
        vars::set("aFonts", Value::array({Value(sheetFont(texts))}));
    }
    // A statement longer than the sheet goes on on new pages under the sheet's first line, never
    // below the sheet's bottom.
    int shift = 0, page = 1;
    for (const auto& [at, line] : sheet) {
        const int last = lastRowOfPage();
        if (last >= 0 && at - shift > last) {
            NEUESEITE();
            SAGE(2, kSheetColumn, Value(sheet.front().second + "   - Seite " + std::to_string(++page)));
            shift = at - 4;
        }
        SAGE(double(at - shift), kSheetColumn, Value(line));
    }
    // Port output does not mark the page itself; ending the job then ejects the sheet.
    if (rTrim(ui_detail::textVar("cLPT", "LPT1")) == "LPT1") jobstate::setPageEmpty(false);
    DRUCKER_AUS();
    return true;
}

void registerOrderControlRoutines() {
    routines::add("AUFTRKONTROLLE", [](Args& a) -> Value { return Value(AUFTRKONTROLLE(ownerArgument(a[1]))); },
                  RoutineInfo{.maxArgs = 2, .resultType = 'L'});
    routines::add("AUFTRKONTROLLE_2", [](Args& a) -> Value {
        return Value(AUFTRKONTROLLE_2(a[0].strOr(), ownerArgument(a[1])));
    }, RoutineInfo{.maxArgs = 2, .resultType = 'L'});
    routines::add("KSPERR", [](Args&) -> Value { return Value(KSPERR()); }, RoutineInfo{.maxArgs = 8, .resultType = 'N'});
    routines::add("KONTRDRUCK", [](Args& a) -> Value { return Value(KONTRDRUCK(a[0].strOr())); },
                  RoutineInfo{.minArgs = 1, .maxArgs = 2, .resultType = 'L'});
}

}  // namespace qvrx
