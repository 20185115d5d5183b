// The engine's REST operations, by area, over the shared client.
import type { AxiosInstance } from "axios";
import { apiClient } from "./client";
import { groupeCamera } from "./groupes/camera";
import { groupeCapture } from "./groupes/capture";
import { groupeCommerce } from "./groupes/commerce";
import { groupeDelivery } from "./groupes/delivery";
import { groupeEffets } from "./groupes/effets";
import { groupeEventMasks } from "./groupes/eventMasks";
import { groupeGeneration } from "./groupes/generation";
import { groupeRuntime } from "./groupes/runtime";
import { groupeSession } from "./groupes/session";

export function creerLesGroupes(client: AxiosInstance) {
  return {
    runtime: groupeRuntime(client),
    session: groupeSession(client),
    capture: groupeCapture(client),
    camera: groupeCamera(client),
    generation: groupeGeneration(client),
    delivery: groupeDelivery(client),
    eventMasks: groupeEventMasks(client),
    commerce: groupeCommerce(client),
    effets: groupeEffets(client),
  };
}

export type Api = ReturnType<typeof creerLesGroupes>;

export const api: Api = creerLesGroupes(apiClient);
