// kestrelo-grade as a user runs it: the real frame watch and read thread
// over picture files.
#include <gtest/gtest.h>

#include <cstring>

// clang-format off
#include <cstdio>  // before jpeglib.h, which uses FILE
#include <jpeglib.h>
// clang-format on
#include <png.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "analysis/RectAnalyse.h"
#include "common/AtomicFile.h"
#include "common/TableFile.h"
#include "imaging/BmpFile.h"
#include "setup/ExamTables.h"
#include "tests/common/TempFolder.h"
#include "tests/imaging/PictureText.h"

namespace kestrelo {
namespace {

namespace fs = std::filesystem;

// Folder of the built tools and demo data, set at build time; kGrade is the grading tool in it.
const fs::path kProgram = fs::path(KESTRELO_PROGRAM_DIR);
const fs::path kGrade = kProgram / "kestrelo-grade";

// Reads a whole file as bytes.
std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct GradeRun {
  int Exit = -1;
  std::string Out, Err;
};

// Runs kestrelo-grade with args through the shell, sending stdout and stderr to files in folder
// and reading them back; unlike the exam tool's runner it does not change into folder. Exit is -1
// when the process did not exit normally.
GradeRun Grade(const std::string& args, const fs::path& folder) {
  const fs::path out = folder / "out.txt", err = folder / "err.txt";
  const std::string cmd = "'" + kGrade.string() + "' " + args + " >'" + out.string() + "' 2>'" +
                          err.string() + "'";
  const int status = std::system(cmd.c_str());
  GradeRun r;
  r.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.Out = Slurp(out);
  r.Err = Slurp(err);
  return r;
}

fs::path U8(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }

class GradeCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kGrade)) GTEST_SKIP() << "kestrelo-grade is not built";
  }
  TempFolder folder;
};

TEST_F(GradeCommand, MissingOrBadSetupFilesFailClearly) {
  const fs::path blank = folder.Path() / "blank.bmp";
  // A real picture, so only the setup can fail.
  WriteBmp(test::Uniform(64, 48, 255), blank);
  const fs::path badTemplate = folder.Path() / "bad.Config";
  std::ofstream(badTemplate) << "{not a template";
  const struct {
    std::string args, says;
  } cases[] = {
      {"--template nowhere --key k.score '" + blank.string() + "'", "nowhere: no such template"},
      {"--template '" + badTemplate.string() + "' --key k.score '" + blank.string() + "'",
       "bad.Config"},
      {"--key k.score '" + blank.string() + "'", "usage"},
      {"--template x --key k.score --bogus", "unknown option --bogus"},
      {"--template x --key k.score --strips 5", "--strips takes a whole number from 2 to 4"},
      {"--template x --key k.score --selection 10,10,300", "--selection takes X,Y,W,H"},
      {"--template x --key k.score --selection 10,10,300,200,5", "--selection takes X,Y,W,H"},
      {"--template x --key k.score --selection 10,,300,200", "--selection takes X,Y,W,H"},
      {"--template x --key k.score --selection 1e2,0,300,200", "--selection takes X,Y,W,H"},
      {"--template x --key k.score --selection 10,10,0,200", "the selection is empty"},
      {"--template x --key k.score --selection 10,10,300,-4", "the selection is empty"},
  };
  // Each bad setup exits 2, says why on stderr and prints nothing on stdout.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const GradeRun r = Grade(c.args, folder.Path());
    EXPECT_EQ(r.Exit, 2);
    EXPECT_NE(r.Err.find(c.says), std::string::npos) << r.Err;
    EXPECT_EQ(r.Out, "");
  }
}

