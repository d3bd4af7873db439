"""Reads tagstamp-export's typed CSV with pandas, each field with the dtype
its JSON Schema implies: integers as Int64, booleans as boolean, dates as
dates, and decimals, times and text as strings, so that no zero is lost and
a decimal stays exact. Prints each field's dtype and values, and the exact
sum of each decimal.

    python3 read_with_pandas.py SCHEMA.json EXPORT.csv
"""
import decimal
import json
import sys

import pandas


def kind_of(property_schema):
    types = property_schema.get("type")
    types = types if isinstance(types, list) else [types]
    if "integer" in types:
        return "integer"
    if "boolean" in types:
        return "boolean"
    if property_schema.get("format") == "date":
        return "date"
    if "pattern" in property_schema and "null" in types:
        return "decimal" if "\\." in property_schema["pattern"] or \
            property_schema["pattern"].startswith("^-?") else "string"
    return "text"


def main():
    schema_path, csv_path = sys.argv[1:3]
    with open(schema_path, encoding="utf-8") as schema_file:
        schema = json.load(schema_file)
    fields = schema["properties"]["fields"]["properties"]
    kinds = {name: kind_of(value) for name, value in fields.items()}
    dtypes = {}
    dates = []
    missing = {}
    for name, kind in kinds.items():
        if kind != "text":
            # A null of a typed field is an empty field; an empty text stays
            # the empty string.
            missing[name] = [""]
        if kind == "integer":
            dtypes[name] = "Int64"
        elif kind == "boolean":
            dtypes[name] = "boolean"
        elif kind == "date":
            dates.append(name)
        else:
            dtypes[name] = str
    frame = pandas.read_csv(csv_path, dtype=dtypes, parse_dates=dates,
                            keep_default_na=False, na_values=missing)
    for name, kind in kinds.items():
        column = frame[name]
        if kind == "date":
            values = [value.strftime("%Y-%m-%d") if not pandas.isna(value)
                      else "NaT" for value in column]
        elif kind in ("integer", "boolean"):
            values = list(column)
        else:
            values = [None if pandas.isna(value) else value
                      for value in column]
        print(name, column.dtype, values)
    sums = [f"{name} {sum(decimal.Decimal(value) for value in frame[name].dropna())}"
            for name, kind in kinds.items() if kind == "decimal"]
    print("sum", ", ".join(sums))
    return 0


if __name__ == "__main__":
    sys.exit(main())
