// The solver parameters of the eight Digital Annealer v1/v2 variants.
//
// Every parameter is an optional setting that starts unset and is left out
// of the request while unset, so the service applies its own default. Each
// record holds its settings in one slot struct and shows each setting as a
// Property member named after it (bound to the record; a copy binds its own).
// The table `ParamTraits<P>::kFields` lists a record's settings in the order
// of its Python properties, with the position at which the request writes
// each one; the request writer and the Python bindings both work from it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>

#include "client/common/json_writer.hpp"
#include "client/common/property.hpp"
#include "client/fujitsu/fujitsu_common.hpp"

namespace tessel::client::fujitsu {

// Initial values of variables: a variable's index in decimal text to its value.
using GuidanceConfig = std::unordered_map<std::string, bool>;

template <class P>
class IFujitsuParam {};

// A read-only setting with a fixed value (`expert_mode`).
class FixedFlag {
 public:
  explicit constexpr FixedFlag(bool value) : value_(value) {}
  bool operator()() const { return value_; }

 private:
  bool value_;
};

// One setting of record P: its name, its member, its position in the
// request's parameter object, and whether Python shows it.
template <class P, class M>
struct Field {
  const char *name;
  M P::*member;
  int json_rank;
  bool in_python = true;
};
template <class P, class M>
constexpr Field<P, M> MakeField(const char *name, M P::*member, int json_rank, bool in_python = true) {
  return Field<P, M>{name, member, json_rank, in_python};
}

// Per record: kVariantKey (the request key of its variant), kName (the
// native class name, whose tail names the Python class) and kFields.
template <class P>
struct ParamTraits;

template <class T>
using OptionalProperty = Property<std::optional<T>, T>;

// The request's parameter object of any record (defined with the writers).
template <class P>
utility::json::Object WriteParameters(const P &params);

// A record's slots are copied as one value; its Property members stay bound
// to the record (a copy's bind to the copy).
#define OSTREL_PARAMETER_RECORD(Name) \
  OSTREL_COPIES_STORED_VALUES(Name, s_) \
  /* The request's parameter object (texts copied, nothing referred to). */ \
  utility::json::Object ToJsonObject() const;

class DAPTSolverClientParameters : public IFujitsuParam<DAPTSolverClientParameters> {
  struct {
    std::optional<int32_t> number_iterations, number_replicas, offset_increase_rate;
    std::optional<SolutionMode> solution_mode;
    std::optional<GuidanceConfig> guidance_config;
  } s_;

 public:
  OSTREL_PARAMETER_RECORD(DAPTSolverClientParameters)
  OptionalProperty<SolutionMode> solution_mode = BindOptionalProperty(s_.solution_mode);
  OptionalProperty<int32_t> number_iterations = BindOptionalProperty(s_.number_iterations);
  OptionalProperty<GuidanceConfig> guidance_config = BindOptionalProperty(s_.guidance_config);
  OptionalProperty<int32_t> number_replicas = BindOptionalProperty(s_.number_replicas);
  OptionalProperty<int32_t> offset_increase_rate = BindOptionalProperty(s_.offset_increase_rate);
};

class DA2PTSolverClientParameters : public IFujitsuParam<DA2PTSolverClientParameters> {
  struct {
    std::optional<int32_t> number_iterations, number_replicas;
    std::optional<float> offset_increase_rate, maximum_replica_temperature;
    std::optional<SolutionMode> solution_mode;
    std::optional<GuidanceConfig> guidance_config;
  } s_;