TEST_F(GradeCommand, GradesTheDemoExamAndGivesEveryPictureOneResult) {
  const fs::path key = kProgram / "Score" / U8("Demo_B类-标准80题卡.score");
  if (!fs::exists(kProgram / "TestPaper") || !fs::exists(key))
    GTEST_SKIP() << "the demo exam is not built in " << kProgram;

  const GradeRun demo = Grade("--demo", folder.Path());
  EXPECT_EQ(demo.Exit, 0) << demo.Err;
  EXPECT_NE(demo.Out.find("考号 2025080101  王小明"), std::string::npos) << demo.Out;

  // The demo sheets plus a picture without a sheet: that one is given up.
  const fs::path blank = folder.Path() / "blank.bmp";
  // An 800 x 600 plain picture holding no sheet.
  WriteBmp(test::Uniform(800, 600, 230), blank);
  const fs::path json = folder.Path() / "sheets.json", csv = folder.Path() / "results.csv";
  const GradeRun r = Grade("--template 'B类-标准80题卡' --key '" + key.string() + "' --roster '" +
                          (kProgram / U8("名册") / U8("Demo.名册")).string() + "' --max-frames 10 --json '" +
                          json.string() + "' --csv '" + csv.string() + "' '" +
                          (kProgram / "TestPaper").string() + "' '" + blank.string() + "'",
                      folder.Path());
  // Exit 1 means at least one picture was not read.
  EXPECT_EQ(r.Exit, 1) << r.Err;  // one picture was not read
  const nlohmann::json sheets = nlohmann::json::parse(Slurp(json));
  // Five demo sheets plus the blank picture, one result each, in argument order.
  ASSERT_EQ(sheets.size(), 6u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(sheets[i]["status"], "recorded") << sheets[i].dump();
    EXPECT_EQ(sheets[i]["answers"].size(), 80u);
    // How sure the reading was of every question, and at which darkness.
    ASSERT_EQ(sheets[i]["checks"].size(), 80u);
    // For every question the reading was sure, with a margin of at least kDoubtMargin.
    for (const auto& c : sheets[i]["checks"]) {
      EXPECT_FALSE(c["doubtful"].get<bool>());
      EXPECT_GE(c["margin"].get<double>(), kDoubtMargin);
    }
    EXPECT_EQ(sheets[i]["darkness"], 30);
  }
  EXPECT_EQ(sheets[0]["examNo"], "2025080101");
  EXPECT_EQ(sheets[0]["name"], "王小明");
  EXPECT_EQ(sheets[5]["status"], "no sheet found");
  EXPECT_NE(r.Out.find("blank.bmp: not read"), std::string::npos) << r.Out;
  // A header and one row per recorded sheet.
  const std::string table = Slurp(csv);
  // A header and five rows give six newlines; the unread picture gets no row.
  EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 6);
  // The table starts with the UTF-8 byte order mark, then the header.
  EXPECT_EQ(table.rfind("\xEF\xBB\xBF序号,状态,考号,姓名,得分", 0), 0u);
}

// Writes with libpng's simplified API, taking rows in Picture's blue-green-red byte order and its
// stride.
void WritePng(const Picture& p, const fs::path& file) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(p.Width());
  image.height = static_cast<png_uint_32>(p.Height());
  image.format = PNG_FORMAT_BGR;
  // ASSERT inside a void helper leaves only the helper; the calling test goes on.
  ASSERT_TRUE(png_image_write_to_file(&image, file.c_str(), 0, p.Row(0),
                                      static_cast<png_int_32>(p.Stride()), nullptr))
      << image.message;
}

// Writes with libjpeg at quality 92, one scanline at a time; JCS_EXT_BGR is a libjpeg-turbo colour
// space.
void WriteJpeg(const Picture& p, const fs::path& file) {
  FILE* f = std::fopen(file.c_str(), "wb");
  // When the file cannot be opened the helper returns before libjpeg is set up.
  ASSERT_NE(f, nullptr);
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = static_cast<JDIMENSION>(p.Width());
  c.image_height = static_cast<JDIMENSION>(p.Height());
  c.input_components = 3;
  c.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 92, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    // libjpeg takes non-const rows but only reads them, hence the const_cast.
    JSAMPROW row = const_cast<JSAMPROW>(p.Row(static_cast<int>(c.next_scanline)));
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(f);
}

