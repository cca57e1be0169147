// The atomic file writer: the temporary file it writes (where, which mode,
// closed on exec), symbolic links, and what a failure or a stop by a signal
// leaves behind. Faults are provoked in a child process: a file-size limit
// (SIGXFSZ ignored, so that writing fails with EFBIG), a read-only
// directory, no free descriptor, and a full file system (a small tmpfs in a
// mount namespace of its own, where the system allows one).
#include "atomic_file.h"
#include "record_io.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <linux/capability.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using geonav::FileError;
using geonav::OutputFile;

std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void put(const std::string &path, const std::string &contents) {
  std::ofstream(path, std::ios::binary) << contents;
}

// The names in DIR other than . and ..
std::vector<std::string> entries(const std::string &dir) {
  std::vector<std::string> names;
  if (DIR *d = ::opendir(dir.c_str())) {
    while (const dirent *e = ::readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, ".."))
        names.emplace_back(e->d_name);
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A fresh directory in the build tree, removed with what it holds.
class TempDir {
public:
  TempDir() {
    char name[] = GEONAV_BINARY_DIR "/atomic-test-XXXXXX";
    EXPECT_NE(::mkdtemp(name), nullptr);
    path_ = name;
  }
  ~TempDir() {
    ::chmod(path_.c_str(), 0755);
    for (const std::string &e : entries(path_))
      ::unlink((path_ + "/" + e).c_str());
    ::rmdir(path_.c_str());
  }
  const std::string &path() const { return path_; }
  std::string operator/(const std::string &name) const { return path_ + "/" + name; }

private:
  std::string path_;
};

mode_t mode_of(const std::string &path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(AtomicFile, TemporaryBesideTheTargetWithTheModeOfANewFile) {
  TempDir dir;
  const std::string target = dir / "out.dat";
  put(target, "old");
  const mode_t mask = ::umask(027);
  {
    OutputFile file(target, "");
    const std::string &t = file.temporary_path();
    EXPECT_EQ(t.substr(0, dir.path().size() + 10), dir.path() + "/.out.dat.") << t;
    EXPECT_NE(::fcntl(file.fd(), F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_EQ(mode_of(t), 0640u);
    file.write("new", 3);
    EXPECT_EQ(slurp(target), "old");
    file.commit();
  }
  ::umask(mask);
  EXPECT_EQ(slurp(target), "new");
  EXPECT_EQ(mode_of(target), 0640u);
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"out.dat"});
  {
    OutputFile file(target, ""); // abandoned
    file.write("half", 4);
  }
  EXPECT_EQ(slurp(target), "new");
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"out.dat"});
}

