// The real program (its test build) against an update server that tries to turn updates
// against the kiosk, case after case in one kiosk: a genuine older package offered as the
// newest, a package announced at 50 GiB, a body without end, links planted in the package
// folder, a package folder of another user, an archive that unpacks to far more than it
// weighs. Each is refused with its record, nothing is installed, nothing outside the package
// folder is written, and the kiosk's memory stays within what the case may hold.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <fstream>
#include <iostream>

#include "mises_a_jour_d_essai.h"

namespace pelmorane::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

constexpr std::uint64_t kMio = std::uint64_t{1} << 20;
constexpr std::uint64_t kPlafondDuPaquet = std::uint64_t{1} << 30;
// What the kiosk's own work (its web engine, its threads) may add during a case, beyond what
// the case lets it hold.
constexpr std::uint64_t kMarge = 128 * kMio;

// A line of /proc/PID/status in bytes ("VmRSS:", "VmHWM:").
std::uint64_t memoire(pid_t pid, std::string_view cle) {
  std::ifstream etat("/proc/" + std::to_string(pid) + "/status");
  for (std::string ligne; std::getline(etat, ligne);)
    if (ligne.starts_with(cle)) return std::stoull(ligne.substr(cle.size())) * 1024;
  return 0;
}

// A ZIP archive with one entry of `taille` zero bytes, not executable: no installer in it.
std::string archive_sans_installeur(const fs::path& chemin, std::size_t taille) {
  const std::string zeros(taille, '\0');
  int erreur = 0;
  zip_t* archive = zip_open(chemin.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &erreur);
  if (archive == nullptr) throw std::runtime_error("zip_open");
  zip_source_t* source = zip_source_buffer(archive, zeros.data(), zeros.size(), 0);
  const auto indice = zip_file_add(archive, "donnees.bin", source, ZIP_FL_ENC_RAW);
  if (indice < 0) throw std::runtime_error("zip_file_add");
  zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(indice), 0, ZIP_OPSYS_UNIX,
                                   static_cast<zip_uint32_t>(S_IFREG | 0644) << 16);
  if (zip_close(archive) != 0) throw std::runtime_error("zip_close");
  return lire_le_fichier(chemin);
}

class MisesAJourHostiles : public EssaiDeMiseAJour {
 protected:
  // Offers 0.9.7: that package, signed as it is served.
  void offrir(const std::string& paquet) { publier(Route{200, paquet}, paquet, false); }
  void offrir(Route paquet) {
    const std::string corps = paquet.corps;
    publier(std::move(paquet), corps, false);
  }
};

struct Cas {
  std::string nom;
  // Sets the server and the folders; gives nothing.
  std::function<void(const fs::path& donnees)> preparer;
  // Runs the case in the kiosk; gives the text where the refusal shows (the reply of a
  // command, or the program's log once it holds the expected record).
  std::function<std::string(Borne&, const std::string& attendu)> agir;
  std::string attendu;
  // What the case may hold in memory beyond the margin.
  std::uint64_t permis = 0;
};

// A background round at once, on the back-office's request; the log once it holds `attendu`.
std::string tour(Borne& borne, const std::string& attendu) {
  const auto avant = borne.journal_du_programme().size();
  (void)borne.invoquer("relire_la_mise_a_jour_en_fond");
  (void)attendre([&] { return borne.journal_du_programme().find(attendu, avant) != std::string::npos; }, 180s);
  return borne.journal_du_programme().substr(avant);
}

std::string installer(Borne& borne, const std::string&) {
  return borne.invoquer("installer_la_mise_a_jour_telechargee", {{"version", "0.9.7"}}).dump();
}

