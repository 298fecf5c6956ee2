#include "lumanor/platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "lumanor/protocol/error.h"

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
  // Closing can report a failed write-back; callers that care close explicitly.
  void close() {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) throw os_error(errno);
  }

 private:
  int fd_;
};

Descriptor open_or_throw(const std::filesystem::path& path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw os_error(errno);
  return Descriptor(fd);
}

void sync_or_throw(const Descriptor& file) {
  if (::fsync(file.get()) != 0) throw os_error(errno);
}

}  // namespace

PathState path_state(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) return PathState::Exists;
  if (errno == ENOENT) return PathState::Missing;
  throw os_error(errno);
}

protocol::SecretBytes read_whole_file(const std::filesystem::path& path) {
  const auto file = open_or_throw(path, O_RDONLY);
  protocol::SecretBytes bytes;
  std::uint8_t chunk[16384];
  while (true) {
    const auto count = ::read(file.get(), chunk, sizeof chunk);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      protocol::secure_wipe(chunk, sizeof chunk);
      throw os_error(errno);
    }
    if (count == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + count);
  }
  protocol::secure_wipe(chunk, sizeof chunk);
  return bytes;
}

void create_folders(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) throw os_error(error.value());
}

void write_file_durably(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  auto file = open_or_throw(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::size_t written = 0;
  while (written < bytes.size()) {
    const auto count = ::write(file.get(), bytes.data() + written, bytes.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) throw os_error(errno);
    if (count == 0) throw Error("failed to write whole buffer");
    written += static_cast<std::size_t>(count);
  }
  sync_or_throw(file);
  file.close();
}

void replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) throw os_error(errno);
  // The rename is durable only once the folder that holds both names is flushed.
  flush_parent_folder(to);
}

void flush_parent_folder(const std::filesystem::path& path) {
  auto folder = path.parent_path();
  if (folder.empty()) folder = ".";
  sync_or_throw(open_or_throw(folder, O_RDONLY | O_DIRECTORY));
}

}  // namespace lumanor::platform
