// The services' JSON answers: a compact read-only document and typed readers.
//
// Document. An answer is read by RapidJSON's event (SAX) reader into one
// array of 32-bit words, in document order:
//
//   null, false, true, an integer of 28 bits   one word
//   any other integer, a real number           a tag word and two words
//   a string (also a member name)              a tag word holding the length
//                                              (a second word from 2^28 - 1
//                                              bytes on), then the bytes and a
//                                              NUL, padded to whole words
//   an array or object                         a tag word, the element (member)
//                                              count and the container's
//                                              length in words; then the
//                                              elements (name, value pairs)
//
// A first reading only counts the words, so the array is allocated once at
// its exact size: a list of small integers ("[0,1,0,...]", two bytes of text
// each) takes twice its text, where a tree of 16-byte nodes took eight times
// it and its parse stack as much again. The reader's stack is bounded by a
// nesting limit, and every allocation failure throws std::bad_alloc
// (MemoryError in Python); a document that cannot fit the memory the process
// can still get is refused before it is allocated.
//
// Value is a handle into a document (one pointer); it stays valid while the
// document lives. Walking an array or
// object is linear; so is operator[] (use iteration for whole arrays).
//
// Typed readers. Every reader below takes a default and never fails on
// content: a member that is missing, or that holds a JSON value of a kind the
// reader does not accept, yields the default (or an empty list). Members are
// matched by exact name (same length, same bytes); when a name repeats, the
// first member counts.
//
//   double       any number (64-bit integers converted to the nearest double)
//   int          an integer written without fraction or exponent that fits 32 bits
//   bool         true or false
//   std::string  a string, taken up to its first NUL character
//   std::optional<double>  any number, as double
//
// Array elements of another kind read as 0, 0.0 or false; arrays never skip
// an element.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <rapidjson/error/error.h>

namespace tessel::client::utility::json {

class Value;
class ValuePtr;
class Document;
struct Member;

namespace detail {

enum Tag : uint32_t {
  kNull = 0,
  kFalse = 1,
  kTrue = 2,
  kSmallInt = 3,  // the payload, a signed 28-bit integer
  kInt64 = 4,     // an integer in the signed 64-bit range, in the next two words
  kUint64 = 5,    // an integer above that range, in the next two words
  kDouble = 6,    // a real number, in the next two words
  kString = 7,    // payload the length, or kLongString and the length in the next word
  kArray = 8,     // next words: element count, length in words
  kObject = 9,    // next words: member count, length in words
};

inline constexpr uint32_t kTagBits = 4;
inline constexpr uint32_t kLongString = (uint32_t{1} << (32 - kTagBits)) - 1;
inline constexpr int32_t kSmallMin = -(int32_t{1} << 27), kSmallMax = (int32_t{1} << 27) - 1;

inline Tag TagOf(const uint32_t *p) { return static_cast<Tag>(*p & ((1u << kTagBits) - 1)); }
inline uint32_t Payload(const uint32_t *p) { return *p >> kTagBits; }

// Words taken by the value at `p`, nested values included.
inline std::size_t WordsOf(const uint32_t *p) {
  switch (TagOf(p)) {
    case kInt64:
    case kUint64:
    case kDouble:
      return 3;
    case kString: {
      const bool long_form = Payload(p) == kLongString;
      const std::size_t length = long_form ? p[1] : Payload(p);
      return 1 + (long_form ? 1 : 0) + (length + 4) / 4;
    }
    case kArray:
    case kObject:
      return p[2];
    default:
      return 1;
  }
}

extern const uint32_t kNullWord;

}  // namespace detail

// Iteration over an array's elements.
class ElementIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = Value;
  using difference_type = std::ptrdiff_t;
  using pointer = const Value *;
  using reference = Value;

  ElementIterator() = default;
  explicit ElementIterator(const uint32_t *p) : p_(p) {}
  inline Value operator*() const;
  ElementIterator &operator++() {
    p_ += detail::WordsOf(p_);
    return *this;
  }
  ElementIterator operator++(int) {
    ElementIterator old = *this;
    ++*this;
    return old;
  }
  bool operator==(const ElementIterator &other) const { return p_ == other.p_; }
  bool operator!=(const ElementIterator &other) const { return p_ != other.p_; }

 private:
  const uint32_t *p_ = nullptr;
};

// Iteration over an object's members; `it->name` and `it->value` as in RapidJSON.
class MemberIterator;

template <class Iterator>
class Range {
 public:
  Range(Iterator begin, Iterator end) : begin_(begin), end_(end) {}
  Iterator begin() const { return begin_; }
  Iterator end() const { return end_; }

 private:
  Iterator begin_, end_;
};

class Value {
 public:
  // The null value.
  Value() : p_(&detail::kNullWord) {}

