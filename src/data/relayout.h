// A table given another field layout in place, inside a step of the folder's undo log
// (alonestep.h): the widening's table and T-file, and a T-file or change log the exchange holds
// for a save that lacks a field of the layout it is held for. One mechanism for both.
//
//   relayoutInStep(step, held, name, side, layout)
//       builds `layout` in the side table `side` (opened exclusively in the selected area, which
//       keeps it), fills it from `name`, keeps the old files as name + "_" (an existing backup is
//       never replaced; its table file, copied after its memo file, marks it whole), writes the
//       copy beside the table under a passing name (name + kLayoutCopy) and writes its bytes over
//       the table file in place, which is held alone from then on (`held`) until the step is
//       done. The table file is never missing and never replaced under an opening: a kill
//       anywhere leaves the step for the next opening of a table of the folder to put back.
//       False, changing nothing, when the table was changed since it was read or another holder
//       has it open: the copy is dropped (the caller tells the user where it must).
//   layoutToFollow(have, want)
//       `want` when a field of it is missing in `have` or defined otherwise there; empty when
//       the table already has every one of them.
//   followLayout(name, layout)
//       the table `name` given `layout` in a step of its own and a free work area (the selected
//       area stays; the side table is removed after the step): true when it has the layout now.
//       False, changing nothing, while another process's merge holds the folder's log, or
//       another holder has the table open.
//   tableFingerprint(name), fileFingerprint(path)
//       size and checksum of a table's table and memo files ("DBF …\nDBT …\n"), of one file.
//   sameFieldName(a, b)
//       field names alike whatever their case (names are ASCII), with no copy made: a save's hold
//       and its mapping by name ask it for every field.
//   renameOver(from, to)
//       the file `from` put in the place of `to` in one rename (held exclusively), replacing it.
#pragma once

#include <cctype>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/table/dbf.h"

namespace qvrx {
namespace os {
class File;
}
namespace data {

class AloneStep;

inline constexpr const char* kLayoutCopy = "#W";

using HeldTableFiles = std::vector<std::unique_ptr<os::File>>;

std::string fileFingerprint(const std::filesystem::path& p);
void renameOver(const std::filesystem::path& from, const std::filesystem::path& to);
std::string tableFingerprint(const std::string& name);

bool relayoutInStep(AloneStep& step, HeldTableFiles& held, const std::string& name, const std::string& side,
                    const table::Structure& layout);
inline bool sameFieldName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x != y && std::toupper(x) != std::toupper(y)) return false;
    }
    return true;
}
table::Structure layoutToFollow(const table::Structure& have, const table::Structure& want);
bool followLayout(const std::string& name, const table::Structure& layout);

}  // namespace data
}  // namespace qvrx
