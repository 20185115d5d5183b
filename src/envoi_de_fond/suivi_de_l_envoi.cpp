/*
 * Carries a background upload from its start to the exit, with one thread that polls and one that
 * blocks on a named event. Each tick of the first hands the supervisor's status, the elapsed time
 * and sometimes a fresh upload state to the end rule, which answers with a state to display or a
 * reason to finish. Both threads, and both launchers when a thread cannot start, finish through
 * the same helper on their own thread. The supervisor must be registered before any of this runs,
 * or the program stops with a fatal error.
 */
#include "envoi_de_fond/suivi_de_l_envoi.h"

#include <variant>

#include "backend/arret.h"
#include "envoi_de_fond/fin_de_l_envoi.h"
#include "plateforme/fils.h"
#include "plateforme/journal.h"

namespace pelmorane::envoi_de_fond {

namespace {

constexpr const char* kModule = "envoi_de_fond";

// The supervisor is registered before any of these threads starts: its absence is a
// broken assembly, not a state to live with.
const backend::Supervisor& superviseur(const ContexteDeLEnvoi& contexte) {
  const auto* s = contexte.borne->superviseur();
  if (s == nullptr) plateforme::erreur_fatale("etat Supervisor absent");
  return *s;
}

// The flag first, so that the run-event handler lets the request through.
void sortir(const ContexteDeLEnvoi& contexte) {
  contexte.drapeaux->sortie_decidee.exchange(true);
  if (auto demande = contexte.borne->demander_la_sortie(0); !demande)
    journal::erreur(kModule, "[envoi-de-fond] sortie impossible a demander : " + demande.error());
}

// The order matters: exit is requested only once arreter_le_moteur has returned, so the engine is
// dealt with while the program is still running.
void finir(const ContexteDeLEnvoi& contexte, const backend::CauseDArret& cause) {
  backend::arreter_le_moteur(superviseur(contexte), cause);
  sortir(contexte);
}

}  // namespace

void fil_de_suivi_de_l_envoi(const ContexteDeLEnvoi& contexte, const AffichageDeLEnvoi& icone) {
  auto& horloge = contexte.borne->horloge();
  const auto debut = horloge.monotone();
  // Empty until the first query, so an engine that is ready at the first tick is asked at once
  // instead of after a full gap.
  std::optional<plateforme::Instant> derniere_requete;
  for (;;) {
    horloge.dormir(kPasDuSuivi);
    const auto statut = superviseur(contexte).etat_actuel();
    std::optional<EtatDeLEnvoi> etat;
    // The gap runs from the start of one query to the start of the next: after a query at 10 s, a
    // tick at 39 s skips it and one at 40 s asks again.
    if (backend::est_pret_et_lance(statut) &&
        (!derniere_requete || horloge.monotone() - *derniere_requete >= kEcartDesRequetes)) {
      // A failed query counts too: the next one waits its 30 s all the same.
      derniere_requete = horloge.monotone();
      etat = lire_l_etat_de_l_envoi(kDelaiDeLaRequete, contexte.borne->adresse_du_moteur());
    }
    // On ticks without a query `etat` is empty, and the rule then has only the status and the
    // elapsed time to go by. The time is read after the query, so it includes what the query took.
    const auto decision = decider_la_fin_de_l_envoi(statut, horloge.monotone() - debut, etat);
    if (const auto* afficher = std::get_if<Afficher>(&decision)) {
      if (icone) icone(afficher->etat);
    } else if (const auto* fin = std::get_if<Finir>(&decision)) {
      journal::info(kModule, "[envoi-de-fond] fin de l'envoi de fond : " + fin->raison);
      finir(contexte, backend::CauseDArret::fin_de_l_envoi_seul());
      return;
    }
  }
}

void fil_de_la_priere_du_pelmorane(const ContexteDeLEnvoi& contexte, const plateforme::EvenementNomme& arret) {
  // A timeout only means that nobody has signalled yet, so the wait is renewed; a result other
  // than Expiree or Signale leaves the loop and ends the run too.
  auto attente = arret.attendre(kAttenteDeLaPriere);
  while (attente == plateforme::Attente::Expiree) attente = arret.attendre(kAttenteDeLaPriere);
  if (attente == plateforme::Attente::Signale) {
    journal::info(kModule, "[envoi-de-fond] un Pelmorane s'ouvre : l'envoi de fond s'arrete");
    finir(contexte, backend::CauseDArret::priere_du_pelmorane());
  } else {
    journal::avertissement(kModule,
                           "[envoi-de-fond] attente de la priere du Pelmorane impossible : l'envoi de fond s'arrete");
    finir(contexte, backend::CauseDArret::fin_de_l_envoi_seul());
  }
}

void lancer_le_suivi_de_l_envoi(const ContexteDeLEnvoi& contexte, AffichageDeLEnvoi icone) {
  auto fil = plateforme::lancer_un_fil(kNomDuFilDeSuivi, [contexte, icone = std::move(icone)] {
    fil_de_suivi_de_l_envoi(contexte, icone);
  });
  if (!fil) {
    journal::avertissement(kModule, "[envoi-de-fond] fil du suivi impossible a lancer (" + fil.error() +
                                        ") : l'envoi de fond s'arrete");
    finir(contexte, backend::CauseDArret::fin_de_l_envoi_seul());
  }
}

void lancer_la_priere_du_pelmorane(const ContexteDeLEnvoi& contexte, plateforme::EvenementNomme arret) {
  // Shared ownership keeps the closure copyable and lets the thread body release the event itself,
  // which is why the lambda is mutable.
  auto partage = std::make_shared<plateforme::EvenementNomme>(std::move(arret));
  auto fil = plateforme::lancer_un_fil(kNomDuFilDeLaPriere, [contexte, partage]() mutable {
    fil_de_la_priere_du_pelmorane(contexte, *partage);
    partage.reset();  // the thread closes the event before it ends
  });
  if (!fil) {
    partage.reset();
    journal::avertissement(kModule, "[envoi-de-fond] fil de la priere du Pelmorane impossible a lancer (" +
                                        fil.error() + ") : l'envoi de fond s'arrete");
    finir(contexte, backend::CauseDArret::fin_de_l_envoi_seul());
  }
}

}  // namespace pelmorane::envoi_de_fond
