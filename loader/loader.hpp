// Model files: reading and writing binary quadratic models as LP and QPLIB
// texts.
//
// A load returns the model and the table from the file's variable names to the
// model's input variable indices. Every equality, inequality or range of the
// file becomes a constraint of the chosen inequality formulation, with the
// multiplier 1; the quadratization method goes into the model. The writers
// write the model's logical form: the logical objective and, for each
// constraint, its recorded comparison on its logical polynomial or else its
// penalty set equal to 0. They build the whole text before they write it,
// and write it under a new name in the file's directory that becomes the
// file's name once all of it is there (loader/file_output.hpp): a model they
// refuse, an interrupt or a failed write leaves the file as it was. Every
// file they write reads back with the matching reader. Reading and writing
// see Ctrl-C (utility::KeyboardInterrupt) throughout, and an interrupted read
// frees all it had built.
//
// Failures: std::runtime_error for files and formats (the LP syntax error is a
// tao::pegtl::parse_error, which also goes to standard error with the line
// and a caret), std::invalid_argument for bounds a constraint cannot meet and
// for models a file cannot hold. An error raised while one row is formulated
// names the row in front of its message (LP: `row "c7" (line 12): ...`, or
// the row's position when it has no label; QPLIB: `constraint 7 (line
// 1298): ...`) and keeps its type. Work whose size the file announces (the
// parse tree of an LP text, the rows, the counts of a QPLIB header) is
// compared with the memory available first and refused with a
// utility::MemoryRefused (Python MemoryError) naming its size.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/constraint/formulation.hpp"
#include "core/model/quadratic_model.hpp"
#include "core/path.hpp"

namespace tessel::loader {

using Model = QuadraticModel<Binary, double, double, double>;
using TermList = Model::TermList;
// Variable name as written in the file (bytes) -> input variable index.
using VariableIndexMap = std::unordered_map<std::string, uint32_t>;
using LoadResult = std::pair<Model, VariableIndexMap>;

// Every function of a path refuses one that holds a NUL byte (CheckPath:
// std::invalid_argument "embedded null byte") before it reads or writes.

// ---- LP ---------------------------------------------------------------------------------------
// Maps the file and reads it; `path` is also the source name of parse errors.
LoadResult LoadLp(const std::string &path, InequalityFormulation formulation, int method);
// The same on text held in memory.
LoadResult ReadLp(std::string_view text, const std::string &source, InequalityFormulation formulation, int method);

// Writes the model (it may fill the model's caches) as an LP file / text.
void SaveLp(Model &model, const std::string &path);
std::string WriteLp(Model &model);

// ---- QPLIB ------------------------------------------------------------------------------------
// Counts a file may declare; larger ones are refused before anything is
// allocated for them. Counts within the limits are also refused, with a
// MemoryError naming them, when what the reader holds for them (a
// coefficient, a name and a term per variable, a polynomial, bounds and a
// constraint per constraint) does not fit in the memory available.
struct QplibLimits {
  int64_t max_variables = int64_t(1) << 24;
  int64_t max_constraints = int64_t(1) << 24;
  int64_t max_entries = (int64_t(1) << 31) - 1;
};

LoadResult LoadQplib(const std::string &path, InequalityFormulation formulation, int method,
                     const QplibLimits &limits = {});
LoadResult ReadQplib(std::istream &in, InequalityFormulation formulation, int method, const QplibLimits &limits = {});

namespace qplib {
// The line (from 1) of each row's lower and upper bound in its file, for
// error messages; rows beyond the vectors have none.
struct BoundLines {
  std::vector<uint64_t> lower, upper;
};

// One constraint term (multiplier 1) per row with its bounds: a bound at or
// beyond +-infinity counts as absent (a lower one at +infinity or an upper
// one at -infinity is refused); one finite bound gives the formulation's
// one-sided builder, bounds closer than 1e-10 an equality, two bounds a range.
// A builder's error names the row (its number from 1, its name, the lines of
// its bounds) in front of its message and keeps its type.
TermList MakeConstraints(const std::vector<Poly<Binary, double>> &polys, double infinity,
                         const std::vector<double> &lower, const std::vector<double> &upper,
                         const std::vector<std::string> &names, InequalityFormulation formulation,
                         const BoundLines &lines = {});
}  // namespace qplib

// Writes a logical objective and constraint terms as a QPLIB file / text.
void SaveQplib(const Poly<Binary, double> &logical, const TermList &terms, const std::string &path);
std::string WriteQplib(const Poly<Binary, double> &logical, const TermList &terms);

}  // namespace tessel::loader
