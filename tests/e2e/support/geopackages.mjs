// GeoPackages for the map tests, written by ogr2ogr from GeoJSON made here, then
// shaped with the sqlite3 shell where a real writer would not go.
import { execFileSync } from "node:child_process";
import { writeFileSync } from "node:fs";
import { join } from "node:path";

const feature = (properties, geometry) => ({ type: "Feature", properties, geometry });

function writeLayer(dir, file, name, features, options = []) {
  const source = join(dir, name.replace(/[^a-z0-9]/gi, "_") + ".geojson");
  writeFileSync(source, JSON.stringify({ type: "FeatureCollection", features }));
  const exists = options.includes("-update");
  execFileSync("ogr2ogr", ["-f", "GPKG", ...(exists ? [] : []), file, source, "-nln", name, ...options]);
}

export const sqlite = (path, sql) => execFileSync("sqlite3", ["-bail", path], { input: sql }).toString().trim();

// world.gpkg, every layer in EPSG:4326 within x 0..24, y 0..11:
// - parcels: a multipolygon of a square with a square hole, and a second square;
// - roads: one line along y = 11;
// - sites: points whose key is "id INT PRIMARY KEY" (not the rowid), one of them with
//   a rowid beyond 2^53, and no spatial index;
// - wells: four points with a name and a kind (one kind missing);
// - a layer whose name holds quotes and markup.
export function makeWorld(dir) {
  const file = join(dir, "world.gpkg");
  const add = (name, features, options = []) => writeLayer(dir, file, name, features, ["-update", ...options]);
  writeLayer(
    dir,
    file,
    "parcels",
    [
      feature(
        { owner: "Ash" },
        {
          type: "MultiPolygon",
          coordinates: [
            [
              [
                [0, 0],
                [10, 0],
                [10, 10],
                [0, 10],
                [0, 0],
              ],
              [
                [4, 4],
                [6, 4],
                [6, 6],
                [4, 6],
                [4, 4],
              ],
            ],
            [
              [
                [20, 0],
                [24, 0],
                [24, 4],
                [20, 4],
                [20, 0],
              ],
            ],
          ],
        },
      ),
    ],
    ["-nlt", "MULTIPOLYGON"],
  );
  add("roads", [
    feature(
      { ref: "A1" },
      {
        type: "LineString",
        coordinates: [
          [0, 11],
          [24, 11],
        ],
      },
    ),
  ]);
  add(
    "sites",
    [
      feature({ name: "North site" }, { type: "Point", coordinates: [16, 8] }),
      feature({ name: "South site" }, { type: "Point", coordinates: [16, 2] }),
    ],
    ["-lco", "SPATIAL_INDEX=NO"],
  );
  add("wells", [
    feature({ name: "Well A", kind: "spring" }, { type: "Point", coordinates: [2, 2] }),
    feature({ name: "Well B", kind: "spring" }, { type: "Point", coordinates: [8, 8] }),
    feature({ name: "Well C", kind: "<b>bore</b>" }, { type: "Point", coordinates: [22, 8] }),
    feature({ name: "Well D", kind: null }, { type: "Point", coordinates: [12, 6] }),
  ]);
  add('odd "quote" <b>layer</b>', [feature({}, { type: "Point", coordinates: [18, 6] })]);
  // The sites' key is not the rowid: identify must still find the row by its rowid.
  sqlite(
    file,
    `
    CREATE TABLE sites_keyed (id INT PRIMARY KEY, geom POINT, name TEXT);
    INSERT INTO sites_keyed(rowid, id, geom, name) SELECT 9007199254740993, 7, geom, name FROM sites WHERE fid = 1;
    INSERT INTO sites_keyed(rowid, id, geom, name) SELECT 5, 105, geom, name FROM sites WHERE fid = 2;
    DROP TABLE sites;
    ALTER TABLE sites_keyed RENAME TO sites;`,
  );
  return file;
}

