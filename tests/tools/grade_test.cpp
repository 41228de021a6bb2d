// kestrelo-grade as a user runs it: the real frame watch and read thread
// over picture files.
#include <gtest/gtest.h>

#include <cstring>

// clang-format off
#include <cstdio>  // before jpeglib.h, which uses FILE
#include <jpeglib.h>
// clang-format on
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "imaging/BmpFile.h"
#include "tests/common/TempFolder.h"
#include "tests/imaging/PictureText.h"

namespace kestrelo {
namespace {

namespace fs = std::filesystem;

const fs::path kProgram = fs::path(KESTRELO_PROGRAM_DIR);
const fs::path kGrade = kProgram / "kestrelo-grade";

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
  };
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
  WriteBmp(test::Uniform(800, 600, 230), blank);
  const fs::path json = folder.Path() / "sheets.json", csv = folder.Path() / "results.csv";
  const GradeRun r = Grade("--template 'B类-标准80题卡' --key '" + key.string() + "' --roster '" +
                          (kProgram / U8("名册") / U8("Demo.名册")).string() + "' --max-frames 10 --json '" +
                          json.string() + "' --csv '" + csv.string() + "' '" +
                          (kProgram / "TestPaper").string() + "' '" + blank.string() + "'",
                      folder.Path());
  EXPECT_EQ(r.Exit, 1) << r.Err;  // one picture was not read
  const nlohmann::json sheets = nlohmann::json::parse(Slurp(json));
  ASSERT_EQ(sheets.size(), 6u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(sheets[i]["status"], "recorded") << sheets[i].dump();
    EXPECT_EQ(sheets[i]["answers"].size(), 80u);
  }
  EXPECT_EQ(sheets[0]["examNo"], "2025080101");
  EXPECT_EQ(sheets[0]["name"], "王小明");
  EXPECT_EQ(sheets[5]["status"], "no sheet found");
  EXPECT_NE(r.Out.find("blank.bmp: not read"), std::string::npos) << r.Out;
  // A header and one row per recorded sheet.
  const std::string table = Slurp(csv);
  EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 6);
  EXPECT_EQ(table.rfind("序号,状态,考号,姓名,得分", 0), 0u);
}

void WritePng(const Picture& p, const fs::path& file) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(p.Width());
  image.height = static_cast<png_uint_32>(p.Height());
  image.format = PNG_FORMAT_BGR;
  ASSERT_TRUE(png_image_write_to_file(&image, file.c_str(), 0, p.Row(0),
                                      static_cast<png_int_32>(p.Stride()), nullptr))
      << image.message;
}

void WriteJpeg(const Picture& p, const fs::path& file) {
  FILE* f = std::fopen(file.c_str(), "wb");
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
    JSAMPROW row = const_cast<JSAMPROW>(p.Row(static_cast<int>(c.next_scanline)));
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(f);
}

std::string CsvWithoutOrder(const std::string& csv) {
  // Rows by examinee number, the running number ("序号") left out.
  std::vector<std::string> rows;
  std::stringstream in(csv);
  for (std::string line; std::getline(in, line);) rows.push_back(line.substr(line.find(',') + 1));
  std::sort(rows.begin(), rows.end());
  std::string out;
  for (const std::string& r : rows) out += r + "\n";
  return out;
}

TEST_F(GradeCommand, TwoPipelinesRecordTheSameResults) {
  if (!fs::exists(kProgram / "TestPaper")) GTEST_SKIP() << "the demo exam is not built";
  const fs::path one = folder.Path() / "one.csv", two = folder.Path() / "two.csv";
  const GradeRun a = Grade("--demo --csv '" + one.string() + "'", folder.Path());
  const GradeRun b = Grade("--demo --jobs 2 --csv '" + two.string() + "'", folder.Path());
  ASSERT_EQ(a.Exit, 0) << a.Err;
  ASSERT_EQ(b.Exit, 0) << b.Err;
  // Lines keep the pictures' order whichever pipeline finished first.
  EXPECT_EQ(a.Out, b.Out);
  EXPECT_EQ(CsvWithoutOrder(Slurp(one)), CsvWithoutOrder(Slurp(two)));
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
  for (const auto& s : sheets) EXPECT_EQ(s["status"], "recorded");
  EXPECT_EQ(sheets[2]["examNo"], sheets[0]["examNo"]);
  // Two examinees, two rows: the third reading went into the first row.
  const std::string table = Slurp(csv);
  EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 3) << table;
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
  put(desk, 2);
  put(one, 4);
  put(desk, 2);
  put(two, 4);
  const fs::path json = folder.Path() / "stream.json";
  const GradeRun stream = Grade(setup + "--json '" + json.string() + "' --frames '" +
                                    (frames / "%04d.png").string() + "'",
                                folder.Path());
  EXPECT_EQ(stream.Exit, 0) << stream.Err;
  const nlohmann::json sheets = nlohmann::json::parse(Slurp(json));
  ASSERT_EQ(sheets.size(), 2u) << stream.Out;
  EXPECT_EQ(sheets[0]["examNo"], "2025080101");
  EXPECT_EQ(sheets[1]["examNo"], "2025080102");

  // A stream that cannot start leaves earlier results alone.
  const GradeRun missing =
      Grade(setup + "--json '" + json.string() + "' --video '" + (folder.Path() / "none.avi").string() + "'",
            folder.Path());
  EXPECT_EQ(missing.Exit, 2);
  EXPECT_NE(missing.Err.find("none.avi"), std::string::npos) << missing.Err;
  EXPECT_EQ(nlohmann::json::parse(Slurp(json)).size(), 2u);
}

TEST_F(GradeCommand, AnnouncesThroughTheChosenSink) {
  if (!fs::exists(kProgram / "TestPaper") || !fs::exists(kProgram / "wav" / "ding.wav"))
    GTEST_SKIP() << "no demo exam or voice data";
  const GradeRun r = Grade("--demo --announce --audio-sink fakesink", folder.Path());
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(r.Err.find("announcements are off"), std::string::npos) << r.Err;
  EXPECT_EQ(Grade("--demo --announce --jobs 2", folder.Path()).Exit, 2);
}

}  // namespace
}  // namespace kestrelo
