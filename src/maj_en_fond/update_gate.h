#pragma once
// The gate between guest journeys and the installation of a shell update: it counts the
// journey tokens the kiosk page took and records whether an update holds it. A journey and
// an update are never both granted. The gate exists in the normal run only.
#include <cstdint>
#include <filesystem>
#include <memory>

#include "backend/requete_locale.h"
#include "commun/evenements.h"
#include "plateforme/mutex_cassable.h"
#include "plateforme/resultat.h"

namespace pelmorane::update_gate {

// Error texts of `acquire_update_lock`, as the kiosk page knows them.
inline constexpr const char* kOccupeParUnParcours = "busy_parcours";
inline constexpr const char* kMoteurInjoignable = "backend_unknown";
inline constexpr const char* kMoteurOccupe = "busy_backend";

inline constexpr const char* kEvenementDeMaintenance = "update-maintenance";

struct EtatDuPortail {
  // Journey tokens taken since the last reset; only a reset lowers it, to 0.
  std::uint32_t compteur_de_parcours = 0;
  // An update holds the gate; set only while the count is 0.
  bool maj_active = false;
};

// A shared handle: copies share one record behind one mutex. A thread that finds the mutex
// broken stops with the fatal error "gate poisoned".
class UpdateGate {
 public:
  UpdateGate();
  // A gate starting from the given record rather than free.
  explicit UpdateGate(EtatDuPortail depart);

 private:
  friend bool parcours_en_cours(const UpdateGate&);
  friend bool maj_en_cours(const UpdateGate&);
  friend bool commencer_la_maj(const UpdateGate&);
  friend void finir_la_maj(const UpdateGate&);
  friend bool try_acquire_parcours_token(const UpdateGate&);
  friend bool reconcile_parcours_token(const UpdateGate&, const backend::AdresseDuMoteur&);
  plateforme::MutexCassable<EtatDuPortail>::Garde verrouiller() const;
  std::shared_ptr<plateforme::MutexCassable<EtatDuPortail>> etat_;
};

// Accessors: each holds the mutex only for its own read or change.
bool parcours_en_cours(const UpdateGate& gate);
bool maj_en_cours(const UpdateGate& gate);
// Takes the gate for an update when no journey token is counted and no update holds it.
bool commencer_la_maj(const UpdateGate& gate);
// Gives the gate back, whoever took it; the count is unchanged.
void finir_la_maj(const UpdateGate& gate);
// Emits `update-maintenance` {"active": active} to every page; a failed emission is dropped.
void annoncer_la_maintenance(EmetteurDEvenements& emetteur, bool active);

// Commands of the kiosk page.

// A journey may start and its token is counted; false while an update holds the gate.
bool try_acquire_parcours_token(const UpdateGate& gate);
// With tokens counted and the engine's session idle, the count goes back to 0 (true).
bool reconcile_parcours_token(const UpdateGate& gate,
                              const backend::AdresseDuMoteur& adresse = backend::kAdresseDuMoteur);
// Takes the gate for an update the page installs itself: refused while a journey or
// another update holds it, given back when the engine is busy or cannot be asked. On
// success the update marker lies in `dossier_de_donnees` and every page is told.
Statut acquire_update_lock(EmetteurDEvenements& emetteur, const std::filesystem::path& dossier_de_donnees,
                           const UpdateGate& gate,
                           const backend::AdresseDuMoteur& adresse = backend::kAdresseDuMoteur);
// Gives the gate back, removes the marker and tells every page, whatever held the gate.
void release_update_lock(EmetteurDEvenements& emetteur, const std::filesystem::path& dossier_de_donnees,
                         const UpdateGate& gate);

}  // namespace pelmorane::update_gate
