// A session store file damaged anywhere: a small store of our own (one
// session, two readings of a row, a correction, a picture) is built once, and
// every input is a list of patches over its bytes (2 bytes offset, 1 byte
// length, then that many bytes; what is left over is appended). Opening the
// damaged file and reading everything back must either work or be refused
// with an Error, never crash, hang or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "common/Error.h"
#include "grading/SessionStore.h"

namespace fs = std::filesystem;
using namespace kestrelo;

namespace {

fs::path Scratch() {
  static const fs::path folder = [] {
    std::string tmpl = (fs::temp_directory_path() / "kestrelo-store-fuzz-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();
    return fs::path(tmpl);
  }();
  return folder;
}

SheetRecord Reading(bool correction, const std::string& answer) {
  SheetRecord r;
  r.RowNumber = 1;
  r.Correction = correction;
  r.Fields = {"序号", "状态", "考号", "姓名", "总分", "1", "2"};
  r.Cells = {Value::Integer(1),          Value::Text("成功"),         Value::Text("0815"),
             Value::Text("张三"),          Value::Float(2.5),           Value::Text(answer + "(√) "),
             Value::Text("B(×) ")};
  r.Status = correction ? "成功（已复核）" : "待复核";
  r.ExamNo = "0815";
  r.Name = "张三";
  r.AnswerLines = {"1=" + answer, "2=B"};
  r.Checks = {{0.4, false}, {0.05, true}};
  r.NeedsReview = !correction;
  r.DarknessUsed = 40;
  r.CellMap.Questions = {{{TRect{1, 1, 5, 5}, "A"}, {TRect{7, 1, 11, 5}, "B"}}};
  r.CellMap.Digits = {{{TRect{1, 7, 5, 11}, "0"}}};
  return r;
}

// The bytes of a healthy store, in the journal mode a closed store leaves.
const std::string& Healthy() {
  static const std::string bytes = [] {
    const fs::path file = Scratch() / "healthy.db";
    {
      SessionStore store(file);
      SessionSetup setup;
      setup.CardName = "A类-标准30题卡";
      setup.CardQuestionCount = 2;
      setup.TemplateText = "{}";
      setup.KeyTable = "key";
      setup.RangeTable = "ranges";
      setup.RosterTable = "roster";
      store.BeginSession(setup);
      const std::int64_t first = store.Record(Reading(false, "A"), 2);
      store.Record(Reading(false, "C"), 2);
      store.Record(Reading(true, "D"), 2);
      Picture sheet(8, 6);
      store.StorePicture(first, sheet);
    }
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes = Healthy();
  std::size_t at = 0;
  while (at + 3 <= size) {
    const std::size_t offset = (static_cast<std::size_t>(data[at]) << 8 | data[at + 1]) * 4;
    const std::size_t length = data[at + 2];
    at += 3;
    for (std::size_t k = 0; k < length && at < size; ++k, ++at) {
      if (offset + k < bytes.size()) bytes[offset + k] = static_cast<char>(data[at]);
    }
  }
  const fs::path file = Scratch() / "damaged.db";
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(file.string() + suffix);
  {
    std::ofstream out(file, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  try {
    SessionStore store(file);
    std::size_t readings = 0;
    if (const std::optional<SessionInfo> last = store.LastSession()) {
      const StoredSession s = store.Load(last->Id);
      for (const SheetRecord& r : s.Rows) {
        readings += store.History(last->Id, r.RowNumber).size();
        store.RowPicturePng(last->Id, r.RowNumber);
      }
    }
    // Undamaged, the store must give back what was written.
    if (size == 0 && readings != 3) std::abort();
  } catch (const Error&) {
    if (size == 0) std::abort();
    // Refused with its reason: what a damaged store must come to.
  }
  return 0;
}
