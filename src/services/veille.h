#pragma once
// The keep-awake guard: the kiosk page switches it on while its booth layout is shown,
// every exit switches it off. One thread, started at the first switch-on, makes every
// request to the system and holds it while keep-awake is on.
#include <optional>

#include "commun/canal.h"
#include "plateforme/mutex_cassable.h"
#include "plateforme/veille.h"

namespace pelmorane::veille {

inline constexpr const char* kNomDuFil = "veille-de-la-borne";

// Managed state of the normal run. Dropping it closes the channel: the thread then gives
// back a request still in force and ends.
class GardeDeVeille {
 public:
  explicit GardeDeVeille(plateforme::FabriqueDeDemandeDeVeille fabrique = plateforme::demande_de_veille_du_systeme);
  GardeDeVeille(const GardeDeVeille&) = delete;
  GardeDeVeille& operator=(const GardeDeVeille&) = delete;

 private:
  friend void basculer_la_veille(GardeDeVeille& garde, bool actif);
  plateforme::FabriqueDeDemandeDeVeille fabrique_;
  // The sending end to the thread; none until the first switch-on that started it.
  plateforme::MutexCassable<std::optional<Emetteur<bool>>> prise_de_veille_;
};

// Switches keep-awake on or off; never fails to its caller (a broken guard ignores the
// request, a thread that cannot start is a warning and the next switch-on tries again).
void basculer_la_veille(GardeDeVeille& garde, bool actif);

// Body of the keep-awake thread: applies each new value to `demande` until the channel
// closes, then gives back a request still in force.
void fil_de_veille(Recepteur<bool> valeurs, plateforme::DemandeDeVeille& demande);

}  // namespace pelmorane::veille
