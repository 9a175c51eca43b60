// The typed readers of JSON answers: defaults for everything unexpected.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>

#include <rapidjson/document.h>

#include "client/common/errors.hpp"
#include "client/common/json_reader.hpp"

namespace json = tessel::client::utility::json;

namespace {

rapidjson::Document Doc(const std::string &text) {
  rapidjson::Document d;
  d.Parse(text.data(), text.size());
  EXPECT_FALSE(d.HasParseError()) << text;
  return d;
}

TEST(JsonReader, ScalarsTakeOnlyTheirOwnKind) {
  struct Case {
    std::string value;
    double as_double;
    int as_int;
    bool as_bool;
    std::string as_string;
  };
  // Defaults: -1.0, -1, false... and "d".
  const std::vector<Case> cases = {
      {"5", 5.0, 5, false, "d"},
      {"2147483647", 2147483647.0, 2147483647, false, "d"},
      {"-2147483648", -2147483648.0, -2147483647 - 1, false, "d"},
      {"2147483648", 2147483648.0, -1, false, "d"},
      {"3000000000", 3e9, -1, false, "d"},
      {"18446744073709551615", 18446744073709551615.0, -1, false, "d"},
      {"2.0", 2.0, -1, false, "d"},
      {"1e3", 1000.0, -1, false, "d"},
      {"true", -1.0, -1, true, "d"},
      {"false", -1.0, -1, false, "d"},
      {"1", 1.0, 1, false, "d"},
      {"null", -1.0, -1, false, "d"},
      {"\"text\"", -1.0, -1, false, "text"},
      {"\"true\"", -1.0, -1, false, "true"},
      {"[1]", -1.0, -1, false, "d"},
      {"{}", -1.0, -1, false, "d"},
  };
  for (const auto &c : cases) {
    const auto d = Doc(R"({"m":)" + c.value + "}");
    EXPECT_EQ(json::GetMemberOr(d, "m", -1.0), c.as_double) << c.value;
    EXPECT_EQ(json::GetMemberOr(d, "m", -1), c.as_int) << c.value;
    EXPECT_EQ(json::GetMemberOr(d, "m", false), c.as_bool) << c.value;
    EXPECT_EQ(json::GetMemberOr(d, "m", "d"), c.as_string) << c.value;
    EXPECT_EQ(json::GetMemberOr(d, "missing", 7), 7);
  }
  EXPECT_TRUE(json::GetMemberOr(Doc(R"({"m":1})"), "m", true));  // a number is no bool: the default
}

TEST(JsonReader, MemberLookupMatchesWholeNamesAndTakesTheFirst) {
  const auto d = Doc(R"({"timeout":1,"time":"x","dup":1,"dup":2})");
  EXPECT_EQ(json::GetMemberOr(d, "time", "d"), "x");
  EXPECT_EQ(json::GetMemberOr(Doc(R"({"timeout":1})"), "time", 9), 9);
  EXPECT_EQ(json::GetMemberOr(d, "dup", 0), 1);
  // A non-object value has no members.
  for (const char *text : {"[1,2]", "3", "null", "\"version\""}) {
    EXPECT_EQ(json::GetMemberOr(Doc(text), "version", ""), "");
    EXPECT_EQ(json::FindMember(Doc(text), "version"), nullptr);
  }
}

TEST(JsonReader, StringsEndAtAnEscapedNul) {
  const auto d = Doc(R"({"s":"ab\u0000cd"})");
  EXPECT_EQ(json::GetMemberOr(d, "s", "d"), "ab");
  EXPECT_EQ(json::GetOr(d["s"], "d"), "ab");
  EXPECT_EQ(json::GetOr(d, "d"), "d");
}

TEST(JsonReader, ArraysKeepOneElementPerEntry) {
  const auto d = Doc(R"({"d":[1,null,2.5,false,"3"],"b":[true,1,null,false,"true"],"i":[1,-1,1.0,3000000000,true],
                       "n":5,"s":"x","o":{},"e":[]})");
  EXPECT_EQ(json::GetMemberArray<double>(d, "d"), (std::vector<double>{1.0, 0.0, 2.5, 0.0, 0.0}));
  EXPECT_EQ(json::GetMemberArray<bool>(d, "b"), (std::vector<bool>{true, false, false, false, false}));
  EXPECT_EQ(json::ToVector<int>(d["i"]), (std::vector<int>{1, -1, 0, 0, 0}));
  for (const char *name : {"n", "s", "o", "e", "missing"}) EXPECT_TRUE(json::GetMemberArray<double>(d, name).empty());
}

