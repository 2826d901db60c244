/*
 * Makes the menus callable by name. Thin lambdas unpack the argument list for the C++ functions,
 * each entry of subMenus() becomes a routine of its own, and the names that the menu items call
 * are then marked as pending unless something has registered them already.
 */
#include "menus/menuroutines.h"

#include "menus/boxmenu.h"
#include "menus/codeword.h"
#include "menus/funcmenus.h"
#include "menus/submenu.h"
#include "platform/expr/routines.h"

namespace qvrx {

namespace {

// A missing or non-numeric argument counts as 0, and a fraction is cut off, so 7.9 becomes 7.
int intArg(const Args& a, std::size_t i) { return a.has(i) && a[i].isNumber() ? int(a[i].num()) : 0; }

}  // namespace

void registerMenuRoutines() {
    routines::add("BOXMENU", [](Args& a) {
        return BOXMENU(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]);
    }, {0, 9});
    routines::add("BOXSHADOW", [](Args& a) {
        BOXSHADOW(intArg(a, 0), intArg(a, 1), intArg(a, 2), intArg(a, 3));
        return Value();
    }, {4, 4});
    routines::add("__SETFUNCTION", [](Args& a) {
        return __SETFUNCTION(intArg(a, 0), a[1].strOr());
    }, {1, 2});
    routines::add("ADMENU", [](Args&) { return Value(ADMENU()); }, {0, 0, 'C'});
    routines::add("AALMENU", [](Args&) { return Value(AALMENU()); }, {0, 0, 'C'});
    routines::add("AALNMENU", [](Args&) { return Value(AALNMENU()); }, {0, 0, 'C'});
    routines::add("AALUMENU", [](Args&) { return Value(AALUMENU()); }, {0, 0, 'C'});
    routines::add("AALUDMENU", [](Args&) { return Value(AALUDMENU()); }, {0, 0, 'C'});
    routines::add("CODEWOR2", [](Args&) {
        CODEWOR2();
        return Value();
    }, {0, 0});
    for (const SubMenu& m : subMenus()) {
        const std::string name = m.name;
        routines::add(name, [name](Args&) {
            // The lambda keeps its own copy of the name and looks the menu up when it is called.
            // The result needs no null check because the name was taken from subMenus(), which
            // does not change once built.
            runSubMenu(*findSubMenu(name));
            return Value();
        }, {0, 0});
    }
    // Programs behind the menu items that are not part of this build answer with the
    // not-available message instead of an unknown-routine error; a real registration, earlier or
    // later, takes precedence.
    for (const std::string& name : subMenuRoutineNames())
        if (!routines::exists(name)) routines::addPending(name);
}

}  // namespace qvrx
