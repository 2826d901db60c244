// The lock map: where every byte-range lock on a table, memo or index file lives.
//
// Locks between processes and between threads of one process are byte-range locks on the files
// themselves (open-file-description locks on Linux). They never lie on bytes that hold data: the
// whole map sits at kLockBase, far beyond the largest file the formats allow (a DBF with 2^32
// records of the largest record size stays far below 2^48 bytes), and the regions below never
// overlap one another.
//
//   offset                          length      use
//   kLockBase + 0  (kOpenByte)      1           open region: every open of the file holds it shared;
//                                               an exclusive open, an erase or a zap/pack takes it
//                                               exclusively, which fails while anyone has the file open
//   kLockBase + 1  (kAppendByte)    1           serialises appends: held exclusively from reading the
//                                               header's record count until the new count is written
//   kLockBase + 2  (kIndexUpdateByte) 1         on an index file: held exclusively while the index is
//                                               changed; held shared while a reader walks it
//   kLockBase + 3  (kHeaderByte)    1           serialises header rewrites (record count, update date)
//   kLockBase + 4  (kWaitByte)      1           on a table file: held shared by every step that waits for
//                                               a lock of the file while its wait lasts, so that a record
//                                               lock taken looks at the waiters' notes only while one waits
//   kPresenceBase + n (n = 1..255)  1 per slot  on the workstation registration table: held exclusively
//                                               by the running workstation that registered slot n, so
//                                               that a slot nobody holds is known to be switched off
//   kRecordBase + n (n = 1..2^32-1) 1 per rec   record lock of record n, held exclusively by its owner
//   [kRecordBase, kRecordBase+kRecordSpan)      the whole-table lock: all record bytes at once
//
// The same map holds for every file kind; a kind that does not use a region leaves it alone.
// Nothing else in the program may lock bytes of these files.
#pragma once

#include <cstdint>

namespace qvrx::os::lockmap {

inline constexpr std::uint64_t kLockBase = 0x4000'0000'0000'0000ULL;

inline constexpr std::uint64_t kOpenByte = kLockBase + 0;
inline constexpr std::uint64_t kAppendByte = kLockBase + 1;
inline constexpr std::uint64_t kIndexUpdateByte = kLockBase + 2;
inline constexpr std::uint64_t kHeaderByte = kLockBase + 3;
inline constexpr std::uint64_t kWaitByte = kLockBase + 4;

inline constexpr std::uint64_t kPresenceBase = kLockBase + 0x100;

inline constexpr std::uint64_t kRecordBase = kLockBase + 0x1'0000;
inline constexpr std::uint64_t kRecordSpan = 0x1'0000'0000ULL;  // record numbers 0 .. 2^32-1

// Lock byte of record `recno` (1-based).
constexpr std::uint64_t recordByte(std::uint32_t recno) { return kRecordBase + recno; }
// Presence byte of workstation slot `slot` (1..255) on the registration table.
constexpr std::uint64_t presenceByte(int slot) { return kPresenceBase + std::uint64_t(slot & 0xFF); }

static_assert(kOpenByte < kAppendByte && kAppendByte < kIndexUpdateByte &&
              kIndexUpdateByte < kHeaderByte && kHeaderByte < kWaitByte && kWaitByte < kPresenceBase &&
              kPresenceBase + 0xFF < kRecordBase);
static_assert(kRecordBase + kRecordSpan < 0x7FFF'FFFF'FFFF'FFFFULL);

}  // namespace qvrx::os::lockmap
