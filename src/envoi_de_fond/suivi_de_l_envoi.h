#pragma once
// The two threads that end a background upload. The follow-up ("suivi-de-l-envoi") ticks
// once a second, asks the engine for its upload state now and then and ends the run on the
// end table's word; the stop wait ("priere-du-pelmorane", send-only run only) ends it as
// soon as a normal run sets the stop event. Every end goes the same way: log, stop the
// engine through the supervisor, mark the exit decided, ask to exit with code 0.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "coquille/borne.h"
#include "coquille/evenements_d_execution.h"
#include "envoi_de_fond/etat_de_l_envoi.h"
#include "plateforme/objets_nommes.h"

namespace pelmorane::envoi_de_fond {

inline constexpr const char* kNomDuFilDeSuivi = "suivi-de-l-envoi";
inline constexpr const char* kNomDuFilDeLaPriere = "priere-du-pelmorane";
inline constexpr std::chrono::seconds kPasDuSuivi{1};
// A query waits for the next one until more than 29 whole seconds have passed.
inline constexpr std::chrono::seconds kEcartDesRequetes{30};
inline constexpr std::chrono::seconds kDelaiDeLaRequete{2};
inline constexpr std::chrono::milliseconds kAttenteDeLaPriere{3'600'000};

// Shows an upload state on the tray icon; owns the icon. Empty: the run has no icon.
using AffichageDeLEnvoi = std::function<void(const EtatDeLEnvoi&)>;

struct ContexteDeLEnvoi {
  std::shared_ptr<Borne> borne;
  evenements_d_execution::DrapeauxDeSortie* drapeaux = &evenements_d_execution::drapeaux_de_sortie();
};

// Starts the follow-up and returns at once. When its thread cannot start, the run ends here.
void lancer_le_suivi_de_l_envoi(const ContexteDeLEnvoi& contexte, AffichageDeLEnvoi icone);
// Starts the stop wait and returns at once; the thread closes the event when it ends.
void lancer_la_priere_du_pelmorane(const ContexteDeLEnvoi& contexte, plateforme::EvenementNomme arret);

// Thread bodies; each ends only after ending the run.
void fil_de_suivi_de_l_envoi(const ContexteDeLEnvoi& contexte, const AffichageDeLEnvoi& icone);
void fil_de_la_priere_du_pelmorane(const ContexteDeLEnvoi& contexte, const plateforme::EvenementNomme& arret);

}  // namespace pelmorane::envoi_de_fond
