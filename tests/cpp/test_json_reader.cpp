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

// Parses text that is meant to be valid. The check is an EXPECT because an ASSERT cannot be used
// in a function that returns a value, so after a failure the caller still gets the document and
// goes on.
json::Document Doc(const std::string &text) {
  json::Document d = json::ParseDocument(text);
  EXPECT_FALSE(d.HasParseError()) << text;
  return d;
}

// The type of the default chooses the kind that is read, so every row is read four times, and a
// value of another kind has to give back the default. Numbers are not converted to int: 2.0 and
// 1e3 are whole but read as -1, and 2147483648, one past the largest int, does too, while all
// three are read as doubles.
TEST(JsonReader, ScalarsTakeOnlyTheirOwnKind) {
  struct Case {
    std::string value;
    double as_double;
    int as_int;
    // The default is false as well, so a false here cannot tell a refused value from a false that
    // was read.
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
    // The value goes into the object as raw JSON, so rows that stand for strings bring their own
    // quotes.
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
  // "timeout" stands before "time" in the text, so a lookup that compared only the length of
  // "time" would stop at the number 1 and return "d".
  EXPECT_EQ(json::GetMemberOr(d, "time", "d"), "x");
  EXPECT_EQ(json::GetMemberOr(Doc(R"({"timeout":1})"), "time", 9), 9);
  EXPECT_EQ(json::GetMemberOr(d, "dup", 0), 1);
  // A non-object value has no members.
  for (const char *text : {"[1,2]", "3", "null", "\"version\""}) {
    // The last text is a string equal to the name asked for, which must not count as a member
    // either.
    EXPECT_EQ(json::GetMemberOr(Doc(text), "version", ""), "");
    EXPECT_EQ(json::FindMember(Doc(text), "version"), nullptr);
  }
}

// A service's text is read whole: what follows an escaped NUL is kept.
TEST(JsonReader, StringsKeepAnEscapedNul) {
  const auto d = Doc(R"({"s":"ab\u0000cd"})");
  // The length is needed: built from the literal alone, the string would end at the NUL and hold
  // only "ab".
  const std::string whole("ab\0cd", 5);
  EXPECT_EQ(json::GetMemberOr(d, "s", "d"), whole);
  EXPECT_EQ(json::GetOr(d["s"], "d"), whole);
  // Here d is the whole object and not a string, so the default comes back.
  EXPECT_EQ(json::GetOr(d, "d"), "d");
}

TEST(JsonReader, ArraysKeepOneElementPerEntry) {
  const auto d = Doc(R"({"d":[1,null,2.5,false,"3"],"b":[true,1,null,false,"true"],"i":[1,-1,1.0,3000000000,true],
                       "n":5,"s":"x","o":{},"e":[]})");
  // Elements of another kind become zero instead of being dropped, so index i of the vector is
  // still entry i of the array: null, false and "3" each leave a 0.0 in place.
  EXPECT_EQ(json::GetMemberArray<double>(d, "d"), (std::vector<double>{1.0, 0.0, 2.5, 0.0, 0.0}));
  EXPECT_EQ(json::GetMemberArray<bool>(d, "b"), (std::vector<bool>{true, false, false, false, false}));
  // The last three entries give 0: 1.0 is stored as a double, 3000000000 does not fit an int, and
  // true is no number.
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
    const json::Document d = json::ParseDocument(text);
    ASSERT_TRUE(d.HasParseError()) << text;
    EXPECT_EQ(json::ParseErrorText(d), message);
  }
}

// Nesting far deeper than any thread's stack would allow a recursive reader.
TEST(JsonReader, DeepNestingNeedsNoStack) {
  // One million stays below the nesting limit of 1048576, so the balanced text must parse, and the
  // unclosed ones fail for their missing ends and not for their depth.
  const std::size_t depth = 1000000;
  const json::Document whole = json::ParseDocument(std::string(depth, '[') + std::string(depth, ']'));
  ASSERT_FALSE(whole.HasParseError());
  EXPECT_TRUE(whole.IsArray());
  EXPECT_TRUE(json::ParseDocument(std::string(depth, '[')).HasParseError());
  // Unlike the run of '[', this text is already invalid at its second brace, where a member name
  // has to stand.
  EXPECT_TRUE(json::ParseDocument(std::string(depth, '{')).HasParseError());
}

