// The ABS QUBO solver client: the matrix text with its word size, precision
// and scale, the upload page and result file readers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "client_test_util.hpp"
#include "client/abs/abs_client.hpp"
#include "client/common/errors.hpp"
#include "core/interrupt.hpp"
#include "interrupt_test_util.hpp"

using tessel::Binary;
using tessel::Ising;
using tessel::Poly;
using tessel::QuboMatrix;
using tessel::client::ABSClient;
using tessel::client::ABSError;
using tessel::client::AbsTargetText;
using tessel::client::FindAbsResultPath;
using tessel::client::IsAbsResultReady;
using tessel::client::MakeAbsRequest;
using tessel::client::ParseAbsResultFile;

using client_test::Failure;

namespace {

std::string Zeros(std::size_t n) {
  std::string s;
  // No comma at either end: 3 gives "0,0,0" and 0 gives an empty string.
  for (std::size_t k = 0; k < n; ++k) s += k ? ",0" : "0";
  return s;
}

// The rows of the text after its header.
std::vector<std::string> Rows(const std::string &text) {
  std::vector<std::string> rows;
  // Needs a line end after the header and after each row, the last one included, because every
  // step continues just behind the line end it finds.
  std::size_t pos = text.find('\n') + 1;
  while (pos < text.size()) {
    const std::size_t end = text.find('\n', pos);
    rows.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return rows;
}

std::string Header(const std::string &text) { return text.substr(0, text.find('\n')); }

// The first elements of a row.
std::string Lead(const std::string &row, int count) {
  std::size_t pos = 0;
  // Each step moves past one more comma. For "3,-2,0" and a count of 2, pos goes to 2 and then 5,
  // and the cut before that comma gives "3,-2". The row must therefore have more than `count`
  // elements.
  for (int k = 0; k < count; ++k) pos = row.find(',', pos) + 1;
  return row.substr(0, pos - 1);
}

// Size 40 is above the minimum of 32, so the text has no padding. The nonzero elements sit where
// the tests look: the first two of row 0, one of them negative, and the only element of the last
// row.
QuboMatrix<double> Real40(double largest) {
  QuboMatrix<double> m(40);
  m(0, 0) = largest;
  m(0, 1) = -0.25;
  m(39, 39) = 1.0;
  return m;
}

// Energy has two numbers here, of which the first is read. The space after the TimeToSolution
// value is part of the format: the Failures test removes it and the result line is no longer
// recognised.
const char *kFile =
    "[ABS QUBO Solver Terminated]\n"
    "RunTime: Actual=1.25s Specified=10s\n"
    "Result: Energy=-42/-40 TimeToSolution=0.5s \n"
    "---One-Hot(Row-by-Row)---\n"
    "---Final Solution---\n"
    "0110\n";

}  // namespace

TEST(ABSRequest, IntegerMatrixPaddedTo32) {
  QuboMatrix<int> m(2);
  m(0, 0) = 3;
  m(0, 1) = -2;
  m(1, 1) = 5;
  const auto r = MakeAbsRequest(ABSClient(), m);
  // A row starts at its diagonal element, so the rows shrink from 32 elements to 1. Row 0 is 3, -2
  // and 30 zeros, row 1 is 5 and 30 zeros, and the loop adds the rows of 30 down to 1.
  std::string expected = "32,16\n3,-2," + Zeros(30) + "\n5," + Zeros(30) + "\n";
  for (int k = 30; k >= 1; --k) expected += Zeros(k) + "\n";
  EXPECT_EQ(r.text, expected);
  // The small integers fit 16-bit words, which go with 32-bit arithmetic; the 32-bit words below
  // go with 64. Integers are sent unscaled, hence the factor 1.
  EXPECT_EQ(r.precision, 32);
  EXPECT_EQ(r.scale, 1.0);

  QuboMatrix<int> large(2);
  // The magnitude 2^31 has no int of its own, though the negative value still fits a 32-bit word.
  large(0, 1) = std::numeric_limits<int>::min();  // its size does not overflow
  const auto l = MakeAbsRequest(ABSClient(), large);
  EXPECT_EQ(Header(l.text), "32,32");
  EXPECT_EQ(Lead(Rows(l.text)[0], 2), "0,-2147483648");
  EXPECT_EQ(l.precision, 64);
}

TEST(ABSRequest, WordSizePrecisionAndScale) {
  struct Case {
    double largest;
    bool scale;
    // Left empty, these keep the client's own choice of word size and precision.
    std::optional<int32_t> word_size, precision;
    const char *header;
    int32_t expected_precision;
    double expected_scale;
    const char *first_row;  // the row's first two elements
    const char *last_row;
  };
  // With scaling, the factor is the largest word value over the largest magnitude, rounded down:
  // 2147483647 / 1.5 gives 1431655764, and -0.25 becomes -357913941. With 16-bit words it is 32767
  // / 1.5, so 21844. Without scaling, fractions are cut off (1.5 to 1, -0.25 to 0) and the word
  // grows with the values: 100000 needs 32 bits, 3e9 needs 64.
  const Case cases[] = {
      {1.5, true, {}, {}, "40,32", 64, 1431655764.0, "2147483646,-357913941", "1431655764"},
      {1.5, false, {}, {}, "40,16", 32, 1.0, "1,0", "1"},
      {100000.0, false, {}, {}, "40,32", 64, 1.0, "100000,0", "1"},
      {3e9, false, {}, {}, "40,64", 64, 1.0, "3000000000,0", "1"},
      {1.5, true, 16, 32, "40,16", 32, 21844.0, "32766,-5461", "21844"},
      // Scaled to 2^63 in double arithmetic, the largest element does not
      // fit the text's 64 bits: it is clamped.
      {1.5, true, 64, {}, "40,64", 64, 6148914691236516864.0, "9223372036854775807,-1537228672809129216",
       "6148914691236516864"},
      {1.0, true, 64, {}, "40,64", 64, 9223372036854775808.0, "9223372036854775807,-2305843009213693952",
       "9223372036854775807"},
  };
  for (const auto &c : cases) {
    // A new client for each case, so that parameters set for one do not carry over to the next.
    ABSClient client;
    client.parameters.scale(c.scale);
    if (c.word_size) client.parameters.word_size(*c.word_size);
    if (c.precision) client.parameters.arithmetic_precision(*c.precision);
    const auto r = MakeAbsRequest(client, Real40(c.largest));
    EXPECT_EQ(Header(r.text), c.header) << c.largest;
    EXPECT_EQ(r.precision, c.expected_precision) << c.largest;
    EXPECT_EQ(r.scale, c.expected_scale) << c.largest;
    const auto rows = Rows(r.text);
    // Has to stop the test on a mismatch, because rows[39] is read below.
    ASSERT_EQ(rows.size(), 40u);
    EXPECT_EQ(Lead(rows[0], 2), c.first_row) << c.largest;
    // The last row holds just the diagonal 1.0, so with scaling it shows the factor itself,
    // clamped where that reaches 2^63.
    EXPECT_EQ(rows[39], c.last_row) << c.largest;
  }
}

TEST(ABSRequest, TargetEnergy) {
  ABSClient client;
  client.parameters.target_energy(-20.0);
  // (2^63 - 1) / 20 is larger than the matrix's own factor, which stays.
  const auto r = MakeAbsRequest(client, Real40(1.5));
  EXPECT_EQ(r.scale, 1431655764.0);
  // The second argument is a constant that is subtracted before scaling: -20 * 1431655764 here,
  // and (-20 - 5) * 1431655764 on the next line. Without a target the text is "0".
  EXPECT_EQ(AbsTargetText(-20.0, 0.0, r.scale), "-28633115280");
  EXPECT_EQ(AbsTargetText(-20.0, 5.0, r.scale), "-35791394100");
  EXPECT_EQ(AbsTargetText(std::nullopt, 5.0, r.scale), "0");
  // A target far beyond the range is clamped; one that is no number is refused.
  EXPECT_EQ(AbsTargetText(1e300, 0.0, 1e10), "9223372036854775807");
  // The lower limit is one further from zero than the upper one, as in any signed 64-bit integer.
  EXPECT_EQ(AbsTargetText(-1e300, 0.0, 1e10), "-9223372036854775808");
  // Clamping is for finite values; an infinite constant leaves no number to send.
  EXPECT_THROW(AbsTargetText(1.0, std::numeric_limits<double>::infinity(), 1.0), std::invalid_argument);

  // A small target bounds the factor.
  client.parameters.target_energy(0.5);
  // With 32-bit arithmetic the target must also fit into 32 bits once scaled. For 0.5 the bound is
  // 2147483647 / 0.5, above the matrix's factor, which therefore stays.
  client.parameters.arithmetic_precision(32);
  EXPECT_EQ(MakeAbsRequest(client, Real40(1.5)).scale, 1431655764.0);
  client.parameters.target_energy(5000.0);
  // Here the target decides: 2147483647 / 5000 is 429496.7, rounded down to 429496.
  EXPECT_EQ(MakeAbsRequest(client, Real40(1.5)).scale, 429496.0);
}

TEST(ABSRequest, RefusesNumbersWithoutAText) {
  // A number of the problem with the text every client gives; the target
  // energy, a parameter, with its own.
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
    QuboMatrix<double> m = Real40(1.0);
    // An element in the middle of the matrix, so the check has to cover more than the diagonal or
    // the first row.
    m(3, 7) = bad;
    EXPECT_EQ(Failure<std::invalid_argument>([&] { MakeAbsRequest(ABSClient(), m); }),
              tessel::client::kNotFiniteCoefficient);
    EXPECT_EQ(Failure<std::invalid_argument>([&] { tessel::client::AbsTargetText(1.0, bad, 1.0); }),
              tessel::client::kNotFiniteCoefficient);
    ABSClient client;
    // The matrix is finite this time, so the message can only come from the parameter.
    client.parameters.target_energy(bad);
    EXPECT_EQ(Failure<std::invalid_argument>([&] { MakeAbsRequest(client, Real40(1.0)); }),
              "target_energy is not a finite number");
  }
  // An empty matrix is the padded zero matrix.
  const auto r = MakeAbsRequest(ABSClient(), QuboMatrix<double>());
  // Padding brings the size from 0 to 32. A matrix of zeros has no largest magnitude to divide by,
  // and the factor is 1.
  EXPECT_EQ(Header(r.text), "32,32");
  EXPECT_EQ(r.scale, 1.0);
}

