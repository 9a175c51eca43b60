// Reading large service answers: the time and the memory beyond the answer's
// text for the compact document (and, beside it, RapidJSON's own tree, which
// the readers used before), and for reading the engine's solutions from it.
//
//   bench_json_answer [megabytes of text, default 50]
//
// Each case runs in a child process whose peak resident memory is reset
// before it starts, so "memory" is the growth over the text the case reads.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include <rapidjson/document.h>

#include "bench/bench_util.hpp"
#include "client/common/json_reader.hpp"
#include "client/quorvel/quorvel_client.hpp"

namespace json = tessel::client::utility::json;

namespace {

long StatusKib(const char *key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(key) + ":";
  while (std::getline(in, line))
    if (line.rfind(prefix, 0) == 0) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
  return -1;
}

// Runs `f` in a child; prints its best time of `repeat` runs and its peak
// memory beyond what it had when it started.
void Case(const std::string &name, std::size_t text_bytes, int repeat, const std::function<void()> &f) {
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    std::ofstream("/proc/self/clear_refs") << "5";  // peak resident memory starts afresh
    const long before = StatusKib("VmRSS");
    const double seconds = bench::Best(repeat, f);
    const double grown = static_cast<double>(StatusKib("VmHWM") - before) * 1024.0;
    std::printf("%-52s %8.3f s   memory %8.1f MB = %5.2f x the text\n", name.c_str(), seconds, grown / 1e6,
                grown / static_cast<double>(text_bytes));
    std::fflush(stdout);
    std::_Exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
}

}  // namespace

int main(int argc, char **argv) {
  const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 50;
  const std::size_t bytes = megabytes * 1000000;

  // The answer of the issue: one long list of zeros.
  std::string zeros = "[0";
  zeros.reserve(bytes + 2);
  while (zeros.size() + 2 < bytes) zeros += ",0";
  zeros += "]";

  // An engine's answer: rows of 0/1 spins of 1000 variables, an energy each.
  const std::size_t variables = 1000, rows = bytes / (2 * variables + 12);
  std::string engine = "{\"spins\":[";
  engine.reserve(bytes + 64);
  for (std::size_t r = 0; r < rows; ++r) {
    engine += r ? ",[" : "[";
    for (std::size_t v = 0; v < variables; ++v) engine += v ? ((v * 7 + r) % 3 ? ",0" : ",1") : "1";
    engine += "]";
  }
  engine += "],\"energies\":[";
  for (std::size_t r = 0; r < rows; ++r) engine += (r ? "," : "") + std::to_string(-1.25 * static_cast<double>(r));
  engine += "]}";

  std::printf("%s\n", ("answers of " + std::to_string(megabytes) + " MB; " + std::to_string(rows) +
                       " engine rows of " + std::to_string(variables) + " spins")
                          .c_str());
  Case("list of zeros: compact document", zeros.size(), 3, [&] {
    const json::Document d = json::ParseDocument(zeros);
    if (d.HasParseError()) std::abort();
  });
  Case("list of zeros: RapidJSON tree (for comparison)", zeros.size(), 1, [&] {
    rapidjson::Document d;
    d.Parse<rapidjson::kParseIterativeFlag>(zeros.data(), zeros.size());
    if (d.HasParseError()) std::abort();
  });
  Case("engine answer: compact document", engine.size(), 3, [&] {
    const json::Document d = json::ParseDocument(engine);
    if (d.HasParseError()) std::abort();
  });
  Case("engine answer: document and solutions read", engine.size(), 3, [&] {
    const json::Document d = json::ParseDocument(engine);
    const auto result = tessel::client::QuorvelClient::ParseResult(d);
    if (result.solutions.size() != rows) std::abort();
  });
  Case("engine answer: RapidJSON tree (for comparison)", engine.size(), 1, [&] {
    rapidjson::Document d;
    d.Parse<rapidjson::kParseIterativeFlag>(engine.data(), engine.size());
    if (d.HasParseError()) std::abort();
  });
  return 0;
}
