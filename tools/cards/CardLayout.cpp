/*
 * Turns three JSON inputs into printable answer-card layouts and the texts that describe them.
 * LoadStyle and LoadFamily read and range-check the style and the card family. MakeCard then lays
 * out each family variant as a lattice of equal cells inside a frame, widening the column pitch
 * until the frame reaches its aspect, with examinee-number digit rows on top and question groups
 * of five below. The finished Card is the shared state that the later steps only read: MakeFilling
 * maps a sample's answers to lattice cells, FrameBevels and AnchorPixels derive drawing details,
 * and TemplateJson and GeometryJson write it out.
 */
#include "tools/cards/CardLayout.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "common/AtomicFile.h"
#include "common/Error.h"

namespace kestrelo::cards {

namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

constexpr int kGroupSize = 5;          // questions per printed group and label picture
constexpr int kExamRows = 5;           // examinee-number positions per digit set
constexpr int kDigitSetWidth = 10;     // "0123456789" across
constexpr int kHeaderHeight = 200;     // title, name fields and notes above the frame
constexpr int kExamHeadingHeight = 40;  // the heading over the examinee-number digits, below the notes
constexpr const char* kDigits = "0123456789";

Json ReadJsonFile(const std::filesystem::path& file) {
  const std::string text = ReadWholeFile(file);
  try {
    return Json::parse(text, nullptr, true, true);  // comments allowed
  } catch (const Json::exception& e) {
    // Parse errors become a FileError naming the file, so every loader reports bad input the same
    // way.
    throw FileError(file.string(), std::string("not valid JSON: ") + e.what());
  }
}

// A missing key yields the fallback without any range check, so callers may pass a fallback
// outside lo..hi (LoadFamily passes 0) to mean "not given". Reading as long long before the range
// test keeps values beyond int from wrapping before they are rejected.
int IntMember(const Json& obj, const std::filesystem::path& file, const char* key, int fallback,
              int lo, int hi) {
  const auto it = obj.find(key);
  if (it == obj.end()) return fallback;
  if (!it->is_number_integer()) throw FileError(file.string(), std::string(key) + ": must be an integer");
  const auto v = it->get<long long>();
  if (v < lo || v > hi) {
    throw FileError(file.string(), std::string(key) + ": must lie in " + std::to_string(lo) +
                                       " .. " + std::to_string(hi));
  }
  return static_cast<int>(v);
}

// Unlike the numeric readers this has no fallback: a missing key or a value of another type is an
// error, so callers test contains first when a text is optional.
std::string TextMember(const Json& obj, const std::filesystem::path& file, const char* key) {
  const auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) {
    throw FileError(file.string(), std::string(key) + ": must be a text");
  }
  return it->get<std::string>();
}

// Box of a lattice cell, centred in the cell.
PixRect CellBox(const Card& c, int row, int col, int boxWidth, int boxHeight) {
  // The box is centred by splitting the slack evenly: with ColumnPitch 40 and boxWidth 30, column
  // 2 starts at LatticeOrigin.X + 80 + 5. With odd slack the extra pixel falls on the right.
  return PixRect{c.LatticeOrigin.X + col * c.ColumnPitch + (c.ColumnPitch - boxWidth) / 2,
                 c.LatticeOrigin.Y + row * c.RowPitch + (c.RowPitch - boxHeight) / 2, boxWidth,
                 boxHeight};
}

// Appends cells to one Card through references, so the style, family and card must outlive it.
// MakeCard creates it only after the pitch and origin are final, because each box position is read
// from the card at push time.
class Builder {
 public:
  Builder(const CardStyle& s, const CardFamily& f, Card& c) : s_(s), f_(f), c_(c) {}

  void Option(int row, int col, CellKind kind, std::string text) {
    // Answer and digit boxes use the card's pitch-derived BoxWidth, while labels use the style's
    // fixed LabelWidth, so a label may differ in width from its neighbouring boxes.
    c_.Cells.push_back(CardCell{row, col, kind, std::move(text), CellBox(c_, row, col, c_.BoxWidth, c_.BoxHeight)});
  }
  void Label(int row, int col, std::string text) {
    c_.Cells.push_back(CardCell{row, col, CellKind::Label, std::move(text),
                                CellBox(c_, row, col, s_.LabelWidth, s_.BoxHeight)});
  }

