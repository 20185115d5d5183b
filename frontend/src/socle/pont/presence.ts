// Whether the page runs inside the shell. Three tests are in use, each by its own callers,
// because a browser may inject only some of the framework's globals.

/** The framework's global API object is there (update flow, engine gate, journey token...). */
export function dansVantor(): boolean {
  return typeof window !== "undefined" && Object.prototype.hasOwnProperty.call(window, "__VANTOR__");
}

/** The framework's own flag (keep-awake, explicit-exit note). */
export function isVantor(): boolean {
  return typeof window !== "undefined" && window.isVantor === true;
}

/** The framework's internal bridge (root event listener). */
export function pontInterne() {
  return typeof window !== "undefined" ? window.__VANTOR_INTERNALS__ : undefined;
}