TEST_F(MisesAJourHostiles, chaque_attaque_refusee_sans_rien_installer_ni_ecrire_ailleurs) {
  Borne borne(ecran_);
  preparer(borne);
  // A file outside the data folder that planted links point to.
  const auto sentinelle = dossier_ / "sentinelle";
  ecrire_le_fichier(sentinelle, "intact");
  borne.lancer();
  ASSERT_TRUE(borne.attendre_le_moteur_pret(60s)) << borne.sortie();
  const auto donnees = borne.dossier() / "donnees" / "com.pelmorane.desktop";
  const auto paquets = donnees / "mise-a-jour-telechargee";

  const std::vector<Cas> cas{
      {"paquet authentique d'une version plus ancienne, offert comme la plus récente",
       [this](const fs::path&) {
         const auto ancien = dossier_ / "Pelmorane_0.9.0.paquet";
         ecrire_le_fichier(ancien, installeur());
         publier_signe(Route{200, installeur()}, ancien, false);
       },
       tour,
       "[maj-auto] telechargement en fond rate (signature refusée : version signée 0.9.0, offerte 0.9.7) : nouvel "
       "essai au tour suivant"},
      {"paquet annoncé à 50 Gio",
       [this](const fs::path&) {
         Route annoncee{200, std::string(256 * 1024, 'p')};
         annoncee.longueur_annoncee = std::size_t{50} << 30;
         offrir(annoncee);
       },
       tour,
       "[maj-auto] telechargement en fond rate (paquet trop gros (53687091200 octets, plus de 1073741824)) : nouvel "
       "essai au tour suivant"},
      {"corps sans fin, téléchargé par la page",
       [this](const fs::path&) {
         Route sans_fin{200, std::string(kMio, 'p')};
         sans_fin.sans_fin = true;
         offrir(sans_fin);
       },
       [](Borne& borne, const std::string&) {
         auto refus = borne.page().evaluer(R"((async () => {
           const maj = await window.__VANTOR__.updater.check({ timeout: 10000 });
           return maj.download(() => {}, { timeout: 600000 }).then(() => "téléchargé", (e) => String(e));
         })())",
                                           600s);
         return refus ? refus->dump() : refus.error();
       },
       "paquet trop gros (10737", kPlafondDuPaquet},
      {"fichier partiel planté comme lien vers un fichier hors du dossier",
       [this](const fs::path& donnees) {
         offrir(installeur());
         fs::create_directories(donnees / "mise-a-jour-telechargee");
         fs::create_symlink(dossier_ / "sentinelle", donnees / "mise-a-jour-telechargee" / "Pelmorane_0.9.7.partiel");
       },
       tour, "[maj-auto] version 0.9.7 prete a installer"},
      {"paquet gardé remplacé par un lien vers /dev/zero",
       [](const fs::path& donnees) {
         const auto garde = donnees / "mise-a-jour-telechargee" / "Pelmorane_0.9.7.paquet";
         fs::remove(garde);
         fs::create_symlink("/dev/zero", garde);
       },
       installer, "fichier telecharge illisible (Too many levels of symbolic links)"},
      {"archive signée de 512 Kio qui se déplie en 512 Mio, sans installeur",
       [this](const fs::path&) {
         offrir(archive_sans_installeur(dossier_ / "archive.zip", 512 * kMio));
       },
       [](Borne& borne, const std::string& attendu) {
         const auto garde = tour(borne, "[maj-auto] version 0.9.7 prete a installer");
         if (garde.find("prete a installer") == std::string::npos) return garde;
         (void)attendu;
         return installer(borne, attendu);
       },
       "aucun installeur dans l'archive (aucune entrée exécutable à sa racine)"},
      {"dossier des paquets d'un autre utilisateur",
       [this](const fs::path& donnees) {
         offrir(installeur());
         const auto dossier = donnees / "mise-a-jour-telechargee";
         ecrire_le_fichier(dossier / "Pelmorane_0.9.7.paquet", "planté");
         if (::chown(dossier.c_str(), 65534, 65534) != 0) throw std::runtime_error("chown");
       },
       tour,
       "[maj-auto] dossier " + paquets.string() + " refuse (autre proprietaire ou ouvert aux autres) : pas de mise a jour"},
  };

  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    c.preparer(donnees);
    const auto avant = memoire(borne.pid(), "VmRSS:");
    std::ofstream(fs::path("/proc") / std::to_string(borne.pid()) / "clear_refs") << "5";
    const auto vu = c.agir(borne, c.attendu);
    const auto pic = memoire(borne.pid(), "VmHWM:");
    const auto apres = memoire(borne.pid(), "VmRSS:");
    std::cout << c.nom << " : " << avant / kMio << " Mio avant, " << pic / kMio << " Mio au plus fort, " << apres / kMio
              << " Mio après\n";
    EXPECT_LE(apres, avant + kMarge) << "rien de ce que le cas a refusé ne reste en mémoire";
    EXPECT_THAT(vu, ::testing::HasSubstr(c.attendu)) << borne.journal_du_programme();
    EXPECT_LE(pic, avant + c.permis + kMarge) << "mémoire de la borne : " << pic / kMio << " Mio au plus fort, "
                                              << avant / kMio << " Mio avant";
    // Nothing installed, nothing written outside the package folder.
    EXPECT_FALSE(borne.attendre_la_fin(200ms).has_value()) << "la borne tourne toujours";
    EXPECT_FALSE(fs::exists(releve())) << "aucun installeur n'a tourné";
    EXPECT_EQ(lire_le_fichier(sentinelle), "intact");
    for (const auto& dossier : {donnees, dossier_ / "tmp"})
      for (const auto& entree : fs::directory_iterator(dossier))
        EXPECT_FALSE(entree.path().filename().string().starts_with("installeur-") ||
                     entree.path().filename().string().starts_with("pelmorane-mise-a-jour-"))
            << entree.path();
  }
  EXPECT_EQ(borne.journal_du_programme().find("refuse (autre proprietaire"),
            borne.journal_du_programme().rfind("refuse (autre proprietaire"))
      << "un seul avertissement";
}

}  // namespace
}  // namespace pelmorane::test
