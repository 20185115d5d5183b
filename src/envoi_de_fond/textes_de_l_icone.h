#pragma once
// The words of the background upload's tray icon: its ids, its status line and tooltip,
// French or English, chosen once from the user's interface language.
#include <optional>
#include <string>
#include <string_view>

#include "envoi_de_fond/etat_de_l_envoi.h"

namespace pelmorane::envoi_de_fond {

inline constexpr std::string_view kIdDeLIconeDEnvoi = "envoi-de-fond";
inline constexpr std::string_view kIdDeLaLigneDEtat = "etat-de-l-envoi";
inline constexpr std::string_view kIdDeLArretDeLEnvoi = "arreter-l-envoi";

// French only for a French interface; anything else, or nothing known, gives English.
bool textes_en_anglais(const std::optional<std::string>& langue_de_l_interface);

// The status for a state, or the preparing text before the first state. Sessions come
// before e-mails; no other count changes the text.
std::string texte_de_l_etat_d_envoi(bool anglais, const std::optional<EtatDeLEnvoi>& etat);
std::string infobulle_de_l_envoi(bool anglais, const std::optional<EtatDeLEnvoi>& etat);
std::string texte_de_l_arret_de_l_envoi(bool anglais);

}  // namespace pelmorane::envoi_de_fond
