// The commands that ask for a file are named twice: by the back end, whose bodies
// show the dialog, and by the page, which draws that dialog itself over the loopback
// and would otherwise leave a command waiting for an answer nobody gives. Both lists
// are read from their sources here, so neither can change alone.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, readdirSync } from "node:fs";
import { runInThisContext } from "node:vm";

const root = new URL("../../", import.meta.url);
const read = (path) => readFileSync(new URL(path, root), "utf8");

globalThis.window = globalThis;
for (const script of ["ui/common.js", "ui/filedialog.js"]) runInThisContext(read(script), { filename: script });
const pageList = globalThis.QuilletFileDialog.ASKS_FOR_FILE;

// The command bodies that call ask_for_file, by the name of the body around the call.
function bodiesThatAskForAFile() {
  const bodies = [];
  for (const file of readdirSync(new URL("app/commands/", root)).filter((name) => name.endsWith(".cpp"))) {
    const source = read("app/commands/" + file);
    const starts = Array.from(source.matchAll(/^Outcome<[^\n]*?>\s+(\w+)\(/gm), (m) => ({ at: m.index, name: m[1] }));
    for (const call of source.matchAll(/\bask_for_file\(/g)) {
      const around = starts.filter((start) => start.at < call.index).pop();
      assert.ok(around, file + " calls ask_for_file outside a command body");
      bodies.push(around.name);
    }
  }
  return bodies;
}

// The command table's names, by the body each one runs.
function commandsByBody() {
  const table = read("app/src/command_table.cpp");
  return new Map(Array.from(table.matchAll(/Command\{"(\w+)",[^}]*run<c::(\w+)>/g), (m) => [m[2], m[1]]));
}

test("the page draws the dialog of exactly the commands whose bodies ask for a file", () => {
  const commands = commandsByBody();
  const backEnd = bodiesThatAskForAFile().map((body) => {
    assert.ok(commands.has(body), body + " asks for a file but runs as no command of the table");
    return commands.get(body);
  });
  assert.ok(backEnd.length > 0, "the back end's command bodies were found");
  assert.deepEqual([...new Set(backEnd)].sort(), [...pageList].sort());
  assert.equal(new Set(pageList).size, pageList.length, "the page names each command once");
});
