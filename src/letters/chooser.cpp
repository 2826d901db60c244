#include "letters/chooser.h"

#include <algorithm>
#include <cstdlib>

#include "data/officefooters.h"
#include "data/opener.h"
#include "letters/formbuilder.h"
#include "letters/letteroutput.h"
#include "letters/mergeexport.h"
#include "letters/odtform.h"
#include "letters/templatelang.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/gui/app.h"
#include "platform/gui/controls.h"
#include "platform/gui/msgbox.h"
#include "platform/gui/style.h"
#include "platform/os/files.h"
#include "platform/os/programs.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/input.h"
#include "state/session.h"
#include "ui/dialog.h"

namespace qvrx {

namespace {

namespace gk = term::gkey;

constexpr int kShiftKey = 65552;
constexpr int kAltKey = 65554;
constexpr int kCaseArea = 1;
constexpr int kAddressArea = 5;

bool isKey(const gui::Event& e, int key) { return e.isKey() && e.key() == key; }

}  // namespace

int LISTBOXFENSTER(const std::vector<std::string>& entries, gui::Part* owner, Value& entry, double widthFactor) {
    if (widthFactor == 0) widthFactor = 0.6;
    const double nV = gui::desktop().currentSize().w / 800.0;
    const gui::Size area = ui_detail::ownerAreaSize(owner);
    const int w = int(area.w * widthFactor);
    const int h = int(area.h * 0.8);

    gui::PartArgs a{.parent = nullptr, .pos = {(area.w - w) / 2, (area.h - h + 20) / 2}, .size = {w, h}};
    a.owner = owner;
    a.visible = false;
    auto win = AKDIALOG(a);
    win->title = "Wählen Sie eine Formularart aus !    -    (Edit mit ALT-Taste)";
    win->taskList = true;
    win->minButton = false;
    win->maxButton = false;
    win->create();
    win->lockUpdate();
    gui::DrawingArea& da = win->drawingArea();
    da.setPresParam({{gui::pp::Background, Value(gui::clr::Neutral)}});

    const gui::Size inner = da.currentSize();
    gui::PartArgs la{.parent = &da, .pos = {int(12 * nV), int(12 * nV)},
                     .size = {inner.w - int(20 * nV), inner.h - int(20 * nV)}};
    la.presParams = {{gui::pp::Font, Value(ui_detail::textVar("cBFont", ""))}};
    auto list = gui::make<gui::ListBox>(la);
    list->tabStop = true;
    list->create();
    // The list files are kept in the Windows code page; the entries come converted.
    for (const auto& e : entries) list->addItem(e);
    if (list->numItems() > 0) list->markItem(1);
    win->unlockUpdate();

    gui::Part* saved = gui::focusPart();
    win->setModalState(2);
    win->show();
    gui::setFocus(list.get());
    int result = 0;
    {
        // Modeless again and gone when the choice ends, also through an error.
        struct Close {
            AKDialog& w;
            ~Close() {
                w.setModalState(1);
                w.destroy();
            }
        } closing{*win};
        for (;;) {
            gui::Event e = gui::nextEvent();
            if (e.code == gui::ev::Close) break;
            const bool onList = gui::targetOf(e) == list.get();
            if (((e.code == gui::ev::LbClick || e.code == gui::ev::LbDblClick) && onList) ||
                isKey(e, gk::Enter) || isKey(e, gk::fn(10))) {
                // The click has marked its entry by the time it is handed on.
                gui::dispatch(e);
                result = list->markedIndex();
                if (result > 0) entry = Value(list->markedText());
                break;
            }
            if (isKey(e, gk::Esc)) {
                entry = Value(std::string());
                break;
            }
            gui::dispatch(e);
        }
    }
    if (saved && saved->isCreated()) gui::setFocus(saved);
    return result;
}

namespace letters {

std::vector<std::string> listEntries(std::string_view text, int width, int countWidth) {
    const std::size_t count = mlCount(text, countWidth);
    std::vector<std::string> out;
    out.reserve(count);
    for (std::size_t i = 1; i <= count; ++i) out.push_back(rTrim(memoLine(text, width, std::int64_t(i))));
    return out;
}

std::vector<std::string> listFields(std::string_view line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = line.find(',', start);
        if (comma == std::string_view::npos) {
            if (start < line.size()) fields.emplace_back(line.substr(start));
            break;
        }
        fields.emplace_back(line.substr(start, comma - start));
        start = comma + 1;
    }
    if (fields.size() > 9) fields.resize(9);
    return fields;
}

TemplateLine templateLine(const std::vector<std::string>& fields, const std::string& folder) {
    TemplateLine t;
    auto field = [&](std::size_t n, std::string& into) {
        if (fields.size() >= n) into = fields[n - 1];
    };
    if (!fields.empty()) t.templatePath = folder + fields[0];
    if (fields.size() >= 2) t.imagePath = folder + fields[1];
    field(3, t.font);
    field(4, t.size);
    field(5, t.margins);
    field(6, t.lineHeight);
    field(7, t.note);
    field(8, t.mailTo);
    field(9, t.subject);
    return t;
}

std::string templateMailAddress(const std::string& field, const std::string& caseMail, const std::string& caseNotes) {
    const std::string key = lower(allTrim(field));
    // An empty field names no source: it stays empty.
    if (key.empty() || !contains(key, "email e-mail notiz notizfeld")) return key;
    std::string mail = key;
    if (contains(key, "email e-mail")) mail = allTrim(caseMail);
    if (!contains(key, "notiz notizfeld")) return mail;
    const std::string notes = lower(caseNotes);
    std::size_t from = notes.find("email:");
    std::size_t skip = 6;
    if (from == std::string::npos) {
        from = notes.find("e-mail:");
        skip = 7;
    }
    if (from == std::string::npos) return {};
    from += skip;
    const std::size_t cr = caseNotes.find('\r', from);
    return allTrim(caseNotes.substr(from, cr == std::string::npos ? std::string::npos : cr - from));
}

ChooserWriters::ChooserWriters()
    : odt(ODT_FORM_2), exportRecord([] { return FEXPORT(); }) {}

namespace {

bool callByName(const std::string& name, std::vector<Value> args) {
    while (!args.empty() && args.back().isNil()) args.pop_back();
    return routines::call(name, std::move(args)).logicalOr(false);
}

std::function<bool(const FormArgs&)> formByName(const std::string& name) {
    return [name](const FormArgs& a) {
        return callByName(name, {a.text, a.image, a.font, a.size, a.margins, a.lineHeight, a.note, a.reserved,
                                 a.templateName, a.mailTo, a.subject});
    };
}

}  // namespace

ChooserWriters writersByName(const std::string& form, const std::string& letter, const std::string& odt) {
    ChooserWriters w;
    w.form = formByName(form);
    w.odt = formByName(odt);
    w.letter = [letter](const HtmlLetterArgs& a) {
        return callByName(letter, {a.text, a.background, a.font, a.size, a.margins, a.lineHeight, a.note,
                                   letterSourceArgument(a.source)});
    };
    return w;
}

ChooserWriters earlierWriters() { return writersByName("HTML_FORM_1", "HTML_BRIEF_1", "ODT_FORM_1"); }

}  // namespace letters

