#include "window/core/FileProbe.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

/// Closes the descriptor on every way out.
struct TFd {
  int Fd;
  ~TFd() {
    if (Fd >= 0)
      ::close(Fd);
  }
};

} // namespace

std::optional<std::string> FileProbe::ReadStart(const std::string& Path, size_t Size) {
  // Non-blocking, so that a pipe or a device with nothing behind it cannot
  // hold the window; no controlling terminal taken either.
  const TFd file{::open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
  struct stat st {};
  if (file.Fd < 0 || ::fstat(file.Fd, &st) != 0 || !S_ISREG(st.st_mode))
    return std::nullopt;
  std::string head(Size, '\0');
  size_t got = 0;
  while (got < Size) {
    const ssize_t n = ::read(file.Fd, head.data() + got, Size - got);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return std::nullopt;
    if (n == 0)
      break;
    got += static_cast<size_t>(n);
  }
  head.resize(got);
  return head;
}

bool FileProbe::NameExists(const std::string& Path) {
  struct stat st {};
  return ::lstat(Path.c_str(), &st) == 0;
}
