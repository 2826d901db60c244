#include "masterdata/browsedialog.h"

#include "platform/core/error.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/gui/msgbox.h"
#include "platform/gui/ownkeys.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/input.h"
#include "ui/modal.h"
#include "ui/modalframe.h"

namespace qvrx {

namespace gk = term::gkey;

namespace {

Value partValue(gui::Part* p) { return p ? Value(ObjectRef(p->shared_from_this())) : Value(); }

}  // namespace

gui::Part* partVariable(std::string_view name) {
    auto v = vars::find(name);
    if (!v || !v->isObject()) return nullptr;
    return gui::Part::fromObject(v->object().get());
}

gui::Part* ownerArgument(const Value& v) { return v.isObject() ? gui::Part::fromObject(v.object().get()) : nullptr; }

std::shared_ptr<AKDialog> pickListWindow(gui::Part* owner, const std::string& title) {
    gui::PartArgs a;
    a.owner = owner;
    a.pos = {10, gui::sy(30)};
    a.size = {gui::sx(740), gui::sy(460)};
    a.visible = false;
    auto win = AKDIALOG(a);
    win->taskList = true;
    win->title = title;
    win->maxButton = false;
    win->border = 10;
    win->create();
    win->drawingArea().setPresParam({{gui::pp::Background, Value(12)}});
    return win;
}

bool blankRecord(const Value& values) {
    if (!values.isArray()) return true;
    for (std::size_t i = 1; i <= values.arrayLen(); ++i)
        if (!isEmpty(values.at(i))) return false;
    return true;
}

int deleteQuestion(const Value& values) {
    if (blankRecord(values)) return 0;
    const int answer = gui::confirmBox(partVariable("oCB"), "Soll der Datensatz gelöscht werden?", "Datensatz löschen",
                                       gui::mb::YesNo, gui::mb::Question);
    return answer == gui::mb::ResYes ? 0 : 1;
}

bool runPickList(gui::Part* owner, table::Table& t, const PickList& p) {
    auto win = pickListWindow(owner, p.title);
    win->drawingArea().setPresParam({{gui::pp::Background, Value(p.background)}});
    if (p.created) p.created(win->drawingArea());

    gui::PartArgs b;
    b.parent = &win->drawingArea();
    b.presParams = {{gui::pp::Font, Value(p.font.empty() ? ui_detail::textVar("cBFont", "") : p.font)}};
    auto browse = gui::make<gui::Browse>(b, &t, gui::Docking{gui::Dock::Top, p.browsePct});
    for (const auto& c : p.columns) browse->fieldDef(c);
    browse->display();

    showModal(*win);
    gui::Part* before = gui::focusPart();
    gui::setFocus(browse.get());
    bool taken = p.closeTakes;
    modalLoop(*win, [&](const gui::Event& e) {
        gui::Part* target = gui::targetOf(e);
        auto close = [&](bool take) {
            taken = take;
            gui::postEvent(gui::ev::Close, {}, {}, win.get());
        };
        if (e.code == gui::ev::LbDblClick && target == browse.get()) close(true);
        else if (e.isKey() && (e.key() == gk::Enter || e.key() == gk::fn(10))) close(true);
        else if (e.isKey() && e.key() == gk::Esc) close(false);
        else if (e.isKey() && p.otherKey) p.otherKey(e.key(), *win);
    });
    closeModal(*win, before);
    return taken;
}

// ---- opening -----------------------------------------------------------------------------------

BrowseEditDialog::BrowseEditDialog(BrowseEditSettings settings) : s_(std::move(settings)) {
    // The layout factors from the desktop as it is now.
    fx_ = gui::scaleX();
    fy_ = gui::scaleY();
    previousArea_ = table::areas().selected();
    table::areas().select(s_.area);
    for (const char* name : {"oCB", "appObject", "oEdit", "oFocus", "nRec"}) scope_.declare(name);
}

BrowseEditDialog::~BrowseEditDialog() {
    // A dialog left by an error does not stay modal over the program.
    if (!closed_ && window_ && window_->isCreated()) endModal(*window_);
}

table::Table& BrowseEditDialog::table() const {
    table::Table* t = table::areas().table(s_.area);
    if (!t) {
        ErrorInfo e;
        e.description = "Arbeitsbereich nicht belegt";
        e.operation = s_.title;
        e.subsystem = "DBCMD";
        e.genCode = gen::NoTable;
        throw RuntimeError(std::move(e));
    }
    return *t;
}

gui::PartArgs BrowseEditDialog::at(gui::Point pos, gui::Size size) const {
    gui::PartArgs a;
    a.parent = &window_->drawingArea();
    a.pos = {sx(pos.x), sy(pos.y)};
    a.size = {sx(size.w), sy(size.h)};
    return a;
}

void BrowseEditDialog::build(gui::Part* owner) {
    table::Table& t = table();
    const Value font = Value(ui_detail::textVar("cBFont", ""));

    // The window over the desktop, owned by the calling window.
    gui::PartArgs a;
    a.owner = owner;
    a.pos = {10, sy(30)};
    a.size = {sx(770), sy(500)};
    a.presParams = s_.windowPresParams;
    a.visible = false;
    window_ = AKDIALOG(a);
    window_->taskList = true;
    window_->title = s_.title;
    window_->maxButton = false;
    window_->border = 10;
    window_->create();
    gui::DrawingArea& da = window_->drawingArea();
    da.setPresParam({{gui::pp::Background, Value(s_.background)}});
    vars::set("oCB", partValue(&da));

    // The search row: label, field, button.
    if (s_.search) {
        const SearchRow& r = *s_.search;
        gui::make<gui::Static>(at({r.labelX, r.y}, {r.labelWidth, 25}), gui::stype::Text, r.label, gui::opt::Right | gui::opt::VCenter)
            ->create();
        searchField_ = gui::make<gui::Sle>(at({r.fieldX, r.y}, {r.fieldWidth, 25}));
        searchField_->setPresParam({{gui::pp::Background, Value(gui::clr::SysEntryBackground)}});
        searchField_->bufferLength = r.length;
        searchField_->dataLink = r.dataLink;
        searchField_->cargo = Value(r.variable);
        searchField_->tabStop = true;
        // The search key is only looked up, never stored.
        searchField_->notStored = true;
        searchField_->create();
        searchField_->setData(r.firstText);
        searchButton_ = gui::make<gui::PushButton>(at({r.buttonX, r.y}, {r.buttonWidth, 25}),
                                                   Value(r.buttonCaption));
        searchButton_->tabStop = true;
        searchButton_->create();
    }

    if (ownControls) ownControls();

    // The browse on top.
    gui::PartArgs b;
    b.parent = &da;
    b.presParams = {{gui::pp::Font, font}};
    auto placed = [&b](const std::optional<PartBox>& box) {
        gui::PartArgs a = b;
        if (box) {
            a.pos = box->pos;
            a.size = box->size;
        }
        return a;
    };
    browse_ = s_.browseBox ? gui::make<gui::Browse>(placed(s_.browseBox), &t)
                           : gui::make<gui::Browse>(b, &t, gui::Docking{gui::Dock::Top, s_.browsePct, s_.browseWidthPct});
    for (const auto& c : s_.columns) browse_->fieldDef(c);
    browse_->display();
    vars::set("appObject", partValue(browse_.get()));

    // The record editor at the bottom.
    // Below the controls between the list and the editor (the search row, a dialog's own
    // buttons, hints and sums): a control that reaches into the editor's share from above ends
    // it, so that the control stays whole.
    int editorPct = s_.editorPct;
    if (const int height = da.currentSize().h; height > 0) {
        int top = height * editorPct / 100;
        for (const auto& c : da.childList()) {
            if (!c->isCreated()) continue;
            const int bottom = c->currentPos().y, upper = bottom + c->currentSize().h;
            if (bottom < top && upper > top) top = bottom - 2;
        }
        editorPct = std::min(editorPct, std::max(0, top) * 100 / height);
    }
    editor_ = s_.editorBox
                  ? gui::make<gui::RecordEditor>(placed(s_.editorBox), &t, gui::Docking{}, browse_.get())
                  : gui::make<gui::RecordEditor>(b, &t, gui::Docking{gui::Dock::Bottom, editorPct}, browse_.get());
    editor_->setCallbacks(s_.onDelete, s_.onInsert, s_.onChange);
    if (!s_.searchRoutine.empty()) {
        editor_->searchFunction = [this](const std::string& text) {
            routines::call(s_.searchRoutine, {Value(text), partValue(window_.get())});
        };
    }
    for (const auto& f : s_.fields) editor_->fieldDef(f);
    editor_->leaving = s_.leaving;
    editor_->display();
    vars::set("oEdit", partValue(editor_.get()));
}

void BrowseEditDialog::setReadingOrder() {
    // Top down as the window is read: the list, the row between list and editor left to right
    // (search field, its button, a dialog's own buttons there), the editor's fields; whatever
    // stands beside them (the print column of the invoice editor) follows as it was made.
    std::vector<gui::Part*> order{browse_.get()};
    std::vector<gui::Part*> row;
    for (const auto& c : window_->drawingArea().childList())
        if (c->tabStop && c->focusable() && c.get() != browse_.get() && c->currentPos().y == sy(s_.search ? s_.search->y : kSearchRowY))
            row.push_back(c.get());
    std::stable_sort(row.begin(), row.end(),
                     [](gui::Part* a, gui::Part* b) { return a->currentPos().x < b->currentPos().x; });
    order.insert(order.end(), row.begin(), row.end());
    for (gui::Sle* f : editor_->editControls()) order.push_back(f);
    window_->setTabOrder(order);
}

void BrowseEditDialog::run() {
    setReadingOrder();
    // The keys this loop handles itself reach it, and only it.
    std::vector<int> claimed = ownKeys;
    if (searchField_) {
        if (s_.search->focusLetter) claimed.push_back(gk::alt(s_.search->focusLetter));
        claimed.push_back(gk::alt('S'));
    }
    gui::claimKeys(*window_, claimed);
    // Modal, shown, the focus into the search field or the editor.
    showModal(*window_);
    gui::Part* before = gui::focusPart();
    if (before) focusBefore_ = before->shared_from_this();
    vars::set("oFocus", partValue(before));
    if (firstFocus) gui::setFocus(firstFocus);
    else if (searchField_) gui::setFocus(searchField_.get());
    else if (!editor_->editControls().empty()) gui::setFocus(editor_->editControls().front());

    for (;;) {
        gui::Event e = gui::nextEvent();
        gui::Part* target = gui::targetOf(e);
        dropCurrent_ = false;
        // A move through the list or the search with unsaved edits: asked first; Cancel or a
        // refused save stays on the record with what was typed.
        if (leavesRecord(e, target) && !editor_->mayLeave()) {
            if (target == browse_.get()) browse_->refreshAll();
            continue;
        }
        if (!(ownEvent && ownEvent(e, target))) handleShared(e, target);
        // A picker of the member (its keys, its buttons) runs within the event: a new row it
        // was to fill and did not is taken back once the event is handled.
        editor_->takeBackUnfilled();
        if (dropCurrent_) continue;
        // Closing is a way out too: what is still typed is settled before the member is asked
        // whether the dialog may end; a new record nothing was typed into is given up.
        if (e.code == gui::ev::Close && (!target || target == window_.get())) {
            if (editor_->state() == gui::RecordEditor::State::Inserting && !editor_->pending()) editor_->dropEdits();
            if (!editor_->mayLeave()) continue;
        }
        gui::dispatch(e);
        editor_->takeBackUnfilled();
        if (e.code == gui::ev::Close && (!mayClose || mayClose())) break;
    }
}

void BrowseEditDialog::handleShared(const gui::Event& e, gui::Part* target) {
    gui::Sle* search = searchField_.get();
    const bool inSle = target && dynamic_cast<gui::Sle*>(target) != nullptr;
    auto postClose = [this] { gui::postEvent(gui::ev::Close, {}, {}, window_.get()); };
    auto toEditor = [this] {
        if (!editor_->editControls().empty()) gui::setFocus(editor_->editControls().front());
    };

    if (e.code == RefreshEvent) {
        if (refresh) refresh();
        else defaultRefresh();
        return;
    }
    if (e.code == StepEvent && s_.stepEvent) {
        // A search or a picker moved the table: the editor shows the record it found.
        editor_->showCurrent();
        return;
    }
    if (e.code == gui::ev::LbClick) {
        if (search && target == search) gui::setFocus(search);
        else if (auto* pb = dynamic_cast<gui::PushButton*>(target); pb && pb->caption.isNumber() && pb->caption.num() == 27)
            editor_->save();
        return;
    }
    if (!e.isKey()) return;
    const int k = e.key();
    if (search) {
        if (k == gk::Enter) {
            if (gui::Part* f = gui::focusPart()) gui::postEvent(gui::ev::Activate, {}, {}, f);
            return;
        }
        if (s_.search->focusLetter && k == gk::alt(s_.search->focusLetter)) {
            gui::setFocus(search);
            return;
        }
        if (k == gk::alt('S')) {
            gui::postEvent(gui::ev::Activate, {}, {}, searchButton_.get());
            return;
        }
    }
    if (k == gk::Esc) postClose();
    else if (k == gk::fn(10)) {
        if (inSle && target != search) {
            // A refused save keeps the dialog open on the record with what was typed.
            if (!storeEdits()) return;
            gui::setFocus(window_.get());
        }
        postClose();
    } else if (k == gk::fn(1)) showHelp();
    else if (k == gk::fn(2)) editor_->goTop();
    else if (k == gk::fn(3)) editor_->goPrevious();
    else if (k == gk::fn(4)) editor_->goNext();
    else if (k == gk::fn(5)) editor_->goBottom();
    else if (k == gk::fn(6)) editor_->seek(searchText());
    else if (k == gk::fn(7)) {
        if (inSle) {
            editor_->save();
            toEditor();
        } else {
            editor_->edit();
        }
    } else if (k == gk::fn(8)) editor_->insert();
    else if (k == gk::fn(9)) {
        editor_->deleteRecord();
        gui::postEvent(RefreshEvent, {}, {}, window_.get());
    }
}

bool BrowseEditDialog::storeEdits() {
    if (!editor_->pending()) {
        if (editor_->state() == gui::RecordEditor::State::Inserting) editor_->dropEdits();
        return true;
    }
    return editor_->save();
}

bool BrowseEditDialog::settleEdits() { return editor_->settle(gui::RecordEditor::Purpose::Fill); }

SettleWording settleWording(ReadAction action) {
    struct Words {
        const char* before;  // "Vor dem Drucken"
        const char* title;
    };
    Words w{"Vor dem Drucken", "Drucken"};
    switch (action) {
        case ReadAction::Print: break;
        case ReadAction::Envelope: w = {"Vor dem Drucken des Umschlags", "Umschlag drucken"}; break;
        case ReadAction::Letter: w = {"Vor dem Schreiben des Briefes", "Brief schreiben"}; break;
        case ReadAction::Template: w = {"Vor dem Füllen der Vorlage", "Vorlage füllen"}; break;
        case ReadAction::Dunning: w = {"Vor dem Öffnen der Mahnung", "Mahnung öffnen"}; break;
        case ReadAction::Duplicates: w = {"Vor der Suche nach doppelten Zeilen", "Doppelte Zeilen suchen"}; break;
        case ReadAction::Versions: w = {"Vor dem Anzeigen der früheren Versionen", "Frühere Versionen"}; break;
    }
    return {std::string("Der Datensatz hat ungespeicherte Änderungen. ") + w.before +
                " speichern?\r\n(Nein: mit dem gespeicherten Stand, die Eingaben bleiben stehen)",
            w.title};
}

bool settleBefore(gui::RecordEditor& editor, ReadAction action) {
    const SettleWording words = settleWording(action);
    return editor.settleBefore(words.question, words.title);
}

bool settleBeforePrint(gui::RecordEditor& editor) { return settleBefore(editor, ReadAction::Print); }

bool BrowseEditDialog::closeAfterQuestion(int answer) {
    if (answer == gui::mb::ResYes) {
        if (!storeEdits()) return false;
    } else if (answer == gui::mb::ResNo) {
        editor_->dropEdits();
    } else {
        return false;
    }
    gui::postEvent(gui::ev::Close, {}, {}, window_.get());
    return true;
}

bool BrowseEditDialog::leavesRecord(const gui::Event& e, gui::Part* target) const {
    if (!editor_ || !target) return false;
    bool moves = false;
    if (e.code == gui::ev::ItemMarked && target == browse_.get()) {
        const std::uint32_t rec = browse_->recnoOfRow(int(e.mp1.numOr(0)));
        table::Table* t = table::areas().table(s_.area);
        moves = rec != 0 && t && rec != t->recNo();
    } else if (e.code == gui::ev::Activate && askOnSearch) {
        // The search button and Enter in the search field move to the record sought.
        moves = (searchButton_ && target == searchButton_.get()) || (searchField_ && target == searchField_.get());
    }
    return moves && editor_->pending();
}

void BrowseEditDialog::defaultRefresh() {
    table::Table& t = table();
    const std::uint32_t rec = t.recNo();
    vars::set("nRec", Value(double(rec)));
    t.goBottom();
    t.goTop();
    t.goTo(rec);
}

void BrowseEditDialog::showHelp() {
    MODALDIALOG(ui_detail::textVar("cDatver", "") + s_.helpFile, "Bedienungshinweise", window_.get(), 680 * fx_,
                460 * fy_);
}

std::string BrowseEditDialog::searchText() const { return searchField_ ? allTrim(searchField_->editBuffer()) : std::string(); }

// ---- closing -----------------------------------------------------------------------------------

void BrowseEditDialog::closeWindow() {
    endModal(*window_);
    closed_ = true;
    // Looked for only now: the part that had the focus may have gone with the window.
    if (auto before = focusBefore_.lock()) gui::setFocus(before.get());
}

void BrowseEditDialog::finish() {
    if (table::Table* t = table::areas().table(s_.area)) {
        t->goTop();
        t->commit();
    }
    table::areas().select(previousArea_);
}

}  // namespace qvrx
