// Leaving the kiosk through its exit lock, under a private X server with a tray, against the
// simulated engine and a cloud stand-in. A guest journey leaves a session in the engine's
// upload queue; the operator opens the lock with a long press in the corner, types the
// event's code, quits and confirms past the warning about the guest sessions not sent yet.
// The kiosk closes its window and the same process uploads in the background under its tray
// icon until the engine says everything went. Also from outside: wrong PINs and the PIN
// lock, and a cloud out of reach at the hand-over (the session stays queued, whole, and the
// next send-only run delivers it). Screens in build/artefacts/parcours/<journey>.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <memory>

#include "parcours_dans_la_borne.h"
#include "sortie_par_le_verrou.h"
#include "serveur_scripte.h"
#include "outils.h"

namespace pelmorane::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

const std::string kPinDEssai = "2468";
const std::string& kCodeDeLEvenement = kCodeDeLEvenementDeDemonstration;
constexpr const char* kPrise = "HTTP/1.1 201 Created\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
constexpr const char* kSature = "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// The cloud stand-in on one port for the whole test: it refuses the photos (503) until the
// test lets it take them, so that the upload is seen under way before it ends.
class NuageDEssai {
 public:
  NuageDEssai() : serveur_(std::make_unique<ServeurScripte>(Script{kSature})), port_(serveur_->port()) {}
  std::uint16_t port() const { return port_; }
  void prendre() {
    refusees_ = serveur_->requetes();
    serveur_.reset();
    serveur_ = std::make_unique<ServeurScripte>(Script{kPrise}, "127.0.0.1", port_);
  }
  // What the cloud received since it takes the photos (before: what it refused).
  std::vector<std::string> requetes() const { return serveur_->requetes(); }
  const std::vector<std::string>& refusees() const { return refusees_; }

 private:
  std::unique_ptr<ServeurScripte> serveur_;
  std::uint16_t port_;
  std::vector<std::string> refusees_;
};

// One upload as the cloud received it.
struct Televersement {
  std::string methode, chemin, type, corps;
};

Televersement lire_le_televersement(const std::string& brut) {
  Televersement t;
  const auto tete = brut.find("\r\n\r\n");
  std::istringstream lignes(brut.substr(0, tete));
  lignes >> t.methode >> t.chemin;
  for (std::string ligne; std::getline(lignes, ligne);)
    if (ligne.starts_with("Content-Type: ")) t.type = ligne.substr(14, ligne.find_last_not_of("\r") - 13);
  if (tete != std::string::npos) t.corps = brut.substr(tete + 4);
  return t;
}

// The engine's upload queue as it stands on disk: session id -> photo name -> bytes.
using FileSurLeDisque = std::map<std::string, std::map<std::string, std::string>>;

fs::path dossier_de_la_file(const Borne& borne) {
  return borne.dossier() / "donnees" / "com.pelmorane.desktop" / "datas" / "pelmorane" / "envoi";
}

FileSurLeDisque lire_la_file(const Borne& borne) {
  FileSurLeDisque file;
  const auto lu = json::parse(lire_si_present(dossier_de_la_file(borne) / "a_envoyer.json"), nullptr, false);
  if (!lu.is_object()) return file;
  for (const auto& session : lu.value("sessions", json::array())) {
    const auto id = session.value("id", std::string());
    auto& photos = file[id];
    for (const auto& photo : session.value("photos", json::array()))
      photos[photo.get<std::string>()] = lire_si_present(dossier_de_la_file(borne) / id / photo.get<std::string>());
  }
  return file;
}

std::vector<json> notes_du_moteur(const Borne& borne, const std::string& evenement) {
  std::vector<json> notes;
  std::istringstream lignes(borne.journal_du_moteur());
  for (std::string ligne; std::getline(lignes, ligne);) {
    auto note = json::parse(ligne, nullptr, false);
    if (note.is_object() && note.value("evenement", "") == evenement) notes.push_back(std::move(note));
  }
  return notes;
}

// Whether a simulated engine still runs under this pid (a pid may have been reused since).
bool moteur_vivant(pid_t pid) {
  if (pid <= 0) return false;
  std::error_code erreur;
  const auto executable = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", erreur);
  if (erreur || executable != fs::path(PELMORANE_MOTEUR_SIMULE)) return false;
  const auto statut = lire_si_present("/proc/" + std::to_string(pid) + "/status");
  return statut.find("State:\tZ") == std::string::npos;
}

