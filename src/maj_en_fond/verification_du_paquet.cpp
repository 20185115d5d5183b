#include "maj_en_fond/verification_du_paquet.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "plateforme/journal.h"

namespace pelmorane::maj_en_fond {

namespace fs = std::filesystem;

namespace {

constexpr const char* kModule = "maj_en_fond";

std::string description_systeme(int erreur) { return std::system_category().message(erreur); }

}  // namespace

std::string cle_publique_de_la_maj(const nlohmann::json& reglages_des_facilites) {
  if (!reglages_des_facilites.is_object()) return {};
  const auto section = reglages_des_facilites.find("updater");
  if (section == reglages_des_facilites.end() || !section->is_object()) return {};
  const auto cle = section->find("pubkey");
  if (cle == section->end() || !cle->is_string()) return {};
  return cle->get<std::string>();
}

Statut diagnostiquer_la_signature(minisign::Octets donnees, std::string_view signature, std::string_view cle,
                                  std::string_view version) {
  auto verifiee = minisign::verifier_en_base64(donnees, signature, cle);
  if (!verifiee) return echec(verifiee.error());
  return mise_a_jour::controler_la_version_signee(verifiee->commentaire_de_confiance, version);
}

bool verifier_la_signature(minisign::Octets donnees, std::string_view signature, std::string_view cle,
                           std::string_view version) {
  return diagnostiquer_la_signature(donnees, signature, cle, version).has_value();
}

Resultat<std::vector<std::uint8_t>> lire_le_fichier_du_paquet(const fs::path& chemin) {
  // Never through a link, and never blocked by a pipe planted under the name (O_NONBLOCK
  // changes nothing for a regular file): only a regular file within the cap is read.
  const int descripteur = ::open(chemin.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (descripteur < 0) return echec(description_systeme(errno));
  const auto refuser = [descripteur](std::string raison) -> Resultat<std::vector<std::uint8_t>> {
    ::close(descripteur);
    return echec(std::move(raison));
  };
  struct stat etat {};
  if (::fstat(descripteur, &etat) != 0) return refuser(description_systeme(errno));
  if (!S_ISREG(etat.st_mode)) return refuser("pas un fichier ordinaire");
  const auto taille = static_cast<std::uint64_t>(etat.st_size);
  if (taille > mise_a_jour::kTailleMaximaleDuPaquet) return refuser(mise_a_jour::paquet_trop_gros(taille));
  // Read up to the end whatever the size said, but never past the cap: a file that grows
  // meanwhile is refused rather than followed. Room for one piece more than the size, so
  // that the read that meets the end does not move the whole package.
  constexpr std::size_t kMorceau = 1 << 20;
  std::vector<std::uint8_t> octets;
  octets.reserve(static_cast<std::size_t>(taille) + kMorceau);
  while (true) {
    const auto lus_avant = octets.size();
    if (lus_avant > mise_a_jour::kTailleMaximaleDuPaquet) return refuser(mise_a_jour::paquet_trop_gros(lus_avant));
    octets.resize(lus_avant + kMorceau);
    const ssize_t lus = ::read(descripteur, octets.data() + lus_avant, kMorceau);
    octets.resize(lus_avant + static_cast<std::size_t>(std::max<ssize_t>(lus, 0)));
    if (lus < 0 && errno == EINTR) continue;
    if (lus < 0) return refuser(description_systeme(errno));
    if (lus == 0) break;
  }
  ::close(descripteur);
  return octets;
}

Resultat<PaquetVerifie> verifier_le_paquet(const MiseAJourEnFond& etat, std::string_view cle,
                                           std::string_view version_attendue) {
  std::optional<PaquetGarde> paquet;
  {
    auto garde = etat.etat_du_paquet->verrouiller();
    if (!garde) return echec("etat illisible");
    auto& garde_du_paquet = (*garde)->paquet_garde;
    if (!garde_du_paquet) return echec("aucune mise a jour telechargee");
    if (garde_du_paquet->description.version != version_attendue) return echec("autre version");
    paquet = std::exchange(garde_du_paquet, std::nullopt);
  }
  // From here the package is this caller's: nothing puts it back.
  auto octets = lire_le_fichier_du_paquet(paquet->fichier);
  std::error_code ignoree;
  fs::remove(paquet->fichier, ignoree);
  if (!octets) return echec("fichier telecharge illisible (" + octets.error() + ")");
  if (!verifier_la_signature(*octets, paquet->description.signature, cle, paquet->description.version)) {
    journal::avertissement(kModule, "[maj-auto] signature refusee sur le fichier du disque : supprime, jamais installe");
    return echec("signature refusee");
  }
  return PaquetVerifie{std::move(paquet->description), std::move(*octets)};
}

}  // namespace pelmorane::maj_en_fond