  bool IsNull() const { return Kind() == detail::kNull; }
  bool IsFalse() const { return Kind() == detail::kFalse; }
  bool IsTrue() const { return Kind() == detail::kTrue; }
  bool IsBool() const { return IsFalse() || IsTrue(); }
  bool IsObject() const { return Kind() == detail::kObject; }
  bool IsArray() const { return Kind() == detail::kArray; }
  bool IsString() const { return Kind() == detail::kString; }
  bool IsNumber() const { return Kind() >= detail::kSmallInt && Kind() <= detail::kDouble; }
  // A real number: written with a fraction or an exponent, or beyond 64 bits.
  bool IsDouble() const { return Kind() == detail::kDouble; }
  // An integer within the range of the type (as RapidJSON's tests are meant).
  bool IsInt() const { return IsInt64() && Int64() >= INT32_MIN && Int64() <= INT32_MAX; }
  bool IsUint() const { return IsInt64() && Int64() >= 0 && Int64() <= UINT32_MAX; }
  bool IsInt64() const { return Kind() == detail::kSmallInt || Kind() == detail::kInt64; }
  bool IsUint64() const { return Kind() == detail::kUint64 || (IsInt64() && Int64() >= 0); }

  bool GetBool() const { return IsTrue(); }
  // The integer getters convert whatever number the value holds (callers test first).
  int GetInt() const { return static_cast<int>(GetInt64()); }
  unsigned GetUint() const { return static_cast<unsigned>(GetUint64()); }
  int64_t GetInt64() const;
  uint64_t GetUint64() const;
  // Any number as a double (integers converted to the nearest double).
  double GetDouble() const;
  // The text (NUL-terminated; it may hold NUL characters of its own) and its length.
  const char *GetString() const;
  std::size_t GetStringLength() const;
  std::string_view GetStringView() const { return {GetString(), GetStringLength()}; }

  // Elements of an array, members of an object; 0 for any other value.
  std::size_t Size() const { return IsArray() || IsObject() ? p_[1] : 0; }
  std::size_t MemberCount() const { return Size(); }
  bool Empty() const { return Size() == 0; }
  // Element `index` of an array (found by walking from the first).
  template <class I, std::enable_if_t<std::is_integral_v<I>, int> = 0>
  Value operator[](I index) const {
    return Element(static_cast<std::size_t>(index));
  }
  // The first member called `name` of an object; the null value when there is none.
  Value operator[](const char *name) const;
  bool HasMember(const char *name) const;

  Range<ElementIterator> GetArray() const { return {ElementIterator(First()), ElementIterator(End())}; }
  inline MemberIterator MemberBegin() const;
  inline MemberIterator MemberEnd() const;
  inline Range<MemberIterator> GetObject() const;

  // Handles compare equal when they denote the same place in one document.
  bool operator==(const Value &other) const { return p_ == other.p_; }

 private:
  friend class ElementIterator;
  friend class MemberIterator;
  friend class Document;
  friend Document ParseDocument(std::string_view text);
  explicit Value(const uint32_t *p) : p_(p) {}
  detail::Tag Kind() const { return detail::TagOf(p_); }
  Value Element(std::size_t index) const;
  int64_t Int64() const;
  const uint32_t *First() const { return IsArray() || IsObject() ? p_ + 3 : p_; }
  const uint32_t *End() const { return IsArray() || IsObject() ? p_ + p_[2] : p_; }

  const uint32_t *p_;
};

struct Member {
  Value name;
  Value value;
};

class MemberIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = Member;
  using difference_type = std::ptrdiff_t;
  using pointer = const Member *;
  using reference = const Member &;

  MemberIterator() = default;
  // At `p`, in an object whose members end at `end`.
  MemberIterator(const uint32_t *p, const uint32_t *end) : p_(p), end_(end) { Load(); }
  const Member &operator*() const { return member_; }
  const Member *operator->() const { return &member_; }
  MemberIterator &operator++() {
    p_ = Next(Next(p_));
    Load();
    return *this;
  }
  MemberIterator operator++(int) {
    MemberIterator old = *this;
    ++*this;
    return old;
  }
  bool operator==(const MemberIterator &other) const { return p_ == other.p_; }
  bool operator!=(const MemberIterator &other) const { return p_ != other.p_; }

 private:
  static const uint32_t *Next(const uint32_t *p) { return p + detail::WordsOf(p); }
  // The member at p_ (the end has none).
  void Load() {
    if (p_ == end_) return;
    member_.name = Value(p_);
    member_.value = Value(Next(p_));
  }

  const uint32_t *p_ = nullptr, *end_ = nullptr;
  Member member_;
};

