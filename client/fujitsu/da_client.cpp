#include "client/fujitsu/da_client.hpp"

#include <algorithm>
#include <tuple>

#include "client/common/json_reader.hpp"
#include "client/common/polling.hpp"
#include "client/fujitsu/generations.hpp"

namespace tessel::client::fujitsu {

namespace json = utility::json;

std::string DA4Endpoint(const std::string &url, const std::string &token) {
  if (!url.empty()) return url;
  if (token.size() == DA4Traits::kMakerTokenLength && token.rfind(DA4Traits::kMakerTokenPrefix, 0) == 0)
    return DA4Traits::kMakerProxyUrl;
  return kDefaultUrl;
}

namespace {

template <class Gen>
json::Document RunJob(Endpoint endpoint, std::string request) {
  const ExchangeStop stop;
  return tessel::utility::Polling(
      [endpoint = std::move(endpoint), request = std::move(request), stop]() mutable {
        Protocol<Gen> protocol(std::move(endpoint), stop);
        return protocol.RunJob(request);
      },
      stop);
}

std::optional<double> Number(const json::Value &object, const char *name) {
  return json::GetMemberOr(object, name, std::optional<double>());
}

}  // namespace

json::Document ExchangeDA3(Endpoint endpoint, std::string request) {
  return RunJob<V3Generation>(std::move(endpoint), std::move(request));
}

json::Document ExchangeDA4(Endpoint endpoint, std::string request) {
  return RunJob<V4Generation>(std::move(endpoint), std::move(request));
}

DAResponse ReadDAResponse(const json::Value &response, std::size_t variables, const AnswerReader &read) {
  DAResponse r;
  r.solutions = ReadSolutions(response, 0.0, variables, read);
  const json::Value &solution = QuboSolution(response);
  const json::ValuePtr timing = json::FindMember(solution, "timing");
  if (timing != nullptr && timing->IsObject()) {
    r.solve_time = TimingValue(*timing, "solve_time");
    r.total_elapsed_time = TimingValue(*timing, "total_elapsed_time");
  }
  r.status = ReadStatus(response, "QuboResponse does not have \"status\" key",
                        "QuboResponse[\"status\"] has neither Done nor Deleted: ");
  if (!HasResult(response)) return r;
  const json::Value &solutions = SolutionArray(response);
  r.penalty_energy.reserve(solutions.Size());
  for (const json::Value &element : solutions.GetArray()) r.penalty_energy.push_back(Number(element, "penalty_energy"));
  const json::ValuePtr progress = json::FindMember(solution, "progress");
  if (progress == nullptr || !progress->IsArray()) return r;
  r.progress.reserve(progress->Size());
  for (const json::Value &element : progress->GetArray()) {
    DAProgress p;
    p.energy = Number(element, "energy");
    if (!p.energy) throw std::invalid_argument("\"energy\" is missing from an element in the progress array.");
    const std::optional<double> time = Number(element, "time");
    if (!time) throw std::invalid_argument("\"time\" is missing from an element in the progress array.");
    p.time = std::chrono::duration<double, std::milli>(*time);
    p.penalty_energy = Number(element, "penalty_energy");
    r.progress.push_back(p);
  }
  return r;
}

// ---------------------------------------------------------------------------
// One-hot groups.

std::optional<OneHotProgression> Progression(std::vector<Index> group, uint64_t position) {
  std::sort(group.begin(), group.end());
  OneHotProgression p;
  p.first = group.front();
  p.last = group.back();
  p.position = position;
  if (group.size() > 1) {
    p.step = group[1] - group[0];
    for (std::size_t k = 2; k < group.size(); ++k)
      if (group[k] - group[k - 1] != p.step) return std::nullopt;
  }
  return p;
}

namespace {

bool SameSpan(const OneHotProgression &a, uint64_t first, uint64_t last, uint64_t step) {
  return a.first == first && a.last == last && a.step == step;
}

// The blocks W x W at the front of `sizes`: W runs of W whose columns
// (first base + c, step W) are groups too. `column` finds a column group's
// position, or nothing. Returns the block sizes; `taken` gets how many runs
// they use.
template <class FindColumn>
std::vector<uint64_t> Blocks(const std::vector<uint64_t> &sizes, FindColumn column, std::size_t &taken,
                             std::vector<uint64_t> *columns) {
  std::vector<uint64_t> blocks;
  uint64_t base = 0;
  std::size_t p = 0;
  while (p < sizes.size()) {
    const uint64_t w = sizes[p];
    if (w < 2 || sizes.size() - p < w) break;
    if (!std::all_of(sizes.begin() + static_cast<std::ptrdiff_t>(p), sizes.begin() + static_cast<std::ptrdiff_t>(p + w),
                     [w](uint64_t s) { return s == w; }))
      break;
    std::vector<uint64_t> found;
    for (uint64_t c = 0; c < w; ++c) {
      const auto at = column(base + c, base + c + w * (w - 1), w);
      if (!at) break;
      found.push_back(*at);
    }
    if (found.size() != w) break;
    blocks.push_back(w * w);
    if (columns != nullptr) columns->insert(columns->end(), found.begin(), found.end());
    base += w * w;
    p += w;
  }
  taken = p;
  return blocks;
}

}  // namespace

OneHotGroups OneHotGroupsV3(const std::vector<OneHotProgression> &groups, uint64_t top, bool one_way,
                            bool two_way) {
  OneHotGroups result;
  // Owner of each variable (term position + 1; 0: none), with a last,
  // always free, entry that ends the final run.
  std::vector<uint64_t> owner(top + 2, 0);
  for (const auto &g : groups) {
    if (g.step != 1) continue;
    if (std::all_of(owner.begin() + static_cast<std::ptrdiff_t>(g.first),
                    owner.begin() + static_cast<std::ptrdiff_t>(g.last + 1), [](uint64_t o) { return o == 0; }))
      std::fill(owner.begin() + static_cast<std::ptrdiff_t>(g.first), owner.begin() + static_cast<std::ptrdiff_t>(g.last + 1),
                g.position + 1);
  }
  std::vector<uint64_t> runs;
  uint64_t previous = 0, count = 0;
  for (const uint64_t o : owner) {
    if (count != 0 && o == previous) {
      ++count;
      continue;
    }
    if (count != 0) runs.push_back(count);
    if (o == 0) break;
    previous = o;
    count = 1;
  }
  if (two_way) {
    std::vector<OneHotProgression> sorted = groups;
    std::sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) {
      return std::tie(a.first, a.last, a.step) < std::tie(b.first, b.last, b.step);
    });
    std::size_t taken = 0;
    result.two_way = Blocks(
        runs,
        [&sorted](uint64_t first, uint64_t last, uint64_t step) -> std::optional<uint64_t> {
          const auto it = std::lower_bound(sorted.begin(), sorted.end(), std::tie(first, last, step),
                                           [](const OneHotProgression &a, const auto &key) {
                                             return std::tie(a.first, a.last, a.step) < key;
                                           });
          if (it == sorted.end() || !SameSpan(*it, first, last, step)) return std::nullopt;
          return it->position;
        },
        taken, nullptr);
  }
  if (one_way) result.one_way = std::move(runs);
  return result;
}

