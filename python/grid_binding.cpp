// geonav._geonav's grid product: the description shared with the tool's
// NetCDF writer (grid_schema.h), the product's values of a navigated grid,
// and, where the writer is built, the writer itself.
#include "grid_schema.h"
#include "model.h"

#if defined(GEONAV_PYTHON_GRID_WRITER)
#include "grid.h"
#include "output_file.h"
#endif

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <string>

namespace py = pybind11;
using namespace geonav;

namespace {

// Names the numpy dtype for each schema type. The switch has no default, so a compiler that checks
// enum switches can point out a GridType added without its case here.
const char *dtype_of(GridType t) {
  switch (t) {
  case GridType::Float32:
    return "float32";
  case GridType::Float64:
    return "float64";
  case GridType::Int8:
    return "int8";
  case GridType::Int32:
    return "int32";
  }
  return "";
}

const char *role_of(GridRole r) {
  switch (r) {
  case GridRole::Rows:
    return "rows";
  case GridRole::Columns:
    return "columns";
  case GridRole::First:
    return "first";
  case GridRole::Second:
    return "second";
  case GridRole::Status:
    return "status";
  case GridRole::ScanTime:
    return "scan_time";
  }
  return "";
}

// An attribute's value as NetCDF readers give it: text as str, one number
// as a numpy scalar of its type, more as a numpy array.
py::object value_of(const GridAttribute &a) {
  if (a.is_text)
    return py::str(a.text);
  // Importing on each call is cheap, because Python keeps loaded modules and hands back the same
  // one.
  py::object np = py::module_::import("numpy");
  // The dtype is passed explicitly, since numpy would otherwise choose int64 or float64 from the
  // Python numbers and lose the attribute's declared type.
  py::object values = np.attr("array")(py::cast(a.numbers), py::arg("dtype") = dtype_of(a.type));
  // Indexing an array yields a numpy scalar of the same dtype, so a single Int8 number 4 becomes
  // np.int8(4), not a Python int. An empty list stays an empty array.
  return a.numbers.size() == 1 ? values[py::int_(0)] : values;
}

// A Python dict keeps insertion order, so the attributes come out in the schema's order. If a name
// occurred twice, the later value would win.
py::dict attributes_of(const std::vector<GridAttribute> &list) {
  py::dict d;
  for (const GridAttribute &a : list)
    d[py::str(a.name)] = value_of(a);
  return d;
}

// Both grid_schema and write_grid build their origin here, so the two describe a grid in the same
// terms. The time, epoch, imc and scan reference come from the model's parameters; the rest comes
// from the caller.
GridOrigin origin_of(const Model &M, bool geographic, std::int32_t instrument, std::int32_t flip,
                     const std::string &record, const std::string &history,
                     const std::string &timeline = "") {
  GridOrigin o;
  o.geographic = geographic;
  o.instrument = instrument;
  o.flip = flip;
  o.time = M.parameters()->time;
  o.epoch = M.parameters()->epoch;
  o.imc = M.parameters()->imc;
  o.scan_reference = M.parameters()->scan_reference;
  o.record = record;
  o.source = std::string("geonav ") + GEONAV_VERSION;
  o.history = history;
  o.timeline = timeline;
  return o;
}

// Naming only c_style drops pybind11's default forcecast flag, so an argument converts only by
// casts numpy counts as safe. The C order lets the functions below treat data() as one contiguous
// run.
template <class T> using Array = py::array_t<T, py::array::c_style>;

} // namespace

