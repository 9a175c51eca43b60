// The solver parameters of the Digital Annealer v3 and v4 clients.
//
// Every setting is optional and left out of the request while unset. The v3
// record takes every value as it is (the service checks its ranges); the v4
// record's setters refuse values outside the service's ranges. Both records
// are written under the request key "fujitsuDA3".
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>

#include "client/common/property.hpp"
#include "client/fujitsu/fujitsu_parameters.hpp"

namespace tessel::client {

namespace fujitsu {

// Refuses values outside [low, high] with std::invalid_argument(message).
template <class T>
struct InRange {
  // Both bounds are inclusive. The record setters below initialise this as an aggregate, so the
  // member order low, high, message is part of how they are written.
  T low;
  T high;
  const char *message;
  void operator()(const T &v) const {
    // Written as a negated "inside" test so that a double NaN is refused too: both comparisons are
    // false for it, whereas testing v < low || v > high would let it through.
    if (!(v >= low && v <= high)) throw std::invalid_argument(message);
  }
};

// The storage behind both parameter records. An empty optional means the setting is unset, which
// differs from a stored 0.
struct DASlots {
  std::optional<int64_t> time_limit_sec;
  std::optional<double> target_energy;
  std::optional<int64_t> num_run, num_group, num_output_solution, gs_level, gs_cutoff, penalty_auto_mode,
      penalty_coef, penalty_inc_rate, max_penalty_coef;
  std::optional<GuidanceConfig> guidance_config, fixed_config;
  // The v3 record binds no property to these three, so there they stay empty.
  std::optional<int64_t> one_hot_level, one_hot_cutoff, internal_penalty;  // v4 only
};

// The v3 and v4 fields, in Python order, with their positions in the
// request's parameter object (the maps last).
template <class P>
constexpr auto DAFields() {
  // The generation is told by whether P has an accessible member named internal_penalty. Giving
  // the v3 record such a member would switch on the whole one-hot block below.
  constexpr bool kV4 = requires { &P::internal_penalty; };
  // The last argument is the place in the request, the tuple order the place in the field list;
  // the two orders differ, so a new field needs both chosen.
  auto first = std::make_tuple(MakeField("time_limit_sec", &P::time_limit_sec, 1),
                               MakeField("target_energy", &P::target_energy, 2), MakeField("num_run", &P::num_run, 3),
                               MakeField("num_group", &P::num_group, 4),
                               MakeField("num_output_solution", &P::num_output_solution, 5),
                               MakeField("gs_level", &P::gs_level, 6), MakeField("gs_cutoff", &P::gs_cutoff, 7));
  // A lambda called at once, because the two branches return different types; for v3 the empty
  // tuple adds nothing to the concatenation.
  auto one_hot = [] {
    if constexpr (kV4)
      return std::make_tuple(MakeField("one_hot_level", &P::one_hot_level, 12),
                             MakeField("one_hot_cutoff", &P::one_hot_cutoff, 13),
                             MakeField("internal_penalty", &P::internal_penalty, 14));
    else
      return std::tuple<>();
  }();
  // Positions 8 to 11 precede the one-hot fields' 12 to 14, although these fields follow them in
  // the tuple. For v3 the numbers jump from 11 to 15, so they give an order, not an index.
  auto rest = std::make_tuple(MakeField("penalty_auto_mode", &P::penalty_auto_mode, 8),
                              MakeField("penalty_coef", &P::penalty_coef, 9),
                              MakeField("penalty_inc_rate", &P::penalty_inc_rate, 10),
                              MakeField("max_penalty_coef", &P::max_penalty_coef, 11),
                              MakeField("guidance_config", &P::guidance_config, 15),
                              MakeField("fixed_config", &P::fixed_config, 16));
  // Gives 16 fields for v4 (7 + 3 + 6) and 13 for v3 (7 + 0 + 6).
  return std::tuple_cat(first, one_hot, rest);
}

}  // namespace fujitsu

// The v3 record: public properties over private slots, bound without a range check.
class DA3SolverClientParameters {
  // Must stay declared before the properties: members are initialised in declaration order, and
  // each property's initialiser binds one of these slots.
  fujitsu::DASlots s_;

