#include "client/common/json_reader.hpp"

#include <cstdlib>
#include <new>
#include <stdexcept>

#include <rapidjson/encodedstream.h>
#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include "core/interrupt.hpp"
#include "core/memory.hpp"

namespace tessel::client::utility::json {

namespace detail {
const uint32_t kNullWord = kNull;
}  // namespace detail

namespace {

using namespace detail;

// The reader's stack (nesting states and the text of the string being read)
// on the heap. RapidJSON's own allocator returns null when memory runs out
// and the reader then writes through it; this one throws std::bad_alloc.
class ThrowingAllocator {
 public:
  static const bool kNeedFree = true;
  void *Malloc(std::size_t size) {
    if (size == 0) return nullptr;
    void *p = std::malloc(size);
    if (p == nullptr) throw std::bad_alloc();
    return p;
  }
  void *Realloc(void *original, std::size_t, std::size_t size) {
    if (size == 0) {
      std::free(original);
      return nullptr;
    }
    void *p = std::realloc(original, size);
    if (p == nullptr) throw std::bad_alloc();
    return p;
  }
  static void Free(void *p) { std::free(p); }
};

constexpr const char *kTooDeepText = "Arrays and objects nest deeper than 1048576 levels.";
static_assert(kMaxNestingDepth == 1048576);

// The handler of the reader's events. The counting pass (kFill false) only
// adds up the words; the filling pass writes them. Both see the same events,
// so the filling pass ends exactly at the counted size. An open container's
// third word links to the container around it until it is closed, so no
// stack of its own is needed. Both passes look for interrupts as they go
// (an answer of tens of megabytes takes a second to read): KeyboardInterrupt
// leaves the reader through its events, which frees its stack.
template <bool kFill>
class Builder {
 public:
  explicit Builder(uint32_t *tape = nullptr) : tape_(tape) {}
  std::size_t words() const { return pos_; }
  bool too_deep() const { return too_deep_; }

  bool Null() {
    Put(kNull);
    return true;
  }
  bool Bool(bool b) {
    Put(b ? kTrue : kFalse);
    return true;
  }
  bool Int(int i) { return Integer(i); }
  bool Uint(unsigned u) { return Integer(u); }
  bool Int64(int64_t i) { return Integer(i); }
  bool Uint64(uint64_t u) {
    if (u <= static_cast<uint64_t>(INT64_MAX)) return Integer(static_cast<int64_t>(u));
    Wide(kUint64, u);
    return true;
  }
  bool Double(double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    Wide(kDouble, bits);
    return true;
  }
  bool RawNumber(const char *, rapidjson::SizeType, bool) { return false; }  // not asked for
  bool String(const char *s, rapidjson::SizeType length, bool) {
    Text(s, length);
    return true;
  }
  bool Key(const char *s, rapidjson::SizeType length, bool) {
    Text(s, length);
    return true;
  }
  bool StartObject() { return Open(kObject); }
  bool EndObject(rapidjson::SizeType members) {
    Close(members);
    return true;
  }
  bool StartArray() { return Open(kArray); }
  bool EndArray(rapidjson::SizeType elements) {
    Close(elements);
    return true;
  }

 private:
  void Put(uint32_t word) {
    poll_.Step();
    if constexpr (kFill) tape_[pos_] = word;
    ++pos_;
  }
  bool Integer(int64_t i) {
    if (i >= kSmallMin && i <= kSmallMax)
      Put((static_cast<uint32_t>(i) << kTagBits) | kSmallInt);
    else
      Wide(kInt64, static_cast<uint64_t>(i));
    return true;
  }
  void Wide(Tag tag, uint64_t bits) {
    Put(tag);
    Put(static_cast<uint32_t>(bits));
    Put(static_cast<uint32_t>(bits >> 32));
  }
  void Text(const char *s, std::size_t length) {
    if (length < kLongString) {
      Put(static_cast<uint32_t>(length << kTagBits) | kString);
    } else {
      Put((kLongString << kTagBits) | kString);
      Put(static_cast<uint32_t>(length));
    }
    const std::size_t words = (length + 4) / 4;  // the bytes and a NUL
    if constexpr (kFill) {
      tape_[pos_ + words - 1] = 0;  // the NUL and the padding
      std::memcpy(tape_ + pos_, s, length);
    }
    pos_ += words;
  }
  bool Open(Tag tag) {
    poll_.Step();
    if (depth_ == kMaxNestingDepth) {
      too_deep_ = true;
      return false;
    }
    ++depth_;
    if constexpr (kFill) {
      tape_[pos_] = tag;
      tape_[pos_ + 2] = open_;
      open_ = static_cast<uint32_t>(pos_);
    }
    pos_ += 3;
    return true;
  }
  void Close(rapidjson::SizeType count) {
    --depth_;
    if constexpr (kFill) {
      const std::size_t at = open_;
      open_ = tape_[at + 2];
      tape_[at + 1] = count;
      tape_[at + 2] = static_cast<uint32_t>(pos_ - at);
    }
  }