// metric.gpkg: one square in EPSG:3857, 1000 metres a side.
export function makeMetric(dir) {
  const file = join(dir, "metric.gpkg");
  writeLayer(
    dir,
    file,
    "blocks",
    [
      feature(
        { name: "Block" },
        {
          type: "Polygon",
          coordinates: [
            [
              [0, 0],
              [1000, 0],
              [1000, 1000],
              [0, 1000],
              [0, 0],
            ],
          ],
        },
      ),
    ],
    ["-s_srs", "EPSG:3857", "-a_srs", "EPSG:3857"],
  );
  return file;
}

// trouble.gpkg: a layer whose rows are all unreadable, one whose table is gone, one
// that draws, and one in a coordinate system that names no unit.
export function makeTrouble(dir) {
  const file = join(dir, "trouble.gpkg");
  writeLayer(dir, file, "fine", [
    feature({ name: "ok" }, { type: "Point", coordinates: [1, 1] }),
    feature({ name: "ok too" }, { type: "Point", coordinates: [3, 3] }),
  ]);
  writeLayer(
    dir,
    file,
    "mangled",
    [feature({}, { type: "Point", coordinates: [2, 2] }), feature({}, { type: "Point", coordinates: [2, 3] })],
    ["-update", "-lco", "SPATIAL_INDEX=NO"],
  );
  sqlite(
    file,
    `
    UPDATE mangled SET geom = x'47500001';
    INSERT INTO gpkg_contents(table_name, data_type, identifier, srs_id) VALUES ('ghost', 'features', 'ghost', 4326);
    INSERT INTO gpkg_geometry_columns VALUES ('ghost', 'geom', 'POINT', 4326, 0, 0);`,
  );
  return file;
}

// local.gpkg: a layer in a system whose definition names no unit.
export function makeUnitless(dir) {
  const file = join(dir, "local.gpkg");
  writeLayer(dir, file, "plots", [
    feature(
      {},
      {
        type: "Polygon",
        coordinates: [
          [
            [0, 0],
            [50, 0],
            [50, 50],
            [0, 50],
            [0, 0],
          ],
        ],
      },
    ),
  ]);
  sqlite(
    file,
    `
    INSERT INTO gpkg_spatial_ref_sys VALUES ('site grid', 990001, 'NONE', 990001, 'LOCAL_CS["site grid"]', NULL);
    UPDATE gpkg_contents SET srs_id = 990001;
    UPDATE gpkg_geometry_columns SET srs_id = 990001;`,
  );
  return file;
}

// attributes.gpkg: a GeoPackage whose only table has no geometry.
export function makeAttributesOnly(dir) {
  const csv = join(dir, "people.csv");
  writeFileSync(csv, "name,age\nAda,36\n");
  const file = join(dir, "attributes.gpkg");
  execFileSync("ogr2ogr", ["-f", "GPKG", file, csv, "-nln", "people"]);
  return file;
}

// grid.gpkg: 50,250 points on a grid of 250 columns, 0.01 degrees apart; rowid order
// runs row by row from the south, so a first read of 50,000 misses the top row.
export function makeGrid(dir) {
  const features = [];
  for (let j = 0; j <= 200; j++) {
    for (let i = 0; i < 250; i++)
      features.push(feature({ n: j * 250 + i }, { type: "Point", coordinates: [i / 100, j / 100] }));
  }
  const file = join(dir, "grid.gpkg");
  writeLayer(dir, file, "grid", features);
  return file;
}

