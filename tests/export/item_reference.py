#!/usr/bin/python3
"""Item analysis computed on its own, to check the program's figures.

item_reference.py INPUT.json OUTPUT.json
INPUT: {"key": [{"answer", "right", "over", "scare", "multi"}...],
        "cells": [[cell text per question] per examinee]}
OUTPUT: the exam's figures and, per question, difficulty, discrimination,
point-biserial and the option counts. Uses numpy when it is installed.
"""
import json
import math
import sys

try:
    import numpy as np
except ImportError:  # plain Python stands in
    np = None


def mean(v):
    return sum(v) / len(v)


def pvar(v):
    m = mean(v)
    return sum((x - m) ** 2 for x in v) / len(v)


def corr(a, b):
    if np is not None:
        a, b = np.array(a, float), np.array(b, float)
        if a.std() < 1e-9 or b.std() < 1e-9:
            return None
        return float(np.corrcoef(a, b)[0, 1])
    ma, mb = mean(a), mean(b)
    sab = sum((x - ma) * (y - mb) for x, y in zip(a, b))
    saa = sum((x - ma) ** 2 for x in a)
    sbb = sum((y - mb) ** 2 for y in b)
    if saa < 1e-12 or sbb < 1e-12:
        return None
    return sab / math.sqrt(saa * sbb)


def score_of(cell, q):
    # "AB(多) ": the letters before the bracket, the mark inside it
    letters, _, rest = cell.partition("(")
    mark = rest.split(")")[0]
    points = {"√": q["right"], "多": q["over"], "漏": q["scare"]}.get(mark, 0.0)
    return letters.strip(), points


def main(src, dst):
    data = json.load(open(src, encoding="utf-8"))
    key, cells = data["key"], data["cells"]
    n, k = len(cells), len(key)
    letters = [[None] * k for _ in range(n)]
    scores = [[0.0] * k for _ in range(n)]
    for i, row in enumerate(cells):
        for j, cell in enumerate(row):
            letters[i][j], scores[i][j] = score_of(cell, key[j])
    totals = [sum(r) for r in scores]
    item_cols = [[scores[i][j] for i in range(n)] for j in range(k)]

    if np is not None:
        t = np.array(totals)
        exam = {"mean": float(t.mean()), "sd": float(t.std()), "median": float(np.median(t)),
                "max": float(t.max()), "min": float(t.min())}
        var_t = float(t.var())
        item_var = float(sum(np.array(c).var() for c in item_cols))
    else:
        s = sorted(totals)
        med = s[n // 2] if n % 2 else (s[n // 2 - 1] + s[n // 2]) / 2
        exam = {"mean": mean(totals), "sd": math.sqrt(pvar(totals)), "median": med,
                "max": max(totals), "min": min(totals)}
        var_t = pvar(totals)
        item_var = sum(pvar(c) for c in item_cols)
    alpha = k / (k - 1) * (1 - item_var / var_t)
    exam["alpha"] = alpha
    exam["sem"] = exam["sd"] * math.sqrt(1 - min(max(alpha, 0.0), 1.0))

    # 27 % groups: highest totals first, ties kept in table order
    order = sorted(range(n), key=lambda i: -totals[i])
    g = max(1, int(math.floor(0.27 * n + 0.5)))
    upper, lower = order[:g], order[-g:]

    items = []
    for j, q in enumerate(key):
        full = max(q["right"], q["over"], q["scare"], 0.0)
        col = item_cols[j]
        disc = (mean([col[i] for i in upper]) - mean([col[i] for i in lower])) / full
        rest = [totals[i] - col[i] for i in range(n)]
        counts = {}
        for i in range(n):
            marked = [c for c in letters[i][j] if "A" <= c <= "Z"]
            if not marked:
                counts["空白"] = counts.get("空白", 0) + 1
                continue
            if len(marked) > 1:
                counts["多涂"] = counts.get("多涂", 0) + 1
            if len(marked) == 1 or q["multi"]:
                for c in marked:
                    counts[c] = counts.get(c, 0) + 1
        items.append({"difficulty": mean(col) / full, "discrimination": disc,
                      "pbis": corr(col, rest), "counts": counts})
    json.dump({"exam": exam, "items": items}, open(dst, "w", encoding="utf-8"),
              ensure_ascii=False)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
