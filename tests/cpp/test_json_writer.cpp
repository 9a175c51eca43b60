// The JSON request writer: value texts, objects, arrays, and parallel chunks
// that give the serial text whatever the number of chunks.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <list>
#include <stdexcept>

#include <rapidjson/document.h>

#include "client/common/json_writer.hpp"

namespace json = tessel::client::utility::json;

namespace {

// Compares the JSON writer's output with exact texts, from single values through arrays and
// objects to output built by several threads. Literal texts fix the format of values and small
// objects. The threaded tests take a serial dump as the reference (a thread count of 0, or
// Dump(false)) and require the same bytes from the other counts, so separators and order may not
// depend on where the work is split. The last tests let element writers throw and expect the
// exception at the caller.
TEST(JsonText, Doubles) {
  // Plain notation covers 0.000001 up to 1e20; exponents take over at 1e-7 and 1e21. A whole
  // number in plain notation keeps ".0", so 2.0 gives "2.0" while 1e21 gets none. Negative zero
  // loses its sign.
  const std::vector<std::pair<double, std::string>> cases = {
      {0.0, "0.0"},
      {-0.0, "0.0"},
      {-2.5, "-2.5"},
      {-1.0, "-1.0"},
      {2.0, "2.0"},
      {0.1, "0.1"},
      {100.0, "100.0"},
      {123.456, "123.456"},
      {1e20, "100000000000000000000.0"},
      {1e21, "1e21"},
      {0.000001, "0.000001"},
      {0.001234, "0.001234"},
      {1e-7, "1e-7"},
      {1.5e-7, "1.5e-7"},
      {6.02e23, "6.02e23"},
      {1.2345e33, "1.2345e33"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
      {-1e-300, "-1e-300"},
  };
  for (const auto &[v, text] : cases) EXPECT_EQ(json::ToJsonText(v), text) << v;
  // The shortest digits always read back to the same value.
  for (double v : {0.1 + 0.2, 1.0 / 3.0, -2.718281828459045, 5e-324, 123456789.123456789}) {
    // 0.1 + 0.2 is 0.30000000000000004 and needs 17 digits to read back, so a writer with a fixed
    // 15 digits would fail here.
    EXPECT_EQ(std::strtod(json::ToJsonText(v).c_str(), nullptr), v);
  }
}

TEST(JsonText, OtherKinds) {
  EXPECT_EQ(json::ToJsonText(0), "0");
  EXPECT_EQ(json::ToJsonText(-17), "-17");
  EXPECT_EQ(json::ToJsonText(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
  EXPECT_EQ(json::ToJsonText(std::numeric_limits<uint64_t>::max()), "18446744073709551615");
  EXPECT_EQ(json::ToJsonText(uint32_t{4000000000u}), "4000000000");
  EXPECT_EQ(json::ToJsonText(true), "true");
  EXPECT_EQ(json::ToJsonText(false), "false");
  // A float does not share the double's shortest form: it gets six fixed decimals, whereas the
  // double -0.5 further down gives -0.5.
  EXPECT_EQ(json::ToJsonText(0.5f), "0.500000");
  EXPECT_EQ(json::ToJsonText("plain"), "\"plain\"");
  EXPECT_EQ(json::ToJsonText(std::string("q\"b\\s\n\t\x01\x1f")), R"("q\"b\\s\n\t\u0001\u001f")");
  EXPECT_EQ(json::ToJsonText(std::string("caf\xc3\xa9")), "\"caf\xc3\xa9\"");  // UTF-8 copied
  EXPECT_EQ(json::ToJsonText(std::vector<int>{}), "[]");
  EXPECT_EQ(json::ToJsonText(std::vector<std::vector<double>>{{1.0, 0.0}, {-0.5}}), "[[1.0,0.0],[-0.5]]");
  EXPECT_EQ(json::ToJsonText(std::array<uint32_t, 2>{3, 5}), "[3,5]");
}

TEST(JsonObject, DumpsMembersInOrder) {
  json::Object empty;
  EXPECT_EQ(empty.Dump(false), "{}");
  EXPECT_EQ(empty.Dump(true), "{}");

  json::Object o;
  o.Append("a", 1).Append("b", true);
  EXPECT_EQ(o.Dump(false), R"({"a":1,"b":true})");
  EXPECT_EQ(o.Dump(true), R"({"a":1,"b":true})");

  json::Object dup;
  dup.Append("k", 1).Append("k", "two");
  // A repeated key adds a second member; the first one is neither replaced nor refused.
  EXPECT_EQ(dup.Dump(false), R"({"k":1,"k":"two"})");

  // A string value with a quote and a line feed stays valid JSON.
  json::Object text;
  text.Append("s", std::string("say \"hi\"\n"));
  rapidjson::Document d;
  d.Parse(text.Dump(false).c_str());
  ASSERT_FALSE(d.HasParseError());
  EXPECT_STREQ(d["s"].GetString(), "say \"hi\"\n");
}

TEST(JsonObject, AppendCopiesTheValue) {
  int n = 1;
  std::vector<double> v = {1.5};
  json::Object inner;
  inner.Append("x", 1);
  json::Object o;
  o.Append("n", n).Append("v", v).Append("inner", inner);
  n = 2;
  v.push_back(3.0);
  inner.Append("y", 2);
  // The later n = 2, the pushed 3.0 and the inner "y" must not show, because Append fixes the
  // value at the time of the call.
  EXPECT_EQ(o.Dump(false), R"({"n":1,"v":[1.5],"inner":{"x":1}})");
  // A copy of an object is independent and dumps the same.
  json::Object copy = o;
  o.Append("more", 0);
  EXPECT_EQ(copy.Dump(false), R"({"n":1,"v":[1.5],"inner":{"x":1}})");
}

TEST(JsonObject, ParallelDumpGivesTheSerialText) {
  // Up to 11 members against up to 9 threads covers the empty object, fewer members than threads,
  // and uneven splits such as 11 over 4.
  for (std::size_t members = 0; members <= 11; ++members) {
    json::Object o;
    for (std::size_t i = 0; i < members; ++i) {
      // The three member kinds rotate so that text lengths differ: member 10 is a vector of ten
      // numbers, while member 11 comes from a callable that returns text with its own quotes.
      if (i % 3 == 0) o.Append("k" + std::to_string(i), static_cast<int>(i));
      else if (i % 3 == 1) o.Append("k" + std::to_string(i), std::vector<double>(i, 0.25));
      else o.Add("k" + std::to_string(i), [] { return std::string("\"own\""); });
    }
    const std::string serial = o.Dump(false);
    for (std::size_t threads = 1; threads <= 9; ++threads) EXPECT_EQ(o.DumpWithThreads(threads), serial);
    EXPECT_EQ(o.Dump(true), serial);
  }
}

TEST(JsonSerialize, ChunksGiveTheSerialText) {
  // Elements with empty texts vanish together with their separators.
  auto writer = [](int v) { return v % 4 == 0 ? std::string() : std::to_string(v); };
  for (int n = 0; n <= 13; ++n) {
    std::vector<int> range(n);
    for (int i = 0; i < n; ++i) range[i] = i;
    std::string serial;
    // With n = 1 the only element, 0, is empty, so a chunk can contribute nothing. A comma placed
    // by element index rather than by text already written would break the comparison.
    json::SerializeWithThreads(serial, range, writer, 0);
    for (std::size_t threads = 1; threads <= 16; ++threads) {
      std::string out;
      json::SerializeWithThreads(out, range, writer, threads);
      EXPECT_EQ(out, serial) << n << " " << threads;
    }
  }
  std::string all_empty;
  json::Serialize(all_empty, std::vector<int>{0, 4, 8}, writer, true);
  EXPECT_EQ(all_empty, "[]");
  // Forward ranges without random access work too.
  std::list<int> list = {1, 2, 3, 5};
  std::string out;
  json::SerializeWithThreads(out, list, writer, 3);
  EXPECT_EQ(out, "[1,2,3,5]");
  // Appends to what the buffer holds.
  std::string prefixed = "x=";
  // Iterating a vector<bool> yields proxy objects instead of bool references, so the default value
  // writer has to cope with them.
  json::Serialize(prefixed, std::vector<bool>{true, false}, true);
  EXPECT_EQ(prefixed, "x=[true,false]");
}

TEST(JsonSerialize, AppendingChunksGiveTheSerialText) {
  auto append = [](std::string &out, int v) {
    if (v % 3 == 0) throw std::out_of_range("refused");
    json::AppendInteger(out, v);
  };
  for (int n = 0; n <= 13; ++n) {
    std::vector<int> range(n);
    // Gives 1, 5, 7, 11, ...: the remainder by 3 is 1 or 2, so append never throws in this loop.
    for (int i = 0; i < n; ++i) range[i] = 3 * i + 1 + (i % 2);
    std::string serial = "x=";
    json::AppendEachWithThreads(serial, range, append, 0);
    for (std::size_t threads = 1; threads <= 16; ++threads) {
      std::string out = "x=";
      json::AppendEachWithThreads(out, range, append, threads);
      EXPECT_EQ(out, serial) << n << " " << threads;
    }
  }
  // Forward ranges without random access, and the convenience form.
  std::list<int> list = {1, -2, 4};
  std::string out;
  json::AppendEach(out, list, [](std::string &o, int v) { json::AppendInteger(o, v); }, true);
  EXPECT_EQ(out, "[1,-2,4]");
  // An element's exception leaves through the call in every mode.
  std::vector<int> with_bad = {1, 2, 3, 4, 5};
  for (std::size_t threads : {0u, 2u, 4u}) {
    std::string o;
    EXPECT_THROW(json::AppendEachWithThreads(o, with_bad, append, threads), std::out_of_range);
  }
}

TEST(JsonSerialize, AWriterExceptionLeavesThroughTheCall) {
  std::vector<int> range(40);
  for (int i = 0; i < 40; ++i) range[i] = i;
  auto writer = [](int v) -> std::string {
    if (v == 25) throw std::out_of_range("Poly must be quadratic");
    return std::to_string(v);
  };
  for (std::size_t threads : {0u, 1u, 4u, 8u}) {
    std::string out;
    try {
      json::SerializeWithThreads(out, range, writer, threads);
      FAIL();
    } catch (const std::out_of_range &e) {
      EXPECT_STREQ(e.what(), "Poly must be quadratic");
    }
  }
  json::Object o;
  // Building the object succeeds although "b" throws, since its callable runs when the object is
  // dumped.
  o.Append("a", 1).Add("b", []() -> std::string { throw std::runtime_error("boom"); }).Append("c", 2);
  EXPECT_THROW(o.DumpWithThreads(3), std::runtime_error);
  EXPECT_THROW(o.Dump(false), std::runtime_error);
}

}  // namespace
