#pragma once
// The media scope: asks the engine where its output folder is and opens the asset
// protocol on that folder and all below it, so that the kiosk page can play the guest
// videos the engine leaves there. Runs on a thread of its own each time, since it waits
// for the engine.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "backend/requete_locale.h"
#include "plateforme/resultat.h"

namespace pelmorane::media_scope {

// The framework's asset-protocol scope as far as this module needs it: allow a folder and
// everything below it. The error is the framework's refusal text.
using OuvrirLeDossier = std::function<Statut(const std::filesystem::path& dossier)>;

inline constexpr std::chrono::seconds kDelaiDuMoteur{3};

// The engine's output folder from its whole answer to GET /api/v1/system/storage: status
// 200 and a JSON object whose "path" is a text, trimmed, not empty.
std::optional<std::string> lire_le_dossier_de_sortie(std::string_view reponse);

// Only an absolute path of a folder that is not the root of a file system may be opened:
// a wrong answer must not open the whole disk to the pages. The folder may not exist yet
// (the engine makes it when it first writes a file there). Gives the folder's real path,
// which is what the asset handler compares requests with (`chemin_reel_du_dossier_a_venir`).
Resultat<std::filesystem::path> dossier_ouvrable(const std::filesystem::path& dossier);

// Asks the engine (3 s per step) and opens the folder; logs the outcome. Blocks for at
// most a few times 3 s.
void ouvrir_le_scope_media(const OuvrirLeDossier& ouvrir,
                           const backend::AdresseDuMoteur& moteur = backend::kAdresseDuMoteur);

// Runs `ouvrir_le_scope_media` on a new detached thread and returns at once. Error
// "failed to spawn thread" when the thread cannot be started (fatal for the caller).
Statut lancer_le_scope_media(OuvrirLeDossier ouvrir, backend::AdresseDuMoteur moteur = backend::kAdresseDuMoteur);

}  // namespace pelmorane::media_scope
