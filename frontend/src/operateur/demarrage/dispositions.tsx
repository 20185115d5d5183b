// The two layouts of the page's top levels.
import { Outlet } from "react-router";

/** The root: the child route (the back-office listener and the exit lock join it here). */
export function RootLayout() {
  return <Outlet />;
}

/** The start-up pages, each in the same block. */
export function StartupLayout() {
  return (
    <div className="startup-layout">
      <Outlet />
    </div>
  );
}