 public:
  // ToJsonObject, defined at the end of the file, gets its declaration from this macro, as nothing
  // else in the class declares it.
  OSTREL_PARAMETER_RECORD(DA3SolverClientParameters)
  fujitsu::OptionalProperty<int64_t> time_limit_sec = BindOptionalProperty(s_.time_limit_sec);
  fujitsu::OptionalProperty<double> target_energy = BindOptionalProperty(s_.target_energy);
  fujitsu::OptionalProperty<int64_t> num_run = BindOptionalProperty(s_.num_run);
  fujitsu::OptionalProperty<int64_t> num_group = BindOptionalProperty(s_.num_group);
  fujitsu::OptionalProperty<int64_t> num_output_solution = BindOptionalProperty(s_.num_output_solution);
  fujitsu::OptionalProperty<int64_t> gs_level = BindOptionalProperty(s_.gs_level);
  fujitsu::OptionalProperty<int64_t> gs_cutoff = BindOptionalProperty(s_.gs_cutoff);
  fujitsu::OptionalProperty<int64_t> penalty_auto_mode = BindOptionalProperty(s_.penalty_auto_mode);
  fujitsu::OptionalProperty<int64_t> penalty_coef = BindOptionalProperty(s_.penalty_coef);
  fujitsu::OptionalProperty<int64_t> penalty_inc_rate = BindOptionalProperty(s_.penalty_inc_rate);
  fujitsu::OptionalProperty<int64_t> max_penalty_coef = BindOptionalProperty(s_.max_penalty_coef);
  fujitsu::OptionalProperty<fujitsu::GuidanceConfig> guidance_config = BindOptionalProperty(s_.guidance_config);
  fujitsu::OptionalProperty<fujitsu::GuidanceConfig> fixed_config = BindOptionalProperty(s_.fixed_config);
};

// The v4 record: the same slots as v3 plus the three one-hot settings, with an InRange check on
// each numeric property.
class DA4SolverClientParameters {
  fujitsu::DASlots s_;
  using I = fujitsu::InRange<int64_t>;
  // The upper bound for settings limited only from below: no int64_t exceeds it, so only the lower
  // test can fail.
  static constexpr int64_t kMax = INT64_MAX;

 public:
  // 2^126, the magnitude of the largest target energy.
  static constexpr double kEnergyLimit = 85070591730234615865843651857942052864.0;

