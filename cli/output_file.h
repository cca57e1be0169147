// The tool's output files (NetCDF grids, PNG pictures) are written through
// the library's atomic file writer; see atomic_file.h.
#ifndef GEONAV_CLI_OUTPUT_FILE_H
#define GEONAV_CLI_OUTPUT_FILE_H

#include "atomic_file.h"

namespace geonav::cli {

using geonav::FileError;
using geonav::OutputFile;

} // namespace geonav::cli

#endif
