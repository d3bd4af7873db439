// Reads tagstamp-export's JSON Lines and CSV as DuckDB users load them, and
// prints what DuckDB makes of them: the columns and the rows, as JSON.
//   node read_with_duckdb.mjs FILE.jsonl FILE.csv
import { DuckDBInstance } from '@duckdb/node-api';

const [jsonPath, csvPath] = process.argv.slice(2);
const instance = await DuckDBInstance.create(':memory:');
const connection = await instance.connect();

async function read(query) {
  const reader = await connection.runAndReadAll(query);
  return { columns: reader.columnNames(), rows: reader.getRowObjectsJson() };
}

const quoted = (path) => "'" + path.replaceAll("'", "''") + "'";
const json = await read(
    `select * from read_json(${quoted(jsonPath)}, format='newline_delimited')`);
const csv = await read(`select * from read_csv(${quoted(csvPath)})`);
console.log(JSON.stringify({ json, csv }));
