# Reads tagstamp-export's JSON Lines and CSV with Python's json and csv
# modules, and prints every value they give back, as JSON.
#   python3 read_with_python.py FILE.jsonl FILE.csv
import csv
import json
import sys

json_path, csv_path = sys.argv[1:3]
with open(json_path, encoding="utf-8", newline="") as lines:
    messages = [json.loads(line) for line in lines]
with open(csv_path, encoding="utf-8", newline="") as table:
    rows = list(csv.reader(table))
print(json.dumps({"json": messages, "csv": rows}, ensure_ascii=True))