TEST(ABSRequest, SizeChecksBeforeAnythingIsSent) {
  ABSClient client;
  client.url("http://127.0.0.1:1");  // never reached
  // One variable is enough to be too large: the size follows from the highest index, not from the
  // number of variables used. The Ising case below has two.
  Poly<Binary, double> p(Binary::Single(32768), 1.0);
  EXPECT_EQ(Failure<std::invalid_argument>([&] { client.Solve(p); }), "problem size too large");
  Poly<Ising, int> s(Ising{5, 40000}, 1);
  EXPECT_EQ(Failure<std::invalid_argument>([&] { client.Solve(s); }), "problem size too large");
  // Three different variables make a term of degree 3, which a matrix of pairs cannot hold.
  Poly<Binary, int> cubic(Binary{0, 1, 2}, 2);
  EXPECT_EQ(Failure<std::invalid_argument>([&] { client.Solve(cubic); }), "argument poly must be quadratic equation");
}

TEST(ABSExchange, ResultPathInTheUploadPage) {
  struct Case {
    std::string page;
    const char *path;  // nullptr: none found
  };
  const std::string call = "xmlhttp.open(\"GET\", \"../result/Ab12.txt\");";
  // The call must fill its line: blanks may come before it, but a space after the semicolon rules
  // it out. The spacing inside must match exactly, and a hyphen in the name is refused. The path
  // comes back without its leading "..", and the first of several calls wins.
  const Case cases[] = {
      {"<script>\n    " + call + "\n</script>\n", "/result/Ab12.txt"},
      {call, "/result/Ab12.txt"},
      {"\t" + call + "\n    xmlhttp.open(\"GET\", \"../result/Zz9.txt\");\n", "/result/Ab12.txt"},
      {"    " + call + " \n", nullptr},
      // A CRLF line end is a line end; a "\r" anywhere else stays in the line.
      {"<script>\r\n    " + call + "\r\n</script>\r\n", "/result/Ab12.txt"},
      {"    " + call + "\r", nullptr},
      {"    " + call + "\r \n", nullptr},
      {"    xmlhttp.open(\"GET\",  \"../result/Ab12.txt\");\n", nullptr},
      {"    xmlhttp.open(\"GET\", \"../result/Ab-12.txt\");\n", nullptr},
      {"    xmlhttp.open(\"GET\", \"./result/Ab12.txt\");\n", nullptr},
      {"", nullptr},
      // A line too long to be the call is not searched (the matcher's stack).
      {std::string(100000, ' ') + call, nullptr},
  };
  for (const auto &c : cases) {
    if (c.path) {
      EXPECT_EQ(FindAbsResultPath(c.page), c.path) << c.page;
    } else {
      // Prints only the start of the page, since one of them is 100000 characters long.
      EXPECT_EQ(Failure<std::invalid_argument>([&] { FindAbsResultPath(c.page); }), "no filename found")
          << c.page.substr(0, 80);
    }
  }
}

