// Stored reminder and dunning letters: one record per order and kind in the table `mahnung`
// (work area 19, index xMahnung on the order number), holding the ten blocks of the letter array.
//
//   MAHNUNGSPEICHERN(aMahnTxt, cArt)        overwrites the order's record of the kind (locked)
//                                           or appends one; releases area 19's locks
//   MAHNUNGLESEN(@aMahnTxt, cArt, nArt)     loads the kind's blocks; false and a new empty array
//                                           when the order has no stored letter
//
// Kind names count as equal after upper case and with trailing blanks removed. Both look through
// all of the order's records from its first one on, so a letter stored earlier is found wherever
// the table stands.
#pragma once

#include <string>

#include "platform/core/value.h"

namespace qvrx {

void MAHNUNGSPEICHERN(const Value& aMahnTxt, const std::string& cArt);
bool MAHNUNGLESEN(Value& aMahnTxt, const std::string& cArt, int nArt);

void registerDunningLetterRoutines();

}  // namespace qvrx
