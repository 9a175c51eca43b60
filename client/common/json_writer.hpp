// The JSON request writer of the web-service clients.
//
// Requests are written as compact JSON text directly into strings, without a
// document tree. `Object` is an ordered list of members, each a key and a
// writer that renders the value's text when the object is dumped; `Serialize`
// appends a range as a JSON array. Both can render long lists on several
// threads (one chunk per processor, each on its own asynchronous task, the
// chunk texts joined in order): the text never depends on the mode or on the
// number of processors.
#pragma once

#include <charconv>
#include <concepts>
#include <cstddef>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <ranges>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/memory.hpp"
#include "core/parallel.hpp"

namespace tessel::client::utility::json {

class Object;

// ---------------------------------------------------------------------------
// Value texts.

// Zero of either sign is "0.0"; any other value takes the shortest digits that
// read back to it (Grisu2) in fixed notation for decimal exponents from -6 to
// 21 (a whole number keeps ".0") and exponent notation otherwise ("1e21",
// "1.5e-7"). NaN and infinities have no JSON form: they are refused with
// std::invalid_argument kNotFiniteCoefficient (client/common/finite.hpp),
// since a request's real numbers are the model's.
void AppendDouble(std::string &out, double v);
// The text between double quotes with the JSON escapes of the double quote,
// the backslash and the control characters; other bytes are copied.
void AppendQuoted(std::string &out, std::string_view text);

std::string ToJsonText(double v);
// Fixed notation with six decimals, as "%f" writes it.
std::string ToJsonText(float v);
std::string ToJsonText(bool v);
std::string ToJsonText(std::string_view v);
inline std::string ToJsonText(const std::string &v) { return ToJsonText(std::string_view(v)); }
inline std::string ToJsonText(const char *v) { return ToJsonText(std::string_view(v)); }
std::string ToJsonText(const Object &v);

template <class T>
concept JsonInteger = std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char> &&
                      !std::same_as<T, char8_t> && !std::same_as<T, char16_t> && !std::same_as<T, char32_t> &&
                      !std::same_as<T, wchar_t>;

// Appends the integer's text (the one ToJsonText gives).
template <JsonInteger T>
void AppendInteger(std::string &out, T v) {
  char buffer[24];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
  out.append(buffer, r.ptr);
}

template <JsonInteger T>
std::string ToJsonText(T v) {
  if constexpr (std::is_signed_v<T>) {
    return std::to_string(static_cast<long long>(v));
  } else {
    return std::to_string(static_cast<unsigned long long>(v));
  }
}

template <class R>
concept JsonArrayRange = std::ranges::forward_range<R> && !std::convertible_to<const R &, std::string_view>;

template <JsonArrayRange R>
std::string ToJsonText(const R &range);

// ---------------------------------------------------------------------------
// Chunking shared by the parallel paths.

// Reserves room for `size` characters in all, the fresh part of a large
// reservation faulted in on several threads so that filling it on this
// thread is fast.
inline void ReserveFaultedIn(std::string &out, std::size_t size) {
  if (size <= out.capacity()) return;
  out.reserve(size);
  PrefaultPages(out.data() + out.size(), out.capacity() - out.size());
}

// The processors this process may run on (UsableProcessors).
std::size_t ProcessorCount();

namespace detail {

// Whether this thread renders a chunk: chunks render their items serially.
inline bool &InChunk() {
  thread_local bool in_chunk = false;
  return in_chunk;
}

// Renders the items [0, n) as chunks: items of chunk i are
// [i * size, min(n, (i + 1) * size)) with size = ceil(n / threads); each chunk
// runs on an asynchronous task of its own (never deferred) and returns its
// text. The chunk texts are returned in order. An exception of a task is
// rethrown when its chunk is collected; the remaining tasks are waited for
// when their futures are dropped.
template <class RenderChunk>
std::vector<std::string> RenderChunks(std::size_t n, std::size_t threads, const RenderChunk &render) {
  if (threads == 0) threads = 1;
  const std::size_t size = (n + threads - 1) / threads;
  std::vector<std::future<std::string>> futures;
  futures.reserve(threads);
  for (std::size_t i = 0; i < threads && i * size < n; ++i) {
    const std::size_t first = i * size;
    const std::size_t last = std::min(n, first + size);
    futures.push_back(std::async(std::launch::async, [&render, first, last] {
      tessel::PrepareThread();
      InChunk() = true;
      return render(first, last);
    }));
  }
  std::vector<std::string> texts;
  texts.reserve(futures.size());
  for (auto &f : futures) texts.push_back(f.get());
  return texts;
}

}  // namespace detail

// ---------------------------------------------------------------------------
// Arrays.

// Appends "[", the texts that `writer` gives for the range's elements joined
// by ",", and "]". An element whose text is empty is left out together with
// its separator. With `threads` > 0 and at least two elements the range is
// cut into chunks rendered on `threads` asynchronous tasks at most; the text
// is the same as the serial one.
template <class Range, class Writer>
std::string &SerializeWithThreads(std::string &out, const Range &range, const Writer &writer, std::size_t threads) {
  out += '[';
  const auto n = static_cast<std::size_t>(std::ranges::distance(range));
  if (threads > 0 && n >= 2) {
    auto texts = detail::RenderChunks(n, threads, [&range, &writer](std::size_t first, std::size_t last) {
      std::string chunk;
      auto it = std::ranges::next(std::ranges::begin(range), static_cast<std::ptrdiff_t>(first));
      for (std::size_t i = first; i < last; ++i, ++it) {
        std::string text = writer(*it);
        if (text.empty()) continue;
        if (chunk.empty() && text.size() > 4096) {
          // Room for the chunk after its first item; taken over when that
          // item is its whole text.
          if (i + 1 == last) return text;
          chunk.reserve(text.size() * (last - i) + (last - i));
        }
        if (!chunk.empty()) chunk += ',';
        chunk += text;
      }
      return chunk;
    });
    std::size_t size = out.size() + texts.size() + 1;
    for (const std::string &chunk : texts) size += chunk.size();
    ReserveFaultedIn(out, size);
    bool first = true;
    for (std::string &chunk : texts) {
      if (chunk.empty()) continue;
      if (!first) out += ',';
      out += chunk;
      std::string().swap(chunk);  // gone as soon as it is copied
      first = false;
    }
  } else {
    bool first = true;
    for (const auto &element : range) {
      std::string text = writer(element);
      if (text.empty()) continue;
      if (!first) out += ',';
      out += text;
      first = false;
    }
  }
  out += ']';
  return out;
}

// Appends "[", the texts that `append(out, element)` appends for the range's
// elements joined by ",", and "]"; every element must append some text. No
// text is built per element. With `threads` > 1 and at least two elements the
// range is cut into chunks written on `threads` asynchronous tasks at most;
// the text is the same as the serial one.
namespace detail {

// Appends the texts of items first .. last - 1 (element(i) gives item i)
// joined by ",", with room reserved from the size of the first ones so that
// a long text is not copied while it grows.
template <class Element, class Append>
void AppendItems(std::string &out, std::size_t first, std::size_t last, const Element &element, const Append &append) {
  constexpr std::size_t kSample = 64;
  const std::size_t start = out.size();
  for (std::size_t i = first; i < last; ++i) {
    if (i > first) out += ',';
    append(out, element(i));
    if (i == first + kSample && last - i > 4 * kSample) {
      const std::size_t per_item = (out.size() - start) / (kSample + 1) + 1;
      out.reserve(out.size() + (last - i) * per_item + per_item * 8);
    }
  }
}

}  // namespace detail

template <class Range, class Append>
std::string &AppendEachWithThreads(std::string &out, const Range &range, const Append &append, std::size_t threads) {
  out += '[';
  const auto n = static_cast<std::size_t>(std::ranges::distance(range));
  if (threads > 1 && n >= 2) {
    using Element = std::remove_reference_t<std::ranges::range_reference_t<const Range>>;
    std::vector<Element *> items;
    if constexpr (!std::ranges::random_access_range<const Range>) {
      items.reserve(n);
      for (auto &element : range) items.push_back(std::addressof(element));
    }
    auto element = [&](std::size_t i) -> Element & {
      if constexpr (std::ranges::random_access_range<const Range>)
        return std::ranges::begin(range)[static_cast<std::ptrdiff_t>(i)];
      else
        return *items[i];
    };
    auto texts = detail::RenderChunks(n, threads, [&element, &append](std::size_t first, std::size_t last) {
      std::string chunk;
      detail::AppendItems(chunk, first, last, element, append);
      return chunk;
    });
    std::size_t size = out.size() + texts.size() + 1;
    for (const std::string &chunk : texts) size += chunk.size();
    ReserveFaultedIn(out, size);
    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (i > 0) out += ',';
      out += texts[i];
      std::string().swap(texts[i]);  // gone as soon as it is copied
    }
  } else if constexpr (std::ranges::random_access_range<const Range>) {
    detail::AppendItems(out, 0, n, [&range](std::size_t i) -> decltype(auto) {
      return std::ranges::begin(range)[static_cast<std::ptrdiff_t>(i)];
    }, append);
  } else {
    bool first = true;
    for (const auto &element : range) {
      if (!first) out += ',';
      append(out, element);
      first = false;
    }
  }
  out += ']';
  return out;
}