 public:
  OSTREL_PARAMETER_RECORD(DA2PTSolverClientParameters)
  OptionalProperty<SolutionMode> solution_mode = BindOptionalProperty(s_.solution_mode);
  OptionalProperty<int32_t> number_iterations = BindOptionalProperty(s_.number_iterations);
  OptionalProperty<GuidanceConfig> guidance_config = BindOptionalProperty(s_.guidance_config);
  OptionalProperty<int32_t> number_replicas = BindOptionalProperty(s_.number_replicas);
  OptionalProperty<float> offset_increase_rate = BindOptionalProperty(s_.offset_increase_rate);
  OptionalProperty<float> maximum_replica_temperature = BindOptionalProperty(s_.maximum_replica_temperature);
};

// The annealing settings of the expert and mixed-mode records; the v1 ones
// have a noise model and an integer offset increase rate.
struct AnnealSlotsV1 {
  std::optional<int32_t> number_iterations, number_runs;
  std::optional<SolutionMode> solution_mode;
  std::optional<GuidanceConfig> guidance_config;
  std::optional<NoiseModel> noise_model;
  std::optional<int32_t> offset_increase_rate;
  std::optional<float> temperature_decay;
  std::optional<int32_t> temperature_interval;
  std::optional<TemperatureMode> temperature_mode;
  std::optional<float> temperature_start;
};
struct AnnealSlotsV2 {
  std::optional<int32_t> number_iterations, number_runs;
  std::optional<SolutionMode> solution_mode;
  std::optional<GuidanceConfig> guidance_config;
  std::optional<float> offset_increase_rate;
  std::optional<float> temperature_decay;
  std::optional<int32_t> temperature_interval;
  std::optional<TemperatureMode> temperature_mode;
  std::optional<float> temperature_start;
};

class DASolverExpertClientParameters : public IFujitsuParam<DASolverExpertClientParameters> {
  AnnealSlotsV1 s_;

 public:
  OSTREL_PARAMETER_RECORD(DASolverExpertClientParameters)
  OptionalProperty<SolutionMode> solution_mode = BindOptionalProperty(s_.solution_mode);
  OptionalProperty<int32_t> number_iterations = BindOptionalProperty(s_.number_iterations);
  OptionalProperty<GuidanceConfig> guidance_config = BindOptionalProperty(s_.guidance_config);
  FixedFlag expert_mode{true};
  OptionalProperty<NoiseModel> noise_model = BindOptionalProperty(s_.noise_model);
  OptionalProperty<int32_t> number_runs = BindOptionalProperty(s_.number_runs);
  OptionalProperty<int32_t> offset_increase_rate = BindOptionalProperty(s_.offset_increase_rate);
  OptionalProperty<float> temperature_decay = BindOptionalProperty(s_.temperature_decay);
  OptionalProperty<int32_t> temperature_interval = BindOptionalProperty(s_.temperature_interval);
  OptionalProperty<float> temperature_start = BindOptionalProperty(s_.temperature_start);
  OptionalProperty<TemperatureMode> temperature_mode = BindOptionalProperty(s_.temperature_mode);
};

class DA2SolverExpertClientParameters : public IFujitsuParam<DA2SolverExpertClientParameters> {
  AnnealSlotsV2 s_;

 public:
  OSTREL_PARAMETER_RECORD(DA2SolverExpertClientParameters)
  OptionalProperty<SolutionMode> solution_mode = BindOptionalProperty(s_.solution_mode);
  OptionalProperty<int32_t> number_iterations = BindOptionalProperty(s_.number_iterations);
  OptionalProperty<GuidanceConfig> guidance_config = BindOptionalProperty(s_.guidance_config);
  FixedFlag expert_mode{true};
  OptionalProperty<int32_t> number_runs = BindOptionalProperty(s_.number_runs);
  OptionalProperty<float> offset_increase_rate = BindOptionalProperty(s_.offset_increase_rate);
  OptionalProperty<float> temperature_decay = BindOptionalProperty(s_.temperature_decay);
  OptionalProperty<int32_t> temperature_interval = BindOptionalProperty(s_.temperature_interval);
  OptionalProperty<float> temperature_start = BindOptionalProperty(s_.temperature_start);
  OptionalProperty<TemperatureMode> temperature_mode = BindOptionalProperty(s_.temperature_mode);
};

class DAMixedModeSolverClientParameters : public IFujitsuParam<DAMixedModeSolverClientParameters> {
  AnnealSlotsV1 s_;

