/*
 * Waits for a lock file to be released before an engine is launched, by testing it and sleeping in
 * turns on the clock the caller passes in. The wait is bounded: once the limit is spent, the
 * launch path only logs a warning and returns. Named events are simply forwarded to the platform
 * layer.
 */
#include <algorithm>

#include "backend/donnees.h"
#include "plateforme/journal.h"
#include "plateforme/objets_nommes.h"
#include "plateforme/verrou_de_fichier.h"

namespace pelmorane::backend {

bool est_verrouille(const std::filesystem::path& fichier) {
  return plateforme::tester_le_verrou(fichier) == plateforme::EtatDuVerrou::Tenu;
}

bool attendre_que_le_fichier_se_libere(const std::filesystem::path& fichier, std::chrono::nanoseconds limite,
                                       std::chrono::nanoseconds intervalle, plateforme::Horloge& horloge) {
  const auto debut = horloge.monotone();
  for (;;) {
    if (!est_verrouille(fichier)) return true;
    const auto ecoule = horloge.monotone() - debut;
    if (ecoule >= limite) return false;
    // The last sleep is cut to the time left: after 14.9 s of 15 s it lasts 100 ms, not 250, and
    // the file is tested once more before giving up.
    horloge.dormir(std::min(intervalle, std::chrono::duration_cast<std::chrono::nanoseconds>(limite - ecoule)));
  }
}

void attendre_le_verrou_du_moteur(const std::filesystem::path& dossier, plateforme::Horloge& horloge) {
  using namespace std::chrono_literals;
  if (!attendre_que_le_fichier_se_libere(fichier_du_verrou_du_moteur(dossier), 15s, 250ms, horloge)) {
    journal::avertissement("backend",
                           "[backend-supervisor] le verrou du moteur est encore pris apres 15 s : lancement quand meme");
  }
}

bool signaler_evenement(const std::string& nom) { return plateforme::EvenementNomme::signaler(nom); }

}  // namespace pelmorane::backend
