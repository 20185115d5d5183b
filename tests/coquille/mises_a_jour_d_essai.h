#pragma once
// A local HTTPS update server with a key and an authority made by the test, the settings
// that point the program's test build at them, the version 0.9.7 the tests publish there,
// and an installer that records how it was started.
#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "borne_sous_xvfb.h"
#include "cles_minisign.h"
#include "outils.h"
#include "serveur_de_mises_a_jour.h"

namespace pelmorane::test {

inline constexpr const char* kVerification = "/api/v1/versions/pelmorane/check";
inline constexpr const char* kPaquet = "/paquets/Pelmorane_0.9.7.paquet";

class MisesAJourDEssai {
 protected:
  void preparer(Borne& borne) {
    borne.utiliser_le_programme(PELMORANE_PROGRAMME_D_ESSAI);
    borne.ajouter("PELMORANE_ESSAI_MAJ_ADRESSE=" + serveur_.adresse() + kVerification +
                  "?current_version={{current_version}}");
    borne.ajouter("PELMORANE_ESSAI_MAJ_CLE=" + cle_.en_base64());
    borne.ajouter("PELMORANE_ESSAI_MAJ_AUTORITE=" + autorite_.certificat_de_l_autorite().string());
    borne.ajouter("TMPDIR=" + (dossier_ / "tmp").string());
    std::filesystem::create_directories(dossier_ / "tmp");
  }

  // Where the installer below writes its record; there only once it ran.
  std::filesystem::path releve() const { return dossier_ / "releve"; }

  // The installer: a script that writes its arguments and its folder, then renames the record.
  std::string installeur() const {
    const auto chemin = releve().string();
    return "#!/bin/sh\n{ for a in \"$@\"; do printf 'argument=%s\\n' \"$a\"; done; printf 'dossier=%s\\n' \"$(pwd)\"; }"
           " > '" + chemin + ".tmp' && mv '" + chemin + ".tmp' '" + chemin + "'\n";
  }

  // Publishes version 0.9.7: `servi` at kPaquet, with the signature of the file `signe` as it
  // stands (its name goes into the signature's trusted comment).
  void publier_signe(Route servi, const std::filesystem::path& signe, bool obligatoire) {
    const nlohmann::json reponse{{"version", "0.9.7"},
                                 {"notes", "Nouvelle version"},
                                 {"pub_date", "2026-12-01T10:00:00Z"},
                                 {"url", serveur_.adresse() + kPaquet},
                                 {"signature", cle_.signer_en_base64(signe)},
                                 {"is_mandatory", obligatoire}};
    serveur_.definir(kVerification, Route{200, reponse.dump()});
    serveur_.definir(kPaquet, std::move(servi));
  }
  // The same, signed as `authentique` under the package's own name: the package as published,
  // which differs from the one served when that was changed on the way.
  void publier(Route servi, const std::string& authentique, bool obligatoire) {
    const auto signe = dossier_ / "Pelmorane_0.9.7.paquet";
    ecrire_le_fichier(signe, authentique);
    publier_signe(std::move(servi), signe, obligatoire);
  }

  std::size_t requetes_du_serveur(const std::string& chemin) const {
    std::size_t n = 0;
    for (const auto& requete : serveur_.requetes())
      if (requete.starts_with("GET " + chemin)) ++n;
    return n;
  }

  DossierTemporaire dossier_;
  CleMinisign cle_{dossier_ / "cles"};
  AutoriteDEssai autorite_{dossier_ / "tls"};
  ServeurDeMisesAJour serveur_{&autorite_};
};

// A test of its own screen: a kiosk of the test build on it, pointed at the update server.
class EssaiDeMiseAJour : public ::testing::Test, protected MisesAJourDEssai {
 protected:
  void SetUp() override {
    if (ecran_.affichage().empty()) OUTIL_MANQUANT("Xvfb n'a pas démarré");
  }

  std::unique_ptr<Borne> nouvelle_borne() {
    auto borne = std::make_unique<Borne>(ecran_);
    preparer(*borne);
    return borne;
  }
  std::unique_ptr<Borne> lancer() {
    auto borne = nouvelle_borne();
    borne->lancer();
    return borne;
  }

  EcranVirtuel ecran_;
};

}  // namespace pelmorane::test
