// `cmake --install` into a throwaway DESTDIR: the files a desktop needs, accepted by
// the desktop's own validators, and file types that name a project, a workspace and a
// GeoPackage by their contents, each opened by the installed desktop entry.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, relative } from "node:path";
import { APP_ID, ICON_SIZES, INSTALLED } from "./support/install.mjs";
import { makeDatabase } from "./support/fixtures.mjs";

const build = process.env.QUILLET_BUILD_DIR;

const filesUnder = (dir) =>
  readdirSync(dir, { recursive: true })
    .map((p) => join(dir, p))
    .filter((p) => statSync(p).isFile());

// Width and height from a PNG's header chunk.
function pngSize(path) {
  const bytes = readFileSync(path);
  assert.equal(bytes.subarray(1, 4).toString(), "PNG", path);
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
}

describe("cmake --install", () => {
  let work;
  let dest;
  let share;
  before(() => {
    work = mkdtempSync(join(tmpdir(), "quillet-install-"));
    dest = join(work, "root");
    share = join(dest, "usr/share");
    execFileSync("cmake", ["--install", build, "--prefix", "/usr"], {
      env: { ...process.env, DESTDIR: dest },
      stdio: "ignore",
    });
  });
  after(() => rmSync(work, { recursive: true, force: true }));

  test("lays out the program, its desktop entry, icons, file types and metainfo, and no package marker", () => {
    assert.deepEqual(
      filesUnder(dest)
        .map((p) => relative(dest, p))
        .sort(),
      INSTALLED,
    );
    assert.ok(statSync(join(dest, "usr/bin/quillet")).mode & 0o111, "the program is executable");
    const entry = readFileSync(join(share, `applications/${APP_ID}.desktop`), "utf8");
    assert.match(entry, /^Exec=quillet %f$/m);
    assert.match(entry, new RegExp(`^Icon=${APP_ID.replaceAll(".", "\\.")}$`, "m"));
  });

  test("every icon is drawn at the size its folder names", () => {
    for (const n of ICON_SIZES) {
      assert.deepEqual(pngSize(join(share, `icons/hicolor/${n}x${n}/apps/${APP_ID}.png`)), [n, n], `${n}x${n}`);
    }
  });

  test("desktop-file-validate and appstreamcli accept the desktop entry and the metainfo", () => {
    const entry = spawnSync("desktop-file-validate", [join(share, `applications/${APP_ID}.desktop`)], {
      encoding: "utf8",
    });
    assert.deepEqual({ status: entry.status, out: entry.stdout + entry.stderr }, { status: 0, out: "" });
    for (const args of [
      ["validate", "--no-net", join(share, `metainfo/${APP_ID}.metainfo.xml`)],
      ["validate-tree", "--no-net", dest],
    ]) {
      const run = spawnSync("appstreamcli", args, { encoding: "utf8" });
      assert.equal(run.status, 0, `appstreamcli ${args[0]}:\n${run.stdout}${run.stderr}`);
      assert.doesNotMatch(run.stdout, /^\s*[EW]: /m, `appstreamcli ${args[0]} has no errors or warnings`);
    }
  });

  test("xdg-mime tells each file by its contents, and the desktop entry opens it", () => {
    execFileSync("update-mime-database", [join(share, "mime")], { stdio: "ignore" });
    execFileSync("update-desktop-database", [join(share, "applications")], { stdio: "ignore" });
    const files = join(work, "files");
    const home = join(work, "home");
    mkdirSync(files);
    mkdirSync(home);
    // Only the installed tree and the system's own types; xdg-mime asks GIO, which
    // looks at a file's name and then at its first bytes.
    const env = {
      ...process.env,
      HOME: home,
      XDG_DATA_HOME: join(home, "data"),
      XDG_CONFIG_HOME: join(home, "config"),
      XDG_DATA_DIRS: `${share}:/usr/share`,
      XDG_CURRENT_DESKTOP: "GNOME",
    };
    const project = "PRAGMA application_id = 1364543820; CREATE TABLE quillet_query (id INTEGER PRIMARY KEY);";
    makeDatabase(files, "survey.quil", project);
    makeDatabase(files, "survey-copy.sqlite", project);
    makeDatabase(files, "plain.db", "CREATE TABLE t (x);");
    writeFileSync(join(files, "towns.csv"), 'id,name,wkt\n1,Leeds,"POINT (-1.55 53.8)"\n');
    execFileSync("ogr2ogr", [
      "-q",
      "-f",
      "GPKG",
      join(files, "towns.gpkg"),
      join(files, "towns.csv"),
      "-oo",
      "GEOM_POSSIBLE_NAMES=wkt",
      "-a_srs",
      "EPSG:4326",
    ]);
    execFileSync("cp", [join(files, "towns.gpkg"), join(files, "towns.sqlite")]);
    // A workspace as any zip tool writes one: the "mimetype" entry first and stored.
    execFileSync("python3", [
      "-c",
      `
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr(zipfile.ZipInfo("mimetype"), "application/vnd.corvane.quillet")
    z.writestr("manifest.json", "{}", compress_type=zipfile.ZIP_DEFLATED)
    z.writestr("data/workspace.json", "{}", compress_type=zipfile.ZIP_DEFLATED)
`,
      join(files, "trip.quil"),
    ]);

    const ours = {
      project: "application/vnd.corvane.quillet.project",
      workspace: "application/vnd.corvane.quillet",
      geopackage: "application/geopackage+sqlite3",
    };
    const cases = [
      ["survey.quil", ours.project],
      ["survey-copy.sqlite", ours.project], // the application id, not the name
      ["trip.quil", ours.workspace], // the same extension as a project
      ["towns.gpkg", ours.geopackage],
      ["towns.sqlite", ours.geopackage],
      ["plain.db", "application/vnd.sqlite3"],
    ];
    const query = (...args) =>
      execFileSync("xdg-mime", ["query", ...args], { env })
        .toString()
        .trim();
    for (const [name, type] of cases) assert.equal(query("filetype", join(files, name)), type, name);
    for (const type of Object.values(ours)) assert.equal(query("default", type), `${APP_ID}.desktop`, type);
  });
});
