// The template chooser of the dialogs' "LO-Form" buttons and its pick-list window.
//
// Template and image names come from hand-kept list files: every chooser and the direct print
// refuse a name that could leave the template folder (a separator, "..", a drive, a control
// character) with "Der Formularname ... ist als Ordner- und Dateiname nicht zulässig!", and then
// nothing is opened, read, converted or written.
//
// A dialog's template folder under the data directory ("F\", "A\", "V\") holds its list file
// "Inditext" + folder letter + ".txt": one line per template, its fields separated by commas
// (template, background image, font family, font size, page margins, line height, note, mail
// address or its source, mail subject). The chooser shows the lines in a pick list, takes the
// chosen line apart and writes the form (or, with Shift, the letter) of the template, or, with
// Alt held, opens the list and the template for editing.
//
// INDITEXT_2 is the current chooser. INDITEXT_1 and INDITEXT_01, the earlier and the oldest copy
// (nothing in the program calls them), are the same chooser with the options of ChooserKind; they
// hand their documents to the earlier writers by the writers' registered names.
#pragma once

#include <filesystem>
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

// The entries of a list file's text: as many as the text has lines word-wrapped at `countWidth`
// columns, entry i being line i of the text word-wrapped at `width` columns without its trailing
// blanks. The current chooser counts at 90 columns, so that a line longer than 90 adds empty
// entries at the end; the earlier copies count at the width itself. The first-generation
// choosers wrap their entries at 110 columns.
std::vector<std::string> listEntries(std::string_view text, int width = 200, int countWidth = 90);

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
    // The real paths of the template and the image inside the data directory, as the line's
    // check resolved them once; every use of the line (reading, editing, converting) takes these.
    std::filesystem::path templateFile;
    std::filesystem::path imageFile;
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

// Writers called through the routine registry by their names, with the arguments by position
// (trailing NIL arguments not passed, so a form writer without mail address gets nine).
ChooserWriters writersByName(const std::string& form, const std::string& letter, const std::string& odt);
// The earlier writers: HTML_FORM_1, HTML_BRIEF_1 and ODT_FORM_1 by name.
ChooserWriters earlierWriters();

// Where field 8 of a list line takes the mail address from.
enum class MailSource {
    // Trimmed and lower-cased; "email" and "notiz" keywords take the client's address of the case
    // or the "email:" line of the case notes (templateMailAddress).
    Keywords,
    // A text shorter than six characters without "@" is an address key: the EMAIL of the first
    // address record (work area 5) whose key begins with it; a key not found stays.
    AddressKey,
    // As AddressKey; a longer text that names a field of the case record (work area 1) takes
    // that field's value and is kept in cMA.
    AddressKeyOrCaseField,
};

// How one generation of the chooser differs from another.
struct ChooserKind {
    const char* name;
    // The list file is "Inditext" + folder letter + ".txt" (else "Inditext.txt").
    bool listPerFolder = true;
    // The entries are counted by a word wrap at this width (listEntries).
    int entryCountWidth = 90;
    // cBuero and cRufnummer: "Zuzezizavo" and the head office's telephone number, which the
    // office-town table changes in the QVRX edition; else the letterhead lines cBU5 (the text after
    // its first blank) and cBU6, which the table changes (QVRX edition, `officeRules`) only when one
    // of its rules holds.
    bool officeFromTables = true;
    bool officeRules = true;
    MailSource mailSource = MailSource::Keywords;
    // Alt: a template that is no ".TXT" opens in the office suite (else in the text editor as well).
    bool officeEditsOtherTemplates = true;
    // The image is dropped when it is missing under the data directory or Shift is held (else it
    // is handed on as the line names it).
    bool dropsImage = true;
    // A ".ODT" template goes to the ODT writer after the mail-merge export (else it is filled as text).
    bool odtRoute = true;
    // Which images become PNG: JPG ones (not "ORIGINAL.JPG"), and ODT documents beside DOC ones.
    bool convertsJpg = true;
    bool convertsOdtImage = true;
    // The conversion writes into the folder of the folder letter (else the folder itself).
    bool outdirIsFolderLetter = true;
    // xyz holds the conversion's argument text (else the start's answer, 0 when it started).
    bool xyzIsArgumentText = true;
    // The template's first placeholder and its header numbers choose among the routes (the
    // QVRX edition's first-generation branch, the "''" fill-in route); else the line height alone.
    bool headerRoutes = true;
    // Filling by VARIFUNKERSATZ_1 and VARIPOSITION_1 (else VARIFUNKERSATZ_2 and VARIPOSITION_2).
    bool earlierFilling = false;
    // The first-generation branch gives the form writer nine arguments, the eighth a blank (else
    // the eleven of the other routes).
    bool firstGenerationNineArguments = false;
    // The context variables besides cBuero, cRufnummer and cHeute, declared for the call
    // (cAusfuell starts as "PDF", cFAVp as the folder letter, the others without a value).
    std::string_view variables;
};