// Registers the grid functions and constants on the module. The build flag decides whether
// write_grid exists, and HAS_GRID_WRITER is set in either case.
void bind_grid(py::module_ &m) {
  m.def(
      "grid_schema",
      [](const Model &M, bool geographic, std::int32_t instrument, std::int32_t flip,
         const std::string &record, const std::string &history, const std::string &timeline) {
        // The description depends on the origin alone: no coordinates are passed in, so Python
        // gets the layout and attributes without navigating a grid.
        const GridSchema s =
            grid_schema(origin_of(M, geographic, instrument, flip, record, history, timeline));
        py::list variables;
        for (const GridVariable &v : s.variables) {
          py::dict d;
          d["name"] = v.name;
          d["dtype"] = dtype_of(v.type);
          py::list dims;
          for (const std::string &n : v.dimensions)
            dims.append(n);
          d["dims"] = py::tuple(dims);
          d["role"] = role_of(v.role);
          d["attrs"] = attributes_of(v.attributes);
          variables.append(d);
        }
        py::dict out;
        out["dims"] = py::make_tuple(s.rows, s.columns);
        out["variables"] = variables;
        out["attrs"] = attributes_of(s.global);
        return out;
      },
      py::arg("model"), py::arg("geographic"), py::arg("instrument"), py::arg("flip"),
      py::arg("record"), py::arg("history"), py::arg("timeline") = "");

  m.attr("GRID_DEFLATE_LEVEL") = GRID_DEFLATE_LEVEL;
  m.def(
      "grid_chunk",
      [](std::size_t nrows, std::size_t ncolumns) {
        const GridChunk c = grid_chunk(nrows, ncolumns);
        return py::make_tuple(c.rows, c.columns);
      },
      py::arg("nrows"), py::arg("ncolumns"));

  // The image grid's product from the bulk call's float32 radians and
  // status, LAT and LON in place; returns the int8 status.
  m.def(
      "grid_product_ll",
      [](Array<float> lat, Array<float> lon, Array<std::int32_t> istat) {
        const std::size_t n = static_cast<std::size_t>(istat.size());
        // Only the element counts are compared, because the three arrays are walked as flat runs.
        // pybind11 turns invalid_argument into a Python ValueError.
        if (static_cast<std::size_t>(lat.size()) != n || static_cast<std::size_t>(lon.size()) != n)
          throw std::invalid_argument("lat, lon and status differ in size");
        // The result takes the shape of the status input, so a 500 x 800 grid gives a 500 x 800
        // int8 array.
        Array<std::int8_t> status(
            std::vector<py::ssize_t>(istat.shape(), istat.shape() + istat.ndim()));
        // mutable_data() raises if the array is read-only. The pointers reach the caller's own
        // memory only because the arguments are noconvert: a converted copy would take the results
        // and then be dropped.
        float *a = lat.mutable_data(), *b = lon.mutable_data();
        const std::int32_t *s = istat.data();
        std::int8_t *out = status.mutable_data();
        {
          // Other Python threads may run during the loop, so only raw pointers are used inside
          // this block. The by-value array arguments keep the memory alive.
          py::gil_scoped_release nogil;
          grid_product_ll(n, a, b, s, out);
        }
        return status;
      },
      py::arg("lat").noconvert(), py::arg("lon").noconvert(), py::arg("status").noconvert());

#if defined(GEONAV_PYTHON_GRID_WRITER)
  m.attr("HAS_GRID_WRITER") = true;
  m.def(
      "write_grid",
      [](const Model &M, const std::string &path, Array<double> lines, Array<double> pixels,
         std::int32_t instrument, std::int32_t flip, bool compression, unsigned threads, bool exact,
         const std::string &record, const std::string &history) {
        cli::GridJob job;
        // The job borrows the model, which is enough because the job does not outlive this call.
        job.model = &M;
        job.instrument = instrument;
        job.flip = flip;
        // The coordinates are copied while the GIL is held, so the writer works on the job's own
        // data and not on numpy memory that another thread could change.
        job.rows.assign(lines.data(), lines.data() + lines.size());
        job.columns.assign(pixels.data(), pixels.data() + pixels.size());
        job.compression = compression;
        job.threads = threads;
        job.exact = exact;
        // The writer's product is described as not geographic, and its timeline keeps the empty
        // default.
        job.origin = origin_of(M, false, instrument, flip, record, history);
        std::string failure;
        {
          // No Python exception can be set while the GIL is released, so a FileError leaves only
          // its message in failure and is raised after this block.
          py::gil_scoped_release nogil;
          try {
            cli::write_grid_file(job, path, "");
          } catch (const cli::FileError &e) {
            failure = e.what();
          }
        }
        if (!failure.empty()) {
          PyErr_SetString(PyExc_OSError, failure.c_str());
          // error_already_set picks up the OSError set just before and carries it through C++ to
          // the Python caller.
          throw py::error_already_set();
        }
      },
      py::arg("model"), py::arg("path"), py::arg("lines"), py::arg("pixels"), py::arg("instrument"),
      py::arg("flip"), py::arg("compression"), py::arg("threads"), py::arg("exact"),
      py::arg("record"), py::arg("history"));
#else
  // Set here too, so that Python code can test the flag without first checking that it exists.
  m.attr("HAS_GRID_WRITER") = false;
#endif
}
