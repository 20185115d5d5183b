/*
 * Checks the last step before an update is installed: taking the kept package out of the shared
 * state, reading its file, and verifying its minisign signature against the public key and the
 * expected version. `Scene` writes, signs and keeps a package in a temporary folder; the tests
 * then call the verification and look at the returned bytes or error, the state, the file and the
 * log. A wrong version leaves everything in place, while a failure to read or a bad signature uses
 * the package up. The signature check is also tested alone, on bytes in memory.
 */
#include "maj_en_fond/verification_du_paquet.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <future>
#include <stdexcept>
#include <thread>

#include "cles_minisign.h"
#include "outils.h"
#include "plateforme/journal.h"

namespace pelmorane::maj_en_fond {
namespace {

namespace fs = std::filesystem;

// Expected for signature refusals and not for unreadable files, which the `avertissement` column
// of the refusal table tells apart.
constexpr const char* kAvertissement = "[maj-auto] signature refusee sur le fichier du disque : supprime, jamais installe";

TEST(VerificationDuPaquet, cle_publique_de_la_configuration) {
  using nlohmann::json;
  struct Cas {
    json reglages;
    std::string cle;
  };
  // A missing key, a value that is not a string and settings that are not an object all give an
  // empty key rather than an exception. An empty key then makes verification refuse.
  const std::vector<Cas> cas{
      {json{{"updater", {{"pubkey", "UldR"}, {"endpoints", json::array()}}}}, "UldR"},
      {json{{"updater", {{"pubkey", ""}}}}, ""},
      {json{{"updater", {{"pubkey", 12}}}}, ""},
      {json{{"updater", {{"pubkey", nullptr}}}}, ""},
      {json{{"updater", json::object()}}, ""},
      {json{{"updater", "pubkey"}}, ""},
      {json{{"autre", {{"pubkey", "UldR"}}}}, ""},
      {json::object(), ""},
      {json(nullptr), ""},
  };
  for (const auto& c : cas) EXPECT_EQ(cle_publique_de_la_maj(c.reglages), c.cle) << c.reglages.dump();
}

// The order of members matters: `cle` is built inside `dossier`, which therefore has to come
// first.
struct Scene {
  test::DossierTemporaire dossier;
  test::CleMinisign cle{dossier / "cles"};
  MiseAJourEnFond etat = MiseAJourEnFond_nouveau();
  // 100003 bytes with a distinct ending, so a read that stops early or loses its tail shows in the
  // comparison.
  std::string contenu = std::string(100000, 'p') + "fin";

