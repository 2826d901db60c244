// The registry, cemetery and cremation forms: each runs the form-print dialogue (formprint.h)
// with its own fields, pre-fill, input screens and print layout, and ends with every table
// closed and every memory variable released.
#pragma once

#include <string>
#include <vector>

#include "platform/core/value.h"
#include "forms/formprint.h"

namespace qvrx {

// Death registration of the home town (menu "7  Sterbefallanzeige Zuzezizavo").
void FOSTERBO();
// Cemetery office form (menu "8  Friedhofsamt Virediz").
void FOFRIEDB();
// Cremation order (menu "9  Einäscherung Zidudodo").
void FOEINAE();
// Death registration of the neighbouring town, death in hospital (menu "a").
void FOBOTTKH();
// Death registration of the neighbouring town, death at home (menu "b").
void FOBOTTHA();

namespace forms {
// The forms as data, for the tests.
const FormProgram& deathRegistrationHomeTown();
const FormProgram& cemeteryOffice();
const FormProgram& cremationOrder();
const FormProgram& deathRegistrationHospital();
const FormProgram& deathRegistrationAtHome();

// Helpers of the forms' pre-fill.
// A label padded (or cut) to the width of the forms' label column.
std::vector<ScreenLine> labelled(std::vector<ScreenLine> lines, int width);
// The case field as stored, trailing blanks included.
std::string whole(table::Table& t, const char* field);
// The case field without its trailing blanks.
std::string trimmed(table::Table& t, const char* field);
// " geb." and the birth name when it does not begin with five blanks, else nothing.
std::string bornAs(table::Table& t, const char* field);
// A firm line of the settings record, padded or cut to the width of its field on the form.
std::string firmLine(const char* field, int width);
// Sets a form field.
void setField(const char* name, Value v);
}  // namespace forms

// Registers the five forms in the routine registry.
void registerOfficialFormRoutines();

}  // namespace qvrx