 public:
  OSTREL_PARAMETER_RECORD(DAMixedModeSolverClientParameters)
  OptionalProperty<SolutionMode> solution_mode = BindOptionalProperty(s_.solution_mode);
  OptionalProperty<int32_t> number_iterations = BindOptionalProperty(s_.number_iterations);
  OptionalProperty<GuidanceConfig> guidance_config = BindOptionalProperty(s_.guidance_config);
  OptionalProperty<NoiseModel> noise_model = BindOptionalProperty(s_.noise_model);
  OptionalProperty<int32_t> number_runs = BindOptionalProperty(s_.number_runs);
  OptionalProperty<int32_t> offset_increase_rate = BindOptionalProperty(s_.offset_increase_rate);
  OptionalProperty<float> temperature_decay = BindOptionalProperty(s_.temperature_decay);
  OptionalProperty<int32_t> temperature_interval = BindOptionalProperty(s_.temperature_interval);
  OptionalProperty<float> temperature_start = BindOptionalProperty(s_.temperature_start);
  OptionalProperty<TemperatureMode> temperature_mode = BindOptionalProperty(s_.temperature_mode);
};

class DA2MixedModeSolverClientParameters : public IFujitsuParam<DA2MixedModeSolverClientParameters> {
  AnnealSlotsV2 s_;

 public:
  OSTREL_PARAMETER_RECORD(DA2MixedModeSolverClientParameters)
  OptionalProperty<SolutionMode> solution_mode = BindOptionalProperty(s_.solution_mode);
  OptionalProperty<int32_t> number_iterations = BindOptionalProperty(s_.number_iterations);
  OptionalProperty<GuidanceConfig> guidance_config = BindOptionalProperty(s_.guidance_config);
  OptionalProperty<int32_t> number_runs = BindOptionalProperty(s_.number_runs);
  OptionalProperty<float> offset_increase_rate = BindOptionalProperty(s_.offset_increase_rate);
  OptionalProperty<float> temperature_decay = BindOptionalProperty(s_.temperature_decay);
  OptionalProperty<int32_t> temperature_interval = BindOptionalProperty(s_.temperature_interval);
  OptionalProperty<float> temperature_start = BindOptionalProperty(s_.temperature_start);
  OptionalProperty<TemperatureMode> temperature_mode = BindOptionalProperty(s_.temperature_mode);
};

// The plain solver records of both APIs hold the same settings.
struct PlainSlots {
  std::optional<int32_t> number_iterations, number_runs;
  std::optional<SolutionMode> solution_mode;
  std::optional<GuidanceConfig> guidance_config;
};

class DASolverClientParameters : public IFujitsuParam<DASolverClientParameters> {
  PlainSlots s_;

 public:
  OSTREL_PARAMETER_RECORD(DASolverClientParameters)
  OptionalProperty<SolutionMode> solution_mode = BindOptionalProperty(s_.solution_mode);
  OptionalProperty<int32_t> number_iterations = BindOptionalProperty(s_.number_iterations);
  OptionalProperty<GuidanceConfig> guidance_config = BindOptionalProperty(s_.guidance_config);
  FixedFlag expert_mode{false};
  OptionalProperty<int32_t> number_runs = BindOptionalProperty(s_.number_runs);
};

class DA2SolverClientParameters : public IFujitsuParam<DA2SolverClientParameters> {
  PlainSlots s_;