inline Value ElementIterator::operator*() const { return Value(p_); }
inline MemberIterator Value::MemberBegin() const { return MemberIterator(First(), End()); }
inline MemberIterator Value::MemberEnd() const { return MemberIterator(End(), End()); }
inline Range<MemberIterator> Value::GetObject() const { return {MemberBegin(), MemberEnd()}; }

// A value that may be absent, used like a pointer: compared with nullptr,
// tested as a bool, dereferenced with * and ->.
class ValuePtr {
 public:
  ValuePtr() = default;
  ValuePtr(std::nullptr_t) {}
  ValuePtr(const Value &value) : value_(value), present_(true) {}
  explicit operator bool() const { return present_; }
  bool operator==(std::nullptr_t) const { return !present_; }
  bool operator!=(std::nullptr_t) const { return present_; }
  const Value &operator*() const { return value_; }
  const Value *operator->() const { return &value_; }

 private:
  Value value_;
  bool present_ = false;
};

// A parsed answer: the root value (a Value) and the parse error, if any. It
// owns its words; moving it keeps every handle into it valid.
class Document : public Value {
 public:
  // The null document.
  Document() = default;
  Document(Document &&other) noexcept { *this = std::move(other); }
  Document &operator=(Document &&other) noexcept;
  Document(const Document &) = delete;
  Document &operator=(const Document &) = delete;

  bool HasParseError() const { return error_ != rapidjson::kParseErrorNone; }
  rapidjson::ParseErrorCode GetParseError() const { return error_; }
  // The byte offset in the text at which the error was found.
  std::size_t GetErrorOffset() const { return error_offset_; }
  // The English text of the parse error.
  const char *ParseErrorText() const { return error_text_; }
  // Words (4 bytes each) the document holds.
  std::size_t Words() const { return words_; }

 private:
  friend Document ParseDocument(std::string_view text);
  std::unique_ptr<uint32_t[]> tape_;
  std::size_t words_ = 0;
  rapidjson::ParseErrorCode error_ = rapidjson::kParseErrorNone;
  std::size_t error_offset_ = 0;
  const char *error_text_ = "No error.";
};

// Arrays and objects nested deeper than this end the reading with an error.
inline constexpr std::size_t kMaxNestingDepth = std::size_t{1} << 20;

// An answer text parsed as one JSON value (white space around it allowed; the
// text ends at its end or at a NUL byte), with the parse error in the document
// when it is not. Nesting needs no stack of the calling thread. The reading
// looks for interrupts (tessel::utility::InterruptPoll) and ends with
// KeyboardInterrupt on Ctrl-C.
Document ParseDocument(std::string_view text);
inline Document ParseDocument(const std::string &text) { return ParseDocument(std::string_view(text)); }
inline Document ParseDocument(const char *text) { return ParseDocument(std::string_view(text)); }

// The English text of the parse error of `document` ("Unknown error." for a
// code without one).
inline std::string ParseErrorText(const Document &document) { return document.ParseErrorText(); }

// ---------------------------------------------------------------------------
// Typed readers.

// The first member of `object` called `name`, or nullptr (also when `object`
// is not an object).
ValuePtr FindMember(const Value &object, const char *name);

// Converts one value by the rules above; false (and `out` unchanged) when the
// value is of another kind.
bool Convert(const Value &value, double &out);
bool Convert(const Value &value, int &out);
bool Convert(const Value &value, bool &out);
bool Convert(const Value &value, std::string &out);
// Any number, as a double (the default stays when the value is no number).
bool Convert(const Value &value, std::optional<double> &out);

// The text of `value` when it is a string (whole: a NUL character it holds
// stays, as the service sent it), else `def`.
std::string GetOr(const Value &value, const std::string &def);

template <class T>
T GetMemberOr(const Value &object, const char *name, T def) {
  const ValuePtr member = FindMember(object, name);
  if (member != nullptr) Convert(*member, def);
  return def;
}

inline std::string GetMemberOr(const Value &object, const char *name, const char *def) {
  return GetMemberOr<std::string>(object, name, std::string(def));
}

// One element per element of the array value; an empty vector for any other value.
template <class T>
std::vector<T> ToVector(const Value &array) {
  std::vector<T> out;
  if (!array.IsArray()) return out;
  out.reserve(array.Size());
  for (const Value element : array.GetArray()) {
    T v{};
    if (!Convert(element, v)) v = T{};
    out.push_back(v);
  }
  return out;
}

// The member's array converted by ToVector; empty when missing or not an array.
template <class T>
std::vector<T> GetMemberArray(const Value &object, const char *name) {
  const ValuePtr member = FindMember(object, name);
  return member != nullptr ? ToVector<T>(*member) : std::vector<T>();
}

}  // namespace tessel::client::utility::json
