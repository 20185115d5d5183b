// The mode screen's own title when the engine's is blank, in the guest's language.
export const REPLIS_DES_MODES = {
  fr: { title: "Choisissez un mode" },
  en: { title: "Choose mode" },
} as const;
