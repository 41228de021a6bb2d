#pragma once
// The graded sheets as pictures: the part of the sheet the analysis view
// shows, where its choice cells lie, and the sheet marked for the pupil
// (right choices green, wrong ones red, the key's choices that were missed
// framed in orange), written one file per examinee.
#include <filesystem>
#include <string>
#include <vector>

#include "analysis/ReadSheet.h"
#include "grading/SessionStore.h"
#include "setup/AnswerKey.h"

namespace kestrelo {

// The results table's current row as a record (field names, values, status,
// number and name). UI thread, like every access to the table.
SheetRecord CurrentRowRecord(const DataTable& dsDB);

// Adds what the reading saw to a recorded row: the answer lines and their
// checks, the darkness used, the sheet as the analysis view shows it and
// where its cells lie on that picture.
void AddReading(RecordedSheet& recorded, const ReadSheetResult& sheet);

// The sheet cut to `rect` (clipped to the picture).
Picture CropPicture(const Picture& sheet, const TRect& rect);

// The option cells of every question and the digit cells of the examinee
// number, on the sheet cut to `crop`. Questions or digits whose cells the
// reading does not know get no cells.
SheetCellMap MapSheetCells(const CardTemplate& tmpl,
                           const std::vector<std::vector<TCellInfo>>& cells, const TRect& crop);

// The stored sheet marked against the key with the letters read per question.
Picture MarkSheet(const Picture& sheet, const SheetCellMap& map,
                  const std::vector<std::string>& answers, const std::vector<TAnswer>& key);

// "考号_姓名.png" with every character a file system or a shell trips over
// replaced by "_"; "未知考号" for a missing number.
std::string SheetFileName(const std::string& examNo, const std::string& name);

// Writes every row's marked sheet of the session into `folder` (created if
// needed), each file atomically. A name already taken, by an earlier file of
// this run or by a file that was there before, gets " (2)", " (3)"... rather
// than overwriting it. Rows without a stored picture are skipped. Returns the
// files written; throws Error when the folder or a file cannot be written.
std::vector<std::filesystem::path> WriteSheetPictures(const SessionStore& store,
                                                      const StoredSession& session,
                                                      const std::vector<TAnswer>& key,
                                                      const std::filesystem::path& folder);

}  // namespace kestrelo
