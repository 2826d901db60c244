#include "survey/surveytrial.h"

#include <string_view>

#include "platform/core/error.h"
#include "platform/expr/vars.h"
#include "platform/gui/controls.h"
#include "survey/surveyform.h"

namespace qvrx {

namespace {

// The window part a variable holds; an argument error when it holds none.
gui::Part& partIn(std::string_view name) {
    const Value v = vars::get(name);
    gui::Part* p = v.isObject() ? gui::Part::fromObject(v.object().get()) : nullptr;
    if (!p) argError("DINGS", std::string(name) + " ist kein Fensterteil");
    return *p;
}

// Creates the control, gives it a selection action that does nothing and leaves it in oGui.
template <class T>
std::shared_ptr<T> place(std::shared_ptr<T> control) {
    control->create();
    control->setSlot(gui::SlotKind::Activate, [](const Value&, const Value&, gui::Part&) {});
    vars::set("oGui", Value(ObjectRef(control)));
    return control;
}

}  // namespace

void DINGS() {
    RoutineFrame frame("DINGS");
    gui::Part& radios = partIn("oGui1");
    gui::Part& area = partIn("drawingArea");
    place(gui::make<gui::RadioButton>(partArgsAt(&radios, {8, 32}, {128, 24}), "Radiobutton"));
    place(gui::make<gui::RadioButton>(partArgsAt(&radios, {8, 8}, {120, 24}), "Radiobutton"));
    auto group = gui::make<gui::GroupBox>(partArgsAt(&area, {232, 200}, {120, 104}), "Gruppe");
    group->create();
    vars::set("oGui", Value(ObjectRef(group)));
    vars::set("oGui2", Value(ObjectRef(group)));
    for (int y : {56, 32, 8}) place(gui::make<gui::CheckBox>(partArgsAt(group.get(), {8, y}, {104, 24}), "Checkbox"));
}

}  // namespace qvrx
