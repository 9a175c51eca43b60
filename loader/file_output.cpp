#include "loader/file_output.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>

#include "core/interrupt.hpp"

namespace tessel::loader {

namespace {

// The text goes out in pieces of this size, Ctrl-C looked for before each:
// a piece takes a few milliseconds to reach the page cache.
constexpr std::size_t kPiece = std::size_t(4) << 20;

// An open file being written. Unless kept, it is removed when it goes
// (emptied instead where its directory forbids that).
class Output {
 public:
  Output(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~Output() {
    if (!path_.empty() && ::unlink(path_.c_str()) != 0 && fd_ >= 0) (void)::ftruncate(fd_, 0);
    if (fd_ >= 0) ::close(fd_);
  }
  Output(const Output &) = delete;
  Output &operator=(const Output &) = delete;

  void Write(std::string_view text, const std::string &write_error) {
    for (std::size_t done = 0; done < text.size();) {
      utility::CheckInterrupt();
      const ssize_t n = ::write(fd_, text.data() + done, std::min(kPiece, text.size() - done));
      if (n < 0) {
        if (errno == EINTR) continue;  // a signal came: looked at before the next try
        throw std::runtime_error(write_error);
      }
      done += static_cast<std::size_t>(n);
    }
  }
  void Close(const std::string &write_error) {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) throw std::runtime_error(write_error);
  }
  void Keep() { path_.clear(); }

 private:
  int fd_;
  std::string path_;
};

// A name part that no other writer of this process, nor a writer of another
// process started meanwhile, is likely to take (the creation checks anyway).
std::string Suffix() {
  static std::atomic<unsigned> count{0};
  const auto ticks = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
  return std::to_string(::getpid()) + "-" + std::to_string(count.fetch_add(1)) + "-" + std::to_string(ticks % 1000000007);
}

}  // namespace

void CheckRowName(std::string_view name, const std::string &label) {
  if (name.size() <= kMaxRowName) return;
  throw std::invalid_argument("Constraint label makes a row name of " + std::to_string(name.size()) +
                              " characters, more than the " + std::to_string(kMaxRowName) +
                              " that readers take: " + label);
}

void WriteWholeFile(const std::string &path, std::string_view text, const std::string &open_error,
                    const std::string &write_error) {
  struct stat old;
  const bool exists = ::stat(path.c_str(), &old) == 0;
  const bool regular = exists && S_ISREG(old.st_mode);
  struct stat link;
  const bool dangling = !exists && ::lstat(path.c_str(), &link) == 0;
  if (regular || (!exists && !dangling)) {
    // Beside the file itself, where the path is a symbolic link to it.
    std::string target = path;
    if (regular) {
      if (char *real = ::realpath(path.c_str(), nullptr)) {
        target = real;
        std::free(real);
      }
    }
    const std::size_t slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    for (int attempt = 0; attempt < 16; ++attempt) {
      const std::string temp = dir + "." + base.substr(0, 160) + "." + Suffix() + ".tmp";
      const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0) {
        if (errno == EEXIST) continue;
        break;  // the directory takes no new file: the path itself below
      }
      Output out(fd, temp);
      if (regular) {
        (void)::fchown(fd, old.st_uid, old.st_gid);  // where this process may
        (void)::fchmod(fd, old.st_mode & 07777);
      }
      out.Write(text, write_error);
      out.Close(write_error);
      if (::rename(temp.c_str(), target.c_str()) != 0) throw std::runtime_error(write_error);
      out.Keep();
      return;
    }
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw std::runtime_error(open_error);
  struct stat opened;
  const bool plain = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode);
  Output out(fd, plain ? path : std::string());
  out.Write(text, write_error);
  out.Close(write_error);
  out.Keep();
}

}  // namespace tessel::loader
