// The value decoders: the character states and their notes, the fast mode,
// and the two modes agreeing on every value.
#include "vda/read/vdaDecoder.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "read/read_support.h"

namespace {

using Codes = std::set<int>;

constexpr double inf = std::numeric_limits<double>::infinity();

Codes collect(vdaDecoder& decoder) {
  vdaIOErrorcoDynArr list;
  decoder.collect_errors(list);
  return vdatest::codes(list);
}

// Slow decoding as the engine drives it: both resets, every character, then
// the conversion.
void feed(vdaDecoder& decoder, const std::string& characters) {
  decoder.reset_fast_decode();
  decoder.reset_slow_decode();
  for (char c : characters) {
    int more = 1, used = 0;
    decoder.accept_character(c, more, used);
    EXPECT_EQ(more, 1) << "before decode the decoder takes every character";
    EXPECT_EQ(used, 1);
  }
  decoder.decode();
}

// Fast decoding as the engine starts it.
int fast(vdaDecoder& decoder, const std::string& text) {
  decoder.reset_fast_decode();
  return decoder.decode_fast(text.c_str());
}

bool same_double(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::memcmp(&a, &b, sizeof a) == 0;  // tells -0.0 from 0.0
}

// ---------------------------------------------------------------- slow numbers

TEST(IntDecoderSlow, StatesJoinPartsAndNoteWhatTheyMet) {
  struct Row {
    const char* characters;
    int value;
    Codes codes;
  };
  const Row rows[] = {
      {"5", 5, {vdaIOValuePresent}},
      {"12 3", 123, {vdaIOValuePresent, vdaIOEmbeddedBlank}},
      {"1  2", 12, {vdaIOValuePresent, vdaIOEmbeddedBlank}},
      {"12\n34", 1234, {vdaIOValuePresent, vdaIOSplitValue}},
      {"12\n\n34", 1234, {vdaIOValuePresent, vdaIOSplitValue}},
      {"12\n 34", 1234, {vdaIOValuePresent, vdaIOEmbeddedBlank, vdaIOSplitValue}},
      {"12 \n34", 1234, {vdaIOValuePresent, vdaIOEmbeddedBlank, vdaIOSplitValue}},
      {"12  ", 12, {vdaIOValuePresent}},  // blanks before the delimiter
      {"12\n  ", 12, {vdaIOValuePresent}},
      {"  \n 7", 7, {vdaIOValuePresent}},  // leading blanks and line breaks
      {"12A", 12, {vdaIOValuePresent, vdaIOBadInteger}},
      {"1.5", 1, {vdaIOValuePresent, vdaIOBadInteger}},
      {"A", 0, {vdaIOValuePresent, vdaIOBadInteger}},
      {"-", 0, {vdaIOValuePresent, vdaIOBadInteger}},
      {"-7", -7, {vdaIOValuePresent}},
      {"+7", 7, {vdaIOValuePresent}},
      {"- 7", -7, {vdaIOValuePresent, vdaIOEmbeddedBlank}},
      {"\t7", 7, {vdaIOValuePresent}},  // a tab leading the text of a number is skipped
      {"2147483647", INT_MAX, {vdaIOValuePresent}},
      {"2147483648", INT_MAX, {vdaIOValuePresent}},
      {"-2147483648", INT_MIN, {vdaIOValuePresent}},
      {"99999\n999999999", INT_MAX, {vdaIOValuePresent, vdaIOSplitValue}},
      {"-99999999999999999999", INT_MIN, {vdaIOValuePresent}},
      {"", 0, {}},
      {"   ", 0, {}},
      {"\n \n", 0, {}},
  };
  vdaIntDecoder decoder;
  for (const Row& row : rows) {
    feed(decoder, row.characters);
    EXPECT_EQ(decoder.decoded_value(), row.value) << '"' << row.characters << '"';
    EXPECT_EQ(collect(decoder), row.codes) << '"' << row.characters << '"';
  }
}

TEST(DoubleDecoderSlow, StatesJoinPartsAndReadDExponents) {
  struct Row {
    const char* characters;
    double value;
    Codes codes;
  };
  const Row rows[] = {
      {"1.5d2", 150.0, {vdaIOValuePresent}},
      {"1.5D+03", 1500.0, {vdaIOValuePresent}},
      {"1.5E3", 1500.0, {vdaIOValuePresent}},
      {"1500", 1500.0, {vdaIOValuePresent}},
      {"1.234568D+007", 12345680.0, {vdaIOValuePresent}},
      {"-1.5D-007", -1.5e-7, {vdaIOValuePresent}},
      {"1.D+020", 1e20, {vdaIOValuePresent}},
      {"0.", 0.0, {vdaIOValuePresent}},
      {"-0.", -0.0, {vdaIOValuePresent}},
      {"1. 5", 1.5, {vdaIOValuePresent, vdaIOEmbeddedBlank}},
      {"1.2345\n678D+003", 1234.5678, {vdaIOValuePresent, vdaIOSplitValue}},
      {"1.5D\n 2", 150.0, {vdaIOValuePresent, vdaIOEmbeddedBlank, vdaIOSplitValue}},
      {"1.5  ", 1.5, {vdaIOValuePresent}},
      {"2.5D", 2.5, {vdaIOValuePresent}},  // a letter without digits: exponent 0
      {"2.5D+", 2.5, {vdaIOValuePresent}},
      {"1.2.3", 1.2, {vdaIOValuePresent, vdaIOBadReal}},
      {"1.5X", 1.5, {vdaIOValuePresent, vdaIOBadReal}},
      {"X", 0.0, {vdaIOValuePresent, vdaIOBadReal}},
      {"1.D2000000000", inf, {vdaIOValuePresent, vdaIORealOverflow}},
      {"1.D-2147483648", 0.0, {vdaIOValuePresent, vdaIORealUnderflow}},
      {"-1.D99999999999999999999", -inf, {vdaIOValuePresent, vdaIORealOverflow}},
      {"", 0.0, {}},
      {" \n ", 0.0, {}},
  };
  vdaDoubleDecoder decoder;
  for (const Row& row : rows) {
    feed(decoder, row.characters);
    EXPECT_TRUE(same_double(decoder.decoded_value(), row.value))
        << '"' << row.characters << "\" gave " << decoder.decoded_value();
    EXPECT_EQ(collect(decoder), row.codes) << '"' << row.characters << '"';
  }
}

// ---------------------------------------------------------------- slow texts

TEST(TextDecoders, LeadingBlanksSkippedLineBreaksDroppedNamesTrimmed) {
  struct Row {
    const char* characters;
    const char* name;  // vdaNameDecoder
    const char* text;  // vdaStrDecoder
    bool present;
  };
  const Row rows[] = {
      {"  P1  ", "P1", "P1  ", true},
      {"P\n1", "P1", "P1", true},
      {"MY NAME ", "MY NAME", "MY NAME ", true},
      {" AB ", "AB", "AB ", true},
      {"\n  \nX", "X", "X", true},
      {"A\tB", "A\tB", "A\tB", true},  // a tab is an ordinary character
      {"\t", "\t", "\t", true},
      {"", "", "", false},
      {"  \n  ", "", "", false},
  };
  vdaNameDecoder name;
  vdaStrDecoder text;
  for (const Row& row : rows) {
    feed(name, row.characters);
    feed(text, row.characters);
    EXPECT_EQ(name.decoded_value().str(), row.name) << '"' << row.characters << '"';
    EXPECT_EQ(text.decoded_value().str(), row.text) << '"' << row.characters << '"';
    const Codes expected = row.present ? Codes({vdaIOValuePresent}) : Codes();
    EXPECT_EQ(collect(name), expected) << '"' << row.characters << '"';
    EXPECT_EQ(collect(text), expected) << '"' << row.characters << '"';
  }
}

// A run without line feeds or zero characters, taken in one step, gives what
// feeding it character by character gives: the text, trimmed or not, its
// validity, the notes, and a decoder that then ignores further characters.
TEST(TextDecoders, RunInOneStepAsCharacterByCharacter) {
  const std::string long_run(70, 'N');
  const char* const runs[] = {"P1", "  P1  ", "MY NAME ", "A\tB", "\t", "", "   ", "=", "S1234567890123456789"};
  for (const std::string run : {std::string(runs[0]), std::string(runs[1]), std::string(runs[2]), std::string(runs[3]),
                                std::string(runs[4]), std::string(runs[5]), std::string(runs[6]), std::string(runs[7]),
                                std::string(runs[8]), long_run}) {
    vdaNameDecoder by_character, by_run;
    vdaStrDecoder text_by_character, text_by_run;
    for (int twice = 0; twice < 2; ++twice) {  // the second time on storage left by the first
      feed(by_character, run);
      feed(text_by_character, run);
      by_run.reset_fast_decode();
      by_run.decode_run(run.data(), static_cast<int>(run.size()));
      text_by_run.reset_fast_decode();
      text_by_run.decode_run(run.data(), static_cast<int>(run.size()));
      EXPECT_EQ(by_run.decoded_value(), by_character.decoded_value()) << '"' << run << '"';
      EXPECT_EQ(by_run.decoded_value().invalid(), by_character.decoded_value().invalid()) << '"' << run << '"';
      EXPECT_EQ(text_by_run.decoded_value(), text_by_character.decoded_value()) << '"' << run << '"';
      EXPECT_EQ(collect(by_run), collect(by_character)) << '"' << run << '"';
      EXPECT_EQ(collect(text_by_run), collect(text_by_character)) << '"' << run << '"';
      int more = 1, used = 0;
      by_run.accept_character('X', more, used);
      EXPECT_EQ(more, 0) << "after the conversion the decoder takes nothing more";
      EXPECT_EQ(by_run.decoded_value(), by_character.decoded_value());
    }
  }
}

// ---------------------------------------------------------------- after decode

TEST(Decoders, AfterDecodeNothingChangesUntilTheNextReset) {
  vdaIntDecoder integer;
  vdaDoubleDecoder real;
  vdaNameDecoder name;
  vdaStrDecoder text;
  feed(integer, "12");
  feed(real, "1.5");
  feed(name, "P1");
  feed(text, "AB");
  for (vdaDecoder* decoder : {static_cast<vdaDecoder*>(&integer), static_cast<vdaDecoder*>(&real),
                              static_cast<vdaDecoder*>(&name), static_cast<vdaDecoder*>(&text)}) {
    collect(*decoder);
    for (char c : std::string("3 \nX")) {
      int more = 1, used = 0;
      decoder->accept_character(c, more, used);
      EXPECT_EQ(more, 0);
      EXPECT_EQ(used, 1);
    }
    decoder->decode();
    EXPECT_EQ(collect(*decoder), Codes()) << "nothing is noted after the conversion";
  }
  EXPECT_EQ(integer.decoded_value(), 12);
  EXPECT_EQ(real.decoded_value(), 1.5);
  EXPECT_EQ(name.decoded_value().str(), "P1");
  EXPECT_EQ(text.decoded_value().str(), "AB");

  // A fast decode freezes as well.
  EXPECT_EQ(fast(integer, "7,"), 1);
  int more = 1, used = 0;
  integer.accept_character('8', more, used);
  integer.decode();
  EXPECT_EQ(more, 0);
  EXPECT_EQ(integer.decoded_value(), 7);
}

TEST(Decoders, ResetsEmptyValueBufferAndNotes) {
  vdaIntDecoder integer;
  feed(integer, "1 2A");
  integer.reset_fast_decode();
  EXPECT_EQ(integer.decoded_value(), 0);
  EXPECT_EQ(collect(integer), Codes()) << "an earlier value's notes are not this value's";
  feed(integer, "34");
  EXPECT_EQ(integer.decoded_value(), 34) << "the buffer starts empty";

  vdaNameDecoder name;
  feed(name, "OLD");
  name.reset_slow_decode();
  name.decode();
  EXPECT_EQ(name.decoded_value().str(), "");
  EXPECT_EQ(collect(name), Codes());
}

// ---------------------------------------------------------------- fast mode

TEST(DecodersFast, ConsumeTheNumberAndNoteItsPresence) {
  struct Row {
    const char* text;
    double value;
    int used;
  };
  // The decoders do not look past what they consumed: that is the engine's test.
  const Row reals[] = {
      {"1.5,", 1.5, 3},
      {"1.5D2,", 150.0, 5},
      {"2.5D,", 2.5, 4},  // the bare letter is consumed with an exponent of 0
      {"2.5d", 2.5, 4},
      {"1.5d3,", 1500.0, 5},
      {"1.5E3,", 1500.0, 5},
      {"100,", 100.0, 3},
      {"1.234568D+007,", 12345680.0, 13},
      {"-1.5D-007,", -1.5e-7, 9},
      {"1.D2000000000,", inf, 13},
      {"1.D-2147483648,", 0.0, 14},
      {"1.5 ,", 1.5, 3},
      {"1.2.3,", 1.2, 3},
      // The letter after a whole exponent is consumed as after the mantissa.
      {"1.5D12D,", 1.5e12, 7},
      {"-0.000293263295603,", -0.000293263295603, 18},
      {"9007199254740993,", 9007199254740992.0, 16},  // past 2^53: rounded as from_chars rounds it
      {",", 0.0, 0},
      {"", 0.0, 0},
      {"X,", 0.0, 0},
  };
  vdaDoubleDecoder real;
  for (const Row& row : reals) {
    EXPECT_EQ(fast(real, row.text), row.used) << '"' << row.text << '"';
    EXPECT_TRUE(same_double(real.decoded_value(), row.value)) << '"' << row.text << "\" gave " << real.decoded_value();
    // Out of range, the value is what the number reads as, and is noted.
    Codes expected = row.used > 0 ? Codes({vdaIOValuePresent}) : Codes();
    if (row.used > 0 && std::isinf(row.value)) expected.insert(vdaIORealOverflow);
    if (std::string(row.text) == "1.D-2147483648,") expected.insert(vdaIORealUnderflow);
    EXPECT_EQ(collect(real), expected) << '"' << row.text << '"';
  }

  struct IntRow {
    const char* text;
    int value;
    int used;
  };
  const IntRow integers[] = {
      {"5,", 5, 1},        {"-12,", -12, 3},  {"+7,", 7, 2},           {"12A,", 12, 2},
      {"1.5,", 1, 1},      {",", 0, 0},       {"", 0, 0},              {"-,", 0, 0},
      {"99999999999,", INT_MAX, 11},          {"-99999999999,", INT_MIN, 12},
  };
  vdaIntDecoder integer;
  for (const IntRow& row : integers) {
    EXPECT_EQ(fast(integer, row.text), row.used) << '"' << row.text << '"';
    EXPECT_EQ(integer.decoded_value(), row.value) << '"' << row.text << '"';
    EXPECT_EQ(collect(integer), row.used > 0 ? Codes({vdaIOValuePresent}) : Codes()) << '"' << row.text << '"';
  }

  vdaStrDecoder text;
  EXPECT_EQ(fast(text, " AB  "), 5);
  EXPECT_EQ(text.decoded_value().str(), " AB  ") << "fixed-width text is taken as it stands";
  EXPECT_EQ(collect(text), Codes({vdaIOValuePresent}));
  EXPECT_EQ(fast(text, ""), 0);
  EXPECT_EQ(collect(text), Codes());

  vdaNameDecoder name;
  EXPECT_EQ(name.fast_decode_avail(), 0);
  EXPECT_EQ(integer.fast_decode_avail(), 1);
  EXPECT_EQ(real.fast_decode_avail(), 1);
  EXPECT_EQ(text.fast_decode_avail(), 1);
  feed(name, "KEEP");
  EXPECT_EQ(name.decode_fast("P1,"), 0);
  EXPECT_EQ(name.decoded_value().str(), "KEEP") << "no fast mode: nothing changes";
}

// "Value present" is a note like any other: held once, whether the list is
// fresh, emptied by a reset, or still holding it from a value read without
// a reset in between.
TEST(DecodersFast, ValuePresentIsNotedOnce) {
  vdaDoubleDecoder real;
  EXPECT_EQ(real.decode_fast("1.5,"), 3);  // never reset: the list has no room yet
  EXPECT_EQ(real.noted().size(), 1);
  EXPECT_EQ(real.decode_fast("2.5,"), 3);  // no reset: the note is there already
  EXPECT_EQ(real.noted().size(), 1);
  real.reset_fast_decode();
  EXPECT_EQ(real.decode_fast("3.5,"), 3);
  ASSERT_EQ(real.noted().size(), 1);
  EXPECT_EQ(real.noted()[0].error_type(), vdaIOValuePresent);
  real.reset_fast_decode();
  EXPECT_EQ(real.decode_fast(","), 0);
  EXPECT_EQ(real.noted().size(), 0);
}

// "Value present" stands in the list where it was noted, among the other
// codes, whichever mode noted it and however often the list is looked at;
// the stream's two quick questions agree with the list.
TEST(DecodersFast, ValuePresentKeepsItsPlaceAmongTheCodes) {
  using Order = std::vector<int>;
  auto order = [](const vdaIOErrorcoDynArr& list) {
    Order codes;
    for (const vdaIOError& error : list) codes.push_back(error.error_type());
    return codes;
  };
  struct Row {
    const char* text;
    bool slow;
    Order expected;
  };
  const Row rows[] = {
      {"1.5,", false, {vdaIOValuePresent}},
      // The fast mode converts first and notes the value's presence after.
      {"1.D400,", false, {vdaIORealOverflow, vdaIOValuePresent}},
      {"1.D-400,", false, {vdaIORealUnderflow, vdaIOValuePresent}},
      {",", false, {}},
      // The slow mode notes it at the value's first character.
      {"1.D400", true, {vdaIOValuePresent, vdaIORealOverflow}},
      {"1 .5", true, {vdaIOValuePresent, vdaIOEmbeddedBlank}},
      {"1.5\n 2", true, {vdaIOValuePresent, vdaIOEmbeddedBlank, vdaIOSplitValue}},
      {"1.5A", true, {vdaIOValuePresent, vdaIOBadReal}},
      {"  ", true, {}},
  };
  for (const Row& row : rows) {
    vdaDoubleDecoder real;
    if (row.slow)
      feed(real, row.text);
    else
      fast(real, row.text);
    const bool first = !row.expected.empty() && row.expected[0] == vdaIOValuePresent;
    const bool problem = row.expected.size() > 1 || (row.expected.size() == 1 && !first);
    EXPECT_EQ(real.presence_noted_first(), first ? 1 : 0) << '"' << row.text << '"';
    EXPECT_EQ(real.problem_noted(), problem ? 1 : 0) << '"' << row.text << '"';
    EXPECT_EQ(order(real.noted()), row.expected) << '"' << row.text << '"';
    EXPECT_EQ(order(real.noted()), row.expected) << '"' << row.text << "\" looked at again";
    EXPECT_EQ(real.presence_noted_first(), first ? 1 : 0) << '"' << row.text << "\" once listed";
    EXPECT_EQ(real.problem_noted(), problem ? 1 : 0) << '"' << row.text << "\" once listed";
    vdaIOErrorcoDynArr collected;
    real.collect_errors(collected);
    EXPECT_EQ(order(collected), row.expected) << '"' << row.text << "\" collected";
    EXPECT_TRUE(real.noted().empty()) << '"' << row.text << "\" collected";
  }
  // Collected without a look first: the note still comes in its place.
  vdaDoubleDecoder real;
  fast(real, "1.D400,");
  vdaIOErrorcoDynArr collected;
  real.collect_errors(collected);
  EXPECT_EQ(order(collected), Order({vdaIORealOverflow, vdaIOValuePresent}));
  real.collect_errors(collected);
  EXPECT_EQ(order(collected), Order({vdaIORealOverflow, vdaIOValuePresent})) << "collected once";
}

// With its end given, the fast mode reads what it reads from a copy of the
// text cut there, and never looks past a zero character inside the range.
TEST(DecodersFast, TextEndGivenOrMeasuredReadAlike) {
  const char* const texts[] = {"1.5D3,", "2.5D,", "-12.25,", "1.234567890123456789,", "7.,", "0x1p3,", "1e5 ,", ","};
  for (const char* text : texts) {
    const std::size_t n = std::strlen(text);
    for (std::size_t cut = 0; cut <= n; ++cut) {
      const std::string copy(text, cut);
      vdaDoubleDecoder measured, given;
      measured.reset_fast_decode();
      given.reset_fast_decode();
      EXPECT_EQ(given.decode_fast_within(text, text + cut), measured.decode_fast(copy.c_str())) << text << " cut at " << cut;
      EXPECT_TRUE(same_double(given.decoded_value(), measured.decoded_value())) << text << " cut at " << cut;
    }
  }
  const char with_zero[] = {'1', '.', '5', '\0', '7', '5', ','};
  vdaDoubleDecoder real;
  real.reset_fast_decode();
  EXPECT_EQ(real.decode_fast_within(with_zero, with_zero + sizeof with_zero), 3);
  EXPECT_EQ(real.decoded_value(), 1.5);
}

// The two modes must give the same double for the same text, bit for bit:
// the fast mode for a value followed at once by its delimiter, the slow one
// for the same value followed by a blank.
TEST(DecodersFast, FastAndSlowGiveTheSameDouble) {
  const char* const texts[] = {
      "1.234568D+007", "1.5D2",       "2.5D",        "1.5d3",       "1.5E3",         "100",
      "100.",          "-0.",         ".5",          "0.1",         "1.D+020",       "-1.5D-007",
      "1.D2000000000", "1.D-2147483648", "1D-320",   "4.9D-324",    "1.7976931348623157D+308",
      "2.2250738585072014D-308",       "0.30000000000000004", "123456789012345678901234567890",
      "9007199254740993", "1.00000000000000011102230246251565404236316680908203125",
  };
  vdaDoubleDecoder fast_decoder, slow_decoder;
  for (const char* text : texts) {
    const std::string delimited = std::string(text) + ",";
    EXPECT_EQ(fast(fast_decoder, delimited), static_cast<int>(std::strlen(text))) << text;
    feed(slow_decoder, std::string(text) + " ");
    EXPECT_TRUE(same_double(fast_decoder.decoded_value(), slow_decoder.decoded_value()))
        << text << ": fast " << fast_decoder.decoded_value() << ", slow " << slow_decoder.decoded_value();
  }

  // The writer's own form, "%.*G" with "D" and three exponent digits, over
  // random values and precisions: both modes give what strtod gives for the
  // "E" form.
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
  std::uniform_int_distribution<int> exponent(-300, 300);
  std::uniform_int_distribution<int> precision(1, 17);
  for (int i = 0; i < 5000; ++i) {
    const double value = mantissa(random) * std::pow(10.0, exponent(random));
    char e_form[64];
    std::snprintf(e_form, sizeof e_form, "%.*E", precision(random), value);
    std::string d_form = e_form;
    const std::size_t letter = d_form.find('E');
    d_form[letter] = 'D';
    if (d_form.size() - letter == 4) d_form.insert(letter + 2, "0");  // at least three exponent digits
    const double expected = std::strtod(e_form, nullptr);  // the tests run in the "C" locale
    fast(fast_decoder, d_form + ",");
    feed(slow_decoder, d_form);
    ASSERT_TRUE(same_double(fast_decoder.decoded_value(), expected)) << d_form;
    ASSERT_TRUE(same_double(slow_decoder.decoded_value(), expected)) << d_form;
  }
}

// ---------------------------------------------------------------- limits

// A value longer than a decoder holds is delivered as the empty value and
// noted; it is never cut to a different number or name.
TEST(Decoders, ValueTooLongToHoldIsLostNotShortened) {
  const std::string digits = "1" + std::string(vdaDecoder::max_value_length + 10, '0');

  vdaIntDecoder integer;
  feed(integer, digits);
  EXPECT_EQ(integer.decoded_value(), 0);
  EXPECT_EQ(collect(integer), Codes({vdaIOValuePresent, vdaIOValueLost}));

  vdaDoubleDecoder real;
  feed(real, "0." + digits);
  EXPECT_EQ(real.decoded_value(), 0.0);
  EXPECT_EQ(collect(real), Codes({vdaIOValuePresent, vdaIOValueLost}));
  feed(real, digits + "D-99999");
  EXPECT_EQ(real.decoded_value(), 0.0);
  EXPECT_EQ(collect(real), Codes({vdaIOValuePresent, vdaIOValueLost}));

  vdaNameDecoder name;
  feed(name, std::string(vdaDecoder::max_value_length + 10, 'N'));
  EXPECT_EQ(name.decoded_value().str(), "");
  EXPECT_EQ(collect(name), Codes({vdaIOValuePresent, vdaIOValueLost}));

  // Long values below the limit are kept whole, and the next value after a
  // lost one starts afresh.
  feed(integer, std::string(vdaDecoder::max_value_length - 10, '0') + "42");
  EXPECT_EQ(integer.decoded_value(), 42);
  EXPECT_EQ(collect(integer), Codes({vdaIOValuePresent}));
  feed(name, std::string(vdaDecoder::max_value_length - 10, 'N'));
  EXPECT_EQ(name.decoded_value().length(), vdaDecoder::max_value_length - 10);
}

}  // namespace