namespace {

using letters::ChooserKind;
using letters::TemplateLine;

// The leading number of a CSS length ("0.49cm" gives 0.49; no number gives 0).
double leadingNumber(const std::string& text) { return std::strtod(lTrim(text).c_str(), nullptr); }

std::string caseField(const ChooserKind& kind, const char* name) {
    table::Table& t = areaTable(kCaseArea, kind.name);
    return t.get(name).strOr();
}

// The context variables a kind of chooser declares, one by one.
template <class F>
void forEachVariable(const ChooserKind& kind, F f) {
    for (std::size_t from = 0; from < kind.variables.size();) {
        const std::size_t end = std::min(kind.variables.find(' ', from), kind.variables.size());
        f(kind.variables.substr(from, end - from));
        from = end + 1;
    }
}

bool declares(const ChooserKind& kind, std::string_view name) {
    bool found = false;
    forEachVariable(kind, [&](std::string_view n) { found = found || n == name; });
    return found;
}

void setIfDeclared(const ChooserKind& kind, std::string_view name, Value v) {
    if (declares(kind, name)) vars::set(name, std::move(v));
}

// The office's town and telephone number from the office tables (the current chooser only in
// the edition that has them).
void applyOfficeTable(const std::string& dataDir, bool everyEdition = false) {
    if (!everyEdition && !contains("QVRX", letters::editionName())) return;
    vars::set("cBuero", Value(letters::officeTown()));
    const std::string phone = data::headOffice(data::readOfficeFooters(dataDir)).telephone;
    if (!phone.empty()) vars::set("cRufnummer", Value(phone));
}

// The earlier copies keep the letterhead's town and telephone number unless one of the
// office-town rules holds for this workstation (QVRX edition only).
void applyOfficeRule(const std::string& dataDir) {
    if (!contains("QVRX", letters::editionName())) return;
    const std::string town = letters::officeTown(false);
    if (town.empty()) return;
    vars::set("cBuero", Value(town));
    const std::string phone = data::headOffice(data::readOfficeFooters(dataDir)).telephone;
    if (!phone.empty()) vars::set("cRufnummer", Value(phone));
}

// The template (its real path as the line's check resolved it) as it was before the user edits
// it: a placeholder must be followed by a blank.
std::string checkBlankAfterPlaceholders(const std::filesystem::path& templateFile) {
    const std::string text = readCheckedDataFile(templateFile).value_or("");
    if (contains(")\r", text) || contains(")\n", text)) letters::tell("Nach den Variablen unbedingt einen Leerschritt einbauen!");
    return text;
}

std::string listFileName(const ChooserKind& kind, const std::string& folder, const char* stem) {
    return folder + stem + (kind.listPerFolder ? folder.substr(0, 1) : std::string()) + ".txt";
}

// Opens the list file, and the template, for editing; nothing is produced.
void editRoute(const ChooserKind& kind, const std::string& dataDir, const std::string& folder, const TemplateLine& t) {
    os::startRole(os::ProgramRole::TextEditor, {.file = dataDir + listFileName(kind, folder, "inditext")}, false);
    // The template file the line's check resolved, not the name spelled again.
    const std::string name = t.templateFile.string();
    if (!kind.officeEditsOtherTemplates || upper(t.templatePath).ends_with(".TXT")) {
        os::startRole(os::ProgramRole::TextEditor, {.file = name}, false);
        setIfDeclared(kind, "cFileText", Value(checkBlankAfterPlaceholders(t.templateFile)));
    } else {
        os::startRole(os::ProgramRole::OfficeOpen, {.file = name}, true);
    }
}

// Replaces the first occurrence of an extension (found without regard to case) by ".PNG".
std::string pngName(const std::string& path, const std::string& ext) {
    const std::size_t pos = upper(path).find(ext);
    return path.substr(0, pos) + ".PNG" + path.substr(pos + ext.size());
}

// Converts a background image to PNG unless the PNG is there already; the path of the PNG, or
// the image's own path when the conversion left none.
// The converter gets the image's checked real path; an image that does not open as a regular file
// inside the data directory (missing, a pipe, a device) is not handed to it.
std::string convertedImage(const ChooserKind& kind, const std::string& dataDir, const std::string& outdir,
                           const std::string& image, const std::optional<std::filesystem::path>& source,
                           const std::string& ext, const char* sourceVar) {
    const std::string png = pngName(image, ext);
    vars::set("cFormularPNG", Value(png));
    if (regularDataFolderFile(png)) return png;
    vars::set(sourceVar, Value(image));
    const std::string argumentText = " --headless --convert-to png --outdir " + outdir + " " + image;
    if (kind.xyzIsArgumentText) vars::set("xyz", Value(argumentText));
    os::StartResult start;
    if (source) start = os::startRole(os::ProgramRole::OfficeToPng, {.file = source->string(), .outdir = dataDir + outdir}, false);
    if (!kind.xyzIsArgumentText) vars::set("xyz", Value(start.started ? 0 : 1));
    letters::tell(image + " wird in eine PNG_Datei umgewandelt.");
    if (regularDataFolderFile(png)) return png;
    letters::tell("Umwandeln in PNG-Datei hat nicht geklappt!");
    return image;
}

// Whether the line's image opens as a regular file inside the data directory, as its check
// resolved it.
bool regularImage(const TemplateLine& t) {
    return !t.imageFile.empty() && os::regularFileInside(t.imageFile.string(), letters::textVariable("cDatver"));
}

std::string backgroundImage(const ChooserKind& kind, const std::string& dataDir, const std::string& folder,
                            const TemplateLine& t) {
    std::string image = t.imagePath;
    // The line's own image is converted from what its check resolved; a converted one by its name.
    auto source = [&]() -> std::optional<std::filesystem::path> {
        if (image == t.imagePath) return regularImage(t) ? std::optional(t.imageFile) : std::nullopt;
        return regularDataFolderFile(image);
    };
    // The office suite writes the PNG into the folder of the folder letter, or into the folder.
    const std::string outdir = kind.outdirIsFolderLetter ? folder.substr(0, 1)
                               : folder.ends_with('\\')   ? folder.substr(0, folder.size() - 1)
                                                          : folder;
    const std::string up = upper(image);
    if (kind.convertsJpg && contains(".JPG", up) && !contains("ORIGINAL.JPG", up))
        image = convertedImage(kind, dataDir, outdir, image, source(), ".JPG", "cFormularJPG");
    const std::string up2 = upper(image);
    if (contains(".PDF", up2) && !contains("ORIGINAL.PDF", up2))
        image = convertedImage(kind, dataDir, outdir, image, source(), ".PDF", "cFormularPDF");
    const std::string up3 = upper(image);
    if (contains(".DOC", up3) || (kind.convertsOdtImage && contains(".ODT", up3))) {
        // A ".docx" image gives a PNG of the base name: the whole extension is replaced.
        const std::string ext = contains(".DOCX", up3) ? ".DOCX" : contains(".DOC", up3) ? ".DOC" : ".ODT";
        image = convertedImage(kind, dataDir, outdir, image, source(), ext, "cFormularDOC");
    }
    return image;
}

// The template context of one chooser or direct-print call, in the scope of that call.
void declareOffice(PrivateScope& scope, const std::string& dataDir) {
    scope.declare("cBuero", Value("Zuzezizavo"));
    scope.declare("cRufnummer", Value(data::headOffice(data::readOfficeFooters(dataDir)).telephone));
    scope.declare("cHeute", Value(dtoc(today())));
}

// The letterhead's town (the text after the first blank of "46325 Zuzezizavo") and telephone line.
void declareLetterhead(PrivateScope& scope) {
    const std::string town = session().cBU5.getOr(std::string());
    const std::size_t blank = town.find(' ');
    scope.declare("cBuero", Value(blank == std::string::npos ? town : town.substr(blank + 1)));
    scope.declare("cRufnummer", Value(session().cBU6.getOr(std::string())));
    scope.declare("cHeute", Value(dtoc(today())));
}

void declareTemplateContext(PrivateScope& scope, const ChooserKind& kind, const std::string& dataDir,
                            const std::string& folderLetter) {
    if (kind.officeFromTables) declareOffice(scope, dataDir);
    else declareLetterhead(scope);
    forEachVariable(kind, [&](std::string_view name) {
        if (name == "cAusfuell") scope.declare(name, Value("PDF"));
        else if (name == "cFAVp") scope.declare(name, Value(folderLetter));
        else scope.declare(name);
    });
    if (!kind.officeRules) return;
    if (kind.officeFromTables) applyOfficeTable(dataDir);
    else applyOfficeRule(dataDir);
}

// Template and image names of a list line must stay names inside the template folder, and the
// files they name must lie inside the data directory's folders by their real path (a link in the
// folder leads nowhere else). The real paths found go into `t` (when given): the line is resolved
// once, and reading, editing and converting use what was resolved.
bool namesAllowed(const std::vector<std::string>& fields, const std::string& folder, TemplateLine* t = nullptr) {
    for (std::size_t i = 0; i < std::min<std::size_t>(fields.size(), 2); ++i) {
        if (i == 1 && fields[i].empty()) continue;
        std::optional<std::filesystem::path> real;
        if (letters::safeFormName(fields[i])) real = dataFolderFile(folder + fields[i]);
        if (real) {
            if (t) (i == 0 ? t->templateFile : t->imageFile) = *real;
            continue;
        }
        letters::tell("Der Formularname \"" + fields[i] + "\" ist als Ordner- und Dateiname nicht zulässig!" +
                      std::string(letters::kCrLf) + "Bitte die Vorlagenliste berichtigen.");
        return false;
    }
    return true;
}

// The mail address of field 8 as the earlier copies take it: an address key of the address
// table, or the name of a field of the case record.
std::string keyedMailAddress(const ChooserKind& kind, const std::string& field) {
    if (!contains("@", field) && len(field) < 6) {
        // An empty field is no key: it would find the first address of all.
        table::Table* addresses = table::areas().table(kAddressArea);
        if (field.empty() || !addresses || !addresses->seek(Value(field), false)) return field;
        return addresses->get("EMAIL").strOr();
    }
    if (kind.mailSource != letters::MailSource::AddressKeyOrCaseField) return field;
    table::Table* c = table::areas().table(kCaseArea);
    if (!c || c->fieldPos(field) == 0) return field;
    vars::set("cMA", Value(field));
    return c->get(field).strOr();
}

void resolveMailAddress(const ChooserKind& kind, TemplateLine& t) {
    if (kind.mailSource != letters::MailSource::Keywords) {
        t.mailTo = keyedMailAddress(kind, t.mailTo);
        return;
    }
    const std::string notes = caseField(kind, "NOTIZ");
    if (const std::string key = lower(allTrim(t.mailTo)); !key.empty() && contains(key, "notiz notizfeld"))
        vars::set("cNotiz", Value(lower(notes)));
    t.mailTo = letters::templateMailAddress(t.mailTo, caseField(kind, "ANSP_KTOI"), notes);
}

// The running text of a template for the HTML writers: the case's values go in as text.
std::string documentText(const std::string& text, const SubstitutionOptions& options) {
    return substitutePlaceholders(text, options, ValueText::Html);
}

// Substitutes a template text by the route its first placeholder and line height choose and
// hands the result to the form writer or, with Shift held at the end, to the letter writer.
bool writeTemplate(const ChooserKind& kind, const std::string& text, const TemplateLine& t,
                   const letters::ChooserWriters& writers) {
    bool firstGeneration = false;
    bool quoted = false;
    if (kind.headerRoutes) {
        const TemplateHeader header = templateHeader(text);
        const std::string variable = header.headerNumbers > 0 ? header.firstArgument : header.firstPlaceholder;
        vars::set("cVariable", Value(variable));
        // The first generation's templates carry fewer than three header numbers.
        firstGeneration = contains("QVRX", letters::editionName()) && header.headerNumbers < 3;
        quoted = variable == "''";
    }
    const bool running = leadingNumber(t.lineHeight) == 0;
    auto positioned = [&](std::string& into) {
        const std::string rest = kind.earlierFilling
                                     ? VARIPOSITION_1(text, into, t.font, t.size, t.margins, t.lineHeight, t.templatePath)
                                     : VARIPOSITION_2(text, into, t.font, t.size, t.margins, t.lineHeight, t.templatePath);
        setIfDeclared(kind, "cFileInhalt", Value(rest));
    };
    std::string substituted;
    if (quoted && (firstGeneration || !running)) {
        vars::set("cAusfuell", Value("HTML"));
        positioned(substituted);
    } else if (firstGeneration) {
        if (running) substituted = documentText(text, kVariersatz);
        else VARIPOSITION(text, substituted, t.font, t.size, t.margins, t.lineHeight);
    } else if (running) {
        substituted = documentText(text, kind.earlierFilling ? kVarifunkersatz1 : kVarifunkersatz2);
    } else {
        positioned(substituted);
    }

    if (!firstGeneration && gui::keyHeld(kShiftKey)) {
        return writers.letter({Value(substituted), Value(t.imagePath), Value(t.font), Value(t.size), Value(t.margins),
                               Value(t.lineHeight), Value(t.note), letters::LetterSource::Markup});
    }
    letters::FormArgs a{Value(substituted), Value(t.imagePath), Value(t.font), Value(t.size), Value(t.margins),
                        Value(t.lineHeight), Value(t.note), Value(std::string()), Value(t.templatePath),
                        Value(t.mailTo), Value(t.subject)};
    if (firstGeneration && kind.firstGenerationNineArguments) {
        a.reserved = Value(" ");
        a.mailTo = Value();
        a.subject = Value();
    }
    return writers.form(a);
}

}  // namespace

