#pragma once
// An event emitter that keeps what it was asked to emit, and runs an optional listener on
// the emitting thread as the window layer does.
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "commun/evenements.h"

namespace pelmorane::test {

class EmetteurEnregistreur : public EmetteurDEvenements {
 public:
  struct Emission {
    std::string nom;
    nlohmann::ordered_json charge;
  };

  Statut emettre(std::string_view nom, const nlohmann::ordered_json& charge) override {
    std::function<void()> auditeur;
    {
      std::lock_guard verrou(mutex_);
      emissions_.push_back({std::string(nom), charge});
      auditeur = auditeur_;
      if (!erreur_.empty()) return echec(erreur_);
    }
    if (auditeur) auditeur();
    return {};
  }

  std::vector<Emission> emissions() const {
    std::lock_guard verrou(mutex_);
    return emissions_;
  }
  // The payloads' "state" values, in order.
  std::vector<std::string> etats() const {
    std::lock_guard verrou(mutex_);
    std::vector<std::string> etats;
    for (const auto& e : emissions_) etats.push_back(e.charge.value("state", ""));
    return etats;
  }
  std::optional<nlohmann::ordered_json> derniere() const {
    std::lock_guard verrou(mutex_);
    if (emissions_.empty()) return std::nullopt;
    return emissions_.back().charge;
  }
  void echouer_avec(std::string erreur) {
    std::lock_guard verrou(mutex_);
    erreur_ = std::move(erreur);
  }
  void ecouter(std::function<void()> auditeur) {
    std::lock_guard verrou(mutex_);
    auditeur_ = std::move(auditeur);
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Emission> emissions_;
  std::string erreur_;
  std::function<void()> auditeur_;
};

}  // namespace pelmorane::test