// Nesting beyond the limit ends the reading with an error of its own; at the
// limit the document is read.
TEST(JsonReader, NestingBeyondTheLimitIsAnError) {
  const std::size_t limit = json::kMaxNestingDepth;
  EXPECT_FALSE(json::ParseDocument(std::string(limit, '[') + std::string(limit, ']')).HasParseError());
  // Both texts reach limit + 1 levels; in the second the object is the first level and the arrays
  // are the rest.
  for (const std::string &open : {std::string(limit + 1, '['), "{\"a\":" + std::string(limit, '[')}) {
    const json::Document d = json::ParseDocument(open + "]");
    ASSERT_TRUE(d.HasParseError());
    // The texts are unclosed as well, so an error alone would prove nothing. The message shows
    // that the depth was noticed before the end of the text.
    EXPECT_EQ(json::ParseErrorText(d), "Arrays and objects nest deeper than 1048576 levels.");
  }
}

// Every value of the compact document against RapidJSON's own tree of the same
// text: kinds, numbers at every storage boundary, strings with escapes, NULs
// and long texts, member order and repeated names, nesting.
void ExpectSame(const rapidjson::Value &want, const json::Value &got, const std::string &where) {
  ASSERT_EQ(got.IsNull(), want.IsNull()) << where;
  ASSERT_EQ(got.IsBool(), want.IsBool()) << where;
  ASSERT_EQ(got.IsString(), want.IsString()) << where;
  ASSERT_EQ(got.IsArray(), want.IsArray()) << where;
  ASSERT_EQ(got.IsObject(), want.IsObject()) << where;
  ASSERT_EQ(got.IsNumber(), want.IsNumber()) << where;
  EXPECT_EQ(got.IsInt(), want.IsInt()) << where;
  EXPECT_EQ(got.IsUint(), want.IsUint()) << where;
  EXPECT_EQ(got.IsInt64(), want.IsInt64()) << where;
  EXPECT_EQ(got.IsUint64(), want.IsUint64()) << where;
  EXPECT_EQ(got.IsDouble(), want.IsDouble()) << where;
  if (want.IsBool()) EXPECT_EQ(got.GetBool(), want.GetBool()) << where;
  if (want.IsNumber()) {
    EXPECT_EQ(got.GetDouble(), want.GetDouble()) << where;
    // -0.0 equals 0.0, so only the sign bit tells "-0.0" from "0".
    EXPECT_EQ(std::signbit(got.GetDouble()), std::signbit(want.GetDouble())) << where;
  }
  if (want.IsInt()) EXPECT_EQ(got.GetInt(), want.GetInt()) << where;
  if (want.IsInt64()) EXPECT_EQ(got.GetInt64(), want.GetInt64()) << where;
  if (want.IsUint64()) EXPECT_EQ(got.GetUint64(), want.GetUint64()) << where;
  if (want.IsString()) {
    EXPECT_EQ(got.GetStringView(), std::string_view(want.GetString(), want.GetStringLength())) << where;
    EXPECT_EQ(got.GetString()[got.GetStringLength()], '\0') << where;
  }
  if (want.IsArray()) {
    // Equal sizes keep the loop from stepping `it` past the end of a shorter array.
    ASSERT_EQ(got.Size(), want.Size()) << where;
    auto it = got.GetArray().begin();
    for (rapidjson::SizeType i = 0; i < want.Size(); ++i, ++it) {
      ExpectSame(want[i], *it, where + "[" + std::to_string(i) + "]");
      // Each element is compared twice, by iterator and by index, so the work doubles with every
      // array level: the null in [[null]] is visited four times. Deeply nested texts would take
      // far too long here.
      ExpectSame(want[i], got[i], where + "[" + std::to_string(i) + "] by index");
    }
    EXPECT_TRUE(it == got.GetArray().end()) << where;
  }
  if (want.IsObject()) {
    ASSERT_EQ(got.MemberCount(), want.MemberCount()) << where;
    auto it = got.MemberBegin();
    // Members are paired by position, not by name, since a lookup would find only the first of two
    // members called "a".
    for (auto w = want.MemberBegin(); w != want.MemberEnd(); ++w, ++it) {
      ExpectSame(w->name, it->name, where + " name");
      ExpectSame(w->value, it->value, where + "." + w->name.GetString());
    }
    EXPECT_TRUE(it == got.MemberEnd()) << where;
  }
}