  // Keeps a package of that version whose file holds `contenu`, signed unless told.
  PaquetGarde garder(const std::string& version, bool signe = true) {
    PaquetGarde paquet;
    paquet.description.version = version;
    // Dereferenced unchecked: the version given must be one `chemin_du_paquet` accepts.
    paquet.fichier = *chemin_du_paquet(dossier.chemin(), version);
    test::ecrire_le_fichier(paquet.fichier, contenu);
    test::ecrire_le_fichier(dossier / "autre", "autre chose");
    // The unsigned variant still carries a genuine signature by the same key, but over other
    // content. It is well formed, so the refusal comes from the bytes and not from a parsing
    // error.
    paquet.description.signature = cle.signer_en_base64(signe ? paquet.fichier : dossier / "autre");
    garder_le_paquet(etat, paquet);
    return paquet;
  }
};

TEST(VerificationDuPaquet, paquet_verifie_puis_sorti_de_l_etat) {
  Scene s;
  const auto paquet = s.garder("0.9.7");
  // Installed after the package is kept, so the log holds just what verification writes.
  journal::CaptureInstallee capture;
  auto verifie = verifier_le_paquet(s.etat, s.cle.en_base64(), "0.9.7");
  ASSERT_TRUE(verifie) << verifie.error();
  // The caller receives the bytes that were verified, not a path: once the file is deleted,
  // nothing can change between the check and the use.
  EXPECT_EQ(std::string(verifie->octets.begin(), verifie->octets.end()), s.contenu);
  EXPECT_EQ(verifie->description.version, "0.9.7");
  EXPECT_FALSE(fs::exists(paquet.fichier)) << "le fichier lu est supprimé";
  EXPECT_EQ(version_prete(s.etat), std::nullopt);
  EXPECT_TRUE(capture->messages().empty());
}

TEST(VerificationDuPaquet, refus) {
  // The last three fields describe what remains afterwards: the version still kept, whether
  // something is left at the package's path, and whether the signature warning was logged.
  struct Cas {
    std::string nom;
    std::function<std::string(Scene&)> preparer;  // gives the key to check with
    std::string version;
    std::string erreur;
    std::optional<std::string> garde_apres;
    bool fichier_present_apres;
    bool avertissement;
  };
  // Versions are compared as text, so "0.9.07" is not "0.9.7", and the kept package survives such
  // a request. From the missing file onward the package leaves the state even though the check
  // fails, and what stood at its path is deleted; the broken state at the end is the exception,
  // with its file left alone.
  const std::vector<Cas> cas{
      {"rien de gardé", [](Scene& s) { return s.cle.en_base64(); }, "0.9.7", "aucune mise a jour telechargee",
       std::nullopt, false, false},
      {"autre version gardée",
       [](Scene& s) {
         s.garder("0.9.7");
         return s.cle.en_base64();
       },
       "0.9.8", "autre version", "0.9.7", true, false},
      {"version qui ne diffère que par un zéro",
       [](Scene& s) {
         s.garder("0.9.7");
         return s.cle.en_base64();
       },
       "0.9.07", "autre version", "0.9.7", true, false},
      {"fichier disparu",
       [](Scene& s) {
         fs::remove(s.garder("0.9.7").fichier);
         return s.cle.en_base64();
       },
       "0.9.7", "fichier telecharge illisible (No such file or directory)", std::nullopt, false, false},
      {"signature d'un autre fichier",
       [](Scene& s) {
         s.garder("0.9.7", false);
         return s.cle.en_base64();
       },
       "0.9.7", "signature refusee", std::nullopt, false, true},
      {"sans clé publique",
       [](Scene& s) {
         s.garder("0.9.7");
         return std::string();
       },
       "0.9.7", "signature refusee", std::nullopt, false, true},
      {"signature authentique d'une version plus ancienne",
       [](Scene& s) {
         auto paquet = s.garder("0.9.7");
         // A new state drops the package just kept, so the one signed again below is the sole
         // candidate. Its key and bytes are right; the version named in the signed comment, 0.9.0,
         // is what gets it refused.
         s.etat = MiseAJourEnFond_nouveau();
         paquet.description.signature =
             test::en_base64(s.cle.signer(paquet.fichier, false, "timestamp:1\tfile:Pelmorane_0.9.0.paquet\thashed"));
         garder_le_paquet(s.etat, paquet);
         return s.cle.en_base64();
       },
       "0.9.7", "signature refusee", std::nullopt, false, true},
      {"lien vers /dev/zero à la place du fichier",
       [](Scene& s) {
         const auto fichier = s.garder("0.9.7").fichier;
         fs::remove(fichier);
         // Following this link would read zeros without end. The open fails on the link itself,
         // and the link is removed, not its target.
         fs::create_symlink("/dev/zero", fichier);
         return s.cle.en_base64();
       },
       "0.9.7", "fichier telecharge illisible (Too many levels of symbolic links)", std::nullopt, false, false},
      {"tube à la place du fichier",
       [](Scene& s) {
         const auto fichier = s.garder("0.9.7").fichier;
         fs::remove(fichier);
         // Opening a pipe for reading normally blocks until a writer comes, so the check must not
         // wait on it. The helper throws because ASSERT cannot be used in a function that returns
         // a value.
         if (::mkfifo(fichier.c_str(), 0600) != 0) throw std::runtime_error("mkfifo");
         return s.cle.en_base64();
       },
       "0.9.7", "fichier telecharge illisible (pas un fichier ordinaire)", std::nullopt, false, false},
      {"fichier plus gros que le plafond (creux, sans rien sur le disque)",
       [](Scene& s) {
         // One byte over the limit: 1073741824 + 1 = 1073741825. Extending the file leaves a hole,
         // so the test needs no gigabyte of disk.
         fs::resize_file(s.garder("0.9.7").fichier, mise_a_jour::kTailleMaximaleDuPaquet + 1);
         return s.cle.en_base64();
       },
       "0.9.7", "fichier telecharge illisible (paquet trop gros (1073741825 octets, plus de 1073741824))", std::nullopt,
       false, false},
      {"clé d'une autre paire",
       [](Scene& s) {
         s.garder("0.9.7");
         // A well-formed key from a second pair in the same folder, so the mismatch is in the key
         // and not in its format.
         return test::CleMinisign(s.dossier / "cles", "autre").en_base64();
       },
       "0.9.7", "signature refusee", std::nullopt, false, true},
      {"état cassé",
       [](Scene& s) {
         s.garder("0.9.7");
         // An exception crosses the lock while it is held, which marks the state as unreadable
         // from then on. It is caught inside the thread, since one that escaped would end the
         // program.
         std::thread([&s] {
           try {
             auto garde = s.etat.etat_du_paquet->verrouiller();
             throw std::runtime_error("échec");
           } catch (const std::runtime_error&) {
           }
         }).join();
         return s.cle.en_base64();
       },
       "0.9.7", "etat illisible", std::nullopt, true, false},
  };
  for (const auto& c : cas) {
    Scene s;
    const auto cle = c.preparer(s);
    journal::CaptureInstallee capture;
    const auto resultat = verifier_le_paquet(s.etat, cle, c.version);
    ASSERT_FALSE(resultat) << c.nom;
    EXPECT_EQ(resultat.error(), c.erreur) << c.nom;
    EXPECT_EQ(version_prete(s.etat), c.garde_apres) << c.nom;
    // `symlink_status` looks at the entry itself; following the link would report on /dev/zero,
    // which exists in any case.
    EXPECT_EQ(fs::exists(fs::symlink_status(*chemin_du_paquet(s.dossier.chemin(), "0.9.7"))), c.fichier_present_apres)
        << c.nom;
    EXPECT_EQ(capture->contient(kAvertissement), c.avertissement) << c.nom;
  }
}

// Two callers for the same kept package: one takes it, the other finds nothing.
TEST(VerificationDuPaquet, deux_appelants) {
  Scene s;
  s.garder("0.9.7");
  const auto cle = s.cle.en_base64();
  // Either call may win; the checks below do not depend on which.
  auto premier = std::async(std::launch::async, [&] { return verifier_le_paquet(s.etat, cle, "0.9.7"); });
  auto second = std::async(std::launch::async, [&] { return verifier_le_paquet(s.etat, cle, "0.9.7"); });
  const auto a = premier.get();
  const auto b = second.get();
  // ASSERT, because reading `error()` from a result that holds a value is not allowed.
  ASSERT_NE(a.has_value(), b.has_value());
  // The loser finds an empty state, not a vanished file: the package is taken out under the lock
  // before its file is read.
  EXPECT_EQ((a ? b : a).error(), "aucune mise a jour telechargee");
}

TEST(VerificationDuPaquet, signature_historique_et_prehachee) {
  test::DossierTemporaire dossier;
  test::CleMinisign cle(dossier / "cles");
  test::ecrire_le_fichier(dossier / "paquet", "octets du paquet");
  // Must equal the text written to the file above, since the signature is made from the file and
  // checked against these bytes.
  const std::string octets = "octets du paquet";
  const std::vector<std::uint8_t> donnees(octets.begin(), octets.end());
  EXPECT_TRUE(verifier_la_signature(donnees, cle.signer_en_base64(dossier / "paquet", true), cle.en_base64(), "0.9.7"));
  EXPECT_TRUE(verifier_la_signature(donnees, cle.signer_en_base64(dossier / "paquet", false), cle.en_base64(), "0.9.7"));
  // The signature is genuine; the empty key alone causes the refusal.
  EXPECT_FALSE(verifier_la_signature(donnees, cle.signer_en_base64(dossier / "paquet"), "", "0.9.7"));
}

// The version a genuine signature names: a package signed as another version is not the
// offered one, whatever its signature is worth.
TEST(VerificationDuPaquet, version_nommee_par_la_signature) {
  test::DossierTemporaire dossier;
  test::CleMinisign cle(dossier / "cles");
  test::ecrire_le_fichier(dossier / "paquet", "octets du paquet");
  const std::string octets = "octets du paquet";
  const std::vector<std::uint8_t> donnees(octets.begin(), octets.end());
  // Key and bytes stay the same, so the signed comment is the one thing that varies between the
  // checks.
  const auto signer = [&](const std::string& commentaire) {
    return test::en_base64(cle.signer(dossier / "paquet", false, commentaire));
  };
  EXPECT_EQ(diagnostiquer_la_signature(donnees, signer("file:Pelmorane_0.9.0.paquet"), cle.en_base64(), "9.9.9"),
            Statut(echec("version signée 0.9.0, offerte 9.9.9")));
  EXPECT_TRUE(verifier_la_signature(donnees, signer("file:Pelmorane_9.9.9.paquet"), cle.en_base64(), "9.9.9"));
  // A comment that names no file gives no version to compare, and the signature is then accepted
  // on its own.
  EXPECT_TRUE(verifier_la_signature(donnees, signer("timestamp:1734500000"), cle.en_base64(), "9.9.9"));
}

}  // namespace
}  // namespace pelmorane::maj_en_fond
