// Locale-independent number conversion.
#include "vda/read/vdaNumber.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale>
#include <random>
#include <sstream>
#include <string>

#include "read/read_support.h"
#include "vda/read/vdaInStream.h"

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

// The field used counts characters from the start of text, leading white space included: "
// -2.5e3x" gives 8, two blanks and the six characters of the number. It is 0 when no number is
// found.
struct DoubleRow {
  const char* text;
  double value;
  int used;
};

// Compares bit patterns with no tolerance, so a result off by one unit in the last place fails.
// NaNs have many bit patterns, so two NaNs count as equal whatever their sign or payload.
bool same_double(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::memcmp(&a, &b, sizeof a) == 0;  // tells -0.0 from 0.0
}

// Takes a half-open range of rows. It uses EXPECT rather than ASSERT, so one bad row does not hide
// the ones after it.
void expect_double_rows(const DoubleRow* first, const DoubleRow* last) {
  for (const DoubleRow* row = first; row != last; ++row) {
    const std::string text = row->text;
    const char* end = nullptr;
    const double value = vda::text_to_double(text.data(), text.data() + text.size(), &end);
    EXPECT_TRUE(same_double(value, row->value)) << '"' << text << "\" gave " << value;
    EXPECT_EQ(end - text.data(), row->used) << '"' << text << '"';
  }
}

// These rows are also read under a comma locale, so each expected value is a constant, not a
// result of strtod. Long exponents need care: twenty nines after "0D" still give zero, and the 21
// exponent digits of "1D000000000000000000002" are mostly leading zeros, leaving 100. In "0x" only
// the zero is a number, so one character is used.
const DoubleRow double_rows[] = {
    {"1.5", 1.5, 3},
    {"  -2.5e3x", -2500.0, 8},
    {"+1.5", 1.5, 4},
    {"1.5D+03", 1500.0, 7},
    {"1.5d3", 1500.0, 5},
    {"1.5E3", 1500.0, 5},
    {"100", 100.0, 3},
    {"100.", 100.0, 4},
    {".5", 0.5, 2},
    {"-0", -0.0, 2},
    {"0.", 0.0, 2},
    {"2.5D", 2.5, 3},  // a letter without digits is not part of the number
    {"2.5D+", 2.5, 3},
    {"2.5e", 2.5, 3},
    {"1.2.3", 1.2, 3},
    {"1.2.3D5", 1.2, 3},
    {"\t\n\v\f\r 7", 7.0, 7},
    {"0x1.8p1", 3.0, 7},
    {"0x1D", 29.0, 4},  // hexadecimal: "D" is a digit
    {"-0X10", -16.0, 5},
    {"0x", 0.0, 1},
    {"INF", inf, 3},
    {"-Infinity", -inf, 9},
    {"+inFINity", inf, 9},
    {"1e400", inf, 5},
    {"-1D400", -inf, 6},
    {"1e-400", 0.0, 6},
    {"-1d-400", -0.0, 7},
    {"4.9e-324", std::numeric_limits<double>::denorm_min(), 8},
    {"1D-320", 1e-320, 6},
    {"1.D2000000000", inf, 13},
    {"1.D-2147483648", 0.0, 14},
    {"0D99999999999999999999", 0.0, 22},
    {"1D000000000000000000002", 100.0, 23},
    {"", 0.0, 0},
    {".", 0.0, 0},
    {"abc", 0.0, 0},
    {"+-1", 0.0, 0},
    {"- 1", 0.0, 0},
    {"D5", 0.0, 0},
    {",", 0.0, 0},
};

TEST(TextToDouble, ReadsEveryFormStrtodReadsPlusDExponents) {
  expect_double_rows(std::begin(double_rows), std::end(double_rows));
}

// The end must lie behind the closing parenthesis of "nan(abc_1)", not just behind the three
// letters. The sign of the NaN is not checked.
TEST(TextToDouble, ReadsNanInAnyCase) {
  for (const char* text : {"nan", "NaN", "-NAN", "nan(abc_1)"}) {
    const char* end = nullptr;
    EXPECT_TRUE(std::isnan(vda::text_to_double(text, text + std::strlen(text), &end))) << text;
    EXPECT_EQ(end, text + std::strlen(text)) << text;
  }
}

