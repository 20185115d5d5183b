#include "backend/donnees.h"

#include <cstdlib>

#include "commun/utf8.h"

namespace pelmorane::backend {

namespace {

// A variable counts as set when it exists, is valid text and is not blank; its value is
// then used as it stands, untrimmed.
std::optional<std::string> variable(const char* nom) {
  const char* valeur = std::getenv(nom);
  if (valeur == nullptr || !utf8::est_valide(valeur)) return std::nullopt;
  return std::string(valeur);
}

bool renseignee(const std::optional<std::string>& valeur) {
  return valeur && !utf8::rogner(*valeur).empty();
}

// The per-user local application-data folder of this desktop: LOCALAPPDATA when given (as
// on the target), else the XDG data home.
std::optional<std::string> dossier_local_du_systeme() {
  if (auto local = variable("LOCALAPPDATA"); renseignee(local)) return local;
  if (auto xdg = variable("XDG_DATA_HOME"); renseignee(xdg) && xdg->starts_with('/')) return xdg;
  if (auto maison = variable("HOME"); renseignee(maison)) return (std::filesystem::path(*maison) / ".local" / "share").string();
  return std::nullopt;
}

}  // namespace

std::filesystem::path chemin_du_dossier_de_donnees(const std::optional<std::string>& localappdata,
                                                   const std::optional<std::string>& userprofile) {
  if (renseignee(localappdata)) return std::filesystem::path(*localappdata) / kIdentifiantDeLApplication;
  if (renseignee(userprofile)) {
    return std::filesystem::path(*userprofile) / "AppData" / "Local" / kIdentifiantDeLApplication;
  }
  return std::filesystem::path(kIdentifiantDeLApplication);
}

// One rule for the runs with and without the window layer, so that a marker is never
// written in one folder and read in another.
std::filesystem::path dossier_de_donnees() {
  return chemin_du_dossier_de_donnees(dossier_local_du_systeme(), variable("USERPROFILE"));
}

std::filesystem::path dossier_local_de_l_application() { return dossier_de_donnees(); }

std::filesystem::path dossier_des_datas(const std::filesystem::path& dossier) { return dossier / "datas" / "pelmorane"; }

std::filesystem::path fichier_du_verrou_du_moteur(const std::filesystem::path& dossier) {
  return dossier_des_datas(dossier) / "moteur.verrou";
}

}  // namespace pelmorane::backend
