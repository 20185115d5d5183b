// The shell's update facility: check for a newer version of the program, download its
// package (verified against its signature by the shell before the call resolves) and
// install it. A successful install ends the program: its promise never settles.
import { Channel, invoke } from "./core";

export type DownloadEvent =
  | { event: "Started"; data: { contentLength?: number } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

export interface CheckOptions {
  /** Limit of the whole check, in milliseconds. */
  timeout?: number;
}

export interface DownloadOptions {
  /** Limit of the whole download, in milliseconds (default: the check's). */
  timeout?: number;
}

/** What the shell answers for an offered update. */
export interface UpdateMetadata {
  rid: number;
  currentVersion: string;
  version: string;
  date?: string | null;
  body?: string | null;
  /** Base64 of the package's minisign signature file, as the update service published it. */
  signature: string;
  /** The update service's whole description (`is_mandatory` among others). */
  rawJson: Record<string, unknown>;
}

function avecDelai(args: Record<string, unknown>, options?: { timeout?: number }): Record<string, unknown> {
  return options?.timeout === undefined ? args : { ...args, timeout: options.timeout };
}

async function suivre(
  commande: string,
  rid: number,
  onEvent?: (event: DownloadEvent) => void,
  options?: DownloadOptions,
): Promise<void> {
  const canal = new Channel<DownloadEvent>(onEvent ?? (() => {}));
  try {
    await invoke(commande, avecDelai({ rid, onEvent: canal.id }, options));
  } finally {
    canal.close();
  }
}

export class Update {
  readonly rid: number;
  readonly currentVersion: string;
  readonly version: string;
  readonly date?: string;
  readonly body?: string;
  readonly signature: string;
  readonly rawJson: Record<string, unknown>;

  constructor(metadonnees: UpdateMetadata) {
    this.rid = metadonnees.rid;
    this.currentVersion = metadonnees.currentVersion;
    this.version = metadonnees.version;
    this.date = metadonnees.date ?? undefined;
    this.body = metadonnees.body ?? undefined;
    this.signature = metadonnees.signature;
    this.rawJson = metadonnees.rawJson;
  }

  /** Downloads the package; the shell keeps it, once verified, for `install`. */
  async download(onEvent?: (event: DownloadEvent) => void, options?: DownloadOptions): Promise<void> {
    await suivre("plugin:updater|download", this.rid, onEvent, options);
  }

  /** Installs the downloaded package: the installer starts and the program ends. */
  async install(): Promise<void> {
    await invoke("plugin:updater|install", { rid: this.rid });
  }

  async downloadAndInstall(onEvent?: (event: DownloadEvent) => void, options?: DownloadOptions): Promise<void> {
    await suivre("plugin:updater|download_and_install", this.rid, onEvent, options);
  }

  /** Frees what the shell keeps for this update (the downloaded bytes). */
  async close(): Promise<void> {
    await invoke("plugin:resources|close", { rid: this.rid });
  }
}

/** The available update, or null when the running version is the latest. */
export async function check(options: CheckOptions = {}): Promise<Update | null> {
  const metadonnees = await invoke<UpdateMetadata | null>("plugin:updater|check", avecDelai({}, options));
  return metadonnees ? new Update(metadonnees) : null;
}
