// A folder that others can write, held open from its check to the last step made in it.
//
// Branch offices write their own folders at the head office (the hand-over folder, the pickup
// folder) and could replace any folder there by a link at any moment. A step that checks a folder
// by its name and then removes, renames, lists or writes by the name again may land wherever the
// link leads. A held folder is opened once, and every later step goes through its descriptor:
//   * the folder is opened from the directory of the drive it lies on (drives.h), one level after
//     the other, each relative to the one above and without following a link (O_DIRECTORY |
//     O_NOFOLLOW): a folder on the way that is a link is refused (too_many_symbolic_link_levels),
//     and once it is open, whatever is put at its name later changes nothing of what the steps
//     reach; a folder that lies on no drive (the program's own folders outside them) is opened as
//     it is named;
//   * every step names one entry of the held folder (a name without a separator, never "." or
//     ".."), and is made relative to the descriptor without following a link at that name:
//     a step that cannot be made so is refused.
// The safe writes of writeinside.h and files.h (the temporary file and its one rename), the
// erasing and renaming of files.h and the exchange's sets (exchange/sets.h) go through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace qvrx::os {

class HeldFolder {
public:
    HeldFolder() = default;
    ~HeldFolder();
    HeldFolder(HeldFolder&& other) noexcept;
    HeldFolder& operator=(HeldFolder&& other) noexcept;
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;

    // Opens a folder (a resolved path) as described above. Not open, with `ec` set, when it
    // cannot be opened so.
    static HeldFolder open(const std::filesystem::path& folder, std::error_code& ec);
    // The same for a program name ("T:\XOTR\DU\ob\"), resolved as resolvePath() does.
    static HeldFolder openName(std::string_view folder, std::error_code& ec);

    bool isOpen() const { return fd_ >= 0; }
    int descriptor() const { return fd_; }
    // The path the folder was opened by (for messages; never used for a step).
    const std::filesystem::path& path() const { return path_; }
    // Gives the descriptor to the caller, who closes it; the folder is no longer held.
    int release();

    // A folder of this one, opened without following a link.
    HeldFolder folder(std::string_view name, std::error_code& ec) const;

    enum class Kind { File, Folder, Link, Other };
    struct Entry {
        std::string name;
        Kind kind = Kind::Other;
        std::uint64_t size = 0;
        std::uint64_t names = 0;  // the number of names of the file (st_nlink)
    };
    // Every entry of the folder but "." and "..", as it lies (a link is listed as a link, never as
    // what it leads to), listed through the descriptor. Empty with `ec` set when it cannot be read.
    std::vector<Entry> list(std::error_code& ec) const;
    // The same, but never more than `most` entries and one looked at: a folder holding more gives
    // `most` + 1 entries (the caller refuses it) and is listed no further.
    std::vector<Entry> list(std::size_t most, std::error_code& ec) const;
    // One entry as it lies; nullopt when there is none (or the name is no plain name).
    std::optional<Entry> entry(std::string_view name) const;

    // Makes a folder here (an existing folder is fine; anything else at the name fails).
    bool makeFolder(std::string_view name, std::error_code& ec) const;
    // Erases one entry that is no folder (a file, a link itself, a pipe).
    bool erase(std::string_view name, std::error_code& ec) const;
    // Removes an entry with everything in it: a folder through descriptors of its own, never
    // through a link; a link or file is erased as it lies. True when the name is gone (also when
    // there was none).
    bool removeTree(std::string_view name, std::error_code& ec) const;
    // Renames an entry of this folder to another name in it, or into `to` (a held folder on the
    // same file system). Without `replace` an existing target is never replaced (file_exists).
    bool rename(std::string_view from, std::string_view to, std::error_code& ec, bool replace = false) const;
    bool renameInto(std::string_view from, const HeldFolder& to, std::string_view toName, std::error_code& ec,
                    bool replace = false) const;

    // Opens a regular file of this folder for reading, without following a link and without
    // waiting: a link is refused (too_many_symbolic_link_levels), a pipe or device
    // (not_supported), a folder (is_a_directory). Returns the descriptor, or -1 with `ec` set.
    int openForReading(std::string_view name, std::error_code& ec) const;
    // Reads a regular file of this folder whole when it holds at most `limit` bytes: never more
    // than the limit and one byte are read, and a longer file is refused (file_too_large), however
    // large it claims or turns out to be. nullopt with `ec` set otherwise (no_such_file_or_directory
    // for a missing file).
    std::optional<std::string> readWithin(std::string_view name, std::size_t limit, std::error_code& ec) const;
    // Writes `bytes` as the file `name` anew: into a temporary file of this folder (`temporary`,
    // made as a new regular file: whatever lay at that name goes), synced, which then takes the
    // name in one rename. A reader finds the old file or the new one; nothing is written through a
    // link, and whatever lay at the name (a link, a pipe, a file with a second name) is replaced.
    bool replaceFile(std::string_view name, std::string_view bytes, std::string_view temporary, std::error_code& ec) const;
    // Creates `name` as a new, empty regular file of this folder (whatever lay at it goes first,
    // but a folder), open for writing; -1 with `ec` set.
    int createNew(std::string_view name, std::error_code& ec) const;

private:
    int fd_ = -1;
    std::filesystem::path path_;
};

// Whether a name is one entry of a folder (no separator, not "." or "..", not empty).
bool isEntryName(std::string_view name);

}  // namespace qvrx::os
