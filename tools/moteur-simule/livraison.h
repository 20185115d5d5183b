#pragma once
// What the simulated engine remembers of a guest's delivery: the chosen format, the gallery
// consent and the prints made, counted against the printer's capacity. One instance lives in
// the engine, behind one mutex.
//
// Printer faults come from the control file, read by the callers and handed in; the paper
// running out is the printer's own fault.
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace pelmorane::moteur_simule {

// A refused print: HTTP status, engine error code, French message, details.
struct RefusDImpression {
  unsigned statut;
  std::string code;
  std::string message;
  nlohmann::json details;
};

// The printer as the control file sets it for one request.
struct EtatDeLImprimante {
  bool prete = true;
  bool en_echec = false;  // answers 200 with "success": false
  std::vector<std::string> pannes;
};

// The fault of a printer whose paper is used up.
inline constexpr const char* kPapierAbsent = "papier_absent";

class Livraison {
 public:
  // `capacite`: the prints the printer can make (the scenario's); `masquer_si_panne`: the
  // event hides printing while the printer is not ready.
  Livraison(int capacite, bool masquer_si_panne);

  void choisir_le_format(std::string format);
  std::string format() const;
  void noter_le_consentement(bool consentement);
  std::optional<bool> consentement() const;

  std::expected<nlohmann::json, RefusDImpression> imprimer(int copies, const EtatDeLImprimante& imprimante);
  nlohmann::json compteur(const EtatDeLImprimante& imprimante) const;
  int imprimees() const;

 private:
  // The printer as the control file says, not ready once the paper is used up. Under mutex_.
  EtatDeLImprimante avec_le_papier(EtatDeLImprimante imprimante) const;

  const int capacite_;
  const bool masquer_si_panne_;
  mutable std::mutex mutex_;
  std::string format_;
  std::optional<bool> consentement_;
  int imprimees_ = 0;
};

}  // namespace pelmorane::moteur_simule
