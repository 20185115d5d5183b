/*
 * Answers page requests for local files out of a list of opened folders. The list is one
 * PorteeDesAssets kept in the application's state, filled from the configuration at construction
 * and later through ouvrir_la_portee_des_assets, and read under its mutex. A request meets the
 * protocol switch first, then the origin check, then servir_un_asset_local, which decodes the
 * address, resolves the path, compares it with the folders, opens it and compares once more. A
 * refusal is a bare status without a file, and the facility logs those that concern the origin or
 * the scope.
 */
#include "vantor/facilites/asset.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "commun/dossier_a_venir.h"
#include "services/backoffice/type_mime.h"
#include "plateforme/journal.h"
#include "vantor/acces.h"
#include "vantor/facilites/portee_des_fichiers.h"
#include "vantor/origine.h"

namespace vantor::facilites {

namespace {

constexpr const char* kModule = "vantor";

// Gives 0 to 15, or -1 for any other character; the decoder relies on the negative value to refuse
// a malformed escape.
int chiffre_hexadecimal(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// realpath needs the whole path to exist, so a missing file, an unreadable folder or a loop of
// links all come back as no value.
std::optional<std::filesystem::path> reel(const std::string& chemin) {
  char tampon[PATH_MAX];
  if (::realpath(chemin.c_str(), tampon) == nullptr) return std::nullopt;
  return std::filesystem::path(tampon);
}

ReponseDeProtocole statut(int code) {
  ReponseDeProtocole reponse;
  reponse.statut = code;
  reponse.type = "text/plain";
  return reponse;
}

}  // namespace

pelmorane::Statut PorteeDesAssets::ouvrir(const std::filesystem::path& dossier) {
  // Resolved before the lock is taken, so that disk access does not hold up requests that are
  // reading the list.
  auto resolu = pelmorane::chemin_reel_du_dossier_a_venir(dossier);
  if (!resolu) return pelmorane::echec("le dossier " + dossier.string() + " ne peut pas être ouvert aux pages : " + resolu.error());
  std::lock_guard verrou(mutex_);
  // The comparison is between resolved paths, so two spellings of one folder give a single entry.
  if (std::find(dossiers_.begin(), dossiers_.end(), *resolu) == dossiers_.end()) dossiers_.push_back(std::move(*resolu));
  return {};
}

std::vector<std::filesystem::path> PorteeDesAssets::dossiers() const {
  std::lock_guard verrou(mutex_);
  // A copy, because the lock ends with this call and another thread may then add a folder.
  return dossiers_;
}

bool PorteeDesAssets::contient(const std::filesystem::path& chemin) const {
  std::lock_guard verrou(mutex_);
  return std::any_of(dossiers_.begin(), dossiers_.end(),
                     [&](const std::filesystem::path& dossier) { return est_dans_le_dossier(chemin, dossier); });
}

std::optional<std::string> chemin_de_l_adresse_d_asset(std::string_view adresse) {
  const auto schema = adresse.find("://");
  if (schema == std::string_view::npos) return std::nullopt;
  auto reste = adresse.substr(schema + 3);
  const auto barre = reste.find('/');
  if (barre == std::string_view::npos) return std::nullopt;
  reste = reste.substr(barre + 1);
  // npos is the largest value, so the minimum is the first mark present, or the whole rest when
  // there is none. The cut comes before decoding: an encoded "%3F" stays part of the file name.
  reste = reste.substr(0, std::min(reste.find('?'), reste.find('#')));
  std::string chemin;
  chemin.reserve(reste.size());
  for (std::size_t i = 0; i < reste.size(); ++i) {
    if (reste[i] != '%') {
      chemin += reste[i];
      continue;
    }
    // Two characters must follow the "%": for "%4" the size is 2 and i + 2 is 2, so it is refused.
    if (i + 2 >= reste.size()) return std::nullopt;
    const int fort = chiffre_hexadecimal(reste[i + 1]), faible = chiffre_hexadecimal(reste[i + 2]);
    if (fort < 0 || faible < 0) return std::nullopt;
    const char octet = static_cast<char>(fort * 16 + faible);
    // A NUL would end the string early in the C calls, and the path opened would not be the one
    // decoded.
    if (octet == '\0') return std::nullopt;
    chemin += octet;
    // Steps over both digits, so the output is never decoded twice: "%2541" gives "%41", not "A".
    i += 2;
  }
  return chemin;
}

ReponseDeProtocole servir_un_asset_local(const PorteeDesAssets& portee, std::string_view adresse) {
  const auto chemin = chemin_de_l_adresse_d_asset(adresse);
  // A relative path would be resolved against the process's working folder, so it is refused here.
  if (!chemin || chemin->empty() || chemin->front() != '/') return statut(400);
  // Resolved before anything is opened: a path outside the scope is never even opened
  // (a pipe or a device there could block or act on opening).
  const auto resolu = reel(*chemin);
  // With nothing to resolve, the scope is judged on the written path. Outside the folders a
  // missing file gets 403, as an existing one does, so the status does not tell the page which it
  // was.
  if (!resolu) return statut(portee.contient(std::filesystem::path(*chemin).lexically_normal()) ? 404 : 403);
  if (!portee.contient(*resolu)) return statut(403);
  // O_NONBLOCK keeps the call from waiting on a pipe, O_NOFOLLOW refuses a link as the last
  // component, and O_CLOEXEC keeps the descriptor out of programs started later.
  const int descripteur = ::open(resolu->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (descripteur < 0) return statut(errno == ENOENT ? 404 : 403);
  auto fichier = std::make_shared<FichierServi>(descripteur);
  struct stat etat {};
  // Asked of the descriptor rather than the path, so it describes what was really opened; folders,
  // pipes and devices end here.
  if (::fstat(descripteur, &etat) != 0 || !S_ISREG(etat.st_mode)) return statut(404);
  // Checked again on what was opened: a link swapped in between is caught here.
  const auto ouvert = reel("/proc/self/fd/" + std::to_string(descripteur));
  if (!ouvert || !portee.contient(*ouvert)) return statut(403);
  ReponseDeProtocole reponse;
  reponse.statut = 200;
  // The type follows the resolved name: a link "a" to "b.png" is typed by "b.png".
  reponse.type = std::string(pelmorane::backoffice::type_mime(resolu->filename().string()));
  reponse.fichier = std::move(fichier);
  return reponse;
}

PorteeDesAssets& portee_des_assets(Application& application) {
  // The scope is made at first need, so the configuration, a request or a later widening may each
  // come first and all share the same object.
  if (auto* portee = application.essayer_l_etat<PorteeDesAssets>()) return *portee;
  (void)application.gerer(std::make_shared<PorteeDesAssets>());
  return application.etat<PorteeDesAssets>();
}

pelmorane::Statut ouvrir_la_portee_des_assets(Application& application, const std::filesystem::path& dossier) {
  if (!application.contexte().protocole_des_assets_actif)
    return pelmorane::echec("le protocole asset n'est pas activé dans la configuration");
  return portee_des_assets(application).ouvrir(dossier);
}

Facilite asset(std::vector<std::string> portee_initiale) {
  Facilite facilite;
  facilite.nom = "asset";
  facilite.schema = std::string(kSchemaDesAssets);
  facilite.a_la_construction = [portee_initiale = std::move(portee_initiale)](Application& application) -> pelmorane::Statut {
    auto& portee = portee_des_assets(application);
    // A folder that cannot be opened is logged and skipped; the others still count and
    // construction succeeds.
    for (const auto& dossier : portee_initiale)
      if (auto ouvert = portee.ouvrir(dossier); !ouvert)
        pelmorane::journal::avertissement(kModule, "portée asset de la configuration ignorée : " + ouvert.error());
    return {};
  };
  facilite.servir = [](Application& application, const RequeteDeProtocole& requete) {
    if (!application.contexte().protocole_des_assets_actif) return statut(403);
    // The engine's media are for the program's own pages: a page of any other origin
    // shown in a window of the program (or a window opened straight on an asset) gets
    // nothing, whatever the scope holds.
    if (!est_une_origine_du_programme(requete.initiateur, application.port_du_backoffice())) {
      const std::string origine = requete.initiateur.empty() ? "sans origine" : requete.initiateur;
      application.journaliser_un_refus("l'origine " + origine, "asset refusé à l'origine " + origine + " : " +
                                                                   requete.adresse);
      return statut(403);
    }
    auto reponse = servir_un_asset_local(portee_des_assets(application), requete.adresse);
    // Only 403 is logged here: a missing file or an unreadable address is answered without a log
    // entry.
    if (reponse.statut == 403)
      application.journaliser_un_refus("l'origine " + requete.initiateur,
                                       "asset refusé hors de la portée : " + requete.adresse);
    return reponse;
  };
  return facilite;
}

}  // namespace vantor::facilites
