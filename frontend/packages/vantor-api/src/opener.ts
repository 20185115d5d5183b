// Opening an address with the system's handler; the shell only opens addresses that its
// permissions allow.
import { invoke } from "./core";

export async function openUrl(url: string | URL, openWith?: string): Promise<void> {
  await invoke("plugin:opener|open_url", { url: String(url), with: openWith ?? null });
}
