"""Validates every line of tagstamp-export's JSON Lines against the JSON
Schema it wrote, with Debian's python3-jsonschema.

    python3 read_with_jsonschema.py SCHEMA.json EXPORT.jsonl
"""
import json
import sys

import jsonschema


def main():
    schema_path, export_path = sys.argv[1:3]
    with open(schema_path, encoding="utf-8") as schema_file:
        schema = json.load(schema_file)
    validator = jsonschema.Draft202012Validator(schema)
    validator.check_schema(schema)
    count = 0
    with open(export_path, encoding="utf-8", newline="\n") as export:
        for number, line in enumerate(export, start=1):
            errors = list(validator.iter_errors(json.loads(line)))
            if errors:
                print(f"line {number}: {errors[0].message}")
                return 1
            count += 1
    print(f"{count} lines valid")
    return 0


if __name__ == "__main__":
    sys.exit(main())
