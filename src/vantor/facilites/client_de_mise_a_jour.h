#pragma once
// The update facility's work, apart from the pages: the check against the configured
// endpoints, the download checked against the update's minisign signature before any byte
// is handed over, and the install (verified again, then the installer started detached and
// the program ended).
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "commun/mise_a_jour.h"
#include "vantor/contexte.h"

namespace vantor::facilites {

struct ReglagesDuClient {
  ReglagesDeMiseAJour reglages;
  // The running version, sent as "{{current_version}}".
  std::string version_courante;
  // The certificate authority to trust instead of the system's (test builds only).
  std::optional<std::filesystem::path> autorite;
  // The application's data folder, where installers are written; none: the system's
  // temporary folder.
  std::optional<std::filesystem::path> dossier_de_donnees;
  // Ends the program once the installer runs; it may not come back (see `installer`).
  std::function<void()> terminer;
};

// A check's answer is small: a longer one is refused.
inline constexpr std::size_t kTailleMaximaleDeLaVerification = 1024 * 1024;
// A package larger than this is refused, announced or as it arrives (mise_a_jour.h).
using pelmorane::mise_a_jour::kTailleMaximaleDuPaquet;
// A download's limit when neither the caller nor the check gave one.
inline constexpr std::chrono::milliseconds kDelaiDeTelechargementParDefaut{15 * 60 * 1000};

class ClientDeMiseAJour : public pelmorane::mise_a_jour::ServiceDeMiseAJour {
 public:
  explicit ClientDeMiseAJour(ReglagesDuClient reglages) : reglages_(std::move(reglages)) {}

  // The configured endpoints in order, the first answer that reads kept; the update's
  // download limit is the check's own limit.
  pelmorane::mise_a_jour::ResultatDeMiseAJour<std::optional<pelmorane::mise_a_jour::DescriptionDeMiseAJour>>
  verifier_en(std::chrono::milliseconds delai);
  pelmorane::mise_a_jour::ResultatDeMiseAJour<std::optional<pelmorane::mise_a_jour::DescriptionDeMiseAJour>> verifier(
      std::chrono::seconds delai) override {
    return verifier_en(delai);
  }

  pelmorane::mise_a_jour::ResultatDeMiseAJour<std::vector<std::uint8_t>> telecharger(
      const pelmorane::mise_a_jour::DescriptionDeMiseAJour& description,
      pelmorane::mise_a_jour::Progression progression, pelmorane::mise_a_jour::DemandeDArret arret) override;

  // Verifies the bytes again, writes the installer to a private folder, starts it with the
  // install mode's flags and ends the program through `terminer`: from the main thread the
  // call then comes back (the end follows as soon as the event loop runs), from another
  // thread it never does. It comes back with an error when nothing was started.
  pelmorane::mise_a_jour::ResultatDeMiseAJour<void> installer(
      const pelmorane::mise_a_jour::DescriptionDeMiseAJour& description, std::span<const std::uint8_t> octets) override;

  nlohmann::json reglages_des_facilites() const override;

  const ReglagesDuClient& reglages() const { return reglages_; }

 private:
  ReglagesDuClient reglages_;
};

}  // namespace vantor::facilites
