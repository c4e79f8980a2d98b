// What the page's classic scripts share: the records that cross the bridge (their
// fields as the back end writes them in app/wire/), the page API the desktop layer
// injects, and the one global each script publishes. Read by TypeScript's checker
// only (scripts/check-page); the page never loads it.

// ---- Records of the bridge ---------------------------------------------------

/** An integer within ±(2^53-1) travels as a number, any other as its decimal digits. */
type WireInteger = number | string;

interface BlobSummary { bytes: number; summary: string }

/** A cell as the back end sends it. */
type Value =
  | { type: "Null"; value?: undefined }
  | { type: "Integer"; value: WireInteger }
  | { type: "Real"; value: number }
  | { type: "Text"; value: string }
  | { type: "Blob"; value: BlobSummary };

/** A cell as the page sends it: no blobs. */
type Literal = Exclude<Value, { type: "Blob" }>;

interface ColumnInfo { name: string; declared_type: string; not_null: boolean; primary_key: boolean }
interface DatabaseObject { name: string; kind: "Table" | "View"; columns: ColumnInfo[]; unreadable?: string }
interface RowsPage { columns: ColumnInfo[]; rows: Value[][]; offset: number }
interface QueryResult { columns: string[]; rows: Value[][]; truncated: boolean; elapsed_ms: number }
interface Finding { subject: string; problem: string }
interface ForeignKey { id: number; from_column: string; to_table: string; to_column: string; composite: boolean }
interface SchemaItem { name: string; table: string; unique: boolean }
interface SavedQuery { title: string; sql: string }
interface StagingCaution { level: "Caution" | "Refused"; subject: string; because: string }

interface Layer {
  table_name: string;
  data_type: string;
  identifier: string;
  description: string;
  srs_id: number | null;
  geometry_column: string | null;
  geometry_type: string | null;
  srs_organization: string | null;
  srs_code: number | null;
  srs_name: string | null;
}

type Point2 = [number, number];
/** [min x, min y, max x, max y] */
type Box = [number, number, number, number];
interface Shape { kind: "point" | "line" | "polygon"; parts: Point2[][] }
type Feature = [fid: WireInteger, shapes: Shape[]];
interface LayerGeometry {
  table: string;
  geometry_column: string;
  srs_id: number | null;
  srs_name: string | null;
  srs_units: string | null;
  features: Feature[];
  extent: Box | null;
  unreadable: number;
  empty: number;
  truncated: boolean;
  area: Box | null;
  layer_extent: Box | null;
  /** Written only when arcs were drawn as straight segments. */
  curved?: number;
  /** Written only when rows of a view layer had no id and were left out. */
  no_id?: number;
}
type LayerValue = [fid: WireInteger, value: Value];

interface ChosenFile { id: string; name: string }
interface DatabaseInfo {
  id: string;
  name: string;
  read_only: string | null;
  geopackage: boolean;
  objects: DatabaseObject[];
  layers: Layer[];
  findings: Finding[];
  format_tables: string[];
  project_tables: string[];
  project: boolean;
  recovered?: string;
}
interface FileFacts { indexes: SchemaItem[]; triggers: SchemaItem[]; sqlite: string; geopackage: string | null; bytes: number }

interface RowKey { column: string; value: Literal }
interface NewColumn { name: string; declared_type: string; not_null: boolean; primary_key: boolean }
/** One staged edit: an object with one key naming its kind. */
interface ChangeFields {
  Update: { table: string; key: RowKey; column: string; value: Literal };
  Insert: { table: string; columns: string[]; values: Literal[] };
  Delete: { table: string; key: RowKey };
  AddColumn: { table: string; column: string; declared_type: string; not_null: boolean; default: Literal | null };
  CreateTable: { table: string; columns: NewColumn[] };
}
/** A change read by whichever kind it turns out to be. */
type ChangeOfAnyKind = Partial<ChangeFields>;
type Change =
  | { Update: ChangeFields["Update"] }
  | { Insert: ChangeFields["Insert"] }
  | { Delete: ChangeFields["Delete"] }
  | { AddColumn: ChangeFields["AddColumn"] }
  | { CreateTable: ChangeFields["CreateTable"] };
interface StagingPreview { count: number; preview: string[]; sql: string[]; cautions: StagingCaution[]; refused: boolean }
interface UnstageResult { staging: StagingPreview; undone: Change | null }

interface ColumnMatching { table: string; file: string; csv: string[]; columns: string[]; suggested: (string | null)[] }
interface ImportPlan { sentence: string; rows: number; unfilled: string[]; matching?: ColumnMatching }
interface ExportSummary { path: string; rows: number; described_blobs: number; wkt_geometries: number }
interface OpenedWorkspace { databases: ChosenFile[]; queries: SavedQuery[]; problem: string | null; missing: number }
interface SavedWorkspace { path: string; databases: number; dropped_paths: number }
interface RecentDatabase { key: string; name: string; opened: string; place: string }
interface AboutInfo {
  app: string; version: string; suiteVersion: string; release: string; build: string; commit: string;
  commitDate: string; modified: boolean; gitState: string; built: string; target: string; profile: string;
  desktop: string;
}
interface TitlebarAppearance { platform: string; style: string; layout: string; icons: Record<string, string>; cornerRadius: number }
interface AccountResponse { status: number; body: unknown }

