#!/usr/bin/env python3
"""Writes the seed table files of the table fuzz target into corpus-table/:
a small key, its type ranges, a roster and a results table, laid out as the
program saves them (an SQLite file with the table's name, fields, indexes
and rows), with small pages so that the seeds stay small."""
import os
import sqlite3
import sys

APPLICATION_ID = 0x4B535442

# (name, type, size, calculated)
KEY = ("AnswerCD",
       [("Item", "integer", 0, 0), ("SType", "string", 20, 0), ("Answer", "string", 20, 0),
        ("isMutiSelMode", "string", 8, 0), ("RightScore", "float", 0, 0),
        ("SelOverScore", "float", 0, 0), ("SelScareScore", "float", 0, 0)],
       [("AnswerCDIndex1", "Item", 1, 1)],
       [[1, "判断题", "A", None, 2.0, None, None], [2, "判断题", "B", None, 2.0, None, None],
        [3, "单选题", "C", None, 3.0, None, None], [4, "多选题", "ABD", None, 4.0, 1.0, 2.0],
        [5, "未用题目", "X", None, 0.0, None, None]])
RANGES = ("ClientDataSet1",
          [("BeginNo", "integer", 0, 0), ("EndNo", "integer", 0, 0), ("sCount", "integer", 0, 0),
           ("sType", "string", 20, 0), ("sScore", "float", 0, 0), ("SelOverScore", "float", 0, 0),
           ("SelScareScore", "float", 0, 0), ("Sequence", "integer", 0, 0),
           ("SetAnswer", "string", 20, 0), ("Answer", "string", 255, 0),
           ("Statics", "float", 0, 1)],
          [("ClientDataSet1Index2", "sType;Sequence", 1, 0)],
          [[1, 2, 2, "判断题", 2.0, 0.0, 0.0, 0, "设置答案", None],
           [3, 3, 1, "单选题", 3.0, 0.0, 0.0, 0, "设置答案", None],
           [4, 4, 1, "多选题", 4.0, 1.0, 2.0, 0, "设置答案", None],
           [5, 5, 1, "未用题目", 0.0, 0.0, 0.0, 0, "设置答案", None]])
ROSTER = ("NameLstCD",
          [("ID", "autoinc", 0, 0), ("ClassID", "string", 20, 0), ("TestNo", "string", 20, 0),
           ("Name", "string", 20, 0)],
          [("TestNo", "TestNo", 0, 0), ("ID", "ID", 0, 0)],
          [[1, "1", "01", "张三"], [2, "1", "02", "李四"], [3, "2", "02", "王五"]])
RESULTS = ("dsDB",
           [("序号", "autoinc", 0, 0), ("状态", "string", 80, 0), ("考号", "string", 10, 0),
            ("姓名", "string", 10, 0), ("得分", "string", 10, 0), ("判断题", "string", 10, 0),
            ("单选题", "string", 10, 0)] + [(str(q), "string", 10, 0) for q in range(1, 6)],
           [],
           [[1, "成功", "01", "张三", "7", "4", "3", "A", "B", "C", "AB×", "X"],
            [2, "成功", "02", "李四", "2", "2", "0", "A", "C×", "", "", ""]])


def write(path, table):
    name, fields, indexes, rows = table
    if os.path.exists(path):
        os.remove(path)
    db = sqlite3.connect(path)
    db.executescript(
        "PRAGMA page_size = 512;"
        f"PRAGMA application_id = {APPLICATION_ID}; PRAGMA user_version = 1;"
        "CREATE TABLE kestrelo_table(key TEXT PRIMARY KEY, value);"
        "CREATE TABLE kestrelo_fields(position INTEGER PRIMARY KEY, name TEXT NOT NULL,"
        " type TEXT NOT NULL, size INTEGER NOT NULL, calculated INTEGER NOT NULL);"
        "CREATE TABLE kestrelo_indexes(position INTEGER PRIMARY KEY, name TEXT NOT NULL,"
        " fields TEXT NOT NULL, is_unique INTEGER NOT NULL, is_primary INTEGER NOT NULL);")
    stored = [f for f in fields if not f[3]]
    cols = "".join(f", f{i}" for i in range(len(stored)))
    db.execute(f"CREATE TABLE kestrelo_rows(ordinal INTEGER PRIMARY KEY{cols})")
    db.execute("INSERT INTO kestrelo_table VALUES('name', ?)", (name,))
    auto = any(f[1] == "autoinc" for f in fields)
    db.execute("INSERT INTO kestrelo_table VALUES('next_autoinc', ?)", (len(rows) + 1 if auto else 1,))
    for i, f in enumerate(fields):
        db.execute("INSERT INTO kestrelo_fields VALUES(?, ?, ?, ?, ?)", (i, *f))
    for i, d in enumerate(indexes):
        db.execute("INSERT INTO kestrelo_indexes VALUES(?, ?, ?, ?, ?)", (i, *d))
    for i, r in enumerate(rows):
        db.execute(f"INSERT INTO kestrelo_rows VALUES(?{', ?' * len(stored)})", (i, *r))
    db.commit()
    db.execute("VACUUM")
    db.close()


out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus-table")
os.makedirs(out, exist_ok=True)
for file, table in [("key.score", KEY), ("key.score.x", RANGES), ("roster.名册", ROSTER),
                    ("results.table", RESULTS)]:
    write(os.path.join(out, file), table)
sys.exit(0)