TEST(JsonReader, ParseErrorsHaveTheirEnglishText) {
  const std::pair<std::string, const char *> cases[] = {
      {"", "The document is empty."},
      {"{} []", "The document root must not be followed by other values."},
      {" {\"a\": [1, 2,]}", "Invalid value."},
  };
  for (const auto &[text, message] : cases) {
    const rapidjson::Document d = json::ParseDocument(text);
    ASSERT_TRUE(d.HasParseError()) << text;
    EXPECT_EQ(json::ParseErrorText(d), message);
  }
}

// Nesting far deeper than any thread's stack would allow a recursive reader.
TEST(JsonReader, DeepNestingNeedsNoStack) {
  const std::size_t depth = 1000000;
  const rapidjson::Document whole = json::ParseDocument(std::string(depth, '[') + std::string(depth, ']'));
  ASSERT_FALSE(whole.HasParseError());
  EXPECT_TRUE(whole.IsArray());
  EXPECT_TRUE(json::ParseDocument(std::string(depth, '[')).HasParseError());
  EXPECT_TRUE(json::ParseDocument(std::string(depth, '{')).HasParseError());
}

TEST(ClientErrors, ServiceTextIsShownEscaped) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain text: état €, 日本 \xF0\x9F\x98\x80 \\ back", "plain text: état €, 日本 \xF0\x9F\x98\x80 \\ back"},
      {"a\nb\r\tc", "a\\nb\\r\\tc"},
      {"\x1b[31mred\x1b[0m\x7f", "\\x1b[31mred\\x1b[0m\\x7f"},
      {std::string("nul\0end", 7), "nul\\x00end"},
      {"c1 \xC2\x85 \xC2\x9B", "c1 \\u0085 \\u009b"},
      // Not UTF-8: a lone continuation byte, a truncated sequence, an overlong
      // form, a surrogate and a code point beyond U+10FFFF.
      {"\x80 \xE2\x82 \xC0\xAF \xED\xA0\x80 \xF4\x90\x80\x80",
       "\\x80 \\xe2\\x82 \\xc0\\xaf \\xed\\xa0\\x80 \\xf4\\x90\\x80\\x80"},
  };
  for (const auto &[text, shown] : cases) EXPECT_EQ(tessel::client::ShownText(text), shown);
}

TEST(ClientErrors, ServiceValuesAreQuotedShortEscapedAndWhole) {
  const std::string long_text(100, '7');
  // "é" is two bytes: a cut inside it moves before it.
  const std::string accents = std::string(5, 'x') + "\xC3\xA9\xC3\xA9";
  const struct {
    std::string text;
    std::size_t limit;
    std::string quoted;
  } cases[] = {
      {"", 64, "\"\""},
      {"abc\n", 64, "\"abc\\n\""},
      {long_text, 64, "\"" + long_text.substr(0, 64) + "...\""},
      {long_text.substr(0, 64), 64, "\"" + long_text.substr(0, 64) + "\""},
      {accents, 6, "\"xxxxx...\""},
      {accents, 7, "\"xxxxx\xC3\xA9...\""},
      {accents, 9, "\"" + accents + "\""},
      {"\n\n\n", 2, "\"\\n\\n...\""},
  };
  for (const auto &c : cases) EXPECT_EQ(tessel::client::QuotedText(c.text, c.limit), c.quoted) << c.text;
}

}  // namespace