/** What each program command answers; a command that opens a dialog answers null when cancelled. */
interface CommandResults {
  open_database: DatabaseInfo;
  close_database: null;
  enable_editing: string | null;
  list_objects: DatabaseObject[];
  read_rows: RowsPage;
  count_rows: WireInteger;
  file_facts: FileFacts;
  file_shape: string;
  foreign_keys: ForeignKey[];
  reveal_in_folder: null;
  follow_key: RowsPage;
  run_query: QueryResult;
  check_integrity: Finding[];
  stage_change: StagingPreview;
  discard_changes: StagingPreview;
  unstage_last: UnstageResult;
  apply_changes: string;
  save_query: SavedQuery[];
  list_queries: SavedQuery[];
  pick_database: ChosenFile | null;
  new_project: ChosenFile | null;
  open_recent_database: ChosenFile;
  recent_databases: RecentDatabase[];
  launch_workspace: ChosenFile | null;
  read_workspace: OpenedWorkspace;
  open_workspace: OpenedWorkspace | null;
  save_workspace: SavedWorkspace | null;
  save_as_sqlite: string | null;
  plan_import: ImportPlan | null;
  plan_import_new: ImportPlan | null;
  plan_import_matched: ImportPlan;
  plan_import_held_new: ImportPlan;
  apply_import: string;
  discard_import: null;
  export_csv: ExportSummary | null;
  read_layer: LayerGeometry;
  read_layer_values: LayerValue[];
  about_info: AboutInfo;
  titlebar_appearance: TitlebarAppearance;
  account_whoami: AccountResponse;
  account_destinations: AccountResponse;
}
type CommandName = keyof CommandResults;

/** A command that reads no argument. */
type NoArgs = Record<string, never>;
/**
 * What each program command reads, as its body's frame asks for it (app/commands);
 * an optional argument may be left out or null. Every command of CommandResults has
 * its record here.
 */
interface CommandArgs extends Record<CommandName, object> {
  open_database: { id: string; editing: boolean };
  close_database: { id: string };
  enable_editing: { id: string; force: boolean };
  list_objects: { id: string };
  read_rows: { id: string; object: string; offset: number; limit: number; order?: string | null; descending?: boolean | null };
  count_rows: { id: string; object: string };
  file_facts: { id: string };
  file_shape: { id: string };
  foreign_keys: { id: string; table: string };
  reveal_in_folder: { id: string };
  follow_key: { id: string; table: string; column: string; value: Literal; limit: number };
  run_query: { id: string; sql: string; limit: number };
  check_integrity: { id: string };
  stage_change: { id: string; change: Change };
  discard_changes: { id: string };
  unstage_last: { id: string };
  apply_changes: { id: string };
  save_query: { id: string; name: string; sql: string };
  list_queries: { id: string };
  pick_database: NoArgs;
  new_project: NoArgs;
  open_recent_database: { key: string };
  recent_databases: NoArgs;
  launch_workspace: NoArgs;
  read_workspace: { id: string };
  open_workspace: NoArgs;
  save_workspace: { queries: SavedQuery[] };
  save_as_sqlite: { id: string; suggested: string };
  plan_import: { id: string; table: string };
  plan_import_new: { id: string };
  plan_import_matched: { id: string; matched: (string | null)[] };
  plan_import_held_new: { id: string };
  apply_import: { id: string };
  discard_import: { id: string };
  export_csv: { id: string; sql: string; suggested: string; wkt: boolean };
  read_layer: {
    id: string; layer: string; limit?: number | null; maxVertices?: number | null; area?: Box | null; column?: string | null;
  };
  read_layer_values: { id: string; layer: string; column: string; limit?: number | null };
  about_info: NoArgs;
  titlebar_appearance: NoArgs;
  account_whoami: NoArgs;
  account_destinations: NoArgs;
}

/** The controller's one road to the back end. */
type Call = <K extends CommandName>(name: K, args?: CommandArgs[K]) => Promise<CommandResults[K]>;

// ---- The page API the desktop layer injects ----------------------------------

type Unlisten = () => void;
interface DesktopApi {
  /** Resolves with the command's JSON result; rejects with its error sentence. */
  invoke(name: string, args?: object): Promise<unknown>;
  /** Set over the loopback, where the page draws the file dialogs itself. */
  loopback?: boolean;
  /** Over the loopback: a request to the program's own routes (the file dialogs'), naming the tab's session. */
  route(path: string, init?: RequestInit): Promise<Response>;
  /** Over the loopback: the files whose waiting work this page's start dropped. */
  dropped?: Promise<string[]>;
  /** Over the loopback: why the tab changes nothing when no session could be begun, else null. */
  sessionless?: Promise<string | null>;
  window: {
    minimize(): Promise<unknown>;
    toggleMaximize(): Promise<unknown>;
    close(): Promise<unknown>;
    destroy(): Promise<unknown>;
    startDragging(): Promise<unknown>;
    startResizeDragging(direction: string): Promise<unknown>;
    isMaximized(): Promise<boolean>;
    setBackgroundColor(r: number, g: number, b: number, a: number): Promise<unknown>;
  };
  event: { listen(name: string, handler: (event: unknown) => void): Promise<Unlisten> };
  updater: {
    /** The update offered, or null when this copy is the newest. */
    check(): Promise<{ version: string } | null>;
    downloadAndInstall(onEvent?: (event: unknown) => void): Promise<unknown>;
  };
  process: { restart(): Promise<unknown> };
}