namespace letters {

bool chooseTemplate(const ChooserKind& kind, gui::Part* dialog, const std::string& folder, const ChooserWriters& writers) {
    const std::string dataDir = textVariable("cDatver");
    const std::string letter = folder.substr(0, 1);
    const std::string listName = dataDir + listFileName(kind, folder, "Inditext");

    // The list: a missing file reads as an empty list; one that is there but cannot be read is said.
    std::string listText;
    if (os::exists(listName)) {
        const auto read = os::readTextFile(listName, cp::CodePage::Cp1252);
        if (!read) {
            tell("Die Datei " + listName + " kann nicht gelesen werden!");
            return false;
        }
        listText = *read;
    }
    const std::vector<std::string> entries = listEntries(listText, 200, kind.entryCountWidth);

    PrivateScope scope;
    declareTemplateContext(scope, kind, dataDir, letter);

    VarRef formName = vars::ref("cFormName");
    Value chosenText = formName->get();
    const int chosen = LISTBOXFENSTER(entries, dialog, chosenText, 0.9);
    formName->set(chosenText);
    if (chosen == 0 || chosen > int(entries.size())) return false;
    const std::string& line = entries[std::size_t(chosen - 1)];
    const std::vector<std::string> fields = listFields(line);
    // What the splitting leaves of the line: the text after its last comma.
    const std::size_t lastComma = line.rfind(',');
    setIfDeclared(kind, "cText", Value(lastComma == std::string::npos ? line : line.substr(lastComma + 1)));
    // An entry that names no template (an empty line) chooses nothing.
    if (fields.empty() || allTrim(fields[0]).empty()) return false;
    TemplateLine t = templateLine(fields, folder);
    if (!namesAllowed(fields, folder, &t)) return false;
    resolveMailAddress(kind, t);

    if (gui::keyHeld(kAltKey)) {
        editRoute(kind, dataDir, folder, t);
        return false;
    }
    if (kind.dropsImage && (fields.size() < 2 || !regularImage(t) || gui::keyHeld(kShiftKey)))
        t.imagePath.clear();

    if (kind.odtRoute && upper(t.templatePath).ends_with(".ODT")) {
        if (!writers.exportRecord()) tell("Daten-Export hat nicht geklappt!");
        FormArgs a;
        for (Value* v : {&a.text, &a.image, &a.font, &a.size, &a.margins, &a.lineHeight}) *v = Value(std::string());
        a.note = Value(t.note);
        a.reserved = Value(" ");
        a.templateName = Value(t.templatePath);
        return writers.odt(a);
    }

    if (!t.imagePath.empty()) t.imagePath = backgroundImage(kind, dataDir, folder, t);

    const std::string text = readCheckedDataFile(t.templateFile).value_or("");
    setIfDeclared(kind, "cFileInhalt", Value(text));
    return writeTemplate(kind, text, t, writers);
}

}  // namespace letters