// Grading with --jobs 2 and 3 must print and write exactly what a single pipeline does.
TEST_F(GradeCommand, TwoPipelinesRecordTheSameResults) {
  if (!fs::exists(kProgram / "TestPaper")) GTEST_SKIP() << "the demo exam is not built";
  const fs::path one = folder.Path() / "one.csv", two = folder.Path() / "two.csv";
  const GradeRun a = Grade("--demo --csv '" + one.string() + "'", folder.Path());
  ASSERT_EQ(a.Exit, 0) << a.Err;
  // Lines keep the pictures' order whichever pipeline finished first, and so
  // do the rows with their running numbers ("序号").
  for (const char* jobs : {"2", "3"}) {
    SCOPED_TRACE(jobs);
    const GradeRun b =
        Grade(std::string("--demo --jobs ") + jobs + " --csv '" + two.string() + "'", folder.Path());
    ASSERT_EQ(b.Exit, 0) << b.Err;
    EXPECT_EQ(a.Out, b.Out);
    EXPECT_EQ(Slurp(one), Slurp(two));
  }
}

TEST_F(GradeCommand, ASheetReadAgainReplacesItsOwnRow) {
  const fs::path key = kProgram / "Score" / U8("Demo_B类-标准80题卡.score");
  if (!fs::exists(kProgram / "TestPaper") || !fs::exists(key)) GTEST_SKIP() << "no demo exam";
  const fs::path p1 = kProgram / "TestPaper" / "1.bmp", p2 = kProgram / "TestPaper" / "2.bmp";
  const fs::path csv = folder.Path() / "r.csv", json = folder.Path() / "r.json";
  const GradeRun r =
      Grade("--template 'B类-标准80题卡' --key '" + key.string() + "' --csv '" + csv.string() +
                "' --json '" + json.string() + "' '" + p1.string() + "' '" + p2.string() + "' '" +
                p1.string() + "'",
            folder.Path());
  EXPECT_EQ(r.Exit, 0) << r.Err;
  const nlohmann::json sheets = nlohmann::json::parse(Slurp(json));
  ASSERT_EQ(sheets.size(), 3u);
  // The same picture given twice is recorded both times, with the same number.
  for (const auto& s : sheets) EXPECT_EQ(s["status"], "recorded");
  EXPECT_EQ(sheets[2]["examNo"], sheets[0]["examNo"]);
  // Two examinees, two rows: the third reading went into the first row.
  const std::string table = Slurp(csv);
  // Header plus two rows: the third reading replaced the first sheet's row.
  EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 3) << table;
  // The first and last place of the number agree, so it appears in the table once.
  EXPECT_EQ(table.find(sheets[0]["examNo"].get<std::string>()),
            table.rfind(sheets[0]["examNo"].get<std::string>()));
}