// ---- The controller's spine, handed to the flows ------------------------------

/** Text typed for a column: its value, or why it cannot be one. */
type TypedText = (Literal & { error?: undefined }) | { type?: undefined; error: string };

/** What the grid draws: a page of rows with what the page knows about them. */
interface GridPage {
  columns: ColumnInfo[];
  rows: Value[][];
  /** The key column's name when rows can be edited. */
  key: string | null;
  keys: Record<string, ForeignKey>;
  sort: { column: string; descending: boolean } | null;
  onSort?: (column: string, descending: boolean) => void;
  srs: Record<string, string> | null;
  /** Text of a staged edit by row key and column, joined by a NUL. */
  edits?: Record<string, string>;
  deleted?: Set<string>;
  /** The values typed into rows added and waiting, by column. */
  pending?: Record<string, string>[];
}
/** A cell typed into in the grid. */
interface CellEdit { key: RowPick; column: string; declared_type: string; text: string; cell: HTMLTableCellElement }
/** A cell edit with the table of the grid it was typed in. */
interface GridEdit extends CellEdit { table: string }
/** A row picked in the grid, by its key. */
interface RowPick { column: string | null; value: Value }
/** The row picked in the grid on screen, with the table of that grid. */
interface CurrentRow extends RowPick { table: string }
/** The grid's new-row line: what is typed by column, for the table of its grid. */
interface DraftRow {
  table: string;
  values: Record<string, string>;
  onChange: () => void;
  onEnter: () => void;
  /** Set while the row typed into it is on its way to be staged. */
  sending?: boolean;
}
/** A reference followed from a cell. */
interface FollowRequest { to_table: string; to_column: string; value: Value }

/** Tickets of one kind of read: `take` answers whether that ask is still the newest. */
interface Newest {
  take(): () => boolean;
  drop(): void;
  since(): () => boolean;
}

/** The file's writes, sent one at a time in the order they were made. */
interface InTurn {
  run<T>(turn: () => Promise<T>): Promise<T>;
  pending(): number;
  idle(): Promise<void>;
}

/** A statement the console ran, newest first. */
interface HistoryEntry { sql: string; ok: boolean }

/**
 * What the controller hands the flows that live in scripts of their own. Each flow
 * takes the part it needs.
 */
/** A write to the file that has not ended: what closing now would cost, and its end. */
interface RunningWrite {
  text: string;
  done: Promise<void>;
}

interface Spine {
  state: PageState;
  call: Call;
  say(message: string, problem?: boolean, ms?: number): void;
  failText(error: unknown): string;
  /** The status line, the tiles, the grid bar and the pager. */
  paint(): void;
  /** The document tabs, the properties and the status bar. */
  drawChrome(): void;
  /** paint and drawChrome: everything drawn from the state but the navigator and the grid. */
  redraw(): void;
  /** Forgets the waiting work the back end no longer holds; draws nothing. */
  resetWaitingWork(part: WaitingWorkPart): void;
  clearStandingProblem(): void;
  setPanel(which: "navigator" | "properties", on: boolean): void;
  /** The map view's glue, once attached, when the page has a map. */
  mapView(): MapViewGlue | null;
  /** The editing flow's answer to a cell typed into, when the page has that flow. */
  cellEdited: ((edit: GridEdit) => unknown) | null;
  docTabIs(which: string): boolean;
  mapLayers(): Layer[];
  findObject(name: string): DatabaseObject | null;
  pick(object: DatabaseObject): Promise<void>;
  show(object: DatabaseObject | string): void;
  closeTab(name: string): void;
  totalKnown(): boolean;
  rowsWord(n: number | WireInteger | null): string;
  load(keys?: Promise<Record<string, ForeignKey>>): Promise<boolean>;
  recount(): Promise<void>;
  enable(id: string, on: boolean): void;
  applyWaiting(): Promise<boolean>;
  /** A turn of the file's writes: sent once every write made before it has answered. */
  inTurn<T>(turn: () => Promise<T>): Promise<T>;
  /** Answers once every write made so far has answered. */
  writesSettled(): Promise<void>;
  /** Draws into the grid on screen the marks of waiting work it does not show yet. */
  markWaiting(): void;
  /** The write to the file that runs now, for the close question; null when none does. */
  runningWrite(): RunningWrite | null;
  readFacts(id: string): void;
  quoteIdent(name: string): string;
  drawTabs(): void;
  drawNavigator(): void;
  drawProperties(): void;
  drawStatusBar(): void;
  setGridTitle(title: string): void;
  srsLabels(): Record<string, string> | null;
  sortBy(column: string, descending: boolean): void;
  showFilter(column?: string | null): void;
  showAll(): void;
  showProp(which: string): void;
  hideFilterBar(): void;
  takeGrid(): void;
  /** The columns of the object chosen, whatever grid is still on screen. */
  chosenColumns(): ColumnInfo[];
  /** Answers whether no read has been asked for the grid since this call. */
  gridUntouched(): () => boolean;
  /** Whether the grid shows, or waits for, a reference followed from the table. */
  following(): boolean;
}

/** The parts of the waiting work: the staged edits, the held import, or both. */
type WaitingWorkPart = "staged" | "held" | "all";