TEST(JsonDocument, HoldsWhatRapidJsonReads) {
  const std::string long_text(300000, 'x');
  const std::vector<std::string> texts = {
      "null", "true", "false", "0", "-0", "-0.0", "\"\"", "[]", "{}",
      // Around 28 bits (held in one word), 32 bits and 64 bits.
      "[134217727,134217728,-134217728,-134217729,2147483647,2147483648,-2147483648,-2147483649]",
      "[4294967295,4294967296,9223372036854775807,9223372036854775808,-9223372036854775808,18446744073709551615]",
      "[18446744073709551616,1e308,-1e308,1.5,-2.25e-300,1e3,2.0,0.1,5e-324]",
      R"(["a","ab","abc","abcd","abcde","tab\tquote\"back\\","nul\u0000after","\u00e9\u65e5\ud83d\ude00"])",
      "[\"" + long_text + "\"," + "\"" + long_text + "\"]",
      R"({"a":1,"a":2,"":{"b":[[],{},[[null]],{"c":{"d":[1,{"e":"f"}]}}]},"\u0000k":true,"z":[1.5,"s",false]})",
      R"( [ {"spins":[[0,1,0],[1,1,1]],"energies":[-1.5,2]}, {"x":{}} ] )",
  };
  for (const std::string &text : texts) {
    rapidjson::Document want;
    // With this flag alone RapidJSON's full-precision number parsing stays off, so the doubles
    // must equal its ordinary conversion bit for bit.
    want.Parse<rapidjson::kParseIterativeFlag>(text.data(), text.size());
    ASSERT_FALSE(want.HasParseError()) << text;
    const json::Document got = json::ParseDocument(text);
    ASSERT_FALSE(got.HasParseError()) << text;
    // The path is cut to 60 characters because one of the texts is over 600000 long.
    ExpectSame(want, got, text.substr(0, 60));
  }
}

// The errors, their offsets and where the text ends match RapidJSON's reading
// (a NUL byte ends the text).
TEST(JsonDocument, ErrorsAndTheEndOfTheTextAsRapidJsonReadsThem) {
  const std::vector<std::string> texts = {"", "[1,", "{\"a\" 1}", "[1] x", "\"abc", "tru", "[1e999999]",
                                          std::string("[1]\0garbage", 11), std::string("[\0]", 3), "[01]"};
  for (const std::string &text : texts) {
    rapidjson::Document want;
    want.Parse<rapidjson::kParseIterativeFlag>(text.data(), text.size());
    const json::Document got = json::ParseDocument(text);
    EXPECT_EQ(got.HasParseError(), want.HasParseError()) << text;
    EXPECT_EQ(got.GetParseError(), want.GetParseError()) << text;
    EXPECT_EQ(got.GetErrorOffset(), want.GetErrorOffset()) << text;
    // Of these texts only "[1]" followed by a NUL and more bytes parses, so it alone is compared
    // by value.
    if (!want.HasParseError()) ExpectSame(want, got, text);
  }
}

// A list of small integers, two bytes of text each, is held in twice its text.
TEST(JsonDocument, SmallIntegersTakeOneWordEach) {
  std::string text = "[0";
  for (int i = 1; i < 100000; ++i) text += i % 2 ? ",1" : ",0";
  text += "]";
  const json::Document d = json::ParseDocument(text);
  ASSERT_FALSE(d.HasParseError());
  EXPECT_EQ(d.Size(), 100000u);
  // One word per element and three more for the whole document. At 4 bytes a word that is 400012
  // bytes, against a bound of 2 * 200001 + 16 = 400018, so even two more words would break the
  // next check.
  EXPECT_EQ(d.Words(), 3u + 100000u);
  EXPECT_LE(d.Words() * 4, 2 * text.size() + 16);
}

// A document moved keeps its values where they were; the moved-from one is null.
TEST(JsonDocument, MovingKeepsHandles) {
  json::Document a = json::ParseDocument(R"({"spins":[[1,0]],"n":"x"})");
  // The handle is taken before the move and read after it, so the move must hand over the storage
  // itself and not a copy at another place.
  const json::Value spins = a["spins"];
  json::Document b = std::move(a);
  EXPECT_TRUE(a.IsNull());
  EXPECT_EQ(json::ToVector<int>(spins[0]), (std::vector<int>{1, 0}));
  EXPECT_TRUE(b["spins"] == spins);
  EXPECT_TRUE(json::Document().IsNull());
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
    // Counts bytes of the text before escaping: at limit 2 two newlines are kept, though they show
    // as four characters. The dots appear only if something was cut, so 64 digits at limit 64 have
    // none.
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
