#include "maj_en_fond/verification_du_paquet.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

Statut diagnostiquer_la_signature(minisign::Octets donnees, std::string_view signature, std::string_view cle) {
  return minisign::verifier_en_base64(donnees, signature, cle);
}

bool verifier_la_signature(minisign::Octets donnees, std::string_view signature, std::string_view cle) {
  return diagnostiquer_la_signature(donnees, signature, cle).has_value();
}

Resultat<std::vector<std::uint8_t>> lire_le_fichier_du_paquet(const fs::path& chemin) {
  const int descripteur = ::open(chemin.c_str(), O_RDONLY | O_CLOEXEC);
  if (descripteur < 0) return echec(description_systeme(errno));
  std::vector<std::uint8_t> octets;
  struct stat etat {};
  if (::fstat(descripteur, &etat) == 0 && etat.st_size > 0) octets.reserve(static_cast<std::size_t>(etat.st_size));
  // Read up to the end whatever the size said: a file that grows or shrinks meanwhile is
  // read as it is.
  constexpr std::size_t kMorceau = 1 << 20;
  while (true) {
    const auto taille = octets.size();
    octets.resize(taille + kMorceau);
    const ssize_t lus = ::read(descripteur, octets.data() + taille, kMorceau);
    if (lus < 0) {
      if (errno == EINTR) {
        octets.resize(taille);
        continue;
      }
      const int erreur = errno;
      ::close(descripteur);
      return echec(description_systeme(erreur));
    }
    octets.resize(taille + static_cast<std::size_t>(lus));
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
  if (!verifier_la_signature(*octets, paquet->description.signature, cle)) {
    journal::avertissement(kModule, "[maj-auto] signature refusee sur le fichier du disque : supprime, jamais installe");
    return echec("signature refusee");
  }
  return PaquetVerifie{std::move(paquet->description), std::move(*octets)};
}

}  // namespace pelmorane::maj_en_fond