TEST(ABSExchange, FinishedAndFailedResultFiles) {
  // The marker must be the whole first line, ended by "\n", "\r\n" or the end of the text. With a
  // trailing space or a lone "\r" the file still counts as pending. So does a bare "FILE ERROR",
  // which becomes a reported error only with more text after it.
  for (const char *finished : {"[ABS QUBO Solver Terminated]\nanything", "[ABS QUBO Solver Terminated]",
                               "[ABS QUBO Solver Terminated]\r\nRunTime: ...\r\n"})
    EXPECT_TRUE(IsAbsResultReady(finished)) << finished;
  // Empty and partial files are not finished yet.
  for (const char *pending : {"", "\n", "[ABS QUBO Solver Terminated] \n", "[ABS QUBO Solver Terminated]\r",
                              "RunTime: ...", "FILE ERROR", "FILE  ERROR x", "  \r\n"})
    EXPECT_FALSE(IsAbsResultReady(pending)) << pending;
  // A reported error gives its line; an answer that cannot be a result file
  // (a page, a JSON object, binary data) its start; both shown escaped.
  struct Case {
    std::string text;
    std::string message;
  };
  // The quoted start is 64 characters, counted before escaping: the 28 up to and including <body>,
  // then 36 of the x's. "..." marks the cut.
  const std::string page = "<!DOCTYPE html>\n<html><body>" + std::string(100, 'x') + "</body></html>\n";
  // The last text is built with an explicit length of 9, because a plain C string would end at its
  // zero byte.
  const Case failed[] = {
      {"FILE ERROR: no such job\nmore", "FILE ERROR: no such job"},
      {"FILE ERROR: no such job\r\nmore", "FILE ERROR: no such job"},
      {"FILE\tERRORx", "FILE\\tERRORx"},
      {page, "The answer to the result request is not a result file: \"<!DOCTYPE html>\\n<html><body>" +
                 std::string(36, 'x') + "...\""},
      {"\r\n  {\"message\": \"Internal server error\"}",
       "The answer to the result request is not a result file: \"\\r\\n  {\"message\": \"Internal server error\"}\""},
      {std::string("RunTime\0\x01", 9), "The answer to the result request is not a result file: \"RunTime\\x00\\x01\""},
  };
  for (const Case &c : failed) {
    try {
      IsAbsResultReady(c.text);
      // Reached only if no error was thrown, which would mean the text was taken as finished or
      // pending.
      ADD_FAILURE() << c.text;
    } catch (const ABSError &e) {
      EXPECT_EQ(std::string(e.what()), c.message);
      EXPECT_EQ(e.code, -1);
    }
  }
}

