/*
 * Says where the upload queue's file lies, and finds out whether anything is left to send by
 * asking the running engine, not by reading that file.
 */
#include "envoi_de_fond/file_d_envoi.h"

#include <chrono>

#include "backend/donnees.h"
#include "envoi_de_fond/etat_de_l_envoi.h"

namespace pelmorane::envoi_de_fond {

std::filesystem::path chemin_de_la_file_d_envoi(const std::filesystem::path& dossier_de_donnees) {
  return backend::dossier_des_datas(dossier_de_donnees) / "envoi" / "a_envoyer.json";
}

bool file_d_envoi_vide_maintenant(const backend::AdresseDuMoteur& adresse) {
  const auto etat = lire_l_etat_de_l_envoi(std::chrono::seconds(2), adresse);
  // No answer counts as not empty, so a silent engine never passes for a finished upload.
  return etat && etat->photos_a_envoyer == 0 && etat->intentions_a_deposer == 0 &&
         etat->fichiers_a_envoyer.value_or(0) == 0;
}

}  // namespace pelmorane::envoi_de_fond
