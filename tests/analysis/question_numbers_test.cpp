/*
 * Tests the question-number tools: the lists of source groups and destinations, the anchor number
 * and label picture chosen for each card family, and an editor that previews a red frame where a
 * label goes and pastes the label on apply. The editor keeps its current picture in a cache file.
 * The editor tests need either the built card set under KESTRELO_PROGRAM_DIR or a card written
 * into a temporary program folder. Each Dialog gives its editor its own cache folder and a
 * scripted prompt that records what it is asked to show.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "analysis/QuestionNumbers.h"
#include "imaging/BmpFile.h"
#include "tests/common/ScriptedPrompt.h"
#include "tests/common/TempFolder.h"

namespace kestrelo {
namespace {

namespace fs = std::filesystem;

// Builds the path from the string's bytes taken as UTF-8, so non-ASCII file names come out the
// same whatever the locale.
fs::path U8(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }
const fs::path kProgram(KESTRELO_PROGRAM_DIR);

// For 45 questions there are nine source groups of five, from 1到5 to 41到45. The destinations start
// with 判断题 and run on to 71到75, 16 entries in all. For 80 questions both lists end at 76到80, which
// gives 17 destinations.
TEST(QuestionNumbers, ListsOfGroupsAndLabels) {
  const QuestionNoLists l45 = FillQuestionNoLists(45);
  ASSERT_EQ(l45.Source.size(), 9u);
  EXPECT_EQ(l45.Source.front(), "1到5");
  EXPECT_EQ(l45.Source.back(), "41到45");
  ASSERT_EQ(l45.Destination.size(), 16u);
  EXPECT_EQ(l45.Destination.front(), "判断题");
  EXPECT_EQ(l45.Destination.back(), "71到75");
  const QuestionNoLists l80 = FillQuestionNoLists(80);
  EXPECT_EQ(l80.Source.back(), "76到80");
  ASSERT_EQ(l80.Destination.size(), 17u);
  EXPECT_EQ(l80.Destination.back(), "76到80");
}

// Each row gives a family, a source and a destination with the expected anchor number and label
// file; the label is looked up under P/PaperTemplate/PaperNo. Family B going to 判断题 from 6到10 gets
// B判断.bmp, while from 1到5 or 11到15 it gets 判断.bmp, so the label depends on the source group as
// well.
TEST(QuestionNumbers, AnchorsAndLabelsOfBothFamilies) {
  const struct {
    char family;
    const char* source;
    const char* destination;
    int anchor;
    const char* label;
  } cases[] = {
      {'A', "6到10", "11到15", 4, "11_15.bmp"}, {'A', "6到10", "判断题", 3, "判断.bmp"},
      {'A', "1到5", "判断题", 1, "判断.bmp"},   {'B', "6到10", "判断题", 3, "B判断.bmp"},
      {'B', "6到10", "21到25", 3, "21_25.bmp"}, {'B', "1到5", "判断题", 1, "判断.bmp"},
      {'B', "1到5", "1到5", 2, "1_5.bmp"},      {'B', "11到15", "判断题", 4, "判断.bmp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(1, c.family) + c.source + c.destination);
    EXPECT_EQ(AnchorNumber(c.family, c.source, c.destination), c.anchor);
    EXPECT_EQ(LabelPicturePath("P", c.family, c.source, c.destination),
              fs::path("P") / "PaperTemplate" / "PaperNo" / U8(c.label));
  }
  // A name starting with C gives family 0, and family 0 has no anchor at all.
  EXPECT_EQ(CardFamily("A类-标准45题卡(荐)"), 'A');
  EXPECT_EQ(CardFamily("C类-定制"), 0);
  EXPECT_FALSE(AnchorNumber(0, "1到5", "判断题"));
}

// Members are built in declaration order, so cache and prompt exist before the editor's
// constructor takes the cache file path and the prompt. Declaring editor above them would hand it
// unbuilt objects.
struct Dialog {
  explicit Dialog(const std::string& card, fs::path program = kProgram)
      : editor(std::move(program), card, cache / "cache.bmp", prompt) {
    editor.Start();
  }
  TempFolder cache;
  ScriptedPrompt prompt;
  QuestionNumberEditor editor;
};

// Compares only the first three bytes of each pixel, with the label's top-left placed at at. The
// caller must keep the label inside the card.
bool SameBlock(const Picture& card, const Picture& label, TPoint at) {
  for (int y = 0; y < label.Height(); ++y) {
    for (int x = 0; x < label.Width(); ++x) {
      if (std::memcmp(card.Pixel(at.X + x, at.Y + y), label.Pixel(x, y), 3) != 0) return false;
    }
  }
  return true;
}

// Counts pixels whose bytes are 0, 0, 255. Bytes run blue, green, red, so these are pure red
// pixels, the colour the previews frame in.
int RedCount(const Picture& p) {
  int n = 0;
  for (int y = 0; y < p.Height(); ++y) {
    for (int x = 0; x < p.Width(); ++x) {
      const std::uint8_t* px = p.Pixel(x, y);
      n += px[0] == 0 && px[1] == 0 && px[2] == 255;
    }
  }
  return n;
}

TEST(QuestionNumbers, PreviewFramesTheLabelPlaceAndApplyPastesTheLabelOnBothFamilies) {
  for (const char* card : {"A类-标准45题卡(荐)", "B类-标准80题卡"}) {
    SCOPED_TRACE(card);
    const fs::path file = kProgram / "PaperTemplate" / U8(std::string(card) + ".PaperCard");
    if (!fs::exists(file)) GTEST_SKIP() << "the card set is not built";
    Dialog d(card);
    const Picture clean = d.editor.Reset();
    // The editor's starting picture has no red pixels even though the card file carries red
    // anchors, which is why the anchor is searched in the file read separately.
    ASSERT_EQ(RedCount(clean), 0);
    const Picture original = ReadBmp(file);
    // The label for 6到10 to 21到25 is expected with its top-left on the red pixel of that anchor
    // number in the card file.
    const TPoint anchor = *FindRedPixel(original, *AnchorNumber(card[0], "6到10", "21到25"));

    // Two previews in a row leave only the second frame, and the cache
    // keeps the picture without any frame.
    Picture shown = clean.Clone();
    ASSERT_TRUE(d.editor.Preview(shown, "1到5", "判断题"));
    EXPECT_GT(RedCount(shown), 0);
    ASSERT_TRUE(d.editor.Preview(shown, "6到10", "21到25"));
    // Two pixels in from the anchor lies the preview frame, drawn in pure red.
    EXPECT_EQ(shown.Pixel(anchor.X + 2, anchor.Y + 2)[2], 255);
    EXPECT_EQ(shown.Pixel(anchor.X + 2, anchor.Y + 2)[0], 0);
    EXPECT_EQ(ReadBmp(d.editor.CacheFile()), clean);
    Dialog once(card);
    Picture alone = clean.Clone();
    ASSERT_TRUE(once.editor.Preview(alone, "6到10", "21到25"));
    // A fresh editor given only the second preview ends with the same picture, so nothing of the
    // first frame was left behind.
    EXPECT_EQ(shown, alone);

    ASSERT_TRUE(d.editor.Apply(shown, "6到10", "21到25"));
    EXPECT_EQ(RedCount(shown), 0);
    const Picture label = ReadBmp(kProgram / "PaperTemplate" / "PaperNo" / "21_25.bmp");
    EXPECT_TRUE(SameBlock(shown, label, anchor));
    // Apply removes the frame, pastes the 21_25 label at the anchor and stores that result as the
    // cache.
    EXPECT_EQ(ReadBmp(d.editor.CacheFile()), shown);

    // The next preview starts from the applied state.
    ASSERT_TRUE(d.editor.Preview(shown, "1到5", "判断题"));
    EXPECT_TRUE(SameBlock(shown, label, anchor));
    // None of these steps put a message to the prompt.
    EXPECT_TRUE(d.prompt.Asked.empty());

    // Reset drops what was applied.
    const Picture reset = d.editor.Reset();
    // Reset deletes the cache file as well as returning the picture without the pasted label.
    EXPECT_FALSE(fs::exists(d.editor.CacheFile()));
    EXPECT_FALSE(SameBlock(reset, label, anchor));
  }
}

// The 40 by 30 card has one red pixel, at (5, 5). Family A going from 6到10 needs anchor 3 and
// fails with 错误！, family C has no anchors, and a missing source or destination gives 未选择！. Each
// refusal shows one message, leaves the picture unchanged and writes no cache.
TEST(QuestionNumbers, RefusalsChangeNothing) {
  TempFolder program;
  fs::create_directories(program / "PaperTemplate" / "PaperNo");
  Picture card(40, 30);
  card.Pixel(5, 5)[0] = 0;
  card.Pixel(5, 5)[1] = 0;  // one pure red pixel: too few for group 2
  WriteBmp(card, program / "PaperTemplate" / U8("A类-小卡.PaperCard"));
  WriteBmp(card, program / "PaperTemplate" / U8("C类-小卡.PaperCard"));
  WriteBmp(Picture(4, 4), program / "PaperTemplate" / "PaperNo" / "1_5.bmp");

  const struct {
    const char* card;
    const char* source;
    const char* destination;
    const char* says;
  } cases[] = {
      {"A类-小卡", "6到10", "1到5", "错误！"},
      {"C类-小卡", "1到5", "1到5", "错误！"},
      {"A类-小卡", nullptr, "1到5", "未选择！"},
      {"A类-小卡", "1到5", nullptr, "未选择！"},
  };
  for (const auto& c : cases) {
    Dialog d(c.card, program.Path());
    Picture shown = card.Clone();
    // A null entry stands for nothing selected.
    const auto opt = [](const char* s) { return s ? std::optional<std::string>(s) : std::nullopt; };
    EXPECT_FALSE(d.editor.Apply(shown, opt(c.source), opt(c.destination)));
    ASSERT_EQ(d.prompt.Asked.size(), 1u) << c.card;
    EXPECT_EQ(d.prompt.Asked[0].Text, c.says);
    EXPECT_EQ(shown, card);
    EXPECT_FALSE(fs::exists(d.editor.CacheFile()));
  }
  // A missing label picture is reported, not a crash.
  Dialog d("A类-小卡", program.Path());
  Picture shown = card.Clone();
  EXPECT_FALSE(d.editor.Apply(shown, "1到5", "判断题"));
  ASSERT_EQ(d.prompt.Asked.size(), 1u);
  // The message names the label file that is missing.
  EXPECT_NE(d.prompt.Asked[0].Text.find("判断.bmp"), std::string::npos);
  // With it, the label lands at the one anchor there is.
  Picture black(4, 4);
  black.Fill(0, 0, 0);
  WriteBmp(black, program / "PaperTemplate" / "PaperNo" / U8("判断.bmp"));
  EXPECT_TRUE(d.editor.Apply(shown, "1到5", "判断题"));
  // Family A going from 1到5 to 判断题 uses anchor 1, the card's single red pixel, so the 4 by 4 black
  // label lands with its corner at (5, 5).
  EXPECT_TRUE(SameBlock(shown, black, TPoint{5, 5}));
}

TEST(QuestionNumbers, TheCacheLivesInTheUsersCacheFolder) {
  const char* saved = std::getenv("XDG_CACHE_HOME");
  // The value is copied because setenv may overwrite the string that getenv pointed to.
  const std::string keep = saved ? saved : "";
  setenv("XDG_CACHE_HOME", "/tmp/xdg-cache", 1);
  EXPECT_EQ(UserCacheFolder(), fs::path("/tmp/xdg-cache/kestrelo"));
  unsetenv("XDG_CACHE_HOME");
  const char* home = std::getenv("HOME");
  // With XDG_CACHE_HOME unset, the folder falls back to HOME/.cache. This is only checked when
  // HOME is set and absolute.
  if (home && home[0] == '/') {
    EXPECT_EQ(UserCacheFolder(), fs::path(home) / ".cache" / "kestrelo");
  }
  // Restores any earlier value; when there was none, the variable stays unset from above.
  if (saved) setenv("XDG_CACHE_HOME", keep.c_str(), 1);
}

}  // namespace
}  // namespace kestrelo
