import type { AxiosInstance } from "axios";
import { lire, poster, type Reponse } from "./commun";
import type { Vide } from "./session";

export interface EtatDeLaCamera {
  state: string;
  error_code?: string | null;
  can_capture: boolean;
  is_connected: boolean;
  camera_type?: string | null;
}

export function groupeCamera(client: AxiosInstance) {
  return {
    getStatus: () => lire<Reponse<EtatDeLaCamera>>(client, "/camera/status"),
    start: (body?: Record<string, unknown>) => poster<Vide>(client, "/camera/start", body ?? {}),
  };
}
