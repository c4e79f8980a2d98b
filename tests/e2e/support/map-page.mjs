// The map view in a page under test: opening it, waiting for it, and where layer
// coordinates land on its canvas.

// Opens the Map tab and waits until every layer of the file was read and drawn.
export async function openMap(page, layers) {
  await page.click('#doc-tabs .doc-tab:has-text("Map")');
  await page.waitForFunction((n) => {
    const map = window.QuilletMapView.current();
    return (
      map && map.layers().length === n && document.getElementById("map-note").textContent !== "Reading the layers..."
    );
  }, layers);
  await settled(page);
}

// Waits until the map has drawn everything it was asked to.
export async function settled(page) {
  await page.waitForFunction(() => window.QuilletMapView.current().idle());
}

// Where a point in layer coordinates lands on the canvas, from the view alone.
export function screenOf(page, lonlat) {
  return page.evaluate((p) => {
    const map = window.QuilletMapView.current();
    const v = map.view();
    const d = map.fromLonLat(p);
    return [((d[0] - v.cx) * v.aspect) / v.scale + v.width / 2, v.height / 2 - (d[1] - v.cy) / v.scale];
  }, lonlat);
}
