// The page's rules for values, kept apart from drawing so they can be exercised
// without a window or a database: how a cell is shown, how typed text becomes a
// typed value for a column, which column identifies a row, and how counts, sizes
// and coordinate systems are written. Publishes `QuilletValues`; keeps no state.
(function (root) {
  "use strict";

  const PAGE = 50;
  const SAFE = 9007199254740991n; // 2^53 - 1: beyond it an integer travels as digits
  const I64_MIN = -9223372036854775808n;
  const I64_MAX = 9223372036854775807n;

  const has = (object, key) => object != null && Object.prototype.hasOwnProperty.call(object, key);

  // What a Real that is not a finite number arrives as (the wire writes null for it),
  // so that it is never taken for NULL.
  const NOT_FINITE = "\u00B1\u221E or NaN";

  // A Real is shown exactly: whole numbers keep one decimal so they never read as
  // integers, others their shortest round-trip form.
  /** @param {unknown} value */
  function realText(value) {
    if (typeof value !== "number" || !Number.isFinite(value)) return NOT_FINITE;
    if (Number.isInteger(value) && Math.abs(value) < 1e21) return value.toFixed(1);
    return String(value);
  }

  /**
   * @param {string} summary
   * @param {Record<string, string> | null} [srs] labels of the file's coordinate systems by id
   * @returns {string}
   */
  function geometryText(summary, srs) {
    if (!srs || typeof summary !== "string") return summary;
    const match = /, srs (-?\d+)$/.exec(summary);
    if (!match || !has(srs, match[1])) return summary;
    return summary.slice(0, match.index) + ", " + srs[match[1]];
  }

  /**
   * @param {Value} value
   * @param {Record<string, string> | null} [srs]
   * @returns {{ text: string, cls: string }}
   */
  function display(value, srs) {
    const type = value && value.type;
    switch (type) {
      case "Null":
        return { text: "null", cls: "null" };
      case "Integer":
        return { text: String(value.value), cls: "num" };
      case "Real":
        return { text: realText(value.value), cls: "num" };
      case "Text":
        return { text: String(value.value), cls: "" };
      case "Blob": {
        const summary = value.value ? /** @type {BlobSummary} */ (value.value).summary : "";
        return { text: String(geometryText(summary, srs)), cls: "blob" };
      }
      default:
        return { text: "", cls: "" };
    }
  }

  /**
   * @param {WireInteger} n
   * @returns {string}
   */
  function thousands(n) {
    if (typeof n !== "number" || !Number.isFinite(n)) return String(n);
    return n.toLocaleString("en-US");
  }

  /**
   * @param {number} bytes
   * @returns {string}
   */
  function fileSize(bytes) {
    if (typeof bytes !== "number" || !Number.isFinite(bytes) || bytes < 0) return "";
    if (bytes < 1024) return bytes + " B";
    const units = ["KB", "MB", "GB", "TB"];
    let size = bytes / 1024;
    let unit = 0;
    while (size >= 1024 && unit < units.length - 1) {
      size /= 1024;
      unit += 1;
    }
    const shown = size >= 100 ? Math.round(size) : Math.round(size * 10) / 10;
    return shown + " " + units[unit];
  }

  /** @param {Layer | null | undefined} layer */
  function isSpatial(layer) {
    return Boolean(layer) && /** @type {Layer} */ (layer).data_type !== "attributes";
  }

  /**
   * @param {Layer | null | undefined} layer
   * @returns {string}
   */
  function srsLabel(layer) {
    if (!layer || layer.srs_id === null || layer.srs_id === undefined) return "none";
    const organisation = typeof layer.srs_organization === "string" ? layer.srs_organization.trim() : "";
    const code = layer.srs_code;
    if (organisation && organisation.toUpperCase() !== "NONE" && code !== null && code !== undefined) {
      return organisation.toUpperCase() + ":" + code;
    }
    if (layer.srs_name) return layer.srs_name;
    return "srs " + layer.srs_id;
  }

  /**
   * @param {number} offset
   * @param {number} shown
   * @param {WireInteger | null | undefined} total
   * @returns {string}
   */
  function rowSummary(offset, shown, total) {
    const known = total !== null && total !== undefined;
    if (!shown) return known && total === 0 ? "empty" : "no rows here";
    const text = "rows " + (offset + 1) + " to " + (offset + shown);
    return known ? text + " of " + total : text;
  }

  /**
   * The name of the one primary key column, or null when there is none or several.
   * @param {ColumnInfo[] | null | undefined} columns
   * @returns {string | null}
   */
  function keyColumn(columns) {
    const keys = (columns || []).filter((column) => column.primary_key);
    return keys.length === 1 ? keys[0].name : null;
  }

  // SQLite fills a lone INTEGER key itself, so typing starts in the next column.
  /**
   * @param {ColumnInfo[] | null | undefined} columns
   * @returns {number} the column's index
   */
  function firstTypedColumn(columns) {
    const list = columns || [];
    const keys = list.filter((column) => column.primary_key);
    if (keys.length !== 1) return 0;
    if (
      String(keys[0].declared_type || "")
        .trim()
        .toUpperCase() !== "INTEGER"
    )
      return 0;
    const index = list.findIndex((column) => !column.primary_key);
    return index < 0 ? 0 : index;
  }

  /** @param {bigint} big */
  const within64 = (big) => big >= I64_MIN && big <= I64_MAX;

  /**
   * @param {bigint} big
   * @returns {TypedText}
   */
  const integerOf = (big) => ({ type: "Integer", value: big >= -SAFE && big <= SAFE ? Number(big) : big.toString() });

  /**
   * @param {string} trimmed
   * @returns {TypedText}
   */
  function wholeNumber(trimmed) {
    if (!/^-?\d+$/.test(trimmed)) return { error: "that column takes whole numbers" };
    const big = BigInt(trimmed);
    if (!within64(big)) return { error: "that column takes whole numbers up to 9,223,372,036,854,775,807" };
    return integerOf(big);
  }

  // A text as the CSV import's sentences show it: in double quotes, with backslashes
  // before quotes and backslashes, the characters that do not print escaped, and cut
  // after its first 100 characters.
  /** @param {string} text */
  function quoted(text) {
    const named = { "\t": "\\t", "\r": "\\r", "\n": "\\n", "\0": "\\0", '"': '\\"', "\\": "\\\\" };
    let out = '"';
    let count = 0;
    for (const ch of text) {
      if (count++ === 100) return out + '\u2026"';
      if (Object.prototype.hasOwnProperty.call(named, ch)) out += named[ch];
      else if (ch !== " " && /[\p{C}\p{Z}]/u.test(ch))
        out += "\\u{" + /** @type {number} */ (ch.codePointAt(0)).toString(16) + "}";
      else out += ch;
    }
    return out + '"';
  }

  /**
   * Why a row cannot be found again by its key, or null when it can: the key goes back
   * to the file as the Literal it arrived as, and some values cannot make that trip.
   * Bytes that are not UTF-8 arrive as U+FFFD, which no text sent back would match.
   * @param {string} column the key column's name
   * @param {Value | null | undefined} value the row's key
   * @returns {string | null}
   */
  function keyRefusal(column, value) {
    const type = value && value.type;
    let what = null;
    if (type === "Null" || !type) what = "empty";
    else if (type === "Blob") what = "binary data";
    else if (type === "Real" && !(typeof value.value === "number" && Number.isFinite(value.value)))
      what = "not a finite number";
    else if (type === "Text" && String(value.value).includes("\uFFFD")) what = "text that is not valid UTF-8";
    if (!what) return null;
    return "This row cannot be identified by its " + column + ", which is " + what + ", so it stays read-only.";
  }

  const DATE = /^\d{4}-\d{2}-\d{2}(?:[ T]\d{2}:\d{2}(?::\d{2})?)?$/;
  const YES = ["yes", "y", "true", "1"];
  const NO = ["no", "n", "false", "0"];

  // The column's declared type decides, never the shape of the text.
  /**
   * @param {unknown} text
   * @param {string | null | undefined} declaredType
   * @returns {TypedText}
   */
  function literal(text, declaredType) {
    const typed = String(text);
    if (typed === "") return { type: "Null" };
    const type = String(declaredType || "").toUpperCase();
    const trimmed = typed.trim();
    if (type.includes("INT")) return wholeNumber(trimmed);
    if (type.includes("DATE") || type.includes("TIME")) {
      if (!DATE.test(trimmed)) return { error: "that column takes dates, written like 2026-09-30" };
      return { type: "Text", value: trimmed };
    }
    if (type.includes("BOOL")) {
      const word = trimmed.toLowerCase();
      if (YES.includes(word)) return { type: "Integer", value: 1 };
      if (NO.includes(word)) return { type: "Integer", value: 0 };
      return { error: "that column takes yes or no" };
    }
    const real = ["REAL", "FLOA", "DOUB"].some((part) => type.includes(part));
    // A whole number keeps every digit, as SQLite and the CSV import keep it.
    if (!real && type.includes("NUM") && /^[+-]?\d+$/.test(trimmed)) {
      const big = BigInt(trimmed);
      if (!within64(big)) return { error: quoted(typed) + " is a whole number too large to keep without rounding" };
      return integerOf(big);
    }
    if (real || type.includes("NUM")) {
      const number = trimmed === "" ? NaN : Number(trimmed);
      if (!Number.isFinite(number)) return { error: "that column takes numbers" };
      return { type: "Real", value: number };
    }
    if (type.includes("BLOB")) return { error: "a blob cannot be typed in" };
    return { type: "Text", value: typed };
  }

  /**
   * @param {HistoryEntry[] | null | undefined} history
   * @param {unknown} sql
   * @param {boolean} ok
   * @param {number} [limit]
   * @returns {HistoryEntry[]}
   */
  function remember(history, sql, ok, limit) {
    const list = Array.isArray(history) ? history : [];
    const statement = String(sql || "").trim();
    if (!statement) return list;
    const most = limit === undefined ? 20 : limit;
    const rest = list.filter((entry) => entry.sql !== statement);
    return [{ sql: statement, ok: Boolean(ok) }, ...rest].slice(0, most);
  }

  root.QuilletValues = Object.freeze({
    display,
    thousands,
    fileSize,
    isSpatial,
    srsLabel,
    geometryText,
    rowSummary,
    keyColumn,
    firstTypedColumn,
    literal,
    keyRefusal,
    remember,
    PAGE,
  });
})(typeof window !== "undefined" ? window : globalThis);
