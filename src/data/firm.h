// The firm's own data in the settings record: the one set of firm fields that the official forms,
// the insurer letters, the mourning prints and the dunning letters print.
//
// The name parts (UNTER1, UNTER2), street and town (BESTSTR, BESTORT) and the bank account
// (BESTKTO, BESTBLZ, BESTBANK) came first; the lines that forms print as a whole, in the width
// their sheets leave for them, followed:
//
//   BESTKURZ   C 27  name and town on one line    "Tavo Morvellink, Zuzezizavo"
//   BESTZEILE  C 38  the firm's name line          "Beerdigungs-Institut   Tavo Morvellink"
//   BESTADR    C 36  street, postal code and town  "Am Ruhehain 7, 46325 Zuzezizavo"
//   BESTSTRK   C 18  street, abbreviated           "Am Ruhehain 7"
//   BESTNAME   C 35  the firm as a payee           "Beerdigungsinstitut Tavo Morvellink"
//   BESTBORT   C 11  the town of the firm's bank   "Zuzezizavo"
//   BESTKUV1   C 20  the firm's own envelope, first line   "Beerdigungsinstitut"
//   BESTKUV2   C 20  the firm's own envelope, second line  "Tavo Morvellink e.K."
//                    (the envelope's street and town lines are BESTSTRK and BESTORT)
//   BESTUNTSCH C 30  the dunning letters' signature            "Tavo Morvellink e. K."
//
// The bank account starts with demonstration values ("123 456 789" at bank code "360 500 00",
// "Sparkasse Zuzezizavo") that an installation replaces with its own.
//
// A fresh installation writes these defaults; an installation made before a field existed gets
// the field through the check run's widening of the settings table, with its default written in.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "data/catalogue.h"

namespace qvrx::data {

// Defaults of the firm fields, in the order of the settings table (the older fields first).
const std::vector<FieldDefault>& firmFieldDefaults();

// The firm fields that the settings table gained after its first layout: the check run writes
// their defaults when its widening adds them.
const std::vector<std::string>& addedFirmFields();

// One firm text of the local settings record "C:\XOTR\MWSTDAT" as stored (with its trailing
// blanks). A record without that field, or a settings table that cannot be read, gives the
// field's default padded to the field's width. Opens no work area.
std::string firmText(std::string_view field);

}  // namespace qvrx::data