// Ranges at least this long are written in chunks by AppendEach in parallel
// mode.
inline constexpr std::size_t kParallelAppendItems = 1 << 14;

// AppendEachWithThreads; in parallel mode, for a range of at least
// kParallelAppendItems elements that is not itself inside a chunk, one chunk
// per processor.
template <class Range, class Append>
std::string &AppendEach(std::string &out, const Range &range, const Append &append, bool parallel) {
  const bool split = parallel && !detail::InChunk() &&
                     static_cast<std::size_t>(std::ranges::distance(range)) >= kParallelAppendItems;
  return AppendEachWithThreads(out, range, append, split ? ProcessorCount() : 0);
}

// The array text of the range; in parallel mode one chunk per processor.
template <class Range, class Writer>
std::string &Serialize(std::string &out, const Range &range, Writer writer, bool parallel) {
  return SerializeWithThreads(out, range, writer, parallel ? ProcessorCount() : 0);
}

// The same with each element's own value text.
template <class Range>
std::string &Serialize(std::string &out, const Range &range, bool parallel) {
  return Serialize(
      out, range, [](const auto &element) { return ToJsonText(element); }, parallel);
}

// Nested arrays are always written serially.
template <JsonArrayRange R>
std::string ToJsonText(const R &range) {
  std::string out;
  Serialize(out, range, false);
  return out;
}

