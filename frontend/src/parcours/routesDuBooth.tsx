// The guest journey's routes under "/booth", each drawn inside the booth layout.
import { Navigate, type RouteObject } from "react-router";

import { SEGMENTS_DU_BOOTH } from "../moteur/configuration/ecrans";
import { BoothLayout } from "./BoothLayout";
import { EcranProvisoire } from "./provisoire/EcranProvisoire";

export const ROUTE_DU_BOOTH: RouteObject = {
  path: "booth",
  element: <BoothLayout />,
  children: [
    { index: true, element: <Navigate to="idle" replace /> },
    ...SEGMENTS_DU_BOOTH.map(([segment, ecran]) => ({ path: segment, element: <EcranProvisoire key={ecran} ecran={ecran} /> })),
  ],
};
