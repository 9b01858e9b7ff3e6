/*
 * Checks the text that the encoders and vdaOutStream write for reals, integers, names and strings.
 * Canonical reals are compared digit for digit with printf_form, a second construction on top of
 * snprintf, over fixed rows, seeded random doubles and values near rounding ties. Lossless reals
 * are instead read back and compared bit for bit. Host options are read when an encoder or stream
 * is built, so the tests that set one in the shared resource table restore the defaults right
 * after construction, and later tests depend on that.
 */
#include "vda/write/vdaEncoder.h"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <limits>
#include <locale>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vda/host/resources.h"
#include "vda/read/vdaNumber.h"
#include "vda/write/vdaOutStream.h"

namespace {

// Uses a new encoder for each value, so no format or item carries over from an earlier call. The
// result is copied by length, not up to a zero byte, and an encoder that kept no item yields an
// empty string after the failed expectation.
std::string encode_real(double value, int precision, int width = 10) {
  vdaDoubleEncoder encoder;
  encoder.push_format(width, precision);
  encoder.encode(value);
  EXPECT_EQ(encoder.num_items(), 1);
  return encoder.num_items() ? std::string(encoder.get_string(0).c_str(), encoder.get_string(0).length())
                             : std::string();
}

// The written form built independently from the C library under the "C"
// locale: "%-W.PG", trailing blanks off, three exponent digits, "D", a point
// always, "-0." as "0.".
std::string printf_form(double value, int width, int precision) {
  // Builds the format first, so width 10 and precision 7 give "%-10.7G".
  char format[32];
  std::snprintf(format, sizeof format, "%%-%d.%dG", width, precision);
  // Large enough for the longest case used here, 767 significant digits with sign, point and
  // exponent.
  static char text[2048];
  std::snprintf(text, sizeof text, format, value);
  std::string s(text);
  s.erase(s.find_last_not_of(' ') + 1);
  const bool has_point = s.find('.') != std::string::npos;
  const std::size_t e = s.find('E');
  if (e != std::string::npos) {
    // Skips the E and its sign, which is put back from s[e + 1]. At precision 7, 12345678 prints
    // as 1.234568E+07; the digits 07 are padded to 007 and the result is 1.234568D+007.
    std::string digits = s.substr(e + 2);
    while (digits.size() < 3) digits.insert(0, "0");
    s = s.substr(0, e) + (has_point ? "" : ".") + "D" + s[e + 1] + digits;
  } else if (!has_point) {
    // Infinity and NaN come through here as well, since their text has neither a point nor an E,
    // and so become INF. and NAN. with a point.
    s += ".";
  }
  if (s == "-0.") s = "0.";
  return s;
}

// Reads a written real back as the library's reader would ("D" as "E").
double read_back(std::string text) {
  // strtod does not know D as an exponent letter and would stop there, losing the power of ten.
  // Text beyond the largest double comes back as infinity, which the tests use to detect overflow.
  for (char& c : text)
    if (c == 'D') c = 'E';
  return std::strtod(text.c_str(), nullptr);
}

// One expected conversion; the text also labels the row in a failure message.
struct RealRow {
  double value;
  const char* text;
};

// Checks each row at the same precision and default width, and goes on after a mismatch so that
// one run shows all the wrong rows.
void expect_rows(int precision, std::initializer_list<RealRow> rows) {
  for (const RealRow& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(encode_real(row.value, precision), row.text);
  }
}

}  // namespace

