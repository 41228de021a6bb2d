#pragma once
// Question types given in consecutive ranges: the range dialog's controls as
// plain values and its actions (add a range, clear all types, close), so the
// dialog and the command-line exam tool share one set of rules and messages.
#include <optional>
#include <string>
#include <vector>

#include "common/Prompt.h"
#include "setup/ExamTables.h"

namespace kestrelo {

// The types offered, in the order a fresh key is usually typed in.
const std::vector<std::string>& TypeChoices();

// What the range dialog shows. Scores are texts as typed ("5.0"); blanks
// count as nothing typed.
struct TypeRangeForm {
  int TypeIndex = 0;  // into TypeChoices()
  int QuestionCount = 10;
  std::string Score = "5.0";
  std::string SelOver = "0.0";
  std::string SelScare = "0.0";
};

enum class AddRangeResult {
  Added,
  Full,            // every question has a type already
  CountCorrected,  // only one question was left: the count now says so
  ZeroScore,       // refused: a scored type needs a score
  Failed,          // the range could not be stored; nothing changed
};

class TypeRangeEditor {
 public:
  // rememberedScore: the last score other than "0.0" used for a range; the
  // caller keeps it for the program's run.
  TypeRangeEditor(ExamTables& exam, Prompt& prompt, std::string& rememberedScore);

  TypeRangeForm Form;

  // Questions that have a type: the sum of the ranges' counts.
  int Total() const;

  // Adds the next range from Form, types its key rows, and prepares Form for
  // the next range. Refusals are shown through the prompt.
  AddRangeResult Add();

  // The user picked another type.
  void TypeChanged(int index);

  // Asks, then removes every range and clears the key's types and scores
  // (answers stay). True when cleared.
  bool ClearTypes();

  // False (with the reason shown) while some question has no type.
  bool CanClose();

 private:
  ExamTables& exam_;
  Prompt& prompt_;
  std::string& remembered_;
};

// A score as typed into a "9.9" field: blanks dropped, nothing typed is 0.
// Empty when the text is not a number.
std::optional<double> ParseScoreText(const std::string& text);

}  // namespace kestrelo