// The visible windows of the process: those inside the tray's zone (top left, 64 x 32: its
// icon) and the others.
struct FenetresVisibles {
  int dans_la_zone = 0;
  int ailleurs = 0;
};

FenetresVisibles fenetres_visibles(const Borne& borne, const std::string& affichage, pid_t pid) {
  FenetresVisibles vues;
  if (pid <= 0) return vues;
  std::istringstream fenetres(xdotool(borne, affichage, {"search", "--onlyvisible", "--pid", std::to_string(pid)}));
  for (std::string fenetre; std::getline(fenetres, fenetre);) {
    if (fenetre.empty()) continue;
    std::istringstream lignes(xdotool(borne, affichage, {"getwindowgeometry", "--shell", fenetre}));
    std::map<std::string, long> g;
    for (std::string ligne; std::getline(lignes, ligne);)
      if (const auto egal = ligne.find('='); egal != std::string::npos)
        g[ligne.substr(0, egal)] = std::strtol(ligne.c_str() + egal + 1, nullptr, 10);
    if (g.size() >= 4 && g["X"] < 64 && g["Y"] < 32 && g["WIDTH"] >= 8 && g["WIDTH"] <= 64) ++vues.dans_la_zone;
    else ++vues.ailleurs;
  }
  return vues;
}

class ParcoursDeSortie : public ParcoursDansLaBorne {
 protected:
  void SetUp() override {
    ParcoursDansLaBorne::SetUp();
    if (IsSkipped()) return;
    if (!programme_present("trayer") || !programme_present("xdotool"))
      OUTIL_MANQUANT("trayer ou xdotool absent (scripts/install-deps les installe)");
  }

  // A kiosk in French whose engine keeps an upload queue for the cloud at `port_du_nuage`.
  std::unique_ptr<Borne> lancer_la_borne(const json& scenario, std::uint16_t port_du_nuage, const json& controle = json::object()) {
    return lancer(controle, [&](Borne& b) {
      jouer_le_scenario(b, scenario);
      b.ajouter("LC_ALL=");
      b.ajouter("LC_MESSAGES=fr_FR.UTF-8");
      b.ajouter("FAUX_MOTEUR_PIN=" + kPinDEssai);
      b.ajouter("FAUX_MOTEUR_NUAGE_D_ENVOI=127.0.0.1:" + std::to_string(port_du_nuage));
    });
  }

  using V = SortieParLeVerrou;

  // The photo journey from the home screen back to it; the session it leaves is queued.
  static void faire_le_parcours(Borne& borne, AlbumDuParcours& album) {
    ASSERT_TRUE(attendre_la_route(borne, "/booth/idle", 60s)) << diagnostic(borne);
    ASSERT_TRUE(attendre_le_marqueur(borne, "idle-root", 30s)) << diagnostic(borne);
    ASSERT_TRUE(attendre([&] { return requetes_du_moteur(borne, "/api/v1/camera/start") > 0; }, 30s))
        << borne.journal_du_moteur();
    const auto fait = parcourir(borne, &album, gestes_par_defaut());
    ASSERT_TRUE(fait.revenu_a_l_accueil) << "bloqué sur " << fait.bloque_sur << "\n" << diagnostic(borne);
    EXPECT_EQ(fait.ecrans, (std::vector<std::string>{"capture", "preview", "processing", "results", "thank-you"}));
    ASSERT_EQ(notes_du_moteur(borne, "file_d_envoi_ajout").size(), 1u) << borne.journal_du_moteur();
  }

  // From the home screen: the lock opened, the event's code typed, "Quitter", then the
  // warning about the sessions not sent yet, confirmed. The lock opens with a long press in
  // the corner when its button is hidden, else with a touch on its button.
  static void quitter_par_le_verrou(Borne& borne, AlbumDuParcours& album, bool appui_long) {
    if (appui_long) {
      ASSERT_FALSE(present(borne, "bouton-du-verrou")) << "le cadenas « jamais » cache le bouton";
    }
    const auto ecart = V::jusqu_a_quitter(borne, &album, kCodeDeLEvenement, appui_long);
    ASSERT_FALSE(ecart) << *ecart << "\n" << diagnostic(borne);
    ASSERT_TRUE(V::attendre_l_etape(borne, "photos_en_attente"))
        << V::texte_du_dialogue(borne) << "\n" << notes_du_moteur(borne, "requete").back().dump() << "\n"
        << diagnostic(borne);
    EXPECT_THAT(V::texte_du_dialogue(borne), ::testing::HasSubstr("1 session d’invité n’est pas encore envoyée"));
    EXPECT_TRUE(album.photographier("verrou-sessions-pas-envoyees"));
    ASSERT_TRUE(V::toucher_le_marqueur(borne, "quitter-quand-meme"));
  }
};

