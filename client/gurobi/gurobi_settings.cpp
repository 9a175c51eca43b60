// The Gurobi client's settings: the process-wide library path, the model and
// solution file paths and the optimiser parameters, each checked when set.
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "client/gurobi/gurobi_client.hpp"

namespace tessel::client {

namespace gurobi {

namespace {

// The extension of the last path element: "" for "." and ".." and for a
// name without a dot, else from the last dot on.
std::string NameExtension(const std::string &path) {
  const std::size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name == "." || name == "..") return "";
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? "" : name.substr(dot);
}

// Refuses a path whose effective extension is not among `accepted` (and
// first one that holds a NUL byte).
template <std::size_t N>
struct ExtensionIn {
  std::array<const char *, N> accepted;
  const char *message;
  void operator()(const std::string &path) const {
    CheckPath(path);
    const std::string ext = EffectiveExtension(path);
    for (const char *a : accepted)
      if (ext == a) return;
    throw std::invalid_argument(message);
  }
};

// A file path setting that also takes the empty string (writing off); any
// other path must have one of the accepted extensions, and the refusal names
// the path (a path holding a NUL byte is refused first).
template <std::size_t N>
struct FilePath {
  std::array<const char *, N> accepted;
  const char *prefix;
  const char *suffix;
  void operator()(const std::string &path) const {
    CheckPath(path);
    if (path.empty()) return;
    const std::string ext = EffectiveExtension(path);
    for (const char *a : accepted)
      if (ext == a) return;
    throw std::invalid_argument(prefix + path + suffix);
  }
};

struct MipFocus {
  void operator()(int32_t v) const {
    if (static_cast<uint32_t>(v) >= 4) throw std::invalid_argument("mip_focus must be an integer between 0 and 3");
  }
};

struct Fraction {
  void operator()(double v) const {
    if (v < 0 || v > 1.0) throw std::invalid_argument("heuristics must be between 0 and 1");
  }
};

const ExtensionIn<1> kPrmFile{{".prm"}, "prmfile must have extension \".prm\""};
const ExtensionIn<1> kTuneFile{{".prm"}, "tunefile must have extension \".prm\""};
const FilePath<6> kModelFile{{".mps", ".rew", ".lp", ".rlp", ".dua", ".dlp"},
                             "Invalid file extension for saving the model: ",
                             ". Valid extensions are .mps, .rew, .lp, or .rlp for writing the model itself, .dua or "
                             ".dlp for writing the dualized model (only pure LP)."};
const FilePath<2> kSolutionFile{{".sol", ".json"}, "Invalid file extension for saving the solution: ",
                                ". Valid extensions are .sol or .json."};

}  // namespace

std::string EffectiveExtension(const std::string &path) {
  const std::string ext = NameExtension(path);
  for (const char *compressed : {".zip", ".gz", ".bz2", ".7z"})
    if (ext == compressed) return NameExtension(path.substr(0, path.size() - ext.size()));
  return ext;
}

std::string &GurobiPath() {
  static std::string path;
  return path;
}

}  // namespace gurobi

GurobiClient::Parameters::Parameters()
    : time_limit(BindOptionalProperty(time_limit_, NonNegative{"time_out must be >= 0"})),
      tune_time_limit(BindOptionalProperty(tune_time_limit_, NonNegative{"time_out must be >= 0"})),
      prmfile(BindOptionalProperty(prmfile_, gurobi::kPrmFile)),
      threads(BindOptionalProperty(threads_, NonNegative{"threads must be >=0"})),
      node_file_start(BindOptionalProperty(node_file_start_, NonNegative{"node_file_start must be >=0"})),
      node_file_dir(BindOptionalProperty(node_file_dir_, PathText{})),
      logfile(BindOptionalProperty(logfile_, PathText{})),
      mip_focus(BindOptionalProperty(mip_focus_, gurobi::MipFocus{})),
      heuristics(BindOptionalProperty(heuristics_, gurobi::Fraction{})),
      seed(BindOptionalProperty(seed_)),
      tune_file(BindOptionalProperty(tune_file_, gurobi::kTuneFile)) {}

GurobiClient::Parameters &GurobiClient::Parameters::operator=(const Parameters &other) {
  time_limit_ = other.time_limit_;
  tune_time_limit_ = other.tune_time_limit_;
  prmfile_ = other.prmfile_;
  threads_ = other.threads_;
  node_file_start_ = other.node_file_start_;
  node_file_dir_ = other.node_file_dir_;
  logfile_ = other.logfile_;
  mip_focus_ = other.mip_focus_;
  heuristics_ = other.heuristics_;
  seed_ = other.seed_;
  tune_file_ = other.tune_file_;
  return *this;
}

GurobiClient::GurobiClient()
    : gurobi_path([]() -> const std::string & { return gurobi::GurobiPath(); },
                  [](const std::string &v) {
                    NotEmpty{"gurobi_path is empty"}(v);
                    CheckPath(v);
                    gurobi::GurobiPath() = v;
                  }),
      write_model(BindOptionalProperty(write_model_, gurobi::kModelFile)),
      write_solution(BindOptionalProperty(write_solution_, gurobi::kSolutionFile)) {}

GurobiClient &GurobiClient::operator=(const GurobiClient &other) {
  write_model_ = other.write_model_;
  write_solution_ = other.write_solution_;
  parameters = other.parameters;
  return *this;
}

}  // namespace tessel::client
