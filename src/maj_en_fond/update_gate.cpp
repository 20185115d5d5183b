#include "maj_en_fond/update_gate.h"

#include <limits>

#include "commun/marqueurs.h"
#include "plateforme/fils.h"

namespace pelmorane::update_gate {

UpdateGate::UpdateGate() : UpdateGate(EtatDuPortail{}) {}

UpdateGate::UpdateGate(EtatDuPortail depart)
    : etat_(std::make_shared<plateforme::MutexCassable<EtatDuPortail>>(depart)) {}

plateforme::MutexCassable<EtatDuPortail>::Garde UpdateGate::verrouiller() const {
  auto garde = etat_->verrouiller();
  // The lock is already released here when the mutex is broken.
  if (!garde) plateforme::erreur_fatale("gate poisoned");
  return std::move(*garde);
}

bool parcours_en_cours(const UpdateGate& gate) { return gate.verrouiller()->compteur_de_parcours != 0; }

bool maj_en_cours(const UpdateGate& gate) { return gate.verrouiller()->maj_active; }

bool commencer_la_maj(const UpdateGate& gate) {
  auto etat = gate.verrouiller();
  if (etat->compteur_de_parcours != 0 || etat->maj_active) return false;
  etat->maj_active = true;
  return true;
}

void finir_la_maj(const UpdateGate& gate) { gate.verrouiller()->maj_active = false; }

bool try_acquire_parcours_token(const UpdateGate& gate) {
  auto etat = gate.verrouiller();
  if (etat->maj_active) return false;
  // Tokens are never handed back one by one; past four thousand million the count stays
  // at its top rather than wrapping to 0, which would read as "no journey" and let an
  // update in during a journey.
  if (etat->compteur_de_parcours != std::numeric_limits<std::uint32_t>::max()) ++etat->compteur_de_parcours;
  return true;
}

bool reconcile_parcours_token(const UpdateGate& gate, const backend::AdresseDuMoteur& adresse) {
  if (!parcours_en_cours(gate)) return false;
  // Asked without the lock; tokens taken meanwhile are cleared with the others.
  if (backend::lire_l_etat_de_session(adresse) != std::optional(true)) return false;
  gate.verrouiller()->compteur_de_parcours = 0;
  return true;
}

void annoncer_la_maintenance(EmetteurDEvenements& emetteur, bool active) {
  nlohmann::ordered_json charge = nlohmann::ordered_json::object();
  charge["active"] = active;
  // A page that cannot be told is not the command's failure.
  (void)emetteur.emettre(kEvenementDeMaintenance, charge);
}

Statut acquire_update_lock(EmetteurDEvenements& emetteur, const std::filesystem::path& dossier_de_donnees,
                           const UpdateGate& gate, const backend::AdresseDuMoteur& adresse) {
  if (!commencer_la_maj(gate)) return echec(kOccupeParUnParcours);
  // The gate stays taken while the engine is asked: a journey asked for meanwhile is refused.
  const auto session_libre = backend::lire_l_etat_de_session(adresse);
  if (!session_libre) {
    finir_la_maj(gate);
    return echec(kMoteurInjoignable);
  }
  if (!*session_libre) {
    finir_la_maj(gate);
    return echec(kMoteurOccupe);
  }
  envoi_de_fond::poser_le_marqueur_de_mise_a_jour(dossier_de_donnees);
  annoncer_la_maintenance(emetteur, true);
  return {};
}

void release_update_lock(EmetteurDEvenements& emetteur, const std::filesystem::path& dossier_de_donnees,
                         const UpdateGate& gate) {
  finir_la_maj(gate);
  envoi_de_fond::retirer_le_marqueur_de_mise_a_jour(dossier_de_donnees);
  annoncer_la_maintenance(emetteur, false);
}

}  // namespace pelmorane::update_gate