bool INDITEXT_2(gui::Part* dialog, const std::string& folder, const letters::ChooserWriters& writers) {
    RoutineFrame frame("INDITEXT_2");
    return letters::chooseTemplate(letters::kCurrentChooser, dialog, folder, writers);
}

bool INDITEXT_1(gui::Part* dialog, const std::string& folder, const letters::ChooserWriters& writers) {
    RoutineFrame frame("INDITEXT_1");
    return letters::chooseTemplate(letters::kEarlierChooser, dialog, folder, writers);
}

bool INDITEXT_01(gui::Part* dialog, const std::string& folder, const letters::ChooserWriters& writers) {
    RoutineFrame frame("INDITEXT_01");
    return letters::chooseTemplate(letters::kOldestChooser, dialog, folder, writers);
}

// The direct print is the current chooser without the pick list and its variables.
constexpr letters::ChooserKind kDirectPrint = [] {
    letters::ChooserKind k = letters::kCurrentChooser;
    k.name = "DIREKTDRUCK_2";
    k.variables = "cAusfuell cVariable cFormularPNG cFormularJPG cFormularDOC cFormularPDF cFAVp cMA";
    return k;
}();

bool DIREKTDRUCK_2(const std::string& cTemplate, const std::string& cImage, const std::string& cNote,
                   const std::string& cDir, const letters::ChooserWriters& writers) {
    RoutineFrame frame("DIREKTDRUCK_2");
    const std::string dataDir = letters::textVariable("cDatver");
    PrivateScope scope;
    declareTemplateContext(scope, kDirectPrint, dataDir, cDir.substr(0, 1));
    // The names become paths under the data directory: they must stay inside the folder.
    // One fixed entry: the image is handed on as named, the mail field as it stands.
    TemplateLine t;
    if (!namesAllowed({cTemplate, cImage}, cDir, &t)) return false;
    t.templatePath = cDir + cTemplate;
    t.imagePath = cDir + cImage;
    t.margins = "0cm 0cm 0cm 0cm";
    t.note = cNote;
    const std::string text = readCheckedDataFile(t.templateFile).value_or("");
    return writeTemplate(kDirectPrint, text, t, writers);
}

