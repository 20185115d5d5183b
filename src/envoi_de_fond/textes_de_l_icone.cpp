/*
 * Builds the icon's texts from a language flag and an optional upload state; the tooltip wraps the
 * status text, so the two change together.
 */
#include "envoi_de_fond/textes_de_l_icone.h"

namespace pelmorane::envoi_de_fond {

bool textes_en_anglais(const std::optional<std::string>& langue_de_l_interface) {
  // The match is exact, so "fr-CA" gives English; an empty optional compares unequal to "fr" and
  // gives English as well.
  return langue_de_l_interface != "fr";
}

std::string texte_de_l_etat_d_envoi(bool anglais, const std::optional<EtatDeLEnvoi>& etat) {
  if (!etat) return anglais ? "Preparing to send the photos\u2026" : "Pr\u00e9paration de l'envoi des photos\u2026";
  if (etat->photos_a_envoyer == 1) return anglais ? "1 session to send" : "1 session \u00e0 envoyer";
  if (etat->photos_a_envoyer >= 2)
    return std::to_string(etat->photos_a_envoyer) + (anglais ? " sessions to send" : " sessions \u00e0 envoyer");
  // Reached with no session left: 0 sessions and 3 intentions give the e-mail text, while 2
  // sessions and 3 intentions give "2 sessions to send".
  if (etat->intentions_a_deposer != 0) return anglais ? "Sending guest e-mails" : "Envoi des e-mails des invit\u00e9s";
  return anglais ? "Sending" : "Envoi en cours";
}

std::string infobulle_de_l_envoi(bool anglais, const std::optional<EtatDeLEnvoi>& etat) {
  return "Pelmorane \u2014 " + texte_de_l_etat_d_envoi(anglais, etat);
}

std::string texte_de_l_arret_de_l_envoi(bool anglais) { return anglais ? "Stop sending" : "Arr\u00eater l'envoi"; }

}  // namespace pelmorane::envoi_de_fond