/** What the tiles are handed. */
type TilesSpine = Pick<Spine, "state" | "docTabIs">;
/** What the navigator, the tabs and the properties are handed. */
type NavigatorSpine = Pick<Spine, "state" | "pick" | "show" | "closeTab" | "setPanel" | "totalKnown" | "rowsWord" | "mapView" |
  "following">;
/** What table browsing is handed. */
type TableSpine = Pick<Spine, "state" | "call" | "say" | "failText" | "enable" | "paint" | "redraw" | "drawChrome" |
  "drawNavigator" | "drawTabs" | "drawProperties" | "setGridTitle" | "findObject" | "clearStandingProblem" | "cellEdited">;

interface Tiles {
  /** What each main tile does, filled in by the flows as they attach. */
  actions: Record<string, () => unknown>;
  enable(id: string, on: boolean): void;
  drawTiles(): void;
  holdForBusy(): void;
  holdAll(): void;
  sayWhyEverywhere(): void;
  wire(): void;
}
interface NavigatorView {
  drawNavigator(): void;
  drawTabs(): void;
  drawProperties(): void;
  drawStatusBar(): void;
  drawBusy(): void;
  setGridTitle(title: string): void;
  showProp(which: string): void;
  mapLayers(): Layer[];
  docTabIs(which: string): boolean;
  findObject(name: string): DatabaseObject | null;
  para(text: string, cls?: string): HTMLParagraphElement;
}
interface TableBrowsing {
  drawStatusLine(): void;
  drawGridBar(): void;
  drawPager(): void;
  totalKnown(): boolean;
  rowsWord(n: number | WireInteger | null): string;
  pick(object: DatabaseObject): Promise<void>;
  show(object: DatabaseObject | string): void;
  closeTab(name: string): void;
  srsLabels(): Record<string, string>;
  load(keys?: Promise<Record<string, ForeignKey>>): Promise<boolean>;
  recount(): Promise<void>;
  /** Forgets every count remembered of the file's tables, after a write to it. */
  forgetCounts(id: string): void;
  sortBy(column: string, descending: boolean): void;
  showFilter(column?: string | null): void;
  showAll(): void;
  follow(to: FollowRequest, filtering?: boolean): Promise<boolean>;
  hideFilterBar(empty: boolean): void;
  /** Drops the reads on their way to the grid. */
  dropView(): void;
  /** Drops those and the count. */
  dropReads(): void;
  /** Whether the grid on screen is the view last asked for, so takes gestures. */
  takesGestures(): boolean;
  /** Takes the grid for something other than rows: answers whether it still has it. */
  claimGrid(): () => boolean;
  /** Answers whether no read has been asked for the grid since this call. */
  gridUntouched(): () => boolean;
  /** Whether the grid shows, or waits for, a reference followed from the table. */
  following(): boolean;
  /** The columns of the object chosen, whatever grid is still on screen. */
  chosenColumns(): ColumnInfo[];
  /** Draws into the grid on screen the marks of waiting work it does not show yet. */
  markWaiting(): void;
  /** Holds the grid while the file on screen is replaced or closed, or lets it go. */
  holdFile(on: boolean): void;
  /** Wires the pager and the filter bar; answers the tiles' actions. */
  wire(): Record<string, () => unknown>;
}
type MapViewGlue = ReturnType<Window["QuilletMapView"]["attach"]>;

/** What the map view's glue is handed. */
interface MapViewContext {
  state: PageState;
  call: Call;
  enable(id: string, on: boolean): void;
  mapLayers(): Layer[];
  drawProperties(): void;
  pick(object: DatabaseObject): Promise<void>;
  follow(to: FollowRequest, filtering?: boolean): Promise<boolean | void>;
  drawGridBar(): void;
  findObject(name: string): DatabaseObject | null;
  setPanel(which: string, on: boolean): void;
  keyColumn: QuilletValuesApi["keyColumn"];
  display: QuilletValuesApi["display"];
}

/** What the CSV import and export flow is handed. */
type TransferSpine = Pick<Spine, "state" | "call" | "say" | "failText" | "quoteIdent" | "paint" | "redraw" | "mapLayers" |
  "inTurn">;

// ---- The globals each script publishes ----------------------------------------

type Published = Readonly<Record<string, unknown>>;

interface QuilletValuesApi {
  display(value: Value, srs?: Record<string, string> | null): { text: string; cls: string };
  thousands(n: number | string): string;
  fileSize(bytes: number): string;
  isSpatial(layer: Layer): boolean;
  srsLabel(layer: Layer): string;
  geometryText(summary: string, srs?: Record<string, string> | null): string;
  rowSummary(offset: number, shown: number, total: WireInteger | null): string;
  /** The name of the one primary key column, or null. */
  keyColumn(columns: ColumnInfo[]): string | null;
  /** The index of the column typing starts in. */
  firstTypedColumn(columns: ColumnInfo[]): number;
  literal(text: string, declaredType: string): TypedText;
  /** Why a row cannot be found again by its key, or null when it can. */
  keyRefusal(column: string, value: Value | null | undefined): string | null;
  remember(history: HistoryEntry[], sql: string, ok: boolean, limit?: number): HistoryEntry[];
  PAGE: number;
}

