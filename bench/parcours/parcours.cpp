// From a guest's tap to the next screen painted, at three steps of one journey: the home
// screen touched (the journey started with the engine, session and next screen, and the
// capture screen drawn), the preview's validation (to the format screen) and a choice on
// the format screen (to the creation screen). Each tap is a mouse press and release sent
// over the DevTools port, as a finger would, on the middle of its button (anywhere on the
// home screen). Measured in the page itself: from the release's event time to the second
// animation frame after the next screen is in the document (the frame that paints it). The
// photo between the capture and the preview is taken on the capture screen's button and not
// measured. The kiosk runs under a private X server with its own simulated engine; beside
// it, in the same run, Debian's Chromium opens the same built page from a local static
// server against a simulated engine of its own, journeys alternated. Prints p50 and p95 of
// each step in each and kiosk / chromium, with a verdict per step (target: 1.1 at most).
//   build/bench/parcours [journeys]
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "devtools.h"
#include "ecran.h"
#include "outils.h"
#include "services/backoffice/serveur_backoffice.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using pelmorane::devtools::Session;

// Armed before the tap: resolves with the delay from the release to the paint of the next
// screen, or rejects after 20 s.
constexpr const char* kMesure = R"((() => {
  const avant = document.querySelector('[data-ecran]:not([data-testid="cadre-du-booth"])')?.dataset.ecran;
  window.__mesure = new Promise((resoudre, rejeter) => {
    let relache = null;
    addEventListener("pointerup", (e) => { relache = e.timeStamp; }, { capture: true, once: true });
    const suivant = () => {
      const ecran = document.querySelector('[data-ecran]:not([data-testid="cadre-du-booth"])')?.dataset.ecran;
      if (relache === null || !ecran || ecran === avant) return false;
      observateur.disconnect();
      requestAnimationFrame(() => requestAnimationFrame(() => resoudre(performance.now() - relache)));
      return true;
    };
    const observateur = new MutationObserver(suivant);
    observateur.observe(document.body, { childList: true, subtree: true, attributes: true, attributeFilter: ["data-ecran"] });
    setTimeout(() => rejeter(new Error("pas d'écran suivant en 20 s")), 20000);
  });
  return avant;
})())";

// Back on the home screen without reloading, as the journey's own navigation would.
constexpr const char* kRetourALAccueil = R"((() => {
  history.pushState({}, "", "/booth/idle");
  dispatchEvent(new PopStateEvent("popstate", { state: {} }));
  return true;
})())";

constexpr const char* kAccueilPret = "document.querySelector('[data-testid=\"idle-root\"]') !== null";

// The measured steps of a journey, in order: where the page must be, what is touched there.
struct Etape {
  const char* nom;
  // True once the screen is ready for the guest's tap.
  const char* prete;
  // The button touched (its middle), or none for anywhere on the screen.
  const char* bouton;
};
constexpr Etape kEtapes[] = {
    {"accueil", kAccueilPret, nullptr},
    {"validation de l'aperçu",
     "(() => { const b = document.querySelector('[data-testid=\"bouton-valider\"]');"
     " return b !== null && !b.disabled && document.querySelector('[data-testid=\"photo-de-l-apercu\"]') !== null; })()",
     "bouton-valider"},
    {"choix du format", "document.querySelector('[data-testid=\"format-portrait\"]') !== null", "format-portrait"},
};
constexpr std::size_t kNombreDEtapes = std::size(kEtapes);
// Kiosk / Chromium alone, at p50 and at p95, at most.
constexpr double kCible = 1.10;

// The photo between the capture screen and the preview: its button, then the preview.
constexpr const char* kCapturePrete = "document.querySelector('[data-testid=\"bouton-de-prise\"]') !== null";

pid_t lancer(const std::vector<std::string>& arguments, const std::vector<std::string>& environnement,
             const fs::path& sortie) {
  return pelmorane::test::lancer_un_programme({arguments, environnement, sortie, true});
}

