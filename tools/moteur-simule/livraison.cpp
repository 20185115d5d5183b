/*
 * Keeps a guest's delivery choices and simulates a printer's paper supply. The format, the gallery
 * consent and the count of printed copies are read and changed under mutex_. imprimer and compteur
 * both pass the reported printer state through avec_le_papier, so a print request and the
 * displayed counter agree on whether the printer is ready.
 */
#include "livraison.h"

#include <algorithm>

namespace pelmorane::moteur_simule {

// A negative capacity becomes zero, which means out of paper from the start.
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

// A printer out of paper is a printer that is not ready, with its fault: the page hides
// printing (or tells the guest that the print waits) instead of offering prints that cannot
// come out.
std::expected<nlohmann::json, RefusDImpression> Livraison::imprimer(int copies, const EtatDeLImprimante& imprimante) {
  if (copies < 1) return std::unexpected(RefusDImpression{422, "DELIVERY-COPIES", "au moins une copie", nullptr});
  std::lock_guard verrou(mutex_);
  const auto etat = avec_le_papier(imprimante);
  if (!etat.prete)
    return std::unexpected(RefusDImpression{409, "DELIVERY-PRINTER-NOT-READY", "l'imprimante n'est pas prete",
                                            {{"pannes", etat.pannes}}});
  // A simulated failure is an ordinary answer with success false, not a refusal, and it uses no
  // paper.
  if (etat.en_echec) return nlohmann::json{{"success", false}, {"error_message", "echec simule de l'impression"}};
  // A request is printed whole or refused whole. With capacity 100 and 98 printed, 3 copies are
  // refused with 2 left, while 2 copies pass and use up the paper.
  if (imprimees_ + copies > capacite_)
    return std::unexpected(RefusDImpression{409, "DELIVERY-PAPIER-INSUFFISANT", "pas assez de papier pour ces copies",
                                            {{"restants", capacite_ - imprimees_}}});
  imprimees_ += copies;
  return nlohmann::json{{"success", true}, {"copies", copies}, {"pannes", etat.pannes}};
}

nlohmann::json Livraison::compteur(const EtatDeLImprimante& imprimante) const {
  std::lock_guard verrou(mutex_);
  const auto etat = avec_le_papier(imprimante);
  return {{"remaining", capacite_ - imprimees_},
          {"capacity", capacite_},
          {"source", "printer"},
          {"imprimante_prete", etat.prete},
          {"pannes", etat.pannes},
          {"impression_si_panne", masquer_si_panne_ ? "masquer" : "imprimer"}};
}

// Call with mutex_ held, since it reads imprimees_. It changes its own copy of the state, so the
// caller's printer is left as it was.
EtatDeLImprimante Livraison::avec_le_papier(EtatDeLImprimante imprimante) const {
  if (imprimees_ < capacite_) return imprimante;
  imprimante.prete = false;
  // The printer may already report missing paper; the search keeps that fault from being listed
  // twice.
  if (std::ranges::find(imprimante.pannes, kPapierAbsent) == imprimante.pannes.end()) imprimante.pannes.emplace_back(kPapierAbsent);
  return imprimante;
}

int Livraison::imprimees() const {
  std::lock_guard verrou(mutex_);
  return imprimees_;
}

}  // namespace pelmorane::moteur_simule
