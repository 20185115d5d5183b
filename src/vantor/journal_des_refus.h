#pragma once
// The log of what the program refuses to its pages. How often a page is refused is the
// page's choice, so these records are kept within bounds: for each source (a window, an
// origin) the first refusals of an interval are written, cut to a bounded length; the
// rest are only counted, and the count is written once, with the first refusal after the
// interval. A flood of refused calls cannot push the useful records out of the rotated log.
#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "plateforme/horloge.h"

namespace vantor {

struct LimitesDesRefus {
  std::size_t par_intervalle = 10;
  std::chrono::seconds intervalle{60};
  // Bytes of one record's message; a longer one is cut and says its length.
  std::size_t longueur_maximale = 400;
  // Sources counted apart; beyond them every new source shares one count.
  std::size_t sources_maximales = 64;
};

class JournalDesRefus {
 public:
  explicit JournalDesRefus(LimitesDesRefus limites = {},
                           pelmorane::plateforme::Horloge& horloge = pelmorane::plateforme::horloge_systeme());

  // Writes (or counts) the warning `message` about `source` ("fenêtre « main »", an origin).
  void noter(std::string_view source, std::string_view message);

 private:
  struct Compte {
    pelmorane::plateforme::Instant debut;
    std::size_t ecrits = 0;
    std::size_t tus = 0;
  };

  LimitesDesRefus limites_;
  pelmorane::plateforme::Horloge& horloge_;
  std::mutex mutex_;
  std::map<std::string, Compte, std::less<>> comptes_;
};

// The text cut to at most `longueur` bytes on a character boundary, followed by "… (N
// octets)" when it was cut.
std::string extrait(std::string_view texte, std::size_t longueur);

}  // namespace vantor
