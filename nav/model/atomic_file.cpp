// Files written under a temporary name; see atomic_file.h.
#include "atomic_file.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace geonav {

namespace {

// ---- Temporaries removed on a signal ------------------------------------
//
// A fixed table of names, so that the signal handler reads nothing that may
// be freed under it. A slot is free (0), being filled or emptied (1), or
// holds a name the handler removes (2). A file that finds no free slot is
// still removed by its destructor, only not on a signal.

constexpr int SLOTS = 32;
constexpr std::size_t NAME_ROOM = PATH_MAX;

std::atomic<int> slot_state[SLOTS];
char slot_name[SLOTS][NAME_ROOM];

constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void remove_temporaries(int sig) {
  const int saved = errno;
  for (int i = 0; i < SLOTS; ++i)
    if (slot_state[i].load(std::memory_order_acquire) == 2)
      ::unlink(slot_name[i]);
  errno = saved;
  // SA_RESETHAND has given the signal its default action again; it is
  // delivered as soon as the handler returns.
  ::raise(sig);
}

// The handler is installed while there are temporary files, for each stop
// signal that has its default action then; a signal that the program
// ignores or handles itself is left alone.
std::mutex handler_lock;
int registered = 0;

void install_handlers() {
  for (int sig : STOP_SIGNALS) {
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL ||
        (old.sa_flags & SA_SIGINFO) != 0)
      continue;
    struct sigaction act {};
    act.sa_handler = remove_temporaries;
    sigemptyset(&act.sa_mask);
    for (int other : STOP_SIGNALS)
      sigaddset(&act.sa_mask, other);
    act.sa_flags = SA_RESETHAND;
    ::sigaction(sig, &act, nullptr);
  }
}

// Gives the stop signals that still have this handler their default action
// again.
void remove_handlers() {
  for (int sig : STOP_SIGNALS) {
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) == 0 && (old.sa_flags & SA_SIGINFO) == 0 &&
        old.sa_handler == remove_temporaries)
      std::signal(sig, SIG_DFL);
  }
}

int register_temporary(const std::string &name) {
  if (name.size() >= NAME_ROOM)
    return -1;
  for (int i = 0; i < SLOTS; ++i) {
    int expected = 0;
    if (slot_state[i].compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
      std::memcpy(slot_name[i], name.c_str(), name.size() + 1);
      slot_state[i].store(2, std::memory_order_release);
      std::lock_guard<std::mutex> guard(handler_lock);
      if (registered++ == 0)
        install_handlers();
      return i;
    }
  }
  return -1;
}

void unregister_temporary(int slot) {
  if (slot < 0)
    return;
  slot_state[slot].store(1, std::memory_order_release);
  slot_state[slot].store(0, std::memory_order_release);
  std::lock_guard<std::mutex> guard(handler_lock);
  if (--registered == 0)
    remove_handlers();
}

// ---- Names -------------------------------------------------------------

std::string directory_of(const std::string &path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The file that writing to PATH replaces: PATH itself, or, through any chain
// of symbolic links, the file the last link names, which need not exist.
// False with errno set when the chain cannot be followed.
bool resolve_links(const std::string &path, std::string &target) {
  target = path;
  for (int hops = 0;; ++hops) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0)
      return true; // the file to be created; creating it tells what is wrong
    if (!S_ISLNK(st.st_mode))
      return true;
    if (hops == 40) {
      errno = ELOOP;
      return false;
    }
    char link[PATH_MAX];
    const ssize_t n = ::readlink(target.c_str(), link, sizeof link - 1);
    if (n < 0)
      return false;
    link[n] = '\0';
    target = link[0] == '/' ? std::string(link) : directory_of(target) + link;
  }
}

std::uint64_t random_bits() {
  std::uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof bits))
    return bits;
  static std::atomic<std::uint64_t> counter{0};
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return (static_cast<std::uint64_t>(ts.tv_nsec) << 20) ^ static_cast<std::uint64_t>(::getpid()) ^
         (counter.fetch_add(1) * 0x9e3779b97f4a7c15u);
}

// Creates a new file named ".BASE.geonav-XXXXXX" beside TARGET, with the
// mode a new file gets (0666 less the umask); returns its descriptor, or -1
// with errno set.
int create_temporary(const std::string &target, std::string &name) {
  static constexpr char LETTERS[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  const std::string dir = directory_of(target);
  const std::string base = target.substr(dir.size());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::uint64_t bits = random_bits();
    std::string suffix(6, 'X');
    for (char &c : suffix) {
      c = LETTERS[bits % 62];
      bits /= 62;
    }
    name = dir + "." + base + ".geonav-" + suffix;
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0 || errno != EEXIST)
      return fd;
  }
  errno = EEXIST;
  return -1;
}

int sync_file(const std::string &name) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return errno;
  const int err = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return err;
}

// Flushes the directory entry of a renamed file; a file system that cannot
// flush a directory (EINVAL) has nothing to flush.
int sync_directory(const std::string &target) {
  const std::string dir = directory_of(target);
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return errno;
  int err = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return err == EINVAL ? 0 : err;
}

} // namespace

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
  }
  // A symbolic link, dangling or not: the file it points to is replaced, the
  // link stays.
  if (!resolve_links(path, target_))
    throw FileError(path + ": cannot follow the symbolic link: " + std::strerror(errno));
  // The stop signals wait while the file is created and registered, so that
  // no temporary file comes into being unregistered.
  sigset_t stops, saved;
  sigemptyset(&stops);
  for (int sig : STOP_SIGNALS)
    sigaddset(&stops, sig);
  ::pthread_sigmask(SIG_BLOCK, &stops, &saved);
  fd_ = create_temporary(target_, temporary_);
  const int err = errno;
  if (fd_ >= 0)
    slot_ = register_temporary(temporary_);
  ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  if (fd_ < 0) {
    throw FileError(path + ": cannot create" +
                    (target_ != path ? " " + target_ + ", which the link names" : std::string()) +
                    ": " + std::strerror(err));
  }
}

OutputFile::~OutputFile() {
  if (fd_ >= 0)
    ::close(fd_);
  if (!committed_)
    ::unlink(temporary_.c_str());
  unregister_temporary(slot_);
}

void OutputFile::write(const void *data, std::size_t size) {
  const char *p = static_cast<const char *>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd_, p, size);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      throw FileError(path_ + ": cannot write: " + std::strerror(errno));
    p += n;
    size -= static_cast<std::size_t>(n);
  }
}

void OutputFile::commit() {
  int err = 0;
  if (fd_ >= 0) {
    const int fd = release();
    err = ::fsync(fd) == 0 ? 0 : errno;
    if (::close(fd) != 0 && err == 0)
      err = errno;
  } else {
    // A writer that opened the file by its name has closed it.
    err = sync_file(temporary_);
  }
  if (err != 0)
    throw FileError(path_ + ": cannot write: " + std::strerror(err));
  if (::rename(temporary_.c_str(), target_.c_str()) != 0)
    throw FileError(path_ + ": cannot give the file its name: " + std::strerror(errno));
  committed_ = true;
  unregister_temporary(slot_);
  slot_ = -1;
  err = sync_directory(target_);
  if (err != 0)
    throw FileError(path_ + ": written, but its directory cannot be flushed to the disk: " +
                    std::strerror(err));
}

} // namespace geonav
