#pragma once
// The update facility played for the background update's tests.
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commun/mise_a_jour.h"

namespace pelmorane::test {

namespace mj = mise_a_jour;
using namespace std::chrono_literals;

inline mj::DescriptionDeMiseAJour description(const std::string& version) {
  mj::DescriptionDeMiseAJour d;
  d.version = version;
  d.version_courante = "0.9.6";
  d.adresse = "http://127.0.0.1:1/p";
  d.signature = "c2ln";
  return d;
}

// The facility played: the check answers what `offerte` says; a download "transfers" for
// `duree_du_transfert`, asking the stop callback as a real transfer would at each resumption.
class ServiceDeMajScripte : public mj::ServiceDeMiseAJour {
 public:
  std::optional<mj::ResultatDeMiseAJour<std::optional<mj::DescriptionDeMiseAJour>>> offerte;
  std::string contenu = "octets du paquet";
  std::chrono::milliseconds duree_du_transfert{0};
  std::atomic<int> verifications{0}, telechargements{0};
  std::optional<std::chrono::milliseconds> delai_recu;

  mj::ResultatDeMiseAJour<std::optional<mj::DescriptionDeMiseAJour>> verifier(std::chrono::seconds) override {
    ++verifications;
    if (!offerte) return std::unexpected(mj::ErreurDeMiseAJour{mj::ErreurDeMiseAJour::Genre::Echec, "muet"});
    return *offerte;
  }
  mj::ResultatDeMiseAJour<std::vector<std::uint8_t>> telecharger(const mj::DescriptionDeMiseAJour& d, mj::Progression,
                                                                 mj::DemandeDArret arret) override {
    ++telechargements;
    delai_recu = d.delai_de_telechargement;
    const auto fin = std::chrono::steady_clock::now() + duree_du_transfert;
    do {
      if (arret && arret()) return std::unexpected(mj::ErreurDeMiseAJour{mj::ErreurDeMiseAJour::Genre::Arret, "arret"});
      std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < fin);
    return std::vector<std::uint8_t>(contenu.begin(), contenu.end());
  }
  // What the install step was given; it fails with "installeur absent" unless told otherwise.
  std::vector<std::pair<std::string, std::string>> installations;
  bool installation_reussie = false;
  mj::ResultatDeMiseAJour<void> installer(const mj::DescriptionDeMiseAJour& d, std::span<const std::uint8_t> o) override {
    installations.emplace_back(d.version, std::string(o.begin(), o.end()));
    if (installation_reussie) return {};
    return std::unexpected(mj::ErreurDeMiseAJour{mj::ErreurDeMiseAJour::Genre::Echec, "installeur absent"});
  }
  nlohmann::json reglages_des_facilites() const override { return nlohmann::json::object(); }
};

}  // namespace pelmorane::test
