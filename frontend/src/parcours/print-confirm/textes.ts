// The print confirmation's own texts when the engine gives none, in the guest's language.
export const REPLIS_DE_LA_CONFIRMATION = {
  fr: { titre: "Impression", imprimer: "Imprimer", annuler: "Annuler" },
  en: { titre: "Print", imprimer: "Print", annuler: "Cancel" },
} as const;
