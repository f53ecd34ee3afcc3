// Data-directory files: stream operations on open files, whole-file
// operations that open, act and close in one call, name operations and the
// directory listing. Nothing is logged here; every failure is a code.
#include "core/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/paths.h"

namespace {

constexpr size_t kPathSize = 4096;
constexpr uint32_t kMoveChunk = 4096;

// Lets a unique_ptr close the stream on every way out. The result of that fclose is dropped, so
// code that has to know it releases the pointer and closes the stream itself.
struct FileCloser {
  void operator()(FILE* file) const {
    if (file != nullptr) fclose(file);
  }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

bool name_is_acceptable(const char* name) {
  if (name == nullptr || name[0] == '\0') return false;
  if (std::strlen(name) > ZEL_FILE_NAME_MAX) return false;
  if (std::strchr(name, '/') != nullptr) return false;
  // Matches anywhere in the name, so "a..b" is refused as well as "..".
  return std::strstr(name, "..") == nullptr;
}

// Path of a name in the data directory, empty when the name is refused.
std::string path_of(const char* name) {
  char path[kPathSize];
  if (zel_file_correct_file_name(name, path, sizeof path) < 0) return {};
  return path;
}

// Every "w" and "w+" mode empties an existing file, and so does the default: a code not listed
// here, such as 0 or 2, truncates. Only 1, 3, 16, 18 and 19 keep the contents.
const char* stream_mode(uint8_t code) {
  switch (code) {
    case 1: return "r";
    case 3: return "r+";
    case 4: case 7: case 8: case 11: case 12: return "w+";
    case 16: case 18: return "a";
    case 19: return "a+";
    default: return "w";
  }
}

// The owner is only a key to compare, never dereferenced; the path is the entry's own copy.
struct HeldDatabase {
  const void* owner;
  std::string path;
};

struct HeldDatabases {
  std::mutex mutex;
  std::vector<HeldDatabase> files;
};

// The function-local static is built on first use, and the language makes that thread-safe, so the
// registry exists however early a database is registered. Its vector is touched only with the
// mutex held.
HeldDatabases& held_databases() {
  static HeldDatabases held;
  return held;
}

// True when the path is a held database or one of its side files.
bool is_held_database(const std::string& path) {
  // A view into path that drops at most one side suffix: "config.db-wal" is looked up as
  // "config.db".
  std::string_view base(path);
  for (const std::string_view side : {"-wal", "-shm", "-journal"}) {
    if (base.ends_with(side)) {
      base.remove_suffix(side.size());
      break;
    }
  }
  HeldDatabases& held = held_databases();
  std::lock_guard<std::mutex> lock(held.mutex);
  for (const HeldDatabase& file : held.files) {
    // The full path is compared as well, for a database whose own name ends in one of the
    // suffixes. Both are plain string comparisons, so a database must be registered under the same
    // spelling that path_of builds.
    if (file.path == path || file.path == base) return true;
  }
  return false;
}

// A null result covers a refused name, a held database and a failed fopen alike. The check has to
// come before fopen, because a "w" mode would already have emptied the database.
FilePtr open_named(const char* name, const char* mode) {
  const std::string path = path_of(name);
  if (path.empty() || is_held_database(path)) return FilePtr();
  return FilePtr(fopen(path.c_str(), mode));
}

// Opens in `mode`, writes, closes: done when something was written and the
// close succeeded.
WholeFile write_whole(const char* name, const char* mode, const void* data, uint32_t count) {
  FilePtr file = open_named(name, mode);
  if (!file) return WholeFile::NotDone;
  // A count of 0 skips fwrite, so data is not looked at then, but the open has already created the
  // file and, in mode "w", emptied it.
  const bool written = count > 0 && fwrite(data, 1, count, file.get()) > 0;
  // Buffered bytes may reach the file only at this point, so a full disk can first show up here.
  // Releasing the pointer keeps FileCloser from closing the stream a second time.
  const bool closed = fclose(file.release()) == 0;
  return written && closed ? WholeFile::Done : WholeFile::NotDone;
}

}  // namespace

int zel_file_correct_file_name(const char* name, char* path, size_t size) {
  if (!name_is_acceptable(name) || path == nullptr) return -1;
  const std::string dir = zel_path_data_dir();
  // Directory and name are joined with nothing between them, so the data directory has to end in
  // '/'.
  const int length = snprintf(path, size, "%s%s", dir.c_str(), name);
  // snprintf answers the length it needed without the NUL, so a length equal to size is already
  // too long: 10 bytes hold at most 9 characters. The cut path is emptied because it could name a
  // different file.
  if (length < 0 || static_cast<size_t>(length) >= size) {
    if (size > 0) path[0] = '\0';
    return -1;
  }
  return length;
}

// On success the caller owns the stream and must end it with zel_file_close; on failure the handle
// is null.
ResultCode zel_file_open(const char* name, uint8_t, ZelFile* handle, uint8_t mode) {
  *handle = open_named(name, stream_mode(mode)).release();
  return *handle != nullptr ? ZEL_OK : ZEL_FILE_OPEN_FAILED;
}

ResultCode zel_file_open_private(const char* name, PrivateWrite how, ZelFile* handle) {
  *handle = nullptr;
  const std::string path = path_of(name);
  if (path.empty() || is_held_database(path)) return ZEL_FILE_OPEN_FAILED;
  // With O_NOFOLLOW the open fails when the last part of the path is a symbolic link, and
  // O_CLOEXEC keeps the descriptor out of programs this process starts.
  int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC;
  if (how == PrivateWrite::Fresh) {
    // unlink removes a link itself, never what it points to.
    if (unlink(path.c_str()) != 0 && errno != ENOENT) return ZEL_FILE_OPEN_FAILED;
    // If something takes the name again between the unlink and the open, O_EXCL makes the open
    // fail instead of using it.
    flags |= O_EXCL;
  } else {
    flags |= O_APPEND;
  }
  const int fd = open(path.c_str(), flags, 0600);
  if (fd < 0) return ZEL_FILE_OPEN_FAILED;
  struct stat info{};
  FILE* file = nullptr;
  // The checks are made on the descriptor, not on the path, so they describe the file really
  // opened even if the name changes meanwhile. The fchmod is needed because the mode given to open
  // counts only when the file is created.
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1 &&
      fchmod(fd, 0600) == 0) {
    file = fdopen(fd, "a");
  }
  if (file == nullptr) {
    // The descriptor belongs to the stream only once fdopen has succeeded; until then it must be
    // closed here.
    close(fd);
    return ZEL_FILE_OPEN_FAILED;
  }
  *handle = file;
  return ZEL_OK;
}