// The rows straddle the points where %G changes form: an exponent below -4, or one not less than
// the precision. With 7 digits, 1234567 has exponent 6 and stays plain while 12345678 has exponent
// 7 and takes the D form; 0.0001 stays plain and 0.00001 does not.
TEST(vdaDoubleEncoder, WrittenFormAtPrecision7) {
  expect_rows(7, {{0.0, "0."},
                  {-0.0, "0."},
                  {1.0, "1."},
                  {-2.5, "-2.5"},
                  {100.0, "100."},
                  {1234567.0, "1234567."},
                  {12345678.0, "1.234568D+007"},
                  {0.0001, "0.0001"},
                  {0.00001, "1.D-005"},
                  {1.0e20, "1.D+020"},
                  {-1.5e-7, "-1.5D-007"},
                  {3.14159265358979, "3.141593"},
                  {1.0 / 3.0, "0.3333333"},
                  {1.0e300, "1.D+300"}});
}

TEST(vdaDoubleEncoder, WrittenFormAtPrecisions12And3) {
  expect_rows(12, {{12345678.0, "12345678."}, {3.14159265358979, "3.14159265359"}, {1.0 / 3.0, "0.333333333333"}});
  // The same rule at 3 digits: 1000 has exponent 3 and gets an exponent, 123.456 has exponent 2
  // and is cut to 123 with its point.
  expect_rows(3, {{1000.0, "1.D+003"}, {123.456, "123."}});
}

TEST(vdaDoubleEncoder, InfinityAndNaNKeepTheCLibraryText) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  expect_rows(7, {{inf, "INF."}, {-inf, "-INF."}, {nan, "NAN."}});
  // Whether a negative NaN prints with a sign is up to the C library, so the expected text is
  // asked for and not spelled out.
  EXPECT_EQ(encode_real(-nan, 7), printf_form(-nan, 10, 7));
}

TEST(vdaDoubleEncoder, DigitForDigitTheCLibraryAtPrecisions1To17) {
  const double values[] = {0.0,      -0.0,     1.0,      -2.5,       100.0,        1234567.0,   12345678.0,
                           0.0001,   0.00001,  1.0e20,   -1.5e-7,    3.14159265358979, 1.0 / 3.0, 1.0e300,
                           2.5,      1.5,      9.5,      0.125,      99.95,        0.00015,     9.9999999e-5,
                           999999.5, 0.5,      1e-300,   4.9e-324,   2.2250738585072014e-308,
                           123456789012345678.0, 1e16, 9.999999999999999e22, 0.1, 0.3,
                           std::numeric_limits<double>::max(), std::numeric_limits<double>::denorm_min()};
  for (double value : values)
    for (int precision = 1; precision <= 17; ++precision) {
      const std::string expected = printf_form(value, 10, precision);
      // For example, the largest double at 2 digits prints as 1.8E+308, which no double can hold.
      // The encoder departs from the C library there on purpose, so the comparison would fail.
      if (std::isinf(read_back(expected))) continue;  // rounds past the largest double: see below
      EXPECT_EQ(encode_real(value, precision), expected) << value << " at precision " << precision;
    }
}

TEST(vdaDoubleEncoder, DigitForDigitTheCLibraryForRandomDoubles) {
  // The fixed seed makes each run draw the same values, and a failure prints the bits to rebuild
  // the double.
  std::mt19937_64 random(20240611);
  std::uniform_int_distribution<int> precision_of(0, 20);
  std::uniform_real_distribution<double> plain(-1.0e6, 1.0e6);
  for (int i = 0; i < 20000; ++i) {
    const std::uint64_t bits = random();
    double value;
    // Raw bits reach the whole range of doubles, including subnormals, infinities and NaNs.
    std::memcpy(&value, &bits, sizeof value);
    if (i % 2) value = std::round(plain(random) * 1000.0) / 1000.0;  // ties and short decimals
    const int precision = precision_of(random);
    const std::string expected = printf_form(value, 10, precision);
    // Skips only finite values whose rounded text overflows. Values that are infinite to begin
    // with are still compared.
    if (std::isinf(read_back(expected)) && std::isfinite(value)) continue;
    ASSERT_EQ(encode_real(value, precision), expected) << "bits " << bits << " precision " << precision;
  }
}

