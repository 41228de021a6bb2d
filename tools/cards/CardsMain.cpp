// kestrelo-cards: draws the card set from its layout descriptions.
//
//   kestrelo-cards DATA_FOLDER PROGRAM_FOLDER GEOMETRY_FOLDER
//
// DATA_FOLDER holds style.json, the family files family-*.json and
// sample.json. Written: PROGRAM_FOLDER/PaperTemplate/<name>.Config and
// <name>.PaperCard for every card, the filled sample card, the label
// pictures in PaperTemplate/PaperNo/, the print-ready PDFs in
// PROGRAM_FOLDER/Cards/, and GEOMETRY_FOLDER/<name>.json with where every box
// went (for the tests; not part of the program).
#include <QGuiApplication>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <set>

#include "common/AtomicFile.h"
#include "common/Error.h"
#include "imaging/BmpFile.h"
#include "tools/cards/CardLayout.h"
#include "tools/cards/CardPainter.h"

namespace fs = std::filesystem;
using namespace kestrelo;
using namespace kestrelo::cards;

namespace {

struct Folders {
  fs::path Templates;
  fs::path Labels;
  fs::path Pdf;
  fs::path Geometry;
};

// Builds the path from the UTF-8 bytes as char8_t text, so card names holding Chinese characters
// become the right file names whatever the locale.
fs::path U8(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

// Writes the four files of one card; the picture and the PDF get a null filling, so they show the
// empty card.
void WriteCard(const CardStyle& style, const Card& card, const Folders& out) {
  WriteFileAtomically(out.Templates / U8(card.Name + ".Config"), TemplateJson(card));
  WriteBmp(RenderCardPicture(style, card, nullptr), out.Templates / U8(card.Name + ".PaperCard"));
  WriteFileAtomically(out.Pdf / U8(card.Name + ".pdf"), RenderCardPdf(style, card, nullptr));
  WriteFileAtomically(out.Geometry / U8(card.Name + ".json"), GeometryJson(card));
}

// n takes 1, 6, …, 76, so sixteen number groups are drawn, named 1_5.bmp up to 76_80.bmp; each is
// pasted at the number anchor, hence NumberLabelOffset().
void WriteLabels(const CardStyle& style, const Folders& out) {
  for (int n = 1; n <= 76; n += 5) {
    WriteBmp(RenderLabelPicture(style, style.RowPitch, n, NumberLabelOffset()),
             out.Labels / (std::to_string(n) + "_" + std::to_string(n + 4) + ".bmp"));
  }
  // The true/false label is drawn twice: once for the true/false anchor (column 0), and once
  // shifted for cards that place it at the number anchor.
  WriteBmp(RenderLabelPicture(style, style.RowPitch, 0, 0), out.Labels / U8("判断.bmp"));
  WriteBmp(RenderLabelPicture(style, style.RowPitch, 0, NumberLabelOffset()), out.Labels / U8("B判断.bmp"));
}

// The card font is registered before anything is drawn; the letter font is registered only when
// the style asks for thin letters.
int Run(const fs::path& data, const fs::path& program, const fs::path& geometry) {
  LoadCardFont(kCardFontFile);
  const CardStyle style = LoadStyle(data / "style.json");
  if (style.ThinLetters) LoadLetterFont(kLetterFontFile);

  std::vector<fs::path> familyFiles;
  for (const auto& e : fs::directory_iterator(data)) {
    const std::string n = e.path().filename().string();
    // rfind with position 0 is a prefix test, so only names that start with "family-" and end in
    // .json are taken.
    if (n.rfind("family-", 0) == 0 && e.path().extension() == ".json") familyFiles.push_back(e.path());
  }
  // Sorting fixes the order in which cards are made and written, whatever order the folder listing
  // gives; a duplicate name is then always reported in the later file.
  std::sort(familyFiles.begin(), familyFiles.end());
  if (familyFiles.empty()) throw FileError(data.string(), "holds no family-*.json layout description");

  const Folders out{program / "PaperTemplate", program / "PaperTemplate" / "PaperNo", program / "Cards", geometry};
  // All four folders are created up front; create_directories does nothing for a folder that
  // already exists.
  for (const fs::path& f : {out.Templates, out.Labels, out.Pdf, out.Geometry}) fs::create_directories(f);

  std::vector<Card> cards;
  std::set<std::string> names;
  for (const fs::path& file : familyFiles) {
    const CardFamily family = LoadFamily(file);
    for (const FamilyVariant& v : family.Variants) {
      // Names are checked across every family file, so a clash between two families fails too,
      // before the second card is made.
      if (!names.insert(v.Name).second) throw FileError(file.string(), v.Name + ": this card name is used twice");
      try {
        cards.push_back(MakeCard(style, family, v));
      } catch (const Error& e) {
        // Layout errors are rethrown with the family file's name in front, so the message says
        // which description to change.
        throw FileError(file.string(), e.what());
      }
      // Each card is written as soon as it is made, so a failure later on leaves the earlier
      // cards' files in place.
      WriteCard(style, cards.back(), out);
    }
  }

  const fs::path sampleFile = data / "sample.json";
  const SamplePlan sample = LoadSample(sampleFile);
  // The sample must name a card made above; its filled picture, PDF and geometry are written under
  // the sample's own name.
  const auto base = std::find_if(cards.begin(), cards.end(), [&](const Card& c) { return c.Name == sample.Card; });
  if (base == cards.end()) throw FileError(sampleFile.string(), "card: no such card: " + sample.Card);
  CardFilling filling;
  try {
    filling = MakeFilling(*base, sample);
  } catch (const Error& e) {
    throw FileError(sampleFile.string(), e.what());
  }
  WriteBmp(RenderCardPicture(style, *base, &filling), out.Templates / U8(sample.Name + ".PaperCard"));
  WriteFileAtomically(out.Pdf / U8(sample.Name + ".pdf"), RenderCardPdf(style, *base, &filling));
  WriteFileAtomically(out.Geometry / U8(sample.Name + ".json"), GeometryJson(*base, &filling));

  WriteLabels(style, out);
  // The count covers the family cards only, not the filled sample.
  std::printf("kestrelo-cards: %zu cards, the filled sample and the label pictures written\n", cards.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: kestrelo-cards DATA_FOLDER PROGRAM_FOLDER GEOMETRY_FOLDER\n");
    return 2;
  }
  // Drawing needs no display: the offscreen platform unless one was chosen.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Qt drawing with fonts needs a QGuiApplication to exist before Run paints anything.
  QGuiApplication app(argc, argv);
  try {
    return Run(argv[1], argv[2], argv[3]);
  } catch (const std::exception& e) {
    // Any error ends the run with status 2; the files already written stay.
    std::fprintf(stderr, "kestrelo-cards: %s\n", e.what());
    return 2;
  }
}