TEST_F(ParcoursDeSortie, quitter_par_le_verrou_avec_des_photos_passe_la_main_a_l_envoi_de_fond) {
  ZoneDuBureau zone(ecran_.affichage(), {"--edge", "top", "--align", "left", "--widthtype", "pixel", "--width", "64",
                                         "--heighttype", "pixel", "--height", "32"});
  ASSERT_TRUE(zone.demarree());
  NuageDEssai nuage;
  auto borne = lancer_la_borne(scenario_de_sortie("jamais", true), nuage.port());
  AlbumDuParcours album(*borne, "sortie-avec-envoi-de-fond");
  ASSERT_NO_FATAL_FAILURE(faire_le_parcours(*borne, album));
  const pid_t programme = borne->pid();
  ASSERT_GT(programme, 0);
  // What the queue holds when the operator quits: all of it must reach the cloud.
  const auto en_attente = lire_la_file(*borne);
  ASSERT_EQ(en_attente.size(), 1u);
  ASSERT_EQ(en_attente.begin()->second.size(), 1u) << "une photo sans IA";
  // Its reachability checks connect and leave without a request: only those may have come.
  EXPECT_TRUE(std::ranges::all_of(nuage.requetes(), [](const std::string& brut) { return brut.empty(); }))
      << "le moteur de la borne n'envoie rien";

  ASSERT_NO_FATAL_FAILURE(quitter_par_le_verrou(*borne, album, true));

  // The window goes, the same process goes on under its icon with the engine in background mode.
  const auto infobulle = [&](const std::string& texte) {
    return borne->journal_du_programme().find("[envoi-de-fond] infobulle : Pelmorane \u2014 " + texte) != std::string::npos;
  };
  ASSERT_TRUE(attendre([&] { return infobulle("1 session à envoyer"); }, 60s))
      << borne->journal_du_programme() << borne->sortie();
  FenetresVisibles vues;
  EXPECT_TRUE(attendre(
      [&] {
        vues = fenetres_visibles(*borne, ecran_.affichage(), programme);
        return vues.dans_la_zone == 1 && vues.ailleurs == 0;
      },
      30s))
      << "icônes dans la zone : " << vues.dans_la_zone << ", autres fenêtres de la borne : " << vues.ailleurs;
  EXPECT_TRUE(album.photographier_l_affichage("icone-d-envoi-dans-la-zone", ecran_.affichage()));
  const auto journal = borne->journal_du_programme();
  EXPECT_THAT(journal, ::testing::HasSubstr("[envoi-de-fond] sortie : PasserEnFond ("));
  EXPECT_THAT(journal,
              ::testing::HasSubstr("[envoi-de-fond] « Quitter » avec des photos a envoyer : le moteur repart en fond"));
  EXPECT_THAT(journal, ::testing::Not(::testing::HasSubstr("icone impossible a montrer")));
  auto moteurs = borne->pids_du_moteur();
  ASSERT_EQ(moteurs.size(), 2u) << borne->journal_du_moteur();
  EXPECT_FALSE(moteur_vivant(moteurs[0])) << "le moteur de la borne survit au passage en fond";
  EXPECT_TRUE(descend_de(moteurs[1], programme)) << moteurs[1] << " hors de " << programme;
  const auto demarrages = notes_du_moteur(*borne, "demarrage");
  EXPECT_EQ(demarrages[1]["environnement"]["PELMORANE_MODE_DU_MOTEUR"]["valeur"], "fond") << demarrages[1].dump();
  // The cloud refused while the icon was looked at: the engine tries again, nothing leaves the queue.
  EXPECT_TRUE(attendre([&] { return !notes_du_moteur(*borne, "envoi_au_nuage_impossible").empty(); }, 30s));
  EXPECT_EQ(lire_la_file(*borne), en_attente);

  // The cloud takes the photos: the engine announces the end, the process stops it and ends.
  nuage.prendre();
  EXPECT_EQ(borne->attendre_la_fin(90s), 0) << borne->journal_du_programme() << borne->sortie();
  EXPECT_TRUE(album.photographier_l_affichage("apres-l-envoi", ecran_.affichage()));
  EXPECT_THAT(borne->journal_du_programme(),
              ::testing::HasSubstr("[envoi-de-fond] fin de l'envoi de fond : tout est envoye"));

  // Every queued photo reached the cloud, whole, once; the queue is gone.
  std::map<std::string, std::string> recues;
  EXPECT_FALSE(nuage.refusees().empty());
  for (const auto& brut : nuage.requetes()) {
    // The engine's reachability checks connect and leave without a request.
    if (brut.empty()) continue;
    const auto t = lire_le_televersement(brut);
    EXPECT_EQ(t.methode, "POST");
    EXPECT_EQ(t.type, "image/jpeg");
    EXPECT_TRUE(recues.emplace(t.chemin, t.corps).second) << "envoyée deux fois : " << t.chemin;
  }
  std::map<std::string, std::string> attendues;
  for (const auto& [session, photos] : en_attente)
    for (const auto& [nom, octets] : photos) attendues["/api/v1/televersements/" + session + "/" + nom] = octets;
  EXPECT_EQ(recues, attendues);
  for (const auto& [chemin, octets] : recues)
    EXPECT_TRUE(octets.size() > 1000 && octets.starts_with("\xFF\xD8") && octets.ends_with("\xFF\xD9")) << chemin;
  EXPECT_FALSE(fs::exists(dossier_de_la_file(*borne) / "a_envoyer.json"));

  // No engine outlives the run, and each was asked to stop.
  for (const pid_t moteur : borne->pids_du_moteur()) EXPECT_FALSE(moteur_vivant(moteur)) << moteur;
  EXPECT_EQ(notes_du_moteur(*borne, "arret_demande").size(), 2u) << borne->journal_du_moteur();
  EXPECT_TRUE(album.planche());
}

