/*
 * Turns a stream of refusals into a bounded number of warnings. Each call finds or creates its
 * source's count, decides under the mutex which lines it owes, then writes them in order: summary,
 * message, notice. With the default limits, 25 refusals from one source within 60 s give ten
 * messages and a notice at the eleventh; the next refusal after that interval first writes a
 * summary of 15.
 */
#include "vantor/journal_des_refus.h"

#include "plateforme/journal.h"

namespace vantor {

namespace {

constexpr const char* kModule = "vantor";
constexpr std::string_view kAutresSources = "d'autres sources";

}  // namespace

std::string extrait(std::string_view texte, std::size_t longueur) {
  if (texte.size() <= longueur) return std::string(texte);
  // `texte[fin]` is the first byte dropped; a UTF-8 continuation byte there means the cut splits a
  // character. "aé" (3 bytes) cut to 2 steps back to 1.
  std::size_t fin = longueur;
  while (fin > 0 && (static_cast<unsigned char>(texte[fin]) & 0xC0) == 0x80) --fin;
  return std::string(texte.substr(0, fin)) + "… (" + std::to_string(texte.size()) + " octets)";
}

JournalDesRefus::JournalDesRefus(LimitesDesRefus limites, pelmorane::plateforme::Horloge& horloge)
    : limites_(limites), horloge_(horloge) {}

void JournalDesRefus::noter(std::string_view source, std::string_view message) {
  const auto maintenant = horloge_.monotone();
  std::string bilan, annonce;
  bool ecrire = false;
  {
    std::lock_guard verrou(mutex_);
    auto trouve = comptes_.find(source);
    if (trouve == comptes_.end()) {
      // Entries are not removed, so this bound also limits the map: 64 named sources plus the
      // shared one.
      const std::string_view cle = comptes_.size() < limites_.sources_maximales ? source : kAutresSources;
      trouve = comptes_.try_emplace(std::string(cle), Compte{maintenant}).first;
    }
    auto& compte = trouve->second;
    if (maintenant - compte.debut >= limites_.intervalle) {
      if (compte.tus > 0)
        bilan = std::to_string(compte.tus) + " refus de plus pour " + trouve->first + " non journalisés en " +
                std::to_string(limites_.intervalle.count()) + " s";
      compte = Compte{maintenant};
    }
    if (compte.ecrits < limites_.par_intervalle) {
      ++compte.ecrits;
      ecrire = true;
    } else if (compte.tus++ == 0) {
      annonce = "refus suivants pour " + trouve->first + " seulement comptés pendant " +
                std::to_string(limites_.intervalle.count()) + " s";
    }
  }
  // Written outside the lock: an output may be slow.
  if (!bilan.empty()) pelmorane::journal::avertissement(kModule, bilan);
  if (ecrire) pelmorane::journal::avertissement(kModule, extrait(message, limites_.longueur_maximale));
  if (!annonce.empty()) pelmorane::journal::avertissement(kModule, annonce);
}

}  // namespace vantor
