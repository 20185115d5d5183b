// Writing files from a page: only a file (or a file inside a folder) that the user picked in
// a dialog of this run; the shell refuses every other path and every read.
import { invoke } from "./core";

export interface WriteFileOptions {
  /** Add to the end of the file instead of replacing it. */
  append?: boolean;
  /** Create the file when it does not exist (default true). */
  create?: boolean;
  /** Fail when the file exists already. */
  createNew?: boolean;
}

export interface OpenOptions extends WriteFileOptions {
  write?: boolean;
  truncate?: boolean;
}

export async function writeTextFile(path: string, data: string, options: WriteFileOptions = {}): Promise<void> {
  await invoke("plugin:fs|write_text_file", { path, data, options });
}

export async function writeFile(path: string, data: Uint8Array, options: WriteFileOptions = {}): Promise<void> {
  await invoke("plugin:fs|write_file", { path, data: Array.from(data), options });
}

/** A file opened for writing; close it when done. */
export class FileHandle {
  readonly rid: number;

  constructor(rid: number) {
    this.rid = rid;
  }

  /** Bytes written. */
  write(data: Uint8Array): Promise<number> {
    return invoke<number>("plugin:fs|write", { rid: this.rid, data: Array.from(data) });
  }

  async close(): Promise<void> {
    await invoke("plugin:resources|close", { rid: this.rid });
  }
}

export async function open(path: string, options: OpenOptions = { write: true }): Promise<FileHandle> {
  return new FileHandle(await invoke<number>("plugin:fs|open", { path, options }));
}
