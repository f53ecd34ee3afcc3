// Data-directory files: every file the application keeps lives in the data
// directory, and callers always pass bare names relative to it. This is the
// only module that turns a name into a path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/result.h"

using ZelFile = FILE*;

// Longest file name accepted: the device builds paths in 128-byte buffers
// under its 24-character data directory.
inline constexpr size_t ZEL_FILE_NAME_MAX = 103;

inline constexpr size_t ZEL_DIR_LISTING_MAX = 128;
inline constexpr size_t ZEL_DIR_NAME_SIZE = 50;

struct DirListing {
  char names[ZEL_DIR_LISTING_MAX][ZEL_DIR_NAME_SIZE];
  uint32_t sizes[ZEL_DIR_LISTING_MAX];
  uint16_t count;
  uint16_t cursor;
};

// Answer of the whole-file operations. They answer done or not done, never a
// ResultCode: comparing one with ZEL_OK does not compile.
enum class WholeFile : uint8_t { NotDone = 0, Done = 1 };

// Writes the data-directory path of `name` into `path` (size bytes) and
// answers its length. Answers -1, writing nothing, when the name is empty,
// holds '/' or "..", is longer than ZEL_FILE_NAME_MAX, or does not fit:
// names come from downloads and must never reach outside the directory.
int zel_file_correct_file_name(const char* name, char* path, size_t size);

// Open-mode codes: 1 "r"; 3 "r+"; 4, 7, 8, 11, 12 "w+"; 16, 18 "a"; 19 "a+";
// any other code "w". `unused` is not read (callers pass 255). 0 or 91.
ResultCode zel_file_open(const char* name, uint8_t unused, ZelFile* handle, uint8_t mode);
// Opens a file written from a peer's bytes for writing, so that a link
// planted under its name leads nowhere: a symbolic link is never followed, a
// file with a second name (a hard link) is refused, and the file is its
// owner's alone (mode 0600). Fresh removes whatever has the name and makes a
// new empty file; Append adds at the end of the regular file there, making
// it when absent. 0 or 91.
enum class PrivateWrite : uint8_t { Fresh, Append };
ResultCode zel_file_open_private(const char* name, PrivateWrite how, ZelFile* handle);
ResultCode zel_file_close(ZelFile handle);                                  // 0 or 92
// origin: 0 start, 1 current position, 2 end. 0 or 100.
ResultCode zel_file_seek(ZelFile handle, int32_t offset, uint8_t origin);
// Reads up to *count bytes; *count becomes the number read. 0, or 94 when
// nothing could be read (count unchanged).
ResultCode zel_file_read(ZelFile handle, void* buffer, uint32_t* count);
// 0 when at least one byte was written, else 95.
ResultCode zel_file_write(ZelFile handle, const void* buffer, uint32_t count);
ResultCode zel_file_readWithOffset(ZelFile handle, void* buffer, uint32_t* count,
                                   int32_t offset, uint8_t origin);
ResultCode zel_file_writeWithOffset(ZelFile handle, const void* buffer, uint32_t count,
                                    int32_t offset, uint8_t origin);

// The database connections of this process name their files here, each under
// a key of its own. A process loses every lock it holds on a file when it
// closes any descriptor of that file, so the operations below refuse to open
// a file named here or its -wal, -shm or -journal (as a failure to open):
// a digest of "config.db" would otherwise leave the store unlocked, and a
// configuration tool run beside the terminal would write under it and lose
// what the terminal wrote after.
void zel_file_hold_database(const void* owner, const char* path);
void zel_file_release_database(const void* owner);

ResultCode zel_file_exist(const char* name);                               // 0 or 99
ResultCode zel_file_getSize(const char* name, uint32_t* size);              // 0 or 103
ResultCode zel_file_trunc(const char* name, uint32_t length);              // 0 or 101
ResultCode zel_file_rename(const char* old_name, const char* new_name);    // 0 or 102
ResultCode zel_file_delete(const char* name);                              // 0 or 96
// Copies in 4096-byte chunks, then deletes the source. 0; 257 when the names
// are equal (nothing changes); 97 when a step failed (the target is removed).
ResultCode zel_file_move(const char* source, uint8_t unused1, const char* target, uint8_t unused2);

// Creates or empties the file and writes the data. Done when something was
// written (a count of 0 leaves an empty file and answers NotDone).
[[nodiscard]] WholeFile zel_file_write_auto(const char* name, const void* data, uint32_t count);
// Reads up to *count bytes from offset; *count becomes the number read, or 0
// when nothing was read.
[[nodiscard]] WholeFile zel_file_read_file_auto(const char* name, uint32_t offset, void* buffer,
                                                uint32_t* count);
// Appends, creating the file when absent. Done when something was written.
[[nodiscard]] WholeFile zel_file_append_auto(const char* name, const void* data, uint32_t count);
WholeFile zel_file_write_file_at_index_auto();   // not provided: Done

// Fills the listing with the regular files of `path` (the data directory),
// at most 128, names cut to 49 characters. 0, or 2.
ResultCode zel_file_dir_open(DirListing* listing, const char* path);
// The next entry: 3 with name (name_size bytes, at least 50) and size (may be
// null), or 0 after the last entry, leaving the outputs untouched.
ResultCode zel_file_dir_next(DirListing* listing, char* name, size_t name_size, uint32_t* size);
ResultCode zel_file_dir_close(DirListing* listing);
// The names of all regular files of `path`, in listing order, neither counted
// nor cut as the fixed listing is: for scans that must not miss a file. 0, or 2.
ResultCode zel_file_dir_names(const char* path, std::vector<std::string>* names);
// Durability of a file written outside the databases (whose commits are
// durable by themselves): the named file's data reaches storage, then, after
// a create or a rename, the data directory's entries. One file each, never
// the whole file system. 0, or 2.
[[nodiscard]] ResultCode zel_file_sync_file(const char* name);
[[nodiscard]] ResultCode zel_file_sync_dir();
ResultCode zel_file_disk_create();    // not provided: 0
ResultCode zel_file_disk_mount();     // not provided: 0
ResultCode zel_file_disk_unmount();   // not provided: 0
