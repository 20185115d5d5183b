#pragma once
// The installer's answer to the position question: the installer may leave "oui" or "non"
// in `localisation_installeur.txt` in the data folder. The shell writes it once into the
// engine's preference `localisation_de_la_borne`, only while that preference is unset (a
// choice made later on the kiosk's own screen is never overwritten), then erases the file.
// Called by the position planner before each pass it was asked for.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "backend/requete_locale.h"

namespace pelmorane::localisation_installeur {

inline constexpr const char* kNomDuFichier = "localisation_installeur.txt";

enum class ReponseDeLInstalleur { Autoriser, Refuser, Absente, FichierIllisible, ContenuIllisible };

// <data folder>/localisation_installeur.txt
std::filesystem::path chemin_de_la_reponse_de_l_installeur(const std::filesystem::path& dossier_de_donnees);

// Leading byte-order marks skipped, white space trimmed, ASCII letters folded: exactly
// "oui" or "non"; anything else, or bytes that are not UTF-8, is unreadable content.
ReponseDeLInstalleur classer_la_reponse(std::string_view contenu);

ReponseDeLInstalleur lire_la_reponse_de_l_installeur(const std::filesystem::path& fichier);

// Removes the file; a missing file is no failure, any other failure is logged.
void effacer_la_reponse_de_l_installeur(const std::filesystem::path& fichier);

// `jeton_du_lanceur`: the token of the engine this program started, none for an adopted or
// development engine (then nothing is sent and the file waits). Only its presence counts:
// the preference write goes without it. Never throws; the file stays on any failure.
void appliquer_la_reponse_de_l_installeur(const std::filesystem::path& dossier_de_donnees,
                                          const std::optional<std::string>& jeton_du_lanceur,
                                          const backend::AdresseDuMoteur& moteur = backend::kAdresseDuMoteur);

}  // namespace pelmorane::localisation_installeur