  // The filling example in the shape of a question group: a caption column
  // and four boxes per row, one of them marked the right or a wrong way.
  void ExampleTile(int row, int col) {
    // Row i of the tile shows mark kind kMarks[i] in its second box. The first row's caption marks
    // the filled box as the right way and the other four rows show wrong ways. Letters cycle
    // through the family's options by modulo, giving the same letters as a question row.
    static constexpr CellKind kMarks[kGroupSize] = {CellKind::ExampleFilled, CellKind::ExampleTick,
                                                    CellKind::ExampleCross, CellKind::ExampleCircle,
                                                    CellKind::ExampleDash};
    for (int i = 0; i < kGroupSize; ++i) {
      Label(row + i, col, i == 0 ? "正确" : "错误");
      for (int k = 0; k < 4; ++k) {
        const bool marked = k == 1;
        Option(row + i, col + 1 + k, marked ? kMarks[i] : CellKind::Option,
               std::string(1, f_.Options[static_cast<std::size_t>(k) % f_.Options.size()]));
      }
    }
    // Set for either tile position, whether in the exam band or in a spare question slot.
    c_.ExampleInLattice = true;
  }

 private:
  const CardStyle& s_;
  const CardFamily& f_;
  Card& c_;
};

// Same contract as IntMember, including the unchecked fallback; JSON integers are accepted here
// and read as doubles.
double RealMember(const Json& obj, const std::filesystem::path& file, const char* key, double fallback,
                  double lo, double hi) {
  const auto it = obj.find(key);
  if (it == obj.end()) return fallback;
  if (!it->is_number()) throw FileError(file.string(), std::string(key) + ": must be a number");
  const double v = it->get<double>();
  if (!(v >= lo && v <= hi)) {
    throw FileError(file.string(), std::string(key) + ": must lie in " + std::to_string(lo) + " .. " +
                                       std::to_string(hi));
  }
  return v;
}

}  // namespace

// Every key is optional and starts from the CardStyle default. The two cross checks at the end run
// after all keys are read, so a file may set rowPitch and boxHeight in either order, and the
// checks also cover the defaults.
CardStyle LoadStyle(const std::filesystem::path& file) {
  const Json j = ReadJsonFile(file);
  if (!j.is_object()) throw FileError(file.string(), "must hold one JSON object");
  CardStyle s;
  s.Dpi = IntMember(j, file, "dpi", s.Dpi, 72, 1200);
  s.RowPitch = IntMember(j, file, "rowPitch", s.RowPitch, 8, 400);
  s.BoxHeight = IntMember(j, file, "boxHeight", s.BoxHeight, 4, 400);
  s.LabelWidth = IntMember(j, file, "labelWidth", s.LabelWidth, 4, 400);
  s.LabelOutline = IntMember(j, file, "labelOutline", s.LabelOutline, 1, 40);
  s.FrameAspect = RealMember(j, file, "frameAspect", s.FrameAspect, 0.5, 3);
  s.MinColumnPitch = IntMember(j, file, "minColumnPitch", s.MinColumnPitch, 8, 400);
  s.BoxWidthShare = RealMember(j, file, "boxWidthShare", s.BoxWidthShare, 0.2, 0.95);
  s.ReferenceFrameWidth = IntMember(j, file, "referenceFrameWidth", s.ReferenceFrameWidth, 100, 20000);
  s.FrameLine = IntMember(j, file, "frameLine", s.FrameLine, 1, 100);
  s.FrameGap = IntMember(j, file, "frameGap", s.FrameGap, 1, 400);
  s.Outline = IntMember(j, file, "outline", s.Outline, 1, 40);
  s.Dash = IntMember(j, file, "dash", s.Dash, 1, 100);
  s.LetterGrey = IntMember(j, file, "letterGrey", s.LetterGrey, 0, 255);
  s.LabelFillGrey = IntMember(j, file, "labelFillGrey", s.LabelFillGrey, 0, 255);
  s.PencilGrey = IntMember(j, file, "pencilGrey", s.PencilGrey, 0, 255);
  s.LetterSize = IntMember(j, file, "letterSize", s.LetterSize, 0, 400);
  s.Margin = IntMember(j, file, "margin", s.Margin, 0, 400);
  s.ExamMargin = IntMember(j, file, "examMargin", s.ExamMargin, 0, 400);
  if (j.contains("thinLetters")) {
    if (!j["thinLetters"].is_boolean()) throw FileError(file.string(), "thinLetters: must be true or false");
    s.ThinLetters = j["thinLetters"].get<bool>();
  }
  if (j.contains("outlineStyle")) {
    const std::string o = TextMember(j, file, "outlineStyle");
    if (o == "solid") {
      s.Outline_Style = OutlineStyle::Solid;
    } else if (o == "dashedTopBottom") {
      s.Outline_Style = OutlineStyle::DashedTopBottom;
    } else if (o == "dashedAll") {
      s.Outline_Style = OutlineStyle::DashedAll;
    } else {
      throw FileError(file.string(), "outlineStyle: must be solid, dashedTopBottom or dashedAll");
    }
  }
  // A box must leave a gap within its row, and a label must fit inside the narrowest column
  // MakeCard may choose.
  if (s.BoxHeight >= s.RowPitch) throw FileError(file.string(), "boxHeight: must be below rowPitch");
  if (s.LabelWidth >= s.MinColumnPitch) throw FileError(file.string(), "labelWidth: must be below minColumnPitch");
  return s;
}