TEST_F(GradeCommand, ReadsPngAndJpegPicturesAndPictureSequences) {
  const fs::path key = kProgram / "Score" / U8("Demo_B类-标准80题卡.score");
  if (!fs::exists(kProgram / "TestPaper") || !fs::exists(key)) GTEST_SKIP() << "no demo exam";
  const Picture one = ReadBmp(kProgram / "TestPaper" / "1.bmp");
  const Picture two = ReadBmp(kProgram / "TestPaper" / "2.bmp");
  const std::string setup =
      "--template 'B类-标准80题卡' --key '" + key.string() + "' --roster '" +
      (kProgram / U8("名册") / U8("Demo.名册")).string() + "' ";

  // Pictures: the decoder follows the content, so a folder may mix them.
  const fs::path pictures = folder.Path() / "pictures";
  fs::create_directories(pictures);
  WritePng(one, pictures / "a.png");
  WriteJpeg(two, pictures / "b.jpg");
  const GradeRun files = Grade(setup + "'" + pictures.string() + "'", folder.Path());
  EXPECT_EQ(files.Exit, 0) << files.Err;
  // Each result line starts with its file name.
  EXPECT_NE(files.Out.find("a.png: 考号 2025080101  王小明"), std::string::npos) << files.Out;
  EXPECT_NE(files.Out.find("b.jpg: 考号 2025080102  李华"), std::string::npos) << files.Out;

  // A sequence as a 1280 x 720 camera would deliver it: each sheet lies still
  // for a few frames in the centred 800 x 600 part the window reads, the desk
  // shows between them. Each sheet is recorded once.
  const fs::path frames = folder.Path() / "frames";
  fs::create_directories(frames);
  const Picture desk = test::Uniform(1280, 720, 120);
  int n = 0;
  // A sheet picture (800 x 600) goes into the centre of the desk.
  const auto put = [&](const Picture& shown, int times) {
    Picture wide = desk.Clone();
    if (&shown != &desk) {
      for (int y = 0; y < 600; ++y) std::memcpy(wide.Pixel(240, y + 60), shown.Row(y), 800 * 3);
    }
    for (int i = 0; i < times; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "%04d.png", n++);
      WritePng(wide, frames / name);
    }
  };
  // Frames 0000-0001 desk, 0002-0005 sheet one, 0006-0007 desk, 0008-0011 sheet two: 12 frames.
  put(desk, 2);
  put(one, 4);
  put(desk, 2);
  put(two, 4);
  const fs::path json = folder.Path() / "stream.json";
  // --frames takes a printf-style pattern that numbers the pictures.
  const GradeRun stream = Grade(setup + "--json '" + json.string() + "' --frames '" +
                                    (frames / "%04d.png").string() + "'",
                                folder.Path());
  EXPECT_EQ(stream.Exit, 0) << stream.Err;
  const nlohmann::json sheets = nlohmann::json::parse(Slurp(json));
  // Four still frames per sheet still give one result per sheet.
  ASSERT_EQ(sheets.size(), 2u) << stream.Out;
  EXPECT_EQ(sheets[0]["examNo"], "2025080101");
  EXPECT_EQ(sheets[1]["examNo"], "2025080102");

  // A gap in the sequence, or a picture that does not decode, breaks the
  // stream off: it is reported, and the sheet recorded before is written.
  const fs::path broken = folder.Path() / "broken.json";
  const struct {
    std::function<void()> spoil;
    std::string says;
  } breaks[] = {
      {[&] { fs::remove(frames / "0006.png"); },
       "0006.png is missing: the sequence stops there, and 5 later pictures"},
      {[&] {
         // 0006 is put back and 0009, inside sheet two's frames, is spoiled instead, so again only
         // sheet one is recorded.
         WritePng(desk, frames / "0006.png");
         WriteFileAtomically(frames / "0009.png", "not a picture");
       },
       "0009.png"},
  };
  for (const auto& b : breaks) {
    SCOPED_TRACE(b.says);
    b.spoil();
    const GradeRun r = Grade(setup + "--json '" + broken.string() + "' --frames '" +
                                 (frames / "%04d.png").string() + "'",
                             folder.Path());
    // A broken stream exits 1 and still writes the one sheet recorded before the break.
    EXPECT_EQ(r.Exit, 1);
    EXPECT_NE(r.Err.find(b.says), std::string::npos) << r.Err;
    const nlohmann::json kept = nlohmann::json::parse(Slurp(broken));
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0]["examNo"], "2025080101");
  }

  // A stream that cannot start leaves earlier results alone.
  const GradeRun missing =
      Grade(setup + "--json '" + json.string() + "' --video '" + (folder.Path() / "none.avi").string() + "'",
            folder.Path());
  // The video cannot be opened: exit 2, and the JSON from the earlier run still holds its 2
  // sheets.
  EXPECT_EQ(missing.Exit, 2);
  EXPECT_NE(missing.Err.find("none.avi"), std::string::npos) << missing.Err;
  EXPECT_EQ(nlohmann::json::parse(Slurp(json)).size(), 2u);
}

