/*
 * Decides what becomes of the windows when one is closed or destroyed, or when the program is
 * launched again. on_window_event classifies an armed close request through classer_la_demande,
 * then leaves it without effect, asks for the exit through quitter_par_la_croix, or shows the
 * kiosk window again. GardeDeSortie carries the armed state, the remembered instant and the exit
 * mark between calls.
 */
#include "coquille/garde_de_sortie.h"

#include <string>

#include "plateforme/journal.h"

namespace pelmorane::garde_de_sortie {

namespace {

constexpr const char* kModuleRacine = "";

}  // namespace

GardeDeSortie& garde_de_sortie() {
  static GardeDeSortie garde;
  return garde;
}

// With a request remembered at 10 s, one at 40 s is 30 s later and counts as Seconde, while one at
// 41 s is Premiere and replaces the memory. A Seconde keeps the original instant, so repeated
// requests do not extend the window.
Classement classer(std::optional<plateforme::Instant> retenue, plateforme::Instant maintenant) {
  if (retenue && maintenant - *retenue <= kFenetreDeLaGarde) return {DemandeDeFermeture::Seconde, retenue};
  return {DemandeDeFermeture::Premiere, maintenant};
}

DemandeDeFermeture classer_la_demande(GardeDeSortie& garde, plateforme::Instant maintenant) {
  auto verrou = garde.premiere_demande_de_fermeture.verrouiller();
  if (!verrou) return DemandeDeFermeture::Premiere;
  // Reading, classifying and storing happen under one hold of the lock, so two simultaneous
  // requests cannot both find the memory empty.
  const auto classement = classer(**verrou, maintenant);
  **verrou = classement.retenue;
  return classement.demande;
}

void armer_la_garde_de_sortie(GardeDeSortie& garde, bool armee) {
  garde.garde_de_sortie_armee.store(armee);
  if (auto verrou = garde.premiere_demande_de_fermeture.verrouiller()) **verrou = std::nullopt;
}

void quitter_par_la_croix(Borne& borne, GardeDeSortie& garde) {
  // Raised before the request so that window events arriving during the exit find ecart true and
  // do not bring the kiosk back.
  garde.sortie_par_la_croix.store(true);
  if (auto demande = borne.demander_la_sortie(0); !demande)
    journal::avertissement(kModuleRacine, "[fenetres] sortie par la croix impossible a demander : " + demande.error());
}

void on_window_event(Borne& borne, GardeDeSortie& garde, const evenements_d_execution::DrapeauxDeSortie& drapeaux,
                     std::string_view label, EvenementDeFenetre evenement) {
  if (evenement == EvenementDeFenetre::Autre) return;
  const auto* superviseur = borne.superviseur();
  const bool ecart = drapeaux.decision_en_cours.load() || garde.sortie_par_la_croix.load() ||
                     (superviseur != nullptr && superviseur->est_en_mode_fond());
  const bool backoffice = label == kFenetreDuBackoffice;

  // Stays false while the guard is not armed, so an ordinary close request goes straight on to the
  // exit.
  bool premiere = false;
  if (evenement == EvenementDeFenetre::DemandeDeFermeture && backoffice && garde.garde_de_sortie_armee.load())
    premiere = classer_la_demande(garde, borne.horloge().monotone()) == DemandeDeFermeture::Premiere;
  const bool detruite =
      evenement == EvenementDeFenetre::Destruction || evenement == EvenementDeFenetre::DestructionParLaBorne;
  // Comes before the early return for ecart, so a destroyed back-office disarms the guard even
  // during an exit.
  if (detruite && backoffice) garde.garde_de_sortie_armee.store(false);

  if (ecart || !backoffice) return;
  if (evenement == EvenementDeFenetre::DemandeDeFermeture) {
    if (premiere) return;
    quitter_par_la_croix(borne, garde);
    return;
  }
  // The kiosk page that destroyed the back-office shows its window itself once no
  // back-office is left: shown here, the kiosk would flash up while the page replaces the
  // back-office with one of another access.
  if (evenement == EvenementDeFenetre::DestructionParLaBorne) return;
  if (borne.fenetre_existe(kFenetreDeLaBorne)) (void)borne.montrer_la_fenetre(kFenetreDeLaBorne);
}

void sur_seconde_instance(Borne& borne, const evenements_d_execution::DrapeauxDeSortie& drapeaux) {
  const auto* superviseur = borne.superviseur();
  const bool mode_fond = superviseur != nullptr && superviseur->est_en_mode_fond();
  if (mode_fond || drapeaux.decision_en_cours.load()) {
    journal::info(kModuleRacine, "[envoi-de-fond] le Pelmorane est rouvert pendant l'envoi de fond : relance");
    borne.redemarrer();
    return;
  }
  // The back-office comes first: when both windows exist it alone is raised, because the loop
  // returns after the first one found.
  for (const auto label : {kFenetreDuBackoffice, kFenetreDeLaBorne}) {
    if (!borne.fenetre_existe(label)) continue;
    (void)borne.deminimiser_la_fenetre(label);
    (void)borne.montrer_la_fenetre(label);
    (void)borne.donner_le_focus(label);
    journal::debug(kModuleRacine, "[fenetres] seconde instance : fenetre « " + std::string(label) + " » au premier plan");
    return;
  }
}

}  // namespace pelmorane::garde_de_sortie
