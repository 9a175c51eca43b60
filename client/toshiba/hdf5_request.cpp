/*
 * Builds HDF5 files in memory and hands out their bytes for a request body. An Hdf5File comes
 * first; the Write functions then add objects through its identifier, and Image() copies out the
 * bytes once everything is in. Each object takes the same path: CreateGroup makes its group,
 * WriteDataset fills the datasets under it, and WriteFormat attaches its attribute to a dataset
 * that already exists. Library failures surface as std::runtime_error, and the handle class closes
 * identifiers on those exits too.
 */
#include "client/toshiba/hdf5_request.hpp"

#include <hdf5.h>

#include <atomic>
#include <charconv>
#include <cmath>
#include <unistd.h>

#include "client/common/finite.hpp"

namespace tessel::client::toshiba {

namespace {

// Keeps HDF5 from printing its error stack while this thread builds a file;
// the caller's setting comes back afterwards.
class QuietErrors {
 public:
  QuietErrors() {
    // The current handler is read before it is replaced, so instances can nest: an inner one saves
    // and restores the silent setting, the outer one the caller's.
    H5Eget_auto2(H5E_DEFAULT, &func_, &data_);
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
  }
  ~QuietErrors() { H5Eset_auto2(H5E_DEFAULT, func_, data_); }
  QuietErrors(const QuietErrors &) = delete;
  QuietErrors &operator=(const QuietErrors &) = delete;

 private:
  H5E_auto2_t func_ = nullptr;
  void *data_ = nullptr;
};

// The library's description of the latest failure on this thread.
std::string LibraryError() {
  std::string text;
  // The walk starts at the API call and goes inward. The callback returns 0 to go on, but the
  // first description found is kept, so the text names the outermost failure.
  H5Ewalk2(
      H5E_DEFAULT, H5E_WALK_DOWNWARD,
      [](unsigned, const H5E_error2_t *e, void *out) -> herr_t {
        auto &t = *static_cast<std::string *>(out);
        if (t.empty() && e->desc != nullptr) t = e->desc;
        return 0;
      },
      &text);
  H5Eclear2(H5E_DEFAULT);
  return text.empty() ? std::string("unknown HDF5 error") : text;
}

// The message is built before the throw unwinds the caller. Closing handles are HDF5 calls
// themselves and may reset the error stack being read.
[[noreturn]] void Fail(const std::string &what) { throw std::runtime_error(what + " " + LibraryError()); }

// An HDF5 identifier, closed with `Close` when the handle goes.
template <herr_t (*Close)(hid_t)>
class Handle {
 public:
  // Takes ownership of the identifier. A negative one, HDF5's sign of failure, is kept so that
  // valid() can report it, and is not closed.
  explicit Handle(hid_t id) : id_(id) {}
  ~Handle() {
    if (id_ >= 0) Close(id_);
  }
  // A copy would close the same identifier twice.
  Handle(const Handle &) = delete;
  Handle &operator=(const Handle &) = delete;
  hid_t get() const { return id_; }
  bool valid() const { return id_ >= 0; }