TEST_F(GradeCommand, AnnouncesThroughTheChosenSink) {
  if (!fs::exists(kProgram / "TestPaper") || !fs::exists(kProgram / "wav" / "ding.wav"))
    GTEST_SKIP() << "no demo exam or voice data";
  // With a real audio sink given, announcing is not switched off.
  const GradeRun r = Grade("--demo --announce --audio-sink fakesink", folder.Path());
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(r.Err.find("announcements are off"), std::string::npos) << r.Err;
  // Announcing together with two pipelines is refused with exit 2.
  EXPECT_EQ(Grade("--demo --announce --jobs 2", folder.Path()).Exit, 2);
}

const fs::path kDemoKey = kProgram / "Score" / U8("Demo_B类-标准80题卡.score");

// A copy of the demo key pair in `folder` as k.score and k.score.x, changed.
fs::path SpoiledKey(const fs::path& folder, const std::function<void(DataTable&, DataTable&)>& spoil) {
  // The ranges file is the key's path with ".x" appended.
  fs::path ranges = kDemoKey;
  ranges += ".x";
  // Both tables are read with their expected layouts, changed by spoil, and saved into folder as
  // k.score and k.score.x.
  DataTable key = ReadTableFile(kDemoKey, MakeAnswerTable());
  DataTable types = ReadTableFile(ranges, MakeTypeRangeTable());
  spoil(key, types);
  SaveTableFile(key, folder / "k.score");
  SaveTableFile(types, folder / "k.score.x");
  return folder / "k.score";
}

// Changes one field of 1-based row through MoveTo, Edit, Set and Post.
void SetAt(DataTable& t, int row, const char* field, const Value& v) {
  t.MoveTo(row);
  t.Edit();
  t.Set(field, v);
  t.Post();
}

TEST_F(GradeCommand, KeysNoSheetCanBeGradedWithAreRefusedNamingFileAndRow) {
  if (!fs::exists(kProgram / "TestPaper") || !fs::exists(kDemoKey)) GTEST_SKIP() << "no demo exam";
  const struct {
    const char* name;
    std::function<void(DataTable&, DataTable&)> spoil;
    const char* says;
  } cases[] = {
      {"letter the card lacks", [](DataTable& k, DataTable&) { SetAt(k, 3, "Answer", Value::Text("E")); },
       "k.score: row 3: the answer \"E\" holds E, which the card does not offer (ABCD)"},
      {"no letter", [](DataTable& k, DataTable&) { SetAt(k, 4, "Answer", Value::Text("甲")); },
       "k.score: row 4: the answer \"甲\" holds no letter"},
      {"empty answer", [](DataTable& k, DataTable&) { SetAt(k, 5, "Answer", Value::Text("")); },
       "k.score: row 5: the answer \"\" holds no letter"},
      {"no score", [](DataTable& k, DataTable&) { SetAt(k, 6, "RightScore", Value()); },
       "k.score: row 6: the score is empty"},
      {"huge score", [](DataTable& k, DataTable&) { SetAt(k, 7, "RightScore", Value::Float(1e308)); },
       "k.score: row 7: RightScore 1E308 is out of range"},
      {"type without a name", [](DataTable&, DataTable& r) { SetAt(r, 1, "sType", Value::Text("")); },
       "k.score.x: row 1: the question type has no name"},
      {"type NULL", [](DataTable&, DataTable& r) { SetAt(r, 2, "sType", Value()); },
       "k.score.x: row 2: the question type has no name"},
      {"type named like a question", [](DataTable&, DataTable& r) { SetAt(r, 1, "sType", Value::Text("5")); },
       "k.score.x: row 1: the question type \"5\" would name a column"},
      {"score rounding to 0", [](DataTable& k, DataTable&) { SetAt(k, 2, "RightScore", Value::Float(0.5)); },
       "k.score: the key is not ready for grading:\n  下列题目分值未设置："},
  };
  // Each spoiled key exits 2, names the file and row on stderr, and prints nothing. A RightScore
  // of 0.5 passes the row checks but is reported among the questions with no score set.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path key = SpoiledKey(folder.Path(), c.spoil);
    const GradeRun r = Grade("--template 'B类-标准80题卡' --key '" + key.string() + "' '" +
                                 (kProgram / "TestPaper" / "1.bmp").string() + "'",
                             folder.Path());
    EXPECT_EQ(r.Exit, 2);
    EXPECT_NE(r.Err.find(c.says), std::string::npos) << r.Err;
    EXPECT_EQ(r.Out, "");
  }
}