interface QuilletBrowseApi {
  showObjects(list: HTMLElement, db: OpenDatabase | null, onPick: (object: DatabaseObject | Layer) => unknown, folded: Record<string, boolean>, current: string | null): void;
  showRows(host: HTMLElement, page: GridPage, onEdit: ((edit: CellEdit) => unknown) | null, onRow: ((row: RowPick) => void) | null,
    draft: PageState["draft"], onFollow: ((to: FollowRequest) => unknown) | null): void;
  showFindings(host: HTMLElement, findings: Finding[], unchecked?: string | null): void;
  keyText(value: Value | Literal): string;
  markEdited(cell: HTMLElement, text: string): void;
  markDeleted(row: HTMLElement): void;
  /** A mark answered after its grid was drawn: a cell's text, or the row deleted when `column` is -1. */
  markLate(host: HTMLElement, key: string, column: number, text: string | null): void;
}

type Flow = { attach(spine: Spine): Record<string, () => unknown> };

interface QuilletConsoleApi extends Flow {
  formatSql(text: string): string;
  showConsole(on: boolean): void;
  showHistory(): void;
  drawSavedQueries(queries: SavedQuery[]): void;
  refreshSavedQueries(): Promise<void>;
  fileChanged(): void;
}

interface QuilletEditingApi extends Flow {
  cellEdited(edit: GridEdit): unknown;
  showPreview(lines: string[], sql?: string[]): void;
  askDiscard(count: number): Promise<boolean>;
  undoLast(): Promise<void>;
}

interface FilesPage {
  call: Call;
  say(message: string, problem?: boolean, ms?: number): void;
  failText(error: unknown): string;
  replaceGuard(action: string): Promise<false | (() => Promise<void>)>;
  /** Runs `work` with the file on screen held: it takes no change until `work` has ended. */
  holdFile<T>(doing: string, work: () => Promise<T>): Promise<T>;
  openDatabase(id: string, editing?: boolean): Promise<boolean>;
  /** The opens' tickets: `openDatabase` takes one as it begins, before it awaits anything. */
  opens: Newest;
  leaveFilePage(): void;
  fileId(): string | null;
  fileName(): string | null;
  /** What waits to be applied: the staged changes' count, and whether an import is held. */
  waiting(): { staged: number; held: boolean };
  setHistory(statements: HistoryEntry[]): void;
}
interface QuilletFilesApi {
  connect(page: FilesPage): {
    openChosen(id: string, editing: boolean): Promise<boolean>;
    applyWorkspace(workspace: OpenedWorkspace): Promise<boolean>;
    newProject(): Promise<void>;
    saveAsSqlite(): Promise<void>;
    openLaunchFile(): Promise<boolean>;
  };
  suggestedCopyName(name: string | null): string;
  notInCopy(waiting: { staged: number; held: boolean }): string;
  workspaceNotes(workspace: OpenedWorkspace): string[];
}

interface QuestionAnswer<T> { label: string; value: T; className?: string }
interface QuilletQuestionApi {
  ask<T>(question: { title: string; text: string; answers: QuestionAnswer<T>[]; cancel: T; focus?: T; className?: string }): Promise<T>;
}

// ---- Menus --------------------------------------------------------------------

/** A command of a registry, as a ribbon tile and a menu entry show it. */
interface RegistryCommand {
  id: string; label: string; tab: string; control: string; phone: boolean; contexts: readonly string[]; icon: string;
}
interface ContextMenuItem {
  label?: string;
  icon?: string;
  action?: () => unknown;
  /** true, or the reason the entry cannot be used now. */
  disabled?: boolean | string;
  checked?: boolean;
  danger?: boolean;
  shortcut?: string;
  swatch?: string;
  separator?: boolean;
  submenu?: ContextMenuItem[];
}
/** One entry of a menu's layout: a command by id, a command with overrides, an item of its own or a group. */
type MenuEntry =
  | string
  | ({ command: string } & Partial<ContextMenuItem>)
  | { item: ContextMenuItem }
  | { group: string; icon?: string; commands: string[] };
interface MenuActions {
  run?(id: string): unknown;
  blocked?(id: string): boolean | string;
  active?(id: string): boolean;
}
interface MenuFacts { context?: string; rowReason?: string | false; columnName?: string; all?: boolean }
interface RowMenuActions {
  copyCell?(): unknown; copyRow?(): unknown; copyColumnName?(): unknown;
}

interface Window {
  __DESKTOP__?: DesktopApi;
  /** WebKitGTK's script message handlers, present in the window only. */
  webkit?: { messageHandlers?: { ipc?: { postMessage(message: unknown): Promise<unknown> } } };