inline constexpr ChooserKind kCurrentChooser{
    .name = "INDITEXT_2",
    .variables = "cAusfuell cVariable cFormularPNG cFormularJPG cFormularDOC cFormularPDF cFAVp cMA cFormName cNotiz xyz",
};
inline constexpr ChooserKind kEarlierChooser{
    .name = "INDITEXT_1",
    .entryCountWidth = 200,
    .officeFromTables = false,
    .mailSource = MailSource::AddressKeyOrCaseField,
    .xyzIsArgumentText = false,
    .earlierFilling = true,
    .firstGenerationNineArguments = true,
    .variables = "cAusfuell cFAVp cVariable cFormularPNG cFormularJPG cFormularPDF cFormularDOC cMA cFormName xyz",
};
inline constexpr ChooserKind kOldestChooser{
    .name = "INDITEXT_01",
    .listPerFolder = false,
    .entryCountWidth = 200,
    .officeFromTables = false,
    .officeRules = false,
    .mailSource = MailSource::AddressKey,
    .officeEditsOtherTemplates = false,
    .dropsImage = false,
    .odtRoute = false,
    .convertsJpg = false,
    .convertsOdtImage = false,
    .outdirIsFolderLetter = false,
    .xyzIsArgumentText = false,
    .headerRoutes = false,
    .earlierFilling = true,
    .variables = "cAusfuell cFormName cText cFileText cFormularPNG cFormularPDF cFormularDOC xyz cFileInhalt",
};

// The chooser of one generation.
bool chooseTemplate(const ChooserKind& kind, gui::Part* dialog, const std::string& folder, const ChooserWriters& writers);

// The writers of the first-generation choosers.
struct FirstGenerationWriters {
    std::function<bool(const HtmlLetterArgs&)> letter = HTML_BRIEF;
    std::function<bool(const FormArgs&)> form = HTML_FORM;
};

}  // namespace letters

// INDITEXT_2(oDialog, cFolder): the template chooser. False when nothing was chosen and after the
// edit route; otherwise the answer of the writer.
bool INDITEXT_2(gui::Part* dialog, const std::string& folder, const letters::ChooserWriters& writers = {});

// INDITEXT_1(oDialog, cFolder) and INDITEXT_01(oDialog, cFolder): the earlier and the oldest copy
// of the chooser (kEarlierChooser, kOldestChooser). False when nothing was chosen, after the edit
// route and when the line names a template or image that is refused; otherwise the answer of the
// writer.
bool INDITEXT_1(gui::Part* dialog, const std::string& folder,
                const letters::ChooserWriters& writers = letters::earlierWriters());
bool INDITEXT_01(gui::Part* dialog, const std::string& folder,
                 const letters::ChooserWriters& writers = letters::earlierWriters());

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

// The registry entries of LISTBOXFENSTER, INDITEXT_2, INDITEXT_1, INDITEXT_01, DIREKTDRUCK_2,
// INDITEXT and INDIFORM.
void registerChooserRoutines();

}  // namespace qvrx
