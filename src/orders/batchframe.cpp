#include "orders/batchframe.h"

#include "data/ordernumber.h"
#include "data/stepwait.h"
#include "data/workcopy.h"
#include "masterdata/browsedialog.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/gui/controls.h"
#include "platform/os/files.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/input.h"
#include "ui/dialog.h"

namespace qvrx::batch {

namespace {

constexpr int kFrameCaseArea = 1;
constexpr int kFrameBatchArea = 14;

// One run of the window over the batch. True: post; false: the batch is discarded.
bool runBatchWindow(const BatchKind& kind, gui::Part* owner) {
    namespace gk = term::gkey;
    BrowseEditDialog dlg(kind.settings());
    PrivateScope& sc = dlg.scope();
    sc.declare("oSle");
    kind.declare(sc);
    dlg.table().goTop();

    bool discard = false;
    std::shared_ptr<gui::PushButton> search;
    dlg.ownControls = [&] { search = kind.controls(dlg); };
    dlg.refresh = [&dlg] {
        dlg.browse().refreshAll();
        dlg.editor().showCurrent();
    };
    dlg.build(owner);
    gui::RecordEditor& editor = dlg.editor();
    editor.valuesInEditorOrder = true;
    editor.changeRoutineWrites = true;
    if (kind.editorSetUp) kind.editorSetUp(editor);
    editor.searchFunction = [&dlg, &kind](const std::string&) {
        // The row being typed is stored first, so the picker never drops it.
        if (!dlg.settleEdits()) return;
        table::Table& t = dlg.table();
        const double order = t.eof() ? 0 : t.get("AUFTRNR").numOr(0);
        kind.rowSearch(order > 0 ? str(order, 6, 0) : orderFieldKey(kind.orderVariable), &dlg.window());
        dlg.refresh();
    };
    auto inRowField = [&kind, &editor](gui::Part* p) {
        if (kind.inRowField) return kind.inRowField(p, editor);
        for (gui::Sle* s : editor.editControls())
            if (s == p) return true;
        return false;
    };

    dlg.ownEvent = [&](const gui::Event& e, gui::Part* target) {
        gui::Sle* order = orderField();
        if (e.code == gui::ev::LbClick && target && target == order) {
            gui::setFocus(order);
            return true;
        }
        if (!e.isKey()) return false;
        const int k = e.key();
        if (k == gk::alt('A')) {
            if (order) gui::setFocus(order);
            return true;
        }
        if (k == gk::alt('S')) {
            gui::postEvent(gui::ev::Activate, {}, {}, search.get());
            return true;
        }
        if (k == gk::fn(10)) {
            closeOnF10(dlg, target, target && inRowField(target));
            return true;
        }
        if (k == gk::Esc) {
            askOnEsc(dlg, discard);
            return true;
        }
        return kind.ownKey && kind.ownKey(k, target, dlg);
    };
    // Doubtful rows are named before the posting; No keeps the dialog open for the correction.
    // The row being typed is stored (and completed) by then, so that it is checked too.
    dlg.mayClose = [&] { return discard || confirmDoubts(kind.doubts(dlg.table())); };
    dlg.run();
    dlg.closeWindow();
    return !discard;
}

// The posting after its warning; Esc there posts nothing. A posting whose step gives up is taken
// back whole by the time it is caught here: nothing posted, the batch's rows as they stood. The
// clerk reads why and is back in the window with them, as after Esc at the warning; the rows are
// posted by the next F10.
PostingResult postAfterWarning(const BatchKind& kind, gui::Part* owner) {
    if (MODALFEN(kind.postingWarning, "A C H T U N G !", owner) == "ESC") return {};
    PostingResult posted;
    if (!data::stepOrTell([&] { posted = kind.post(); }, kind.notPosted)) return {};
    return posted;
}

}  // namespace

bool runBatch(const BatchKind& kind, gui::Part* owner) {
    RoutineFrame frame(kind.routine);
    auto& areas = table::areas();
    const int previous = areas.selected();
    const std::uint32_t previousRec = areas.table() ? areas.table()->recNo() : 0;
    table::Table* cases = kind.restoresCaseRecord ? areas.table(kFrameCaseArea) : nullptr;
    const std::uint32_t caseRec = cases ? cases->recNo() : 0;

    // The batch table under a name no other workstation holds.
    const WorkCopyName name = claimWorkCopy(kind.stem, text("cDatver"));
    auto cleanUp = [&] {
        if (kind.cleanUp) kind.cleanUp();
        areas.close(kFrameBatchArea);
        os::eraseFile(name.file.string());
        if (cases) cases->goTo(caseRec);
        areas.select(previous);
        if (table::Table* t = areas.table(); t && previousRec) t->goTo(previousRec);
    };
    try {
        table::Table& b = openBatchTable(kind.sourceArea, name.file, name.name, kind.rows);
        if (kind.prepare) kind.prepare();
        areas.select(kFrameBatchArea);

        runUntilPosted(owner, [&kind, owner] { return runBatchWindow(kind, owner); }, [&kind, owner, &b] {
            const PostingResult r = postAfterWarning(kind, owner);
            table::areas().select(kFrameBatchArea);
            b.goTop();
            return r;
        });
    } catch (...) {
        if (kind.onError) kind.onError();
        cleanUp();
        throw;
    }
    cleanUp();
    return true;
}

std::shared_ptr<gui::Sle> orderNumberField(const gui::PartArgs& args, const char* variable) {
    return keyField(args, "oSle", variable);
}

gui::Sle* orderField() { return dynamic_cast<gui::Sle*>(partVariable("oSle")); }

std::string orderFieldKey(const char* variable) {
    gui::Sle* f = orderField();
    return data::orderTextKey(f ? f->editBuffer() : text(variable));
}

double rowOrder(const Value& values, const char* variable) {
    if (const double own = element(values, 1).numOr(0); own != 0) return own;
    gui::Sle* f = orderField();
    const data::TypedOrder typed = data::parseTypedOrder(f ? f->editBuffer() : text(variable));
    return typed.valid() ? typed.number : 0;
}

}  // namespace qvrx::batch
