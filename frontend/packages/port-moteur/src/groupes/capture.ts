import type { AxiosInstance } from "axios";
import { DELAI_DE_LA_PHOTO_MS } from "../client";
import { poster, type Reponse } from "./commun";
import type { Vide } from "./session";

export interface PhotoPrise {
  photo_url: string;
  frame_index: number;
  total_captures: number;
  all_captured: boolean;
  frame_url?: string | null;
}

export function groupeCapture(client: AxiosInstance) {
  return {
    /** The capture screen's timing marks travel as the query; the camera may take its time. */
    takePhoto: (marks?: Record<string, string | number>) =>
      poster<Reponse<PhotoPrise>>(client, "/capture/photo", undefined, {
        timeout: DELAI_DE_LA_PHOTO_MS,
        params: marks && Object.keys(marks).length > 0 ? marks : undefined,
      }),
    sequenceStart: () => poster<Vide>(client, "/capture/sequence/start"),
    retakeLast: () => poster<Vide>(client, "/capture/sequence/retake-last"),
    assemble: (mode: string, frontendVersion?: string) =>
      poster<Reponse<{ job_id: string; attente_estimee_s?: number | null }>>(
        client,
        "/capture/assemble",
        frontendVersion === undefined ? { mode } : { mode, frontend_version: frontendVersion },
      ),
    validate: () => poster<Vide>(client, "/capture/validate"),
    retake: () => poster<Vide>(client, "/capture/retake"),
    videoPrepare: () => poster<Vide>(client, "/capture/video/prepare"),
    videoUnprepare: () => poster<Vide>(client, "/capture/video/unprepare"),
    videoStart: () => poster<Vide>(client, "/capture/video/start"),
    videoStop: () => poster<Vide>(client, "/capture/video/stop"),
    videoDiscard: () => poster<Vide>(client, "/capture/video/discard"),
    questionBoxDraw: () => poster<Reponse<{ questions: string[] }>>(client, "/capture/question-box/draw"),
    questionBoxSelect: (question: string) => poster<Vide>(client, "/capture/question-box/select", { question }),
  };
}
