// Envelopes: the one routine that places an address on an envelope, for every kind the program
// prints (the case form's envelopes, the address dialog's, the statement's, the insurance
// letters', the death notice's), and the case form's envelope prints themselves.
//
// The place comes from the installation's envelope setting: F14 "RR CC" is the first address
// line (row RR, column CC), F13 the surname's own place on the case envelope. The small envelope
// takes the address eight rows higher, never above the first row; a surname printed beside the
// address stands 40 columns left of it, never left of the first column. Every envelope is
// printed on the grid of the envelope's printer set (the printer-command record's `epres5` /
// `hpres5` by printer kind), so that one setting puts the address at one place in millimetres
// whichever kind is printed, and an office that tunes it to its envelopes' window hits the window
// with all of them. The grid variables are given back afterwards, so that later prints keep their
// own grid. On the port an HP printer (printer kind exactly "HP") is turned to landscape before
// and back after; the Windows job is landscape.
//
//   KUVERTDRUCK(size, own)     the client's address with the deceased's surname at F13; "k" (as a
//                              prefix) the small envelope; own exactly .T.: the firm's own four
//                              lines (firm fields of the settings) instead, without the surname
//   ADRESSKUVERT2(l1..l4)      four given lines at the address position
#pragma once

#include <vector>

#include "platform/core/value.h"

namespace qvrx {

namespace letters {

// Where an envelope's lines go.
struct EnvelopePlace {
    int row = 0, col = 0;          // the first address line
    int surnameCol = 0;            // a surname beside the address
    int nameRow = 0, nameCol = 0;  // F13: the surname's own place
    bool moved = false;            // the small envelope or the surname was moved onto the sheet
};
EnvelopePlace envelopePlace(bool small);

// One line of an envelope: in the address column, `offset` rows below the first address line;
// beside the address, in the surname's column; or at the surname's own place (F13).
struct EnvelopeLine {
    enum class At { Address, BesideAddress, OwnPlace };
    At at = At::Address;
    int offset = 0;
    Value text;
};
using Envelope = std::vector<EnvelopeLine>;

// The address lines one below the other from the first address line.
Envelope addressLines(const std::vector<Value>& lines);

// Prints the envelopes in one landscape job, each on its own sheet, on the envelope's grid. The
// selected work area stays as it was.
void printEnvelopes(const std::vector<Envelope>& envelopes, bool small);

}  // namespace letters

void KUVERTDRUCK(const Value& size = Value(), const Value& ownAddress = Value());
bool ADRESSKUVERT2(const Value& l1, const Value& l2, const Value& l3, const Value& l4);

}  // namespace qvrx
