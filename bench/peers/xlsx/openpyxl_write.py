"""Peer: openpyxl write-only mode writing the benchmark rows (rows.tsv) as text cells."""
import json, resource, statistics, sys, time

import openpyxl


def peak_mb():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0


def main():
    tsv, out, repeats = sys.argv[1], sys.argv[2], int(sys.argv[3])
    with open(tsv, encoding="utf-8") as f:
        lines = [line.rstrip("\n").split("\t") for line in f]
    data_mb = peak_mb()
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        wb = openpyxl.Workbook(write_only=True)
        ws = wb.create_sheet("Thường trú")
        for row in lines:
            ws.append(row)
        wb.save(out)
        times.append(time.perf_counter() - start)
        del wb, ws
    print(json.dumps({"peer": "openpyxl write-only", "times_s": times,
                      "median_s": statistics.median(times), "data_MB": data_mb,
                      "peak_MB": peak_mb()}))


main()