 public:
  OSTREL_PARAMETER_RECORD(DA2SolverClientParameters)
  OptionalProperty<SolutionMode> solution_mode = BindOptionalProperty(s_.solution_mode);
  OptionalProperty<int32_t> number_iterations = BindOptionalProperty(s_.number_iterations);
  OptionalProperty<GuidanceConfig> guidance_config = BindOptionalProperty(s_.guidance_config);
  FixedFlag expert_mode{false};
  OptionalProperty<int32_t> number_runs = BindOptionalProperty(s_.number_runs);
};

// ---------------------------------------------------------------------------
// The tables. json_rank orders the request's members ("expert_mode" first).

template <>
struct ParamTraits<DAPTSolverClientParameters> {
  using P = DAPTSolverClientParameters;
  static constexpr const char *kName = "tessel::client::fujitsu::DAPTSolverClientParameters";
  static constexpr const char *kVariantKey = "fujitsuDAPT";
  static constexpr auto kFields = std::make_tuple(
      MakeField("solution_mode", &P::solution_mode, 4), MakeField("number_iterations", &P::number_iterations, 1),
      MakeField("guidance_config", &P::guidance_config, 5), MakeField("number_replicas", &P::number_replicas, 2),
      MakeField("offset_increase_rate", &P::offset_increase_rate, 3));
};

template <>
struct ParamTraits<DA2PTSolverClientParameters> {
  using P = DA2PTSolverClientParameters;
  static constexpr const char *kName = "tessel::client::fujitsu::DA2PTSolverClientParameters";
  static constexpr const char *kVariantKey = "fujitsuDA2PT";
  static constexpr auto kFields = std::make_tuple(
      MakeField("solution_mode", &P::solution_mode, 5), MakeField("number_iterations", &P::number_iterations, 1),
      MakeField("guidance_config", &P::guidance_config, 6), MakeField("number_replicas", &P::number_replicas, 2),
      MakeField("offset_increase_rate", &P::offset_increase_rate, 3),
      MakeField("maximum_replica_temperature", &P::maximum_replica_temperature, 4));
};

// The fields of the expert and mixed-mode records, in Python order; the
// records without a setting leave it out.
template <class P>
constexpr auto AnnealFields() {
  constexpr bool kExpert = requires { &P::expert_mode; };
  constexpr bool kNoise = requires { &P::noise_model; };
  auto head = std::make_tuple(MakeField("solution_mode", &P::solution_mode, 3),
                              MakeField("number_iterations", &P::number_iterations, 1),
                              MakeField("guidance_config", &P::guidance_config, 4));
  auto expert = [] {
    if constexpr (kExpert) return std::make_tuple(MakeField("expert_mode", &P::expert_mode, 0));
    else return std::tuple<>();
  }();
  auto noise = [] {
    if constexpr (kNoise) return std::make_tuple(MakeField("noise_model", &P::noise_model, 5));
    else return std::tuple<>();
  }();
  auto tail = std::make_tuple(MakeField("number_runs", &P::number_runs, 2),
                              MakeField("offset_increase_rate", &P::offset_increase_rate, 6),
                              MakeField("temperature_decay", &P::temperature_decay, 7),
                              MakeField("temperature_interval", &P::temperature_interval, 8),
                              MakeField("temperature_start", &P::temperature_start, 10),
                              MakeField("temperature_mode", &P::temperature_mode, 9));
  return std::tuple_cat(head, expert, noise, tail);
}

template <>
struct ParamTraits<DASolverExpertClientParameters> {
  static constexpr const char *kName = "tessel::client::fujitsu::DASolverExpertClientParameters";
  static constexpr const char *kVariantKey = "fujitsuDA";
  static constexpr auto kFields = AnnealFields<DASolverExpertClientParameters>();
};
template <>
struct ParamTraits<DA2SolverExpertClientParameters> {
  static constexpr const char *kName = "tessel::client::fujitsu::DA2SolverExpertClientParameters";
  static constexpr const char *kVariantKey = "fujitsuDA2";
  static constexpr auto kFields = AnnealFields<DA2SolverExpertClientParameters>();
};
template <>
struct ParamTraits<DAMixedModeSolverClientParameters> {
  static constexpr const char *kName = "tessel::client::fujitsu::DAMixedModeSolverClientParameters";
  static constexpr const char *kVariantKey = "fujitsuDAMixedMode";
  static constexpr auto kFields = AnnealFields<DAMixedModeSolverClientParameters>();
};
template <>
struct ParamTraits<DA2MixedModeSolverClientParameters> {
  static constexpr const char *kName = "tessel::client::fujitsu::DA2MixedModeSolverClientParameters";
  static constexpr const char *kVariantKey = "fujitsuDA2MixedMode";
  static constexpr auto kFields = AnnealFields<DA2MixedModeSolverClientParameters>();
};

// The plain records write "expert_mode" (false) but do not show it.
template <class P>
constexpr auto PlainFields() {
  return std::make_tuple(MakeField("solution_mode", &P::solution_mode, 3),
                         MakeField("number_iterations", &P::number_iterations, 1),
                         MakeField("guidance_config", &P::guidance_config, 4),
                         MakeField("expert_mode", &P::expert_mode, 0, false),
                         MakeField("number_runs", &P::number_runs, 2));
}

template <>
struct ParamTraits<DASolverClientParameters> {
  static constexpr const char *kName = "tessel::client::fujitsu::DASolverClientParameters";
  static constexpr const char *kVariantKey = "fujitsuDA";
  static constexpr auto kFields = PlainFields<DASolverClientParameters>();
};
template <>
struct ParamTraits<DA2SolverClientParameters> {
  static constexpr const char *kName = "tessel::client::fujitsu::DA2SolverClientParameters";
  static constexpr const char *kVariantKey = "fujitsuDA2";
  static constexpr auto kFields = PlainFields<DA2SolverClientParameters>();
};

// ---------------------------------------------------------------------------
// Writing a record.

// The text of a real parameter: its "%f" text (six decimals) when that reads
// back as the same float, else the shortest digits that do. NaN and
// infinities have no JSON form: std::invalid_argument naming the parameter.
std::string FloatParameterText(float value, const char *name);
// The JSON text of one set value.
std::string ParameterText(int32_t value, const char *name);
std::string ParameterText(int64_t value, const char *name);
// A double parameter (NaN and infinities refused as for floats).
std::string ParameterText(double value, const char *name);
std::string ParameterText(float value, const char *name);
std::string ParameterText(bool value, const char *name);
std::string ParameterText(SolutionMode value, const char *name);
std::string ParameterText(NoiseModel value, const char *name);
std::string ParameterText(TemperatureMode value, const char *name);
std::string ParameterText(const GuidanceConfig &value, const char *name);

template <class P>
utility::json::Object WriteParameters(const P &params) {
  utility::json::Object object;
  constexpr auto &fields = ParamTraits<P>::kFields;
  const int last_rank = std::apply([](const auto &...f) { return std::max({0, f.json_rank...}); }, fields);
  // Texts are made now, so that a refused value fails before the request
  // is written and the object holds no reference into the record.
  for (int rank = 0; rank <= last_rank; ++rank) {
    std::apply(
        [&](const auto &...field) {
          (
              [&] {
                if (field.json_rank != rank) return;
                const auto &member = params.*(field.member);
                if constexpr (std::is_same_v<std::remove_cvref_t<decltype(member)>, FixedFlag>) {
                  std::string text = ParameterText(member(), field.name);
                  object.Add(field.name, [text] { return text; });
                } else if (const auto &value = member(); value) {
                  std::string text = ParameterText(*value, field.name);
                  object.Add(field.name, [text = std::move(text)] { return text; });
                }
              }(),
              ...);
        },
        fields);
  }
  return object;
}

inline utility::json::Object DAPTSolverClientParameters::ToJsonObject() const { return WriteParameters(*this); }
inline utility::json::Object DA2PTSolverClientParameters::ToJsonObject() const { return WriteParameters(*this); }
inline utility::json::Object DASolverExpertClientParameters::ToJsonObject() const { return WriteParameters(*this); }
inline utility::json::Object DA2SolverExpertClientParameters::ToJsonObject() const { return WriteParameters(*this); }
inline utility::json::Object DAMixedModeSolverClientParameters::ToJsonObject() const { return WriteParameters(*this); }
inline utility::json::Object DA2MixedModeSolverClientParameters::ToJsonObject() const { return WriteParameters(*this); }
inline utility::json::Object DASolverClientParameters::ToJsonObject() const { return WriteParameters(*this); }
inline utility::json::Object DA2SolverClientParameters::ToJsonObject() const { return WriteParameters(*this); }

}  // namespace tessel::client::fujitsu
