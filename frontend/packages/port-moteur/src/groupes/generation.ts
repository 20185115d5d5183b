import type { AxiosInstance } from "axios";
import { lire, poster, segment, type Reponse } from "./commun";
import type { Vide } from "./session";

export interface ResultatDeGeneration {
  photo_original_url?: string | null;
  photo_transformed_url?: string | null;
  outputs?: { path?: string }[];
  video_url?: string | null;
  gif_url?: string | null;
  video_path?: string | null;
  show_original?: boolean;
}

export function groupeGeneration(client: AxiosInstance) {
  return {
    start: (body: { theme_id: string | null; format_choice: string; generation_type: string }) =>
      poster<Reponse<{ job_id: string; state: string; percent?: number }>>(client, "/generation/start", body),
    getStatus: (job: string) =>
      lire<Reponse<{ state: string; photo_ready?: boolean; current_step?: string | null }>>(
        client,
        `/generation/${segment(job)}/status`,
      ),
    getResult: (job: string) => lire<Reponse<ResultatDeGeneration>>(client, `/generation/${segment(job)}/result`),
    cancel: (job: string, reason?: string) =>
      poster<Vide>(client, `/generation/${segment(job)}/cancel`, { reason: reason ?? "Cancelled by user" }),
    confirmVideo: (job: string, confirm = true) =>
      poster<Vide>(client, `/generation/${segment(job)}/confirm-video`, { confirm }),
  };
}
