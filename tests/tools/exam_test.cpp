// kestrelo-exam as a user runs it: a key and a roster made from text grade
// the demo sheets exactly as the demo exam's own key and roster do.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/TableFile.h"
#include "setup/AnswerKey.h"
#include "tests/common/ScriptedPrompt.h"
#include "tests/common/TempFolder.h"

namespace kestrelo {
namespace {

namespace fs = std::filesystem;

// Folder of the built tools and the demo data, set at build time.
const fs::path kProgram = fs::path(KESTRELO_PROGRAM_DIR);

// Takes the bytes as UTF-8, so Chinese names form the right path whatever the locale.
fs::path U8(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }

struct ToolRun {
  int Exit = -1;
  std::string Out, Err;
};

// Runs a tool through the shell inside folder, with stdout and stderr sent to files there and read
// back. Exit is the process's exit code, or -1 when it did not exit normally.
ToolRun Tool(const char* tool, const std::string& args, const fs::path& folder) {
  const fs::path out = folder / "out.txt", err = folder / "err.txt";
  const std::string cmd = "cd '" + folder.string() + "' && '" + (kProgram / tool).string() + "' " +
                          args + " >'" + out.string() + "' 2>'" + err.string() + "'";
  const int status = std::system(cmd.c_str());
  ToolRun r;
  r.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream o(out), e(err);
  std::stringstream so, se;
  so << o.rdbuf();
  se << e.rdbuf();
  r.Out = so.str();
  r.Err = se.str();
  return r;
}

class ExamCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipped rather than failed when the tool or the demo exam has not been built.
    if (!fs::exists(kProgram / "kestrelo-exam")) GTEST_SKIP() << "kestrelo-exam is not built";
    if (!fs::exists(kProgram / "TestPaper")) GTEST_SKIP() << "the demo exam is not built";
  }
  TempFolder folder;
};

// The demo exam (data/synth/demo.json) typed in as a teacher would.
const char* kDemoKey =
    "key --card B类-标准80题卡"
    " --range 判断题:20:1 --answers 'TFTTF FTTFF TTTTF TFTTT'"
    " --range 单选题:40:1.5 --answers '1-10 BBABDDCAAB 11-20 BABAABCADC 21-30 DBCDDDADAC"
    " 31-40 BCBCBCCCCA'"
    " --range 多选题:20:2:0:1 --answers answers.txt";

TEST_F(ExamCommand, AKeyAndRosterMadeFromTextGradeTheDemoSheetsLikeTheDemoExam) {
  // The multi-choice answers come as "n、LETTERS" items after a heading line.
  std::ofstream(folder / "answers.txt")
      << "多项选择题\n1、BC 2、ACD 3、CD 4、BC 5、ACD 6、ABC 7、AB 8、AB 9、ABD 10、AD\n"
         "11、BC 12、BC 13、CD 14、ABD 15、AD 16、AB 17、ACD 18、CD 19、BC 20、BD\n";
  // A CSV with a header row and one quoted number.
  std::ofstream(folder / "class.csv")
      << "学号,姓名\n2025080101,王小明\n2025080102,李华\n\"2025080103\",张静\n"
         "2025080215,陈思远\n2025080227,刘洋\n";

  const ToolRun key =
      Tool("kestrelo-exam", std::string(kDemoKey) + " --out 期中_旧.score", folder.Path());
  ASSERT_EQ(key.Exit, 0) << key.Err;
  // Although --out names 期中_旧.score, the key is written as 期中_ followed by the card name, with its
  // ranges in a .score.x file beside it; --out 期中 below names the same file.
  const fs::path keyFile = folder / U8("期中_B类-标准80题卡.score");
  EXPECT_TRUE(fs::exists(keyFile));
  EXPECT_TRUE(fs::exists(folder / U8("期中_B类-标准80题卡.score.x")));
  const ToolRun roster =
      Tool("kestrelo-exam", "roster --in class.csv --header --out 八年级", folder.Path());
  ASSERT_EQ(roster.Exit, 0) << roster.Err;
  // The header row is skipped, so the five data rows give 5 examinees.
  EXPECT_NE(roster.Out.find("5 examinees"), std::string::npos) << roster.Out;

  // The saved key passes the window's checks as it stands.
  ExamTables exam;
  exam.CardName = "B类-标准80题卡";
  exam.CardQuestionCount = 80;
  ScriptedPrompt prompt;
  ASSERT_TRUE(LoadKeyFiles(exam, keyFile, prompt));
  // The saved key passes the same checks as in the window, without a single message.
  EXPECT_TRUE(CheckSetup(exam, R"({"Questions": [1, 2]})", true, prompt));
  EXPECT_TRUE(prompt.Asked.empty());

  const ToolRun ours =
      Tool("kestrelo-grade",
           "--template B类-标准80题卡 --key '" + keyFile.string() + "' --roster " +
               U8("八年级.名册").string() + " '" + (kProgram / "TestPaper").string() + "'",
           folder.Path());
  const ToolRun demo = Tool("kestrelo-grade", "--demo", folder.Path());
  ASSERT_EQ(demo.Exit, 0) << demo.Err;
  EXPECT_EQ(ours.Exit, 0) << ours.Err;
  // Grading with the key and roster made from text gives exactly the demo's output.
  EXPECT_EQ(ours.Out, demo.Out);
  EXPECT_NE(ours.Out.find("刘洋"), std::string::npos) << ours.Out;

  // An existing key is kept unless --force.
  EXPECT_EQ(Tool("kestrelo-exam", std::string(kDemoKey) + " --out 期中", folder.Path()).Exit, 2);
  EXPECT_EQ(
      Tool("kestrelo-exam", std::string(kDemoKey) + " --out 期中 --force", folder.Path()).Exit, 0);
}

// Each wrong request exits 2 with the message shown on stderr.
TEST_F(ExamCommand, RefusesWhatTheSetupDialogRefuses) {
  const struct {
    std::string args, says;
  } cases[] = {
      {"key --card B类-标准40题卡 --range 单选题:30:2 --range 多选题:15:2 --out k",
       "设置的题数已超出范围！题数只能设置为10"},
      {"key --card B类-标准40题卡 --range 单选题:40:0.0 --out k", "分值不能设置为0！"},
      {"key --card B类-标准40题卡 --range 单选题:30:2 --out k", "尚有10题目未设置题型！"},
      {"key --card B类-标准40题卡 --range 单选题:40:2 --answers ABCD --out k",
       "******答案数量不对！正确数量 40"},
      {"key --card B类-标准40题卡 --range 单选题:40:2 --out k", "下列题目答案未设置："},
      {"key --card 无此卡 --range 单选题:40:2 --out k", "文件不存在！"},
      {"key --card B类-标准40题卡 --range 填空题:40:2 --out k", "the type must be"},
      {"roster --in none.csv --out r", "none.csv"},
      {"roster --in empty.tsv --out r", "no rows"},
  };
  // A file of blank lines has no rows; none.csv does not exist at all.
  std::ofstream(folder / "empty.tsv") << "\n \n";
  for (const auto& c : cases) {
    const ToolRun r = Tool("kestrelo-exam", c.args, folder.Path());
    EXPECT_EQ(r.Exit, 2) << c.args;
    EXPECT_NE(r.Err.find(c.says), std::string::npos) << c.args << "\n" << r.Err;
  }
  // None of the refused requests left a key behind.
  EXPECT_FALSE(fs::exists(folder / U8("k_B类-标准40题卡.score")));
}

}  // namespace
}  // namespace kestrelo
