/*
 * Backs the question-number dialog by turning a source and destination list item into the k-th
 * pure red anchor pixel of the card's .PaperCard picture and a label picture file, then framing or
 * copying that label on the shown card picture. The editor keeps the last applied picture in the
 * cache file. Preview and Apply restore it first, so an earlier preview frame never stays, and
 * Start and Reset delete it so that a session begins from the card's own picture.
 */
#include "analysis/QuestionNumbers.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <system_error>

#include "common/DecimalText.h"
#include "common/Error.h"
#include "imaging/BmpFile.h"

namespace kestrelo {
namespace {

namespace fs = std::filesystem;

fs::path U8(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }

std::string GroupItem(int a) { return std::to_string(a) + "到" + std::to_string(a + 4); }

bool IsPureRed(const std::uint8_t* p) { return p[0] == 0 && p[1] == 0 && p[2] == 255; }

}  // namespace

// Source lists each group starting below count, so count 20 gives 1到5 to 16到20. Destination lists
// the true/false label, then groups up to 76到80 when count is a multiple of 20, else up to 71到75.
QuestionNoLists FillQuestionNoLists(int count) {
  QuestionNoLists lists;
  for (int a = 1; a < count; a += 5) lists.Source.push_back(GroupItem(a));
  lists.Destination.emplace_back(kTrueFalseLabel);
  const int last = count % 20 == 0 ? 76 : 71;
  for (int a = 1; a <= last; a += 5) lists.Destination.push_back(GroupItem(a));
  return lists;
}

char CardFamily(std::string_view cardName) {
  if (cardName.empty()) return 0;
  return cardName.front() == 'A' || cardName.front() == 'B' ? cardName.front() : 0;
}

// The text before the first "到" must parse as a decimal from 1 to 100000, so "6到10" gives 6.
std::optional<int> GroupStart(std::string_view item) {
  const std::size_t at = item.find("到");
  if (at == std::string_view::npos) return std::nullopt;
  const std::optional<long long> n = ParseDecimalInteger(item.substr(0, at));
  if (!n || *n < 1 || *n > 100000) return std::nullopt;
  return static_cast<int>(*n);
}

std::optional<int> AnchorNumber(char family, std::string_view sourceItem,
                                std::string_view destinationItem) {
  const std::optional<int> a = GroupStart(sourceItem);
  if (!a) return std::nullopt;
  const bool trueFalse = destinationItem == kTrueFalseLabel;
  if (!trueFalse && !GroupStart(destinationItem)) return std::nullopt;
  // c numbers the group from 1: start 1 gives 1, start 6 gives 2. On family A each group has two
  // anchors with the true/false one first, so c=3 uses 5 or 6. On family B only odd c has two: c=1
  // gives 1 or 2, c=2 gives 3 either way, and c=3 gives 4 or 5.
  const int c = *a / 5 + 1;
  if (family == 'B') {
    if (c % 2 == 0) return c / 2 + c;
    return (c + 1) / 2 + c - (trueFalse ? 1 : 0);
  }
  if (family == 'A') return trueFalse ? 2 * c - 1 : 2 * c;
  return std::nullopt;
}

std::optional<fs::path> LabelPicturePath(const fs::path& programFolder, char family,
                                         std::string_view sourceItem,
                                         std::string_view destinationItem) {
  const fs::path folder = programFolder / "PaperTemplate" / "PaperNo";
  if (destinationItem == kTrueFalseLabel) {
    const std::optional<int> a = GroupStart(sourceItem);
    if (!a) return std::nullopt;
    // Even starts (6, 16, ...) are the even-numbered groups, which on family B share one anchor,
    // so they take the B-prefixed true/false picture.
    const std::string prefix = (*a % 2 == 0 && family == 'B') ? "B" : "";
    return folder / U8(prefix + "判断.bmp");
  }
  const std::optional<int> n = GroupStart(destinationItem);
  if (!n) return std::nullopt;
  // A destination starting at 6 gives 6_10.bmp.
  return folder / (std::to_string(*n) + "_" + std::to_string(*n + 4) + ".bmp");
}

std::optional<TPoint> FindRedPixel(const Picture& picture, int k) {
  // A zero or negative k finds nothing rather than the first red pixel.
  if (k < 1) return std::nullopt;
  int seen = 0;
  for (int y = 0; y < picture.Height(); ++y) {
    for (int x = 0; x < picture.Width(); ++x) {
      if (IsPureRed(picture.Pixel(x, y)) && ++seen == k) return TPoint{x, y};
    }
  }
  return std::nullopt;
}

void CleanCardPicture(Picture& picture) {
  // The last row is never changed because it has no row below to test.
  for (int y = 0; y + 1 < picture.Height(); ++y) {
    for (int x = 0; x < picture.Width(); ++x) {
      std::uint8_t* p = picture.Pixel(x, y);
      const std::uint8_t* below = picture.Pixel(x, y + 1);
      if (IsPureRed(p) && below[0] == 0 && below[1] == 0 && below[2] == 0) {
        p[0] = p[1] = p[2] = 255;
      }
    }
  }
  if (picture.Empty()) return;
  TIntBmp bmp;
  bmp.LoadBitmap(picture);
  bmp.BinariseGlobal(128);
}

fs::path UserCacheFolder() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  // Only absolute paths are taken, so a relative or empty variable falls through to the next
  // choice.
  if (xdg != nullptr && xdg[0] == '/') return fs::path(xdg) / "kestrelo";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return fs::path(home) / ".cache" / "kestrelo";
  return fs::temp_directory_path() / "kestrelo";
}

