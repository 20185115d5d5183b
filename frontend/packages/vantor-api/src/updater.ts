// The shell's update facility: check, download and install an update of the program.
import { Channel, invoke } from "./core";

export type DownloadEvent =
  | { event: "Started"; data: { contentLength?: number } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

export interface CheckOptions {
  headers?: Record<string, string>;
  timeout?: number;
}

export interface UpdateMetadata {
  rid: number;
  currentVersion: string;
  version: string;
  date?: string;
  body?: string;
  rawJson: Record<string, unknown>;
}

async function suivre<T>(commande: string, rid: number, onEvent?: (event: DownloadEvent) => void): Promise<T> {
  const canal = new Channel<DownloadEvent>(onEvent ?? (() => {}));
  try {
    return await invoke<T>(commande, { rid, onEvent: canal.id });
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
  readonly rawJson: Record<string, unknown>;

  constructor(metadonnees: UpdateMetadata) {
    this.rid = metadonnees.rid;
    this.currentVersion = metadonnees.currentVersion;
    this.version = metadonnees.version;
    this.date = metadonnees.date;
    this.body = metadonnees.body;
    this.rawJson = metadonnees.rawJson;
  }

  async download(onEvent?: (event: DownloadEvent) => void): Promise<void> {
    await suivre("plugin:updater|download", this.rid, onEvent);
  }

  async install(): Promise<void> {
    await invoke("plugin:updater|install", { rid: this.rid });
  }

  async downloadAndInstall(onEvent?: (event: DownloadEvent) => void): Promise<void> {
    await suivre("plugin:updater|download_and_install", this.rid, onEvent);
  }

  /** Frees what the shell keeps for this update (the downloaded bytes). */
  async close(): Promise<void> {
    await invoke("plugin:resources|close", { rid: this.rid });
  }
}

/** The available update, or null when the running version is the latest. */
export async function check(options: CheckOptions = {}): Promise<Update | null> {
  const metadonnees = await invoke<UpdateMetadata | null>("plugin:updater|check", { ...options });
  return metadonnees ? new Update(metadonnees) : null;
}
