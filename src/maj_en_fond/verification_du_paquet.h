#pragma once
// The last step before a kept package is installed: no package is installed on the
// strength of the check made when it was downloaded. Its file is read back, deleted, and
// its bytes checked against the minisign signature published with the update, under the
// updater public key of the built-in configuration.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "commun/minisign.h"
#include "commun/mise_a_jour.h"
#include "maj_en_fond/paquet_garde.h"
#include "plateforme/resultat.h"

namespace pelmorane::maj_en_fond {

// The updater public key: "updater" → "pubkey" among the facilities' settings (the
// configuration's "plugins"), or the empty text when any of it is missing or not text.
std::string cle_publique_de_la_maj(const nlohmann::json& reglages_des_facilites);

// True only when the data carries a valid minisign signature by that key, whose trusted
// comment names no other version than `version` (mise_a_jour.h); both texts in the
// configuration's form (Base64 of the whole file). Logs nothing.
bool verifier_la_signature(minisign::Octets donnees, std::string_view signature, std::string_view cle,
                           std::string_view version);
// The same check, with the reason of a refusal.
Statut diagnostiquer_la_signature(minisign::Octets donnees, std::string_view signature, std::string_view cle,
                                  std::string_view version);

// The whole file, read at once; the error is the system's description of the failure.
Resultat<std::vector<std::uint8_t>> lire_le_fichier_du_paquet(const std::filesystem::path& chemin);

struct PaquetVerifie {
  mise_a_jour::DescriptionDeMiseAJour description;
  std::vector<std::uint8_t> octets;
};

// Takes the kept package of version `version_attendue` out of the state, reads its file
// whole, deletes it, and answers its description with the bytes once they match its
// signature. Errors: "etat illisible", "aucune mise a jour telechargee", "autre version"
// (the package stays kept), "fichier telecharge illisible (<error>)", "signature refusee".
Resultat<PaquetVerifie> verifier_le_paquet(const MiseAJourEnFond& etat, std::string_view cle,
                                           std::string_view version_attendue);

}  // namespace pelmorane::maj_en_fond
