// The forms of the pension bodies: each runs the form-print dialogue (formprint.h) with its own
// fields, pre-fill, input screen and print layout, reads the case (and the firm's fields of the
// settings record), writes nothing, and ends with every table closed and every memory variable
// released.
//
//   FOBKV     miners' pension fund death grant, insured person, two sides
//             (menu "1  Bundesknappschaft Versicherte")
//   FOBKF     miners' pension fund death grant, family member, one side
//             (menu "2  Bundesknappschaft Familie")
//   FORENTE   change notice to the pension service, two sides (menu "3  Postrentendienst")
#pragma once

#include "forms/formprint.h"

namespace qvrx {

void FOBKV();
void FOBKF();
void FORENTE();

namespace forms {
// The forms as data, for the tests.
const FormProgram& minersFundInsured();
const FormProgram& minersFundFamily();
const FormProgram& pensionServiceNotice();
}  // namespace forms

// Registers the three forms in the routine registry.
void registerPensionFormRoutines();

}  // namespace qvrx
