// What ends the mask a clerk types in, as the field messages of a READ name it ("F10 gibt in
// diesem Feld nichts ein - <way out>."). A READ alone ends with its own keys (Esc where allowed,
// PgDn); a mask made of several READs and a closing question ends elsewhere: it says so while its
// READs run, so that the message names the key that really leaves the mask from where the clerk
// stands.
#pragma once

#include <string>

namespace qvrx::term {

// While it lives, the field messages name `wayOut` ("Ende: Esc bis ..."); the way out before it
// holds again afterwards.
class MaskWayOut {
public:
    explicit MaskWayOut(std::string wayOut);
    ~MaskWayOut();
    MaskWayOut(const MaskWayOut&) = delete;
    MaskWayOut& operator=(const MaskWayOut&) = delete;

private:
    std::string before_;
};

// The way out a mask named, "" when none did.
std::string maskWayOut();

}  // namespace qvrx::term