// A link keeps pointing where it did, dangling or not, through a chain and
// relative to its own directory; a loop is refused.
TEST(AtomicFile, SymbolicLinksAreFollowedToTheirTarget) {
  TempDir dir;
  struct Case {
    const char *what;
    std::vector<std::pair<std::string, std::string>> links; // name -> what it names
    const char *written;                                    // the file that gets the data
  };
  const Case cases[] = {
      {"to an existing file", {{"link", "file"}}, "file"},
      {"dangling", {{"link", "new"}}, "new"},
      {"chain, dangling at the end", {{"link", "hop"}, {"hop", "end"}}, "end"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    put(dir / "file", "old");
    for (const auto &[name, to] : c.links)
      ASSERT_EQ(::symlink(to.c_str(), (dir / name).c_str()), 0);
    OutputFile file(dir / "link", "");
    file.write("data", 4);
    file.commit();
    struct stat st {};
    ASSERT_EQ(::lstat((dir / "link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(slurp(dir / c.written), "data");
    for (const std::string &e : entries(dir.path()))
      ::unlink((dir / e).c_str());
  }
  ASSERT_EQ(::symlink("loop", (dir / "loop").c_str()), 0);
  try {
    OutputFile file(dir / "loop", "");
    ADD_FAILURE() << "a loop of links accepted";
  } catch (const FileError &e) {
    EXPECT_EQ(std::string(e.what()),
              dir / "loop" +
                  ": cannot follow the symbolic link: Too many levels of symbolic links");
  }
  ASSERT_EQ(::symlink("nodir/x", (dir / "bad").c_str()), 0);
  try {
    OutputFile file(dir / "bad", "");
    ADD_FAILURE() << "a link into a missing directory accepted";
  } catch (const FileError &e) {
    EXPECT_EQ(std::string(e.what()), dir / "bad" + ": cannot create " + dir / "nodir/x" +
                                         ", which the link names: No such file or directory");
  }
}

// ---- Faults ----------------------------------------------------------------

enum class Fault { FileSize, ReadOnlyDirectory, NoDescriptor, FullDisk };

const char *name_of(Fault f) {
  switch (f) {
  case Fault::FileSize:
    return "file-size limit";
  case Fault::ReadOnlyDirectory:
    return "read-only directory";
  case Fault::NoDescriptor:
    return "no free descriptor";
  case Fault::FullDisk:
    return "full file system";
  }
  return "";
}

constexpr const char *SKIP = "skip";
constexpr const char *OLD = "what was there before\n";

// Root writes into a read-only directory by CAP_DAC_OVERRIDE: drop it (and
// its kin) from this process and from every program it executes.
void drop_file_capabilities() {
  if (::geteuid() != 0)
    return;
  const int caps[] = {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER};
  for (int cap : caps)
    ::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0);
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (::syscall(SYS_capget, &header, data) != 0)
    return;
  for (int cap : caps) {
    data[cap / 32].effective &= ~(1u << (cap % 32));
    data[cap / 32].permitted &= ~(1u << (cap % 32));
    data[cap / 32].inheritable &= ~(1u << (cap % 32));
  }
  ::syscall(SYS_capset, &header, data);
}

// The fault that acts on the process itself (a limit), set before the write.
void limit_process(Fault f) {
  if (f == Fault::FileSize) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{256, 256};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  } else if (f == Fault::NoDescriptor) {
    const int lowest = ::dup(0);
    ::close(lowest);
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(lowest);
    ::setrlimit(RLIMIT_NOFILE, &limit);
  } else if (f == Fault::ReadOnlyDirectory) {
    drop_file_capabilities();
  }
}

void unlimit_process() {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

// Runs WRITE(target) in a child process with the fault in place; the target
// holds OLD before. WRITE returns the message of the failure it met ("" when
// the write succeeded). Returns "" when the child saw the failure with a
// message, the old file intact and no other file beside it; SKIP when the
// fault cannot be provoked here; otherwise what went wrong.
std::string with_fault(Fault fault, const std::function<std::string(const std::string &)> &write) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0)
    return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    TempDir dir;
    const std::string target = dir / "out.file";
    auto report = [&](const std::string &what) {
      for (const std::string &e : entries(dir.path()))
        ::unlink((dir / e).c_str());
      if (fault == Fault::FullDisk)
        ::umount(dir.path().c_str());
      ::chmod(dir.path().c_str(), 0755);
      ::rmdir(dir.path().c_str());
      (void)!::write(pipe_fds[1], what.data(), what.size());
      _exit(0);
    };
    if (fault == Fault::FullDisk) {
      const int flags = CLONE_NEWNS | (::geteuid() != 0 ? CLONE_NEWUSER : 0);
      if (::unshare(flags) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) ||
          ::mount("tmpfs", dir.path().c_str(), "tmpfs", 0, "size=16k") != 0)
        report(SKIP);
    }
    put(target, OLD);
    if (fault == Fault::FullDisk) {
      const int fd = ::open((dir / "filler").c_str(), O_WRONLY | O_CREAT, 0600);
      const std::string block(4096, 'x');
      while (::write(fd, block.data(), block.size()) > 0) {
      }
      ::close(fd);
    }
    if (fault == Fault::ReadOnlyDirectory)
      ::chmod(dir.path().c_str(), 0555);
    const std::string message = write(target);
    unlimit_process();
    std::string problem;
    if (message.empty())
      problem = "the write succeeded";
    else if (message.find(target) == std::string::npos)
      problem = "the message does not name the file: " + message;
    else if (slurp(target) != OLD)
      problem = "the old file was changed";
    else {
      std::vector<std::string> expected = {"out.file"};
      if (fault == Fault::FullDisk)
        expected.insert(expected.begin(), "filler");
      if (entries(dir.path()) != expected)
        problem = "a file was left beside the target: " + entries(dir.path()).front();
    }
    report(problem.empty() ? "" : problem + " (" + message + ")");
  }
  ::close(pipe_fds[1]);
  std::string result;
  char buffer[512];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
    result.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "the child process died (status " + std::to_string(status) + ")";
  return result;
}

constexpr Fault FAULTS[] = {Fault::FileSize, Fault::ReadOnlyDirectory, Fault::NoDescriptor,
                            Fault::FullDisk};

// The sanitizers' own checks open descriptors, and fail without one.
#ifdef __SANITIZE_ADDRESS__
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif

