/*
 * Tests for kovo::Result: implicit construction from values and errors, conversion of an error
 * into another Result's error type through Err, Err marking the error side when both types are the
 * same, and default construction. half and halves form a two-step pipeline in which the second
 * function forwards either step's NarrowError as a WideError.
 */
#include "common/result/result.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct NarrowError {
  int code;
};
struct WideError {
  // Result's Err<F> constructor calls this explicit constructor; the text records the code, which
  // the test checks as "narrow 5".
  explicit WideError(NarrowError e) : code(e.code), text("narrow " + std::to_string(e.code)) {}
  WideError(std::string t) : code(0), text(std::move(t)) {}
  int code;
  std::string text;
};

// Odd inputs return a NarrowError and even ones return half the value; both convert implicitly
// because int and NarrowError differ.
kovo::Result<int, NarrowError> half(int v) {
  if (v % 2 != 0) return NarrowError{v};
  return v / 2;
}

kovo::Result<std::vector<int>, WideError> halves(int a, int b) {
  auto x = half(a);
  if (!x) return x.take_error();  // NarrowError into WideError, explicitly
  auto y = half(b);
  if (!y) return kovo::Err<NarrowError>{y.error()};
  return std::vector<int>{*x, *y};
}

TEST(Result, HoldsTheValueOrTheError) {
  auto ok = half(8);
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(*ok, 4);
  auto bad = half(3);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code, 3);
}

TEST(Result, ErrorsConvertIntoAnotherResultsErrorType) {
  auto both = halves(4, 6);
  ASSERT_TRUE(both);
  EXPECT_EQ(*both, (std::vector<int>{2, 3}));
  auto first = halves(5, 6);
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().code, 5);
  EXPECT_EQ(first.error().text, "narrow 5");
  auto second = halves(4, 7);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().code, 7);
}

TEST(Result, ErrSaysWhichSideWhereTheValueCouldTakeItToo) {
  kovo::Result<std::string, std::string> value = std::string("v");
  // With std::string on both sides the plain error constructor is disabled, so a bare string is a
  // value and only Err makes it an error.
  kovo::Result<std::string, std::string> error = kovo::Err<std::string>{"e"};
  EXPECT_TRUE(value.ok());
  ASSERT_FALSE(error.ok());
  EXPECT_EQ(error.error(), "e");
}

TEST(Result, DefaultHoldsAValueInitialisedValue) {
  kovo::Result<int, NarrowError> number;
  ASSERT_TRUE(number.ok());
  EXPECT_EQ(*number, 0);
  kovo::Result<std::vector<int>, std::string> list;
  ASSERT_TRUE(list.ok());
  EXPECT_TRUE(list->empty());
  // WideError has no default constructor, so Result's requires clause removes the default
  // constructor.
  static_assert(!std::is_default_constructible_v<kovo::Result<WideError, NarrowError>>);
}

}  // namespace