TEST(ABSResultFile, TheExample) {
  const auto f = ParseAbsResultFile(kFile, 3.0, 2.0);
  ASSERT_EQ(f.solutions.size(), 1u);
  EXPECT_EQ(f.solutions[0].values, (std::vector<int>{0, 1, 1, 0}));
  // The scale is undone before the constant is added: -42 / 2 + 3.
  EXPECT_EQ(f.solutions[0].energy, -18.0);
  EXPECT_EQ(f.solutions[0].frequency, 1u);
  EXPECT_EQ(f.actual_time, 1.25);
  EXPECT_EQ(f.specified_time, 10.0);
  EXPECT_EQ(f.time_to_solution, 0.5);
  // The file has the row-by-row line and no column line, so one flag is set and the other is not.
  EXPECT_TRUE(f.one_hot_row);
  EXPECT_FALSE(f.one_hot_column);

  // The same file with CRLF line ends reads alike.
  std::string crlf;
  // Each "\n" becomes "\r\n"; a stray "\r" left in the spins or the one-hot line would show in the
  // comparisons below.
  for (char ch : std::string(kFile)) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  const auto g = ParseAbsResultFile(crlf, 3.0, 2.0);
  EXPECT_EQ(g.solutions[0].values, f.solutions[0].values);
  EXPECT_EQ(g.solutions[0].energy, f.solutions[0].energy);
  EXPECT_EQ(std::tie(g.actual_time, g.specified_time, g.time_to_solution, g.one_hot_row),
            std::tie(f.actual_time, f.specified_time, f.time_to_solution, f.one_hot_row));

  const auto r = tessel::client::ReadAbsResult(kFile, 0.0, 1431655764.0);
  // The file gives seconds, the result's timing is in milliseconds: 1.25 s is 1250.
  EXPECT_EQ(r.timing(), 1250.0);
  EXPECT_TRUE(r.one_hot_row);
  // Reverses the scaling of a request: -2147483646 / 1431655764 is exactly -1.5.
  EXPECT_EQ(tessel::client::ReadAbsResult(
                "RunTime: Actual=1s Specified=1s\nResult: Energy=-2147483646 TimeToSolution=1s \n"
                "---Final Solution---\n1\n",
                0.0, 1431655764.0)
                .solutions[0]
                .energy,
            -1.5);
}