TEST(TextToDouble, StopsAtTheEndOfTheRangeWithoutTerminator) {
  // A bare array with no terminating zero, and more digits right behind the ranges passed below.
  // Reading past the given end would show at once: 1.59 instead of 1.5 for the first three
  // characters, 1590 instead of 1.59 for the first five.
  const char text[] = {'1', '.', '5', '9', 'D', '3'};
  const char* end = nullptr;
  EXPECT_EQ(vda::text_to_double(text, text + 3, &end), 1.5);
  EXPECT_EQ(end, text + 3);
  EXPECT_EQ(vda::text_to_double(text, text + 5, &end), 1.59);  // the "D" lacks its digits
  EXPECT_EQ(end, text + 4);
  // The end pointer is optional; null means the caller does not want it.
  EXPECT_EQ(vda::text_to_double(text, text + 3, nullptr), 1.5);
}

// The writer's own form must read as the double that strtod gives for the
// same text with "E": correctly rounded, never scaled by a power of ten.
TEST(TextToDouble, GivesTheCorrectlyRoundedValueOfEveryDText) {
  const std::string writer = "1.234568D+007";
  EXPECT_EQ(vda::text_to_double(writer.data(), writer.data() + writer.size(), nullptr), 12345680.0);

  // The fixed seed repeats the same engine sequence on each run, so a failing text can be
  // reproduced with the same standard library.
  std::mt19937_64 random(20240501);
  std::uniform_int_distribution<int> digit(0, 9);
  std::uniform_int_distribution<int> length(1, 19);
  // The range passes both ends of what a double holds, so subnormals, zeros and infinities turn up
  // beside ordinary values.
  std::uniform_int_distribution<int> exponent(-330, 310);
  for (int i = 0; i < 20000; ++i) {
    std::string mantissa;
    const int n = length(random);
    for (int k = 0; k < n; ++k) mantissa += static_cast<char>('0' + digit(random));
    // The remainder keeps the position below the size, so at least one digit follows the point:
    // for "123" a drawn 4 becomes 1 and gives "1.23". Position 0 gives a mantissa that begins with
    // the point.
    mantissa.insert(static_cast<std::size_t>(digit(random)) % mantissa.size(), ".");
    const std::string exponent_text = std::to_string(exponent(random));
    const std::string with_d = mantissa + (i % 2 ? "D" : "d") + exponent_text;
    const std::string with_e = mantissa + "E" + exponent_text;
    const double expected = std::strtod(with_e.c_str(), nullptr);  // the test runs in the "C" locale
    const char* end = nullptr;
    const double value = vda::text_to_double(with_d.data(), with_d.data() + with_d.size(), &end);
    ASSERT_TRUE(same_double(value, expected)) << with_d;
    ASSERT_EQ(end, with_d.data() + with_d.size()) << with_d;
  }
}

