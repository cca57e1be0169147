// A file that the tool writes, such as a NetCDF grid or a PNG picture: it is
// written under a temporary name in the same directory and takes its final
// name only once complete, so that a run that fails leaves whatever had that
// name untouched, and no reader ever sees half a file.
#ifndef GEONAV_CLI_OUTPUT_FILE_H
#define GEONAV_CLI_OUTPUT_FILE_H

#include <stdexcept>
#include <string>

namespace geonav::cli {

// The file cannot be created, written or given its name. The message names
// the file.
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
  // Closes the file if still open and renames it to its final name.
  void commit();

private:
  std::string path_;   // as given, for messages
  std::string target_; // the file renamed onto: path_, or the file a link points to
  std::string temporary_;
  int fd_ = -1;
  bool committed_ = false;
};

} // namespace geonav::cli

#endif