// twice.gpkg: one table with two registered geometry columns, a point each.
export function makeTwoColumns(dir) {
  const file = join(dir, "twice.gpkg");
  // No spatial index: its triggers call functions only GDAL's own connections have.
  writeLayer(
    dir,
    file,
    "sites",
    [feature({ name: "Mill" }, { type: "Point", coordinates: [1, 1] })],
    ["-lco", "SPATIAL_INDEX=NO"],
  );
  sqlite(
    file,
    `
    ALTER TABLE sites ADD COLUMN outline POINT;
    UPDATE sites SET outline = (SELECT geom FROM sites), geom = NULL;
    -- The writer's table allows one geometry column a table; the format's own does not say so.
    CREATE TABLE columns_kept AS SELECT * FROM gpkg_geometry_columns;
    DROP TABLE gpkg_geometry_columns;
    ALTER TABLE columns_kept RENAME TO gpkg_geometry_columns;
    INSERT INTO gpkg_geometry_columns VALUES ('sites', 'outline', 'POINT', 4326, 0, 0);`,
  );
  writeLayer(
    dir,
    file,
    "sites_copy",
    [feature({}, { type: "Point", coordinates: [3, 2] })],
    ["-update", "-lco", "SPATIAL_INDEX=NO"],
  );
  sqlite(
    file,
    `
    UPDATE sites SET geom = (SELECT geom FROM sites_copy);
    DROP TABLE sites_copy;
    DELETE FROM gpkg_contents WHERE table_name = 'sites_copy';
    DELETE FROM gpkg_geometry_columns WHERE table_name = 'sites_copy';`,
  );
  return file;
}

// leftover.gpkg, as other tools leave files behind, in EPSG:4326:
// - places: four points; buildings was deleted, leaving its R-tree without the node
//   table, and stale is a view over a table since dropped;
// - north: a view over the plain table depots, registered as a layer and numbered by
//   its INTEGER column "code"; its LEFT JOIN leaves the closed depot (at 16 11) with
//   a NULL code;
// - arcs: a circular string and a curve polygon, drawn with straight segments.
export function makeLeftovers(dir) {
  const file = join(dir, "leftover.gpkg");
  const point = (name, x, y) => feature({ name }, { type: "Point", coordinates: [x, y] });
  writeLayer(dir, file, "places", [
    point("Harbour", 2, 2),
    point("Station", 8, 8),
    point("Tower", 12, 4),
    point("Quay", 18, 6),
  ]);
  writeLayer(dir, file, "buildings", [point("Shed", 5, 5)], ["-update"]);
  writeLayer(
    dir,
    file,
    "depots",
    [point("Old depot", 4, 6), point("New depot", 22, 9), point("Closed depot", 16, 11)],
    ["-update", "-lco", "SPATIAL_INDEX=NO"],
  );
  const arcs = join(dir, "arcs.csv");
  writeFileSync(
    arcs,
    'id,WKT\n1,"CIRCULARSTRING (0 10,4 12,8 10)"\n' + '2,"CURVEPOLYGON (CIRCULARSTRING (14 0,18 0,18 4,14 4,14 0))"\n',
  );
  execFileSync("ogr2ogr", [
    "-update",
    "-f",
    "GPKG",
    file,
    arcs,
    "-oo",
    "GEOM_POSSIBLE_NAMES=WKT",
    "-oo",
    "KEEP_GEOM_COLUMNS=NO",
    "-nln",
    "arcs",
    "-a_srs",
    "EPSG:4326",
    "-nlt",
    "GEOMETRY",
  ]);
  sqlite(
    file,
    `
    DROP TABLE rtree_buildings_geom_node;
    DROP TABLE buildings;
    DELETE FROM gpkg_geometry_columns WHERE table_name = 'buildings';
    DELETE FROM gpkg_extensions WHERE table_name = 'buildings';
    DELETE FROM gpkg_contents WHERE table_name = 'buildings';
    CREATE TABLE gone (a INTEGER, b TEXT);
    CREATE VIEW stale AS SELECT b FROM gone;
    DROP TABLE gone;
    DELETE FROM gpkg_geometry_columns WHERE table_name = 'depots';
    DELETE FROM gpkg_contents WHERE table_name = 'depots';
    CREATE TABLE codes (depot INTEGER, code INTEGER);
    INSERT INTO codes VALUES (1, 40), (2, 10);
    CREATE VIEW north AS SELECT d.name, c.code, d.geom FROM depots AS d LEFT JOIN codes AS c ON c.depot = d.fid;
    INSERT INTO gpkg_contents (table_name, data_type, identifier, srs_id) VALUES ('north', 'features', 'north', 4326);
    INSERT INTO gpkg_geometry_columns VALUES ('north', 'geom', 'POINT', 4326, 0, 0);`,
  );
  return file;
}

