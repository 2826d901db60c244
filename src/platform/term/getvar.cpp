// Get/set blocks on memory variables (kept apart so that code without variables does not pull in
// the variable store).
#include "platform/expr/vars.h"
#include "platform/term/get.h"

namespace qvrx::term {

BlockRef blockForVariable(std::string name) {
    return makeBlock(
        [name](std::span<Value> args) -> Value {
            if (!args.empty() && !args[0].isNil()) {
                vars::set(name, args[0]);
                return args[0];
            }
            return vars::get(name);
        },
        name);
}

}  // namespace qvrx::term