namespace {

void openInEditor(const std::string& name) { os::startRole(os::ProgramRole::TextEditor, {.file = name}, false); }

// A list file's entries; a missing file gives none.
std::vector<std::string> firstGenerationEntries(const std::string& name) {
    return letters::listEntries(os::readTextFile(name, cp::CodePage::Cp1252).value_or(""), 110);
}

// The first generation's settings of a list line: fields 1 to 7, the image as written.
struct FirstGenerationLine {
    letters::TemplateLine line;
    Value image;
};
FirstGenerationLine firstGenerationLine(std::vector<std::string> fields, const std::string& folder) {
    if (fields.size() > 7) fields.resize(7);
    FirstGenerationLine f{letters::templateLine(fields, folder), Value()};
    if (fields.size() >= 2) f.image = Value(fields[1]);
    return f;
}

// Running text or positioned substitution of the first generation.
std::string firstGenerationText(std::string& text, const letters::TemplateLine& t) {
    std::string substituted;
    if (leadingNumber(t.lineHeight) == 0) return documentText(text, kVariersatz);
    text = VARIPOSITION(text, substituted, t.font, t.size, t.margins, t.lineHeight);
    return substituted;
}

}  // namespace

bool INDITEXT(gui::Part* dialog, const std::string& folder, const letters::FirstGenerationWriters& writers) {
    RoutineFrame frame("INDITEXT");
    const std::string dataDir = letters::textVariable("cDatver");
    const std::vector<std::string> entries = firstGenerationEntries(dataDir + folder + "Inditext.txt");
    PrivateScope scope;
    declareOffice(scope, dataDir);
    applyOfficeTable(dataDir, true);
    for (const char* n : {"cFormName", "cText", "cFileText"}) scope.declare(n);

    VarRef formName = vars::ref("cFormName");
    Value chosenText = formName->get();
    const int chosen = LISTBOXFENSTER(entries, dialog, chosenText);
    formName->set(chosenText);
    if (chosen == 0) return false;
    const std::string& line = entries[std::size_t(chosen - 1)];
    vars::set("cText", Value(line));
    const std::vector<std::string> fields = letters::listFields(line);
    // An entry that names no template (an empty line) chooses nothing.
    if (fields.empty() || allTrim(fields[0]).empty()) return false;
    FirstGenerationLine f = firstGenerationLine(fields, folder);
    if (!namesAllowed(fields, folder, &f.line)) return false;

    if (gui::keyHeld(kAltKey)) {
        openInEditor(dataDir + folder + "inditext.txt");
        openInEditor(f.line.templateFile.string());
        vars::set("cFileText", Value(checkBlankAfterPlaceholders(f.line.templateFile)));
        return false;
    }
    std::string text = readCheckedDataFile(f.line.templateFile).value_or("");
    const std::string substituted = firstGenerationText(text, f.line);
    return writers.letter({Value(substituted), f.image, Value(f.line.font), Value(f.line.size), Value(f.line.margins),
                           Value(f.line.lineHeight), Value(f.line.note), letters::LetterSource::Markup});
}