// noted.gpkg: seven layers in EPSG:4326 over x 0..40, y 0..20, each of which the map
// has something to say about: four of curved shapes, one with rows that cannot be read
// (a straight MultiLineString holding an arc, written by hand, and a cut-off blob), a
// view whose LEFT JOIN leaves two rows without an id, and one both curved and broken.
export function makeNoted(dir) {
  const file = join(dir, "noted.gpkg");
  let first = true;
  const layer = (name, rows) => {
    const csv = join(dir, name + ".csv");
    writeFileSync(csv, "id,WKT\n" + rows.map((wkt, i) => `${i + 1},"${wkt}"`).join("\n") + "\n");
    execFileSync("ogr2ogr", [
      ...(first ? [] : ["-update"]),
      "-f",
      "GPKG",
      file,
      csv,
      "-oo",
      "GEOM_POSSIBLE_NAMES=WKT",
      "-oo",
      "KEEP_GEOM_COLUMNS=NO",
      "-nln",
      name,
      "-a_srs",
      "EPSG:4326",
      "-nlt",
      "GEOMETRY",
      "-lco",
      "SPATIAL_INDEX=NO",
    ]);
    first = false;
  };
  const arc = (x, y) => `CIRCULARSTRING (${x} ${y},${x + 3} ${y + 3},${x + 6} ${y})`;
  const pond = (x, y) =>
    `CURVEPOLYGON (CIRCULARSTRING (${x} ${y},${x + 4} ${y},${x + 4} ${y + 4},${x} ${y + 4},${x} ${y}))`;
  layer("bends", [arc(0, 0), arc(10, 6), arc(20, 12), arc(30, 2)]);
  layer("ponds", [pond(0, 0), pond(12, 14), pond(24, 4), pond(34, 12)]);
  layer("loops", [
    `COMPOUNDCURVE ((2 8,6 8),${arc(6, 8)})`,
    `COMPOUNDCURVE ((26 16,30 16),CIRCULARSTRING (30 16,33 19,36 16))`,
  ]);
  layer("marsh", [`MULTISURFACE (${pond(6, 2)},((16 0,20 0,20 4,16 0)))`, `MULTISURFACE (${pond(36, 0)})`]);
  layer("tracks", ["MULTILINESTRING ((0 20,40 20))", "LINESTRING (0 10,4 10)"]);
  layer("mixed", [arc(14, 8), "POINT (38 8)"]);
  layer("depots", ["POINT (4 4)", "POINT (18 18)", "POINT (28 8)", "POINT (2 16)"]);
  const le = (n) => Buffer.from(new Float64Array([n]).buffer).toString("hex");
  const header = "47500001e6100000";
  const straightWithArc =
    header +
    "010500000002000000" +
    "010200000002000000" +
    le(0) +
    le(12) +
    le(8) +
    le(12) +
    "010800000003000000" +
    le(8) +
    le(12) +
    le(10) +
    le(14) +
    le(12) +
    le(12);
  sqlite(
    file,
    `
    INSERT INTO tracks (geom) VALUES (x'${straightWithArc}'), (x'47500001');
    INSERT INTO mixed (geom) VALUES (x'${straightWithArc}');
    DELETE FROM gpkg_geometry_columns WHERE table_name = 'depots';
    DELETE FROM gpkg_contents WHERE table_name = 'depots';
    CREATE TABLE codes (depot INTEGER, code INTEGER);
    INSERT INTO codes VALUES (1, 40), (3, 10);
    CREATE VIEW coded AS SELECT c.code, d.geom FROM depots AS d LEFT JOIN codes AS c ON c.depot = d.fid;
    INSERT INTO gpkg_contents (table_name, data_type, identifier, srs_id) VALUES ('coded', 'features', 'coded', 4326);
    INSERT INTO gpkg_geometry_columns VALUES ('coded', 'geom', 'POINT', 4326, 0, 0);`,
  );
  return file;
}