// Per-variant numbers use 0 for "not given": for frameAspect and boxWidthShare, MakeCard then
// takes the style's value, while a missing groupsAcross is rejected below.
CardFamily LoadFamily(const std::filesystem::path& file) {
  const Json j = ReadJsonFile(file);
  if (!j.is_object()) throw FileError(file.string(), "must hold one JSON object");
  CardFamily f;
  f.Family = TextMember(j, file, "family");
  if (f.Family != "A" && f.Family != "B") throw FileError(file.string(), "family: must be A or B");
  if (j.contains("options")) f.Options = TextMember(j, file, "options");
  // size counts bytes, so the four options must be single-byte characters; MakeCard and
  // ExampleTile index them as chars.
  if (f.Options.size() != 4) throw FileError(file.string(), "options: must be four letters");
  const auto cards = j.find("cards");
  if (cards == j.end() || !cards->is_array() || cards->empty()) {
    throw FileError(file.string(), "cards: must be a non-empty array");
  }
  for (const Json& c : *cards) {
    if (!c.is_object()) throw FileError(file.string(), "cards: every element must be an object");
    FamilyVariant v;
    v.Name = TextMember(c, file, "name");
    v.Questions = IntMember(c, file, "questions", 0, kGroupSize, 500);
    v.GroupsAcross = IntMember(c, file, "groupsAcross", 0, 1, 10);
    v.FrameAspect = RealMember(c, file, "frameAspect", 0, 0.5, 3);
    v.BoxWidthShare = RealMember(c, file, "boxWidthShare", 0, 0.2, 0.95);
    const auto exam = c.find("examNumber");
    if (exam == c.end() || !exam->is_boolean()) {
      throw FileError(file.string(), v.Name + ": examNumber: must be true or false");
    }
    v.ExamNumber = exam->get<bool>();
    // For example, 23 questions are rejected, because every group has five rows.
    if (v.Questions % kGroupSize != 0) {
      throw FileError(file.string(), v.Name + ": questions: must be a multiple of 5");
    }
    if (v.GroupsAcross == 0) throw FileError(file.string(), v.Name + ": groupsAcross: must be given");
    f.Variants.push_back(v);
  }
  return f;
}

namespace {

// Rounds to the nearest value and never returns below 1, so thin lines survive strong shrinking:
// reference 2 at zoom 0.2 gives 1, not 0.
int Scaled(int reference, double zoom) { return std::max(1, static_cast<int>(std::lround(reference * zoom))); }

// Frame outer size for a column pitch (thicknesses at that card's zoom).
void SizeFrame(const CardStyle& s, Card& c, int columnPitch, double boxWidthShare) {
  // Needs c.Columns, c.Rows, c.RowPitch and c.BoxHeight already set. Example: ReferenceFrameWidth
  // 1000, FrameLine 4 and FrameGap 6 give a reference lattice of 980. Ten columns at pitch 40 with
  // share 0.75 give BoxWidth 30, a lattice width of 390 and a zoom of about 0.398. FrameLine and
  // FrameGap then both scale to 2, so Frame.W is 398.
  c.ColumnPitch = columnPitch;
  c.BoxWidth = static_cast<int>(std::lround(columnPitch * boxWidthShare));
  const int latticeWidth = (c.Columns - 1) * columnPitch + c.BoxWidth;
  const int refLattice = s.ReferenceFrameWidth - 2 * (s.FrameLine + s.FrameGap);
  c.Zoom = static_cast<double>(latticeWidth) / refLattice;
  c.FrameLine = Scaled(s.FrameLine, c.Zoom);
  c.FrameGap = Scaled(s.FrameGap, c.Zoom);
  c.Outline = Scaled(s.Outline, c.Zoom);
  c.Dash = Scaled(s.Dash, c.Zoom);
  c.Frame.W = 2 * (c.FrameLine + c.FrameGap) + latticeWidth;
  // Height changes only through the zoomed line and gap, so raising the pitch widens the frame
  // much faster than it lengthens it.
  c.Frame.H = 2 * (c.FrameLine + c.FrameGap) + (c.Rows - 1) * c.RowPitch + c.BoxHeight;
}

}  // namespace

