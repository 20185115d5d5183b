// The system's message and file dialogs.
import { invoke } from "./core";

export type MessageKind = "info" | "warning" | "error";

export interface MessageDialogOptions {
  title?: string;
  kind?: MessageKind;
  okLabel?: string;
}

export interface ConfirmDialogOptions extends MessageDialogOptions {
  cancelLabel?: string;
}

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  filters?: DialogFilter[];
  defaultPath?: string;
  multiple?: boolean;
  directory?: boolean;
}

export interface SaveDialogOptions {
  title?: string;
  filters?: DialogFilter[];
  defaultPath?: string;
}

function options(message: string, valeurs: MessageDialogOptions | ConfirmDialogOptions | string | undefined) {
  const objet = typeof valeurs === "string" ? { title: valeurs } : (valeurs ?? {});
  return { message, ...objet };
}

export async function message(texte: string, valeurs?: MessageDialogOptions | string): Promise<void> {
  await invoke("plugin:dialog|message", options(texte, valeurs));
}

export function ask(texte: string, valeurs?: ConfirmDialogOptions | string): Promise<boolean> {
  return invoke<boolean>("plugin:dialog|ask", options(texte, valeurs));
}

export function confirm(texte: string, valeurs?: ConfirmDialogOptions | string): Promise<boolean> {
  return invoke<boolean>("plugin:dialog|confirm", options(texte, valeurs));
}

/** The chosen path (or paths with `multiple`), or null when the user cancelled. */
export function open(valeurs: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invoke<string | string[] | null>("plugin:dialog|open", { options: valeurs });
}

export function save(valeurs: SaveDialogOptions = {}): Promise<string | null> {
  return invoke<string | null>("plugin:dialog|save", { options: valeurs });
}
