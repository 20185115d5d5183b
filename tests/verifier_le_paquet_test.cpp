// The command-line check `verifier-le-paquet`, run as a program.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include "cles_minisign.h"
#include "outils.h"

namespace pelmorane::test {
namespace {

// Runs the built checker as a child process against files and signatures made on the spot, then
// compares its exit code and its text with what each case expects. `verifier` launches the
// program, waits for its end and returns both; the test passes a table of cases through it. The
// cases share one temporary folder, which holds the keys, the signed files and the captured
// output.
struct Issue {
  int code;
  std::string sortie;
};

Issue verifier(const DossierTemporaire& dossier, const std::vector<std::string>& arguments) {
  std::vector<std::string> commande{PELMORANE_VERIFIER_LE_PAQUET};
  commande.insert(commande.end(), arguments.begin(), arguments.end());
  const pid_t pid = lancer_un_programme({commande, {}, dossier / "sortie"});
  int statut = 0;
  // The code -1 matches no expected code, so a failed launch or a child killed by a signal shows
  // up as a failed case. The output is read only after the wait, when the child has ended.
  if (pid < 0 || ::waitpid(pid, &statut, 0) != pid || !WIFEXITED(statut)) return {-1, ""};
  return {WEXITSTATUS(statut), lire_le_fichier(dossier / "sortie")};
}

TEST(VerifierLePaquet, valide_ou_pourquoi) {
  DossierTemporaire dossier;
  CleMinisign cle(dossier / "cles");
  ecrire_le_fichier(dossier / "paquet", std::string(100000, 'p'));
  ecrire_le_fichier(dossier / "vide", "");
  const auto signature = cle.signer_en_base64(dossier / "paquet");
  const auto historique = cle.signer_en_base64(dossier / "paquet", true);
  const auto paquet = (dossier / "paquet").string();
  struct Cas {
    std::string nom;
    std::vector<std::string> arguments;
    int code;
    std::string sortie;
  };
  // The codes are 0 for a valid package, 1 for a refusal or an unreadable file, and 2 for a wrong
  // argument count: an empty key still counts as an argument and gives 1.
  const std::vector<Cas> cas{
      {"préhachée", {paquet, signature, cle.en_base64()}, 0, "valide\n"},
      {"historique, avec une fin de ligne", {paquet, historique + "\n", cle.en_base64()}, 0, "valide\n"},
      {"autre clé", {paquet, signature, CleMinisign(dossier / "cles", "autre").en_base64()}, 1,
       "refusé : signature d'une autre clé (identifiant différent)\n"},
      {"fichier vide", {(dossier / "vide").string(), signature, cle.en_base64()}, 1,
       "refusé : signature invalide pour ces données\n"},
      {"fichier absent", {(dossier / "absent").string(), signature, cle.en_base64()}, 1,
       "fichier illisible (No such file or directory)\n"},
      {"signature qui n'est pas du Base64", {paquet, "signature !", cle.en_base64()}, 1,
       "refusé : signature : Base64 invalide\n"},
      {"sans clé", {paquet, signature, ""}, 1, "refusé : clé publique absente\n"},
      {"arguments manquants", {paquet, signature}, 2, "usage : verifier-le-paquet PAQUET SIGNATURE_B64 CLE_B64 [VERSION]\n"},
  };
  for (const auto& c : cas) {
    const auto issue = verifier(dossier, c.arguments);
    EXPECT_EQ(issue.code, c.code) << c.nom;
    EXPECT_EQ(issue.sortie, c.sortie) << c.nom;
  }
}

}  // namespace
}  // namespace pelmorane::test
