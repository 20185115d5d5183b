// The photo effects renderer inside the kiosk program, under a private X server, against the
// simulated engine (started by the program's own supervisor) with a 1920x1280 photo.
//
// 1. Time: on the effects screen, the large view is drawn again each time the guest touches a
//    thumbnail. Touching "tout" (every step type in one effect) and "original" (no step: the
//    final pass alone, a pass-through of the photo) in turn, the page notes when the draw
//    into the canvas has finished (a one-pixel read after the final draw waits for the GPU).
//    The ratio full stack / pass-through is printed with the medians.
// 2. Memory: the page renderer's proportional set size (smaps_rollup, anonymous and shared
//    parts: the page's own memory, not the web engine's mapped libraries) after one visit of
//    the effects screen, then after 50 (each visit builds two renderers and drops them),
//    leaving the screen for the idle one in between through the page's own router.
// WebGL2 reaches the web view under Xvfb only with "--ignore-gpu-blocklist", given through
// WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS as every run that expects effects does.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "commun/processus_de_rendu.h"
#include "devtools.h"
#include "ecran.h"
#include "outils.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using pelmorane::banc::processus_de_rendu;
using pelmorane::devtools::Session;

constexpr int kLargeur = 1920;
constexpr int kHauteur = 1280;
constexpr int kTours = 5;
constexpr int kVisites = 50;

// Installed before the page's scripts: the end of each draw into a canvas's own framebuffer.
constexpr const char* kSonde = R"((() => {
  const banc = { dessins: 0, fin: 0 };
  window.__banc = banc;
  const proto = WebGL2RenderingContext.prototype;
  const dessiner = proto.drawArrays;
  const pixel = new Uint8Array(4);
  proto.drawArrays = function (...args) {
    const resultat = dessiner.apply(this, args);
    if (this.getParameter(this.FRAMEBUFFER_BINDING) === null && this.canvas.isConnected) {
      this.readPixels(0, 0, 1, 1, this.RGBA, this.UNSIGNED_BYTE, pixel);
      banc.dessins++;
      banc.fin = performance.now();
    }
    return resultat;
  };
})();)";

// Every step type, the colour table included.
const json kTout = {
    {"id", "tout"},
    {"etapes", json::array({{{"type", "lut"}, {"lut", "chaud"}, {"lut_url", "/api/v1/effets/lut/chaud"}},
                            {{"type", "beaute"}},
                            {{"type", "eclairage"}},
                            {{"type", "lueur"}},
                            {{"type", "halo"}},
                            {{"type", "bokeh"}},
                            {{"type", "brulure"}},
                            {{"type", "flou_bords"}},
                            {{"type", "vignettage"}},
                            {{"type", "grain"}}})}};

// The renderer's anonymous and shared-memory PSS in MiB.
std::optional<double> memoire_de_la_page(pid_t pid) {
  std::ifstream flux("/proc/" + std::to_string(pid) + "/smaps_rollup");
  double total = 0;
  bool lue = false;
  for (std::string ligne; std::getline(flux, ligne);) {
    const auto deux_points = ligne.find(':');
    if (deux_points == std::string::npos) continue;
    const auto nom = ligne.substr(0, deux_points);
    if (nom != "Pss_Anon" && nom != "Pss_Shmem") continue;
    std::istringstream valeur(ligne.substr(deux_points + 1));
    double kio = 0;
    valeur >> kio;
    total += kio / 1024.0;
    lue = true;
  }
  if (!lue) return std::nullopt;
  return total;
}

double mediane(std::vector<double> valeurs) {
  std::sort(valeurs.begin(), valeurs.end());
  return valeurs.empty() ? 0 : valeurs[valeurs.size() / 2];
}

int echouer(const std::string& message, const fs::path& sortie = {}) {
  std::fprintf(stderr, "effets : %s\n", message.c_str());
  if (!sortie.empty()) std::fprintf(stderr, "--- sortie du programme ---\n%s\n", pelmorane::test::lire_le_fichier(sortie).c_str());
  return 1;
}

// The page's router, as a link would move it, without reloading the page.
std::string aller(const std::string& route) {
  return "history.pushState({}, '', " + json(route).dump() + "); dispatchEvent(new PopStateEvent('popstate')); true";
}

const std::string kEcranPret =
    "document.querySelector('[data-testid=\"ecran-des-effets\"]')?.dataset.mode === 'webgl' && "
    "getComputedStyle(document.querySelector('[data-testid=\"ecran-des-effets\"]')).opacity === '1'";

}  // namespace