 private:
  hid_t id_;
};
using Dataspace = Handle<H5Sclose>;
using Dataset = Handle<H5Dclose>;
using Group = Handle<H5Gclose>;
using Attribute = Handle<H5Aclose>;
using Datatype = Handle<H5Tclose>;
using PropertyList = Handle<H5Pclose>;

// Writing "/constraints/coeff" makes "/constraints" on the way, and "/constraints/lower" then
// finds it there. The last part of the path must be new, since creating an existing group fails;
// an object can therefore be written once per file.
void CreateGroup(hid_t file, const std::string &group) {
  QuietErrors quiet;
  PropertyList links(H5Pcreate(H5P_LINK_CREATE));
  if (!links.valid() || H5Pset_create_intermediate_group(links.get(), 1) < 0 ||
      !Group(H5Gcreate2(file, group.c_str(), links.get(), H5P_DEFAULT, H5P_DEFAULT)).valid())
    Fail("Unable to create the group \"" + group + "\":");
}

// The dataset `path` of the given shape, written whole from `values`.
template <class V>
void WriteDataset(hid_t file, const std::string &path, std::initializer_list<hsize_t> shape, hid_t file_type,
                  hid_t memory_type, const std::vector<V> &values) {
  // Declared before the handles, so it is destroyed after them and their closing is silent too.
  QuietErrors quiet;
  const std::vector<hsize_t> dims(shape);
  Dataspace space(H5Screate_simple(static_cast<int>(dims.size()), dims.data(), nullptr));
  if (!space.valid()) throw std::runtime_error("Impossible to create dataspace");
  Dataset set(H5Dcreate2(file, path.c_str(), file_type, space.get(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
  if (!set.valid()) Fail("Unable to create the dataset \"" + path + "\":");
  // With H5S_ALL the library reads as many elements as the shape has, so `values` must hold the
  // product of the extents: {2, 3} needs 6. Empty data skips the write but still leaves the
  // dataset in the file.
  if (!values.empty() && H5Dwrite(set.get(), memory_type, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()) < 0)
    Fail("Unable to write the dataset \"" + path + "\":");
}

// The attribute "format" of the dataset `path`: a scalar UTF-8 text.
void WriteFormat(hid_t file, const std::string &path, const char *format) {
  QuietErrors quiet;
  Dataset set(H5Dopen2(file, path.c_str(), H5P_DEFAULT));
  Datatype type(H5Tcopy(H5T_C_S1));
  Dataspace space(H5Screate(H5S_SCALAR));
  if (!set.valid() || !type.valid() || !space.valid() || H5Tset_size(type.get(), H5T_VARIABLE) < 0 ||
      H5Tset_cset(type.get(), H5T_CSET_UTF8) < 0 || H5Tset_strpad(type.get(), H5T_STR_NULLTERM) < 0)
    Fail("Unable to create the attribute \"format\":");
  Attribute attribute(H5Acreate2(set.get(), "format", type.get(), space.get(), H5P_DEFAULT, H5P_DEFAULT));
  if (!attribute.valid()) Fail("Unable to create the attribute \"format\":");
  // For a variable-length string type HDF5 expects an array of pointers to the text, not the
  // characters themselves.
  const char *value[1] = {format};
  if (H5Awrite(attribute.get(), type.get(), value) < 0) Fail("Unable to write the attribute \"format\":");
}

void WriteValues(hid_t file, const std::string &path, std::initializer_list<hsize_t> shape,
                 const std::vector<float> &values) {
  WriteDataset(file, path, shape, H5T_IEEE_F32LE, H5T_NATIVE_FLOAT, values);
}

void WriteIndices(hid_t file, const std::string &path, const std::vector<uint32_t> &values) {
  WriteDataset(file, path, {values.size()}, H5T_STD_U32LE, H5T_NATIVE_UINT32, values);
}

std::atomic<uint64_t> file_serial{0};

}  // namespace

namespace detail {

void RefuseBodyValue(const char *noun, double value, const std::string &of, float scale) {
  if (!std::isfinite(value)) throw std::invalid_argument(kNotFiniteCoefficient);
  // The shortest digits that read back as the value: "5e+38".
  char digits[32];
  const auto r = std::to_chars(digits, digits + sizeof digits, value);
  std::string text = std::string("the ") + noun + " " + std::string(digits, r.ptr) + " of " + of +
                     " does not fit the request body's single-precision floats";
  // With scale 2 a value of 2e+38 is refused although a float holds it, because 4e+38 exceeds the
  // limit of about 3.4e+38; the suffix explains that.
  if (scale != 1.0f) text += ", which hold it doubled";
  throw std::invalid_argument(text);
}

std::string CellLabel(std::size_t i, std::size_t j) {
  return "cell (" + std::to_string(i) + ", " + std::to_string(j) + ")";
}

}  // namespace detail

CsrMatrix BuildCsr(std::size_t rows, std::size_t cols, std::vector<CsrEntry> entries) {
  CsrMatrix m;
  m.rows = rows;
  m.cols = cols;
  m.indptr.assign(rows + 1, 0);
  // Counts go one slot late so that the running sum turns them into row starts: entries in rows 1,
  // 0 and 0 of a two-row matrix give [0, 2, 1], then [0, 2, 3]. Each e.row must be below `rows` to
  // stay within indptr.
  for (const CsrEntry &e : entries) ++m.indptr[e.row + 1];
  for (std::size_t r = 0; r < rows; ++r) m.indptr[r + 1] += m.indptr[r];
  // Counting sort by row, then each row by column.
  std::vector<uint32_t> next(m.indptr.begin(), m.indptr.end() - 1);
  std::vector<std::pair<uint32_t, float>> placed(entries.size());
  for (const CsrEntry &e : entries) placed[next[e.row]++] = {e.column, e.value};
  entries.clear();
  entries.shrink_to_fit();
  for (std::size_t r = 0; r < rows; ++r)
    std::sort(placed.begin() + m.indptr[r], placed.begin() + m.indptr[r + 1],
              [](const auto &a, const auto &b) { return a.first < b.first; });
  m.indices.reserve(placed.size());
  m.data.reserve(placed.size());
  for (const auto &[column, value] : placed) {
    m.indices.push_back(column);
    m.data.push_back(value);
  }
  return m;
}

Hdf5File::Hdf5File(std::size_t expected_bytes) {
  QuietErrors quiet;
  // The core driver keeps the file in memory; without a backing store the
  // name touches no file system. Each file gets a name of its own, since the
  // library tracks open files by name.
  name_ = "ostrel-request-" + std::to_string(getpid()) + "-" + std::to_string(file_serial.fetch_add(1)) + ".h5";
  PropertyList access(H5Pcreate(H5P_FILE_ACCESS));
  // The final 0 turns the backing store off. The growth step is at least 65536 bytes, also for the
  // default guess of 0.
  if (!access.valid() || H5Pset_fapl_core(access.get(), std::max<std::size_t>(expected_bytes, 1 << 16), 0) < 0)
    Fail("Unable to create file " + name_ + ":");
  id_ = H5Fcreate(name_.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, access.get());
  if (id_ < 0) Fail("Unable to create file " + name_ + ":");
}

Hdf5File::~Hdf5File() {
  if (id_ >= 0) H5Fclose(id_);
}

std::string Hdf5File::Image() const {
  QuietErrors quiet;
  // Flushing first brings data and metadata the library still caches into the image.
  if (H5Fflush(id_, H5F_SCOPE_GLOBAL) < 0) Fail("Unable to flush file " + name_ + ":");
  // A null buffer asks for the size alone; the second call copies the bytes and must report the
  // same size.
  const ssize_t size = H5Fget_file_image(id_, nullptr, 0);
  if (size < 0) Fail("Unable to read the image of file " + name_ + ":");
  std::string bytes(static_cast<std::size_t>(size), '\0');
  if (H5Fget_file_image(id_, bytes.data(), bytes.size()) != size)
    Fail("Unable to read the image of file " + name_ + ":");
  return bytes;
}

void WriteDenseMatrix(Hdf5File &file, const DenseMatrix &matrix, const std::string &group) {
  const hid_t f = file.id();
  CreateGroup(f, group);
  WriteValues(f, group + "/data", {matrix.rows, matrix.cols}, matrix.data);
  WriteFormat(f, group + "/data", "dense");
}

// The row count can be read off indptr, which has rows + 1 entries; the column count is not
// written.
void WriteCsrMatrix(Hdf5File &file, const CsrMatrix &matrix, const std::string &group) {
  const hid_t f = file.id();
  CreateGroup(f, group);
  WriteValues(f, group + "/data", {matrix.data.size()}, matrix.data);
  WriteIndices(f, group + "/indptr", matrix.indptr);
  WriteIndices(f, group + "/indices", matrix.indices);
  WriteFormat(f, group + "/data", "csr");
}

void WriteDenseVector(Hdf5File &file, const std::vector<float> &values, const std::string &group) {
  const hid_t f = file.id();
  CreateGroup(f, group);
  WriteValues(f, group + "/data", {values.size()}, values);
  WriteFormat(f, group + "/data", "dense");
}

namespace {

template <class Qubo>
void WriteQplib(Hdf5File &file, const Qubo &qubo, const std::vector<float> &linear, const CsrMatrix &coeff,
                const std::vector<float> &lower, const std::vector<float> &upper) {
  // The choice is made at compile time, since each branch compiles for one matrix type only.
  if constexpr (std::is_same_v<Qubo, DenseMatrix>)
    WriteDenseMatrix(file, qubo, "/qubo");
  else
    WriteCsrMatrix(file, qubo, "/qubo");
  WriteDenseVector(file, linear, "/linear");
  WriteCsrMatrix(file, coeff, "/constraints/coeff");
  WriteDenseVector(file, lower, "/constraints/lower");
  WriteDenseVector(file, upper, "/constraints/upper");
}

}  // namespace

void WriteQplibProblem(Hdf5File &file, const DenseMatrix &qubo, const std::vector<float> &linear,
                       const CsrMatrix &coeff, const std::vector<float> &lower, const std::vector<float> &upper) {
  WriteQplib(file, qubo, linear, coeff, lower, upper);
}

void WriteQplibProblem(Hdf5File &file, const CsrMatrix &qubo, const std::vector<float> &linear,
                       const CsrMatrix &coeff, const std::vector<float> &lower, const std::vector<float> &upper) {
  WriteQplib(file, qubo, linear, coeff, lower, upper);
}

}  // namespace tessel::client::toshiba