// Plain decimals (no exponent) are the bulk of a file; whatever their digit
// count, point and sign, each reads as strtod reads it, to the last bit and
// the last character used.
TEST(TextToDouble, PlainDecimalsReadAsStrtodReadsThem) {
  // Both functions get the same text, so their end offsets compare directly. This works only for
  // texts without digits after a "D", since strtod does not take that letter as an exponent.
  auto expect_as_strtod = [](const std::string& text) {
    char* stop = nullptr;
    const double expected = std::strtod(text.c_str(), &stop);  // the test runs in the "C" locale
    const char* end = nullptr;
    const double value = vda::text_to_double(text.data(), text.data() + text.size(), &end);
    EXPECT_TRUE(same_double(value, expected)) << '"' << text << "\" gave " << value;
    EXPECT_EQ(end - text.data(), stop - text.c_str()) << '"' << text << '"';
  };
  // 9007199254740992 is 2 to the power 53; the next integer is not a double and lies halfway
  // between two, so it tests rounding to even. The 20 digits of 12345678901234567890 still fit in
  // 64 unsigned bits, while those of 99999999999999999999.9 do not.
  for (const char* text : {"9007199254740992", "9007199254740993", "9007199254740993.", "900719925474099.3",
                           "1234567890123456789", "12345678901234567890", "0.0000000000000000000001",
                           "0.000000000000000000001", "1.0000000000000000000001", "00000000000000000001.5",
                           "-0.0", "-.0", "+5.", "-523.456789012", "0.123456789012", "2.5x", "2.5,", "7.5 ",
                           "1.5.", "1..5", "1.5e2", "1.5d", "99999999999999999999.9"})
    expect_as_strtod(text);

  std::mt19937_64 random(20240502);
  std::uniform_int_distribution<int> digit(0, 9);
  std::uniform_int_distribution<int> length(1, 24);
  const char* const after[] = {"", ",", " ", "x", "\n"};
  for (int i = 0; i < 50000; ++i) {
    // Sign, point and following character hang on i modulo 3, 4 and 5. These share no factor, so
    // each combination comes up once in every 60 rounds.
    std::string text = i % 3 == 0 ? "-" : i % 3 == 1 ? "+" : "";
    const int n = length(random);
    std::string digits;
    for (int k = 0; k < n; ++k) digits += static_cast<char>('0' + digit(random));
    // Adding 1 to the size lets the point also land behind the last digit, as in "12.".
    if (i % 4 != 0) digits.insert(static_cast<std::size_t>(random() % (digits.size() + 1)), ".");
    if (digits == ".") continue;
    expect_as_strtod(text + digits + after[i % 5]);
  }
}

// Small reals come with a short exponent ("8.41161363046D-005"), and most
// of them are scaled within the powers of ten a double holds exactly: each
// reads as strtod reads the same text with "E", to the last bit and the
// last character used, on either side of that window too.
TEST(TextToDouble, ShortExponentsReadAsStrtodReadsThem) {
  auto expect_as_strtod = [](const std::string& text) {
    std::string with_e = text;
    // One letter replaces another, so the length stays the same and the offset where strtod stops
    // is valid for the original text too.
    for (char& c : with_e)
      if (c == 'D' || c == 'd') c = 'E';
    char* stop = nullptr;
    const double expected = std::strtod(with_e.c_str(), &stop);  // the test runs in the "C" locale
    const char* end = nullptr;
    const double value = vda::text_to_double(text.data(), text.data() + text.size(), &end);
    EXPECT_TRUE(same_double(value, expected)) << '"' << text << "\" gave " << value;
    EXPECT_EQ(end - text.data(), stop - with_e.c_str()) << '"' << text << '"';
  };
  // 1e22 is the largest power of ten a double holds exactly, so the pairs straddle it. What counts
  // is the exponent after the point is removed: "123.45D-20" is 12345 times 1e-22, "123.45D-21" is
  // 12345 times 1e-23, and "0.1D+023" is 1 times 1e22.
  for (const char* text : {"8.41161363046D-005", "-2.27593929312D-005", "1.D-22", "1.D-23", "1.D22", "1.D23",
                           "123.45D-20", "123.45D-21", "0.1D+023", "9007199254740992D-22", "9007199254740993D-5",
                           "1.5D+0003", "1.5D-00003", "0.D-0400", "0.0D+500", "1.5D+03,", "1.5D-03 ", "1.5e-3x",
                           "1.5D-3.5", "-0.D-005", "1234567890123456789D-3", "12345678901234567890D-3"})
    expect_as_strtod(text);

  std::mt19937_64 random(20261226);
  std::uniform_int_distribution<int> digit(0, 9);
  std::uniform_int_distribution<int> length(1, 19);
  std::uniform_int_distribution<int> exponent(-40, 40);
  const char* const letters[] = {"D", "d", "E", "e"};
  const char* const after[] = {"", ",", " ", "\n"};
  for (int i = 0; i < 50000; ++i) {
    std::string digits;
    const int n = length(random);
    for (int k = 0; k < n; ++k) digits += static_cast<char>('0' + digit(random));
    digits.insert(static_cast<std::size_t>(random() % (digits.size() + 1)), ".");
    if (digits == ".") continue;
    const int e = exponent(random);
    char exponent_text[16];
    // The sign is printed as a character of its own and the number without it, so a plus is
    // written out and the padding counts digits only: -5 becomes "-005" for odd i and "-5" for
    // even i.
    std::snprintf(exponent_text, sizeof exponent_text, i % 2 ? "%c%03d" : "%c%d", e < 0 ? '-' : '+', e < 0 ? -e : e);
    expect_as_strtod((i % 3 == 0 ? "-" : "") + digits + letters[i % 4] + exponent_text + after[i % 4]);
  }
}