OneHotGroups OneHotGroupsV4(const std::vector<OneHotProgression> &groups, bool one_way, bool two_way) {
  OneHotGroups result;
  std::vector<OneHotProgression> contiguous;
  for (const auto &g : groups)
    if (g.step == 1) contiguous.push_back(g);
  std::stable_sort(contiguous.begin(), contiguous.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
  std::vector<uint64_t> sizes, chain;
  uint64_t expected = 0;
  for (const auto &g : contiguous) {
    if (g.first > expected) break;
    if (g.first < expected) continue;  // overlaps a group already taken
    sizes.push_back(g.last - g.first + 1);
    chain.push_back(g.position);
    expected = g.last + 1;
  }
  if (one_way) {
    result.folded = chain;
    result.one_way = sizes;
  } else if (two_way) {
    std::size_t taken = 0;
    std::vector<uint64_t> columns;
    result.two_way = Blocks(
        sizes,
        [&groups](uint64_t first, uint64_t last, uint64_t step) -> std::optional<uint64_t> {
          for (const auto &g : groups)
            if (SameSpan(g, first, last, step)) return g.position;
          return std::nullopt;
        },
        taken, &columns);
    // Only the rows and columns of the blocks found are declared.
    result.folded.assign(chain.begin(), chain.begin() + static_cast<std::ptrdiff_t>(taken));
    result.folded.insert(result.folded.end(), columns.begin(), columns.end());
  }
  std::sort(result.folded.begin(), result.folded.end());
  result.folded.erase(std::unique(result.folded.begin(), result.folded.end()), result.folded.end());
  return result;
}

void RefuseBothOneHotSearches() {
  throw FujitsuDA4Error(
      "two_way_one_hot_groups: Parameters for one way one hot search and two way one hot search cannot be specified "
      "at the same time.",
      0);
}

template class Protocol<V3Generation>;
template class Protocol<V4Generation>;

}  // namespace tessel::client::fujitsu
