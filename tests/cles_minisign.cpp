/*
 * Makes keys and signatures by running the minisign program and reading back the files it writes.
 * The constructor generates the pair, and signer then uses the secret file, so the key folder must
 * remain in place while the object signs. Each run goes through one helper that turns failure into
 * an exception carrying the program's journal.
 */
#include "cles_minisign.h"

#include <sodium.h>
#include <sys/wait.h>

#include <stdexcept>
#include <vector>

#include "outils.h"

namespace pelmorane::test {

namespace fs = std::filesystem;

namespace {

void minisign(std::vector<std::string> arguments, const fs::path& journal) {
  arguments.insert(arguments.begin(), "minisign");
  const pid_t pid = lancer_un_programme({arguments, {}, journal});
  int statut = 0;
  // The test for a negative pid comes first: waitpid given -1 would collect any child of the test
  // process. Death by a signal counts as failure, like a non-zero exit code.
  if (pid < 0 || ::waitpid(pid, &statut, 0) != pid || !WIFEXITED(statut) || WEXITSTATUS(statut) != 0)
    throw std::runtime_error("minisign a échoué : " + lire_le_fichier(journal));
}

}  // namespace

std::string en_base64(std::string_view octets) {
  // This length includes the final NUL: three bytes need 5 characters here, and the text is then
  // cut to 4.
  const auto taille = sodium_base64_ENCODED_LEN(octets.size(), sodium_base64_VARIANT_ORIGINAL);
  std::string texte(taille, '\0');
  sodium_bin2base64(texte.data(), texte.size(), reinterpret_cast<const unsigned char*>(octets.data()), octets.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  texte.resize(taille - 1);  // without the final NUL
  return texte;
}

CleMinisign::CleMinisign(const fs::path& dossier, const std::string& nom)
    : dossier_(dossier), public_(dossier / (nom + ".pub")), secret_(dossier / (nom + ".sec")) {
  // The folder must exist first, since the keys and the journal are written into it.
  fs::create_directories(dossier_);
  minisign({"-G", "-W", "-f", "-p", public_.string(), "-s", secret_.string()}, dossier_ / (nom + ".journal"));
}

std::string CleMinisign::fichier_public() const { return lire_le_fichier(public_); }

std::string CleMinisign::signer(const fs::path& fichier, bool historique,
                                const std::string& commentaire_de_confiance) const {
  // The two forms get different names, so both signatures of one file can coexist.
  const fs::path signature = fs::path(fichier.string() + (historique ? ".historique.minisig" : ".minisig"));
  std::vector<std::string> arguments{"-S", "-s", secret_.string(), "-m", fichier.string(), "-x", signature.string()};
  if (historique) arguments.push_back("-l");
  // Without -t, minisign writes a trusted comment of its own.
  if (!commentaire_de_confiance.empty()) {
    arguments.push_back("-t");
    arguments.push_back(commentaire_de_confiance);
  }
  minisign(arguments, dossier_ / "signature.journal");
  return lire_le_fichier(signature);
}

}  // namespace pelmorane::test