TEST(ABSResultFile, Variants) {
  struct Case {
    std::string text;
    double energy;
    std::vector<int> values;
    bool one_hot;
  };
  // A number with a second point is read up to that point, so 1.2.3 counts as 1.2. In the same way
  // the energy 7-3 in a case below is read as 7.
  const std::string runtime = "RunTime: Actual=1.2.3s Specified=10s\n";
  // The last solution line may lack its line end. An empty line after the solution header is a
  // solution without values, not a failure.
  const Case cases[] = {
      {runtime + "Result: Energy=-42 TimeToSolution=0.5s \n---Final Solution---\n01\n", -42.0, {0, 1}, false},
      {runtime + "Result: Energy=7-3 TimeToSolution=0.5s \n---Final Solution---\n1\n", 7.0, {1}, false},
      // Lines before, between and after are skipped; only the first solution counts.
      {"junk\n" + runtime + "x\nResult: Energy=5/1 TimeToSolution=1s \nx\n---Final Solution---\n10\n"
       "---Final Solution---\n11\n",
       5.0, {1, 0}, false},
      // A one-hot line before the result line does not count.
      {"---One-Hot(Row-by-Row)---\n" + runtime + "Result: Energy=1 TimeToSolution=1s \n---Final Solution---\n0",
       1.0, {0}, false},
      {runtime + "Result: Energy=1 TimeToSolution=1s \n---Final Solution---\n\n", 1.0, {}, false},
  };
  for (const auto &c : cases) {
    const auto f = ParseAbsResultFile(c.text, 0.0, 1.0);
    EXPECT_EQ(f.solutions[0].energy, c.energy) << c.text;
    EXPECT_EQ(f.solutions[0].values, c.values) << c.text;
    EXPECT_EQ(f.one_hot_row, c.one_hot) << c.text;
    // All cases share the runtime line, so the time must be found even when other lines come
    // before it.
    EXPECT_EQ(f.actual_time, 1.2) << c.text;
  }
}

