#include "livraison.h"

#include <algorithm>

namespace pelmorane::moteur_simule {

Livraison::Livraison(int capacite, bool masquer_si_panne)
    : capacite_(std::max(0, capacite)), masquer_si_panne_(masquer_si_panne) {}

void Livraison::choisir_le_format(std::string format) {
  std::lock_guard verrou(mutex_);
  format_ = std::move(format);
}

std::string Livraison::format() const {
  std::lock_guard verrou(mutex_);
  return format_;
}

void Livraison::noter_le_consentement(bool consentement) {
  std::lock_guard verrou(mutex_);
  consentement_ = consentement;
}

std::optional<bool> Livraison::consentement() const {
  std::lock_guard verrou(mutex_);
  return consentement_;
}

std::expected<nlohmann::json, RefusDImpression> Livraison::imprimer(int copies, const EtatDeLImprimante& imprimante) {
  if (copies < 1) return std::unexpected(RefusDImpression{422, "DELIVERY-COPIES", "au moins une copie", nullptr});
  if (!imprimante.prete)
    return std::unexpected(RefusDImpression{409, "DELIVERY-PRINTER-NOT-READY", "l'imprimante n'est pas prete",
                                            {{"pannes", imprimante.pannes}}});
  if (imprimante.en_echec) return nlohmann::json{{"success", false}, {"error_message", "echec simule de l'impression"}};
  std::lock_guard verrou(mutex_);
  if (imprimees_ + copies > capacite_)
    return std::unexpected(RefusDImpression{409, "DELIVERY-QUOTA-REACHED", "plus de tirages disponibles",
                                            {{"restants", capacite_ - imprimees_}}});
  imprimees_ += copies;
  return nlohmann::json{{"success", true}, {"copies", copies}, {"pannes", imprimante.pannes}};
}

nlohmann::json Livraison::compteur(const EtatDeLImprimante& imprimante) const {
  std::lock_guard verrou(mutex_);
  return {{"remaining", capacite_ - imprimees_},
          {"capacity", capacite_},
          {"source", "printer"},
          {"imprimante_prete", imprimante.prete},
          {"pannes", imprimante.pannes},
          {"impression_si_panne", masquer_si_panne_ ? "masquer" : "imprimer"}};
}

int Livraison::imprimees() const {
  std::lock_guard verrou(mutex_);
  return imprimees_;
}

}  // namespace pelmorane::moteur_simule