bool INDIFORM(gui::Part* dialog, const letters::FirstGenerationWriters& writers) {
    RoutineFrame frame("INDIFORM");
    const std::string dataDir = letters::textVariable("cDatver");
    const std::vector<std::string> groups = firstGenerationEntries(dataDir + "Indiform\\Indiform.txt");
    PrivateScope scope;
    declareOffice(scope, dataDir);
    applyOfficeTable(dataDir, true);
    for (const char* n : {"cText", "cFileName", "cFileText"}) scope.declare(n);

    Value choice;
    if (LISTBOXFENSTER(groups, dialog, choice) == 0) return false;
    const std::vector<std::string> groupFields = letters::listFields(choice.strOr());
    if (groupFields.empty() || allTrim(groupFields[0]).empty()) return false;
    const std::string& field1 = groupFields[0];
    const std::size_t txt = field1.find(".txt");
    const std::string group = txt == std::string::npos ? field1 : field1.substr(0, txt);
    const std::string groupList = txt == std::string::npos ? field1 + ".txt" : field1;
    // The names come from a hand-kept list and become a folder and a file under the data directory.
    if (!letters::safeFormName(group) || !letters::safeFormName(groupList) ||
        !dataFolderFile("Indiform\\" + group + "\\" + groupList)) {
        letters::tell("Der Gruppenname \"" + field1 + "\" ist als Ordner- und Dateiname nicht zulässig!");
        return false;
    }
    const std::string groupFolder = dataDir + "Indiform\\" + group;
    const std::string groupListName = groupFolder + "\\" + groupList;

    if (gui::keyHeld(kAltKey)) {
        openInEditor(groupListName);
        openInEditor(dataDir + "Indiform\\Indiform.txt");
        return false;
    }
    if (!os::isDirectory(groupFolder)) {
        if (letters::askYes("Ordner Indiform\\" + group + " ist noch nicht vorhanden!", "Soll er angelegt werden?"))
            os::makeDirectory(groupFolder);
        if (os::isDirectory(groupFolder) &&
            !letters::askYes("Ordner Indiform\\" + group + " jetzt mit txt-Formularen füllen!", "Fertig mit Füllen?"))
            return false;
        if (!os::exists(groupListName)) {
            letters::tell("Datei " + groupListName + " existiert nicht!");
            return false;
        }
    }

    // The group's list is named by the group list's text: read as such a file is, checked on the
    // descriptor it is read from (a pipe there reads as missing, an empty list).
    const std::vector<std::string> entries = letters::listEntries(
        readDataFolderText("Indiform\\" + group + "\\" + groupList).value_or(""), 110);
    Value entryText;
    const int chosen = LISTBOXFENSTER(entries, dialog, entryText);
    if (chosen == 0) return false;
    const std::string& line = entries[std::size_t(chosen - 1)];
    vars::set("cText", Value(line));
    const std::vector<std::string> fields = letters::listFields(line);
    if (fields.empty() || allTrim(fields[0]).empty()) return false;
    FirstGenerationLine f = firstGenerationLine(fields, "Indiform\\" + group + "\\");
    if (!namesAllowed(fields, "Indiform\\" + group + "\\", &f.line)) return false;
    if (fields.size() >= 2) f.image = Value(f.line.imagePath);
    vars::set("cFileName", Value(f.line.templatePath));

    if (gui::keyHeld(kAltKey)) {
        openInEditor(groupFolder + "\\" + group + ".txt");
        openInEditor(f.line.templateFile.string());
        vars::set("cFileText", Value(checkBlankAfterPlaceholders(f.line.templateFile)));
        return false;
    }
    std::string text = readCheckedDataFile(f.line.templateFile).value_or("");
    const std::string substituted = firstGenerationText(text, f.line);
    vars::set("cFileText", Value(text));
    return writers.form({Value(substituted), f.image, Value(f.line.font), Value(f.line.size), Value(f.line.margins),
                         Value(f.line.lineHeight), Value(f.line.note), Value(group), entryText});
}

