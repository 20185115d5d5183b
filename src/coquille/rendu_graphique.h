#pragma once
// Simplified rendering: some kiosk PCs draw the pages badly with GPU compositing. The
// operators switch it off from the back-office; the setting file `rendu_simplifie.txt`
// counts from the next start, when the program adds "--disable-gpu-compositing" to the web
// view's extra browser arguments before any web view exists, and takes it out again only
// when it had added it itself (marked in `PELMORANE_RENDU_SIMPLIFIE_AJOUTE`, which a
// restarted program inherits). Also: the kiosk window's opening, which waits a little for
// the previous process's web view to let go of the web profile.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "plateforme/horloge.h"
#include "plateforme/resultat.h"

namespace pelmorane::rendu_graphique {

inline constexpr const char* kFichierDuReglage = "rendu_simplifie.txt";
inline constexpr const char* kArgumentDuRenduSimplifie = "--disable-gpu-compositing";
inline constexpr const char* kVariableDesArguments = "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS";
inline constexpr const char* kVariableDeLAjout = "PELMORANE_RENDU_SIMPLIFIE_AJOUTE";
// What the window layer's error carries while the previous process holds the web profile.
inline constexpr std::string_view kCodeDuProfilEncoreTenu = "8007139F";
inline constexpr std::chrono::milliseconds kIntervalleDesEssais{300};
inline constexpr std::chrono::seconds kLimiteDesEssais{5};

// On only for "oui" in any ASCII case, after leading byte-order marks and surrounding white
// space; anything else, or bytes that are not UTF-8, is off.
bool lire_le_contenu_du_reglage(std::string_view contenu);
// The setting in `<dossier>/rendu_simplifie.txt`; a missing or unreadable file is off.
bool lire_le_reglage_du_rendu(const std::filesystem::path& dossier_de_donnees);

// What the start-up step makes of the environment. `arguments`: the browser arguments
// (none: the variable is absent); `marque`: the program's own addition is marked.
struct DecisionDuRendu {
  std::optional<std::string> arguments;
  bool marque = false;
  bool operator==(const DecisionDuRendu&) const = default;
};
// `arguments`: the variable's value, none when absent (or not valid UTF-8); `ajoute`: the
// mark reads exactly "1".
DecisionDuRendu decider_le_rendu(bool actif, const std::optional<std::string>& arguments, bool ajoute);

// What the start-up step did, kept once per process.
struct RenduAuLancement {
  std::optional<std::string> arguments_du_navigateur;
  bool actif = false;
};

// The start-up step on this process's environment, with the setting of `dossier_de_donnees`;
// gives what it applied and keeps it unless a value is kept already. Ends the program when
// the environment cannot be changed.
RenduAuLancement appliquer_le_rendu_simplifie(const std::filesystem::path& dossier_de_donnees);
// The value kept at start-up; none before the step ran.
std::optional<RenduAuLancement> rendu_au_lancement();
// Logs, once logging exists, what the start-up step applied (only when it was on).
void rapporter_le_rendu_simplifie();

// Command `lire_le_rendu_simplifie`: {"actif": the setting now, "actif_au_lancement": ...}.
nlohmann::ordered_json lire_le_rendu_simplifie(const std::filesystem::path& dossier_de_donnees);
// Command `ecrire_le_rendu_simplifie`: writes "oui" or "non" through a temporary file and a
// rename, then answers as `lire_le_rendu_simplifie`; the system's error text on failure.
Resultat<nlohmann::ordered_json> ecrire_le_reglage_du_rendu(const std::filesystem::path& dossier_de_donnees,
                                                            bool actif);

// Opens the kiosk window through `essai`, trying again every 300 ms for at most 5 s while
// its error carries "8007139F" (any case); any other error comes back at once.
Statut ouvrir_avec_nouveaux_essais(const std::function<Statut()>& essai,
                                   plateforme::Horloge& horloge = plateforme::horloge_systeme());

}  // namespace pelmorane::rendu_graphique
