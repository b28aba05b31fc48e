// The Python module's native part: the library's trace, fit and writers on
// numpy arrays. The work runs without the interpreter's lock.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "polyarc/polyarc.h"

namespace py = pybind11;
using namespace polyarc;

namespace {

// A Python exception for a failed call: the library's message, in the kind
// of exception a Python user expects for it.
[[noreturn]] void raise(const Error& error) {
  switch (error.code) {
    case ErrorCode::invalid_argument:
      throw py::value_error(error.message);
    case ErrorCode::no_outline:
      throw py::value_error(error.message);
    case ErrorCode::out_of_memory:
      PyErr_SetString(PyExc_MemoryError, error.message.c_str());
      throw py::error_already_set();
    case ErrorCode::cancelled:
      PyErr_SetString(PyExc_KeyboardInterrupt, error.message.c_str());
      throw py::error_already_set();
    case ErrorCode::not_available:
      PyErr_SetString(PyExc_NotImplementedError, error.message.c_str());
      throw py::error_already_set();
  }
  throw py::value_error(error.message);
}

// polyarc.Cancelled: a call stopped because its progress callable said so.
// Made once and never released: it lives as long as the interpreter.
PyObject* cancelled_error = nullptr;

// An event as the Python callable is told it: its kind's name and the
// fields that kind fills.
py::dict event_dict(const Event& e) {
  py::dict d;
  switch (e.kind) {
    case EventKind::thinning_pass:
      d["kind"] = "thinning_pass";
      d["number"] = e.number;  // the pass, 1 for the first
      d["count"] = e.count;    // the pixels it erased
      break;
    case EventKind::thinning_done:
      d["kind"] = "thinning_done";
      d["count"] = e.count;  // the figure pixels left
      d["total"] = e.total;  // those the thinning began with
      break;
    case EventKind::thinning_at_limit:
      d["kind"] = "thinning_at_limit";
      break;
    case EventKind::figure_too_thick:
      d["kind"] = "figure_too_thick";
      break;
    case EventKind::generation:
      d["kind"] = "generation";
      d["number"] = e.number;
      break;
    case EventKind::genetic_error:
      d["kind"] = "genetic_error";
      d["value"] = e.value;
      break;
    case EventKind::search_estimate:
      d["kind"] = "search_estimate";
      d["search"] = e.search;
      d["count"] = e.count;  // the corner points of the longest outline
      d["seconds"] = e.seconds;
      break;
    case EventKind::search_progress:
      d["kind"] = "search_progress";
      d["search"] = e.search;
      d["stage"] = e.stage;
      d["value"] = e.value;  // the share done
      d["seconds"] = e.seconds;
      d["seconds_left"] = e.seconds_left;
      break;
  }
  return d;
}

// A library call run on a thread of its own, so that it can be stopped.
// The caller's thread waits without the interpreter's lock and takes it
// every 50 ms, briefly, to run the signal handlers: a handler that raises
// (Ctrl-C's KeyboardInterrupt, or an alarm's) cancels the call, which ends
// at its next report, and the handler's exception is raised in the caller.
// The caller's own progress callable is told the share done at most every
// 0.1 s, under the lock; returning a false value cancels the call
// (polyarc.Cancelled), and an exception it raises cancels it and is raised.
// The caller's events callable, when given, is told every event of the
// call as a dict (event_dict), under the lock; an exception it raises
// cancels the call and is raised.
class Watch {
 public:
  Watch(py::object progress, py::object events) : progress_(std::move(progress)), events_(std::move(events)) {}
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

