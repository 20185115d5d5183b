// The frame's own texts, in the guest's language.
export const TEXTES_DU_CADRE = {
  fr: { connecte: "Connecté", horsLigne: "Hors-ligne" },
  en: { connecte: "Online", horsLigne: "Offline" },
} as const;
