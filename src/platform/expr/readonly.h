// The read-only rule for text read from files.
//
// Templates, form tables and the like are files that offices copy between them and users edit;
// their text compiles under a Policy (expr.h). Such text may read the program, never change it:
//  - a write to a memory variable (":=", the in-place forms "+=" ..., "++", "--", an element
//    "name[i] := ...", a by-reference argument "@name", and so every write through a routine that
//    takes one) reaches only the names its caller lists as writable for that call (the rule
//    attached to the policy; a policy without one writes nothing); any other target is refused
//    when the text is compiled. When it runs, the write goes through only while that name is a
//    private of the calling routines, or no variable at all (it then becomes a private of the
//    innermost frame and ends with it); a program-wide variable of that name is never written
//    (run-time error "Variable darf hier nicht geändert werden");
//  - the names the rule lists as unreadable (the code words) are not read in any form: as a
//    name, as M->name, as @name, or as "&name" inside a text literal;
//  - while the text runs, nothing it builds is larger than the rule's size limit (sizelimit.h): the
//    text and array functions, the joining operators "+" and "-" and their in-place forms, an
//    array literal's texts, and the text a routine hands back to it;
//  - an array it writes into a variable is copied, so that no write through a variable reaches an
//    array the program holds;
//  - a routine it calls leaves every work area's record, order and filter, and the selected area,
//    as it found them;
//  - a run-time error of the text, the rule's own refusals (past the size limit, nesting too
//    deep: stoppedByRule()) and any other, breaks the text off without asking the error block,
//    which could end the program; the caller writes its error value.
// A refused text raises the syntax error "... ist <where> nicht erlaubt"; its caller shows its own
// box and writes its error value, and nothing of the text has run. Which policy and which lists
// each caller uses is written down where the policies are defined (letters/templatelang.h).
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "platform/core/error.h"
#include "platform/expr/expr.h"

namespace qvrx {

namespace expr {

struct ReadOnlyRule {
    // The memory variables (upper-case names) that writes may reach.
    std::span<const std::string_view> writable;
    // Memory variables (upper-case names) that may not be read.
    std::span<const std::string_view> unreadable;
    // Largest text (bytes) and array (elements) the functions build while the text runs; 0 keeps
    // the value core's own limits.
    std::size_t sizeLimit = 0;

    bool mayWrite(std::string_view upperName) const;
    bool mayRead(std::string_view upperName) const;
};

// Whether a run-time error is one of the rule's own refusals (a text or array past the size
// limit, gen::StrOverflow; nesting too deep or too large, gen::Limit), which break text read from
// a file off without reaching the error block.
bool stoppedByRule(const ErrorInfo& e);

// Attaches the rule's lists to a policy (a static object, as the rule is); texts compiled under
// the policy afterwards follow them. Attach before the first compile under the policy.
void attachReadOnlyRule(const Policy& policy, const ReadOnlyRule& rule);
// The rule of a policy; a policy without an attached one writes nothing and reads everything.
const ReadOnlyRule& readOnlyRuleOf(const Policy& policy);

}  // namespace expr

namespace vars {
// True when the visible variable of that name is a private of the calling thread's frames (not a
// public, nor a reference bound to one), or when no variable of that name is visible: what a
// write from text read from a file may reach.
bool privateOrAbsent(std::string_view name);
}  // namespace vars

}  // namespace qvrx