ResultCode zel_file_close(ZelFile handle) {
  if (handle == nullptr) return ZEL_FILE_CLOSE_FAILED;
  // The stream is gone even when fclose fails, so the handle must not be used or closed again
  // after either answer.
  return fclose(handle) == 0 ? ZEL_OK : ZEL_FILE_CLOSE_FAILED;
}

ResultCode zel_file_seek(ZelFile handle, int32_t offset, uint8_t origin) {
  int whence = SEEK_SET;
  if (origin == 1) whence = SEEK_CUR;
  else if (origin == 2) whence = SEEK_END;
  else if (origin != 0) return ZEL_FILE_SEEK_FAILED;
  if (handle == nullptr) return ZEL_FILE_SEEK_FAILED;
  // On a stream open for both reading and writing, C requires a positioning call or a flush
  // between a write and a following read; this seek serves as one.
  return fseek(handle, offset, whence) == 0 ? ZEL_OK : ZEL_FILE_SEEK_FAILED;
}

ResultCode zel_file_read(ZelFile handle, void* buffer, uint32_t* count) {
  if (handle == nullptr || count == nullptr || *count == 0) return ZEL_FILE_READ_FAILED;
  const size_t read = fread(buffer, 1, *count, handle);
  // End of file and a read error both give 0 bytes and so the same code. A loop that reads to the
  // end finishes on this failure, not on a count of 0.
  if (read == 0) return ZEL_FILE_READ_FAILED;
  *count = static_cast<uint32_t>(read);
  return ZEL_OK;
}

