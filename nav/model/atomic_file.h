// A file written whole or not at all: record files, NetCDF grids, PNG
// pictures. The data go to a temporary file beside the target, which takes
// the target's name only once complete, so that a run that fails leaves
// whatever had that name untouched and no reader ever sees half a file.
//
//   - The temporary file is named ".NAME.geonav-XXXXXX" in the target's
//     directory, so that the rename stays on one file system.
//   - It is created with mode 0666 less the umask, as any new file, and is
//     closed on exec.
//   - commit() flushes the file to the disk, renames it onto the target and
//     flushes the directory, so that after a crash the name holds either the
//     old file or the whole new one.
//   - A symbolic link at the target keeps pointing where it did: the file it
//     names is replaced, also when that file does not exist yet (a dangling
//     link). A directory, device, pipe or socket is refused.
//   - A process stopped by SIGINT, SIGTERM or SIGHUP (when the signal has
//     its default action) removes the temporary files it has open before it
//     ends by the signal as it would have.
#ifndef GEONAV_ATOMIC_FILE_H
#define GEONAV_ATOMIC_FILE_H

#include <stdexcept>
#include <string>

namespace geonav {

// The file cannot be created, written or given its name. The message names
// the file and the reason.
class FileError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class OutputFile {
public:
  // Creates the temporary file for `path`. `keep` names a file that must not
  // be replaced (the record the output is made from); an empty one is none.
  OutputFile(const std::string &path, const std::string &keep);
  // Removes the temporary file unless commit() has given it its name.
  ~OutputFile();
  OutputFile(const OutputFile &) = delete;
  OutputFile &operator=(const OutputFile &) = delete;

  const std::string &path() const { return path_; }
  const std::string &temporary_path() const { return temporary_; }
  // The temporary file, open for writing; -1 once released.
  int fd() const { return fd_; }
  // Hands the descriptor over to a writer that closes it itself.
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Writes all of `data` at the file's current offset; throws FileError.
  void write(const void *data, std::size_t size);
  // Flushes the file to the disk (closing it if still open), renames it to
  // its final name and flushes the directory.
  void commit();

private:
  std::string path_;   // as given, for messages
  std::string target_; // the file renamed onto: path_, or the file a link points to
  std::string temporary_;
  int fd_ = -1;
  int slot_ = -1; // in the table of temporaries removed on a signal
  bool committed_ = false;
};

} // namespace geonav

#endif
