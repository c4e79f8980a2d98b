// The Debian package made by CPack from the install rules: its files, the packages of
// the libraries the program links among its dependencies, its copyright file and
// changelog, and the marker that makes the installed program answer package_managed
// true, so it never updates itself.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readdirSync, readFileSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { gunzipSync } from "node:zlib";
import { CHANGELOG, COPYRIGHT, INSTALLED, MARKER } from "./support/install.mjs";
import { binary, request, startLoopback } from "./support/quillet.mjs";

const build = process.env.QUILLET_BUILD_DIR;
const version = process.env.QUILLET_VERSION;
const text = (program, args) => execFileSync(program, args).toString();

const ipc = async (server, command) => {
  const answer = await request(server.port, {
    method: "POST",
    path: `/ipc/${command}`,
    headers: { "X-Quillet-Token": server.token, "Content-Type": "application/json" },
    body: "{}",
  });
  assert.equal(answer.status, 200, `${command}: ${answer.body}`);
  return JSON.parse(answer.body);
};

// The packages that hold the shared libraries a program needs, as the system names them.
function linkedPackages(program) {
  const needed = [...text("readelf", ["-d", program]).matchAll(/\(NEEDED\)\s+Shared library: \[(.+)\]/g)].map(
    (m) => m[1],
  );
  const paths = new Map([...text("ldd", [program]).matchAll(/^\s*(\S+) => (\/\S+)/gm)].map((m) => [m[1], m[2]]));
  const files = needed.map((lib) => {
    assert.ok(paths.has(lib), `ldd finds ${lib}`);
    return realpathSync(paths.get(lib));
  });
  // Where /lib is a link to /usr/lib, dpkg knows a library under one of the two. One
  // question for all: it fails for the names it does not know and answers the others.
  const asked = files.flatMap((file) => [file, file.replace(/^\/usr\//, "/")]);
  const owners = new Map(
    spawnSync("dpkg", ["-S", ...asked], { encoding: "utf8" })
      .stdout.split("\n")
      .map((line) => line.match(/^([^:,\s]+)(?::[^:\s]+)?: (\/.+)$/))
      .filter(Boolean)
      .map((m) => [m[2], m[1]]),
  );
  return [
    ...new Set(
      files.map((file) => {
        const owner = owners.get(file) ?? owners.get(file.replace(/^\/usr\//, "/"));
        assert.ok(owner, `a package holds ${file}`);
        return owner;
      }),
    ),
  ].sort();
}

describe("the Debian package", () => {
  let work;
  let deb;
  before(() => {
    work = mkdtempSync(join(tmpdir(), "quillet-package-"));
    execFileSync("cpack", ["--config", join(build, "CPackConfig.cmake"), "-B", work], { stdio: "ignore" });
    const debs = readdirSync(work).filter((name) => name.endsWith(".deb"));
    assert.equal(debs.length, 1, `one package: ${debs}`);
    deb = join(work, debs[0]);
  });
  after(() => rmSync(work, { recursive: true, force: true }));

  test("holds what cmake --install lays out, and the marker, copyright file and changelog only it adds", () => {
    const listed = text("dpkg-deb", ["-c", deb])
      .split("\n")
      .filter((line) => line.startsWith("-"))
      .map((line) => line.split(/\s+/).at(-1).replace(/^\.\//, ""));
    assert.deepEqual(listed.sort(), [...INSTALLED, MARKER, COPYRIGHT, CHANGELOG].sort());
  });

  test("carries a machine-readable copyright file and a changelog whose newest entry is its version", () => {
    const root = join(work, "docs");
    execFileSync("dpkg-deb", ["-x", deb, root]);
    const copyright = readFileSync(join(root, COPYRIGHT), "utf8");
    assert.match(copyright, /^Format: https:\/\/www\.debian\.org\/doc\/packaging-manuals\/copyright-format\/1\.0\/\n/);
    assert.match(copyright, /^Files: \*\nCopyright: \d{4} Corvane\nLicense: \S+\n \S/m);

    // Gzipped at the highest level with no file name or time in its header (gzip -9n), so
    // every build makes the same bytes.
    const gz = readFileSync(join(root, CHANGELOG));
    assert.deepEqual([gz[0], gz[1], gz[3] & 0x08, gz.readUInt32LE(4), gz[8]], [0x1f, 0x8b, 0, 0, 2]);
    const changelog = join(work, "changelog");
    writeFileSync(changelog, gunzipSync(gz));
    const entry = (field) => text("dpkg-parsechangelog", ["-l", changelog, "-S", field]).trim();
    assert.equal(entry("Source"), "quillet");
    const field = (name) => text("dpkg-deb", ["-f", deb, name]).trim();
    assert.equal(entry("Version"), field("Version"));
    assert.equal(entry("Maintainer"), field("Maintainer"));
  });

  test("is named and versioned as the program, and depends on every library's package", () => {
    const field = (name) => text("dpkg-deb", ["-f", deb, name]).trim();
    assert.equal(field("Package"), "quillet");
    // The program's version and the package's own revision of it.
    assert.match(field("Version"), new RegExp(`^${version.replaceAll(".", "\\.")}-[1-9][0-9]*$`));
    assert.equal(field("Architecture"), text("dpkg", ["--print-architecture"]).trim());
    const depends = field("Depends")
      .split(",")
      .map((d) => d.trim().split(/\s/)[0]);
    const linked = linkedPackages(binary);
    for (const name of ["libwebkit2gtk-4.1-0", "libsqlite3-0", "libsoup-3.0-0"]) assert.ok(linked.includes(name), name);
    assert.deepEqual(
      linked.filter((name) => !depends.includes(name)),
      [],
      `Depends: ${depends}`,
    );
    assert.match(text("dpkg-deb", ["-I", deb]), /^ Depends: /m);
  });

  test("installed, the program serves and answers package_managed true from its marker", async (t) => {
    const root = join(work, "root");
    execFileSync("dpkg", ["-x", deb, root]);
    // The marker's path is fixed, so the unpacked tree is laid over the system's
    // /usr/share, only for this process, by a mount of its own.
    const overlay = (...then) => [
      "unshare",
      "--mount",
      "--propagation",
      "private",
      "sh",
      "-ec",
      `mount -t overlay overlay -o "lowerdir=$0/usr/share:/usr/share" /usr/share; ${then.join(" ")}`,
      root,
    ];
    const probe = spawnSync(overlay("true")[0], overlay("true").slice(1), { encoding: "utf8" });
    if (probe.status !== 0) {
      t.skip(`a private mount cannot be made here: ${probe.stderr.trim()}`);
      return;
    }
    const overlaid = overlay('exec "$0/usr/bin/quillet" "$@"');
    const unmanaged = { CORVANE_PACKAGE_MANAGED: undefined };
    const servers = [];
    try {
      const installed = await startLoopback([], unmanaged, { program: overlaid });
      servers.push(installed);
      const about = await ipc(installed, "about_info");
      assert.deepEqual([about.app, about.version], ["Quillet", version]);
      assert.equal(await ipc(installed, "package_managed"), true);

      // The same program without the package's files laid over the system: not managed.
      if (!["/usr/share/corvane/package-managed", "/etc/corvane/package-managed"].some((p) => existsSync(p))) {
        const bare = await startLoopback([], unmanaged, { program: [join(root, "usr/bin/quillet")] });
        servers.push(bare);
        assert.equal(await ipc(bare, "package_managed"), false);
      }
    } finally {
      for (const server of servers) await server.stop();
    }
  });
});
