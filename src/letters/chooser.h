// The template chooser of the dialogs' "LO-Form" buttons and its pick-list window.
//
// A dialog's template folder under the data directory ("F\", "A\", "V\") holds its list file
// "Inditext" + folder letter + ".txt": one line per template, its fields separated by commas
// (template, background image, font family, font size, page margins, line height, note, mail
// address or its source, mail subject). The chooser shows the lines in a pick list, takes the
// chosen line apart and writes the form (or, with Shift, the letter) of the template, or, with
// Alt held, opens the list and the template for editing.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "letters/formwriter.h"
#include "letters/htmlletter.h"
#include "platform/core/value.h"
#include "platform/gui/part.h"

namespace qvrx {

// LISTBOXFENSTER(aEntries, oOwner, @cEntry, nWidthFactor): the entries in a modal list over the
// owner's drawing area, the first marked. A click, Enter or F10 chooses the marked entry (its
// index from 1, its text into `entry`); Esc gives 0 and ""; the close box gives 0 and leaves
// `entry` as it was. A width factor of 0 gives 0.6 of the owner's width.
int LISTBOXFENSTER(const std::vector<std::string>& entries, gui::Part* owner, Value& entry, double widthFactor = 0);

namespace letters {

// The entries of a list file's text: as many as the text has lines word-wrapped at 90 columns,
// entry i being line i of the text word-wrapped at 200 columns without its trailing blanks.
// The first-generation choosers wrap their entries at 110 columns.
std::vector<std::string> listEntries(std::string_view text, int width = 200);

// A list line taken apart: up to nine fields, commas separating; the text after the last comma
// counts only when it is not empty.
std::vector<std::string> listFields(std::string_view line);

// The chosen template's settings with the defaults of missing fields.
struct TemplateLine {
    std::string templatePath;  // folder + field 1
    std::string imagePath;     // folder + field 2, "" without field 2
    std::string font = "\"Consolas\", monospace";
    std::string size = "12pt";
    std::string margins = "1cm 1cm 1cm 2cm";
    std::string lineHeight = "0.49cm";
    std::string note;
    std::string mailTo = "Adresse von Hand eingeben";
    std::string subject = "Formular für Sterbefall";
};
TemplateLine templateLine(const std::vector<std::string>& fields, const std::string& folder);

// The mail address of a template line: the field trimmed and lower-cased; a keyword out of
// "email e-mail" takes the client's address of the case, one out of "notiz notizfeld" the rest of
// the case notes' first "email:" (else "e-mail:") line, trimmed ("" when the notes have none).
std::string templateMailAddress(const std::string& field, const std::string& caseMail, const std::string& caseNotes);

// The writers the chooser hands its document to (the real ones unless a test records).
struct ChooserWriters {
    std::function<bool(const FormArgs&)> form = HTML_FORM_2;
    std::function<bool(const HtmlLetterArgs&)> letter = HTML_BRIEF_2;
    std::function<bool(const FormArgs&)> odt;
    std::function<bool()> exportRecord;
    ChooserWriters();
};

// The writers of the first-generation choosers.
struct FirstGenerationWriters {
    std::function<bool(const HtmlLetterArgs&)> letter = HTML_BRIEF;
    std::function<bool(const FormArgs&)> form = HTML_FORM;
};

}  // namespace letters

// INDITEXT_2(oDialog, cFolder): the template chooser. False when nothing was chosen and after the
// edit route; otherwise the answer of the writer.
bool INDITEXT_2(gui::Part* dialog, const std::string& folder, const letters::ChooserWriters& writers = {});

// INDITEXT(oDialog, cFolder): the first-generation chooser of letter templates, from the
// folder's "Inditext.txt" to the first-generation letter writer. False when nothing was chosen
// and after the edit route; otherwise the answer of the writer.
bool INDITEXT(gui::Part* dialog, const std::string& folder, const letters::FirstGenerationWriters& writers = {});

// INDIFORM(oDialog): the first-generation chooser of form templates in two levels, the groups
// of "Indiform\Indiform.txt" and the templates of a group's list in its folder, to the
// first-generation form writer. A missing group folder is offered to be made.
bool INDIFORM(gui::Part* dialog, const letters::FirstGenerationWriters& writers = {});

// DIREKTDRUCK_2(cTemplate, cImage, cNote, cDir): the form document of one fixed template in the
// folder cDir over the form image cImage, without the pick list (the insurance letter print).
// The answer of the writer.
bool DIREKTDRUCK_2(const std::string& cTemplate, const std::string& cImage, const std::string& cNote,
                   const std::string& cDir, const letters::ChooserWriters& writers = {});

// The registry entries of LISTBOXFENSTER, INDITEXT_2, DIREKTDRUCK_2, INDITEXT and INDIFORM.
void registerChooserRoutines();

}  // namespace qvrx
