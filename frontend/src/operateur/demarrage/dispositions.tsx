// The two layouts of the page's top levels.
import { Outlet } from "react-router";

import { VantorEventListener } from "../../socle/pont/VantorEventListener";
import { VerrouDeSortie } from "../verrou/VerrouDeSortie";

/** The root: the back-office listener, the child route, then the exit lock above it. */
export function RootLayout() {
  return (
    <>
      <VantorEventListener />
      <Outlet />
      <VerrouDeSortie />
    </>
  );
}

/** The start-up pages, each in the same block. */
export function StartupLayout() {
  return (
    <div className="startup-layout">
      <Outlet />
    </div>
  );
}
