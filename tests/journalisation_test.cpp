/*
 * Checks the log outputs: which records reach the pages, which reach the file, and when the file
 * is rotated. Some tests go through build_log_plugin, which gives a record sink, the file's path
 * and a hook for the pages; the others open SortieFichier directly to choose its size limit and
 * clock. Records carry a fixed instant, so line lengths can be computed before anything is
 * written.
 */
#include "commun/journalisation/sorties.h"

#include <gtest/gtest.h>

#include "outils.h"

using namespace pelmorane;
using namespace pelmorane::journalisation;
using namespace std::chrono_literals;

namespace {

// The default target is one the pages receive, so a test names a target only when it wants the
// backend filter to act.
journal::Enregistrement enregistrement(std::string message, std::string cible = "vantor_app_lib::position",
                                       journal::Niveau niveau = journal::Niveau::Info) {
  return {niveau, std::move(cible), std::move(message), std::chrono::system_clock::time_point(1797413405s)};
}

// The file holds a newline after each formatted line, hence the extra byte. Rotation limits are
// computed from this length, so it must match what the file output writes.
std::size_t longueur_de_ligne(const journal::Enregistrement& e) { return journal::formater_la_ligne(e).size() + 1; }

}  // namespace

TEST(Journalisation, filtre_des_pages) {
  // Only a target whose last part is exactly "backend" after a "::" is kept from the pages.
  // "backend" alone, another case, or a further "::x" behind it all pass.
  const struct {
    std::string cible;
    bool aux_pages;
  } cas[] = {
      {"vantor_app_lib::backend", false},
      {"x::backend", false},
      {"::backend", false},
      {"vantor_app_lib::position", true},
      {"vantor_app_lib::backend::x", true},
      {"vantor_app_lib::Backend", true},
      {"backend", true},
      {"", true},
  };
  for (const auto& c : cas) EXPECT_EQ(va_aux_pages(c.cible), c.aux_pages) << c.cible;
}

TEST(Journalisation, trace_jetee_et_backend_garde_hors_des_pages) {
  test::DossierTemporaire dossier;
  auto run = build_log_plugin("pelmorane", dossier.chemin());
  ASSERT_EQ(run.fichier, dossier / "logs" / "pelmorane.log");
  std::vector<std::string> aux_pages;
  // Connected before the first write, so the list shows everything the sink passes on, in order.
  run.pages->brancher([&](const journal::Enregistrement& e) { aux_pages.push_back(e.message); });

  run.sortie->ecrire(enregistrement("[backend] ligne", "vantor_app_lib::backend"));
  run.sortie->ecrire(enregistrement("[position] ok"));
  run.sortie->ecrire(enregistrement("detail", "vantor_app_lib::position", journal::Niveau::Trace));
  run.sortie->ecrire(enregistrement("debug", "vantor_app_lib::position", journal::Niveau::Debug));

  // The backend record is missing here but present in the file, the trace is in neither, and debug
  // reaches both.
  EXPECT_EQ(aux_pages, (std::vector<std::string>{"[position] ok", "debug"}));
  const std::string fichier = test::lire_le_fichier(run.fichier);
  EXPECT_NE(fichier.find("[vantor_app_lib::backend][INFO] [backend] ligne\n"), std::string::npos);
  EXPECT_NE(fichier.find("[DEBUG] debug\n"), std::string::npos);
  EXPECT_EQ(fichier.find("detail"), std::string::npos);
}

