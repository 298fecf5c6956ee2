#include "lumanor/platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "lumanor/protocol/error.h"
#include "lumanor/protocol/random.h"

namespace lumanor::platform {
namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

int open_retrying(const std::filesystem::path& path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

Descriptor open_or_throw(const std::filesystem::path& path, int flags) {
  const int fd = open_retrying(path, flags);
  if (fd < 0) throw os_error(errno);
  return Descriptor(fd);
}

void sync_or_throw(int fd) {
  if (::fsync(fd) != 0) throw os_error(errno);
}

std::string random_hex(std::size_t bytes) {
  std::uint8_t random[16];
  protocol::fill_random(random, bytes);
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < bytes; ++i) {
    text += DIGITS[random[i] >> 4];
    text += DIGITS[random[i] & 0x0F];
  }
  return text;
}

}  // namespace

PathState path_state(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) return PathState::Exists;
  if (errno == ENOENT) return PathState::Missing;
  throw os_error(errno);
}

protocol::SecretBytes read_regular_file(const std::filesystem::path& path, std::size_t limit) {
  // Non-blocking, so that opening a FIFO does not wait for a writer before the check below.
  const auto file = open_or_throw(path, O_RDONLY | O_NONBLOCK);
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) throw os_error(errno);
  if (!S_ISREG(info.st_mode)) throw Error("not a regular file");
  protocol::SecretBytes bytes(limit + 1);
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const auto count = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) throw os_error(errno);
    if (count == 0) break;
    filled += static_cast<std::size_t>(count);
  }
  if (filled > limit) throw Error("file is larger than " + std::to_string(limit) + " bytes");
  bytes.resize(filled);
  return bytes;
}

void create_private_folders(const std::filesystem::path& folder) {
  if (folder.empty() || path_state(folder) == PathState::Exists) return;
  if (folder.has_parent_path() && folder.parent_path() != folder) create_private_folders(folder.parent_path());
  // The umask can only take rights away, so the folder is never wider than 0700; the chmod
  // gives back what a strict umask took from the owner.
  if (::mkdir(folder.c_str(), 0700) != 0) {
    if (errno == EEXIST) return;  // made by another program in the meantime
    throw os_error(errno);
  }
  if (::chmod(folder.c_str(), 0700) != 0) throw os_error(errno);
}

NewFile::NewFile(const std::filesystem::path& prefix) {
  // A clash with a planted or leftover name only means another draw.
  for (int attempt = 0; attempt < 16; ++attempt) {
    auto candidate = prefix;
    candidate += "." + random_hex(8);
    fd_ = open_retrying(candidate, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (fd_ >= 0) {
      path_ = std::move(candidate);
      return;
    }
    if (errno != EEXIST) throw os_error(errno);
  }
  throw os_error(EEXIST);
}

NewFile::~NewFile() {
  if (fd_ >= 0) ::close(fd_);
  if (owned_) ::unlink(path_.c_str());
}

void NewFile::write(std::span<const std::uint8_t> bytes, Flush flush) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const auto count = ::write(fd_, bytes.data() + written, bytes.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) throw os_error(errno);
    if (count == 0) throw Error("failed to write whole buffer");
    written += static_cast<std::size_t>(count);
  }
  if (flush == Flush::to_disk) sync_or_throw(fd_);
  const int fd = fd_;
  fd_ = -1;
  // Closing can report a failed write-back.
  if (::close(fd) != 0 && errno != EINTR) throw os_error(errno);
}

void NewFile::rename_over(const std::filesystem::path& target, Flush flush) {
  if (::rename(path_.c_str(), target.c_str()) != 0) throw os_error(errno);
  owned_ = false;
  // The rename is durable only once the folder that holds both names is flushed.
  if (flush == Flush::to_disk) flush_parent_folder(target);
}

bool NewFile::link_as(const std::filesystem::path& target) {
  if (::link(path_.c_str(), target.c_str()) != 0) {
    if (errno == EEXIST) return false;
    throw os_error(errno);
  }
  flush_parent_folder(target);
  return true;
}

void flush_parent_folder(const std::filesystem::path& path) {
  auto folder = path.parent_path();
  if (folder.empty()) folder = ".";
  const auto handle = open_or_throw(folder, O_RDONLY | O_DIRECTORY);
  sync_or_throw(handle.get());
}

}  // namespace lumanor::platform