  QuilletCommon: {
    $: PageLookup;
    failText(error: unknown): string;
    /** A file's name or path as the page shows it. */
    shownName(name: unknown): string;
    quoteIdent(name: string): string;
    wireDialog(prefix: string, submit: () => unknown, accept?: string): void;
    /** Tickets for one kind of read: only the newest answer is drawn. */
    newest(): Newest;
    /** The file's writes, one at a time in the order made; `ended` is told after each. */
    inTurn(ended?: () => void): InTurn;
    /** A draw of `host` put off while a press on it lasts, so the press still makes its click. */
    steadyUnderPress<A extends unknown[]>(host: HTMLElement, draw: (...args: A) => void, subject?: () => unknown): (...args: A) => void;
    /** Whether a dialog drawn over the page is open, which then owns Escape. */
    modalOpen(): boolean;
    /** Whether a failure is the back end's answer to a read nobody waits for any more. */
    stoppedRead(error: unknown): boolean;
  };
  QuilletTiles: { attach(page: TilesSpine): Tiles };
  QuilletNavigator: { attach(page: NavigatorSpine): NavigatorView };
  QuilletTable: { attach(page: TableSpine): TableBrowsing };
  Quillet: { toast(message: string, kind?: string, ms?: number): void; noticeMs: number; saveBeforeUpdate(): Promise<void> };
  QuilletValues: QuilletValuesApi;
  QuilletBrowse: QuilletBrowseApi;
  QuilletConsole: QuilletConsoleApi;
  QuilletEditing: QuilletEditingApi;
  QuilletFiles: QuilletFilesApi;
  QuilletFileDialog: {
    serve<T>(waiting: Promise<T>, chosen?: () => void): Promise<T>;
    /** The commands that ask for a file: over the loopback the page draws their dialog. */
    ASKS_FOR_FILE: readonly CommandName[];
  };
  QuilletQuestion: QuilletQuestionApi;
  QuilletPageMenu: { attach(spine: Spine): void; copyText(text: string): Promise<void> };
  QuilletTransfer: { attach(spine: TransferSpine): Record<string, () => unknown> };
  QuilletMapView: {
    attach(ctx: MapViewContext): {
      showingMap(on: boolean): void; fitMap(): void; navigatorOpen(on: boolean): void; openMap(): Promise<void>;
      drawMapProperties(facts: HTMLElement): void; actions: Record<string, () => unknown>; clear(): void;
    };
    current(): MapCanvas | null;
    MAP_BUTTONS: string[];
    CATEGORY_COLOURS: string[];
    METRES_PER_CSS_PIXEL: number;
    EARTH_RADIUS: number;
    pure: Readonly<Record<string, (...args: never[]) => unknown>>;
  };
  QuilletCommands: { TABS: readonly { id: string; label: string }[]; COMMANDS: readonly RegistryCommand[]; CONTEXTS: readonly string[] };
  QuilletMenu: {
    spec(facts: MenuFacts, act: RowMenuActions): MenuEntry[][];
    build(registry: readonly RegistryCommand[], facts: MenuFacts, act: MenuActions & RowMenuActions): ContextMenuItem[];
  };
  CorvMap: CorvMapApi;
  checkForUpdates: (options?: object) => Promise<unknown>;
  showToast?: (message: string) => void;

  CorvAbout: { fill(host: HTMLElement): Promise<void>; lines(facts: Partial<AboutInfo>): string[]; updateWording(kind: string, detail?: string): string };
  CorvCloseGuard: { ask(what: string, action: string): Promise<"save" | "discard" | "cancel">; install(options: object): void };
  CorvNameInDocuments: { mount(options: object): Promise<unknown>; LABEL: string };
  CorvReveal: { mount(options: object): { refresh(): Promise<void> } | null; LABEL: string };
  CorvRibbonCollapse: { init(options: object): unknown };
  CorvTitlebar: { mode(): string; setTitle(text: string): void; suppress(hide: boolean): void; setMode(next: string): void; available(): Promise<boolean> };
  CorvUpdateGate: { managed(invoke: DesktopApi["invoke"]): Promise<boolean>; MESSAGE: string; create(): Window["CorvUpdateGate"] };
  CorvWheelZoom: Published;
  ContextMenu: {
    install(options: { label?: string; provide?(event: MouseEvent, target: Element): ContextMenuItem[] | null | Promise<ContextMenuItem[] | null>; doc?: Document; frame?: HTMLElement | null }): unknown;
    [member: string]: unknown;
  };
  RegistryMenu: {
    build(options: { registry: readonly RegistryCommand[]; spec: MenuEntry[][]; act: MenuActions; context?: string; all?: boolean }): ContextMenuItem[];
    serves(command: RegistryCommand, context: string): boolean;
  };
  RibbonFit: { relayout(): void; layout(): void };
  Panes: { resizable(options: object): unknown; remembered(key: string): number | null; forget(key: string): void };
  Icons: { ICONS: Readonly<Record<string, string>>; apply(id: string, name: string, options?: object): void };
  ShellIcons: Window["Icons"];
}

interface Navigator {
  /** Chromium's client hints; absent in WebKitGTK. */
  userAgentData?: { platform?: string };
}

// ---- The page's elements by id ------------------------------------------------