Card MakeCard(const CardStyle& s, const CardFamily& f, const FamilyVariant& v) {
  Card c;
  c.Name = v.Name;
  c.Family = f.Family;
  c.Questions = v.Questions;
  c.ExamNumber = v.ExamNumber;
  // Every group is five columns wide: one label and four option boxes.
  c.Columns = kGroupSize * v.GroupsAcross;
  c.RowPitch = s.RowPitch;
  c.BoxHeight = s.BoxHeight;

  const int groups = v.Questions / kGroupSize;
  const int digitSets = c.Columns / kDigitSetWidth;
  // When the columns are not a multiple of ten, the five columns beside the last digit set are
  // free and exactly five exam rows tall, so the filling example fits there. For example,
  // groupsAcross 3 gives 15 columns, with one digit set in columns 0 to 9 and the example in
  // columns 10 to 14.
  const bool exampleInExamBand = v.ExamNumber && c.Columns % kDigitSetWidth != 0;
  const int examRows = v.ExamNumber ? kExamRows : 0;
  // Slots of five rows by five columns below the exam band; a slot left
  // over would leave lattice rows and columns without ink, so it takes the
  // filling example (only one is allowed).
  const int slots = (groups + v.GroupsAcross - 1) / v.GroupsAcross * v.GroupsAcross;
  // slots rounds the groups up to whole rows. 14 groups at 5 across give 15 slots and one spare,
  // which takes the example. 12 groups give 3 spares and are rejected, and so is a single spare
  // when the example already sits in the exam band.
  const int spare = slots - groups;
  if (spare > 1 || (spare == 1 && exampleInExamBand)) {
    throw Error(v.Name + ": " + std::to_string(groups) + " groups do not fill rows of " +
                std::to_string(v.GroupsAcross));
  }
  // With groupsAcross 1 the lattice has five columns, too few for a ten-digit set.
  if (v.ExamNumber && digitSets == 0) throw Error(v.Name + ": the lattice is too narrow for the examinee number");
  // For example, 20 questions at 2 across with an examinee number give 4 groups in 2 slot rows, so
  // 5 + 10 = 15 rows.
  c.Rows = examRows + slots / v.GroupsAcross * kGroupSize;

  // The column pitch that gives the frame its aspect: the corner search
  // reaches a frame's corners only when the frame is not much wider than
  // tall, and a frame too tall no longer fits the camera picture when it
  // fills most of its width.
  const double aspect = v.FrameAspect > 0 ? v.FrameAspect : s.FrameAspect;
  const double boxShare = v.BoxWidthShare > 0 ? v.BoxWidthShare : s.BoxWidthShare;
  // The pitch rises one pixel at a time from the style's minimum, resizing the whole frame at each
  // step, until width over height reaches the aspect; the first pitch that does is kept.
  // Afterwards the boxes must be at least two pixels apart and wider than half a label.
  int pitch = s.MinColumnPitch;
  SizeFrame(s, c, pitch, boxShare);
  while (static_cast<double>(c.Frame.W) / c.Frame.H < aspect) SizeFrame(s, c, ++pitch, boxShare);
  if (c.ColumnPitch - c.BoxWidth < 2 || c.BoxWidth <= s.LabelWidth / 2) {
    throw Error(v.Name + ": the column pitch leaves no room for the boxes");
  }

  // Frame and lattice: the frame's inner edge lies FrameGap outside the
  // outermost boxes on every side.
  const int bandX = (c.ColumnPitch - c.BoxWidth) / 2;
  // bandX and bandY are the box offsets inside a cell, so subtracting them puts the first box's
  // edge exactly FrameLine + FrameGap inside the frame.
  const int bandY = (s.RowPitch - s.BoxHeight) / 2;
  const int headerHeight = kHeaderHeight + (v.ExamNumber ? kExamHeadingHeight : 0);
  // HeaderScale reads Frame.W, so this must follow the sizing loop. For example, Frame.W 650 gives
  // 0.5, which is clamped to 0.55, so the header with the exam heading is round(240 * 0.55) = 132.
  const int header = static_cast<int>(std::lround(headerHeight * HeaderScale(c)));
  // The first set of examinee-number rows is named at the left, a second one at the right.
  const int labelMargin = std::max(s.Margin, s.ExamMargin);
  c.Frame.X = v.ExamNumber ? labelMargin : s.Margin;
  c.Frame.Y = header;
  c.LatticeOrigin = PixPoint{c.Frame.X + c.FrameLine + c.FrameGap - bandX, c.Frame.Y + c.FrameLine + c.FrameGap - bandY};
  // The right margin widens only when a second digit set exists to be named at the right.
  c.PictureWidth = c.Frame.Right() + (v.ExamNumber && digitSets > 1 ? labelMargin : s.Margin);
  c.PictureHeight = c.Frame.Bottom() + s.Margin;

  Builder b(s, f, c);
  if (v.ExamNumber) {
    // Positions run down the first set's five rows and then down the second's. With 20 columns
    // there are 10 positions, and index 7 is set 1, row 2, starting at column 10. Each position is
    // a left-to-right block of the ten digits.
    c.ExamDigits = digitSets * kExamRows;
    for (int p = 0; p < c.ExamDigits; ++p) {
      const int set = p / kExamRows;
      const int row = p % kExamRows;
      const int col0 = set * kDigitSetWidth;
      for (int d = 0; d < kDigitSetWidth; ++d) b.Option(row, col0 + d, CellKind::Digit, std::string(1, kDigits[d]));
      c.TestNo.push_back(CardBlock{std::to_string(p + 1), row, col0, kDigitSetWidth, false, kDigits});
      c.ExamRowOfPosition.push_back(row);
      c.ExamPositionLeft.push_back(set == 0);
    }
    for (int set = 0; set < digitSets; ++set) {
      const PixRect first = CellBox(c, 0, set * kDigitSetWidth, c.BoxWidth, c.BoxHeight);
      const PixRect last = CellBox(c, kExamRows - 1, set * kDigitSetWidth + kDigitSetWidth - 1, c.BoxWidth, c.BoxHeight);
      // Each set's rectangle spans from its top-left box to its bottom-right box, edges included.
      c.ExamSets.push_back(PixRect{first.X, first.Y, last.Right() - first.X, last.Bottom() - first.Y});
    }
    if (exampleInExamBand) b.ExampleTile(0, digitSets * kDigitSetWidth);
  }
  for (int g = 0; g < slots; ++g) {
    // Groups fill row by row: with 3 across, g 4 starts at row examRows + 5, column 5.
    const int row0 = examRows + g / v.GroupsAcross * kGroupSize;
    const int col0 = g % v.GroupsAcross * kGroupSize;
    // Only the trailing spare slot reaches here, and the check above allows at most one.
    if (g >= groups) {
      b.ExampleTile(row0, col0);
      continue;
    }
    for (int i = 0; i < kGroupSize; ++i) {
      // Question numbers follow the group order, so they run across a slot row before going down:
      // group 1 holds questions 6 to 10.
      const int q = g * kGroupSize + i + 1;
      b.Label(row0 + i, col0, std::to_string(q));
      for (int k = 0; k < 4; ++k) {
        b.Option(row0 + i, col0 + 1 + k, CellKind::Option, std::string(1, f.Options[static_cast<std::size_t>(k)]));
      }
      // Blocks are pushed in question order. MakeFilling pairs answer q with entry q, and
      // TemplateJson writes them in this order.
      c.QuestionBlocks.push_back(CardBlock{std::to_string(q), row0 + i, col0 + 1, 4, false, f.Options});
    }
    // Each group records the label cell of its first row, which AnchorPixels uses.
    c.Labels.push_back(LabelPlace{g + 1, CellBox(c, row0, col0, s.LabelWidth, s.BoxHeight)});
  }
  return c;
}

