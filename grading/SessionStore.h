#pragma once
// The session store: every row written to the results table is also kept at
// once in an SQLite database, with the exam it was graded against, the answer
// lines and their checks and the sheet's annotated picture, so that a crash
// or a power cut loses nothing that was recorded. A replaced row keeps every
// earlier reading; a correction is a reading of its own beside the original.
//
// One transaction per recorded sheet (WAL, synchronous=NORMAL: a commit
// survives a killed process; a power cut may lose the last commits but never
// leaves one half-written). The picture is encoded and stored after the row,
// in a transaction of its own, on the store's worker thread: the row is safe
// before the announcement starts and the PNG encoding never delays it.
//
// A file that is not one of our stores (another program's database, a newer
// format, damaged pages, anything else) is refused with a FileError naming
// it and is left exactly as it was.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "analysis/ReadSheet.h"
#include "common/DataTable.h"
#include "imaging/IntBmp.h"
#include "imaging/Picture.h"

struct sqlite3;

namespace kestrelo {

// A cell of the stored picture and the letter (or digit) it stands for.
struct StoredCell {
  TRect Rect;
  std::string Letter;
  friend bool operator==(const StoredCell&, const StoredCell&) = default;
};

// Where the choices lie on the stored picture: per question, the option
// cells in letter order; per digit of the examinee number, the cells 0..9.
struct SheetCellMap {
  std::vector<std::vector<StoredCell>> Questions;
  std::vector<std::vector<StoredCell>> Digits;
  friend bool operator==(const SheetCellMap&, const SheetCellMap&) = default;
};

// The exam a session grades with, as the recent configuration holds it.
struct SessionSetup {
  std::string CardName;
  int CardQuestionCount = 0;
  std::string TemplateText;
  // TableBytes of the key, type-range and roster tables.
  std::string KeyTable;
  std::string RangeTable;
  std::string RosterTable;
  friend bool operator==(const SessionSetup&, const SessionSetup&) = default;
};

// One reading of a results row, or a correction of it.
struct SheetRecord {
  std::int64_t Id = 0;        // given by the store
  std::string Time;           // given by the store: local "YYYY-MM-DD HH:MM:SS"
  std::int64_t RowNumber = 0; // "序号"
  bool Correction = false;    // a teacher's review, not a reading
  std::vector<std::string> Fields;  // the results table's field names
  std::vector<Value> Cells;         // the row, one value per field
  std::string Status, ExamNo, Name;
  std::vector<std::string> AnswerLines;
  std::vector<QuestionCheck> Checks;
  bool NeedsReview = false;
  int DarknessUsed = -1;
  SheetCellMap CellMap;
};

// What a reading hands over right after its row was written.
struct RecordedSheet {
  SheetRecord Record;
  std::int64_t NextRowNumber = 0;  // the table's next "序号"
  Picture Sheet;                   // the annotated sheet as the analysis view shows it
};

// Where recorded sheets go. Called on the read thread, once per written row.
class SessionSink {
 public:
  virtual ~SessionSink() = default;
  virtual void SheetRecorded(RecordedSheet sheet) = 0;
};

// The status text of a sheet whose row is in the results table but could not
// be kept in the store.
inline constexpr const char* kStoreFailed = "阅卷记录未能存入记录库";

struct SessionInfo {
  std::int64_t Id = 0;
  std::string Started;
  int Rows = 0;        // results rows
  int Unexported = 0;  // rows read or corrected since the last export
};

struct StoredSession {
  SessionInfo Info;
  SessionSetup Setup;
  std::vector<std::string> Fields;
  std::vector<SheetRecord> Rows;  // the latest reading of every row, in row order
  std::int64_t NextRowNumber = 1;
};

class SessionStore : public SessionSink {
 public:
  // The default store: $XDG_DATA_HOME/kestrelo/sessions.db, or
  // ~/.local/share/kestrelo/sessions.db.
  static std::filesystem::path DefaultPath();

  // Opens the store, creating it (and its folder) when there is none.
  explicit SessionStore(const std::filesystem::path& path);
  // Stores the pictures still waiting.
  ~SessionStore() override;
  SessionStore(const SessionStore&) = delete;
  SessionStore& operator=(const SessionStore&) = delete;

  const std::filesystem::path& Path() const { return path_; }

  // Rows recorded from now on belong to a new session of this exam; the
  // session is created with its first row, so an exam set up and never read
  // leaves nothing behind.
  void BeginSession(SessionSetup setup);
  // Rows recorded from now on go on in a stored session (after a restore).
  void ContinueSession(std::int64_t session);
  // The session rows go to, 0 before the first row of a new one.
  std::int64_t CurrentSession() const;

  // Writes one reading in one transaction and returns its id. Throws Error.
  std::int64_t Record(SheetRecord record, std::int64_t nextRowNumber);
  // Encodes and stores the picture of a reading now. Throws Error.
  void StorePicture(std::int64_t reading, const Picture& picture);
  // Record now, the picture on the worker thread.
  void SheetRecorded(RecordedSheet sheet) override;
  // Returns once every queued picture is stored.
  void WaitForPictures();
  // The last failure of the worker thread, empty when none.
  std::string PictureError() const;

  // Everything recorded in the current session so far has been exported.
  void MarkExported();

  // The latest session that holds rows.
  std::optional<SessionInfo> LastSession() const;
  StoredSession Load(std::int64_t session) const;
  // Every reading and correction of a row, oldest first.
  std::vector<SheetRecord> History(std::int64_t session, std::int64_t rowNumber) const;
  // The PNG of a row's sheet: that of its latest reading that has one.
  std::optional<std::string> RowPicturePng(std::int64_t session, std::int64_t rowNumber) const;

 private:
  struct PictureJob {
    std::int64_t Reading;
    Picture Sheet;
  };
  void Open();
  void WorkerLoop();
  std::int64_t CreateSession();

  std::filesystem::path path_;
  sqlite3* db_ = nullptr;
  mutable std::mutex dbMutex_;

  SessionSetup pendingSetup_;
  bool pending_ = false;
  std::int64_t session_ = 0;

  mutable std::mutex queueMutex_;
  std::condition_variable queueChanged_;
  std::deque<PictureJob> queue_;
  bool busy_ = false;
  bool stopping_ = false;
  std::string pictureError_;
  std::thread worker_;
};

}  // namespace kestrelo
