#pragma once
// The start-up review of the packages earlier runs left in "mise-a-jour-telechargee": once
// per process, each well-formed package is adopted as this run's kept package, deleted, or
// left for a later start; everything else in the folder goes.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "commun/mise_a_jour.h"
#include "maj_en_fond/paquet_garde.h"

namespace pelmorane::maj_en_fond {

// "Pelmorane_<x.y.z>.paquet", each group one or more ASCII digits (leading zeros allowed):
// the version text, or none for any other name.
std::optional<std::string> version_du_candidat(std::string_view nom_de_fichier);

struct ContexteDeLExamen {
  MiseAJourEnFond etat;
  mise_a_jour::ServiceDeMiseAJour* service = nullptr;
  std::function<std::filesystem::path()> dossier_de_donnees = dossier_de_donnees_de_l_app;
  std::string version_courante;
  // The updater public key of the built-in configuration.
  std::string cle;
};

// Blocks until this process's review is over, whoever runs it; only the first caller reviews.
void reprendre_le_paquet_garde(const ContexteDeLExamen& contexte);

}  // namespace pelmorane::maj_en_fond
