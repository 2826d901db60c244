// The routines of the template engine in the routine registry.
#pragma once

namespace qvrx {

// VARIERSATZ, VARIFUNKERSATZ_2, F_INFO, BRIEFADRESSE, ANREDE, the template functions, the
// positioned form builders VARIPOSITION_2 and VARIPOSITION, FONTBREITE, FEXPORT and FORMSIZE, the
// template chooser INDITEXT_2 with its pick list LISTBOXFENSTER, the direct print DIREKTDRUCK_2, the first-generation
// choosers INDITEXT and INDIFORM, the
// letter writers HTML_BRIEF, HTML_BRIEF_1 and HTML_BRIEF_2, WRITERBRIEF, the cost letter KKBRIEF with KKRECH, the
// form writers HTML_FORM_2, HTML_FORM, ODT_FORM_2 and ODT_FORM_1, and the mail address check MAIL_SYNCHECK.
void registerLetterRoutines();

}  // namespace qvrx
