"""Peer: openpyxl read-only mode reading the first sheet into lists of values."""
import json, resource, statistics, sys, time

import openpyxl


def main():
    path, repeats = sys.argv[1], int(sys.argv[2])
    times, count = [], 0
    for _ in range(repeats):
        start = time.perf_counter()
        wb = openpyxl.load_workbook(path, read_only=True)
        ws = wb.worksheets[0]
        rows = [list(r) for r in ws.iter_rows(values_only=True)]
        count = len(rows)
        wb.close()
        times.append(time.perf_counter() - start)
        del rows
    print(json.dumps({"peer": "openpyxl read-only", "times_s": times,
                      "median_s": statistics.median(times), "rows": count,
                      "peak_MB": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0}))


main()