int main() {
  if (!fs::exists(PELMORANE_PROGRAMME)) return echouer(std::string(PELMORANE_PROGRAMME) + " absent (construire d'abord)");
  pelmorane::test::EcranVirtuel ecran;
  if (ecran.affichage().empty()) return echouer("Xvfb n'a pas démarré");
  pelmorane::test::DossierTemporaire dossier;
  fs::create_directories(dossier / "objets");
  fs::permissions(dossier / "objets", fs::perms::owner_all, fs::perm_options::replace);
  const auto port_du_moteur = pelmorane::test::port_libre();
  const auto port_devtools = pelmorane::test::port_libre();
  const auto controle = dossier / "controle.json";
  // A journey that leaves the effects screen for the results, a big photo, a full stack.
  {
    std::ofstream(controle) << json{{"effets_photo", {{"largeur", kLargeur}, {"hauteur", kHauteur}}},
                                    {"effets_apercu", {{"effets", json::array({kTout})},
                                                       {"calques", {{"tout", json::array({"/api/v1/effets/calque/tout/0"})}}}}}}
                                   .dump();
  }
  const auto sortie = dossier / "sortie-du-programme";
  const pid_t pid = pelmorane::test::lancer_un_programme(
      {{PELMORANE_PROGRAMME},
       {"DISPLAY=" + ecran.affichage(), "LANG=fr_FR.UTF-8", "LOCALAPPDATA=" + (dossier / "donnees").string(),
        "PELMORANE_OBJETS_NOMMES=" + (dossier / "objets").string(),
        "PELMORANE_RESSOURCES=" PELMORANE_RESSOURCES_CONSTRUITES, "QTWEBENGINE_DISABLE_SANDBOX=1",
        "QTWEBENGINE_REMOTE_DEBUGGING=127.0.0.1:" + std::to_string(port_devtools),
        "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS=--ignore-gpu-blocklist",
        "PELMORANE_PORT_DU_MOTEUR=" + std::to_string(port_du_moteur), "FAUX_MOTEUR_PORT=" + std::to_string(port_du_moteur),
        "FAUX_MOTEUR_CONTROLE=" + controle.string()},
       sortie, true});
  if (pid <= 0) return echouer("programme impossible à lancer");
  struct Fin {
    pid_t pid;
    ~Fin() {
      ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  } fin{pid};

  auto adresse = pelmorane::devtools::adresse_de_la_page(port_devtools, "vantor://localhost", 60s);
  if (!adresse) return echouer("page de la borne introuvable : " + adresse.error(), sortie);
  auto session = Session::ouvrir(*adresse);
  if (!session) return echouer(session.error(), sortie);
  const std::string origine = "http://localhost:" + std::to_string(port_du_moteur);
  const std::string sonde = "globalThis.__ORIGINE_DU_MOTEUR__ = " + json(origine).dump() + ";\n" + kSonde;
  if (auto r = session->commander("Page.enable", json::object()); !r) return echouer("Page.enable : " + r.error(), sortie);
  if (auto r = session->commander("Page.addScriptToEvaluateOnNewDocument", {{"source", sonde}}); !r)
    return echouer("sonde refusée : " + r.error(), sortie);
  if (auto r = session->commander("Page.navigate", {{"url", "vantor://localhost/booth/effects"}}); !r)
    return echouer("route des effets injoignable : " + r.error(), sortie);
  if (!pelmorane::devtools::attendre(*session, kEcranPret, 180s)) {
    const auto page = session->evaluer(
        "location.href + ' : ' + document.querySelector('[data-testid=\"ecran-des-effets\"]')?.dataset.mode + ' : ' + "
        "document.body.innerText.slice(0, 200)");
    return echouer("l'écran des effets ne dessine pas en WebGL2 (" + page.value_or(json("?")).dump() + ")", sortie);
  }
  const auto rendus = processus_de_rendu(pid);
  if (rendus.empty()) return echouer("processus de rendu de la page introuvable", sortie);
  const pid_t rendu = rendus.front();

  // 1. One draw of the large view per touch, timed from the touch to the end of the draw.
  const auto dessin = [&](const std::string& id) -> std::optional<double> {
    const auto lu = session->evaluer(
        "(async () => { const avant = window.__banc.dessins; const t0 = performance.now();"
        " document.querySelector('[data-testid=\"effets-vignette-" + id + "\"]').click();"
        " while (window.__banc.dessins === avant) await new Promise((r) => setTimeout(r, 5));"
        " return window.__banc.fin - t0; })()",
        120s);
    if (!lu || !lu->is_number()) return std::nullopt;
    return lu->get<double>();
  };
  std::vector<double> tout, original;
  for (int tour = 0; tour < kTours + 1; ++tour) {
    const auto t = dessin("tout");
    const auto o = dessin("original");
    if (!t || !o) return echouer("dessin de la grande vue non mesuré", sortie);
    if (tour == 0) continue;  // the first touches warm the caches up
    tout.push_back(*t);
    original.push_back(*o);
  }
  std::printf("effets, %dx%d dans la borne sous Xvfb (%d tours) :\n", kLargeur, kHauteur, kTours);
  std::printf("  pile entière (10 étapes) : médiane %.0f ms ; Original (passage simple) : médiane %.1f ms ; rapport %.1f\n",
              mediane(tout), mediane(original), mediane(tout) / std::max(0.001, mediane(original)));
  std::fflush(stdout);

  // 2. Memory after one visit, then after 50.
  const auto visite = [&]() -> bool {
    if (!session->evaluer(aller("/booth/idle"))) return false;
    if (!pelmorane::devtools::attendre(*session, "!document.querySelector('[data-testid=\"ecran-des-effets\"]')", 30s))
      return false;
    if (!session->evaluer(aller("/booth/effects"))) return false;
    return pelmorane::devtools::attendre(*session, kEcranPret, 120s);
  };
  const auto releve = [&]() {
    (void)session->commander("HeapProfiler.collectGarbage", json::object());
    std::this_thread::sleep_for(2s);
    return memoire_de_la_page(rendu);
  };
  if (!visite()) return echouer("première visite de l'écran des effets impossible", sortie);
  const auto apres_une = releve();
  if (!apres_une) return echouer("mémoire du rendu illisible", sortie);
  std::printf("  mémoire du rendu (PSS hors fichiers) : %.1f Mio après 1 visite\n", *apres_une);
  std::optional<double> apres_toutes;
  for (int v = 2; v <= kVisites; ++v) {
    if (!visite()) return echouer("visite " + std::to_string(v) + " de l'écran des effets impossible", sortie);
    if (v % 10 == 0) {
      apres_toutes = releve();
      if (!apres_toutes) return echouer("mémoire du rendu illisible", sortie);
      std::printf("    après %d visites : %.1f Mio\n", v, *apres_toutes);
      std::fflush(stdout);
    }
  }
  std::printf("  croissance après %d visites : %+.1f Mio (cible : moins de 5 Mio)\n", kVisites, *apres_toutes - *apres_une);
  return 0;
}