  uint32_t *tape_;
  std::size_t pos_ = 0;
  std::size_t depth_ = 0;
  uint32_t open_ = 0;
  bool too_deep_ = false;
  tessel::utility::InterruptPoll poll_;
};

// Reads `text` as one JSON value (a NUL byte ends it, as RapidJSON's own
// documents read it) with the events going to `handler`; the reader keeps its
// state on the heap, not on the calling thread's stack.
template <class Handler>
rapidjson::ParseResult Read(std::string_view text, Handler &handler) {
  rapidjson::MemoryStream memory(text.data(), text.size());
  rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> stream(memory);
  rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, ThrowingAllocator> reader;
  return reader.Parse<rapidjson::kParseIterativeFlag>(stream, handler);
}

}  // namespace

// ---------------------------------------------------------------------------
// Values.

int64_t Value::Int64() const {
  if (Kind() == kSmallInt) return static_cast<int32_t>(*p_) >> kTagBits;
  uint64_t bits = static_cast<uint64_t>(p_[1]) | (static_cast<uint64_t>(p_[2]) << 32);
  return static_cast<int64_t>(bits);
}

int64_t Value::GetInt64() const {
  if (IsInt64()) return Int64();
  if (Kind() == kUint64) return static_cast<int64_t>(GetUint64());
  return static_cast<int64_t>(GetDouble());
}

uint64_t Value::GetUint64() const {
  if (Kind() == kUint64) return static_cast<uint64_t>(p_[1]) | (static_cast<uint64_t>(p_[2]) << 32);
  if (IsInt64()) return static_cast<uint64_t>(Int64());
  return static_cast<uint64_t>(GetDouble());
}

double Value::GetDouble() const {
  switch (Kind()) {
    case kSmallInt:
    case kInt64:
      return static_cast<double>(Int64());
    case kUint64:
      return static_cast<double>(GetUint64());
    case kDouble: {
      const uint64_t bits = static_cast<uint64_t>(p_[1]) | (static_cast<uint64_t>(p_[2]) << 32);
      double d;
      std::memcpy(&d, &bits, sizeof d);
      return d;
    }
    default:
      return 0.0;
  }
}

const char *Value::GetString() const {
  if (!IsString()) return "";
  return reinterpret_cast<const char *>(p_ + (Payload(p_) == kLongString ? 2 : 1));
}

std::size_t Value::GetStringLength() const {
  if (!IsString()) return 0;
  return Payload(p_) == kLongString ? p_[1] : Payload(p_);
}

Value Value::Element(std::size_t index) const {
  for (const Value element : GetArray()) {
    if (index == 0) return element;
    --index;
  }
  return Value();
}

Value Value::operator[](const char *name) const {
  const ValuePtr member = FindMember(*this, name);
  return member != nullptr ? *member : Value();
}

bool Value::HasMember(const char *name) const { return FindMember(*this, name) != nullptr; }

// ---------------------------------------------------------------------------
// Documents.

Document &Document::operator=(Document &&other) noexcept {
  if (this == &other) return *this;
  tape_ = std::move(other.tape_);
  p_ = other.p_;
  words_ = other.words_;
  error_ = other.error_;
  error_offset_ = other.error_offset_;
  error_text_ = other.error_text_;
  other.p_ = &kNullWord;
  other.words_ = 0;
  return *this;
}

Document ParseDocument(std::string_view text) {
  Document document;
  Builder<false> counter;
  const rapidjson::ParseResult counted = Read(text, counter);
  if (counted.IsError()) {
    document.error_ = counted.Code();
    document.error_offset_ = counted.Offset();
    document.error_text_ = counter.too_deep() ? kTooDeepText : rapidjson::GetParseError_En(counted.Code());
    return document;
  }
  const std::size_t words = counter.words();
  tessel::utility::RequireMemoryFor(tessel::utility::SaturatingMul(words, sizeof(uint32_t)), [&] {
    return "reading an answer of " + std::to_string(text.size()) + " bytes";
  });
  // The words are addressed with 32 bits; a document beyond 16 GiB of them is
  // beyond every memory this runs in.
  if (words > UINT32_MAX)
    throw tessel::utility::MemoryRefused("reading an answer of " + std::to_string(text.size()) +
                                         " bytes needs more than 16 GiB of memory");
  document.tape_.reset(new uint32_t[words]);
  tessel::utility::ThrowIfMemoryExhausted();
  tessel::PrefaultPages(document.tape_.get(), words * sizeof(uint32_t));
  Builder<true> filler(document.tape_.get());
  const rapidjson::ParseResult filled = Read(text, filler);
  if (filled.IsError() || filler.words() != words) throw std::logic_error("a JSON answer read differently twice");
  document.words_ = words;
  document.p_ = document.tape_.get();
  return document;
}

// ---------------------------------------------------------------------------
// Typed readers.

ValuePtr FindMember(const Value &object, const char *name) {
  if (!object.IsObject()) return nullptr;
  const std::string_view key(name);
  for (auto it = object.MemberBegin(); it != object.MemberEnd(); ++it)
    if (it->name.GetStringView() == key) return it->value;
  return nullptr;
}

bool Convert(const Value &value, double &out) {
  if (!value.IsNumber()) return false;
  out = value.GetDouble();
  return true;
}

bool Convert(const Value &value, int &out) {
  if (!value.IsInt()) return false;
  out = value.GetInt();
  return true;
}

bool Convert(const Value &value, bool &out) {
  if (!value.IsBool()) return false;
  out = value.GetBool();
  return true;
}

bool Convert(const Value &value, std::string &out) {
  if (!value.IsString()) return false;
  out = value.GetStringView();  // the whole text, NUL characters included
  return true;
}

bool Convert(const Value &value, std::optional<double> &out) {
  if (!value.IsNumber()) return false;
  out = value.GetDouble();
  return true;
}

std::string GetOr(const Value &value, const std::string &def) {
  return value.IsString() ? std::string(value.GetStringView()) : def;
}

}  // namespace tessel::client::utility::json
