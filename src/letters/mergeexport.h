// The mail-merge export of a record and the page size of a form image.
//
// FEXPORT writes the current record of a work area as a one-record table in which every value
// is text: the data source from which the office suite fills the fields of an ODT template. It
// lies in the mail-merge folder (os::mailMergeFolder(), default "C:\XOTR\_DB\") as "FEx_" + name
// + ".DBF" and is made from the structure file "C:\XOTR\FExSTRU_" + name + ".DBF" (the source's
// structure with numbers and dates turned into text fields), which is made on the first export
// and made again whenever the source's structure no longer matches it.
//
// The export is written under a work name and takes the place of the last one only when it is
// complete: when a file cannot be written (an unwritable folder, an export held open), the
// answer is false, nothing half-written is left, and the chooser shows its message.
#pragma once

#include <string>
#include <utility>

#include "platform/core/value.h"

namespace qvrx {

// FEXPORT(nArea, cName): nArea defaults to the selected work area, cName to its alias. The
// selected work area is the same afterwards.
bool FEXPORT(const Value& nArea = {}, const Value& cName = {});

// FORMSIZE(cImage): {width, height} of the page for the form image cDatver + cImage: "21cm" and
// "29.7cm" for an upright PNG, swapped for a lying one, "29.7cm" both for a square one; A4
// upright for a missing file, a name not ending in ".PNG" or a file that cannot be read as an
// image.
std::pair<std::string, std::string> formSize(const std::string& cImage);
Value FORMSIZE(const Value& cImage);

void registerExportRoutines();

}  // namespace qvrx