// Up to 15 digits the digits are worked out with integers for most values;
// wherever the two ways could part (ties, carries into a new power of ten,
// the edges of the range the integers cover) they give the C library's text.
TEST(vdaDoubleEncoder, DigitForDigitTheCLibraryNearTiesCarriesAndRangeEdges) {
  std::mt19937_64 random(20240612);
  // Moves a value by that many neighbouring doubles, up for positive steps and down for negative
  // ones; zero returns it unchanged.
  auto step = [](double value, int steps) {
    for (; steps > 0; --steps) value = std::nextafter(value, std::numeric_limits<double>::infinity());
    for (; steps < 0; ++steps) value = std::nextafter(value, -std::numeric_limits<double>::infinity());
    return value;
  };
  // The first digit is 1 to 9, so the text has exactly n significant digits with no leading zero.
  auto digits = [&random](int n) {
    std::string text(1, static_cast<char>('1' + random() % 9));
    for (int k = 1; k < n; ++k) text += static_cast<char>('0' + random() % 10);
    return text;
  };
  std::vector<double> values;
  for (int i = 0; i < 1500; ++i) {
    // Gives -24 to 19, so the values reach past both ends of the range named in the comment above.
    const int exponent = static_cast<int>(random() % 44) - 24;
    // A precision's tie: its digits and a 5, then the doubles around it.
    const std::string tie = digits(1 + static_cast<int>(random() % 15)) + "5";
    // Digits 123 with the added 5 and exponent -3 become 1.235e-3, a tie when written with 3
    // digits. The decimal is rarely exact in binary, so the nearest double lies slightly to one
    // side, and the rounding must follow that side.
    const double near_tie = std::strtod((tie.substr(0, 1) + "." + tie.substr(1) + "e" + std::to_string(exponent)).c_str(), nullptr);
    values.push_back(step(near_tie, static_cast<int>(random() % 5) - 2));
    // Nines that carry into the next power of ten.
    const std::string nines = "9." + std::string(1 + random() % 16, '9') + std::to_string(random() % 10);
    // A value such as 9.997 written with 3 digits must become 10., with the exponent raised by
    // one, which can also move it from the plain to the D form.
    values.push_back(std::strtod((nines + "e" + std::to_string(exponent)).c_str(), nullptr));
    // Takes up to four doubles on either side of a power of ten, where a wrongly estimated
    // exponent would show.
    values.push_back(step(std::pow(10.0, exponent), static_cast<int>(random() % 9) - 4));
    // Exact binary fractions: true ties at low precisions.
    values.push_back(std::ldexp(static_cast<double>(static_cast<int>(random() % 200001) - 100000), -static_cast<int>(random() % 20)));
    // Anywhere from 1e-24 to 1e18, across the range's edges.
    values.push_back(std::ldexp(1.0 + static_cast<double>(random() >> 11) / 9007199254740992.0,
                                static_cast<int>(random() % 140) - 80));
  }
  // No overflow check is needed, unlike in the tests above: these values stay far below the
  // largest double.
  for (double value : values)
    for (int precision = 0; precision <= 16; ++precision) {
      for (double signed_value : {value, -value})
        ASSERT_EQ(encode_real(signed_value, precision), printf_form(signed_value, 10, precision))
            << signed_value << " at precision " << precision;
    }
}

TEST(vdaDoubleEncoder, LargestPrecisionFitsTheWorkArea) {
  // Covers the longest texts: a subnormal with hundreds of significant digits, the most negative
  // double, and negative or small fractions that add a sign or leading zeros.
  const double values[] = {std::numeric_limits<double>::denorm_min(), -std::numeric_limits<double>::max(),
                           -1.0 / 3.0, 1.2345e-5};
  for (double value : values) {
    char area[vdaDoubleEncoder::work_area_size];
    // The text goes into the caller's buffer and its end is known from the returned length, so the
    // string below is built from that length.
    const int length = vdaDoubleEncoder::format_real(value, vdaDoubleEncoder::max_precision, area);
    EXPECT_LT(length, vdaDoubleEncoder::work_area_size);
    EXPECT_EQ(std::string(area, static_cast<std::size_t>(length)),
              printf_form(value, 10, vdaDoubleEncoder::max_precision));
  }
}