TEST_F(ParcoursDeSortie, nuage_injoignable_a_la_sortie_la_borne_quitte_et_la_session_attend_entiere) {
  // Nothing listens there until the send-only run at the end.
  const auto port_du_nuage = port_libre();
  auto borne = lancer_la_borne(scenario_de_sortie("accueil", true), port_du_nuage);
  AlbumDuParcours album(*borne, "sortie-nuage-injoignable");
  ASSERT_NO_FATAL_FAILURE(faire_le_parcours(*borne, album));
  const auto en_attente = lire_la_file(*borne);
  ASSERT_EQ(en_attente.size(), 1u);

  ASSERT_NO_FATAL_FAILURE(quitter_par_le_verrou(*borne, album, false));
  EXPECT_EQ(borne->attendre_la_fin(60s), 0) << borne->journal_du_programme() << borne->sortie();
  const auto journal = borne->journal_du_programme();
  EXPECT_THAT(journal, ::testing::HasSubstr("[envoi-de-fond] sortie : Quitter ("));
  EXPECT_THAT(journal, ::testing::HasSubstr("cloud_joignable: false"));
  EXPECT_THAT(journal, ::testing::Not(::testing::HasSubstr("le moteur repart en fond")));
  EXPECT_THAT(journal, ::testing::Not(::testing::HasSubstr("[envoi-de-fond] infobulle")));
  ASSERT_EQ(borne->pids_du_moteur().size(), 1u) << "aucun moteur en fond";
  EXPECT_FALSE(moteur_vivant(borne->pids_du_moteur()[0]));
  EXPECT_EQ(lire_la_file(*borne), en_attente) << "la session attend, photo comprise";

  // The next send-only run, with the cloud back, delivers it.
  ServeurScripte nuage(Script{kPrise}, "127.0.0.1", port_du_nuage);
  borne->lancer({"--envoi-seul"});
  EXPECT_EQ(borne->attendre_la_fin(90s), 0) << borne->sortie();
  std::vector<std::string> televersements;
  for (const auto& brut : nuage.requetes())
    if (!brut.empty()) televersements.push_back(brut);
  ASSERT_EQ(televersements.size(), 1u);
  const auto t = lire_le_televersement(televersements[0]);
  const auto& [session, photos] = *en_attente.begin();
  EXPECT_EQ(t.chemin, "/api/v1/televersements/" + session + "/" + photos.begin()->first);
  EXPECT_EQ(t.corps, photos.begin()->second);
  EXPECT_FALSE(fs::exists(dossier_de_la_file(*borne) / "a_envoyer.json"));
  for (const pid_t moteur : borne->pids_du_moteur()) EXPECT_FALSE(moteur_vivant(moteur)) << moteur;
  EXPECT_TRUE(album.planche());
}