/** The elements of index.html that are more than an HTMLElement, by id. */
interface PageElements {
  "update-later": HTMLButtonElement;
  "update-site": HTMLButtonElement;
  "update-install": HTMLButtonElement;
  "find-anything": HTMLInputElement;
  "cmd-run": HTMLButtonElement;
  "cmd-console": HTMLButtonElement;
  "cmd-save-query": HTMLButtonElement;
  "cmd-edit": HTMLButtonElement;
  "cmd-add-row": HTMLButtonElement;
  "cmd-delete-row": HTMLButtonElement;
  "cmd-apply": HTMLButtonElement;
  "cmd-discard": HTMLButtonElement;
  "cmd-new-table": HTMLButtonElement;
  "cmd-add-column": HTMLButtonElement;
  "cmd-indexes": HTMLButtonElement;
  "cmd-vacuum": HTMLButtonElement;
  "cmd-layers": HTMLButtonElement;
  "cmd-checks": HTMLButtonElement;
  "cmd-import": HTMLButtonElement;
  "cmd-export": HTMLButtonElement;
  "cmd-filter": HTMLButtonElement;
  "cmd-sort": HTMLButtonElement;
  "cmd-filter-2": HTMLButtonElement;
  "cmd-sort-2": HTMLButtonElement;
  "cmd-clear-filter": HTMLButtonElement;
  "cmd-prev": HTMLButtonElement;
  "cmd-next": HTMLButtonElement;
  "cmd-import-2": HTMLButtonElement;
  "cmd-import-new-2": HTMLButtonElement;
  "cmd-export-2": HTMLButtonElement;
  "cmd-console-2": HTMLButtonElement;
  "cmd-run-2": HTMLButtonElement;
  "cmd-explain": HTMLButtonElement;
  "cmd-format": HTMLButtonElement;
  "cmd-clear-sql": HTMLButtonElement;
  "cmd-save-query-2": HTMLButtonElement;
  "cmd-history": HTMLButtonElement;
  "cmd-add-column-2": HTMLButtonElement;
  "cmd-columns": HTMLButtonElement;
  "cmd-indexes-2": HTMLButtonElement;
  "cmd-triggers": HTMLButtonElement;
  "cmd-new-table-2": HTMLButtonElement;
  "cmd-vacuum-2": HTMLButtonElement;
  "map-layers-toggle": HTMLButtonElement;
  "map-layer-up": HTMLButtonElement;
  "map-layer-down": HTMLButtonElement;
  "map-pan": HTMLButtonElement;
  "map-zoom-in": HTMLButtonElement;
  "map-zoom-out": HTMLButtonElement;
  "map-zoom-layer": HTMLButtonElement;
  "map-full-extent": HTMLButtonElement;
  "map-identify": HTMLButtonElement;
  "map-select": HTMLButtonElement;
  "map-clear-selection": HTMLButtonElement;
  "map-symbology": HTMLButtonElement;
  "map-measure": HTMLButtonElement;
  "cmd-layers-2": HTMLButtonElement;
  "cmd-checks-2": HTMLButtonElement;
  "cmd-import-3": HTMLButtonElement;
  "cmd-import-new": HTMLButtonElement;
  "cmd-export-3": HTMLButtonElement;
  "cmd-save-sqlite-2": HTMLButtonElement;
  "view-navigator": HTMLButtonElement;
  "view-properties": HTMLButtonElement;
  "view-sql": HTMLButtonElement;
  "view-theme": HTMLButtonElement;
  "banner-close": HTMLButtonElement;
  "objects-rail": HTMLButtonElement;
  "no-db-open": HTMLButtonElement;
  "no-db-new": HTMLButtonElement;
  "map-ctl-in": HTMLButtonElement;
  "map-ctl-out": HTMLButtonElement;
  "map-ctl-home": HTMLButtonElement;
  "map-identify-close": HTMLButtonElement;
  "map-identify-rows": HTMLTableSectionElement;
  "map-identify-show": HTMLButtonElement;
  "style-layer": HTMLSelectElement;
  "style-fill": HTMLInputElement;
  "style-stroke": HTMLInputElement;
  "style-width": HTMLInputElement;
  "style-labels": HTMLSelectElement;
  "style-classes": HTMLSelectElement;
  "style-opacity": HTMLInputElement;
  "style-opacity-value": HTMLOutputElement;
  "cmd-refresh": HTMLButtonElement;
  "cmd-filter-bar": HTMLButtonElement;
  "cmd-sort-bar": HTMLButtonElement;
  "cmd-add-row-bar": HTMLButtonElement;
  "cmd-delete-row-bar": HTMLButtonElement;
  "filter-bar": HTMLFormElement;
  "filter-column": HTMLSelectElement;
  "filter-value": HTMLInputElement;
  "filter-apply": HTMLButtonElement;
  "filter-off": HTMLButtonElement;
  "cmd-run-bar": HTMLButtonElement;
  "cmd-explain-bar": HTMLButtonElement;
  "cmd-format-bar": HTMLButtonElement;
  "cmd-clear-bar": HTMLButtonElement;
  "sql": HTMLTextAreaElement;
  "page-first": HTMLButtonElement;
  "cmd-prev-bar": HTMLButtonElement;
  "cmd-next-bar": HTMLButtonElement;
  "page-size": HTMLSelectElement;
  "basemap-on": HTMLInputElement;
  "basemap-pick": HTMLSelectElement;
  "backstage-back": HTMLButtonElement;
  "cmd-open": HTMLButtonElement;
  "cmd-new": HTMLButtonElement;
  "cmd-close": HTMLButtonElement;
  "cmd-save-sqlite": HTMLButtonElement;
  "new-table-dialog": HTMLDialogElement;
  "new-table-close": HTMLButtonElement;
  "new-table-name": HTMLInputElement;
  "new-table-rows": HTMLTableSectionElement;
  "new-table-add": HTMLButtonElement;
  "new-table-go": HTMLButtonElement;
  "new-table-cancel": HTMLButtonElement;
  "match-dialog": HTMLDialogElement;
  "match-close": HTMLButtonElement;
  "match-rows": HTMLTableSectionElement;
  "match-ok": HTMLButtonElement;
  "match-new": HTMLButtonElement;
  "match-cancel": HTMLButtonElement;
  "save-query-dialog": HTMLDialogElement;
  "save-query-close": HTMLButtonElement;
  "save-query-name": HTMLInputElement;
  "save-query-ok": HTMLButtonElement;
  "save-query-cancel": HTMLButtonElement;
  "add-column-dialog": HTMLDialogElement;
  "add-column-close": HTMLButtonElement;
  "add-column-name": HTMLInputElement;
  "add-column-type": HTMLSelectElement;
  "add-column-required": HTMLInputElement;
  "add-column-default": HTMLInputElement;
  "add-column-go": HTMLButtonElement;
  "add-column-cancel": HTMLButtonElement;
}
/** The elements the page's own file dialog builds (filedialog.js), by id. */
interface PageElements {
  "file-dialog": HTMLDialogElement;
  "file-dialog-path": HTMLInputElement;
  "file-dialog-name": HTMLInputElement;
  "file-dialog-filter": HTMLSelectElement;
  "file-dialog-up": HTMLButtonElement;
  "file-dialog-home": HTMLButtonElement;
  "file-dialog-close": HTMLButtonElement;
  "file-dialog-cancel": HTMLButtonElement;
  "file-dialog-accept": HTMLButtonElement;
}
/** `document.getElementById` as the scripts' `$` uses it. */
type PageLookup = <K extends string>(id: K) => K extends keyof PageElements ? PageElements[K] : HTMLElement;