// The lowest double rounds to text beyond the largest one at several
// precisions; that text would read back as infinity.
TEST(vdaDoubleEncoder, ExtremeDoublesReadBackFiniteAtEveryPrecision) {
  // At 10 digits normal rounding gives 1.797693135D+308, just above the largest double, so the
  // last digit is expected to stay at 4. At 1 digit the 2 becomes 1 for the same reason, while at
  // 17 digits the rounded text is still in range and is kept.
  const double lowest = std::numeric_limits<double>::lowest();
  EXPECT_NE(encode_real(lowest, 10), "-1.797693135D+308");
  EXPECT_EQ(encode_real(lowest, 10), "-1.797693134D+308");
  EXPECT_EQ(encode_real(lowest, 1), "-1.D+308");
  EXPECT_EQ(encode_real(lowest, 17), "-1.7976931348623157D+308");
  for (double value : {lowest, std::numeric_limits<double>::max()})
    for (int precision = 0; precision <= 30; ++precision) {
      const std::string text = encode_real(value, precision);
      EXPECT_TRUE(std::isfinite(read_back(text))) << text << " at precision " << precision;
      const std::string c_text = printf_form(value, 10, precision);
      // Limits the exception to texts that would overflow; at the other precisions the C library's
      // digits must appear unchanged.
      if (std::isfinite(read_back(c_text))) EXPECT_EQ(text, c_text);  // nothing else changes
    }
}

TEST(vdaDoubleEncoder, FormatStackPushesAndPops) {
  vdaDoubleEncoder encoder;
  EXPECT_EQ(encoder.format_string(), utString("%-10.7G"));
  encoder.push_format(10, 12);
  EXPECT_EQ(encoder.format_string(), utString("%-10.12G"));
  encoder.encode(1.0 / 3.0);
  encoder.pop_format();
  // One more pop than there were pushes. The bottom format must survive it, or the next value
  // would have no format to use.
  encoder.pop_format();  // the default stays
  encoder.encode(1.0 / 3.0);
  // Items pile up across format changes, and each keeps the format that was on top when it was
  // encoded.
  ASSERT_EQ(encoder.num_items(), 2);
  EXPECT_EQ(encoder.get_string(0), utString("0.333333333333"));
  EXPECT_EQ(encoder.get_string(1), utString("0.3333333"));
  EXPECT_EQ(encoder.precision(), 7);
}

TEST(vdaDoubleEncoder, DefaultFormatComesFromTheHostOptions) {
  coResourceTable* table = qvo_resource_table_inquire();
  // The order matters: the encoder has to be built between setting the option and restoring the
  // defaults. The checks after the restore show that it kept precision 3 from its construction.
  table->set_resource(qvoOptDoubleGeometricPrecision.name(), 3);
  vdaDoubleEncoder encoder;
  table->restore_defaults();
  EXPECT_EQ(encoder.format_string(), utString("%-10.3G"));
  encoder.encode(123.456);
  EXPECT_EQ(encoder.get_string(0), utString("123."));
}

// The lossless form: the fewest digits that read back as the same double,
// plain from 1e-4 to below 1e17, a "D" exponent otherwise, "-0." kept.
std::string lossless(double value) {
  // Takes no width or precision, since the value alone decides how many digits are needed. The
  // returned length bounds the copy.
  char area[vdaDoubleEncoder::work_area_size];
  return std::string(area, static_cast<std::size_t>(vdaDoubleEncoder::format_real_lossless(value, area)));
}

