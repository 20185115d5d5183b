#include "coquille/signaux_d_arret.h"

#include <string>

#include "plateforme/journal.h"

namespace pelmorane::signaux_d_arret {

namespace {

constexpr const char* kModule = "signaux";

}  // namespace

SensDuSignal sens_du_signal(plateforme::SignalDArret signal) {
  return signal == plateforme::SignalDArret::Interruption ? SensDuSignal::DemandeDeSortie
                                                          : SensDuSignal::FinDeLaSession;
}

void sur_signal_d_arret(Borne& borne, evenements_d_execution::DrapeauxDeSortie& drapeaux, plateforme::SignalDArret signal) {
  const std::string nom(plateforme::nom_du_signal(signal));
  if (sens_du_signal(signal) == SensDuSignal::FinDeLaSession) {
    journal::info(kModule, "[signaux] " + nom + " recu : fin de la session annoncee, le Pelmorane se ferme");
    // Announced before the request, which the run-event handler then lets through.
    if (const auto* superviseur = borne.superviseur()) {
      superviseur->annoncer_la_fin_de_session();
      // A background upload holds back every exit nobody decided: the end of the session
      // decides it. Read after the announcement: a hand-over that sets background mode
      // meanwhile reads the announcement after it, so one of the two always acts.
      if (superviseur->est_en_mode_fond()) drapeaux.sortie_decidee.exchange(true);
    }
  } else {
    journal::info(kModule, "[signaux] " + nom + " recu : demande de sortie");
  }
  if (auto demande = borne.demander_la_sortie(std::nullopt); !demande)
    journal::avertissement(kModule, "[signaux] sortie impossible a demander apres " + nom + " : " + demande.error());
}

}  // namespace pelmorane::signaux_d_arret