ResultCode zel_file_write(ZelFile handle, const void* buffer, uint32_t count) {
  if (handle == nullptr || count == 0) return ZEL_FILE_WRITE_FAILED;
  // Success means the stream accepted at least one byte, which may still sit in its buffer; a
  // later error appears at zel_file_close.
  return fwrite(buffer, 1, count, handle) > 0 ? ZEL_OK : ZEL_FILE_WRITE_FAILED;
}

ResultCode zel_file_readWithOffset(ZelFile handle, void* buffer, uint32_t* count, int32_t offset,
                                   uint8_t origin) {
  // A failed seek stops the call before any transfer. After a good seek the position stays moved
  // even if the read fails.
  if (zel_file_seek(handle, offset, origin) != ZEL_OK) return ZEL_FILE_SEEK_FAILED;
  return zel_file_read(handle, buffer, count);
}

ResultCode zel_file_writeWithOffset(ZelFile handle, const void* buffer, uint32_t count,
                                    int32_t offset, uint8_t origin) {
  if (zel_file_seek(handle, offset, origin) != ZEL_OK) return ZEL_FILE_SEEK_FAILED;
  return zel_file_write(handle, buffer, count);
}

void zel_file_hold_database(const void* owner, const char* path) {
  if (owner == nullptr || path == nullptr || path[0] == '\0') return;
  HeldDatabases& held = held_databases();
  std::lock_guard<std::mutex> lock(held.mutex);
  // Entries are not merged: an owner that registers twice has two entries and needs two releases.
  held.files.push_back(HeldDatabase{owner, path});
}

void zel_file_release_database(const void* owner) {
  HeldDatabases& held = held_databases();
  std::lock_guard<std::mutex> lock(held.mutex);
  for (auto file = held.files.begin(); file != held.files.end(); ++file) {
    // Removes only the first entry of this owner. The erase invalidates the iterator, so the
    // function returns at once; an unknown owner changes nothing.
    if (file->owner == owner) {
      held.files.erase(file);
      return;
    }
  }
}

ResultCode zel_file_exist(const char* name) {
  const std::string path = path_of(name);
  if (path.empty()) return ZEL_FILE_ABSENT;
  struct stat info{};
  // Anything stat can reach counts, a directory included, and any stat failure is reported as
  // absent.
  return stat(path.c_str(), &info) == 0 ? ZEL_OK : ZEL_FILE_ABSENT;
}

// Taken from the directory entry: no descriptor of the file is opened (see
// zel_file_hold_database).
ResultCode zel_file_getSize(const char* name, uint32_t* size) {
  // Sizes that do not fit 32 bits are refused rather than cut, and *size is written only on
  // success.
  const std::string path = path_of(name);
  struct stat info{};
  if (path.empty() || stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
      info.st_size < 0 || static_cast<uint64_t>(info.st_size) > UINT32_MAX) {
    return ZEL_FILE_SIZE_FAILED;
  }
  *size = static_cast<uint32_t>(info.st_size);
  return ZEL_OK;
}

ResultCode zel_file_trunc(const char* name, uint32_t length) {
  const std::string path = path_of(name);
  if (path.empty()) return ZEL_FILE_TRUNCATE_FAILED;
  // truncate also lengthens: a 40-byte file given length 100 gains 60 zero bytes.
  return truncate(path.c_str(), static_cast<off_t>(length)) == 0 ? ZEL_OK
                                                                 : ZEL_FILE_TRUNCATE_FAILED;
}

ResultCode zel_file_rename(const char* old_name, const char* new_name) {
  const std::string from = path_of(old_name);
  const std::string to = path_of(new_name);
  if (from.empty() || to.empty()) return ZEL_FILE_RENAME_FAILED;
  // An existing file under the new name is replaced in one step, as POSIX rename does.
  return rename(from.c_str(), to.c_str()) == 0 ? ZEL_OK : ZEL_FILE_RENAME_FAILED;
}