void registerChooserRoutines() {
    auto partOf = [](const Value& v) -> gui::Part* {
        return v.isObject() ? dynamic_cast<gui::Part*>(v.object().get()) : nullptr;
    };
    routines::add("LISTBOXFENSTER", [partOf](Args& a) {
        std::vector<std::string> entries;
        if (a[0].isArray())
            for (const Value& v : *a[0].arr()) entries.push_back(v.strOr());
        Value entry = a[2];
        const int r = LISTBOXFENSTER(entries, partOf(a[1]), entry, a[3].numOr(0));
        a.set(2, entry);
        return Value(r);
    }, {2, 4, 'N'});
    routines::add("INDITEXT_2", [partOf](Args& a) {
        return Value(INDITEXT_2(partOf(a[0]), a[1].strOr()));
    }, {2, 2, 'L'});
    routines::add("INDITEXT_1", [partOf](Args& a) {
        return Value(INDITEXT_1(partOf(a[0]), a[1].strOr()));
    }, {2, 2, 'L'});
    routines::add("INDITEXT_01", [partOf](Args& a) {
        return Value(INDITEXT_01(partOf(a[0]), a[1].strOr()));
    }, {2, 2, 'L'});
    routines::add("INDITEXT", [partOf](Args& a) { return Value(INDITEXT(partOf(a[0]), a[1].strOr())); }, {2, 2, 'L'});
    routines::add("INDIFORM", [partOf](Args& a) { return Value(INDIFORM(partOf(a[0]))); }, {0, 1, 'L'});
    routines::add("DIREKTDRUCK_2", [](Args& a) {
        return Value(DIREKTDRUCK_2(a[0].strOr(), a[1].strOr(), a[2].strOr(), a[3].strOr()));
    }, {4, 4, 'L'});
}

}  // namespace qvrx
