// Syncs to the disk gathered into batches. Every commit of a table waits until its files are on
// the disk (File::sync). A long run of commits whose order only matters against a program killed
// (the merge's step after each triple: what a step wrote reaches the operating system at once and
// is kept by it whatever becomes of the program) may wait once for many: while an object of
// DeferredSyncs lives, File::sync on this thread notes the file instead of waiting, and
// `syncNow` (and the end of the object) makes every file noted reach the disk.
#pragma once

#include <filesystem>
#include <set>
#include <string>

namespace qvrx::os {

class DeferredSyncs {
public:
    DeferredSyncs();
    ~DeferredSyncs();
    DeferredSyncs(const DeferredSyncs&) = delete;
    DeferredSyncs& operator=(const DeferredSyncs&) = delete;

    // Every file noted since the last call reaches the disk now.
    void syncNow();

private:
    DeferredSyncs* outer_ = nullptr;
    std::set<std::string> noted_;  // the files written since the last sync
    friend bool noteDeferredSync(const std::filesystem::path& path);
};

// For File::sync: true when the file was noted for a later sync instead.
bool noteDeferredSync(const std::filesystem::path& path);

}  // namespace qvrx::os
