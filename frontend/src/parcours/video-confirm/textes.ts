// The video question's texts. The runtime model supplies the answers under its generic keys
// (`button_primary`, `button_secondary`): the screen's own key first, then the model's, then
// the English fallback, so that a French guest never reads English buttons.
import type { TextesDEcran } from "../../moteur/configuration/ecrans";
import { texteDeLEcran } from "../kit/textesDEcran";

export function textesDeLaQuestionVideo(textes: Readonly<TextesDEcran>, enLigne: boolean) {
  if (enLigne)
    return {
      titre: texteDeLEcran(textes, "online_title", "Get your animated photo too!"),
      sousTitre: texteDeLEcran(textes, "online_subtitle", "We'll email it to you in a few minutes."),
      oui: texteDeLEcran(textes, "online_button_yes", "Yes, by email"),
      non: texteDeLEcran(textes, "online_button_no", "No thanks"),
      alt: texteDeLEcran(textes, "image_alt", "Transformed photo"),
    };
  return {
    titre: texteDeLEcran(textes, "title", "Would you like to create an animated video?"),
    sousTitre: texteDeLEcran(textes, "subtitle", "Your photo is ready!"),
    oui: texteDeLEcran(textes, ["button_yes", "button_primary"], "Yes, create video"),
    non: texteDeLEcran(textes, ["button_no", "button_secondary"], "No, continue"),
    alt: texteDeLEcran(textes, "image_alt", "Transformed photo"),
  };
}