// Comparing bits tells -0.0 from 0.0, which == on doubles treats as equal.
std::uint64_t bits_of(double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// The rows cover both signs of zero, the change from plain to D form at each end, values that need
// 16 or 17 digits, and the limits of the normal and subnormal ranges.
TEST(vdaDoubleEncoder, LosslessFormIsTheShortestThatReadsBackBitForBit) {
  const RealRow rows[] = {
      {-0.0, "-0."},
      {0.0, "0."},
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {100.0, "100."},
      {1.0 / 3.0, "0.3333333333333333"},
      {0.1 + 0.2, "0.30000000000000004"},                   // 17 digits needed
      {2.0 / 3.0, "0.6666666666666666"},
      {9007199254740993.0, "9007199254740992."},            // 2^53 + 1 is 2^53
      {1234567890123456.7, "1234567890123456.8"},           // 17 digits, plain
      {1e16, "10000000000000000."},                          // exponent 16: still plain
      {123456789012345678.0, "1.2345678901234568D+017"},    // exponent 17: "D" form
      {1e20, "1.D+020"},
      {0.0001, "0.0001"},
      {0.00001, "1.D-005"},
      {-1.5e-7, "-1.5D-007"},
      {1e-300, "1.D-300"},
      {5e-324, "5.D-324"},                                   // the smallest subnormal
      {2.2250738585072014e-308, "2.2250738585072014D-308"},  // the smallest normal
      {1.7976931348623157e308, "1.7976931348623157D+308"},
      {-1.7976931348623157e308, "-1.7976931348623157D+308"},
  };
  for (const RealRow& row : rows) {
    SCOPED_TRACE(row.text);
    const std::string text = lossless(row.value);
    EXPECT_EQ(text, row.text);
    const char* end = nullptr;
    const double back = vda::text_to_double(text.data(), text.data() + text.size(), &end);
    // The reader must consume the whole text, including the closing point or the D exponent; a
    // partial read could still give the right value for a row such as 100.
    EXPECT_EQ(end, text.data() + text.size());
    EXPECT_EQ(bits_of(back), bits_of(row.value));
  }
}

TEST(vdaDoubleEncoder, LosslessFormReadsBackBitForBitForRandomDoubles) {
  std::mt19937_64 random(20261226);
  for (int i = 0; i < 20000; ++i) {
    double value = 0.0;
    const std::uint64_t bits = random();
    std::memcpy(&value, &bits, sizeof value);
    // Infinity and NaN have no digits that could be read back, so only finite bit patterns count.
    if (!std::isfinite(value)) continue;
    const std::string text = lossless(value);
    // The longest form is a sign, 17 digits, a point, and D with its sign and three digits: 1 + 17
    // + 1 + 5 = 24.
    ASSERT_LE(text.size(), 24u) << text;  // fits a record with room to spare
    const double back = vda::text_to_double(text.data(), text.data() + text.size(), nullptr);
    ASSERT_EQ(bits_of(back), bits_of(value)) << text;
  }
}

TEST(vdaDoubleEncoder, LosslessModeIsSelectedByTheOptionOrPerEncoder) {
  coResourceTable* table = qvo_resource_table_inquire();
  {
    // Built before the option is touched, so it shows that the lossless form is off by default.
    vdaDoubleEncoder canonical;
    EXPECT_EQ(canonical.lossless(), 0);
    canonical.encode(-0.0);
    EXPECT_EQ(canonical.get_string(0), utString("0."));  // the canonical form drops the sign
    canonical.set_lossless(1);
    // Drops the item written in canonical form, so that index 0 below is the new text.
    canonical.reset();
    canonical.encode(-0.0);
    EXPECT_EQ(canonical.get_string(0), utString("-0."));
  }
  table->set_resource(qvoOptDoubleLossless.name(), 1);
  vdaDoubleEncoder encoder;
  table->restore_defaults();
  EXPECT_EQ(encoder.lossless(), 1);
  // Pushed precisions do not cut a lossless real.
  encoder.push_format(10, 3);
  // At the pushed 3 digits this would be 0.3; all 17 digits show that the precision is ignored.
  encoder.encode(0.1 + 0.2);
  EXPECT_EQ(encoder.get_string(0), utString("0.30000000000000004"));
  encoder.pop_format();

  // The old way, both precisions at 17, still reads back; it keeps the
  // canonical sign rule and the C library's 17 digits.
  table->set_resource(qvoOptDoubleGeometricPrecision.name(), 17);
  // Built while the option is 17, like the encoder above, and restored at once afterwards.
  vdaDoubleEncoder seventeen;
  table->restore_defaults();
  seventeen.encode(0.1);
  EXPECT_EQ(seventeen.get_string(0), utString("0.10000000000000001"));
}

TEST(vdaOutStream, LosslessRealsFollowTheOptionAndTheStreamSwitch) {
  coResourceTable* table = qvo_resource_table_inquire();
  table->set_resource(qvoOptDoubleLossless.name(), 1);
  std::ostringstream selected;
  {
    // The block ends the stream's life before its text is examined below.
    vdaOutStream out(&selected);
    table->restore_defaults();  // read when the stream was built
    EXPECT_EQ(out.lossless_reals(), 1);
    out.use_delimiter(1);
    out.push_double_format(10, 12);
    // Under the lossless switch the sign of zero stays and the pushed 12 digits have no effect.
    // After the switch is cleared, the same -0.0 loses its sign, and 0.1 + 0.2 is cut to 0.3 by
    // the stream's own format.
    out.write_double(-0.0);
    out.write_double(0.1);
    out.pop_double_format();
    out.set_lossless_reals(0);
    out.write_double(-0.0);
    out.write_double(0.1 + 0.2);
    // Stays 0 even though the last real was shortened to 0.3, so ordinary rounding to the format
    // does not set it.
    EXPECT_EQ(out.lossy(), 0);
  }
  // Looks at the first 72 characters only, and a find result of 0 means that the line begins with
  // this text.
  EXPECT_EQ(selected.str().substr(0, 72).find("-0.,0.1,0.,0.3 "), 0u) << selected.str();
}

TEST(vdaDoubleEncoder, OutOfRangeFormatsAreBounded) {
  struct Row {
    int width, precision;
    const char* format;
  };
  // A width above 100 is cut to 100 and a precision above 767 to 767. Negative values fall back to
  // the defaults, 10 and 7, while zeros are kept as given.
  const Row rows[] = {{1000, 7, "%-100.7G"}, {-5, -1, "%-10.7G"}, {10, 100000, "%-10.767G"}, {0, 0, "%-0.0G"}};
  for (const Row& row : rows) {
    vdaDoubleEncoder encoder;
    encoder.push_format(row.width, row.precision);
    EXPECT_EQ(encoder.format_string(), utString(row.format));
    // The most negative double gives long text and is also the value whose rounding can overflow,
    // so it tests the buffer and the range at once.
    encoder.encode(-std::numeric_limits<double>::max());
    ASSERT_EQ(encoder.num_items(), 1);
    EXPECT_TRUE(std::isfinite(read_back(encoder.get_string(0).c_str())));
  }
  // At one digit 2.5 is an exact tie and goes to the even digit, 2.
  EXPECT_EQ(encode_real(2.5, 0), "2.");  // precision 0 counts as 1
}

TEST(vdaDoubleEncoder, CommaLocaleChangesNothing) {
  // Copied into a string because a later setlocale call may overwrite the text behind the returned
  // pointer.
  const std::string saved_c_locale = std::setlocale(LC_ALL, nullptr);
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
    GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed; the comma-locale check cannot run";
  // A C++ locale with decimal comma and grouping by three, under which a plain stream would write
  // 1234.5 as 1.234,5.
  struct Comma : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
  };
  // The C and the C++ locale are separate settings, and this one covers number formatting through
  // streams. The locale object owns the facet made with new and deletes it.
  const std::locale saved_global = std::locale::global(std::locale(std::locale::classic(), new Comma));
  char probe[16];
  // Proves that the C library really writes a comma now; without that, the checks below would pass
  // without testing anything.
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  const std::string c_library_under_locale = probe;

  // The texts are made while both locales are active, but compared only after both have been
  // restored, so a failed comparison does not leave the comma locale to later tests.
  const std::string written[] = {encode_real(1.5, 7), encode_real(12345678.0, 7), encode_real(-1.5e-7, 7),
                                 encode_real(1234.5678, 12)};
  std::locale::global(saved_global);
  std::setlocale(LC_ALL, saved_c_locale.c_str());

  EXPECT_EQ(c_library_under_locale, "1,5") << "the locale did not take effect";
  EXPECT_EQ(written[0], "1.5");
  EXPECT_EQ(written[1], "1.234568D+007");
  EXPECT_EQ(written[2], "-1.5D-007");
  EXPECT_EQ(written[3], "1234.5678");
}

