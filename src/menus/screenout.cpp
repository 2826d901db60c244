/*
 * Writes menu text at a row and column, asking the registry for SAGE again on each call.
 */
#include "menus/screenout.h"

#include "platform/expr/routines.h"
#include "platform/term/console.h"

namespace qvrx::menus_detail {

void sage(int row, int col, const std::string& text) {
    if (routines::implemented("SAGE")) {
        routines::call("SAGE", {Value(row), Value(col), Value(text)});
        return;
    }
    term::console().say(row, col, Value(text));
}

}  // namespace qvrx::menus_detail
