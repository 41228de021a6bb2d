/*
 * Keeps every recorded sheet in an SQLite file: one sessions row per grading session with its exam
 * setup, one readings row per recording or correction of a results row, and a PNG of the sheet per
 * reading. Open vets an existing file by its raw header and an integrity check before writing
 * anything, and creates the schema in a new or empty file. Rows are written synchronously under
 * dbMutex_, while pictures are queued and stored by a single worker thread that the destructor
 * drains before closing. A session begun with BeginSession is only created by the first Record, in
 * the same transaction as its first reading.
 */
#include "grading/SessionStore.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>
#include <system_error>

#include "common/Error.h"
#include "imaging/PngEncode.h"

namespace kestrelo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// 'KSES' in the database header tells our stores from other SQLite files.
constexpr std::uint32_t kApplicationId = 0x4B534553;
constexpr int kFormatVersion = 1;
constexpr char kSqliteMagic[] = "SQLite format 3";

// Local time in a sortable form, used for a session's start and each reading's time.
std::string Now() {
  const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  localtime_r(&t, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// SQLite header fields are stored big-endian.
std::uint32_t BigEndian32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

// Looks at the file's header without SQLite, so that nothing is written to a
// file we are about to refuse. False for an empty file (a new store).
bool CheckHeader(const fs::path& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (ec) throw FileError(path.string(), "cannot be read: " + ec.message());
  if (size == 0) return false;
  // The database header is the first 100 bytes; a shorter file cannot be a database.
  unsigned char header[100] = {};
  std::ifstream in(path, std::ios::binary);
  in.read(reinterpret_cast<char*>(header), sizeof header);
  if (in.gcount() != static_cast<std::streamsize>(sizeof header) ||
      std::memcmp(header, kSqliteMagic, sizeof kSqliteMagic) != 0)
    throw FileError(path.string(), "is not a Kestrelo session store (no SQLite database); it was left untouched");
  const std::uint32_t app = BigEndian32(header + 68);
  if (app != kApplicationId)
    throw FileError(path.string(),
                    "is a database of another program, not a Kestrelo session store; it was left "
                    "untouched");
  const std::uint32_t version = BigEndian32(header + 60);
  // Only a newer format is refused here; an older or zero version passes this check and is refused
  // after opening by the user_version check in Open.
  if (version > static_cast<std::uint32_t>(kFormatVersion))
    throw FileError(path.string(), "was written by a newer Kestrelo (store format " +
                                       std::to_string(version) + "); it was left untouched");
  return true;
}

// Owns one prepared statement and finalizes it on every path; any SQLite failure becomes an Error
// carrying the connection's message.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &st_, nullptr) != SQLITE_OK) throw Error(sqlite3_errmsg(db));
  }
  ~Statement() { sqlite3_finalize(st_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(int i, std::int64_t v) {
    Check(sqlite3_bind_int64(st_, i, v));
    return *this;
  }
  Statement& Bind(int i, const std::string& v) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the string may go away right after binding.
    Check(sqlite3_bind_text(st_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
    return *this;
  }
  Statement& BindBlob(int i, const std::string& v) {
    Check(sqlite3_bind_blob(st_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
    return *this;
  }
  // True while rows come, false once done; a busy database and every other failure throw.
  bool Step() {
    const int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw Error(sqlite3_errmsg(db_));
  }
  std::int64_t Int(int c) const { return sqlite3_column_int64(st_, c); }
  std::string Text(int c) const {
    // Read as a blob with an explicit length, so the bytes are kept as they are, embedded zeros
    // included; a NULL column gives an empty string.
    const void* p = sqlite3_column_blob(st_, c);
    const int n = sqlite3_column_bytes(st_, c);
    return p ? std::string(static_cast<const char*>(p), static_cast<std::size_t>(n)) : std::string();
  }

 private:
  void Check(int rc) {
    if (rc != SQLITE_OK) throw Error(sqlite3_errmsg(db_));
  }
  sqlite3* db_;
  sqlite3_stmt* st_ = nullptr;
};

void Exec(sqlite3* db, const char* sql) {
  char* err = nullptr;
  // The message from sqlite3_exec is preferred, and freed, before the connection's own.
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    const std::string what = err ? err : sqlite3_errmsg(db);
    sqlite3_free(err);
    throw Error(what);
  }
}

// Rolls back unless committed, so a failed write leaves no trace.
class Transaction {
 public:
  // IMMEDIATE takes the write lock at the start, so waiting on another writer happens here under
  // the busy timeout and not midway through the writes.
  explicit Transaction(sqlite3* db) : db_(db) { Exec(db_, "BEGIN IMMEDIATE"); }
  ~Transaction() {
    // The rollback's result is ignored, since a destructor cannot throw.
    if (!done_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void Commit() {
    Exec(db_, "COMMIT");
    done_ = true;
  }

 private:
  sqlite3* db_;
  bool done_ = false;
};

// readings keeps every reading and correction; a row's current state is the reading with the
// highest id for its session and row_no, which the index serves. pictures holds at most one PNG
// per reading.
constexpr const char* kSchema = R"(
CREATE TABLE sessions(
  id INTEGER PRIMARY KEY,
  started TEXT NOT NULL,
  card_name TEXT NOT NULL,
  question_count INTEGER NOT NULL,
  template_text TEXT NOT NULL,
  key_table BLOB NOT NULL,
  range_table BLOB NOT NULL,
  roster_table BLOB NOT NULL,
  fields TEXT NOT NULL DEFAULT '[]',
  next_row INTEGER NOT NULL DEFAULT 1,
  exported_upto INTEGER NOT NULL DEFAULT 0);
CREATE TABLE readings(
  id INTEGER PRIMARY KEY,
  session INTEGER NOT NULL REFERENCES sessions(id),
  row_no INTEGER NOT NULL,
  time TEXT NOT NULL,
  correction INTEGER NOT NULL,
  status TEXT NOT NULL,
  exam_no TEXT NOT NULL,
  name TEXT NOT NULL,
  cells TEXT NOT NULL,
  answer_lines TEXT NOT NULL,
  checks TEXT NOT NULL,
  needs_review INTEGER NOT NULL,
  darkness INTEGER NOT NULL,
  cell_map TEXT NOT NULL);
CREATE INDEX readings_row ON readings(session, row_no, id);
CREATE TABLE pictures(
  reading INTEGER PRIMARY KEY REFERENCES readings(id),
  png BLOB NOT NULL);
)";

json ValueJson(const Value& v) {
  // Values of any other kind are stored as JSON null and read back as an empty Value.
  if (v.IsInteger()) return v.AsInteger();
  if (v.IsFloat()) return v.AsFloat();
  if (v.IsText()) return v.AsString();
  return nullptr;
}

Value JsonValue(const json& j) {
  // Integers are tested first, so a stored integer does not come back as a float.
  if (j.is_number_integer()) return Value::Integer(j.get<std::int64_t>());
  if (j.is_number()) return Value::Float(j.get<double>());
  if (j.is_string()) return Value::Text(j.get<std::string>());
  return Value();
}

json CellsJson(const std::vector<std::vector<StoredCell>>& groups) {
  json out = json::array();
  for (const auto& g : groups) {
    json cells = json::array();
    // Each cell is a five-element array: left, top, right, bottom, letter.
    for (const StoredCell& c : g)
      cells.push_back({c.Rect.Left, c.Rect.Top, c.Rect.Right, c.Rect.Bottom, c.Letter});
    out.push_back(std::move(cells));
  }
  return out;
}

std::vector<std::vector<StoredCell>> JsonCells(const json& j) {
  std::vector<std::vector<StoredCell>> out;
  for (const json& g : j) {
    std::vector<StoredCell>& cells = out.emplace_back();
    // at() and get() throw json exceptions on a short or mistyped entry; Load and History turn
    // those into FileError.
    for (const json& c : g)
      cells.push_back(StoredCell{TRect{c.at(0).get<int>(), c.at(1).get<int>(), c.at(2).get<int>(),
                                       c.at(3).get<int>()},
                                 c.at(4).get<std::string>()});
  }
  return out;
}

constexpr const char* kReadingColumns =
    "id, time, row_no, correction, status, exam_no, name, cells, answer_lines, checks, "
    "needs_review, darkness, cell_map";

// Column indexes follow kReadingColumns; every reading gets the field names of its session, passed
// in by the caller.
SheetRecord ReadRecord(const Statement& st, const std::vector<std::string>& fields) {
  SheetRecord r;
  r.Id = st.Int(0);
  r.Time = st.Text(1);
  r.RowNumber = st.Int(2);
  r.Correction = st.Int(3) != 0;
  r.Status = st.Text(4);
  r.ExamNo = st.Text(5);
  r.Name = st.Text(6);
  r.Fields = fields;
  for (const json& v : json::parse(st.Text(7))) r.Cells.push_back(JsonValue(v));
  r.AnswerLines = json::parse(st.Text(8)).get<std::vector<std::string>>();
  for (const json& c : json::parse(st.Text(9)))
    r.Checks.push_back(QuestionCheck{c.at(0).get<double>(), c.at(1).get<bool>()});
  r.NeedsReview = st.Int(10) != 0;
  r.DarknessUsed = static_cast<int>(st.Int(11));
  const json map = json::parse(st.Text(12));
  r.CellMap.Questions = JsonCells(map.at("questions"));
  r.CellMap.Digits = JsonCells(map.at("digits"));
  return r;
}

}  // namespace

fs::path SessionStore::DefaultPath() {
  const char* data = std::getenv("XDG_DATA_HOME");
  fs::path base;
  // A relative or empty XDG_DATA_HOME is ignored; without HOME the path falls back to the working
  // folder.
  if (data && *data == '/') {
    base = data;
  } else {
    const char* home = std::getenv("HOME");
    base = fs::path(home && *home ? home : ".") / ".local" / "share";
  }
  return base / "kestrelo" / "sessions.db";
}

SessionStore::SessionStore(const fs::path& path) : path_(path) {
  // Open runs before the worker starts, so a store that cannot be opened throws with no thread
  // left to join.
  Open();
  worker_ = std::thread([this] { WorkerLoop(); });
}

SessionStore::~SessionStore() {
  {
    std::lock_guard lock(queueMutex_);
    // Set under the queue mutex so that the worker cannot miss it between its check and its wait.
    stopping_ = true;
  }
  queueChanged_.notify_all();
  // The worker returns only with the queue empty, so every queued picture is stored before the
  // database closes.
  worker_.join();
  sqlite3_close(db_);
}

void SessionStore::Open() {
  std::error_code ec;
  const bool exists = fs::exists(path_, ec);
  if (exists && !fs::is_regular_file(path_, ec))
    throw FileError(path_.string(), "is not a regular file; no session store can be kept there");
  // An existing empty file counts as not ours and is made a new store; CheckHeader throws for
  // anything else that is not a usable store.
  const bool ours = exists && CheckHeader(path_);
  if (!exists && path_.has_parent_path()) {
    fs::create_directories(path_.parent_path(), ec);
    if (ec) throw FileError(path_.parent_path().string(), "cannot be created: " + ec.message());
  }
  // Only a file that is not ours may be created; FULLMUTEX lets the worker and the other threads
  // share the connection.
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX | (ours ? 0 : SQLITE_OPEN_CREATE);
  if (sqlite3_open_v2(path_.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    const std::string what = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    db_ = nullptr;
    throw FileError(path_.string(), "cannot be opened: " + what);
  }
  try {
    // Defensive mode and an untrusted schema limit what the file's own contents can make SQLite
    // do.
    sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    // Other connections holding the file are waited on for up to 5000 ms before a busy error.
    sqlite3_busy_timeout(db_, 5000);
    if (ours) {
      // A damaged file is refused before anything is written to it.
      Statement check(db_, "PRAGMA quick_check(1)");
      // quick_check(1) stops at its first problem and answers "ok" for a sound file.
      const std::string verdict = check.Step() ? check.Text(0) : std::string("no answer");
      if (verdict != "ok") throw Error("is damaged (" + verdict + ")");
      Statement version(db_, "PRAGMA user_version");
      if (!version.Step() || version.Int(0) != kFormatVersion)
        throw Error("holds an unknown store format");
    } else {
      // WAL is set before the transaction, since the journal mode cannot change inside one.
      Exec(db_, "PRAGMA journal_mode=WAL");
      Transaction t(db_);
      Exec(db_, kSchema);
      Exec(db_, ("PRAGMA application_id=" + std::to_string(kApplicationId)).c_str());
      Exec(db_, ("PRAGMA user_version=" + std::to_string(kFormatVersion)).c_str());
      t.Commit();
      // The header goes into the main file now, so a later start can tell
      // the store by it.
      Exec(db_, "PRAGMA wal_checkpoint(TRUNCATE)");
    }
    // Set on both branches; with WAL, synchronous=NORMAL syncs at checkpoints rather than on every
    // commit.
    Exec(db_, "PRAGMA journal_mode=WAL");
    Exec(db_, "PRAGMA synchronous=NORMAL");
  } catch (const Error& e) {
    sqlite3_close(db_);
    db_ = nullptr;
    if (!ours)
      throw FileError(path_.string(), std::string("cannot be made a session store: ") + e.what());
    const std::string what = e.what();
    // Messages raised above for an existing file already read as a predicate after the path; any
    // other message is wrapped.
    const bool worded = what.starts_with("is ") || what.starts_with("holds ");
    throw FileError(path_.string(),
                    (worded ? what : "is not a usable Kestrelo session store (" + what + ")") +
                        "; it was left untouched");
  }
}

void SessionStore::BeginSession(SessionSetup setup) {
  std::lock_guard lock(dbMutex_);
  // Nothing is written yet: the session row is created by the first Record, so a session with no
  // sheets leaves no trace.
  pendingSetup_ = std::move(setup);
  pending_ = true;
  session_ = 0;
}

void SessionStore::ContinueSession(std::int64_t session) {
  std::lock_guard lock(dbMutex_);
  pending_ = false;
  session_ = session;
}

std::int64_t SessionStore::CurrentSession() const {
  std::lock_guard lock(dbMutex_);
  return session_;
}

std::int64_t SessionStore::CreateSession() {
  Statement st(db_,
               "INSERT INTO sessions(started, card_name, question_count, template_text, key_table, "
               "range_table, roster_table) VALUES(?,?,?,?,?,?,?)");
  st.Bind(1, Now())
      .Bind(2, pendingSetup_.CardName)
      .Bind(3, std::int64_t{pendingSetup_.CardQuestionCount})
      .Bind(4, pendingSetup_.TemplateText)
      .BindBlob(5, pendingSetup_.KeyTable)
      .BindBlob(6, pendingSetup_.RangeTable)
      .BindBlob(7, pendingSetup_.RosterTable);
  st.Step();
  return sqlite3_last_insert_rowid(db_);
}

std::int64_t SessionStore::Record(SheetRecord r, std::int64_t nextRowNumber) {
  // The JSON texts are built before dbMutex_ is taken, so encoding does not hold up other callers.
  json cells = json::array();
  for (const Value& v : r.Cells) cells.push_back(ValueJson(v));
  json checks = json::array();
  for (const QuestionCheck& c : r.Checks) checks.push_back({c.Margin, c.Doubtful});
  const json map = {{"questions", CellsJson(r.CellMap.Questions)},
                    {"digits", CellsJson(r.CellMap.Digits)}};
  const std::string cellsText = cells.dump(), checksText = checks.dump(),
                    linesText = json(r.AnswerLines).dump(), mapText = map.dump(),
                    fieldsText = json(r.Fields).dump();

  std::lock_guard lock(dbMutex_);
  // Without a setup (a store used on its own) rows still get a session.
  if (session_ == 0 && !pending_) pending_ = true;
  Transaction t(db_);
  std::int64_t session = session_;
  // Created inside the same transaction from pendingSetup_ (empty if BeginSession was never
  // called), so a failed first reading rolls its session back too and the next Record tries again.
  if (session == 0) session = CreateSession();
  {
    Statement st(db_,
                 "INSERT INTO readings(session, row_no, time, correction, status, exam_no, name, "
                 "cells, answer_lines, checks, needs_review, darkness, cell_map) "
                 "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?)");
    st.Bind(1, session)
        .Bind(2, r.RowNumber)
        .Bind(3, Now())
        .Bind(4, std::int64_t{r.Correction})
        .Bind(5, r.Status)
        .Bind(6, r.ExamNo)
        .Bind(7, r.Name)
        .Bind(8, cellsText)
        .Bind(9, linesText)
        .Bind(10, checksText)
        .Bind(11, std::int64_t{r.NeedsReview})
        .Bind(12, std::int64_t{r.DarknessUsed})
        .Bind(13, mapText);
    st.Step();
  }
  const std::int64_t id = sqlite3_last_insert_rowid(db_);
  {
    // max() keeps next_row from moving backwards when rows arrive out of order; fields is
    // overwritten with the latest layout.
    Statement st(db_, "UPDATE sessions SET fields=?, next_row=max(next_row, ?) WHERE id=?");
    st.Bind(1, fieldsText).Bind(2, nextRowNumber).Bind(3, session);
    st.Step();
  }
  t.Commit();
  // Updated only after the commit, so a thrown write leaves session_ and pending_ as they were.
  session_ = session;
  pending_ = false;
  return id;
}

void SessionStore::StorePicture(std::int64_t reading, const Picture& picture) {
  // Encoded before the lock is taken; a second picture for the same reading replaces the first.
  const std::string png = EncodePng(picture);
  std::lock_guard lock(dbMutex_);
  Transaction t(db_);
  Statement st(db_, "INSERT OR REPLACE INTO pictures(reading, png) VALUES(?,?)");
  st.Bind(1, reading).BindBlob(2, png);
  st.Step();
  t.Commit();
}

void SessionStore::SheetRecorded(RecordedSheet sheet) {
  const std::int64_t id = Record(std::move(sheet.Record), sheet.NextRowNumber);
  // The row is already stored when this returns; only the picture is left to the worker, and an
  // empty sheet queues nothing.
  if (sheet.Sheet.Empty()) return;
  {
    std::lock_guard lock(queueMutex_);
    queue_.push_back(PictureJob{id, std::move(sheet.Sheet)});
  }
  queueChanged_.notify_all();
}

void SessionStore::WorkerLoop() {
  std::unique_lock lock(queueMutex_);
  for (;;) {
    queueChanged_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    // Reached only with stopping_ set, as the wait returns for nothing else when the queue is
    // empty.
    if (queue_.empty()) return;  // stopping, with every picture stored
    PictureJob job = std::move(queue_.front());
    queue_.pop_front();
    // busy_ covers the picture taken off the queue, so WaitForPictures cannot return while it is
    // still being stored.
    busy_ = true;
    lock.unlock();
    std::string error;
    try {
      StorePicture(job.Reading, job.Sheet);
    } catch (const std::exception& e) {
      error = e.what();
    }
    lock.lock();
    busy_ = false;
    // Only the latest failure is kept, and the failed picture is not retried.
    if (!error.empty()) pictureError_ = error;
    queueChanged_.notify_all();
  }
}

void SessionStore::WaitForPictures() {
  std::unique_lock lock(queueMutex_);
  // Returns once every queued picture has been stored or has failed.
  queueChanged_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

std::string SessionStore::PictureError() const {
  std::lock_guard lock(queueMutex_);
  return pictureError_;
}

void SessionStore::MarkExported() {
  std::lock_guard lock(dbMutex_);
  if (session_ == 0) return;
  // exported_upto becomes the highest reading id of the session, or 0 without readings; any later
  // reading counts as not exported.
  Statement st(db_,
               "UPDATE sessions SET exported_upto=(SELECT coalesce(max(id), 0) FROM readings "
               "WHERE session=?1) WHERE id=?1");
  st.Bind(1, session_);
  st.Step();
}

std::optional<SessionInfo> SessionStore::LastSession() const {
  std::lock_guard lock(dbMutex_);
  // The newest session with at least one reading. Its counts are distinct row numbers in all and
  // those with a reading newer than the export mark, so a row corrected after export counts again.
  Statement st(db_,
               "SELECT s.id, s.started, "
               "(SELECT count(DISTINCT row_no) FROM readings r WHERE r.session=s.id), "
               "(SELECT count(DISTINCT row_no) FROM readings r WHERE r.session=s.id "
               "AND r.id>s.exported_upto) "
               "FROM sessions s WHERE EXISTS(SELECT 1 FROM readings r WHERE r.session=s.id) "
               "ORDER BY s.id DESC LIMIT 1");
  if (!st.Step()) return std::nullopt;
  return SessionInfo{st.Int(0), st.Text(1), static_cast<int>(st.Int(2)),
                     static_cast<int>(st.Int(3))};
}

StoredSession SessionStore::Load(std::int64_t session) const {
  std::lock_guard lock(dbMutex_);
  StoredSession out;
  try {
    Statement s(db_,
                "SELECT id, started, card_name, question_count, template_text, key_table, "
                "range_table, roster_table, fields, next_row, "
                "(SELECT count(DISTINCT row_no) FROM readings r WHERE r.session=id), "
                "(SELECT count(DISTINCT row_no) FROM readings r WHERE r.session=id "
                "AND r.id>exported_upto) FROM sessions WHERE id=?");
    s.Bind(1, session);
    if (!s.Step()) throw Error("there is no session " + std::to_string(session));
    out.Info = SessionInfo{s.Int(0), s.Text(1), static_cast<int>(s.Int(10)),
                           static_cast<int>(s.Int(11))};
    out.Setup.CardName = s.Text(2);
    out.Setup.CardQuestionCount = static_cast<int>(s.Int(3));
    out.Setup.TemplateText = s.Text(4);
    out.Setup.KeyTable = s.Text(5);
    out.Setup.RangeTable = s.Text(6);
    out.Setup.RosterTable = s.Text(7);
    out.Fields = json::parse(s.Text(8)).get<std::vector<std::string>>();
    out.NextRowNumber = s.Int(9);

    // One reading per row number, the one with the highest id, in row order.
    const std::string sql = std::string("SELECT ") + kReadingColumns +
                            " FROM readings r WHERE session=?1 AND id=(SELECT max(id) FROM "
                            "readings WHERE session=?1 AND row_no=r.row_no) ORDER BY row_no";
    Statement rows(db_, sql.c_str());
    rows.Bind(1, session);
    while (rows.Step()) out.Rows.push_back(ReadRecord(rows, out.Fields));
  } catch (const json::exception& e) {
    // Only JSON damage becomes FileError here; SQLite failures pass on as Error.
    throw FileError(path_.string(), std::string("holds a damaged session: ") + e.what());
  }
  return out;
}

std::vector<SheetRecord> SessionStore::History(std::int64_t session,
                                               std::int64_t rowNumber) const {
  std::lock_guard lock(dbMutex_);
  std::vector<std::string> fields;
  {
    Statement s(db_, "SELECT fields FROM sessions WHERE id=?");
    s.Bind(1, session);
    // A missing session reads as no fields; the text is parsed without exceptions, anything but an
    // array is refused and non-string entries are skipped.
    const std::string text = s.Step() ? s.Text(0) : std::string("[]");
    const json parsed = json::parse(text, nullptr, false);
    if (!parsed.is_array()) throw FileError(path_.string(), "holds a damaged session");
    for (const json& f : parsed)
      if (f.is_string()) fields.push_back(f.get<std::string>());
  }
  // Every reading of the row, the original first and its corrections after, by id.
  const std::string sql = std::string("SELECT ") + kReadingColumns +
                          " FROM readings WHERE session=? AND row_no=? ORDER BY id";
  Statement st(db_, sql.c_str());
  st.Bind(1, session).Bind(2, rowNumber);
  std::vector<SheetRecord> out;
  try {
    while (st.Step()) out.push_back(ReadRecord(st, fields));
  } catch (const json::exception& e) {
    throw FileError(path_.string(), std::string("holds a damaged reading: ") + e.what());
  }
  return out;
}

std::optional<std::string> SessionStore::RowPicturePng(std::int64_t session,
                                                       std::int64_t rowNumber) const {
  std::lock_guard lock(dbMutex_);
  // The newest reading of the row that has a picture; nothing when none has.
  Statement st(db_,
               "SELECT p.png FROM pictures p JOIN readings r ON r.id=p.reading "
               "WHERE r.session=? AND r.row_no=? ORDER BY r.id DESC LIMIT 1");
  st.Bind(1, session).Bind(2, rowNumber);
  if (!st.Step()) return std::nullopt;
  return st.Text(0);
}

}  // namespace kestrelo
