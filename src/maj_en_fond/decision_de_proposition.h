#pragma once
// Whether the kiosk page may offer the kept update at start-up, from what the proposal has
// found out so far. No input or output here: the polling loop gathers, this decides.
#include <optional>
#include <string>
#include <variant>

#include "envoi_de_fond/etat_de_l_envoi.h"

namespace pelmorane::maj_en_fond {

struct ConstatDeDemarrage {
  // Unknown until the engine answers.
  std::optional<envoi_de_fond::EtatDeLEnvoi> etat_de_l_envoi;
  std::optional<bool> reglage_maj_auto;
  bool parcours_actif = false;
  bool autre_maj_active = false;
  bool echec_d_installation = false;
};

struct Proposer {
  bool operator==(const Proposer&) const = default;
};
struct NePasProposer {
  std::string raison;
  bool operator==(const NePasProposer&) const = default;
};
// Something that could still forbid the proposal is unknown: ask again.
struct Attendre {
  std::string raison;
  bool operator==(const Attendre&) const = default;
};
using DecisionDeProposition = std::variant<Proposer, NePasProposer, Attendre>;

// Photos, files and guest e-mails still to send: none of the three left.
bool file_d_envoi_vide(const envoi_de_fond::EtatDeLEnvoi& etat);

// A refusal that can already be seen wins over anything unknown; an unknown reading never
// gives `Proposer`.
DecisionDeProposition decider_la_proposition(const ConstatDeDemarrage& constat);

}  // namespace pelmorane::maj_en_fond