// Items are kept between values for their storage; what an encoder shows
// is only what was given since its last reset.
TEST(vdaNameEncoder, ItemsShowOnlyTheValuesSinceTheReset) {
  // The short name follows a 60-character one in the same place, so a leftover tail or a stale
  // length would show. The later calls then put a long name where a short one was and add a third
  // item beyond the earlier two.
  vdaNameEncoder names;
  utString long_name(std::string(60, 'L')), short_name("S"), other("T2");
  names.encode(long_name);
  names.encode(other);
  names.reset();
  names.encode(short_name);
  ASSERT_EQ(names.num_items(), 1);
  EXPECT_EQ(names.get_string(0), utString("S"));
  names.encode(long_name);
  names.encode(other);
  ASSERT_EQ(names.num_items(), 3);
  EXPECT_EQ(names.get_string(1), long_name);
  EXPECT_EQ(names.get_string(2), utString("T2"));
  names.reset();
  EXPECT_EQ(names.num_items(), 0);
}

TEST(vdaIntEncoder, DecimalDigitsWithoutPadding) {
  vdaIntEncoder encoder;
  // The smallest int has no positive counterpart, so code that negates before taking digits would
  // overflow on it.
  for (int value : {0, -1, 2147483647, std::numeric_limits<int>::min()}) encoder.encode(value);
  ASSERT_EQ(encoder.num_items(), 4);
  EXPECT_EQ(encoder.get_string(0), utString("0"));
  EXPECT_EQ(encoder.get_string(1), utString("-1"));
  EXPECT_EQ(encoder.get_string(2), utString("2147483647"));
  EXPECT_EQ(encoder.get_string(3), utString("-2147483648"));
  encoder.reset();
  EXPECT_EQ(encoder.num_items(), 0);
}

TEST(vdaNameEncoder, NamesPassUnchangedAndEmptyCounts) {
  vdaNameEncoder names;
  utString p1("P1"), empty(""), unset, mixed("Curve 7 a");
  names.encode(p1);
  names.encode(empty);
  // A default-constructed string still adds an item. Were it skipped, the names after it would
  // move to the wrong index.
  names.encode(unset);
  names.encode(mixed);
  ASSERT_EQ(names.num_items(), 4);
  EXPECT_EQ(names.get_string(0), utString("P1"));
  EXPECT_EQ(names.get_string(1), utString(""));
  EXPECT_EQ(names.get_string(2), utString(""));
  EXPECT_EQ(names.get_string(3), utString("Curve 7 a"));

  vdaStrEncoder texts;
  // The explicit length is needed, since building from the literal alone would stop at the zero
  // byte and leave just A.
  const std::string with_zero("A\0B", 3);
  texts.encode(utString(with_zero));
  texts.encode(utString(std::string(100, 'x')));
  EXPECT_EQ(texts.get_string(0).length(), 3);  // nothing cut at a zero byte
  EXPECT_EQ(texts.get_string(1).length(), 100);  // nor at any width
}