// Cuts are one-pixel-wide columns cleared from the bottom frame line beside each bottom corner.
// They span 3 * FrameLine columns and are mirrored left and right.
std::vector<PixRect> FrameBevels(const Card& card) {
  std::vector<PixRect> cuts;
  const int t = card.FrameLine;
  const int run = 3 * t;  // the bevel falls one row every three columns
  const int top = card.Frame.Bottom() - t;  // the bottom line's top row
  for (int i = 0; i < run; ++i) {
    // Example with t 3, so run is 9. Columns 0 to 2 keep one row and clear two, columns 3 to 5
    // keep two and clear one, and columns 6 to 8 keep all three and add no cut. The line's top row
    // is always kept.
    const int keep = i * t / run;  // rows below `top` that stay black in this column
    const int h = t - 1 - keep;
    if (h <= 0) continue;
    cuts.push_back(PixRect{card.Frame.X + i, top + 1 + keep, 1, h});
    cuts.push_back(PixRect{card.Frame.Right() - 1 - i, top + 1 + keep, 1, h});
  }
  return cuts;
}

// Scales the header by frame width against 1300 pixels, never below 0.55 or above 1.
double HeaderScale(const Card& card) { return std::clamp(card.Frame.W / 1300.0, 0.55, 1.0); }

SamplePlan LoadSample(const std::filesystem::path& file) {
  const Json j = ReadJsonFile(file);
  if (!j.is_object()) throw FileError(file.string(), "must hold one JSON object");
  SamplePlan s;
  // All four texts are required.
  s.Card = TextMember(j, file, "card");
  s.Name = TextMember(j, file, "name");
  s.Student = TextMember(j, file, "student");
  s.ExamNumber = TextMember(j, file, "examNumber");
  const auto answers = j.find("answers");
  if (answers == j.end() || !answers->is_array()) throw FileError(file.string(), "answers: must be an array");
  // Each answer is a text of option letters, so one question may carry several marks, or none when
  // its text is empty.
  for (const Json& a : *answers) {
    if (!a.is_string()) throw FileError(file.string(), "answers: every answer must be a text");
    s.Answers.push_back(a.get<std::string>());
  }
  return s;
}

