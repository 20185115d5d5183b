#pragma once
// Markers: small files directly in the data folder through which runs that never meet (a
// normal run, the send-only run, the sign-of-life run, the start after an update) tell each
// other about work in progress. A marker carries its state by its presence and its age (the
// time since its modification); its content is a short text.
//
// They live apart from both the supervisor, which writes the upload-failed marker, and the
// background upload, which reads them all, so that neither depends on the other for them.
#include <chrono>
#include <filesystem>
#include <string_view>

#include "plateforme/horloge.h"

namespace pelmorane::envoi_de_fond {

// How a marker is named, what it holds, and when a decision counts it as young.
struct Marqueur {
  std::string_view fichier;  // directly in the data folder, no extension
  std::string_view contenu;  // written as is, without line end; empty: given by the writer
  std::string_view libelle;  // names it in the warnings of a failed write or removal
  std::chrono::seconds limite;  // young while its age is strictly below this
  bool futur_est_jeune;         // a modification time later than now counts as young
};

// An update is being installed or has just been.
inline constexpr Marqueur kMarqueurDeMiseAJour{"mise-a-jour-en-cours", "mise a jour en cours", "de mise a jour",
                                               std::chrono::seconds(1800), true};
// The engine in background mode failed: no background upload before an hour has passed.
inline constexpr Marqueur kMarqueurDEchecEnFond{"envoi-de-fond-en-echec", "envoi de fond en echec", "d'echec en fond",
                                                std::chrono::seconds(3600), true};
// Holds the version being installed at exit: that version, started within 600 s, closes.
inline constexpr Marqueur kMarqueurDeFermetureApresLaMiseAJour{"fermer-apres-la-mise-a-jour", "", "",
                                                               std::chrono::seconds(600), true};
// A sign-of-life run was about to start the engine at the file's time.
inline constexpr Marqueur kMarqueurDeSigneDeVie{"dernier-signe-de-vie", "signe de vie", "",
                                                std::chrono::seconds(240), false};

inline std::filesystem::path chemin_du_marqueur(const std::filesystem::path& dossier_de_donnees,
                                                const Marqueur& marqueur) {
  return dossier_de_donnees / marqueur.fichier;
}

// Creates `dossier` with its missing parents, then writes `contenu` to `chemin` (created or
// truncated). A failure of either step costs one warning naming the marker by `libelle`;
// the caller is never told.
void poser_un_marqueur(const std::filesystem::path& dossier, const std::filesystem::path& chemin,
                       std::string_view contenu, std::string_view libelle);

// Removes the marker. A missing file or folder is no failure; any other failure costs one
// warning naming the marker by `libelle`.
void retirer_un_marqueur(const std::filesystem::path& chemin, std::string_view libelle);

// Whether the marker at `chemin` is young by the rule of `marqueur` at `maintenant`. A
// missing file or unreadable metadata counts as not young.
bool marqueur_jeune(const std::filesystem::path& chemin, plateforme::InstantMural maintenant,
                    const Marqueur& marqueur);

// The update marker's rule: young below 1,800 s, or dated in the future.
bool marqueur_recent(const std::filesystem::path& chemin, plateforme::InstantMural maintenant);

void poser_le_marqueur_de_mise_a_jour(const std::filesystem::path& dossier_de_donnees);
void retirer_le_marqueur_de_mise_a_jour(const std::filesystem::path& dossier_de_donnees);

}  // namespace pelmorane::envoi_de_fond
