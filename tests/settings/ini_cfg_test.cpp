/*
 * Checks how TInicfg builds its debug switches from JSON text. Inicfg() must hold the defaults.
 * Each known key overrides its default only when its JSON type matches and, for the count, the
 * number is a whole 32-bit integer. Text that is not a single JSON object throws Error.
 * FShowVerifyColor is expected to stay true in every case, even where the JSON sets it false.
 */
#include "settings/IniCfg.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/Error.h"

namespace kestrelo {
namespace {

// These defaults are what the program instance must hold; the cases use designated initialisers to
// override one field, as with testBmpCount -3.
struct Switches {
  bool blackDotPeak = false;
  bool cellRect = false;
  bool splitThread = false;
  bool debugMemo = false;
  std::int32_t testBmpCount = 5;
};

// label is the JSON text, so a failing expectation names the case it came from.
void ExpectSwitches(const TInicfg& ini, const Switches& want, const std::string& label) {
  EXPECT_EQ(ini.FDebugBlackDotCountArrayPeak(), want.blackDotPeak) << label;
  EXPECT_EQ(ini.FDebugCellRect(), want.cellRect) << label;
  EXPECT_TRUE(ini.FShowVerifyColor()) << label;
  EXPECT_EQ(ini.FDebugSplitThread(), want.splitThread) << label;
  EXPECT_EQ(ini.FShowDebugMemo(), want.debugMemo) << label;
  EXPECT_EQ(ini.FTestBmpCount(), want.testBmpCount) << label;
}

TEST(TInicfg, ProgramInstanceHasTheDefaults) { ExpectSwitches(Inicfg(), {}, "Inicfg()"); }

TEST(TInicfg, ReadsKeysAndKeepsDefaultsForMissingOrMistypedOnes) {
  struct Case {
    const char* json;
    Switches want;
  };
  // 2147483647, the largest int32, is taken; one step past either end (2147483648 or -2147483649)
  // keeps the default of 5.
  const Case cases[] = {
      {"", {}},
      {" \n ", {}},
      {"{}", {}},
      {R"({"FDebugBlackDotCountArrayPeak":true,"FDebugCellRect":true,"FShowVerifyColor":false,
           "FDebugSplitThread":true,"FshowDebugMemo":true,"FTestBmpCount":12})",
       {true, true, true, true, 12}},
      {R"({"FTestBmpCount":-3,"FDebugCellRect":false})", {.testBmpCount = -3}},
      // The stored key is "FshowDebugMemo"; the capitalised spelling is another key.
      {R"({"FShowDebugMemo":true})", {}},
      // Wrong types and numbers that are not 32-bit integers keep the default.
      {R"({"FDebugCellRect":1,"FDebugSplitThread":"true","FTestBmpCount":"7"})", {}},
      {R"({"FTestBmpCount":7.5})", {}},
      {R"({"FTestBmpCount":2147483648})", {}},
      {R"({"FTestBmpCount":-2147483649})", {}},
      {R"({"FTestBmpCount":2147483647})", {.testBmpCount = 2147483647}},
      {R"({"FTestBmpCount":null,"Unknown":[1,2]})", {}},
  };
  for (const Case& c : cases) ExpectSwitches(TInicfg(c.json), c.want, c.json);
}

TEST(TInicfg, RejectsTextThatIsNotAJsonObject) {
  // A hundred arrays nested inside each other; this must throw as well rather than be read.
  const std::string deep = std::string(100, '[') + std::string(100, ']');
  for (const char* text : {"{", "not json", "[true]", "5", "{\"FDebugCellRect\":true} x",
                           "{\"FTestBmpCount\": 1e999}", deep.c_str()}) {
    // 1e999 lies beyond the double range and rejects the whole text, unlike 7.5, which only keeps
    // the default.
    EXPECT_THROW(TInicfg{text}, Error) << text;
  }
}

}  // namespace
}  // namespace kestrelo