TEST(ABSResultFile, Failures) {
  std::string no_space = kFile;
  // Takes out just the space before the line end.
  no_space.replace(no_space.find("0.5s \n"), 6, "0.5s\n");
  std::string bad_spins = kFile;
  bad_spins.replace(bad_spins.find("0110"), 4, "01 0");
  const std::string runtime = "RunTime: Actual=1s Specified=10s\n";
  struct Case {
    std::string text;
    const char *message;
  };
  // The lines are sought in order, each after the one before: a result line ahead of the runtime
  // line is not found. A solution header with nothing behind it means no spins, and a blank or
  // "\r" among the spins makes them invalid.
  const Case cases[] = {
      {no_space, "no result information in file"},
      {"", "no runtime information in file"},
      {"Result: Energy=1 TimeToSolution=1s \n" + runtime + "---Final Solution---\n1\n",
       "no result information in file"},
      {runtime + "Result: Energy=1 TimeToSolution=1s \n---Final Solution---\n", "no spins information in file"},
      {runtime + "Result: Energy=1 TimeToSolution=1s \n01\n", "no spins information in file"},
      {bad_spins, "invalid spins information in file"},
      {runtime + "Result: Energy=1 TimeToSolution=1s \n---Final Solution---\n0\r1\r\n",
       "invalid spins information in file"},
      // Numbers that cannot be read name their field and text.
      {"RunTime: Actual=.s Specified=10s\n", "The result file's RunTime Actual is not a number: \".\""},
      {runtime + "Result: Energy=--/-- TimeToSolution=1s \n---Final Solution---\n1\n",
       "The result file's Result Energy is not a number: \"--\""},
      {runtime + "Result: Energy=1 TimeToSolution=..5s \n---Final Solution---\n1\n",
       "The result file's Result TimeToSolution is not a number: \"..5\""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(Failure<std::invalid_argument>([&] { ParseAbsResultFile(c.text, 0.0, 1.0); }), c.message) << c.text;
  // 400 digits stand for 1e399. That is a well-formed number, but beyond the largest double of
  // about 1.8e308, so the error is std::out_of_range and not std::invalid_argument.
  const std::string digits = "1" + std::string(399, '0');
  EXPECT_EQ(Failure<std::out_of_range>([&] {
              // The text stops before any solution: the energy is converted, and refused, before
              // the spins are looked for. The message quotes the first 64 characters.
              ParseAbsResultFile(runtime + "Result: Energy=" + digits + " TimeToSolution=1s \n", 0.0, 1.0);
            }),
            "The result file's Result Energy is out of the range of a double: \"" + digits.substr(0, 64) + "...\"");
  EXPECT_EQ(Failure<std::out_of_range>([&] {
              ParseAbsResultFile("RunTime: Actual=1s Specified=1" + std::string(400, '0') + "s\n", 0.0, 1.0);
            }),
            "The result file's RunTime Specified is out of the range of a double: \"1" + std::string(63, '0') +
                "...\"");
}

// A result file as large as an answer may be takes seconds to read: its lines
// and a solution's spins look for Ctrl-C as they go.
TEST(ABSResultFile, ReadingSeesAnInterrupt) {
  const std::string runtime = "RunTime: Actual=1s Specified=10s\n";
  const std::string result = "Result: Energy=1 TimeToSolution=1s \n---Final Solution---\n";
  std::string lines;
  // Puts the work before the runtime line, so the interrupt has to be noticed while lines are
  // being skipped.
  for (int i = 0; i < 200000; ++i) lines += "a line before the runtime\n";
  // About a million spins on one line: the file has few lines, so the interrupt has to be noticed
  // while the spins are read.
  const std::string spins(1 << 20, '1');
  // Installed after the texts are built, and in force until the end of the test.
  interrupt_test::HookScope scope(&interrupt_test::AlwaysInterrupted);
  for (const std::string &text : {lines + runtime + result + "1\n", runtime + result + spins + "\n"}) {
    EXPECT_THROW(ParseAbsResultFile(text, 0.0, 1.0), tessel::utility::KeyboardInterrupt);
  }
  // Confirms that the reader really asked the hook.
  EXPECT_GT(interrupt_test::hook_calls.load(), 0);
}
