// The two jobs behind the hidden answers of the check run's question.
//
// Article merge ("A"): the article tables of the head office ("artikel\art.dbf") and of the six
// branch offices ("artikel\<office>\artfil.dbf") are gathered into "artikel\artneu\art_alle.dbf",
// each row labelled in bez2 with the office it came from, and a copy sorted by article number
// and label, "artikel\artneu\art_asort.dbf".
//
// Archive split ("B"): once (the folder "bis2005" with its three archive tables marks it done),
// full copies of best, vv and auftr go to "bis2005\*_2019", the orders of the archive ranges are
// copied into "bis2005\*_2005" and then marked deleted in the live tables together with every
// order above 899999; the next check run packs them away. A run that breaks off before the live
// tables are touched removes what it wrote. History split: once (the file "TTFL\F19BEST.DBF",
// given its name when every old file is split, marks it done), the old single history files are
// split into per-range files "TTFL\F13..." to "TTFL\F19..."; a repeated split adds no record
// that a per-range file holds already.
#pragma once

namespace qvrx::maintenance {

void articleMerge();

// false when the split was broken off (no case 250001, or the folder could not be made and the
// user gave up); the history split is then not done either.
bool archiveSplit();

void historySplit();

// Ranges of the split (order numbers).
bool inArchiveRange(double auftrnr);
// History range 13..19 of an order number, 0 for none.
int historyRange(double auftrnr);

}  // namespace qvrx::maintenance