void finir(pid_t pid) {
  if (pid <= 0) return;
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// One page under measure: its DevTools session, pointed at its engine and at the home screen.
struct PageMesuree {
  std::string nom;
  std::optional<Session> session;
  std::vector<double> mesures[kNombreDEtapes];
};

bool preparer(PageMesuree& page, std::uint16_t port_devtools, const std::string& prefixe, const std::string& origine,
              const std::string& accueil) {
  auto adresse = pelmorane::devtools::adresse_de_la_page(port_devtools, prefixe, 90s);
  if (!adresse) {
    std::fprintf(stderr, "parcours : page de %s introuvable (%s)\n", page.nom.c_str(), adresse.error().c_str());
    return false;
  }
  auto session = Session::ouvrir(*adresse);
  if (!session) return false;
  page.session.emplace(std::move(*session));
  auto& s = *page.session;
  (void)s.commander("Page.enable", json::object());
  (void)s.commander("Page.addScriptToEvaluateOnNewDocument",
                    {{"source", "globalThis.__ORIGINE_DU_MOTEUR__ = " + json(origine).dump() + ";"}});
  (void)s.commander("Page.navigate", {{"url", accueil}});
  if (!pelmorane::devtools::attendre(s, kAccueilPret, 90s)) {
    std::fprintf(stderr, "parcours : %s n'arrive pas à l'accueil\n", page.nom.c_str());
    return false;
  }
  return true;
}

// The middle of the button with this test id, in the page's CSS pixels.
std::optional<std::pair<double, double>> milieu(Session& s, const std::string& bouton) {
  const auto lu = s.evaluer("(() => { const r = document.querySelector('[data-testid=\"" + bouton +
                            "\"]')?.getBoundingClientRect(); return r ? [r.x + r.width / 2, r.y + r.height / 2] : null; })()");
  if (!lu || !lu->is_array() || lu->size() != 2) return std::nullopt;
  return std::pair{(*lu)[0].get<double>(), (*lu)[1].get<double>()};
}

bool toucher(Session& s, double x, double y) {
  for (const char* genre : {"mousePressed", "mouseReleased"})
    if (!s.commander("Input.dispatchMouseEvent",
                     {{"type", genre}, {"x", x}, {"y", y}, {"button", "left"}, {"clickCount", 1}}))
      return false;
  return true;
}

// One tap at a step: the screen ready, left alone a moment (its own start-up work, as a
// guest reads it), then touched; the delay to the next screen's paint.
std::optional<double> un_toucher(PageMesuree& page, const Etape& etape) {
  auto& s = *page.session;
  if (!pelmorane::devtools::attendre(s, etape.prete, 30s)) {
    std::fprintf(stderr, "parcours : %s : écran pas prêt pour « %s »\n", page.nom.c_str(), etape.nom);
    return std::nullopt;
  }
  // On the home screen, the clean-up of the previous journey runs first, as between two guests.
  std::this_thread::sleep_for(1500ms);
  std::pair<double, double> point{400, 400};
  if (etape.bouton) {
    const auto m = milieu(s, etape.bouton);
    if (!m) return std::nullopt;
    point = *m;
  }
  if (!s.evaluer(kMesure) || !toucher(s, point.first, point.second)) return std::nullopt;
  const auto delai = s.evaluer("window.__mesure", 25s);
  if (!delai || !delai->is_number()) {
    std::fprintf(stderr, "parcours : %s, %s : %s\n", page.nom.c_str(), etape.nom,
                 delai ? delai->dump().c_str() : delai.error().c_str());
    return std::nullopt;
  }
  return delai->get<double>();
}

// The photo on the capture screen, up to the preview (not measured).
bool prendre_la_photo(PageMesuree& page) {
  auto& s = *page.session;
  if (!pelmorane::devtools::attendre(s, kCapturePrete, 30s)) return false;
  const auto m = milieu(s, "bouton-de-prise");
  return m && toucher(s, m->first, m->second);
}

// One journey: each step's delay, or none when a step failed. Back on the home screen after.
std::optional<std::array<double, kNombreDEtapes>> une_journee(PageMesuree& page) {
  std::array<double, kNombreDEtapes> delais{};
  bool faite = true;
  for (std::size_t i = 0; i < kNombreDEtapes && faite; ++i) {
    if (i == 1 && !prendre_la_photo(page)) {
      std::fprintf(stderr, "parcours : %s : pas de photo sur l'écran de capture\n", page.nom.c_str());
      faite = false;
      break;
    }
    const auto delai = un_toucher(page, kEtapes[i]);
    if (!delai) faite = false;
    else delais[i] = *delai;
  }
  (void)page.session->evaluer(kRetourALAccueil);
  if (!faite) return std::nullopt;
  return delais;
}

// The machine's load average over the last minute: the figures depend on what else runs.
std::string charge() {
  std::ifstream flux("/proc/loadavg");
  std::string premiere;
  flux >> premiere;
  return premiere.empty() ? "?" : premiere;
}

double centile(std::vector<double> valeurs, double p) {
  std::sort(valeurs.begin(), valeurs.end());
  const auto rang = static_cast<std::size_t>(std::ceil(p * static_cast<double>(valeurs.size()))) - 1;
  return valeurs[std::min(rang, valeurs.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
  const int touchers = argc > 1 ? std::max(2, std::atoi(argv[1])) : 20;
  if (!fs::exists(PELMORANE_PROGRAMME)) {
    std::fprintf(stderr, "parcours : %s absent (construire d'abord)\n", PELMORANE_PROGRAMME);
    return 1;
  }
  pelmorane::test::DossierTemporaire dossier;
  // The demonstration event, its home screen leading straight to the capture, a one-second
  // countdown, then the preview, the format screen with two formats and the creation.
  auto scenario = json::parse(pelmorane::test::lire_le_fichier(PELMORANE_SCENARIO_DE_DEMONSTRATION), nullptr, false);
  if (!scenario.is_object()) {
    std::fprintf(stderr, "parcours : scénario de démonstration illisible\n");
    return 1;
  }
  scenario["parcours"]["idle"] = {{"next", "capture"}};
  scenario["parcours"]["preview"] = {{"next", "format_choice"}, {"previous", "capture"}};
  scenario["parcours"]["format_choice"] = {{"next", "processing"}, {"previous", "preview"}};
  for (auto& ecran : scenario["screens"]) {
    const auto nom = ecran.value("screen_id", "");
    if (nom == "capture") ecran["options"].merge_patch({{"countdown_first_capture", 1}, {"countdown_next_captures", 1}});
    if (nom == "format_choice") ecran["options"]["enabled_formats"] = {"landscape", "portrait"};
  }
  const auto fichier_du_scenario = dossier.chemin() / "scenario.json";
  pelmorane::test::ecrire_le_fichier(fichier_du_scenario, scenario.dump());

  pelmorane::test::EcranVirtuel ecran;
  if (ecran.affichage().empty()) {
    std::fprintf(stderr, "parcours : Xvfb n'a pas démarré\n");
    return 1;
  }
  auto ecoute = pelmorane::backoffice::lier_le_serveur_backoffice();
  if (!ecoute) return 1;
  auto serveur = pelmorane::backoffice::lancer_le_serveur_backoffice(std::move(*ecoute), PELMORANE_PAGES);
  if (!serveur) {
    std::fprintf(stderr, "parcours : serveur des pages impossible (%s)\n", serveur.error().c_str());
    return 1;
  }

  // The kiosk, which starts its own engine.
  fs::create_directories(dossier.chemin() / "objets");
  fs::permissions(dossier.chemin() / "objets", fs::perms::owner_all, fs::perm_options::replace);
  const auto port_du_moteur_borne = pelmorane::test::port_libre();
  const auto devtools_borne = pelmorane::test::port_libre();
  const pid_t borne = lancer({PELMORANE_PROGRAMME},
                             {"DISPLAY=" + ecran.affichage(), "LANG=fr_FR.UTF-8",
                              "LOCALAPPDATA=" + (dossier.chemin() / "donnees").string(),
                              "PELMORANE_OBJETS_NOMMES=" + (dossier.chemin() / "objets").string(),
                              "PELMORANE_RESSOURCES=" PELMORANE_RESSOURCES_CONSTRUITES, "QTWEBENGINE_DISABLE_SANDBOX=1",
                              "QTWEBENGINE_REMOTE_DEBUGGING=127.0.0.1:" + std::to_string(devtools_borne),
                              "PELMORANE_PORT_DU_MOTEUR=" + std::to_string(port_du_moteur_borne),
                              "FAUX_MOTEUR_PORT=" + std::to_string(port_du_moteur_borne),
                              "FAUX_MOTEUR_SCENARIO=" + fichier_du_scenario.string()},
                             dossier.chemin() / "sortie-de-la-borne");

  // Chromium alone, with an engine of its own on the same scenario.
  const auto port_du_moteur_chromium = pelmorane::test::port_libre();
  const pid_t moteur = lancer({PELMORANE_MOTEUR_SIMULE},
                              {"PELMORANE_DATA_DIR=" + (dossier.chemin() / "moteur-chromium").string(),
                               "FAUX_MOTEUR_PORT=" + std::to_string(port_du_moteur_chromium),
                               "FAUX_MOTEUR_SCENARIO=" + fichier_du_scenario.string()},
                              dossier.chemin() / "sortie-du-moteur");
  const auto devtools_chromium = pelmorane::test::port_libre();
  const std::string adresse_des_pages = "http://127.0.0.1:" + std::to_string(serveur->port());
  std::vector<std::string> arguments{"chromium",
                                     "--user-data-dir=" + (dossier.chemin() / "profil").string(),
                                     "--remote-debugging-port=" + std::to_string(devtools_chromium),
                                     "--no-first-run",
                                     "--no-default-browser-check",
                                     "--disable-background-networking",
                                     "--password-store=basic",
                                     // A window of the page alone, without the browser's tabs and
                                     // address bar; without a window manager, Chromium draws its
                                     // own 56-pixel title bar above it: the page is 1280x800, as
                                     // large as the kiosk's.
                                     "--window-size=1280,856",
                                     "--app=" + adresse_des_pages + "/"};
  if (::geteuid() == 0) arguments.insert(arguments.begin() + 1, "--no-sandbox");
  const pid_t chromium = lancer(arguments, {"DISPLAY=" + ecran.affichage()}, dossier.chemin() / "sortie-de-chromium");

  PageMesuree la_borne{"pelmorane", std::nullopt, {}};
  PageMesuree le_navigateur{"chromium", std::nullopt, {}};
  const bool pretes =
      preparer(la_borne, devtools_borne, "vantor://localhost",
               "http://localhost:" + std::to_string(port_du_moteur_borne), "vantor://localhost/booth/idle") &&
      preparer(le_navigateur, devtools_chromium, adresse_des_pages,
               "http://localhost:" + std::to_string(port_du_moteur_chromium), adresse_des_pages + "/booth/idle");
  int code = 0;
  if (!pretes) {
    std::fprintf(stderr, "--- sortie de la borne ---\n%s\n",
                 pelmorane::test::lire_le_fichier(dossier.chemin() / "sortie-de-la-borne").c_str());
    code = 1;
  } else {
    // Both pages paint as many pixels, or the comparison says it does not.
    std::string tailles[2];
    for (int i = 0; auto* page : {&la_borne, &le_navigateur}) {
      const auto taille = page->session->evaluer("`${innerWidth}x${innerHeight} à ${devicePixelRatio}`");
      tailles[i++] = taille && taille->is_string() ? taille->get<std::string>() : "?";
      std::printf("%s : page de %s\n", page->nom.c_str(), tailles[i - 1].c_str());
    }
    if (tailles[0] != tailles[1]) std::printf("attention : les deux pages n'ont pas la même taille, la comparaison penche\n");
    // One journey of each first, not counted: caches, fonts, the live view's first connection.
    (void)une_journee(la_borne);
    (void)une_journee(le_navigateur);
    for (int i = 0; i < touchers && code == 0; ++i) {
      for (auto* page : {&la_borne, &le_navigateur}) {
        const auto delais = une_journee(*page);
        if (!delais) {
          code = 1;
          break;
        }
        for (std::size_t e = 0; e < kNombreDEtapes; ++e) page->mesures[e].push_back((*delais)[e]);
      }
      if (code != 0) break;
      std::printf("parcours %d :", i + 1);
      for (std::size_t e = 0; e < kNombreDEtapes; ++e)
        std::printf("%s %s pelmorane %.1f ms, chromium %.1f ms", e ? " ;" : "", kEtapes[e].nom,
                    la_borne.mesures[e].back(), le_navigateur.mesures[e].back());
      std::printf("\n");
      std::fflush(stdout);
    }
  }
  if (code == 0) {
    std::printf("du toucher à l'écran suivant peint, %d parcours (charge de la machine : %s) :\n", touchers,
                charge().c_str());
    bool atteinte = true;
    for (std::size_t e = 0; e < kNombreDEtapes; ++e) {
      const double b50 = centile(la_borne.mesures[e], 0.5), b95 = centile(la_borne.mesures[e], 0.95);
      const double c50 = centile(le_navigateur.mesures[e], 0.5), c95 = centile(le_navigateur.mesures[e], 0.95);
      const bool tenue = b50 / c50 <= kCible && b95 / c95 <= kCible;
      atteinte = atteinte && tenue;
      std::printf("  %s : pelmorane p50 %.1f ms, p95 %.1f ms ; chromium p50 %.1f ms, p95 %.1f ms ; "
                  "pelmorane / chromium p50 %.2f, p95 %.2f : %s\n",
                  kEtapes[e].nom, b50, b95, c50, c95, b50 / c50, b95 / c95, tenue ? "cible tenue" : "cible manquée");
    }
    std::printf("verdict (pelmorane / chromium 1,10 au plus en p50 et p95 à chaque étape) : %s\n",
                atteinte ? "cible tenue" : "cible manquée");
  }
  la_borne.session.reset();
  le_navigateur.session.reset();
  finir(chromium);
  finir(moteur);
  finir(borne);
  std::this_thread::sleep_for(300ms);
  serveur->arreter();
  return code;
}
