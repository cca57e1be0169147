// Output files written under a temporary name; see output_file.h.
#include "output_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace geonav::cli {

OutputFile::OutputFile(const std::string &path, const std::string &keep)
    : path_(path), target_(path) {
  struct stat out {
  }, kept{};
  if (!keep.empty() && ::stat(path.c_str(), &out) == 0 && ::stat(keep.c_str(), &kept) == 0 &&
      out.st_dev == kept.st_dev && out.st_ino == kept.st_ino)
    throw FileError(path + ": is the record file; choose another name for the output");
  if (::stat(path.c_str(), &out) == 0) {
    if (S_ISDIR(out.st_mode))
      throw FileError(path + ": is a directory; give the name of the file to write");
    // A device, pipe or socket would be replaced by the renamed file, not
    // written to.
    if (!S_ISREG(out.st_mode))
      throw FileError(path + ": is not a regular file (a device, pipe or socket); give the name "
                             "of a file to write");
    // A symbolic link: the file it points to is replaced, the link stays.
    if (char *real = ::realpath(path.c_str(), nullptr)) {
      target_ = real;
      std::free(real);
    }
  }
  const std::size_t slash = target_.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : target_.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
  std::string name = dir + "." + base + ".geonav-XXXXXX";
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  fd_ = ::mkostemp(buffer.data(), O_CLOEXEC);
  if (fd_ < 0)
    throw FileError(path + ": cannot create: " + std::strerror(errno));
  temporary_ = buffer.data();
  // The permissions a newly created file gets, not mkstemp's 0600.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd_, 0666 & ~mask);
}

OutputFile::~OutputFile() {
  if (fd_ >= 0)
    ::close(fd_);
  if (!committed_)
    ::unlink(temporary_.c_str());
}

void OutputFile::commit() {
  if (fd_ >= 0) {
    int fd = release();
    if (::close(fd) != 0)
      throw FileError(path_ + ": cannot write: " + std::strerror(errno));
  }
  if (::rename(temporary_.c_str(), target_.c_str()) != 0)
    throw FileError(path_ + ": cannot give the file its name: " + std::strerror(errno));
  committed_ = true;
}

} // namespace geonav::cli