QuestionNumberEditor::QuestionNumberEditor(fs::path programFolder, std::string cardName,
                                           fs::path cacheFile, Prompt& prompt)
    : program_(std::move(programFolder)),
      card_(std::move(cardName)),
      cache_(std::move(cacheFile)),
      prompt_(prompt) {}

void QuestionNumberEditor::Start() {
  std::error_code ec;
  // The error_code overload keeps a missing cache file from raising an exception.
  fs::remove(cache_, ec);
}

void QuestionNumberEditor::ShowError(const std::string& text) {
  PromptRequest r;
  r.Text = text;
  r.Icon = PromptIcon::Error;
  prompt_.Tell(r);
}

std::optional<QuestionNumberEditor::Place> QuestionNumberEditor::Locate(
    const std::string& source, const std::string& destination) {
  const char family = CardFamily(card_);
  const std::optional<int> k = AnchorNumber(family, source, destination);
  const std::optional<fs::path> label = LabelPicturePath(program_, family, source, destination);
  if (!k || !label) {
    ShowError("错误！");
    return std::nullopt;
  }
  // The card picture is read again on every call, and an exception from reading reaches the catch
  // in Preview or Apply.
  const Picture paperCard = ReadBmp(program_ / "PaperTemplate" / U8(card_ + ".PaperCard"));
  const std::optional<TPoint> at = FindRedPixel(paperCard, *k);
  if (!at) {
    ShowError("错误！");
    return std::nullopt;
  }
  return Place{*at, *label};
}

void QuestionNumberEditor::RestoreApplied(Picture& card) const {
  if (fs::exists(cache_)) card = ReadBmp(cache_);
}

bool QuestionNumberEditor::Preview(Picture& card, const std::optional<std::string>& source,
                                   const std::optional<std::string>& destination) {
  if (!source || !destination) return false;
  try {
    const std::optional<Place> place = Locate(*source, *destination);
    if (!place) return false;
    // The label is read before the card is touched, so a failure here leaves the card as it was.
    const Picture label = ReadBmp(place->Label);
    // The last applied state, without the previous preview's frame.
    RestoreApplied(card);
    fs::create_directories(cache_.parent_path());
    // The cache is saved before the frame is painted, so it holds the applied state without the
    // frame.
    WriteBmp(card, cache_);
    TIntBmp bmp;
    bmp.LoadBitmap(card);
    // The frame spans the label's size from the anchor, so a 30 by 12 label at (100, 40) gives
    // (100, 40, 130, 52).
    const TRect target{place->At.X, place->At.Y, place->At.X + label.Width(),
                       place->At.Y + label.Height()};
    bmp.PaintBorder(target, 2, true, ColorToTriple(clRed));
    return true;
  } catch (const std::exception& e) {
    ShowError(e.what());
    return false;
  }
}

bool QuestionNumberEditor::Apply(Picture& card, const std::optional<std::string>& source,
                                 const std::optional<std::string>& destination) {
  if (!destination || !source) {
    PromptRequest r;
    r.Text = "未选择！";
    prompt_.Tell(r);
    return false;
  }
  try {
    const std::optional<Place> place = Locate(*source, *destination);
    if (!place) return false;
    const Picture label = ReadBmp(place->Label);
    // A preview frame elsewhere must not stay on the applied picture.
    RestoreApplied(card);
    // Copies three bytes per pixel and skips label pixels that fall outside the card rather than
    // failing.
    for (int y = 0; y < label.Height(); ++y) {
      const int cy = place->At.Y + y;
      if (cy < 0 || cy >= card.Height()) continue;
      for (int x = 0; x < label.Width(); ++x) {
        const int cx = place->At.X + x;
        if (cx < 0 || cx >= card.Width()) continue;
        std::memcpy(card.Pixel(cx, cy), label.Pixel(x, y), 3);
      }
    }
    fs::create_directories(cache_.parent_path());
    // The cache now includes this label, so later previews and applies build on it.
    WriteBmp(card, cache_);
    return true;
  } catch (const std::exception& e) {
    ShowError(e.what());
    return false;
  }
}

Picture QuestionNumberEditor::Reset() {
  // With the cache gone, RestoreApplied leaves the card alone until the next Apply.
  Start();
  Picture card = ReadBmp(program_ / "PaperTemplate" / U8(card_ + ".PaperCard"));
  CleanCardPicture(card);
  return card;
}

}  // namespace kestrelo
