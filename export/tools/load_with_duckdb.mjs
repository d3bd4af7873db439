// Runs a schema tagstamp-export wrote for DuckDB, then reads the view it
// makes back: each row's values, NULL for a null, the sum of each decimal,
// the type of each column, and the sums again from the Parquet file that
// the view is copied to.
//   node load_with_duckdb.mjs SCHEMA.sql
import { DuckDBInstance } from '@duckdb/node-api';
import { readFileSync } from 'node:fs';

const [schema] = process.argv.slice(2);
const instance = await DuckDBInstance.create(':memory:');
const connection = await instance.connect();
await connection.run(readFileSync(schema, 'utf8'));

async function lines(query) {
  const reader = await connection.runAndReadAll(query);
  return reader.getRows().map((row) => row.map(
      (value) => value === null ? 'NULL' : String(value)).join('|'));
}

const columns = ['Ticket', 'At', 'Amount', 'Big', 'Urgent', 'Count', 'Time',
                 'it\'s "x', 'Order'];
const quoted = columns.map((name) => '"' + name.replaceAll('"', '""') + '"');
const out = [
  ...await lines(`select ${quoted.join(', ')} from messages order by line`),
  ...await lines(`select 'sums', sum("Amount"), sum("Big") from messages`),
];
const types = await connection.runAndReadAll(
    `select ${quoted.join(', ')} from messages limit 0`);
out.push(['types', ...types.columnTypes().map(String)].join('|'));
await connection.run(
    `COPY messages TO 'messages.parquet' (FORMAT parquet, COMPRESSION zstd)`);
out.push(...await lines(`select 'parquet', sum("Amount"), sum("Big") ` +
                        `from read_parquet('messages.parquet')`));
console.log(out.join('\n'));
