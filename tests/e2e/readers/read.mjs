// Reads an .xlsx with one of the JavaScript readers and prints its sheets as
// JSON: [{"name": ..., "rows": [[text, ...], ...]}], an empty cell as "".
//
// Usage: node read.mjs exceljs|exceljs-stream|exceljs-stream-count|xlsx-populate|read-excel-file FILE
//
// The readers come from the node_modules folder that NODE_PATH names (the
// build folder's, installed from package-lock.json by `npm ci`).
import { createRequire } from "node:module";
import path from "node:path";

const require = createRequire(path.join(process.env.NODE_PATH || ".", "readers.cjs"));

// A cell's value as text: rich text joined, anything else as a string.
function text(value) {
  if (value === null || value === undefined) return "";
  if (typeof value === "object" && Array.isArray(value.richText))
    return value.richText.map((run) => run.text).join("");
  if (typeof value === "object" && "text" in value) return String(value.text);
  return String(value);
}

function rowsFrom(values) {
  return Array.from(values, (row) => Array.from(row || [], text)); // holes too
}

async function exceljs(file) {
  const ExcelJS = require("exceljs");
  const book = new ExcelJS.Workbook();
  await book.xlsx.readFile(file);
  return book.worksheets.map((sheet) => {
    const rows = [];
    sheet.eachRow({ includeEmpty: true }, (row, number) => {
      rows[number - 1] = row.values.slice(1); // values[0] is no column
    });
    return { name: sheet.name, rows: rowsFrom(Array.from(rows, (r) => r || [])) };
  });
}

// ExcelJS's streaming reader of `file`, its sheets given as events.
function streamReader(file) {
  const ExcelJS = require("exceljs");
  return new ExcelJS.stream.xlsx.WorkbookReader(file, {
    worksheets: "emit",
    sharedStrings: "cache",
    hyperlinks: "ignore",
    styles: "ignore",
  });
}

// ExcelJS's streaming reader: rows as they are parsed, no sheet held whole.
// Through its events: its async iterator gives only the first sheet of a
// workbook without shared strings (it parks their sheets in files first).
function exceljsStream(file) {
  const reader = streamReader(file);
  const sheets = [];
  return new Promise((resolve, reject) => {
    reader.on("worksheet", (sheet) => {
      const rows = [];
      sheets.push({ name: sheet.name, rows });
      sheet.on("row", (row) => {
        rows[row.number - 1] = row.values.slice(1);
      });
    });
    reader.on("error", reject);
    reader.on("end", () =>
      resolve(sheets.map(({ name, rows }) => ({ name, rows: rowsFrom(Array.from(rows, (r) => r || [])) })))
    );
    reader.read();
  });
}

// The same reader counting what it reads, for a sheet too long to be held:
// [{"name", "rows", "cells", "characters"}].
function exceljsStreamCount(file) {
  const reader = streamReader(file);
  const sheets = [];
  return new Promise((resolve, reject) => {
    reader.on("worksheet", (sheet) => {
      const counts = { name: sheet.name, rows: 0, cells: 0, characters: 0 };
      sheets.push(counts);
      sheet.on("row", (row) => {
        counts.rows++;
        row.eachCell((cell) => {
          counts.cells++;
          counts.characters += text(cell.value).length;
        });
      });
    });
    reader.on("error", reject);
    reader.on("end", () => resolve(sheets));
    reader.read();
  });
}

async function xlsxPopulate(file) {
  const XlsxPopulate = require("xlsx-populate");
  const book = await XlsxPopulate.fromFileAsync(file);
  return book.sheets().map((sheet) => {
    const used = sheet.usedRange();
    if (!used) return { name: sheet.name(), rows: [] };
    // The used range starts at its first cell: pad it back to A1.
    const start = used.startCell();
    const rows = Array.from({ length: start.rowNumber() - 1 }, () => []);
    for (const row of used.value())
      rows.push(Array(start.columnNumber() - 1).fill("").concat(row.map(text)));
    return { name: sheet.name(), rows };
  });
}

async function readExcelFile(file) {
  const { default: readXlsxFile } = await import(
    require.resolve("read-excel-file/node").replace(/index\.cjs$/, "index.js")
  );
  const sheets = await readXlsxFile(file, { trim: false }); // the cells as they are
  return sheets.map(({ sheet, data }) => ({ name: sheet, rows: rowsFrom(data) }));
}

const readers = {
  exceljs,
  "exceljs-stream": exceljsStream,
  "exceljs-stream-count": exceljsStreamCount,
  "xlsx-populate": xlsxPopulate,
  "read-excel-file": readExcelFile,
};

const [reader, file] = process.argv.slice(2);
if (!readers[reader] || !file) {
  console.error("usage: node read.mjs " + Object.keys(readers).join("|") + " FILE");
  process.exit(2);
}
try {
  process.stdout.write(JSON.stringify(await readers[reader](file)));
} catch (error) {
  console.error(reader + ": " + (error && error.stack ? error.stack : error));
  process.exit(1);
}