CardFilling MakeFilling(const Card& card, const SamplePlan& sample) {
  CardFilling f;
  f.StudentName = sample.Student;
  f.ExamNumber = sample.ExamNumber;
  // A shorter examinee number fills only the first positions; the rest stay unmarked.
  if (sample.ExamNumber.size() > card.TestNo.size()) {
    throw Error(sample.Name + ": the examinee number has more digits than " + card.Name);
  }
  for (std::size_t i = 0; i < sample.ExamNumber.size(); ++i) {
    const CardBlock& b = card.TestNo[i];
    // The digit's index in the block's letters is the offset along the block: a position at row 2,
    // column 10 with digit 7 marks cell (2, 17). A Down block would step rows instead.
    const auto k = b.Letters.find(sample.ExamNumber[i]);
    if (k == std::string::npos) throw Error(sample.Name + ": examinee number: not a digit");
    f.Marks.push_back(CardFilling::Cell{b.Row + (b.Down ? static_cast<int>(k) : 0),
                                        b.Col + (b.Down ? 0 : static_cast<int>(k))});
  }
  // The counts must match exactly, one answer per QuestionBlocks entry.
  if (sample.Answers.size() != card.QuestionBlocks.size()) {
    throw Error(sample.Name + ": needs one answer per question of " + card.Name);
  }
  for (std::size_t q = 0; q < sample.Answers.size(); ++q) {
    const CardBlock& b = card.QuestionBlocks[q];
    // Each letter marks its own box: "AC" in a block at column 1 with options ABCD marks columns 1
    // and 3. A repeated letter adds the same cell twice.
    for (char letter : sample.Answers[q]) {
      const auto k = b.Letters.find(letter);
      if (k == std::string::npos) throw Error(sample.Name + ": answer " + std::to_string(q + 1) + ": no such option");
      f.Marks.push_back(CardFilling::Cell{b.Row + (b.Down ? static_cast<int>(k) : 0),
                                          b.Col + (b.Down ? 0 : static_cast<int>(k))});
    }
  }
  return f;
}

int NumberLabelOffset() { return 1; }

