/*
 * Shared steps for dialogs that collect rows in a batch table and then post them. A batch table is
 * created from the structure of an open table and filled with blank rows, key fields exchange
 * their text with named variables, and editor contents are turned into typed values. Esc and F10
 * each have their own way of closing the window. runUntilPosted joins window and posting,
 * reopening the window while rows remain in the batch.
 */
#include "orders/batchcommon.h"

#include "platform/core/amount.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/core/typeddate.h"
#include "platform/expr/vars.h"
#include "data/opener.h"
#include "masterdata/browsedialog.h"
#include "platform/gui/browse.h"
#include "platform/gui/msgbox.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "ui/dialog.h"

namespace qvrx::batch {

namespace {
constexpr int kBatchTableArea = 14;
}  // namespace

std::string text(std::string_view name) { return vars::get(name).strOr(); }

double number(std::string_view name) { return vars::get(name).numOr(0); }

// The part must already be owned by a shared_ptr, since shared_from_this throws otherwise; a null
// pointer gives NIL.
Value partValue(gui::Part* p) { return p ? Value(ObjectRef(p->shared_from_this())) : Value(); }

Value editorValues(gui::RecordEditor& editor, table::Table& t) {
    Value out = Value::arrayOf(editor.fields().size());
    std::size_t i = 0;
    for (const gui::FieldDef& f : editor.fields()) {
        ++i;
        gui::Sle* s = editor.editControl(f.name);
        const std::string typed = s ? s->editBuffer() : std::string();
        const int pos = t.fieldPos(f.name);
        // A field with its own read block, or one the table does not have, is kept as typed text;
        // only a plain table field is converted by its column type.
        const char type = pos > 0 && f.readBlock.isNil() ? t.field(pos).type : 'C';
        if (type == 'N') out.at(i) = Value(readTypedAmount(typed).value);
        else if (type == 'D') out.at(i) = Value(readTypedDate(typed).date);
        else out.at(i) = Value(typed);
    }
    return out;
}

// Leaves the batch area selected on its first row. rows must not be negative: the unsigned
// comparison would turn -1 into 4294967295 appends.
table::Table& openBatchTable(int sourceArea, const std::filesystem::path& file, const std::string& name, int rows) {
    areaTable(sourceArea, "STAPEL").copyStructure(file);
    table::areas().select(kBatchTableArea);
    DBAUFMACHEN(name, std::nullopt, "E");
    table::Table& b = areaTable(kBatchTableArea, "STAPEL");
    while (b.lastRec() < std::uint32_t(rows)) SATZAPPEND();
    b.commit();
    b.goTop();
    return b;
}

// Positions count from 1, as in editorValues; 0, a position past the end or a value that is no
// array gives NIL.
Value element(const Value& values, std::size_t i) {
    return values.isArray() && i >= 1 && i <= values.arrayLen() ? values.at(i) : Value();
}

std::shared_ptr<gui::Sle> keyField(const gui::PartArgs& args, const char* name, const char* linkVariable) {
    auto sle = gui::make<gui::Sle>(args);
    sle->setPresParam({{gui::pp::Background, Value(gui::clr::SysEntryBackground)}});
    sle->bufferLength = 6;
    sle->cargo = Value::array({Value(name)});
    sle->tabStop = true;
    // A search key: no table keeps what is typed here.
    sle->notStored = true;
    const std::string variable = linkVariable;
    // Called with a value the link stores it, without one it returns the trimmed text. The name is
    // captured as a string of its own because the block outlives this call.
    sle->dataLink = Value(makeBlock([variable](std::span<Value> args) -> Value {
        if (!args.empty() && !args[0].isNil()) vars::set(variable, Value(args[0].strOr()));
        return Value(allTrim(text(variable)));
    }));
    sle->setSlot(gui::SlotKind::SetInputFocus, [](const Value&, const Value&, gui::Part& self) { HILITESLE(self); });
    sle->setSlot(gui::SlotKind::KillInputFocus, [](const Value&, const Value&, gui::Part& self) { DEHILITESLE(self); });
    sle->create();
    sle->setData();
    vars::set(name, partValue(sle.get()));
    return sle;
}

void askOnEsc(BrowseEditDialog& dlg, bool& discard) {
    const int answer = gui::confirmBox(partVariable("oCB"), "Eingaben speichern?", "Programm STAPEL-EINGABE beenden.",
                                       gui::mb::YesNoCancel, gui::mb::Question);
    // discard is written only when the dialog accepts the answer as closing it; otherwise the
    // caller's value stands.
    if (dlg.closeAfterQuestion(answer)) discard = answer == gui::mb::ResNo;
}

void closeOnF10(BrowseEditDialog& dlg, gui::Part* target, bool inEditorField) {
    if (inEditorField && target) {
        // Edits that cannot be stored keep the window open.
        if (!dlg.storeEdits()) return;
        gui::setFocus(&dlg.window());
    }
    gui::postEvent(gui::ev::Close, {}, {}, &dlg.window());
}

void runUntilPosted(gui::Part* owner, const std::function<bool()>& runWindow,
                    const std::function<PostingResult()>& post) {
    // With 3 rows posted for 1 order and 2 kept, the message reads "3 Zeilen für 1 Auftrag",
    // appears as a warning, and the window runs again; kept at 0 ends the loop.
    for (;;) {
        if (!runWindow()) return;
        const PostingResult r = post();
        // Esc at the warning: nothing was posted, the rows are still in the batch.
        if (!r.ran) continue;
        const std::string nl = text("CRLF").empty() ? std::string("\r\n") : text("CRLF");
        std::string msg = "Gebucht: " + std::to_string(r.rows) + (r.rows == 1 ? " Zeile" : " Zeilen") + " für " +
                          std::to_string(r.orders) + (r.orders == 1 ? " Auftrag." : " Aufträge.");
        msg += nl + "Im Stapel geblieben: " + std::to_string(r.kept) + (r.kept == 1 ? " Zeile." : " Zeilen.");
        if (!r.refused.empty()) {
            msg += nl + "Nicht gebucht:";
            for (const std::string& why : r.refused) msg += nl + why;
        }
        gui::confirmBox(owner, msg, "Programm STAPEL-EINGABE", gui::mb::Ok,
                        r.kept == 0 ? gui::mb::Information : gui::mb::Warning);
        if (r.kept == 0) return;
    }
}

bool confirmDoubts(const std::vector<std::string>& doubts) {
    if (doubts.empty()) return true;
    const std::string nl = text("CRLF").empty() ? std::string("\r\n") : text("CRLF");
    std::string msg = "Bitte prüfen:";
    for (const std::string& d : doubts) msg += nl + d;
    msg += nl + "Trotzdem buchen?";
    // Any answer but Yes counts as a refusal.
    return gui::confirmBox(partVariable("oCB"), msg, "Programm STAPEL-EINGABE", gui::mb::YesNo, gui::mb::Question) ==
           gui::mb::ResYes;
}

}  // namespace qvrx::batch
