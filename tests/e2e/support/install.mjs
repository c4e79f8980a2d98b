// What installing Quillet lays out under its prefix, and what only the package adds: the
// marker, the copyright file and the changelog.
export const APP_ID = "example.corvane.quillet";
export const ICON_SIZES = [16, 24, 32, 48, 64, 128, 256, 512];
export const MARKER = "usr/share/corvane/package-managed";
export const COPYRIGHT = "usr/share/doc/quillet/copyright";
export const CHANGELOG = "usr/share/doc/quillet/changelog.Debian.gz";

export const INSTALLED = [
  "usr/bin/quillet",
  `usr/share/applications/${APP_ID}.desktop`,
  ...ICON_SIZES.map((n) => `usr/share/icons/hicolor/${n}x${n}/apps/${APP_ID}.png`),
  `usr/share/icons/hicolor/scalable/apps/${APP_ID}.svg`,
  `usr/share/metainfo/${APP_ID}.metainfo.xml`,
  `usr/share/mime/packages/${APP_ID}.xml`,
].sort();
