#pragma once
// Bounded whole-file reads, private folders and all-or-nothing file replacement. Failures are
// lumanor::Error values carrying the OS error text; callers add their own context.
//
// Folders and files that other local users can reach are hostile: reads refuse what is not a
// regular file, and replacement never writes through a name that someone else may have planted.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

#include "lumanor/protocol/secret.h"

namespace lumanor::platform {

enum class PathState { Exists, Missing };

// Whether a file's bytes and its name wait until the disk holds them: a file that must outlive a
// crash is flushed; one that readers need only ever see whole (never half written) need not be.
enum class Flush { to_disk, skipped };

// Missing only when the path does not exist (ENOENT); any other failure to look is an error.
PathState path_state(const std::filesystem::path& path);

// The whole of a regular file of at most `limit` bytes. Anything else (a FIFO, a device, a
// folder) fails with "not a regular file" without waiting on it; a larger file fails with
// "file is larger than <limit> bytes" after reading no more than limit + 1 bytes.
protocol::SecretBytes read_regular_file(const std::filesystem::path& path, std::size_t limit);

// Creates the folder and every missing folder above it, each with mode 0700 whatever the
// umask; folders that already exist keep their mode.
void create_private_folders(const std::filesystem::path& folder);

// A file that this object created, under a name of its own, beside the file it will replace.
// Created with O_CREAT|O_EXCL|O_NOFOLLOW and mode 0600, so nothing planted at its name (a
// symlink, another writer's file) is ever opened. Dropped before commit, it is removed.
// One thread at a time; call write, then commit.
class NewFile {
 public:
  // A new file named `prefix` followed by "." and random hexadecimal digits.
  explicit NewFile(const std::filesystem::path& prefix);
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  ~NewFile();

  const std::filesystem::path& path() const { return path_; }

  // Writes all bytes (interrupted writes retried), flushes them to the disk unless told not to,
  // and closes the file.
  void write(std::span<const std::uint8_t> bytes, Flush flush = Flush::to_disk);

  // Renames the file over `target` in one step and flushes the folder entry to the disk unless
  // told not to. After a successful rename the file is no longer this object's to remove.
  void rename_over(const std::filesystem::path& target, Flush flush = Flush::to_disk);

  // Makes `target` a second name of the file only when nothing has that name yet; false when
  // something has. The folder entry is flushed. The file is still removed when dropped.
  bool link_as(const std::filesystem::path& target);

 private:
  std::filesystem::path path_;
  int fd_ = -1;
  bool owned_ = true;
};

// Flushes the entries of the folder that holds `path` to the disk.
void flush_parent_folder(const std::filesystem::path& path);

}  // namespace lumanor::platform