  // Runs work(progress) and gives its result, or raises what stopped it.
  template <class Work>
  auto run(Work work) -> decltype(work(Progress{})) {
    using R = decltype(work(Progress{}));
    std::optional<R> result;
    std::exception_ptr thrown;
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    const Progress hook{&Watch::report, this, events_.is_none() ? nullptr : &Watch::tell};
    PyThreadState* state = PyEval_SaveThread();
    std::thread worker([&] {
      std::optional<R> r;
      std::exception_ptr e;
      try {
        r.emplace(work(hook));
      } catch (...) {
        e = std::current_exception();
      }
      std::lock_guard<std::mutex> guard(lock);
      result = std::move(r);
      thrown = e;
      done = true;
      finished.notify_one();
    });
    {
      std::unique_lock<std::mutex> waiting(lock);
      while (!finished.wait_for(waiting, std::chrono::milliseconds(50), [&] { return done; })) {
        waiting.unlock();
        PyEval_RestoreThread(state);
        if (PyErr_CheckSignals() != 0) keep_error();
        state = PyEval_SaveThread();
        waiting.lock();
      }
    }
    worker.join();
    PyEval_RestoreThread(state);
    if (error_type_ != nullptr) {
      PyErr_Restore(error_type_, error_value_, error_trace_);
      error_type_ = error_value_ = error_trace_ = nullptr;
      throw py::error_already_set();
    }
    if (refused_) {
      PyErr_SetString(cancelled_error, "cancelled by the progress callable");
      throw py::error_already_set();
    }
    if (thrown) std::rethrow_exception(thrown);
    return std::move(*result);
  }

 private:
  // The library's progress callback, on any of its threads, one at a time.
  static bool report(double fraction, void* user) {
    Watch& watch = *static_cast<Watch*>(user);
    if (watch.stop_.load()) return false;
    if (watch.progress_.is_none()) return true;
    const auto now = std::chrono::steady_clock::now();
    if (watch.told_ && now - watch.last_ < std::chrono::milliseconds(100)) return true;
    watch.told_ = true;
    watch.last_ = now;
    watch.call_python([&] {
      if (!watch.progress_(fraction).cast<bool>()) {
        watch.refused_ = true;
        watch.stop_.store(true);
      }
    });
    return !watch.stop_.load();
  }

  // The library's event callback, on any of its threads, one at a time.
  static void tell(const Event& event, void* user) {
    Watch& watch = *static_cast<Watch*>(user);
    if (watch.stop_.load()) return;
    watch.call_python([&] { watch.events_(event_dict(event)); });
  }

  // Runs `call` (which calls into Python) under the interpreter's lock; an
  // exception it raises is kept and stops the library's call.
  template <class Call>
  void call_python(Call call) {
    py::gil_scoped_acquire locked;
    try {
      call();
    } catch (py::error_already_set& e) {
      e.restore();
      keep_error();
    } catch (const std::exception& e) {
      PyErr_SetString(PyExc_RuntimeError, e.what());
      keep_error();
    }
  }

  // Keeps the pending Python exception (the first one) and stops the call;
  // with the interpreter's lock.
  void keep_error() {
    if (error_type_ == nullptr)
      PyErr_Fetch(&error_type_, &error_value_, &error_trace_);
    else
      PyErr_Clear();
    stop_.store(true);
  }