// As in the rows for doubles, used includes leading white space and is 0 when no digit follows the
// sign.
struct IntRow {
  const char* text;
  int value;
  int used;
};

// A result out of range still stores a value, infinity or zero with the sign of the text, and ptr
// still passes the whole number. A zero mantissa is in range at any exponent.
// "2.4703282292062328D-324" lies just above half the smallest subnormal, so it rounds up to that
// and not down to zero.
TEST(ReadReal, SaysOutOfRangeAsFromCharsDoesAndGivesTheValueReadAs) {
  struct Row {
    const char* text;
    std::errc ec;
    double value;
    int used;
  };
  const Row rows[] = {
      {"1.D400", std::errc::result_out_of_range, inf, 6},
      {"-1.E999,", std::errc::result_out_of_range, -inf, 7},
      {"1.D2000000000", std::errc::result_out_of_range, inf, 13},
      {"1.D-400", std::errc::result_out_of_range, 0.0, 7},
      {"-0.5E-400", std::errc::result_out_of_range, -0.0, 9},
      {"0x1p99999", std::errc::result_out_of_range, inf, 9},
      {"1.8D308", std::errc::result_out_of_range, inf, 7},
      // In range: subnormals, zeros however small their exponent, the
      // largest double, and infinity spelled out.
      {"5.D-324", std::errc(), 4.9406564584124654e-324, 7},
      {"2.4703282292062328D-324", std::errc(), 4.9406564584124654e-324, 23},
      {"0.D-400", std::errc(), 0.0, 7},
      {"-0.000E-999", std::errc(), -0.0, 11},
      {"1.7976931348623157D+308", std::errc(), 1.7976931348623157e308, 23},
      {"-INF", std::errc(), -inf, 4},
      {" 2.5,", std::errc(), 2.5, 4},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const char* const first = row.text;
    const char* const last = first + std::strlen(first);
    // No row expects 7.0, so a call that fails to store its result is noticed.
    double value = 7.0;
    const vda::real_result result = vda::read_real(first, last, value);
    EXPECT_EQ(result.ec, row.ec);
    EXPECT_EQ(result.ptr - first, row.used);
    EXPECT_TRUE(same_double(value, row.value)) << value;
  }
  // No number: the value is left alone, as from_chars leaves it.
  const char* const text = ",2.";
  double value = 7.0;
  // The comma is not skipped to reach the "2." behind it: ptr stays at the start of the text.
  const vda::real_result none = vda::read_real(text, text + 3, value);
  EXPECT_EQ(none.ec, std::errc::invalid_argument);
  EXPECT_EQ(none.ptr, text);
  EXPECT_EQ(value, 7.0);
}

// Clamping does not shorten what is consumed: "99999999999" gives the largest int, yet all 11
// digits are used.
TEST(TextToInt, ReadsAsStrtolClampedToInt) {
  const IntRow rows[] = {
      {"12", 12, 2},
      {"  +7", 7, 4},
      {"-2147483648", std::numeric_limits<int>::min(), 11},
      {"2147483647", std::numeric_limits<int>::max(), 10},
      {"2147483648", std::numeric_limits<int>::max(), 10},
      {"99999999999", std::numeric_limits<int>::max(), 11},
      {"-99999999999", std::numeric_limits<int>::min(), 12},
      {"00000001", 1, 8},
      {"12A", 12, 2},
      {"1.5", 1, 1},
      {"+", 0, 0},
      {"-", 0, 0},
      {"", 0, 0},
      {" x", 0, 0},
      {"+-1", 0, 0},
  };
  for (const IntRow& row : rows) {
    const std::string text = row.text;
    const char* end = nullptr;
    EXPECT_EQ(vda::text_to_int(text.data(), text.data() + text.size(), &end), row.value) << text;
    EXPECT_EQ(end - text.data(), row.used) << text;
  }
}