ResultCode zel_file_delete(const char* name) {
  const std::string path = path_of(name);
  if (path.empty()) return ZEL_FILE_DELETE_FAILED;
  return unlink(path.c_str()) == 0 ? ZEL_OK : ZEL_FILE_DELETE_FAILED;
}

ResultCode zel_file_move(const char* source, uint8_t, const char* target, uint8_t) {
  // Equal names must be caught first, since opening the target with "w+" would empty the source
  // before it is read.
  if (source != nullptr && target != nullptr && std::strcmp(source, target) == 0) {
    return ZEL_GENERIC_FAILURE;
  }
  if (!name_is_acceptable(source) || !name_is_acceptable(target)) return ZEL_FILE_MOVE_FAILED;

  bool ok = true;
  {
    // The inner scope ends both streams before either name is deleted. The size is taken once, so
    // bytes added to the source during the copy are not carried over.
    uint32_t size = 0;
    ok = zel_file_getSize(source, &size) == ZEL_OK;
    FilePtr in = ok ? open_named(source, stream_mode(1)) : FilePtr();
    FilePtr out = ok ? open_named(target, stream_mode(12)) : FilePtr();
    ok = ok && in && out;
    unsigned char chunk[kMoveChunk];
    for (uint32_t done = 0; ok && done < size;) {
      // A 10000-byte file goes in steps of 4096, 4096 and 1808. Anything less than a full read or
      // write of a step fails the move.
      const uint32_t want = size - done < kMoveChunk ? size - done : kMoveChunk;
      ok = fread(chunk, 1, want, in.get()) == want && fwrite(chunk, 1, want, out.get()) == want;
      done += want;
    }
    // Closed by hand because the last buffered bytes may fail only now, and the source may be
    // deleted only once the copy is known to be written.
    if (out && fclose(out.release()) != 0) ok = false;
  }
  if (!ok) {
    zel_file_delete(target);
    return ZEL_FILE_MOVE_FAILED;
  }
  zel_file_delete(source);
  return ZEL_OK;
}

WholeFile zel_file_write_auto(const char* name, const void* data, uint32_t count) {
  return write_whole(name, "w", data, count);
}

WholeFile zel_file_read_file_auto(const char* name, uint32_t offset, void* buffer,
                                  uint32_t* count) {
  uint32_t size = 0;
  if (zel_file_getSize(name, &size) != ZEL_OK || size == 0 || offset >= size) {
    *count = 0;
    return WholeFile::NotDone;
  }
  // With size 100, offset 90 and a count of 50 this leaves 10. The test above guarantees offset <
  // size, so the subtraction cannot wrap.
  if (*count > size - offset) *count = size - offset;
  FilePtr file = open_named(name, "r");
  if (!file || (offset != 0 && fseek(file.get(), static_cast<long>(offset), SEEK_SET) != 0)) {
    *count = 0;
    return WholeFile::NotDone;
  }
  if (*count == 0 || fread(buffer, 1, *count, file.get()) == 0) {
    *count = 0;
    return WholeFile::NotDone;
  }
  return WholeFile::Done;
}

WholeFile zel_file_append_auto(const char* name, const void* data, uint32_t count) {
  return write_whole(name, "a", data, count);
}

WholeFile zel_file_write_file_at_index_auto() { return WholeFile::Done; }

