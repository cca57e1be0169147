// Running build/geonav from the tests: temporary files, and a run of the
// tool with its standard input, output and error connected to files.
#ifndef GEONAV_TESTS_CLI_RUN_H
#define GEONAV_TESTS_CLI_RUN_H

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace geonav::cli_test {

inline const std::string FIXTURES = std::string(GEONAV_SOURCE_DIR) + "/tests/cli/";

inline std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A temporary file in the build tree, removed at the end of the test.
class TempFile {
public:
  explicit TempFile(const std::string &contents = "") {
    char name[] = GEONAV_BINARY_DIR "/cli-test-XXXXXX";
    int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    path_ = name;
    std::size_t done = 0;
    while (done < contents.size()) {
      ssize_t n = write(fd, contents.data() + done, contents.size() - done);
      EXPECT_GT(n, 0);
      if (n <= 0)
        break;
      done += static_cast<std::size_t>(n);
    }
    close(fd);
  }
  ~TempFile() { std::remove(path_.c_str()); }
  const std::string &path() const { return path_; }

private:
  std::string path_;
};

struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
  long max_rss_kb = 0;
};

// Where the tool's standard output goes besides a file: closed, or a
// descriptor open for reading only.
enum class Stdout { File, Closed, ReadOnly };

// Runs the tool with `args`, standard input from `input_path` and standard
// output into `output_path` (a temporary file when empty). With a
// `file_size_limit`, the files it writes may not grow beyond it and SIGXFSZ
// is ignored, so that every write beyond the limit fails as on a full disk.
inline ToolRun run_files(const std::vector<std::string> &args, const std::string &input_path,
                         const std::string &output_path = "", Stdout stdout_kind = Stdout::File,
                         rlim_t file_size_limit = RLIM_INFINITY) {
  TempFile out_file, err_file;
  const std::string &out_path = output_path.empty() ? out_file.path() : output_path;
  pid_t child = fork();
  if (child == 0) {
    int in = open(input_path.c_str(), O_RDONLY);
    int out = stdout_kind == Stdout::ReadOnly ? open(out_path.c_str(), O_RDONLY)
                                              : open(out_path.c_str(), O_WRONLY | O_TRUNC);
    int err = open(err_file.path().c_str(), O_WRONLY | O_TRUNC);
    if (in < 0 || out < 0 || err < 0)
      _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    for (int fd : {in, out, err})
      if (fd > 2)
        close(fd);
    if (stdout_kind == Stdout::Closed)
      close(1);
    if (file_size_limit != RLIM_INFINITY) {
      signal(SIGXFSZ, SIG_IGN);
      const struct rlimit limit = {file_size_limit, file_size_limit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
        _exit(127);
    }
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(GEONAV_CLI_EXE));
    for (const std::string &a : args)
      argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(GEONAV_CLI_EXE, argv.data());
    _exit(127);
  }
  ToolRun r;
  int wstatus = 0;
  struct rusage usage {};
  wait4(child, &wstatus, 0, &usage);
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  r.max_rss_kb = usage.ru_maxrss;
  if (output_path.empty())
    r.out = slurp(out_file.path());
  r.err = slurp(err_file.path());
  return r;
}

inline ToolRun run(const std::vector<std::string> &args, const std::string &input = "") {
  TempFile in(input);
  return run_files(args, in.path());
}

} // namespace geonav::cli_test

#endif
