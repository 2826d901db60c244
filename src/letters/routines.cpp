/*
 * Makes the letter, form and mail routines callable by name through the routine registry.
 * Registration runs once through a fixed list: first the groups that other modules register for
 * themselves, then the routines bound here. Each binding is a small lambda that turns the
 * positional arguments into the typed parameters of a C++ function and hands its result back as a
 * Value. Three shared helpers do the repeated unpacking, so routines of one family read their
 * positions alike.
 */
#include "letters/routines.h"

#include "letters/address.h"
#include "letters/chooser.h"
#include "letters/costletter.h"
#include "letters/formbuilder.h"
#include "letters/formwriter.h"
#include "letters/htmlletter.h"
#include "letters/mailjob.h"
#include "letters/odtform.h"
#include "letters/mergeexport.h"
#include "letters/templatefuncs.h"
#include "letters/templatelang.h"
#include "letters/writerletter.h"
#include "platform/core/error.h"
#include "platform/expr/routines.h"

namespace qvrx {

void registerLetterRoutines() {
    registerTemplateFunctions();
    registerAddressRoutines();
    registerFormRoutines();
    registerExportRoutines();
    registerChooserRoutines();
    // The type is checked before str() reads the text, and the routine's name is passed in so that
    // the error can say which call was wrong. The lambdas below capture this helper by copy,
    // because they outlive this function.
    auto textOf = [](Args& a, const char* op) -> const std::string& {
        if (!a[0].isString()) argError(op);
        return a[0].str();
    };
    routines::add("VARIERSATZ", [textOf](Args& a) { return Value(VARIERSATZ(textOf(a, "VARIERSATZ"))); }, {1, 1, 'C'});
    routines::add("VARIFUNKERSATZ_2", [textOf](Args& a) {
        return Value(VARIFUNKERSATZ_2(textOf(a, "VARIFUNKERSATZ_2")));
    }, {1, 1, 'C'});
    routines::add("VARIFUNKERSATZ_1", [textOf](Args& a) {
        return Value(VARIFUNKERSATZ_1(textOf(a, "VARIFUNKERSATZ_1")));
    }, {1, 1, 'C'});
    routines::add("F_INFO", [textOf](Args& a) { return F_INFO(textOf(a, "F_INFO")); }, {1, 1, 'A'});

    // The letter writers: seven arguments by position, NIL where not passed, and as the eighth
    // what the first one is ("HTML" markup, "DATEI" a print file, otherwise plain text).
    auto letterArgs = [](Args& a) {
        return letters::HtmlLetterArgs{a[0], a[1], a[2], a[3], a[4], a[5], a[6], letters::letterSourceOf(a[7])};
    };
    routines::add("HTML_BRIEF", [letterArgs](Args& a) { return Value(HTML_BRIEF(letterArgs(a))); }, {0, 8, 'L'});
    routines::add("HTML_BRIEF_2", [letterArgs](Args& a) { return Value(HTML_BRIEF_2(letterArgs(a))); }, {0, 8, 'L'});
    routines::add("HTML_BRIEF_1", [letterArgs](Args& a) { return Value(HTML_BRIEF_1(letterArgs(a))); }, {0, 8, 'L'});
    routines::add("WRITERBRIEF", [](Args& a) { return Value(WRITERBRIEF(a[0], a[1], a[2], a[3], a[4])); }, {0, 5, 'L'});
    // One argument is accepted here but ignored: KKBRIEF takes no parameters.
    routines::add("KKBRIEF", [](Args&) { return Value(KKBRIEF()); }, {0, 1, 'L'});
    routines::add("KKRECH", [](Args&) { return Value(KKRECH()); }, {0, 0, 'C'});
    // The form writers: eleven (current and earlier) or nine (first generation) arguments by position.
    auto formArgs = [](Args& a) {
        return letters::FormArgs{a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10]};
    };
    routines::add("HTML_FORM_2", [formArgs](Args& a) { return Value(HTML_FORM_2(formArgs(a))); }, {0, 11, 'L'});
    // formArgs still reads positions ten and eleven here, although this generation is limited to
    // nine; they count as not passed.
    routines::add("HTML_FORM", [formArgs](Args& a) { return Value(HTML_FORM(formArgs(a))); }, {0, 9, 'L'});
    routines::add("HTML_FORM_1", [formArgs](Args& a) { return Value(HTML_FORM_1(formArgs(a))); }, {0, 11, 'L'});
    routines::add("HTML_FORM_01", [formArgs](Args& a) { return Value(HTML_FORM_01(formArgs(a))); }, {0, 11, 'L'});
    routines::add("ODT_FORM_2", [formArgs](Args& a) { return Value(ODT_FORM_2(formArgs(a))); }, {0, 11, 'L'});
    routines::add("ODT_FORM_1", [formArgs](Args& a) { return Value(ODT_FORM_1(formArgs(a))); }, {0, 11, 'L'});
    // Uses strOr() instead of textOf, so an argument that is not text raises no argument error
    // here.
    routines::add("MAIL_SYNCHECK", [](Args& a) { return Value(MAIL_SYNCHECK(a[0].strOr())); }, {1, 1, 'L'});
}

}  // namespace qvrx