TEST_F(GradeCommand, OutputsNeverReplaceInputsAndEachIsWrittenOnItsOwn) {
  if (!fs::exists(kProgram / "TestPaper") || !fs::exists(kDemoKey)) GTEST_SKIP() << "no demo exam";
  // An unchanged copy of the demo key in folder.
  const fs::path key = SpoiledKey(folder.Path(), [](DataTable&, DataTable&) {});
  const std::string keyBytes = ReadWholeFile(key);
  // A GBK file name ("测试.bmp") copied from another system is no UTF-8.
  const fs::path gbkName = folder.Path() / "\xB2\xE2\xCA\xD4.bmp";
  fs::copy_file(kProgram / "TestPaper" / "1.bmp", gbkName);
  const std::string setup = "--template 'B类-标准80题卡' --key '" + key.string() + "' ";
  const std::string picture = " '" + gbkName.string() + "'";

  // An output on the key, on its .x file or on the picture is refused with exit 2 and nothing
  // printed, and the key's bytes are untouched.
  for (const std::string& clash : {"--csv '" + key.string() + "'", "--xls '" + key.string() + ".x'",
                                  "--json '" + gbkName.string() + "'"}) {
    SCOPED_TRACE(clash);
    const GradeRun r = Grade(setup + clash + picture, folder.Path());
    EXPECT_EQ(r.Exit, 2);
    EXPECT_NE(r.Err.find("would overwrite the input"), std::string::npos) << r.Err;
    EXPECT_EQ(r.Out, "");
    EXPECT_EQ(ReadWholeFile(key), keyBytes);
  }
  // The same file spelt two ways for two outputs is refused, so paths are compared after resolving
  // "." parts.
  const GradeRun same = Grade(setup + "--csv '" + (folder.Path() / "a.csv").string() + "' --doc '" +
                                  (folder.Path() / "." / "a.csv").string() + "'" + picture,
                              folder.Path());
  EXPECT_EQ(same.Exit, 2);
  EXPECT_NE(same.Err.find("given to both --csv and --doc"), std::string::npos) << same.Err;

  // One output cannot be written (a folder stands in its place): the others
  // are, the JSON with the file name's bad bytes replaced, and a link
  // output keeps its link.
  fs::create_directory(folder.Path() / "taken.xls");
  const fs::path json = folder.Path() / "r.json", csv = folder.Path() / "r.csv";
  WriteFileAtomically(folder.Path() / "target.csv", "old");
  // The CSV path is a link to target.csv, which has mode 0640.
  fs::create_symlink("target.csv", csv);
  fs::permissions(folder.Path() / "target.csv", fs::perms(0640));
  const GradeRun r = Grade(setup + "--json '" + json.string() + "' --csv '" + csv.string() +
                               "' --xls '" + (folder.Path() / "taken.xls").string() + "'" + picture,
                           folder.Path());
  // Exit 3: the sheet was read but one output failed, while the others were written.
  EXPECT_EQ(r.Exit, 3) << r.Err;
  EXPECT_NE(r.Err.find("taken.xls: is a folder"), std::string::npos) << r.Err;
  const nlohmann::json sheets = nlohmann::json::parse(Slurp(json));
  ASSERT_EQ(sheets.size(), 1u);
  EXPECT_EQ(sheets[0]["status"], "recorded");
  const std::string source = sheets[0]["source"];
  // The file name's invalid bytes appear as U+FFFD in the JSON source.
  EXPECT_EQ(source.rfind((folder.Path() / "\uFFFD").string(), 0), 0u) << source;
  EXPECT_TRUE(source.ends_with(".bmp")) << source;
  // The CSV is written through the link: the link stays, the target gets the new table, and its
  // mode is kept.
  EXPECT_TRUE(fs::is_symlink(csv));
  EXPECT_EQ(Slurp(folder.Path() / "target.csv").rfind("\xEF\xBB\xBF序号,状态", 0), 0u);
  EXPECT_EQ(fs::status(csv).permissions(), fs::perms(0640));
}

