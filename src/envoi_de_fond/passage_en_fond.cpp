#include "envoi_de_fond/passage_en_fond.h"

#include "backend/arret.h"
#include "backend/lancement.h"
#include "plateforme/journal.h"

namespace pelmorane::envoi_de_fond {

namespace {

// The hand-over belongs to the exit decision: the program's root module.
constexpr const char* kModuleRacine = "";

void sortir(const ContexteDeLEnvoi& contexte, std::optional<std::int32_t> code) {
  contexte.drapeaux->sortie_decidee.exchange(true);
  if (auto demande = contexte.borne->demander_la_sortie(code.value_or(0)); !demande)
    journal::erreur(kModuleRacine, "[envoi-de-fond] sortie impossible a demander : " + demande.error());
}

}  // namespace

void quitter_avec_photos(const ContexteDeLEnvoi& contexte, std::optional<std::int32_t> code,
                         const MontrerLIconeDEnvoi& montrer_l_icone) {
  auto& borne = *contexte.borne;
  journal::info(kModuleRacine, "[envoi-de-fond] « Quitter » avec des photos a envoyer : le moteur repart en fond");
  if (auto* garde = borne.garde_de_veille()) veille::basculer_la_veille(*garde, false);

  AffichageDeLEnvoi icone;
  if (montrer_l_icone) {
    auto montree = montrer_l_icone();
    if (montree)
      icone = std::move(*montree);
    else
      journal::avertissement(kModuleRacine, "[envoi-de-fond] icone impossible a montrer (" + montree.error() +
                                                ") : l'envoi continue sans elle");
  }

  const auto* superviseur = borne.superviseur();
  if (superviseur == nullptr ||
      !backend::basculer_en_fond(*superviseur, backend::CauseDArret::sortie(code), kLimiteDeLaBascule)) {
    journal::avertissement(kModuleRacine,
                           "[envoi-de-fond] l'ancienne sequence du superviseur ne rend pas la main : sortie sans envoi "
                           "de fond");
    sortir(contexte, code);
    return;
  }
  // The end of the session may have come after the exit decision read it, while the engine
  // was stopping: its exit request was held back then, as every request is while a decision
  // runs. Background mode is set now, so a later one passes by itself; this one is honoured
  // here, before any engine starts again. The photos wait in the queue for the next run.
  if (superviseur->fin_de_session_est_annoncee()) {
    journal::avertissement(kModuleRacine,
                           "[envoi-de-fond] fin de la session pendant le passage en fond : sortie sans envoi de fond");
    sortir(contexte, code);
    return;
  }
  // The old supervision is over: only now may a new one start the engine in background mode.
  backend::demarrer_la_supervision(*superviseur, contexte.borne);
  lancer_le_suivi_de_l_envoi(contexte, std::move(icone));
}

}  // namespace pelmorane::envoi_de_fond