  py::object progress_;
  py::object events_;
  std::atomic<bool> stop_{false};
  bool refused_ = false;  // the progress callable answered false
  bool told_ = false;
  std::chrono::steady_clock::time_point last_;
  PyObject* error_type_ = nullptr;
  PyObject* error_value_ = nullptr;
  PyObject* error_trace_ = nullptr;
};

template <class T>
T take(Result<T>&& result) {
  if (!result) raise(result.error());
  return std::move(*result);
}

Figure figure_of(const std::string& name) {
  if (name == "stroke") return Figure::stroke;
  if (name == "filled") return Figure::filled;
  throw py::value_error("figure must be \"stroke\" or \"filled\", got \"" + name + "\"");
}

Outlines outlines_of(const std::string& name) {
  if (name == "largest") return Outlines::largest;
  if (name == "all") return Outlines::all;
  throw py::value_error("outlines must be \"largest\" or \"all\", got \"" + name + "\"");
}

Method method_of(const std::string& name) {
  if (name == "genetic") return Method::genetic;
  if (name == "optimum") return Method::optimum;
  throw py::value_error("method must be \"genetic\" or \"optimum\", got \"" + name + "\"");
}

// The pixels of a traced outline as an (N, 2) array of (row, col).
py::array_t<int32_t> pixel_array(const Outline& outline) {
  py::array_t<int32_t> array({static_cast<py::ssize_t>(outline.pixels.size()), py::ssize_t{2}});
  auto a = array.mutable_unchecked<2>();
  for (size_t j = 0; j < outline.pixels.size(); ++j) {
    a(j, 0) = outline.pixels[j].row;
    a(j, 1) = outline.pixels[j].col;
  }
  return array;
}

py::list trace_image(const py::array& image, int threshold, bool invert, const std::string& figure,
                     const std::string& outlines, std::optional<int> min_pixels, py::object progress, bool otsu,
                     py::object events) {
  if (image.dtype().kind() != 'u' || image.itemsize() != 1)
    throw py::type_error("image must be an array of uint8, got " + std::string(py::str(image.dtype())));
  if (image.ndim() != 2 && !(image.ndim() == 3 && image.shape(2) == 3))
    throw py::value_error("image must be 2-D (gray) or 3-D with 3 bands (RGB), got shape " +
                          std::string(py::str(py::tuple(py::cast(std::vector<py::ssize_t>(
                              image.shape(), image.shape() + image.ndim()))))));
  // The true sizes, before any is narrowed to the library's 32 bits.
  const py::ssize_t rows64 = image.shape(0), cols64 = image.ndim() >= 2 ? image.shape(1) : 0;
  constexpr py::ssize_t kSide = 65500, kPixels = py::ssize_t{1} << 28;
  if (rows64 > kSide || cols64 > kSide || rows64 * cols64 > kPixels)
    throw py::value_error("image of " + std::to_string(rows64) + " x " + std::to_string(cols64) +
                          " pixels is over the limit of 65500 a side and 268435456 in all");
  // One contiguous copy: the view the library reads, whatever the strides.
  py::array_t<uint8_t, py::array::c_style | py::array::forcecast> pixels(image);
  TraceParams params;
  params.threshold = threshold;
  params.otsu = otsu;
  params.invert = invert;
  params.figure = figure_of(figure);
  params.outlines = outlines_of(outlines);
  params.min_pixels = min_pixels;
  const int32_t rows = static_cast<int32_t>(pixels.shape(0)), cols = static_cast<int32_t>(pixels.shape(1));
  const int32_t bands = pixels.ndim() == 3 ? 3 : 1;
  const BitmapView view{pixels.data(), rows, cols, static_cast<std::ptrdiff_t>(cols) * bands, bands};
  Watch watch(std::move(progress), std::move(events));
  Result<std::vector<Outline>> traced =
      watch.run([&](const Progress& hook) { return trace(view, params, hook); });
  py::list result;
  for (const Outline& outline : take(std::move(traced)))
    result.append(py::make_tuple(pixel_array(outline), py::array_t<uint32_t>(
                                                           static_cast<py::ssize_t>(outline.corners.size()),
                                                           outline.corners.data())));
  return result;
}

// The points of an outline: an (N, 2) array of (row, col), or an OpenCV
// contour, (N, 1, 2) of (x, y).
std::vector<Point> points_of(const py::array& points) {
  const char kind = points.dtype().kind();
  if (kind != 'i' && kind != 'u')
    throw py::type_error("points must be an array of integers, got " + std::string(py::str(points.dtype())));
  const bool contour = points.ndim() == 3 && points.shape(1) == 1 && points.shape(2) == 2;
  if (!contour && !(points.ndim() == 2 && points.shape(1) == 2))
    throw py::value_error("points must have shape (N, 2) of (row, col), or (N, 1, 2) of (x, y) as OpenCV's "
                          "contours have");
  const py::ssize_t n = points.shape(0);
  if (n > (py::ssize_t{1} << 28))
    throw py::value_error("points: " + std::to_string(n) + " of them, over the limit of 268435456");
  py::array_t<int64_t, py::array::c_style | py::array::forcecast> values(points);
  const int64_t* v = values.data();
  std::vector<Point> result;
  result.reserve(static_cast<size_t>(n));
  for (py::ssize_t j = 0; j < n; ++j) {
    const int64_t a = v[2 * j], b = v[2 * j + 1];
    const int64_t row = contour ? b : a, col = contour ? a : b;
    if (row < 0 || col < 0)
      throw py::value_error("point " + std::to_string(j) + " lies outside the picture");
    if (row > 65500 || col > 65500)
      throw py::value_error("point " + std::to_string(j) + " (" + std::to_string(row) + ", " + std::to_string(col) +
                            ") lies beyond the picture limit of 65500 a side");
    result.push_back(Point{static_cast<int32_t>(row), static_cast<int32_t>(col)});
  }
  return result;
}

Approximation fit_points(const py::array& points, int32_t n_pieces, std::optional<double> max_error,
                         std::optional<double> tolerance, int32_t mode, const std::string& method,
                         int32_t generations, int32_t population, uint64_t seed, unsigned threads, int32_t rows,
                         int32_t cols, std::optional<std::vector<uint32_t>> corners, double time_limit,
                         py::object progress, const std::string& figure, bool corner_error,
                         std::optional<double> scale, py::object events) {
  const std::vector<Point> given = points_of(points);
  FitParams params;
  params.pieces = n_pieces;
  params.max_error = max_error;
  params.tolerance = tolerance;
  params.tolerance_mm_per_pixel = scale.value_or(0);
  params.mode = mode;
  params.method = method_of(method);
  params.generations = generations;
  params.population = population;
  params.seed = seed;
  params.threads = threads;
  params.time_limit = time_limit;
  params.corner_error = corner_error;
  Watch watch(std::move(progress), std::move(events));
  return take(watch.run([&](const Progress& hook) {
    Result<Outline> outline = outline_from_points(given);
    // The corners trace found, while the points are its pixels as they were.
    if (outline && corners && outline->pixels == given) outline->corners = *corners;
    // A filled figure's boundary, whose points are pixel corners.
    if (outline) outline->figure = figure_of(figure);
    if (outline && rows > 0 && cols > 0) {  // the picture the points lie in, for the vector files
      outline->rows = std::max(outline->rows, rows);
      outline->cols = std::max(outline->cols, cols);
    }
    return outline ? fit(*outline, params, hook) : Result<Approximation>(outline.error());
  }));
}

// The number of corner points of the outline through `points`: the most
// pieces it can take.
uint32_t corner_count(const py::array& points) {
  const std::vector<Point> given = points_of(points);
  return static_cast<uint32_t>(take(outline_from_points(given)).corners.size());
}

py::tuple point_tuple(const Point& p) { return py::make_tuple(p.row, p.col); }
Point point_from(const py::tuple& t) { return Point{t[0].cast<int32_t>(), t[1].cast<int32_t>()}; }

py::tuple piece_state(const Piece& p) {
  return py::make_tuple(p.kind == PieceKind::arc, point_tuple(p.start), point_tuple(p.end), p.start_index,
                        p.end_index, p.center_row, p.center_col, p.radius, p.clockwise, p.sweep, p.error);
}

Piece piece_from(const py::tuple& t) {
  if (t.size() != 11) throw py::value_error("not the state of a polyarc Piece");
  Piece p;
  p.kind = t[0].cast<bool>() ? PieceKind::arc : PieceKind::line;
  p.start = point_from(t[1]);
  p.end = point_from(t[2]);
  p.start_index = t[3].cast<uint32_t>();
  p.end_index = t[4].cast<uint32_t>();
  p.center_row = t[5].cast<double>();
  p.center_col = t[6].cast<double>();
  p.radius = t[7].cast<double>();
  p.clockwise = t[8].cast<bool>();
  p.sweep = t[9].cast<double>();
  p.error = t[10].cast<double>();
  return p;
}

std::string text(Result<std::string>&& written) { return take(std::move(written)); }

py::tuple approximation_state(const Approximation& a) {
  py::list pieces;
  for (const Piece& p : a.pieces) pieces.append(piece_state(p));
  return py::make_tuple(pieces, a.ise, a.max_deviation, a.target_met, a.rows, a.cols, a.figure == Figure::filled);
}

Approximation approximation_from(const py::tuple& t) {
  if (t.size() != 6 && t.size() != 7) throw py::value_error("not the state of a polyarc Approximation");
  Approximation a;
  for (const py::handle& p : t[0].cast<py::list>()) {
    a.pieces.push_back(piece_from(p.cast<py::tuple>()));
    a.vertices.push_back(a.pieces.back().start);
  }
  a.ise = t[1].cast<double>();
  a.max_deviation = t[2].cast<double>();
  a.target_met = t[3].cast<bool>();
  a.rows = t[4].cast<int32_t>();
  a.cols = t[5].cast<int32_t>();
  if (t.size() == 7 && t[6].cast<bool>()) a.figure = Figure::filled;
  return a;
}

// The library's defaults (those of the command-line program), by the names
// of the package's arguments: the one place the package takes them from.
py::dict defaults() {
  const Params d = default_params();
  py::dict result;
  result["threshold"] = d.trace.otsu ? py::object(py::str("otsu")) : py::object(py::int_(d.trace.threshold));
  result["invert"] = d.trace.invert;
  result["figure"] = d.trace.figure == Figure::filled ? "filled" : "stroke";
  result["outlines"] = d.trace.outlines == Outlines::all ? "all" : "largest";
  result["min_pixels"] = d.trace.min_pixels ? py::object(py::int_(*d.trace.min_pixels)) : py::object(py::none());
  result["max_error"] = d.fit.max_error ? py::object(py::float_(*d.fit.max_error)) : py::object(py::none());
  result["tolerance"] = d.fit.tolerance ? py::object(py::float_(*d.fit.tolerance)) : py::object(py::none());
  result["scale"] = d.fit.tolerance_mm_per_pixel > 0 ? py::object(py::float_(d.fit.tolerance_mm_per_pixel))
                                                     : py::object(py::none());
  result["mode"] = d.fit.mode;
  result["method"] = d.fit.method == Method::optimum ? "optimum" : "genetic";
  result["generations"] = d.fit.generations;
  result["population"] = d.fit.population;
  result["threads"] = d.fit.threads;
  result["time_limit"] = d.fit.time_limit;
  result["corner_error"] = d.fit.corner_error;
  return result;
}

// The writers' units: None for pixels, else millimetres a pixel.
OutputUnits units_of(std::optional<double> scale) {
  OutputUnits units;
  if (scale) {
    if (!(*scale >= 1e-4 && *scale <= 1e6))
      throw py::value_error("scale must be None (pixels) or a number of millimetres from 0.0001 to 1000000, got " +
                            std::string(py::repr(py::float_(*scale))));
    units.mm_per_pixel = *scale;
  }
  return units;
}

// Objects of the module's classes are made by the module's functions and
// by unpickling only: one made by __new__ alone would hold no value.
template <class Class>
void refuse_bare_new(Class& cls, const char* name) {
  const std::string message = std::string(name) + " objects are made by polyarc.fit, not by " + name + ".__new__";
  cls.attr("__new__") = py::staticmethod(
      py::cpp_function([message](const py::args&, const py::kwargs&) -> py::object { throw py::type_error(message); }));
}

}  // namespace

