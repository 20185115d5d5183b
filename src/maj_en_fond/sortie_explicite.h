#pragma once
// The operator's explicit quit: the kiosk page's exit lock notes it just before it asks
// the program to exit, and the exit decision then lets a kept update install on the way
// out. Only a quit noted within the last 15 s counts.
#include <chrono>

#include "plateforme/horloge.h"

namespace pelmorane::maj_en_fond {

inline constexpr std::chrono::seconds kFraicheurDeLaSortieExplicite{15};

// Command `noter_la_sortie_explicite`: keeps the current instant (process-wide) and logs it.
void noter_la_sortie_explicite(plateforme::Horloge& horloge = plateforme::horloge_systeme());

// Takes the kept instant out (none is left) and answers whether it was at most 15 s ago;
// false when none was kept or its lock is broken.
bool sortie_explicite_recente(plateforme::Horloge& horloge = plateforme::horloge_systeme());

}  // namespace pelmorane::maj_en_fond
