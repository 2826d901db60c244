// The template functions: reached from template text only (registered, and on the template
// policy's list), so their names, argument positions, defaults and results are part of the
// template format. An omitted argument is NIL and takes its default.
//
// They read the current case in work area 1 and the order lines in work area 3. GRUENBETRAEGE
// and SUCHEINDATEI change the selected area, a record pointer, a filter and the notifications
// only while they run, and put them back also when an error breaks off the scan. Called from
// text, every one of them (as every routine text calls: BRIEFADRESSE's search, the dunning
// blocks') leaves each work area's record, order and filter as it found them: the evaluator puts
// back what a call moved (platform/expr/readonly.h).
#pragma once

#include <string>

#include "platform/core/value.h"
#include "platform/expr/routines.h"

namespace qvrx {

// The dagger of the birth and death line (code 134 in the Windows code page).
inline constexpr std::string_view kDagger = "\u2020";

Value TRIMVT(const Value& value, const Value& opt2 = {}, const Value& opt3 = {}, const Value& opt4 = {},
             const Value& suffix = {});
std::string AKOMMAB(std::span<const Value> values);
std::string GRUENBETRAEGE(const Value& fill = {}, const Value& count = {});
std::string TRAUERFEIER(const Value& day = {}, const Value& date = {}, const Value& time = {}, const Value& place = {},
                        const Value& prefix = {});
Value GEB_GEST(const Value& form = {});
std::string SUCHEINDATEI(const Value& area, const Value& field, const Value& text);
std::string OHNEPROMPT(const Value& text, const Value& separator = {});
std::string EFZUX(const Value& code);
// The EF_ functions read the field of work area 1 named by the variable TD2 (TZ2, TO2), or when
// that is empty the one named by TD4 (TZ4, TO4); EF_WOCHENTAG the members TW2/TW4 of the object
// in oBest. Nothing in the program declares these yet: without them, or when they name no field
// or member, the functions give the error value "X X X X X".
Value EF_DATUM();
Value EF_UHRZEIT();
Value EF_FRIEDHOF();
Value EF_WOCHENTAG();
Value NEUESFORMULAR(const Value& x = {});
// FNT_SET(@ref1, value1, @ref2, value2) through the registry (it assigns by reference).

void registerTemplateFunctions();

}  // namespace qvrx