  OSTREL_PARAMETER_RECORD(DA4SolverClientParameters)
  fujitsu::OptionalProperty<int64_t> time_limit_sec =
      BindOptionalProperty(s_.time_limit_sec, I{1, 3600, "time_limit_sec must be between 1 and 3600"});
  // The limits themselves are accepted; infinities and NaN are refused.
  fujitsu::OptionalProperty<double> target_energy = BindOptionalProperty(
      s_.target_energy,
      fujitsu::InRange<double>{-kEnergyLimit, kEnergyLimit, "target_energy must be between -2^126 and 2^126"});
  fujitsu::OptionalProperty<int64_t> num_run =
      BindOptionalProperty(s_.num_run, I{1, 1024, "num_run must be between 1 and 1024"});
  fujitsu::OptionalProperty<int64_t> num_group =
      BindOptionalProperty(s_.num_group, I{1, 16, "num_group must be between 1 and 16"});
  fujitsu::OptionalProperty<int64_t> num_output_solution =
      BindOptionalProperty(s_.num_output_solution, I{1, 1024, "num_output_solution must be between 1 and 1024"});
  // 0 has a meaning for the service (the convergence test off, the fixed
  // penalty coefficient), so these three accept it.
  fujitsu::OptionalProperty<int64_t> gs_level =
      BindOptionalProperty(s_.gs_level, I{0, 100, "gs_level must be between 0 and 100"});
  fujitsu::OptionalProperty<int64_t> gs_cutoff =
      BindOptionalProperty(s_.gs_cutoff, I{0, 1000000, "gs_cutoff must be between 0 and 1000000"});
  fujitsu::OptionalProperty<int64_t> one_hot_level =
      BindOptionalProperty(s_.one_hot_level, I{0, 100, "one_hot_level must be between 0 and 100"});
  fujitsu::OptionalProperty<int64_t> one_hot_cutoff =
      BindOptionalProperty(s_.one_hot_cutoff, I{0, 1000000, "one_hot_cutoff must be between 0 and 1000000"});
  // A value of 1 also changes the request's constraints: DAJobClient::Routing reads it and sets
  // fold_one_hot, and BuildDARequest then leaves out the constraints of the groups it declares.
  // Unset and 0 both keep them.
  fujitsu::OptionalProperty<int64_t> internal_penalty =
      BindOptionalProperty(s_.internal_penalty, I{0, 1, "internal_penalty must be 0 or 1"});
  fujitsu::OptionalProperty<int64_t> penalty_auto_mode =
      BindOptionalProperty(s_.penalty_auto_mode, I{0, 10000, "penalty_auto_mode must be between 0 and 10000"});
  // 0 is refused here, while max_penalty_coef below accepts it.
  fujitsu::OptionalProperty<int64_t> penalty_coef =
      BindOptionalProperty(s_.penalty_coef, I{1, kMax, "penalty_coef must be >= 1"});
  // Inclusive at both ends: 100 and 200 pass, 99 and 201 throw.
  fujitsu::OptionalProperty<int64_t> penalty_inc_rate =
      BindOptionalProperty(s_.penalty_inc_rate, I{100, 200, "penalty_inc_rate must be between 100 and 200"});
  fujitsu::OptionalProperty<int64_t> max_penalty_coef =
      BindOptionalProperty(s_.max_penalty_coef, I{0, kMax, "max_penalty_coef must be >= 0"});
  // The two configurations are bound without a check, as in the v3 record.
  fujitsu::OptionalProperty<fujitsu::GuidanceConfig> guidance_config = BindOptionalProperty(s_.guidance_config);
  fujitsu::OptionalProperty<fujitsu::GuidanceConfig> fixed_config = BindOptionalProperty(s_.fixed_config);
};

namespace fujitsu {

// These specialisations come after both classes because DAFields takes pointers to their members,
// which needs complete types.
template <>
struct ParamTraits<DA3SolverClientParameters> {
  static constexpr const char *kName = "tessel::client::DA3SolverClientParameters";
  // BuildDARequest writes this key itself around the object from ToJsonObject, so a change here
  // must be matched there.
  static constexpr const char *kVariantKey = "fujitsuDA3";
  static constexpr auto kFields = DAFields<DA3SolverClientParameters>();
};
template <>
struct ParamTraits<DA4SolverClientParameters> {
  static constexpr const char *kName = "tessel::client::DA4SolverClientParameters";
  static constexpr const char *kVariantKey = "fujitsuDA3";
  // The same template as for v3; the internal_penalty member makes it include the one-hot fields.
  static constexpr auto kFields = DAFields<DA4SolverClientParameters>();
};

}  // namespace fujitsu

// Defined here rather than in the class so that the ParamTraits specialisations are already
// declared when WriteParameters is instantiated. For binary models BuildDARequest may add one-hot
// groups to the returned object.
inline utility::json::Object DA3SolverClientParameters::ToJsonObject() const { return fujitsu::WriteParameters(*this); }
inline utility::json::Object DA4SolverClientParameters::ToJsonObject() const { return fujitsu::WriteParameters(*this); }

}  // namespace tessel::client
