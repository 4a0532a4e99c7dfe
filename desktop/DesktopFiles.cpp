#include "desktop/DesktopFiles.h"

#include "files/Exceptions.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace DesktopFiles {

namespace {

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home)
    return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
    return pw->pw_dir;
  throw Exception("Cannot find the home folder: HOME is not set");
}

// The base folders hold only absolute paths; a relative one is ignored.
std::string XdgFolder(const char* variable, const char* fallbackUnderHome) {
  if (const char* value = std::getenv(variable); value && value[0] == '/')
    return value;
  return HomeFolder() + "/" + fallbackUnderHome;
}

[[noreturn]] void Fail(const std::string& what, const std::string& path, int error) {
  throw Exception(what + " " + path + ": " + std::strerror(error), path);
}

std::string ParentOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

void MakeFolders(const std::string& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode))
      Fail("Cannot create the folder", folder, ENOTDIR);
    return;
  }
  const std::string parent = ParentOf(folder);
  if (parent != folder)
    MakeFolders(parent);
  if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST)
    Fail("Cannot create the folder", folder, errno);
}

// The file a path finally names: symlinks are followed, also when their
// target does not exist yet.
std::string FollowLinks(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    std::vector<char> target(4096);
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0)
      return path; // not a symlink (or nothing there): the path itself
    std::string link(target.data(), static_cast<size_t>(n));
    path = link.starts_with('/') ? link : ParentOf(path) + "/" + link;
  }
  Fail("Cannot write", path, ELOOP);
}

class TFd {
public:
  explicit TFd(int fd) : FFd(fd) {}
  ~TFd() {
    if (FFd >= 0)
      ::close(FFd);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return FFd; }
  int Release() {
    const int fd = FFd;
    FFd = -1;
    return fd;
  }

private:
  int FFd;
};

} // namespace

std::string ConfigHome() { return XdgFolder("XDG_CONFIG_HOME", ".config"); }
std::string DataHome() { return XdgFolder("XDG_DATA_HOME", ".local/share"); }

std::optional<std::string> ReadWholeFile(const std::string& path) {
  TFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (fd.Get() < 0) {
    if (errno == ENOENT)
      return std::nullopt;
    Fail("Cannot read", path, errno);
  }
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0)
    Fail("Cannot read", path, errno);
  if (!S_ISREG(st.st_mode))
    Fail("Cannot read", path, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  std::string bytes;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      Fail("Cannot read", path, errno);
    }
    if (n == 0)
      return bytes;
    bytes.append(buffer, static_cast<size_t>(n));
  }
}

void WriteFileAtomically(const std::string& path, const std::string& bytes) {
  const std::string target = FollowLinks(path);
  const std::string folder = ParentOf(target);
  MakeFolders(folder);

  // New files get the usual 0666 less the umask; mkstemp gives 0600.
  mode_t mode;
  if (struct stat st {}; ::stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode))
      Fail("Cannot write", target, EISDIR);
    mode = st.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }

  std::string temp = target + ".tmp-XXXXXX";
  TFd fd(::mkstemp(temp.data()));
  if (fd.Get() < 0)
    Fail("Cannot write", target, errno);
  bool renamed = false;
  struct TRemoveTemp {
    const std::string& Path;
    const bool& Done;
    ~TRemoveTemp() {
      if (!Done)
        ::unlink(Path.c_str());
    }
  } removeTemp{temp, renamed};

  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd.Get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      Fail("Cannot write", target, errno);
    }
    done += static_cast<size_t>(n);
  }
  if (::fchmod(fd.Get(), mode) != 0 || ::fsync(fd.Get()) != 0)
    Fail("Cannot write", target, errno);
  if (::close(fd.Release()) != 0)
    Fail("Cannot write", target, errno);
  if (::rename(temp.c_str(), target.c_str()) != 0)
    Fail("Cannot write", target, errno);
  renamed = true;

  // Make the rename itself durable.
  TFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.Get() >= 0)
    ::fsync(dir.Get());
}

} // namespace DesktopFiles