// For each group, yields points one pixel above its label box: one at the box's left edge and one
// NumberLabelOffset to the right. Family A gets both points for every group. Family B gets the
// left point only for odd groups, so its group 2 yields one point.
std::vector<PixPoint> AnchorPixels(const Card& card) {
  std::vector<PixPoint> out;
  for (const LabelPlace& p : card.Labels) {
    const PixPoint trueFalse{p.FirstBox.X, p.FirstBox.Y - 1};
    const PixPoint number{p.FirstBox.X + NumberLabelOffset(), p.FirstBox.Y - 1};
    if (card.Family == "A" || p.Group % 2 == 1) out.push_back(trueFalse);
    out.push_back(number);
  }
  return out;
}

std::string TemplateJson(const Card& card) {
  // Rows and columns are written one-based. ordered_json keeps keys in insertion order, so the
  // output follows the order written here.
  auto block = [](const CardBlock& b) {
    OrderedJson o;
    o["Id"] = b.Id;
    o["PaperRects_ID"] = 1;
    o["StartPosLine"] = b.Row + 1;
    o["StartPosColum"] = b.Col + 1;
    o["GridNum"] = b.Count;
    o["Orient"] = b.Down ? "TopBottom" : "LeftRight";
    o["BackValue"] = b.Letters;
    o["BackAnswerNum"] = 0;
    return o;
  };
  OrderedJson rect;
  rect["Left"] = 0;
  rect["Top"] = 0;
  rect["Right"] = 1;
  rect["Bottom"] = 1;
  rect["LineCount"] = card.Rows;
  rect["ColumCount"] = card.Columns;
  rect["FirstCellLine"] = 1;
  rect["FirstCellColum"] = 1;

  OrderedJson t;
  OrderedJson& d = t["DevidePaper"];
  d["LinesThreadCount"] = 2;
  d["ColumsThreadCount"] = 2;
  d["LineCount"] = card.Rows;
  d["ColumCount"] = card.Columns;
  d["ClearRects"] = OrderedJson::array();
  d["PaperRects"]["PaperRect1"] = rect;
  // The lattice is regular throughout: no gap is exempt from the spacing checks.
  t["SplitConfig"]["TestNoAreaBlank"] = -1;
  t["TestNo"] = OrderedJson::array();
  // TestNo and Questions keep the card's block order, so the Ids follow position and question
  // number.
  for (const CardBlock& b : card.TestNo) t["TestNo"].push_back(block(b));
  t["Questions"] = OrderedJson::array();
  for (const CardBlock& b : card.QuestionBlocks) t["Questions"].push_back(block(b));
  t["Verifys"] = OrderedJson::array();
  t["LineQuestionCount"] = kGroupSize;
  return t.dump(2) + "\n";
}

std::string GeometryJson(const Card& card, const CardFilling* filling) {
  // Indexed by the numeric value of CellKind, so this list has to follow that enum's order.
  static const char* const kKinds[] = {"option", "digit", "label", "exampleFilled", "exampleTick",
                                       "exampleCross", "exampleCircle", "exampleDash"};
  OrderedJson g;
  g["name"] = card.Name;
  g["family"] = card.Family;
  g["pictureWidth"] = card.PictureWidth;
  g["pictureHeight"] = card.PictureHeight;
  // Rectangles are written as arrays of x, y, width and height; each cell is row, column, kind and
  // then its box.
  g["frame"] = {card.Frame.X, card.Frame.Y, card.Frame.W, card.Frame.H};
  g["frameLine"] = card.FrameLine;
  g["rows"] = card.Rows;
  g["columns"] = card.Columns;
  g["rowPitch"] = card.RowPitch;
  g["columnPitch"] = card.ColumnPitch;
  OrderedJson cells = OrderedJson::array();
  for (const CardCell& c : card.Cells) {
    cells.push_back({c.Row, c.Col, kKinds[static_cast<int>(c.Kind)], c.Box.X, c.Box.Y, c.Box.W, c.Box.H});
  }
  g["cells"] = cells;
  OrderedJson anchors = OrderedJson::array();
  for (const PixPoint& p : AnchorPixels(card)) anchors.push_back({p.X, p.Y});
  g["anchors"] = anchors;
  // The filled list is written only when a filling is given.
  if (filling != nullptr) {
    OrderedJson marks = OrderedJson::array();
    for (const CardFilling::Cell& m : filling->Marks) marks.push_back({m.Row, m.Col});
    g["filled"] = marks;
  }
  return g.dump() + "\n";
}

}  // namespace kestrelo::cards
