// One call that makes every routine of the program callable by name: the console's functions,
// the start spine, the output layer, the menus, the dialog framework, the check runs, the
// exchange, the cheque balance, the cheques and free texts, the case survey, and the start-up's
// own routines. Main and the tests call it after expr::install().
#pragma once

namespace qvrx {

void registerAllRoutines();

}  // namespace qvrx
