// Verifying a 50 MB update package: the shell's check (`verifier-le-paquet`, which reads the
// file and runs the shell's own `verifier_la_signature`) beside Debian's `minisign -V` on the
// same file, signature and key, in the same run, alternately, for the prehashed signature
// (minisign's default) and the legacy one. Prints the ratio of the medians (ours /
// minisign): 1.0 or less means the shell's check is not slower. The in-process check of
// bytes already in memory is printed for reference.
//   verification [TOURS]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cles_minisign.h"
#include "maj_en_fond/verification_du_paquet.h"
#include "outils.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kTailleDuPaquet = 50 * 1000 * 1000;

double mediane(std::vector<double> valeurs) {
  std::sort(valeurs.begin(), valeurs.end());
  return valeurs[valeurs.size() / 2];
}

// Runs the program to its end, in seconds; stops the bench when it fails.
double chronometrer(const std::vector<std::string>& arguments, const fs::path& sortie) {
  const auto debut = std::chrono::steady_clock::now();
  const pid_t pid = pelmorane::test::lancer_un_programme({arguments, {}, sortie});
  int statut = 0;
  if (pid < 0 || ::waitpid(pid, &statut, 0) != pid || !WIFEXITED(statut) || WEXITSTATUS(statut) != 0) {
    std::fprintf(stderr, "%s en échec : %s\n", arguments[0].c_str(), pelmorane::test::lire_le_fichier(sortie).c_str());
    std::exit(1);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - debut).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int tours = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  pelmorane::test::DossierTemporaire dossier;
  const auto paquet = dossier / "Pelmorane_0.9.7.paquet";
  {
    std::string octets(kTailleDuPaquet, '\0');
    std::uint64_t etat = 0x9e3779b97f4a7c15ULL;
    for (auto& octet : octets) {
      etat ^= etat << 13;
      etat ^= etat >> 7;
      etat ^= etat << 17;
      octet = static_cast<char>(etat);
    }
    pelmorane::test::ecrire_le_fichier(paquet, octets);
  }
  const pelmorane::test::CleMinisign cle(dossier / "cles");
  const std::string cle_en_base64 = cle.en_base64();
  std::printf("paquet de %zu octets, %d tours par mesure\n", kTailleDuPaquet, tours);

  for (const bool historique : {false, true}) {
    const auto signature = dossier / (historique ? "paquet.historique.minisig" : "paquet.minisig");
    pelmorane::test::ecrire_le_fichier(signature, cle.signer(paquet, historique));
    const std::string signature_en_base64 = pelmorane::test::en_base64(pelmorane::test::lire_le_fichier(signature));

    std::vector<double> nous, minisign, en_memoire;
    const auto octets = pelmorane::maj_en_fond::lire_le_fichier_du_paquet(paquet);
    for (int tour = 0; tour < tours; ++tour) {
      nous.push_back(chronometrer({PELMORANE_VERIFIER_LE_PAQUET, paquet.string(), signature_en_base64, cle_en_base64},
                                  dossier / "sortie"));
      minisign.push_back(chronometrer({"minisign", "-V", "-q", "-p", cle.chemin_public().string(), "-m",
                                       paquet.string(), "-x", signature.string()},
                                      dossier / "sortie"));
      const auto debut = std::chrono::steady_clock::now();
      if (!pelmorane::maj_en_fond::verifier_la_signature(*octets, signature_en_base64, cle_en_base64, "0.9.7")) {
        std::fprintf(stderr, "signature refusée en mémoire\n");
        return 1;
      }
      en_memoire.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - debut).count());
    }
    const double a = mediane(nous);
    const double b = mediane(minisign);
    std::printf("%s : verifier-le-paquet %.1f ms, minisign -V %.1f ms, en mémoire %.1f ms ; rapport %.3f (cible <= 1.0)\n",
                historique ? "signature historique" : "signature préhachée", a * 1000, b * 1000,
                mediane(en_memoire) * 1000, a / b);
  }
  return 0;
}