PYBIND11_MODULE(_polyarc, m) {
  m.doc() = "polyarc's native part; use the polyarc package.";
  m.attr("__version__") = version();

  py::class_<Piece> piece_class(m, "Piece", "One piece of an approximation, from one vertex to the next.");
  piece_class
      .def_property_readonly("kind", [](const Piece& p) { return p.kind == PieceKind::arc ? "arc" : "line"; })
      .def_property_readonly("start", [](const Piece& p) { return point_tuple(p.start); }, "first vertex (row, col)")
      .def_property_readonly("end", [](const Piece& p) { return point_tuple(p.end); }, "second vertex (row, col)")
      .def_readonly("start_index", &Piece::start_index, "the first vertex's index among the outline's pixels")
      .def_readonly("end_index", &Piece::end_index)
      .def_property_readonly("center", [](const Piece& p) { return py::make_tuple(p.center_row, p.center_col); },
                             "an arc's centre (row, col)")
      .def_readonly("radius", &Piece::radius, "an arc's radius; 0 for a line")
      .def_readonly("clockwise", &Piece::clockwise)
      .def_readonly("sweep", &Piece::sweep, "an arc's swept angle, radians")
      .def_readonly("error", &Piece::error, "sum of the squared distances of its outline pixels")
      .def("__repr__",
           [](const Piece& p) {
             return std::string("Piece(") + (p.kind == PieceKind::arc ? "arc" : "line") + ", (" +
                    std::to_string(p.start.row) + ", " + std::to_string(p.start.col) + ") -> (" +
                    std::to_string(p.end.row) + ", " + std::to_string(p.end.col) + "))";
           })
      .def("__reduce__",
           [](const Piece& p) { return py::make_tuple(py::module_::import("polyarc").attr("_piece_from_state"),
                                                      py::make_tuple(piece_state(p))); })
      .def("__reduce_ex__", [](const Piece& p, int) {
        return py::make_tuple(py::module_::import("polyarc").attr("_piece_from_state"), py::make_tuple(piece_state(p)));
      });

  py::class_<Approximation> approximation_class(m, "Approximation", "The pieces that approximate one outline.");
  approximation_class
      .def_readonly("pieces", &Approximation::pieces)
      .def_property_readonly("vertices",
                             [](const Approximation& a) {
                               py::array_t<int32_t> array({static_cast<py::ssize_t>(a.vertices.size()), py::ssize_t{2}});
                               auto v = array.mutable_unchecked<2>();
                               for (size_t k = 0; k < a.vertices.size(); ++k) {
                                 v(k, 0) = a.vertices[k].row;
                                 v(k, 1) = a.vertices[k].col;
                               }
                               return array;
                             },
                             "(M, 2) array of the vertices, (row, col)")
      .def_readonly("ise", &Approximation::ise, "total of the pieces' errors")
      .def_readonly("max_deviation", &Approximation::max_deviation,
                    "largest distance of an outline pixel from its own piece, px")
      .def_readonly("target_met", &Approximation::target_met)
      .def_readonly("rows", &Approximation::rows)
      .def_readonly("cols", &Approximation::cols)
      .def_property_readonly("figure", [](const Approximation& a) { return a.figure == Figure::filled ? "filled" : "stroke"; },
                             "\"filled\": the outline is a filled figure's boundary, its points pixel corners")
      .def(
          "to_svg", [](const Approximation& a, std::optional<double> scale) { return text(to_svg(a, units_of(scale))); },
          py::arg("scale") = py::none(), "scale: millimetres per pixel, 0.0001 to 1000000 (None: pixels)")
      .def(
          "to_dxf", [](const Approximation& a, std::optional<double> scale) { return text(to_dxf(a, units_of(scale))); },
          py::arg("scale") = py::none(), "scale: millimetres per pixel, 0.0001 to 1000000 (None: pixels)")
      .def(
          "to_gcode",
          [](const Approximation& a, std::optional<double> scale) { return text(to_gcode(a, units_of(scale))); },
          py::arg("scale") = py::none(), "scale: millimetres per pixel, 0.0001 to 1000000 (None: pixels)")
      .def("__len__", [](const Approximation& a) { return a.pieces.size(); })
      .def("__repr__",
           [](const Approximation& a) {
             char line[128];
             std::snprintf(line, sizeof line, "Approximation(%zu pieces, ise=%f, max_deviation=%.2f)", a.pieces.size(),
                           a.ise, a.max_deviation);
             return std::string(line);
           })
      .def("__reduce__",
           [](const Approximation& a) {
             return py::make_tuple(py::module_::import("polyarc").attr("_approximation_from_state"),
                                   py::make_tuple(approximation_state(a)));
           })
      .def("__reduce_ex__", [](const Approximation& a, int) {
        return py::make_tuple(py::module_::import("polyarc").attr("_approximation_from_state"),
                              py::make_tuple(approximation_state(a)));
      });
  refuse_bare_new(piece_class, "Piece");
  refuse_bare_new(approximation_class, "Approximation");
  m.def("_piece", &piece_from, py::arg("state"), "a Piece from its pickled state");
  m.def("_approximation", &approximation_from, py::arg("state"), "an Approximation from its pickled state");

  cancelled_error = PyErr_NewExceptionWithDoc("polyarc.Cancelled",
                                              "A call stopped because its progress callable returned false.",
                                              PyExc_RuntimeError, nullptr);
  m.attr("Cancelled") = py::handle(cancelled_error);

  // Every argument is given: the package fills those its caller leaves out
  // from defaults().
  m.def("defaults", &defaults, "the library's defaults, by the names of the package's arguments");
  m.def("trace", &trace_image, py::arg("image"), py::arg("threshold"), py::arg("invert"), py::arg("figure"),
        py::arg("outlines"), py::arg("min_pixels"), py::arg("progress"), py::arg("otsu"),
        py::arg("events"));
  m.def("fit", &fit_points, py::arg("points"), py::arg("n_pieces"), py::arg("max_error"), py::arg("tolerance"),
        py::arg("mode"), py::arg("method"), py::arg("generations"), py::arg("population"), py::arg("seed"),
        py::arg("threads"), py::arg("rows"), py::arg("cols"), py::arg("corners"), py::arg("time_limit"),
        py::arg("progress"), py::arg("figure"), py::arg("corner_error"), py::arg("scale"),
        py::arg("events"));
  m.def("corner_count", &corner_count, py::arg("points"));
}