// ---------------------------------------------------------------- locales

// Reads "1.5,2.5D+01,0x1p1,1e999" through the whole pipeline.
void expect_pipeline_reads_points(std::istream& in) {
  vdaInStream stream(in);
  // In a helper function ASSERT returns only from the helper, so the calling test carries on and
  // can still restore its locale.
  ASSERT_EQ(stream.reset(), 1);
  utString name;
  stream.read_name_declaration(name);
  // The type overwrites the name in the same string; both calls serve only to bring the stream to
  // the first number.
  stream.read_type(name);
  double values[4] = {};
  // The expected values are 1.5, then 2.5 times 10, then hexadecimal 1 times 2, then infinity
  // because 1e999 overflows.
  for (double& value : values) stream.read_double(value);
  EXPECT_EQ(values[0], 1.5);
  EXPECT_EQ(values[1], 25.0);
  EXPECT_EQ(values[2], 2.0);
  EXPECT_EQ(values[3], inf);
  int integer = 0;
  stream.read_integer(integer);
  EXPECT_EQ(integer, 1234);
}

std::string points_file() {
  // The integer stands in a second record, so reading it also takes the stream across a record
  // boundary.
  return vdatest::lines({vdatest::record("P1 = POINT / 1.5,2.5D+01,0x1p1 ,1e999,", 1),
                         vdatest::record("1234", 2)});
}

// setlocale changes the whole process, and other tests here take their expected values from strtod
// in the "C" locale. The former locale must therefore come back after each test.
class CommaLocale : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* current = std::setlocale(LC_ALL, nullptr);
    // The name is copied because a later setlocale call may overwrite the string it returned.
    m_saved = current != nullptr ? current : "C";
    // A failed setlocale leaves the locale as it was. TearDown still runs after a skip, which is
    // why the name is saved first.
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr)
      GTEST_SKIP() << "locale de_DE.UTF-8 is not installed (.ci/run generates it): comma-locale case skipped";
  }
  void TearDown() override { std::setlocale(LC_ALL, m_saved.c_str()); }

 private:
  std::string m_saved;
};

TEST_F(CommaLocale, NumbersReadAsInTheCLocale) {
  // Proves that the comma locale is in force; without that the checks below would pass and show
  // nothing.
  ASSERT_EQ(std::strtod("1.5", nullptr), 1.0) << "the locale should read a point as the end of a number";
  expect_double_rows(std::begin(double_rows), std::end(double_rows));
  std::istringstream in(points_file());
  expect_pipeline_reads_points(in);
}

// A comma numpunct on the stream and as the global C++ locale: no installed
// locale needed.
struct CommaPunct : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  // With the point as thousands separator, a conversion that followed this facet would take the
  // point in "1.5" for grouping, not for a decimal point.
  char do_thousands_sep() const override { return '.'; }
  // The character has the value 3, meaning groups of three digits; it is not the digit "3".
  std::string do_grouping() const override { return "\3"; }
};

TEST(CustomLocale, StreamAndGlobalLocalesDoNotChangeWhatIsRead) {
  // The locale owns the facet and deletes it with the last locale that refers to it, so there is
  // no delete here.
  const std::locale comma(std::locale::classic(), new CommaPunct);
  // Must precede the stream's construction if the stream is to start out with the comma locale;
  // the call returns the former global locale for restoring.
  const std::locale saved = std::locale::global(comma);
  std::istringstream in(points_file());
  in.imbue(comma);
  expect_pipeline_reads_points(in);
  std::locale::global(saved);
  // The C locale is untouched by an unnamed C++ locale: the C conversions
  // and ours agree on the point.
  EXPECT_EQ(std::strtod("1.5", nullptr), 1.5);
}

}  // namespace
