// Creation of a new window with its web view, from a page.
import { invoke } from "./core";
import { EVENEMENTS_DE_FENETRE, emitTo } from "./event";
import { Window } from "./window";

export interface WebviewWindowOptions {
  url?: string;
  title?: string;
  width?: number;
  height?: number;
  minWidth?: number;
  minHeight?: number;
  center?: boolean;
  maximized?: boolean;
  fullscreen?: boolean;
  visible?: boolean;
  focus?: boolean;
  resizable?: boolean;
  dragDropEnabled?: boolean;
}

/**
 * Asks the shell to open the window at once; its outcome arrives as the window's events
 * "vantor://created" or "vantor://error" (the latter with the error text).
 */
export class WebviewWindow extends Window {
  constructor(label: string, options: WebviewWindowOptions = {}) {
    super(label);
    invoke("plugin:webview|create_webview_window", { options: { label, ...options } })
      .then(() => emitTo(label, EVENEMENTS_DE_FENETRE.CREEE))
      .catch((erreur: unknown) => emitTo(label, EVENEMENTS_DE_FENETRE.ERREUR, String(erreur)));
  }

  static override async getByLabel(label: string): Promise<WebviewWindow | null> {
    const fenetre = await Window.getByLabel(label);
    return fenetre ? Object.assign(Object.create(WebviewWindow.prototype) as WebviewWindow, { label }) : null;
  }
}
