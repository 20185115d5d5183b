/*
 * Gathers the kiosk's states, update facility, data folder and engine address into the contexts
 * that maj_en_fond works from. The thread contexts are built by closures when they are asked for,
 * while proposer and installer_a_la_sortie build theirs on the spot. A missing state ends in
 * exiger's fatal error, except where those two test for it first and return quietly.
 */
#include "coquille/maj_de_la_borne.h"

#include "backend/arret.h"
#include "maj_en_fond/fermer_apres_la_maj.h"
#include "maj_en_fond/installation.h"
#include "maj_en_fond/proposition_au_demarrage.h"
#include "maj_en_fond/recherche_de_version.h"
#include "maj_en_fond/verification_du_paquet.h"
#include "plateforme/fils.h"

namespace pelmorane::coquille::maj_de_la_borne {

using namespace std::chrono_literals;

namespace {

// Turns a state that may be missing into a reference; a null pointer goes to erreur_fatale, with
// the name in the message, before it could be dereferenced.
template <class T>
T& exiger(T* etat, const char* nom) {
  if (etat == nullptr) plateforme::erreur_fatale(std::string("état non géré : ") + nom);
  return *etat;
}

mise_a_jour::ServiceDeMiseAJour& service(Borne& borne) {
  return exiger(borne.service_de_mise_a_jour(), "facilité de mise à jour");
}

std::string cle(Borne& borne) { return maj_en_fond::cle_publique_de_la_maj(service(borne).reglages_des_facilites()); }

maj_en_fond::ContexteDeLExamen contexte_de_l_examen(const std::shared_ptr<Borne>& borne) {
  maj_en_fond::ContexteDeLExamen contexte;
  contexte.etat = exiger(borne->mise_a_jour_en_fond(), "MiseAJourEnFond");
  contexte.service = &service(*borne);
  // The closure holds the shared pointer, so the kiosk lives at least as long as the context, and
  // the folder is asked for on each call rather than fixed here.
  contexte.dossier_de_donnees = [borne] { return borne->dossier_de_donnees(); };
  contexte.version_courante = std::string(maj_en_fond::kVersionDuProgramme);
  contexte.cle = cle(*borne);
  return contexte;
}

maj_en_fond::ContexteDuTour contexte_du_tour(const std::shared_ptr<Borne>& borne) {
  // Copied by value, so the closure below carries its own supervisor and reads background mode
  // when it is called, not when the context is built.
  const backend::Supervisor superviseur = exiger(borne->superviseur(), "Supervisor");
  auto contexte = maj_en_fond::contexte_du_tour(exiger(borne->mise_a_jour_en_fond(), "MiseAJourEnFond"),
                                                exiger(borne->portail(), "UpdateGate"), service(*borne),
                                                [superviseur] { return superviseur.est_en_mode_fond(); });
  contexte.dossier_de_donnees = [borne] { return borne->dossier_de_donnees(); };
  // The engine address is fixed when the closure is made, but the preference is read again at each
  // call, with a 2 s limit.
  contexte.lire_la_preference = [adresse = borne->adresse_du_moteur()] {
    return maj_en_fond::lire_la_preference_de_maj_auto(adresse, 2s);
  };
  return contexte;
}

}  // namespace

// Nothing is looked up here: exiger runs when one of the closures is called, so a missing state
// shows up there and not in the caller.
maj_en_fond::ContexteDesFils contexte_des_fils(std::shared_ptr<Borne> borne) {
  maj_en_fond::ContexteDesFils contexte;
  contexte.examen = [borne] { return contexte_de_l_examen(borne); };
  contexte.tour = [borne] { return contexte_du_tour(borne); };
  return contexte;
}

std::optional<std::string> proposer(const std::shared_ptr<Borne>& borne) {
  // A run without the background update (the send-only run, a bare test kiosk) has
  // nothing to propose.
  if (borne->mise_a_jour_en_fond() == nullptr || borne->service_de_mise_a_jour() == nullptr ||
      borne->portail() == nullptr)
    return std::nullopt;
  maj_en_fond::ContexteDeLaProposition contexte;
  contexte.examen = contexte_de_l_examen(borne);
  contexte.gate = exiger(borne->portail(), "UpdateGate");
  const auto adresse = borne->adresse_du_moteur();
  // Whoever calls the closure picks the time limit, unlike the fixed 2 s of contexte_du_tour.
  contexte.lectures.preference = [adresse](std::chrono::nanoseconds delai) {
    return maj_en_fond::lire_la_preference_de_maj_auto(adresse, delai);
  };
  contexte.lectures.etat_de_l_envoi = [adresse](std::chrono::nanoseconds delai) {
    return envoi_de_fond::lire_l_etat_de_l_envoi(delai, adresse);
  };
  return maj_en_fond::proposer_maj_au_demarrage(contexte);
}

// Has no quiet way out: a missing state or facility is fatal here, unlike in proposer.
Statut installer_sur_demande(Borne& borne, std::string_view version) {
  return maj_en_fond::installer_la_mise_a_jour_telechargee(exiger(borne.mise_a_jour_en_fond(), "MiseAJourEnFond"),
                                                           service(borne), cle(borne), version, borne.dossier_de_donnees());
}

bool installer_a_la_sortie(Borne& borne, std::optional<std::int32_t> code, bool bloque,
                           const std::optional<envoi_de_fond::EtatDeLEnvoi>& envoi, bool explicite) {
  const auto* etat = borne.mise_a_jour_en_fond();
  const auto* portail = borne.portail();
  const auto* superviseur = borne.superviseur();
  // Without a kept package nothing is asked of anyone, the facility included.
  if (etat == nullptr || portail == nullptr || superviseur == nullptr || !maj_en_fond::version_prete(*etat))
    return false;
  maj_en_fond::ContexteDeLInstallationALaSortie contexte;
  contexte.etat = *etat;
  contexte.gate = *portail;
  contexte.service = &service(borne);
  contexte.cle = cle(borne);
  // Captures the kiosk by reference, so the context must not outlive this call.
  contexte.dossier_de_donnees = [&borne] { return borne.dossier_de_donnees(); };
  const auto adresse = borne.adresse_du_moteur();
  contexte.lire_la_preference = [adresse] { return maj_en_fond::lire_la_preference_de_maj_auto(adresse, 2s); };
  const backend::Supervisor sup = *superviseur;
  contexte.fin_de_session_est_annoncee = [sup] { return sup.fin_de_session_est_annoncee(); };
  contexte.arreter_le_moteur_pour_la_maj = [sup] { backend::arreter_le_moteur(sup, backend::CauseDArret::mise_a_jour()); };
  // If this call returns, the answer is false whatever came of it, so no caller ever receives
  // true.
  maj_en_fond::installer_a_la_sortie(contexte, code, bloque, envoi, explicite);
  return false;
}

}  // namespace pelmorane::coquille::maj_de_la_borne