// Two demo sheets side by side in one picture: the selection decides which
// is read, a part reaching beyond the picture is clipped, and a selection
// beside the picture reads nothing.
TEST_F(GradeCommand, TheSelectionCutsEveryFrameAsTheWindowDoes) {
  if (!fs::exists(kDemoKey)) GTEST_SKIP() << "no demo exam";
  const Picture one = ReadBmp(kProgram / "TestPaper" / "1.bmp");
  const Picture two = ReadBmp(kProgram / "TestPaper" / "2.bmp");
  ASSERT_EQ(one.Width(), two.Width());
  const int w = one.Width(), h = one.Height();
  // The two sheets side by side: sheet one in the left half, sheet two from x = w.
  Picture both(2 * w, h);
  for (int y = 0; y < h; ++y) {
    std::memcpy(both.Row(y), one.Row(y), one.Stride());
    std::memcpy(both.Pixel(w, y), two.Row(y), two.Stride());
  }
  const fs::path picture = folder.Path() / "both.bmp";
  WriteBmp(both, picture);
  const std::string setup = "--template 'B类-标准80题卡' --key '" + kDemoKey.string() + "' ";
  const std::string W = std::to_string(w), H = std::to_string(h);
  const struct {
    std::string selection;
    int exit;
    std::string says;
  } cases[] = {
      {"0,0," + W + "," + H, 0, "考号 2025080101"},
      {W + ",0," + W + "," + H, 0, "考号 2025080102"},
      // Beyond the right and bottom edges: clipped to the second sheet.
      {W + ",-20," + std::to_string(w + 300) + "," + std::to_string(h + 60), 0, "考号 2025080102"},
      {std::to_string(2 * w + 10) + ",0,100,100", 1,
       "not read: the selection " + std::to_string(2 * w + 10) + ",0,100,100 lies outside the " +
           std::to_string(2 * w) + " x " + H + " picture"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.selection);
    const GradeRun r =
        Grade(setup + "--selection " + c.selection + " '" + picture.string() + "'", folder.Path());
    EXPECT_EQ(r.Exit, c.exit) << r.Err;
    EXPECT_NE(r.Out.find(c.says), std::string::npos) << r.Out;
  }
}

TEST_F(GradeCommand, PicturesThatAreNotThereOrNoFilesAreReportedNotAwaited) {
  fs::create_directory(folder.Path() / "empty");
  // A named pipe made to look like a picture.
  ASSERT_EQ(mkfifo((folder.Path() / "pipe.bmp").c_str(), 0600), 0);
  const std::string setup = "--template 'B类-标准80题卡' --key '" + kDemoKey.string() + "' ";
  if (!fs::exists(kDemoKey)) GTEST_SKIP() << "no demo exam";

  // A folder with no pictures is a setup error, exit 2.
  const GradeRun empty = Grade(setup + "'" + (folder.Path() / "empty").string() + "'", folder.Path());
  EXPECT_EQ(empty.Exit, 2);
  EXPECT_NE(empty.Err.find("empty: holds no pictures"), std::string::npos) << empty.Err;

  // A FIFO (or a device) would be read for ever.
  const GradeRun fifo = Grade(setup + "'" + (folder.Path() / "pipe.bmp").string() + "'", folder.Path());
  // The pipe is reported as not a regular file, exit 1, instead of being read without end.
  EXPECT_EQ(fifo.Exit, 1);
  EXPECT_NE(fifo.Out.find("pipe.bmp: not read: " + (folder.Path() / "pipe.bmp").string() +
                          ": is not a regular file"),
            std::string::npos)
      << fifo.Out;
}

}  // namespace
}  // namespace kestrelo
