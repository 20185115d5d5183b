#pragma once
// The outcome of one pass of the position planner, for the log: each outcome has a key,
// and an outcome is logged only when its key differs from the last one logged, so that a
// kiosk that stays in one situation says so once.
#include <optional>
#include <string>

#include "plateforme/journal.h"
#include "services/position/reglage_du_poste.h"
#include "services/position/remise.h"

namespace pelmorane::position {

struct IssueDeLEcheance {
  enum class Genre { Remise, Reglage, SansJeton, LectureEnAttente, LecturePlantee };
  Genre genre;
  // For Remise.
  EtatDeLaPosition etat = EtatDeLaPosition::Indisponible;
  ReponseALaRemise reponse{ReponseALaRemise::Genre::Injoignable};
  // For Reglage: never Oui.
  ReglageDuPoste reglage = ReglageDuPoste::Inconnu;

  static IssueDeLEcheance remise(EtatDeLaPosition etat, ReponseALaRemise reponse) {
    return {Genre::Remise, etat, reponse};
  }
  static IssueDeLEcheance du_reglage(ReglageDuPoste reglage) {
    return {Genre::Reglage, EtatDeLaPosition::Indisponible, {ReponseALaRemise::Genre::Injoignable}, reglage};
  }
  static IssueDeLEcheance simple(Genre genre) { return {genre}; }
};

struct DescriptionDIssue {
  std::string cle;
  journal::Niveau niveau;
  std::string message;
};

DescriptionDIssue decrire(const IssueDeLEcheance& issue);

// The planner's memory of the last outcome logged.
class JournalDesIssues {
 public:
  void noter_l_issue(const IssueDeLEcheance& issue);

 private:
  std::optional<std::string> derniere_issue_;
};

}  // namespace pelmorane::position
