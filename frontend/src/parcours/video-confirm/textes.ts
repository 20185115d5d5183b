// The video question's texts. The runtime model supplies the answers under its generic keys
// (`button_primary`, `button_secondary`): the screen's own key first, then the model's, then
// the screen's own fallback in the guest's language, so that a French guest never reads
// English buttons.
import type { LangueDesTextes, TextesDEcran } from "../../moteur/configuration/ecrans";
import { texteDeLEcran } from "../kit/textesDEcran";

export const REPLIS_DE_LA_QUESTION_VIDEO = {
  fr: {
    online_title: "Recevez aussi votre photo animée !",
    online_subtitle: "Nous vous l'envoyons par e-mail dans quelques minutes.",
    online_button_yes: "Oui, par e-mail",
    online_button_no: "Non merci",
    title: "Souhaitez-vous aussi la vidéo ?",
    subtitle: "Votre photo est prête",
    button_yes: "Oui, générer la vidéo",
    button_no: "Non, continuer",
    image_alt: "Photo transformée",
  },
  en: {
    online_title: "Get your animated photo too!",
    online_subtitle: "We'll email it to you in a few minutes.",
    online_button_yes: "Yes, by email",
    online_button_no: "No thanks",
    title: "Would you like to create an animated video?",
    subtitle: "Your photo is ready!",
    button_yes: "Yes, create video",
    button_no: "No, continue",
    image_alt: "Transformed photo",
  },
} as const;

export function textesDeLaQuestionVideo(textes: Readonly<TextesDEcran>, enLigne: boolean, langue: LangueDesTextes) {
  const r = REPLIS_DE_LA_QUESTION_VIDEO[langue];
  if (enLigne)
    return {
      titre: texteDeLEcran(textes, "online_title", r.online_title),
      sousTitre: texteDeLEcran(textes, "online_subtitle", r.online_subtitle),
      oui: texteDeLEcran(textes, "online_button_yes", r.online_button_yes),
      non: texteDeLEcran(textes, "online_button_no", r.online_button_no),
      alt: texteDeLEcran(textes, "image_alt", r.image_alt),
    };
  return {
    titre: texteDeLEcran(textes, "title", r.title),
    sousTitre: texteDeLEcran(textes, "subtitle", r.subtitle),
    oui: texteDeLEcran(textes, ["button_yes", "button_primary"], r.button_yes),
    non: texteDeLEcran(textes, ["button_no", "button_secondary"], r.button_no),
    alt: texteDeLEcran(textes, "image_alt", r.image_alt),
  };
}