ResultCode zel_file_dir_open(DirListing* listing, const char* path) {
  // Zeroes count and cursor, so a directory that cannot be opened leaves an empty listing.
  std::memset(listing, 0, sizeof *listing);
  DIR* dir = opendir(path);
  if (dir == nullptr) return ZEL_FAILURE;
  // Makes "dir" and "dir/" give the same prefix for the stat calls.
  const std::string base = path[0] != '\0' && path[std::strlen(path) - 1] == '/'
                               ? std::string(path)
                               : std::string(path) + "/";
  while (listing->count < ZEL_DIR_LISTING_MAX) {
    // readdir answers null both at the end and on an error; only errno tells.
    errno = 0;
    const dirent* entry = readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) {
        closedir(dir);
        return ZEL_FAILURE;
      }
      break;
    }
    struct stat info{};
    // Drops "." and ".." with the other directories, and also an entry that vanished since readdir
    // returned it.
    if (stat((base + entry->d_name).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    if (info.st_size < 0 || static_cast<uint64_t>(info.st_size) > UINT32_MAX) {
      closedir(dir);
      return ZEL_FAILURE;
    }
    // The size is taken under the full name; only the listed copy is cut.
    char* slot = listing->names[listing->count];
    std::strncpy(slot, entry->d_name, ZEL_DIR_NAME_SIZE - 1);
    // strncpy writes no NUL when the name fills the space: a 60-character name is listed as its
    // first 49 characters, which no longer open the file.
    slot[ZEL_DIR_NAME_SIZE - 1] = '\0';
    listing->sizes[listing->count] = static_cast<uint32_t>(info.st_size);
    listing->count++;
  }
  closedir(dir);
  return ZEL_OK;
}

ResultCode zel_file_dir_names(const char* path, std::vector<std::string>* names) {
  if (path == nullptr || names == nullptr) return ZEL_FAILURE;
  names->clear();
  DIR* dir = opendir(path);
  if (dir == nullptr) return ZEL_FAILURE;
  const std::string base = path[0] != '\0' && path[std::strlen(path) - 1] == '/'
                               ? std::string(path)
                               : std::string(path) + "/";
  for (;;) {
    // Reset on every turn, because the stat below may leave an error in errno that would make the
    // normal end look like a failure.
    errno = 0;
    const dirent* entry = readdir(dir);
    if (entry == nullptr) {
      // Saved before closedir, which may change errno itself.
      const bool failed = errno != 0;
      closedir(dir);
      // A partial list is dropped, so a failed scan cannot pass for a complete one.
      if (failed) names->clear();
      return failed ? ZEL_FAILURE : ZEL_OK;
    }
    struct stat info{};
    if (stat((base + entry->d_name).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    names->emplace_back(entry->d_name);
  }
}

ResultCode zel_file_dir_next(DirListing* listing, char* name, size_t name_size, uint32_t* size) {
  // The cursor lives in the listing, so one listing serves one walk at a time, and further calls
  // after the end keep answering ZEL_OK.
  if (listing->cursor >= listing->count) return ZEL_OK;
  snprintf(name, name_size, "%s", listing->names[listing->cursor]);
  if (size != nullptr) *size = listing->sizes[listing->cursor];
  listing->cursor++;
  return ZEL_MORE;
}

// zel_file_dir_open has already closed the directory and the listing owns no memory, so nothing is
// left to free.
ResultCode zel_file_dir_close(DirListing*) { return ZEL_OK; }

namespace {

// Flushes one open descriptor: its data alone, or (for a directory, whose
// entries are its data) everything.
ResultCode flush_path(const std::string& path, int flags, bool data_only) {
  if (path.empty()) return ZEL_FAILURE;
  const int fd = open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return ZEL_FAILURE;
  // Flushes what the kernel holds for the file, whichever descriptor wrote it. Bytes still in a
  // stream's buffer are not included, so the writer must close or flush its stream first.
  const bool flushed = (data_only ? fdatasync(fd) : fsync(fd)) == 0;
  const bool closed = close(fd) == 0;
  return flushed && closed ? ZEL_OK : ZEL_FAILURE;
}

}  // namespace

ResultCode zel_file_sync_file(const char* name) {
  return flush_path(path_of(name), O_RDONLY, true);
}

ResultCode zel_file_sync_dir() {
  return flush_path(zel_path_data_dir(), O_RDONLY | O_DIRECTORY, false);
}
ResultCode zel_file_disk_create() { return ZEL_OK; }
ResultCode zel_file_disk_mount() { return ZEL_OK; }
ResultCode zel_file_disk_unmount() { return ZEL_OK; }
