// The clerk's words for the program's tables and their records (stepwait.h, tableWords and
// recordWords): every wait, question and give-up that names a table or a record names it so.
//
// A table is known by its base name, the same in every folder (the data folder, TTFL\, the
// installation's C:\XOTR\, another office's folder): the tables of the data folder and the
// installation, their archive, pre-need and work copies, and the tables the program names by a
// scheme (transfer tables "t" + a tracked table, their templates, copies and rebuilt batches; the
// change logs "F" + two digits + a tracked table; the editors' work copies; the form sheets; the
// mail-merge export). A record is named by its key where the table stands on it ("Auftrag 4711",
// "Der Versicherungsbrief 2 zu Auftrag 4711"), else by its number in the table ("Eintrag 12 der
// Tabelle der Aufträge"). Only a file the program does not know is named by its file name.
#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>

#include "data/stepwait.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/table/table.h"

namespace qvrx::data {

namespace {

struct Words {
    std::string whole;   // the table, as a sentence begins with it ("Die Tabelle der Aufträge")
    std::string record;  // one record, before its key ("" : none)
    std::string key;     // the field that names it ("" : the record is named by `record` alone)
    // The field that tells the records of one key apart, as the program shows them ("" : none):
    // its value stands at the '#' of `record` ("Der Versicherungsbrief 2 zu Auftrag 4711").
    std::string number;
    std::string after;  // after the key ("Zeile 3 der Serie")
};

struct Named {
    const char* table;
    const char* whole;
    const char* record;
    const char* key;
    const char* number = "";
    const char* after = "";
};

// The tables known by their own name.
const Named kNamed[] = {
    {"best", "Die Tabelle der Aufträge", "Auftrag ", "AUFTRNR"},
    {"abest", "Die Tabelle der archivierten Aufträge", "Der archivierte Auftrag ", "AUFTRNR"},
    {"vbest", "Die Tabelle der Vorverträge", "Vorvertrag ", "AUFTRNR"},
    {"vbestbak", "Die Sicherungskopie der Vorverträge", "Vorvertrag ", "AUFTRNR"},
    {"gesauftr", "Die Liste aller Aufträge", "Auftrag ", "AUFTRNR"},
    {"vv", "Die Tabelle der Versicherungsbriefe", "Der Versicherungsbrief# zu Auftrag ", "AUFTRNR", "BB"},
    {"avv", "Die Tabelle der archivierten Versicherungsbriefe", "Der archivierte Versicherungsbrief# zu Auftrag ",
     "AUFTRNR", "BB"},
    {"vvv", "Die Tabelle der Versicherungsbriefe der Vorverträge", "Der Versicherungsbrief# zu Vorvertrag ", "AUFTRNR",
     "BB"},
    {"vtemp", "Die Arbeitskopie der Versicherungsbriefe", "Der Versicherungsbrief# zu Auftrag ", "AUFTRNR", "BB"},
    {"auftr", "Die Tabelle der Rechnungszeilen", "Eine Rechnungszeile zu Auftrag ", "AUFTRNR"},
    {"aauftr", "Die Tabelle der archivierten Rechnungszeilen", "Eine archivierte Rechnungszeile zu Auftrag ", "AUFTRNR"},
    {"vauftr", "Die Tabelle der Rechnungszeilen der Vorverträge", "Eine Rechnungszeile zu Vorvertrag ", "AUFTRNR"},
    {"auftr_b", "Die Tabelle der gedruckten Rechnungszeilen", "Eine gedruckte Rechnungszeile zu Auftrag ", "AUFTRNR"},
    {"arb", "Die Tabelle der Arbeitszettel", "Ein Arbeitszettel zu Auftrag ", "AUFTRNR"},
    {"aarb", "Die Tabelle der archivierten Arbeitszettel", "Ein archivierter Arbeitszettel zu Auftrag ", "AUFTRNR"},
    {"varb", "Die Tabelle der Arbeitszettel der Vorverträge", "Ein Arbeitszettel zu Vorvertrag ", "AUFTRNR"},
    {"art", "Die Artikeltabelle", "Artikel ", "ART_LEI"},
    {"artneu", "Die neue Artikeltabelle der Zentrale", "Artikel ", "ART_LEI"},
    {"artzen", "Die Artikeltabelle der Zentrale", "Artikel ", "ART_LEI"},
    {"artalt", "Die bisherige Artikeltabelle", "Artikel ", "ART_LEI"},
    {"artfil", "Die Artikeltabelle einer Filiale", "Artikel ", "ART_LEI"},
    {"art_alle", "Die Sammlung der Artikel aller Filialen", "Artikel ", "ART_LEI"},
    {"art_asort", "Die sortierte Sammlung der Artikel aller Filialen", "Artikel ", "ART_LEI"},
    {"lzu", "Die Tabelle der Lagerzugänge", "Ein Lagerzugang zu Artikel ", "ART_LEI"},
    {"vers", "Die Adresstabelle", "Die Adresse ", "VERSKZ"},
    {"versmail", "Die Tabelle der Mail-Adressen der Versicherungen", "Die Mail-Adresse zur Adresse ", "VERSKZ"},
    {"kbbuch", "Das Kassenbuch", "Ein Kassenbucheintrag vom ", "DATUM"},
    {"kbbetrag", "Die Tabelle der Tagesabschlüsse", "Der Tagesabschluss vom ", "DATUM"},
    {"kbtext", "Die Tabelle der Kassenbuchtexte", "Der Kassenbuchtext ", "TXNR"},
    {"term", "Der Terminkalender", "Ein Termin am ", "DATUM"},
    {"txdat", "Die Tabelle der Brieftexte", "Der Brieftext ", "TXNAME"},
    {"folge", "Die Tabelle der Folgeseiten", "Eine Folgeseite zum Brieftext ", "TXNAME"},
    {"drubef", "Die Tabelle der Druckerbefehle", "Ein Eintrag der Druckerbefehle", ""},
    {"serie", "Die Serie", "Zeile ", "ZEILE", "", " der Serie"},
    {"gesamt", "Die Gesamtliste der Namen", "Der Name ", "GNAME", "", " der Gesamtliste"},
    {"adran", "Die Anschriftenliste der Aufträge", "Ein Eintrag zu Auftrag ", "AUFTRNR", "", " der Anschriftenliste"},
    {"plzan", "Die Tabelle der Postleitzahlen", "Die Postleitzahl ", "PLZ"},
    {"qvrtexte", "Die Tabelle der Drucktexte", "Der Eintrag der Drucktexte", ""},
    {"mahnung", "Die Tabelle der Mahnungen", "Die Mahnung zu Auftrag ", "AUFTRNR"},
    {"ak_f_log", "Das Fehlerprotokoll", "Ein Eintrag vom ", "DATUM", "", " im Fehlerprotokoll"},
    {"mwstdat", "Die Tabelle der Einstellungen (MWST-Satz und Codewort)",
     "Der Eintrag der Einstellungen (MWST-Satz und Codewort)", ""},
    {"mwstdat_orig", "Die Sicherungskopie der Einstellungen (MWST-Satz und Codewort)",
     "Der Eintrag der gesicherten Einstellungen (MWST-Satz und Codewort)", ""},
    {"mwstneu", "Die Tabelle der neuen Einstellungen (MWST-Satz und Codewort) der Zentrale",
     "Der Eintrag der neuen Einstellungen (MWST-Satz und Codewort) der Zentrale", ""},
    {"stempel", "Die Stempeltabelle der Übertragung", "Ein Stempel der Übertragung", ""},
};

// The tracked tables of the exchange, as their transfer tables and change logs name them, and
// their records by the record they track.
struct Tracked {
    const char* table;
    const char* words;   // "Aufträge"
    const char* record;  // "Auftrag "
    const char* key;
};
const Tracked kTracked[] = {
    {"best", "Aufträge", "Auftrag ", "AUFTRNR"},
    {"vv", "Versicherungsbriefe", "Auftrag ", "AUFTRNR"},
    {"auftr", "Rechnungszeilen", "Auftrag ", "AUFTRNR"},
    {"vers", "Adressen", "Adresse ", "VERSKZ"},
    {"vbest", "Vorverträge", "Vorvertrag ", "AUFTRNR"},
};

const Tracked* trackedNamed(std::string_view name) {
    for (const Tracked& t : kTracked)
        if (name == t.table) return &t;
    return nullptr;
}

bool digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// A table of a tracked table: "<whole> der <tracked>", each record named by the record it tracks.
Words ofTracked(const Tracked& t, const std::string& whole, const std::string& inside) {
    return {whole + " der " + t.words, std::string("Ein Eintrag zu ") + t.record, t.key, "", inside + " der " + t.words};
}

// The order number a work copy's name ends with ("auf3004711" -> "4711"), "" where it is none.
std::string orderInName(std::string_view rest) {
    std::string n = allTrim(std::string(rest));
    if (!digits(n)) return {};
    n.erase(0, std::min(n.find_first_not_of('0'), n.size()));
    return n;
}

// The words for the table of `file` (nullopt: a file the program does not know).
std::optional<Words> wordsOf(const std::filesystem::path& file) {
    const std::string name = lower(file.stem().string());
    for (const Named& n : kNamed)
        if (name == n.table) return Words{n.whole, n.record, n.key, n.number, n.after};
    // Change logs: "F" + two digits + a tracked table, "F" + a tracked table, and the temporary
    // ones of the cases and the lines.
    for (const auto& [temp, tracked] : {std::pair{"fb_temp", "best"}, std::pair{"fa_temp", "auftr"}})
        if (name == temp)
            return ofTracked(*trackedNamed(tracked), "Das vorläufige Änderungsprotokoll", " im vorläufigen Änderungsprotokoll");
    if (name.size() > 1 && name[0] == 'f') {
        std::string_view rest = std::string_view(name).substr(1);
        if (rest.size() > 2 && digits(rest.substr(0, 2))) rest.remove_prefix(2);
        if (const Tracked* t = trackedNamed(rest)) return ofTracked(*t, "Das Änderungsprotokoll", " im Änderungsprotokoll");
    }
    // The repair logs of the transfer tables ("TTFL\RTBEST.DBF").
    for (const Tracked& t : kTracked)
        if (name == std::string("rt") + t.table)
            return ofTracked(t, "Das Reparaturprotokoll der Übertragungsdatei", " im Reparaturprotokoll der Übertragungsdatei");
    // Transfer tables, their templates ("tbest0"), rebuilt batches ("tvv_stapel"), weekday copies
    // ("3tbest") and the repair copy.
    if (name == "tbrep") return ofTracked(*trackedNamed("best"), "Die Reparaturkopie der Übertragungsdatei",
                                          " in der Reparaturkopie der Übertragungsdatei");
    for (const Tracked& t : kTracked) {
        const std::string transfer = std::string("t") + t.table;
        if (name == transfer) return ofTracked(t, "Die Übertragungsdatei", " in der Übertragungsdatei");
        if (name == transfer + "0") return ofTracked(t, "Die Vorlage der Übertragungsdatei", " in der Vorlage der Übertragungsdatei");
        if (name == transfer + "_stapel")
            return ofTracked(t, "Die wiederhergestellte Übertragungsdatei", " in der wiederhergestellten Übertragungsdatei");
        if (name.size() == transfer.size() + 1 && std::isdigit(static_cast<unsigned char>(name[0])) && name.substr(1) == transfer)
            return ofTracked(t, "Die Sicherungskopie der Übertragungsdatei", " in der Sicherungskopie der Übertragungsdatei");
    }
    // The editors' work copies.
    const auto copyOf = [&name](const char* what) {
        const std::string order = orderInName(std::string_view(name).substr(4));
        const std::string whole = std::string("Die Arbeitskopie ") + what + (order.empty() ? "" : " zu Auftrag " + order);
        return Words{whole, "Zeile ", "ZEILE", "", " der Arbeitskopie " + std::string(what)};
    };
    if (name.starts_with("auf3")) return copyOf("der Rechnung");
    if (name.starts_with("auf5")) return copyOf("der Aufstellung");
    if (name.starts_with("ver2"))
        return Words{"Die Arbeitskopie der Versicherungsbriefe", "Der Versicherungsbrief# zu Auftrag ", "AUFTRNR", "BB"};
    if (name.starts_with("se8")) return Words{"Die Arbeitskopie der Serie", "Zeile ", "ZEILE", "", " der Arbeitskopie der Serie"};
    // The year copies ("best_2019") of the cases, letters and lines.
    if (const std::size_t at = name.rfind('_'); at != std::string::npos && digits(std::string_view(name).substr(at + 1))) {
        const std::string base = name.substr(0, at), year = name.substr(at + 1);
        for (const Named& n : kNamed)
            if (base == n.table && (base == "best" || base == "vv" || base == "auftr"))
                return Words{std::string(n.whole) + " von " + year, n.record, n.key, n.number, n.after};
    }
    // The form sheets and their question tables, by the sheet's name as the file gives it.
    if (name.starts_with("bl_") || name == "blatt1") {
        const std::string sheet = file.stem().string();
        return Words{"Die Tabelle des Formblatts " + sheet, "Eine Zeile des Formblatts " + sheet, "", ""};
    }
    // The mail-merge export and its description.
    if (name.starts_with("fexstru_"))
        return Words{"Die Feldbeschreibung der Exportdatei für Serienbriefe", "Eine Feldbeschreibung der Exportdatei für Serienbriefe", "", ""};
    if (name.starts_with("fex_"))
        return Words{"Die Exportdatei für Serienbriefe", "Der Eintrag der Exportdatei für Serienbriefe", "", ""};
    return std::nullopt;
}

// "Die Tabelle der Aufträge" -> "der Tabelle der Aufträge", "Das vorläufige Änderungsprotokoll der
// Aufträge" -> "des vorläufigen Änderungsprotokolls der Aufträge": the table after a record of it
// ("Eintrag 12 der Tabelle der Aufträge"). The article and the words up to the first noun change;
// an adjective there ends in "-en", a masculine or neuter noun takes its "-s".
std::string ofTable(const std::string& whole) {
    const bool feminineOrPlural = whole.starts_with("Die ");
    if (!feminineOrPlural && !whole.starts_with("Das ") && !whole.starts_with("Der ")) return whole;
    std::string out = feminineOrPlural ? "der" : "des";
    std::size_t at = 4;
    while (at < whole.size()) {
        const std::size_t end = std::min(whole.find(' ', at), whole.size());
        std::string word = whole.substr(at, end - at);
        const bool noun = !word.empty() && !std::islower(static_cast<unsigned char>(word[0]));
        if (!noun && word.ends_with('e')) word += 'n';
        if (noun && !feminineOrPlural) word += 's';
        out += ' ' + word;
        at = end + 1;
        if (noun) {
            if (end < whole.size()) out += whole.substr(end);
            break;
        }
    }
    return out;
}

}  // namespace

std::string tableWords(const std::filesystem::path& file) {
    if (const std::optional<Words> w = wordsOf(file)) return w->whole;
    return "Die Datei " + file.filename().string();
}

std::string recordWords(const table::Table& t, std::uint32_t rec) {
    const std::optional<Words> w = wordsOf(t.path());
    if (!w) return "Datensatz " + std::to_string(rec) + " der Datei " + t.path().filename().string();
    // Where the record cannot be named by its key: by its number in the table.
    const std::string byNumber = "Eintrag " + std::to_string(rec) + " " + ofTable(w->whole);
    if (w->record.empty()) return byNumber;
    if (w->key.empty()) return w->record;
    if (t.recNo() != rec || t.fieldPos(w->key) <= 0) return byNumber;
    const auto shownOf = [&t](const std::string& field) {
        const Value v = t.get(std::string_view(field));
        const std::string shown = v.isNumber() ? allTrim(str(v.num(), 10, 0)) : v.isDate() ? dtoc(v.date()) : allTrim(v.strOr());
        return shown == "0" ? std::string() : shown;
    };
    try {
        const std::string key = shownOf(w->key);
        if (key.empty()) return byNumber;
        // Two records of one key differ by their number; a record without one is named by its key.
        std::string record = w->record;
        if (const std::size_t at = record.find('#'); at != std::string::npos) {
            const std::string number = !w->number.empty() && t.fieldPos(w->number) > 0 ? shownOf(w->number) : std::string();
            record.replace(at, 1, number.empty() ? std::string() : " " + number);
        }
        return record + key + w->after;
    } catch (...) {
        return byNumber;
    }
}

}  // namespace qvrx::data