TEST_F(ParcoursDeSortie, pin_refuse_puis_verrouille_puis_accepte) {
  // Three wrong PINs lock the entry for 4 s.
  auto borne = lancer_la_borne(scenario_de_sortie("accueil", false), port_libre(),
                               json{{"pin_essais", 3}, {"pin_verrou_s", 4}});
  AlbumDuParcours album(*borne, "sortie-pin-refuse-et-verrouille");
  ASSERT_TRUE(attendre_le_marqueur(*borne, "idle-root", 60s)) << diagnostic(*borne);
  ASSERT_TRUE(attendre_le_marqueur(*borne, "bouton-du-verrou", 30s)) << diagnostic(*borne);
  EXPECT_TRUE(album.photographier("accueil"));
  ASSERT_TRUE(V::toucher_l_element(*borne, "document.querySelector('[data-testid=\"bouton-du-verrou\"]')"));
  ASSERT_TRUE(V::attendre_l_etape(*borne, "pin")) << diagnostic(*borne);
  ASSERT_TRUE(attendre_le_marqueur(*borne, "champ-du-pin", 20s)) << V::texte_du_dialogue(*borne);
  EXPECT_TRUE(album.photographier("verrou-pin"));

  const auto verifications = [&] { return notes_du_moteur(*borne, "pin_verifie"); };
  const auto erreur = [&] {
    return borne->page().evaluer("document.querySelector('[data-testid=\"erreur-du-pin\"]')?.innerText ?? ''")
        .value_or(json(""))
        .get<std::string>();
  };
  for (const std::string faux : {"1111", "2222"}) {
    const auto avant = verifications().size();
    ASSERT_TRUE(V::taper(*borne, faux));
    ASSERT_TRUE(attendre([&] { return verifications().size() == avant + 1 && erreur() == "Code PIN incorrect"; }, 30s))
        << erreur() << borne->journal_du_moteur();
  }
  EXPECT_TRUE(album.photographier("pin-refuse"));
  ASSERT_TRUE(V::taper(*borne, "3333"));
  ASSERT_TRUE(attendre([&] { return erreur().starts_with("Trop d'essais. Réessayez dans "); }, 30s)) << erreur();
  EXPECT_TRUE(album.photographier("pin-verrouille"));
  // While locked the keypad is disabled: the right PIN does not even reach the engine.
  EXPECT_FALSE(V::taper(*borne, kPinDEssai)) << "pavé encore actif pendant le verrou";
  EXPECT_EQ(verifications().size(), 3u);
  EXPECT_EQ(route(*borne), "/booth/idle");

  // Once the lock ends, the right PIN opens the configuration.
  ASSERT_TRUE(devtools::attendre(borne->page(),
                                 "!document.querySelector('[data-testid=\"dialogue-du-verrou\"] .numeric-keypad__key--digit').disabled",
                                 15s));
  ASSERT_TRUE(V::taper(*borne, kPinDEssai));
  ASSERT_TRUE(attendre_la_route(*borne, "/startup/configuration", 20s)) << erreur() << diagnostic(*borne);
  ASSERT_TRUE(attendre_le_marqueur(*borne, "page-de-configuration", 20s));
  // The kiosk window hides behind the back-office: the display shows what the operator sees.
  EXPECT_TRUE(album.photographier_l_affichage("configuration", ecran_.affichage()));
  std::vector<std::pair<bool, bool>> suite;
  for (const auto& v : verifications()) suite.emplace_back(v.value("valide", false), v.value("verrouille", false));
  EXPECT_EQ(suite, (std::vector<std::pair<bool, bool>>{{false, false}, {false, false}, {false, true}, {true, false}}));
  EXPECT_TRUE(album.planche());
  quitter(*borne);
}

}  // namespace
}  // namespace pelmorane::test
