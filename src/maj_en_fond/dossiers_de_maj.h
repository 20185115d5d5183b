#pragma once
// The folders the background update trusts with packages: the data folder and its
// "mise-a-jour-telechargee". Another user who could write in either could plant a link or a
// file of his own where a package is written or read, so both must be real folders (not
// links) of the effective user, writable by neither group nor others. A refusal stops every
// update work of the process, with one warning.
#include <filesystem>

#include "maj_en_fond/paquet_garde.h"
#include "plateforme/resultat.h"

namespace pelmorane::maj_en_fond {

// The folder as it stands (its last component not followed): an error when it is not a
// folder, belongs to someone else or is open to others; a missing folder passes.
Statut controler_le_dossier(const std::filesystem::path& dossier);

// Creates the data folder with its parents and, under it, the package folder with mode 0700
// (an existing one is kept as it is, for the check to judge).
Statut creer_le_dossier_des_paquets(const std::filesystem::path& dossier_de_donnees);

// True when the data folder and the package folder pass the check and no earlier check of
// this process refused them. The first refusal is logged as a warning and remembered in the
// state; a broken state counts as a refusal, without a record.
bool dossiers_de_maj_surs(const MiseAJourEnFond& etat, const std::filesystem::path& dossier_de_donnees);

}  // namespace pelmorane::maj_en_fond
