/*
 * Tests four independent helpers: a text comparison that ignores ASCII case, a UTF-8 check, a
 * guard that runs a function when its scope ends, and one that puts a variable's old value back.
 * Tables of cases drive the two text checks. The guards are tried in inner scopes left normally
 * and by exception, with a counter or the variable itself showing what ran.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "rtl/ScopeGuard.h"
#include "rtl/SysUtils.h"

namespace {

TEST(SameText, FoldsAsciiLettersOnly) {
  struct TCase {
    const char* A;
    const char* B;
    bool Same;
  };
  // '@' is 0x40 and '`' is 0x60, the same distance of 0x20 as between 'A' and 'a'. Folding that
  // bit without checking for a letter would call them equal.
  for (const TCase& c : {TCase{"object", "OBJECT", true}, TCase{"clBtnFace", "CLBTNFACE", true}, TCase{"", "", true},
                         TCase{"end", "ends", false}, TCase{"end", "enD", true},
                         // '@' and '`' differ in the case bit but are no letters; nor are '[' and '{'.
                         TCase{"@", "`", false}, TCase{"[", "{", false},
                         // Bytes of other scripts are compared as they are, in every locale.
                         TCase{"\xC3\xA4", "\xC3\x84", false}, TCase{"\xE4", "\xC4", false}}) {
    EXPECT_EQ(SameText(c.A, c.B), c.Same) << c.A << " / " << c.B;
    // The answer must not depend on which text comes first.
    EXPECT_EQ(SameText(c.B, c.A), c.Same) << c.B << " / " << c.A;
  }
}

TEST(IsValidUtf8, AcceptsWellFormedTextAndRefusesEveryMalformedKind) {
  // Several of these sit on a limit: F4 8F BF BF is U+10FFFF, the highest code point, and ED 9F BF
  // and EE 80 80 are U+D7FF and U+E000, the neighbours of the surrogate range.
  for (const char* good : {"", "plain", "Gr\303\274\303\237e", "\xEF\xBF\xBD", "\xE2\x82\xAC", "\xF0\x9D\x84\x9E",
                           "\xF4\x8F\xBF\xBF", "\xED\x9F\xBF", "\xEE\x80\x80"})
    EXPECT_TRUE(IsValidUtf8(good)) << good;
  // Overlong forms spell a value that fits fewer bytes: C1 BF would be 0x7F, E0 9F BF 0x7FF and F0
  // 8F BF BF 0xFFFF. F4 90 80 80 would be 0x110000, one past the end.
  for (const char* bad : {"\x80",                                          // continuation byte without a lead
                          "\xC3",                                          // truncated
                          "\xE2\x82",                                      // truncated
                          "\xC3\x28",                                      // lead followed by a non-continuation
                          "\xE2\x28\xA1",                                  // second continuation missing
                          "\xC0\x80", "\xC1\xBF",                          // overlong two-byte forms
                          "\xE0\x80\x80", "\xE0\x9F\xBF",                  // overlong three-byte forms
                          "\xF0\x8F\xBF\xBF",                              // overlong four-byte form
                          "\xED\xA0\x80", "\xED\xBF\xBF",                  // surrogates
                          "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xFF",  // past U+10FFFF, never a lead
                          "Gr\374\337e"})                                  // Latin-1
    EXPECT_FALSE(IsValidUtf8(bad)) << bad;
}

TEST(ScopeGuard, RunsOnEveryExitUnlessDismissed) {
  int runs = 0;
  {
    const TScopeGuard guard([&] { ++runs; });
  }
  EXPECT_EQ(runs, 1);
  try {
    // Unwinding destroys the guard before the handler is entered, so the count is already 2 there.
    const TScopeGuard guard([&] { ++runs; });
    throw std::runtime_error("leaving by exception");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(runs, 2);
  {
    TScopeGuard guard([&] { ++runs; });
    // Once dismissed, the guard leaves the count at 2.
    guard.Dismiss();
  }
  EXPECT_EQ(runs, 2);
}

TEST(ValueRollback, GivesBackThePreviousValueNestedAndOnThrow) {
  int depth = 0;
  {
    // Remembers 0 and sets 1 until the scope ends.
    const TValueRollback outer(depth, depth + 1);
    EXPECT_EQ(depth, 1);
    try {
      // Remembers 1, the value at this moment, so the throw brings depth back to 1 and not to 0.
      const TValueRollback inner(depth, depth + 1);
      EXPECT_EQ(depth, 2);
      throw std::runtime_error("leaving by exception");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(depth, 1);
  }
  EXPECT_EQ(depth, 0);
  std::string owner = "previous";
  {
    // The same with a class type in place of an int.
    const TValueRollback scope(owner, std::string("current"));
    EXPECT_EQ(owner, "current");
  }
  EXPECT_EQ(owner, "previous");
}

}  // namespace
