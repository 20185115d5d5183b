// Ending the program from a page (the shell's exit decision still applies).
import { invoke } from "./core";

export async function exit(code = 0): Promise<void> {
  await invoke("plugin:process|exit", { code });
}

export async function relaunch(): Promise<void> {
  await invoke("plugin:process|restart");
}
