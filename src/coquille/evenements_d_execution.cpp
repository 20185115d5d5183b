/*
 * Turns exit requests into an immediate exit, a refusal or a decision made on a separate thread.
 * The handler takes a snapshot of the flags and the engine's state and applies the rules of
 * suite_de_la_demande. A request held for decision starts the thread, which takes a fresh snapshot
 * once the upload state is read. The thread then hands over to background upload or asks for the
 * exit again, with `sortie_decidee` set so that this second request passes and stops the engine.
 */
#include "coquille/evenements_d_execution.h"

#include "backend/arret.h"
#include "plateforme/fils.h"
#include "plateforme/journal.h"

namespace pelmorane::evenements_d_execution {

namespace {

// The exit decision's records belong to the program's root module.
constexpr const char* kModuleRacine = "";

void couper_la_veille(Borne& borne) {
  if (auto* garde = borne.garde_de_veille()) veille::basculer_la_veille(*garde, false);
}

void sortir_avec_le_code(const ContexteDeSortie& contexte, std::optional<std::int32_t> code) {
  // Must come before the request: `decision_en_cours` is never cleared, so without this flag the
  // handler would hold back the program's own request.
  contexte.drapeaux->sortie_decidee.store(true);
  if (auto demande = contexte.borne->demander_la_sortie(code.value_or(0)); !demande)
    journal::erreur(kModuleRacine, "[envoi-de-fond] sortie impossible a demander : " + demande.error());
}

}  // namespace

DrapeauxDeSortie& drapeaux_de_sortie() {
  static DrapeauxDeSortie drapeaux;
  return drapeaux;
}

SuiteDeLaDemande suite_de_la_demande(const EtatALaDemande& etat) {
  // Has to precede the `decision_en_cours` test, since both flags are set when the decision thread
  // asks for the exit.
  if (etat.sortie_decidee) return SuiteDeLaDemande::LaisserPasser;
  if (etat.code == backend::kCodeDeRedemarrage) return SuiteDeLaDemande::LaisserPasser;
  if (etat.decision_en_cours || etat.mode_fond) return SuiteDeLaDemande::Empecher;
  if (etat.fin_de_session_annoncee || etat.bloque) return SuiteDeLaDemande::LaisserPasser;
  if (!backend::est_pret(etat.statut)) return SuiteDeLaDemande::LaisserPasser;
  if (backend::est_adopte(etat.statut)) return SuiteDeLaDemande::LaisserPasser;
  return SuiteDeLaDemande::RetenirEtDecider;
}

std::string_view nom_de_la_decision(DecisionDeSortie decision) {
  return decision == DecisionDeSortie::PasserEnFond ? "PasserEnFond" : "Quitter";
}

DecisionDeSortie decider_la_sortie(const EtatALaDecision& etat) {
  if (!etat.envoi) return DecisionDeSortie::Quitter;
  if (etat.code == backend::kCodeDeRedemarrage) return DecisionDeSortie::Quitter;
  // These were already tested when the request arrived, but an update or the end of the session
  // may have begun while the thread was waiting for the upload state.
  if (etat.fin_de_session_annoncee || etat.bloque || etat.mode_fond) return DecisionDeSortie::Quitter;
  if (!backend::est_pret_et_lance(etat.statut)) return DecisionDeSortie::Quitter;
  // Either count is enough: 0 photos and 1 intention with the cloud reachable give `PasserEnFond`,
  // while 3 photos with the cloud out of reach give `Quitter`.
  const bool a_envoyer = etat.envoi->photos_a_envoyer > 0 || etat.envoi->intentions_a_deposer > 0;
  if (!a_envoyer || !etat.envoi->cloud_joignable) return DecisionDeSortie::Quitter;
  return DecisionDeSortie::PasserEnFond;
}

std::string ligne_de_la_decision(DecisionDeSortie decision, const std::optional<envoi_de_fond::EtatDeLEnvoi>& envoi) {
  return "[envoi-de-fond] sortie : " + std::string(nom_de_la_decision(decision)) + " (" +
         envoi_de_fond::texte_de_diagnostic(envoi) + ")";
}

bool sortie_bloquee(Borne& borne) {
  if (const auto* portail = borne.portail(); portail != nullptr && update_gate::maj_en_cours(*portail)) return true;
  const auto* superviseur = borne.superviseur();
  return superviseur != nullptr && superviseur->arret_est_demande();
}

void sur_demande_de_sortie(const ContexteDeSortie& contexte, std::optional<std::int32_t> code,
                           const std::function<void()>& empecher) {
  auto& borne = *contexte.borne;
  auto& drapeaux = *contexte.drapeaux;
  const auto* superviseur = borne.superviseur();

  EtatALaDemande etat;
  etat.code = code;
  etat.sortie_decidee = drapeaux.sortie_decidee.load();
  etat.decision_en_cours = drapeaux.decision_en_cours.load();
  etat.fin_de_session_annoncee = superviseur != nullptr && superviseur->fin_de_session_est_annoncee();
  etat.bloque = sortie_bloquee(borne);
  // Without a supervisor the defaults stand: `Starting` and no background mode.
  if (superviseur != nullptr) {
    etat.statut = superviseur->etat_actuel();
    etat.mode_fond = superviseur->est_en_mode_fond();
  }

  switch (suite_de_la_demande(etat)) {
    case SuiteDeLaDemande::LaisserPasser:
      // Kept for sur_la_sortie_finale, which passes it on in the cause of its own stop.
      drapeaux.sortie_en_cours.store(true);
      couper_la_veille(borne);
      if (superviseur != nullptr) backend::arreter_le_moteur(*superviseur, backend::CauseDArret::sortie(code));
      return;
    case SuiteDeLaDemande::Empecher:
      empecher();
      return;
    case SuiteDeLaDemande::RetenirEtDecider:
      break;
  }

  empecher();
  // Set before the thread starts, so that a second request arriving meanwhile is held back and
  // cannot start another decision.
  drapeaux.decision_en_cours.store(true);
  // Read once, here, because asking also forgets the answer; the value travels with the thread to
  // the install step.
  const bool explicite = contexte.suites.sortie_explicite_recente && contexte.suites.sortie_explicite_recente();
  couper_la_veille(borne);
  // The lambda copies the context, so its shared pointer keeps the application alive while the
  // thread runs. `drapeaux` is a plain pointer, and the flags must outlive the thread.
  auto fil = plateforme::lancer_un_fil(kNomDuFilDeDecision,
                                       [contexte, code, explicite] { fil_de_decision_de_sortie(contexte, code, explicite); });
  if (!fil) {
    journal::erreur(kModuleRacine, "[envoi-de-fond] fil de decision de sortie impossible a lancer (" + fil.error() +
                                       ") : sortie immediate");
    // With no thread to decide, `decision_en_cours` would hold back later requests other than a
    // restart, so the exit is asked for at once.
    sortir_avec_le_code(contexte, code);
  }
}

void sur_la_sortie_finale(const ContexteDeSortie& contexte) {
  auto& borne = *contexte.borne;
  couper_la_veille(borne);
  // Runs even when sur_demande_de_sortie has already stopped the engine, so an end of the loop
  // that no request announced stops it too.
  if (const auto* superviseur = borne.superviseur())
    backend::arreter_le_moteur(*superviseur,
                               backend::CauseDArret::fin_de_la_boucle(contexte.drapeaux->sortie_en_cours.load()));
}

void fil_de_decision_de_sortie(const ContexteDeSortie& contexte, std::optional<std::int32_t> code, bool explicite) {
  auto& borne = *contexte.borne;
  // The windows go first, before a read that may take up to two seconds. A failed destruction is
  // ignored and does not hold up the exit.
  for (const auto label : {kFenetreDeLaBorne, kFenetreDuBackoffice})
    if (borne.fenetre_existe(label)) (void)borne.detruire_la_fenetre(label);

  EtatALaDecision etat;
  etat.code = code;
  etat.envoi = envoi_de_fond::lire_l_etat_de_l_envoi(kDelaiDeLEtatDeLEnvoi, borne.adresse_du_moteur());
  // Read after the wait, so that the decision rests on the state as it is now, not as it was at
  // the request.
  const auto* superviseur = borne.superviseur();
  etat.fin_de_session_annoncee = superviseur != nullptr && superviseur->fin_de_session_est_annoncee();
  etat.bloque = sortie_bloquee(borne);
  if (superviseur != nullptr) {
    etat.statut = superviseur->etat_actuel();
    etat.mode_fond = superviseur->est_en_mode_fond();
  }
  const auto decision = decider_la_sortie(etat);
  journal::info(kModuleRacine, ligne_de_la_decision(decision, etat.envoi));

  if (decision == DecisionDeSortie::PasserEnFond) {
    if (contexte.suites.quitter_avec_photos) {
      // Returns without asking for the exit: the process lives on, and `decision_en_cours` stays
      // set, so later requests are held back until `sortie_decidee` is set, restarts excepted.
      contexte.suites.quitter_avec_photos(borne, code);
      return;
    }
    sortir_avec_le_code(contexte, code);
    return;
  }
  // The gate is read once more just before the install. Whatever the call returns, the exit
  // follows; when the install succeeds, the process ends inside it.
  if (contexte.suites.installer_a_la_sortie)
    (void)contexte.suites.installer_a_la_sortie(borne, code, sortie_bloquee(borne), etat.envoi, explicite);
  sortir_avec_le_code(contexte, code);
}

}  // namespace pelmorane::evenements_d_execution
