// What assistive technology reads of the enlarged photo, in the guest's language.
export const REPLIS_DE_L_APERCU = {
  fr: { photo_agrandie: "Photo agrandie" },
  en: { photo_agrandie: "Enlarged photo" },
} as const;
