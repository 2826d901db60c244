// Files created or written in folders others can write: the one check every open for writing
// goes through (implemented beside openFileInside() in inside.cpp).
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <system_error>

#include "platform/os/file.h"

namespace qvrx::os {

// ---- files created or written in folders others can write ----------------------------------
// Other offices and users can write the exchange folders and much of the data directory: a link,
// a pipe or a second name of another file may lie where the program creates or writes one. Every
// open for writing (File::open with Access::ReadWrite, and so every writer of files.h and every table)
// goes through openWritableInside():
//   * the folder is held open as heldfolder.h holds it: below the directory of the drive the name
//     lies on (or the default directory) each folder is opened in the one above without following
//     a link, so a folder put there as a link is refused (std::errc::too_many_symbolic_link_levels),
//     also one swapped in while the folder is opened;
//   * the file itself is opened in that folder without following a link and without waiting;
//     only a regular file with no second name is written (std::errc::too_many_symbolic_link_levels for
//     a link, std::errc::not_supported for a pipe or device, std::errc::too_many_links for a
//     file with another name);
//   * creating anew (Disposition::CreateAlways) replaces whatever else lies at the name (a link,
//     a pipe, a file with a second name) by a new regular file, never writing through it; the
//     program's own regular file is kept and emptied by the caller. `beforeReplace` is called
//     with the descriptor of a regular file about to be replaced and may refuse (busy).
// Returns the open descriptor (O_RDWR, close-on-exec), or -1 with `ec` set.
int openWritableInside(const std::filesystem::path& path, Disposition disp, std::error_code& ec,
                       const std::function<bool(int fd)>& beforeReplace = {});
// The folder of such a file, opened and checked as openWritableInside() checks it (for erasing
// or renaming in it by name relative to the descriptor). Returns -1 with `ec` set.
int openWritableFolder(const std::filesystem::path& folder, std::error_code& ec);
// True when the name itself is a regular file with no other name, in a folder that passes that
// check (not a link to one, nor a pipe or device): a file the program may write into, or append
// to, where it lies.
bool isPlainFile(std::string_view name);
// A stdio stream on a file opened by openWritableInside(): Disposition::CreateAlways empties it,
// OpenOrCreate appends to it, CreateNew makes a file that was not there. nullptr with `ec` set.
std::FILE* openWriteStream(const std::filesystem::path& path, Disposition disp, std::error_code& ec);
// The directory of the drive a resolved path lies on (the deepest mapping, removable media
// included), else the default directory when the path lies in it; nullopt for other paths.
std::optional<std::filesystem::path> driveDirectoryOf(const std::filesystem::path& path);
// Writes a copy of the open file `sourceFd` (read from its start; its last-write time kept) to
// `target`: beside it under a temporary name, which takes the target's name in one step once the
// copy is whole, so that a copy broken off half way leaves the target as it was. A target in use
// is refused before anything is written; a link, pipe or second name there is replaced, never
// written through. The one write of copyFile() and FileInside::copyTo().
bool replaceByCopyOf(int sourceFd, const std::filesystem::path& target, std::error_code& ec);
// Opens an existing file for reading without waiting (a pipe or a device is refused with
// std::errc::not_supported, a folder with std::errc::is_a_directory). With Links::Refused its folder
// is held as openWritableInside() holds it and the file opened in it without following a link: a
// link at the name or at a folder on the way is refused (std::errc::too_many_symbolic_link_levels),
// also one put there after a caller looked at the name. Returns -1 with `ec` set.
int openRegularForReading(const std::filesystem::path& path, std::error_code& ec, Links links = Links::Followed);
// Keeps a descriptor just opened when it is a regular file: a folder is refused with
// std::errc::is_a_directory, anything else with std::errc::not_supported (the descriptor is
// closed then). Returns `fd`, or -1 with `ec` set.
int keepIfRegular(int fd, std::error_code& ec);

}  // namespace qvrx::os