TEST(AtomicFileFaults, RecordWriterFailsCleanly) {
  for (Fault fault : FAULTS) {
    if (SANITIZED && fault == Fault::NoDescriptor)
      continue;
    for (geonav::RecordFormat format : {geonav::RecordFormat::Text, geonav::RecordFormat::Binary}) {
      const std::string result = with_fault(fault, [&](const std::string &target) {
        limit_process(fault);
        try {
          geonav::write_record(target, geonav::sample_record(), format);
        } catch (const geonav::RecordError &e) {
          return std::string(e.what());
        }
        return std::string();
      });
      if (result == SKIP)
        continue;
      EXPECT_EQ(result, "") << name_of(fault) << ", "
                            << (format == geonav::RecordFormat::Text ? "text" : "binary");
    }
  }
}

#ifdef GEONAV_CLI_EXE
// The tool: exit status 2 with a message on standard error.
TEST(AtomicFileFaults, ToolOutputsFailCleanly) {
  // The grid writer's own handling of a write error is checked with the
  // grids; here a fault that strikes before its writing. (No free descriptor
  // is left out: the program loader itself needs one.)
  struct Case {
    std::vector<std::string> args;
    std::vector<Fault> faults;
  };
  const Case cases[] = {
      {{"quicklook", "--builtin-record", "--width", "64", "-o"},
       {Fault::FileSize, Fault::ReadOnlyDirectory, Fault::FullDisk}},
      {{"grid", "--builtin-record", "--lines", "1,4", "--pixels", "1,4", "-o"},
       {Fault::ReadOnlyDirectory}},
  };
  for (const Case &c : cases)
    for (Fault fault : c.faults) {
      const std::string result = with_fault(fault, [&](const std::string &target) {
        char err_name[] = GEONAV_BINARY_DIR "/atomic-test-err-XXXXXX";
        const int err = ::mkstemp(err_name);
        const pid_t tool = ::fork();
        if (tool == 0) {
          ::dup2(err, 2);
          ::close(err);
          limit_process(fault);
          std::vector<std::string> args = c.args;
          args.push_back(target);
          std::vector<char *> argv = {const_cast<char *>(GEONAV_CLI_EXE)};
          for (std::string &a : args)
            argv.push_back(a.data());
          argv.push_back(nullptr);
          ::execv(GEONAV_CLI_EXE, argv.data());
          _exit(127);
        }
        ::close(err);
        int status = 0;
        ::waitpid(tool, &status, 0);
        std::string message = slurp(err_name);
        ::unlink(err_name);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 2)
          return std::string(); // reported as a success: the status is not 2
        return message;
      });
      if (result == SKIP)
        continue;
      EXPECT_EQ(result, "") << c.args[0] << ", " << name_of(fault);
    }
}

#endif

// A process stopped by a signal while it writes leaves the old file and no
// temporary one, and still ends by that signal. The stop signals have their
// default action again once no temporary file is left.
TEST(AtomicFileSignals, AStopMidWriteRemovesTheTemporary) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    TempDir dir;
    const std::string target = dir / "out.file";
    put(target, OLD);
    const pid_t child = ::fork();
    if (child == 0) {
      std::signal(sig, SIG_DFL);
      { OutputFile abandoned(target, ""); }
      struct sigaction action {};
      if (::sigaction(sig, nullptr, &action) != 0 || action.sa_handler != SIG_DFL)
        _exit(3);
      OutputFile file(target, "");
      file.write("half of it", 10);
      ::raise(sig);
      _exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig)
        << strsignal(sig) << ", status " << status;
    EXPECT_EQ(slurp(target), OLD);
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"out.file"}) << strsignal(sig);
  }
}

#ifdef GEONAV_CLI_EXE
// The same for the tool stopped while it writes a grid: the signal is sent
// once its temporary file exists (a grid of the whole scan range takes far
// longer than that to write); had the grid been complete by then, the file
// has its name and still no temporary is left.
TEST(AtomicFileSignals, AToolStoppedMidGridLeavesNoTemporary) {
  TempDir dir;
  const std::string target = dir / "disk.nc";
  put(target, OLD);
  const pid_t tool = ::fork();
  if (tool == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    std::signal(SIGTERM, SIG_DFL);
    std::vector<std::string> args = {"grid", "--builtin-record", "--threads", "1", "-o", target};
    std::vector<char *> argv = {const_cast<char *>(GEONAV_CLI_EXE)};
    for (std::string &a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(GEONAV_CLI_EXE, argv.data());
    _exit(127);
  }
  int status = 0;
  bool ended = false;
  while (!ended && entries(dir.path()).size() < 2)
    ended = ::waitpid(tool, &status, WNOHANG) == tool;
  if (!ended) {
    ::kill(tool, SIGTERM);
    ::waitpid(tool, &status, 0);
  }
  EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) ||
              (WIFEXITED(status) && WEXITSTATUS(status) == 0))
      << status;
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"disk.nc"});
  if (WIFSIGNALED(status)) {
    EXPECT_EQ(slurp(target), OLD);
  }
}
#endif

} // namespace