// ---- The map canvas (map.js) --------------------------------------------------

/** A point on the map: [x, y], in the layer's units or in pixels. */
type MapPoint = number[];
/** [min x, min y, max x, max y] */
type MapBox = number[];
interface MapStyle { fill: string; stroke: string; width: number; opacity: number }
/** A feature on the map, named by its layer and its fid. */
interface MapPick { layer: string; fid: WireInteger }
interface MapLayerEntry { name: string; colour?: string; style?: Partial<MapStyle>; visible?: boolean; geometry: LayerGeometry | null }
interface MapLayerShown {
  name: string; colour: string; visible: boolean; style: MapStyle; shapes: number;
  extent: MapBox | null; kind: Shape["kind"] | null;
}
interface MapView { cx: number; cy: number; scale: number; aspect: number; drawn: number; width: number; height: number }
interface MapMeasure { points: MapPoint[]; closed: boolean; finished: boolean }
interface Basemap { id: string; name: string; url: string; attribution: string; max: number }
type MapMode = string;
interface MapCanvas {
  canvas: HTMLCanvasElement;
  onchange: ((view: MapView) => void) | null;
  onpick: ((hit: MapPick | null, how: { shift: boolean; mode: MapMode }) => void) | null;
  onhover: ((at: MapPoint | null) => void) | null;
  onmeasure: ((points: MapPoint[], closed: boolean) => void) | null;
  /** Called once for each choice of basemap, when one of its tiles could not be loaded. */
  ontilefail: ((basemap: Basemap) => void) | null;
  redraw(): void;
  fit(extent: MapBox | null): void;
  fullExtent(): void;
  zoomToLayer(name: string): void;
  zoomBy(factor: number, at?: MapPoint | null): void;
  panBy(dx: number, dy: number): void;
  view(): MapView;
  setAspect(k: number): void;
  toWorld(p: MapPoint): MapPoint;
  viewBox(): MapBox;
  setLayers(list: MapLayerEntry[]): void;
  replaceFeatures(name: string, geometry: LayerGeometry): void;
  layers(): MapLayerShown[];
  setStyle(name: string, change: Partial<MapStyle>): void;
  setVisible(name: string, on: boolean): void;
  setOrder(topFirst: string[]): void;
  toLonLat(p: MapPoint): MapPoint;
  fromLonLat(p: MapPoint): MapPoint;
  projection(): string;
  setProjection(next: string): void;
  setBasemap(entry: Basemap | null): void;
  tilesAsked(): number;
  tilesFailed(): number;
  idle(): boolean;
  setMode(next: MapMode): void;
  mode(): MapMode;
  setSelection(list: MapPick[] | null): void;
  selection(): MapPick[];
  hitTest(px: number, py: number): MapPick | null;
  setClasses(name: string, classes: Map<WireInteger, string | null> | Record<string, string | null> | null): void;
  setLabels(name: string, labels: Map<WireInteger, unknown> | Record<string, unknown> | null): void;
  labelled(): number;
  setMeasure(points: MapPoint[] | null): void;
  measure(): MapMeasure;
}
interface CorvMapApi {
  create(host: HTMLElement): MapCanvas;
  PALETTE: readonly string[];
  OTHER: string;
  BASEMAPS: Basemap[];
  toMercator(lon: number, lat: number): MapPoint;
  fromMercator(x: number, y: number): MapPoint;
}

// The page looks up only HTML elements: a selector that is not a bare tag name
// (".ribbon-panel", "input.name") finds an HTMLElement, not just an Element. A bare
// tag name keeps its own element type.
interface ParentNode {
  querySelector<K extends keyof HTMLElementTagNameMap>(selectors: K): HTMLElementTagNameMap[K] | null;
  querySelector(selectors: string): HTMLElement | null;
  querySelectorAll<K extends keyof HTMLElementTagNameMap>(selectors: K): NodeListOf<HTMLElementTagNameMap[K]>;
  querySelectorAll(selectors: string): NodeListOf<HTMLElement>;
}
interface Element {
  closest<K extends keyof HTMLElementTagNameMap>(selector: K): HTMLElementTagNameMap[K] | null;
  closest(selectors: string): HTMLElement | null;
}
