import type { AxiosInstance } from "axios";
import { ApiError } from "../erreurs";
import { poster, type Reponse } from "./commun";

/** Made by the page itself when the engine answers a print with `success` false. */
export const CODE_IMPRESSION_ECHOUEE = "DELIVERY-PRINT-FAILED";

export interface ResultatDEnvoi {
  success: boolean;
  total_sent?: number;
  results?: { error_code?: string | null }[];
  video_en_ligne?: boolean;
}

export function groupeDelivery(client: AxiosInstance) {
  return {
    sendEmail: (body: {
      emails: string[];
      language?: string;
      consent_given: boolean | null;
      consent_timestamp: string | null;
      custom_checkboxes: unknown;
      video_en_ligne?: boolean;
    }) => poster<Reponse<ResultatDEnvoi>>(client, "/delivery/email", body),
    /** A reply with `success` false is a failure, whatever its status. */
    print: async (body?: { copies: number; image_type?: string; demande_id?: string }) => {
      const reponse = await client.post<Reponse<{ success?: boolean; error_message?: string }>>(
        "/delivery/print",
        body ?? {},
      );
      const corps = reponse.data;
      if (corps && typeof corps === "object" && corps.success === false) {
        throw new ApiError({
          status: reponse.status,
          message: typeof corps.error_message === "string" && corps.error_message ? corps.error_message : "Print failed",
          code: CODE_IMPRESSION_ECHOUEE,
          details: corps,
        });
      }
      return corps;
    },
  };
}
