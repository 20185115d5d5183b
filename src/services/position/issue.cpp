/*
 * Turns the outcome of a planner pass into a key, a level and a message, and writes the message
 * when the key changes. The description is built first, since the comparison rests on its key
 * alone: what the key leaves out can change without a new log line.
 */
#include "services/position/issue.h"

namespace pelmorane::position {

DescriptionDIssue decrire(const IssueDeLEcheance& issue) {
  using journal::Niveau;
  switch (issue.genre) {
    case IssueDeLEcheance::Genre::Remise: {
      const std::string etat(texte_de_l_etat(issue.etat));
      switch (issue.reponse.genre) {
        case ReponseALaRemise::Genre::Acceptee:
          // The state is part of the key, so going from "ok" to "refusee" is logged although the
          // engine accepted both.
          return {"etat-" + etat, Niveau::Info, "[position] etat de la localisation : " + etat};
        case ReponseALaRemise::Genre::NonAutorisee:
          // The key leaves the state out: while this refusal lasts, a different state read brings
          // no new line.
          return {"remise-non-autorisee", Niveau::Avertissement,
                  "[position] le moteur refuse la remise : reglage du poste change entre-temps (etat lu : " + etat + ")"};
        case ReponseALaRemise::Genre::Refusee: {
          const std::string statut = std::to_string(issue.reponse.statut);
          // With the status in the key, a 500 followed by a 503 gives two lines.
          return {"remise-refusee-" + statut, Niveau::Avertissement,
                  "[position] le moteur refuse la remise (statut " + statut + ", etat lu : " + etat + ")"};
        }
        case ReponseALaRemise::Genre::Injoignable:
          break;
      }
      // Reached by the break of Injoignable, which has no status to show.
      return {"remise-injoignable", Niveau::Avertissement,
              "[position] moteur injoignable : position non remise (etat lu : " + etat + ")"};
    }
    case IssueDeLEcheance::Genre::Reglage:
      switch (issue.reglage) {
        case ReglageDuPoste::Non:
          return {"reglage-non", Niveau::Info,
                  "[position] reglage du poste : ne pas transmettre la ville -- Windows n'est pas interroge"};
        case ReglageDuPoste::Absent:
          return {"reglage-absent", Niveau::Info,
                  "[position] reglage du poste absent (question pas encore posee) -- Windows n'est pas interroge"};
        case ReglageDuPoste::Oui:
        case ReglageDuPoste::Inconnu:
          break;
      }
      // Oui shares this ending because a pass allowed by the preference goes on to the reading and
      // is not reported as Reglage.
      return {"reglage-inconnu", Niveau::Avertissement,
              "[position] reglage du poste illisible (moteur d'avant la 0.9.58, ou injoignable) -- Windows n'est pas "
              "interroge"};
    case IssueDeLEcheance::Genre::SansJeton:
      return {"sans-jeton", Niveau::Info,
              "[position] moteur sans jeton du lanceur (reutilise ou de developpement) -- position ni lue ni remise"};
    case IssueDeLEcheance::Genre::LectureEnAttente:
      return {"lecture-en-attente", Niveau::Avertissement,
              "[position] la lecture precedente de Windows n'a pas rendu la main -- echeance passee"};
    case IssueDeLEcheance::Genre::LecturePlantee:
      break;
  }
  return {"lecture-plantee", Niveau::Avertissement,
          "[position] la lecture de Windows a plante (rattrapee) -- etat indisponible, la cadence continue"};
}

void JournalDesIssues::noter_l_issue(const IssueDeLEcheance& issue) {
  DescriptionDIssue description = decrire(issue);
  if (derniere_issue_ == description.cle) return;
  // Moves the key alone; the level and message used next are untouched.
  derniere_issue_ = std::move(description.cle);
  journal::ecrire(description.niveau, "position", description.message);
}

}  // namespace pelmorane::position
