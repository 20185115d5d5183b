// Whose text the video question shows: its own key, the runtime model's, then the fallback.
import { describe, expect, it } from "vitest";

import { textesIntegres } from "../../moteur/configuration/ecrans";
import { textesDeLaQuestionVideo } from "./textes";

describe("textes de la question vidéo", () => {
  it("sans texte de l'écran, les boutons intégrés en français plutôt que les replis anglais", () => {
    expect(textesDeLaQuestionVideo(textesIntegres("video_confirmation", "fr"), false, "fr")).toMatchObject({
      titre: "Souhaitez-vous aussi la vidéo ?",
      sousTitre: "Votre photo est prête",
      oui: "Oui, générer la vidéo",
      non: "Non, continuer",
    });
  });

  it("la clé propre de l'écran d'abord ; tout vide : replis anglais, titre et sous-titre à leur place", () => {
    expect(textesDeLaQuestionVideo({ button_yes: "Oui !", button_primary: "Générer", button_no: " " , button_secondary: "" }, false, "en")).toMatchObject({
      oui: "Oui !",
      non: "No, continue",
      titre: "Would you like to create an animated video?",
      sousTitre: "Your photo is ready!",
    });
    expect(textesDeLaQuestionVideo({ button_primary: "Générer" }, true, "en")).toMatchObject({ oui: "Yes, by email", titre: "Get your animated photo too!" });
    expect(textesDeLaQuestionVideo({}, true, "fr")).toMatchObject({ oui: "Oui, par e-mail", titre: "Recevez aussi votre photo animée !" });
  });
});