TEST(Journalisation, rotation_a_la_limite_exacte) {
  const auto e = enregistrement("vingt octets de plus");
  const std::size_t ligne = longueur_de_ligne(e);
  for (const bool depasse : {false, true}) {
    test::DossierTemporaire dossier;
    // The existing size is chosen so that one more line lands exactly on the maximum, or one byte
    // past it. Landing on it must not rotate; one byte over must, and the old content then moves
    // away whole while the new file holds just the new line.
    const std::uint64_t existant = kTailleMaximaleDuFichier - ligne + (depasse ? 1 : 0);
    test::ecrire_le_fichier(dossier / "pelmorane.log", std::string(existant, 'x'));
    plateforme::HorlogeFactice horloge;
    auto sortie = SortieFichier::ouvrir(dossier.chemin(), "pelmorane", kTailleMaximaleDuFichier, horloge);
    ASSERT_TRUE(sortie);
    (*sortie)->ecrire(e);
    const auto tournes = SortieFichier::fichiers_tournes(dossier.chemin(), "pelmorane");
    if (depasse) {
      ASSERT_EQ(tournes.size(), 1u);
      EXPECT_EQ(std::filesystem::file_size(tournes[0]), existant);
      EXPECT_EQ(std::filesystem::file_size(dossier / "pelmorane.log"), ligne);
    } else {
      EXPECT_TRUE(tournes.empty());
      EXPECT_EQ(std::filesystem::file_size(dossier / "pelmorane.log"), kTailleMaximaleDuFichier);
    }
  }
}

TEST(Journalisation, rotations_gardees_nommees_en_utc_sans_ecrasement) {
  test::DossierTemporaire dossier;
  // Another run's files and an unrelated file stay untouched.
  test::ecrire_le_fichier(dossier / "pelmorane-envoi_2020-01-01_00-00-00.log", "autre");
  test::ecrire_le_fichier(dossier / "pelmorane-envoi.log", "autre");
  // This name even shares the "pelmorane_" start of a rotated file, so matching on that prefix
  // alone would count it, and could delete it.
  test::ecrire_le_fichier(dossier / "pelmorane_notes.log", "autre");

  // 2026-12-16 09:30:05 UTC; every rotation in the same second.
  plateforme::HorlogeFactice horloge(plateforme::InstantMural(1797413405s));
  const auto e = enregistrement("ligne");
  const std::uint64_t limite = longueur_de_ligne(e);  // every record after the first rotates
  auto sortie = SortieFichier::ouvrir(dossier.chemin(), "pelmorane", limite, horloge);
  ASSERT_TRUE(sortie);
  // The first record opens the file; the six others each rotate it.
  for (int i = 0; i < 7; ++i) (*sortie)->ecrire(enregistrement("ligne " + std::to_string(i)));
  // "ligne N" is longer than the limit: each record goes to a fresh file of its own.

  const auto tournes = SortieFichier::fichiers_tournes(dossier.chemin(), "pelmorane");
  std::vector<std::string> noms;
  for (const auto& t : tournes) noms.push_back(t.filename().string());
  // Six rotations leave four files, so the two oldest are gone. The number at the end keeps
  // rotations of the same second from overwriting each other.
  EXPECT_EQ(noms, (std::vector<std::string>{"pelmorane_2026-12-16_09-30-05_2.log", "pelmorane_2026-12-16_09-30-05_3.log",
                                            "pelmorane_2026-12-16_09-30-05_4.log",
                                            "pelmorane_2026-12-16_09-30-05_5.log"}));
  // The list runs from oldest to newest: its last file holds record 5, while record 6 is still in
  // the current file.
  EXPECT_NE(test::lire_le_fichier(tournes.back()).find("ligne 5"), std::string::npos);
  EXPECT_NE(test::lire_le_fichier(dossier / "pelmorane.log").find("ligne 6"), std::string::npos);
  EXPECT_EQ(test::lire_le_fichier(dossier / "pelmorane-envoi_2020-01-01_00-00-00.log"), "autre");
  EXPECT_TRUE(std::filesystem::exists(dossier / "pelmorane_notes.log"));
}

// Both runs share a folder, so the base name alone keeps their files apart.
TEST(Journalisation, deux_runs_deux_fichiers) {
  test::DossierTemporaire dossier;
  auto normale = build_log_plugin("pelmorane", dossier.chemin());
  auto envoi = build_log_plugin("pelmorane-envoi", dossier.chemin());
  normale.sortie->ecrire(enregistrement("normale"));
  envoi.sortie->ecrire(enregistrement("envoi"));
  EXPECT_EQ(test::lire_le_fichier(normale.fichier).find("envoi"), std::string::npos);
  EXPECT_NE(test::lire_le_fichier(envoi.fichier).find("envoi"), std::string::npos);
}
