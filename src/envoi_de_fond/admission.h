#pragma once
// The normal run and the send-only run never drive the engine together. They exclude each
// other through three session-local named objects and two tests made at process start,
// before any log output or thread exists (so nothing here logs):
// - the send-only admission, the send-only run's first step, which decides whether this
//   process becomes a send-only run and hands over the two handles the run keeps;
// - the normal run's announcement, which marks the normal run as present and asks a
//   running send-only run to stop.
// The admission creates its stop event before it looks for the normal run, and the
// announcement creates its mutex before it sets that event: when the two overlap, either
// the admission sees the normal run and declines, or the normal run finds and sets the event.
#include <filesystem>
#include <optional>
#include <string_view>

#include "plateforme/horloge.h"
#include "plateforme/objets_nommes.h"

namespace pelmorane::envoi_de_fond {

// Held by the normal run for the life of its process (also during a background upload
// after the hand-over).
inline constexpr std::string_view kMutexDuLanceurNormal = "Local\\Pelmorane-lanceur-normal";
// Held by the send-only run for the life of its process.
inline constexpr std::string_view kMutexDeLEnvoiDeFond = "Local\\Pelmorane-envoi-de-fond";
// Created by the send-only run, which waits on it; set by a normal run that starts.
inline constexpr std::string_view kEvenementDArretDeLEnvoiDeFond = "Local\\Pelmorane-arreter-l-envoi-de-fond";

// An accepted admission: the run's mutex, then its stop event, both open.
struct EnvoiSeulAdmis {
  plateforme::MutexNomme envoi_de_fond;
  plateforme::EvenementNomme arret;
};

// The send-only run's hold on its mutex, kept as managed state until the process ends.
struct EnvoiSeulEnCours {
  plateforme::MutexNomme envoi_de_fond;
};

// The normal run's hold, kept as managed state until the process ends.
struct AnnonceDuLanceurNormal {
  // None when the mutex could not be created; the normal run goes on without that hold.
  std::optional<plateforme::MutexNomme> lanceur_normal;
  // A send-only run's stop event existed and was set.
  bool priere_envoyee = false;
};

// Accepts only when the engine's upload queue file exists and its not-before time has
// come, neither the update marker (1,800 s) nor the upload-failed marker (3,600 s) is
// young, no other send-only run holds its mutex, no normal run is present and the engine
// lock is free. Declined, no handle is left open.
std::optional<EnvoiSeulAdmis> envoi_seul_a_lancer();
// The same with the data folder and the clock given.
std::optional<EnvoiSeulAdmis> envoi_seul_a_lancer(const std::filesystem::path& dossier_de_donnees,
                                                  const plateforme::Horloge& horloge);

AnnonceDuLanceurNormal annoncer_le_lanceur_normal(std::string_view nom_du_mutex = kMutexDuLanceurNormal,
                                                  std::string_view nom_de_l_evenement = kEvenementDArretDeLEnvoiDeFond);

}  // namespace pelmorane::envoi_de_fond
