#pragma once
// A local HTTPS update server with a key and an authority made by the test, and the settings
// that point the program's test build at them.
#include <filesystem>
#include <string>

#include "borne_sous_xvfb.h"
#include "cles_minisign.h"
#include "serveur_de_mises_a_jour.h"

namespace pelmorane::test {

inline constexpr const char* kVerification = "/api/v1/versions/pelmorane/check";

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

  DossierTemporaire dossier_;
  CleMinisign cle_{dossier_ / "cles"};
  AutoriteDEssai autorite_{dossier_ / "tls"};
  ServeurDeMisesAJour serveur_{&autorite_};
};

}  // namespace pelmorane::test
