#include <gtest/gtest.h>

#include <sstream>

#include "driver/dialogue.hpp"
#include "io/read_failure.hpp"
#include "io/text_cp932.hpp"

using namespace tavek;

namespace {

struct Dialogue {
  std::istringstream in;
  std::ostringstream out;
  explicit Dialogue(const std::string& answers) : in(answers) {}
  std::size_t count(const std::string& utf8) const {
    const std::string needle = io::to_cp932(utf8);
    std::size_t n = 0;
    for (auto p = out.str().find(needle); p != std::string::npos; p = out.str().find(needle, p + 1)) ++n;
    return n;
  }
};

const std::string MICRO_PROMPT =
    "\n\n 小規模乱流速度 microturblence (km/s) を入力してください\n   小数点付きの実数型で入力してください。     --->\n";
const std::string COMPLAINT = "   適切な値をお願いします \n";

}  // namespace

TEST(Microturbulence, ImpliedDecimalAndBounds) {
  struct Case { const char* answer; float value; const char* echo; };
  const Case cases[] = {{"2\n", 0.2f, "0.20"},    {"25\n", 2.5f, "2.50"}, {"100\n", 10.0f, "10.00"},
                        {"\n", 0.0f, "0.00"},     {"2.0\n", 2.0f, "2.00"}, {"0.0\n", 0.0f, "0.00"},
                        {"10.0      then text\n", 10.0f, "10.00"}};
  for (const Case& c : cases) {
    Dialogue d(c.answer);
    EXPECT_EQ(ask_microturbulence(d.in, d.out), c.value) << c.answer;
    EXPECT_EQ(d.out.str(), io::to_cp932(MICRO_PROMPT) + "\n\n  OK.  Microturbulent Velocity  = " +
                               std::string(6 - std::string(c.echo).size(), ' ') + c.echo + " km/s\n\n");
  }
}

TEST(Microturbulence, OutOfRangeAsksAgainInFull) {
  Dialogue d("10.01\n-0.1\n3.5\n");
  EXPECT_EQ(ask_microturbulence(d.in, d.out), 3.5f);
  const std::string expected = io::to_cp932(MICRO_PROMPT + COMPLAINT + MICRO_PROMPT + COMPLAINT + MICRO_PROMPT) +
                               "\n\n  OK.  Microturbulent Velocity  =   3.50 km/s\n\n";
  EXPECT_EQ(d.out.str(), expected);
}

TEST(Microturbulence, MalformedAnswerAndEndOfInputAreFatal) {
  Dialogue bad("abc\n");
  try {
    ask_microturbulence(bad.in, bad.out);
    FAIL();
  } catch (const io::FatalReadFailure& f) {
    EXPECT_EQ(f.kind, io::ReadFailureKind::InputConversion);
    EXPECT_EQ(f.source, "console");
  }
  Dialogue eof("");
  try {
    ask_microturbulence(eof.in, eof.out);
    FAIL();
  } catch (const io::FatalReadFailure& f) {
    EXPECT_EQ(f.kind, io::ReadFailureKind::EndOfFile);
  }
}

TEST(WavelengthWindow, AcceptedAndRefusedLimits) {
  struct Case { const char* answers; std::int32_t lower, upper; int lower_prompts; };
  const Case cases[] = {
      {"3400.5\n10000.\n", 3400, 10000, 1},
      {"3400.6\n3500.\n", 3400, 3500, 1},
      {"3400.\n3400.5\n3500.\n", 3400, 3500, 2},        // 3400. becomes 3399
      {"5000\n\n5000.5\n5100.\n", 5000, 5100, 3},       // 0.05 and 0 are refused
      {"5000.5\n10000.5\n5000.5\n5100.\n", 5000, 5100, 2},  // upper 10001 refused, lower asked again
      {"6000.5\n5999.\n4000.5\n4000.\n", 4000, 4000, 2},
      {"3e9\n1e30\n-1e30\n5000.5\n5100.\n", 5000, 5100, 4},  // beyond 32-bit integers: out of range
      {"5000.5\n3e9\n5000.5\n5100.\n", 5000, 5100, 2},
  };
  for (const Case& c : cases) {
    Dialogue d(c.answers);
    const WavelengthWindow w = ask_wavelength_window(d.in, d.out);
    EXPECT_EQ(w.lower, c.lower) << c.answers;
    EXPECT_EQ(w.upper, c.upper) << c.answers;
    EXPECT_EQ(d.count("  波長の下限は　＝ "), static_cast<std::size_t>(c.lower_prompts)) << c.answers;
    EXPECT_EQ(d.count("  計算する波長域を入力してください。単位はÅです。"), 1u);  // introduction once
  }
}

TEST(WavelengthWindow, PromptBytes) {
  Dialogue d("4000.5\n4000.\n");
  ask_wavelength_window(d.in, d.out);
  EXPECT_EQ(d.out.str(),
            io::to_cp932("\n\n  計算する波長域を入力してください。単位はÅです。\n"
                         "  計算できるのは　3400 - 10000Å の間で、一度に10万本までです。\n"
                         "         小数点付きの実数型で入力してください。\n"
                         "\n  波長の下限は　＝ \n\n  波長の上限は　＝ \n"));
}