// ---------------------------------------------------------------------------
// Objects.

class Object {
 public:
  using Writer = std::function<std::string()>;
  using Member = std::pair<std::string, Writer>;

  // Adds a member whose writer holds a copy of `value` (a number, a flag, a
  // text, a range of values or a whole nested Object): later changes to the
  // caller's variable do not reach the text. Returns the object, so calls chain.
  template <class V>
  Object &Append(std::string key, V &&value) {
    using D = std::remove_cvref_t<V>;
    if constexpr (std::is_same_v<std::decay_t<V>, const char *> || std::is_same_v<std::decay_t<V>, char *> ||
                  std::is_same_v<D, std::string_view>) {
      members_.emplace_back(std::move(key), [text = std::string(value)] { return ToJsonText(text); });
    } else {
      members_.emplace_back(std::move(key), [v = D(std::forward<V>(value))] { return ToJsonText(v); });
    }
    return *this;
  }

  // Adds a member with a writer of the caller's own. Such a writer may refer
  // to the caller's data, which must then stay alive and unchanged until the
  // last Dump.
  Object &Add(std::string key, Writer writer) {
    members_.emplace_back(std::move(key), std::move(writer));
    return *this;
  }

  const std::vector<Member> &members() const { return members_; }
  std::vector<Member> &members() { return members_; }
  bool empty() const { return members_.empty(); }
  std::size_t size() const { return members_.size(); }

  // The whole object as compact JSON; every call runs the writers again. In
  // parallel mode with two or more members, the members are cut into one
  // chunk per processor rendered on asynchronous tasks; the text is the same.
  std::string Dump(bool parallel) const { return DumpWithThreads(parallel ? ProcessorCount() : 0); }

  // Dump with at most `threads` tasks (0: serial).
  std::string DumpWithThreads(std::size_t threads) const;

 private:
  void AppendMembers(std::string &out, std::size_t first, std::size_t last) const;

  std::vector<Member> members_;
};

}  // namespace tessel::client::utility::json
