// The routines the program calls by name whose part of the program is not built yet. Calling one
// shows "Diese Funktion ist in dieser Version noch nicht verfügbar: " + name and returns NIL, so
// that every menu and start path can be walked. A name leaves this list when its routine is
// registered (a registration replaces the entry anyway); the list shrinks to nothing.
#include <span>
#include <string_view>

namespace qvrx {

namespace {
constexpr std::string_view kPending[] = {
    // template functions of the letters
    "TRIMVT", "AKOMMAB", "GRUENBETRAEGE", "TRAUERFEIER", "GEB_GEST", "SUCHEINDATEI", "FNT_SET", "OHNEPROMPT",
    "EFZUX", "EF_DATUM", "EF_UHRZEIT", "EF_FRIEDHOF", "EF_WOCHENTAG", "NEUESFORMULAR", "BRIEFADRESSE", "F_INFO",
    "ANREDE",
    // number-to-text helpers callable from evaluated text
    "STRX", "STRP", "STRL", "STRPE", "STREP", "STRU", "STRV", "STRS", "KWERT",
    // sheet-form and record-change helpers
    "MYMEMOLINE", "KONTRRECH2",
    // browse callbacks named as text
    "VERSENTF", "VERSEINFG", "VERSAEND", "KSPERR", "STAPENTF", "STAPEINFG", "STAPAEND", "STAPVENTF",
    "STAPVEINFG", "STAPVAEND",
};
}  // namespace

std::span<const std::string_view> pendingRoutineNames() { return kPending; }

}  // namespace qvrx
