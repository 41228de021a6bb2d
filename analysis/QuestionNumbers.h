#pragma once
// Custom question numbers on the card picture: the printed number labels of
// a group of five questions are replaced, on the picture only, by another
// group's labels or by a true/false label. The places come from pure red
// anchor pixels in the card's ".PaperCard" picture, counted in reading
// order; which anchor a group uses depends on the card family ("A" or "B",
// the first character of the card's name).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/Prompt.h"
#include "imaging/IntBmp.h"
#include "imaging/Picture.h"

namespace kestrelo {

inline constexpr const char* kTrueFalseLabel = "判断题";

struct QuestionNoLists {
  std::vector<std::string> Source;       // "1到5", "6到10", ...
  std::vector<std::string> Destination;  // "判断题", then groups up to 75 or 80
};

// The groups of a card with `count` questions, and the labels there are.
QuestionNoLists FillQuestionNoLists(int count);

// 'A', 'B', or 0 for a card of neither family.
char CardFamily(std::string_view cardName);

// The number before "到" of a list item; empty when there is none.
std::optional<int> GroupStart(std::string_view item);

// The anchor (1 = the first red pixel) for a source group and destination
// item; empty for a card of neither family or items that name no group.
std::optional<int> AnchorNumber(char family, std::string_view sourceItem,
                                std::string_view destinationItem);

// The label picture's file for the destination, under PaperTemplate/PaperNo.
std::optional<std::filesystem::path> LabelPicturePath(const std::filesystem::path& programFolder,
                                                      char family, std::string_view sourceItem,
                                                      std::string_view destinationItem);

// The k-th pure red pixel (k from 1), rows from the top, each row from the left.
std::optional<TPoint> FindRedPixel(const Picture& picture, int k);

// The card picture as the setup dialog shows it: a red pixel with a black
// pixel below becomes white, then the picture is made black and white at 128.
void CleanCardPicture(Picture& picture);

// The folder for files that may be lost: $XDG_CACHE_HOME/kestrelo, else
// ~/.cache/kestrelo, else the temporary folder's kestrelo.
std::filesystem::path UserCacheFolder();

// The question-number dialog's work on the card picture, without the window.
// The cache file holds the picture with the labels applied so far and no
// preview frame, so every preview starts from the last applied state.
class QuestionNumberEditor {
 public:
  QuestionNumberEditor(std::filesystem::path programFolder, std::string cardName,
                       std::filesystem::path cacheFile, Prompt& prompt);

  const std::filesystem::path& CacheFile() const { return cache_; }

  // The dialog was shown: the previous cache goes.
  void Start();

  // Frames where the label would go. Without both selections nothing happens.
  // False (and no change) when the place cannot be found; the reason is shown.
  bool Preview(Picture& card, const std::optional<std::string>& source,
               const std::optional<std::string>& destination);

  // Copies the label picture there and keeps the result in the cache.
  bool Apply(Picture& card, const std::optional<std::string>& source,
             const std::optional<std::string>& destination);

  // Drops the cache and gives the card's own picture, cleaned for display.
  Picture Reset();

 private:
  struct Place {
    TPoint At;
    std::filesystem::path Label;
  };
  std::optional<Place> Locate(const std::string& source, const std::string& destination);
  void ShowError(const std::string& text);
  // Puts the last applied picture (the cache file) into `card`, when there is one.
  void RestoreApplied(Picture& card) const;

  std::filesystem::path program_;
  std::string card_;
  std::filesystem::path cache_;
  Prompt& prompt_;
};

}  // namespace kestrelo
