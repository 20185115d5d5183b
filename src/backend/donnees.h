#pragma once
// Where the program keeps its data, the engine's lock file in it, and the signal of a
// named event that another instance of the program waits on.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "plateforme/horloge.h"

namespace pelmorane::backend {

inline constexpr const char* kIdentifiantDeLApplication = "com.pelmorane.desktop";

// Pure rule: LOCALAPPDATA (when not blank) + identifier, else USERPROFILE (when not blank)
// + AppData/Local + identifier, else the identifier alone (relative).
std::filesystem::path chemin_du_dossier_de_donnees(const std::optional<std::string>& localappdata,
                                                   const std::optional<std::string>& userprofile);

// The rule applied to the process environment.
std::filesystem::path dossier_de_donnees();

// The data folder of a run in which the window layer exists: LOCALAPPDATA when set, else
// XDG_DATA_HOME, else HOME/.local/share, then the identifier; `dossier_de_donnees` when
// none of them is usable.
std::filesystem::path dossier_local_de_l_application();

// <data folder>/datas/pelmorane
std::filesystem::path dossier_des_datas(const std::filesystem::path& dossier_de_donnees);
// <data folder>/datas/pelmorane/moteur.verrou
std::filesystem::path fichier_du_verrou_du_moteur(const std::filesystem::path& dossier_de_donnees);

// True only when another holder locks the file's first byte.
bool est_verrouille(const std::filesystem::path& fichier);

bool attendre_que_le_fichier_se_libere(const std::filesystem::path& fichier, std::chrono::nanoseconds limite,
                                       std::chrono::nanoseconds intervalle,
                                       plateforme::Horloge& horloge = plateforme::horloge_systeme());

// Waits at most 15 s for the engine lock to be free; logs a warning when it is not.
void attendre_le_verrou_du_moteur(const std::filesystem::path& dossier_de_donnees,
                                  plateforme::Horloge& horloge = plateforme::horloge_systeme());

// Sets an existing named event; false when nobody created it.
bool signaler_evenement(const std::string& nom);

}  // namespace pelmorane::backend
