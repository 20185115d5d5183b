// Windows of the shell, named by label. Each operation is one call of the window
// facility; the shell checks it against the page's permissions.
import { currentWindowLabel, invoke } from "./core";
import { EVENEMENTS_DE_FENETRE, emitTo, listen, once, type EventCallback, type UnlistenFn } from "./event";

export class CloseRequestedEvent {
  readonly event = EVENEMENTS_DE_FENETRE.DEMANDE_DE_FERMETURE;
  private empeche = false;

  preventDefault(): void {
    this.empeche = true;
  }

  isPreventDefault(): boolean {
    return this.empeche;
  }
}

export class Window {
  readonly label: string;

  constructor(label: string) {
    this.label = label;
  }

  /** The window with that label, or null when none exists. */
  static async getByLabel(label: string): Promise<Window | null> {
    const labels = await invoke<string[]>("plugin:window|get_all_windows");
    return labels.includes(label) ? new Window(label) : null;
  }

  static async getAll(): Promise<Window[]> {
    const labels = await invoke<string[]>("plugin:window|get_all_windows");
    return labels.map((label) => new Window(label));
  }

  private appel<T = void>(commande: string, valeurs: Record<string, unknown> = {}): Promise<T> {
    return invoke<T>(`plugin:window|${commande}`, { label: this.label, ...valeurs });
  }

  show(): Promise<void> {
    return this.appel("show");
  }
  hide(): Promise<void> {
    return this.appel("hide");
  }
  minimize(): Promise<void> {
    return this.appel("minimize");
  }
  unminimize(): Promise<void> {
    return this.appel("unminimize");
  }
  maximize(): Promise<void> {
    return this.appel("maximize");
  }
  unmaximize(): Promise<void> {
    return this.appel("unmaximize");
  }
  setFocus(): Promise<void> {
    return this.appel("set_focus");
  }
  setFullscreen(fullscreen: boolean): Promise<void> {
    return this.appel("set_fullscreen", { value: fullscreen });
  }
  isFullscreen(): Promise<boolean> {
    return this.appel<boolean>("is_fullscreen");
  }
  isVisible(): Promise<boolean> {
    return this.appel<boolean>("is_visible");
  }
  isMinimized(): Promise<boolean> {
    return this.appel<boolean>("is_minimized");
  }
  isMaximized(): Promise<boolean> {
    return this.appel<boolean>("is_maximized");
  }
  /** Asks the window to close: the close-request hooks run first. */
  close(): Promise<void> {
    return this.appel("close");
  }
  /** Closes the window at once, without asking its hooks. */
  destroy(): Promise<void> {
    return this.appel("destroy");
  }

  listen<T>(event: string, handler: EventCallback<T>): Promise<UnlistenFn> {
    return listen<T>(event, handler, { target: this.label });
  }
  once<T>(event: string, handler: EventCallback<T>): Promise<UnlistenFn> {
    return once<T>(event, handler, { target: this.label });
  }
  emitTo(event: string, payload?: unknown): Promise<void> {
    return emitTo(this.label, event, payload);
  }

  /**
   * Holds the window's close requests: the shell leaves the window open and calls the
   * handler; unless the handler prevents it, the window is then destroyed.
   */
  onCloseRequested(handler: (event: CloseRequestedEvent) => void | Promise<void>): Promise<UnlistenFn> {
    return this.listen<null>(EVENEMENTS_DE_FENETRE.DEMANDE_DE_FERMETURE, () => {
      const evenement = new CloseRequestedEvent();
      void (async () => {
        await handler(evenement);
        if (!evenement.isPreventDefault()) await this.destroy();
      })();
    });
  }
}

export function getCurrentWindow(): Window {
  return new Window(currentWindowLabel());
}
