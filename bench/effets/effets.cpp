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
//    the effects screen, then every 10 visits up to 50 (each visit builds two renderers and
//    drops them), leaving the screen for the idle one in between through the page's own
//    router. Beside it, what would show a leak of the page itself: the JavaScript heap, DOM
//    nodes, listeners and the WebGL2 contexts not yet collected. "--visites N" goes on past
//    50, to tell a bounded warm-up from a leak; "--jpeg" refuses WebGL2 to the page, so that
//    the screen runs on the engine's images (memory only).
// WebGL2 reaches the web view under Xvfb only with "--ignore-gpu-blocklist", given through
// WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS as every run that expects effects does.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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
constexpr int kVisites = 50;  // the issue's measure: after 50 visits against after one

// Installed before the page's scripts: the end of each draw into a canvas's own framebuffer.
constexpr const char* kSonde = R"((() => {
  const banc = { dessins: 0, fin: 0 };
  window.__banc = banc;
  const proto = WebGL2RenderingContext.prototype;
  const dessiner = proto.drawArrays;
  const pixel = new Uint8Array(4);
  // Every WebGL2 context the page asks for, held weakly: how many the collector has not
  // taken yet, and how many of those are still live (not lost).
  const contextes = [];
  const getContext = HTMLCanvasElement.prototype.getContext;
  HTMLCanvasElement.prototype.getContext = function (genre, ...reste) {
    if (genre === "webgl2" && globalThis.__BANC_SANS_WEBGL__) return null;
    const contexte = getContext.call(this, genre, ...reste);
    if (contexte && genre === "webgl2" && !contextes.some((c) => c.deref() === contexte)) contextes.push(new WeakRef(contexte));
    return contexte;
  };
  banc.contextes = () => {
    let gardes = 0;
    let vivants = 0;
    for (const c of contextes) {
      const contexte = c.deref();
      if (!contexte) continue;
      gardes++;
      if (!contexte.isContextLost()) vivants++;
    }
    return [contextes.length, gardes, vivants];
  };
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

// The renderer's PSS in MiB: its own (anonymous) memory and the shared memory it maps with the
// GPU process (command and transfer buffers of its contexts, among others).
struct Memoire {
  double anonyme = 0;
  double partagee = 0;
  double totale() const { return anonyme + partagee; }
};

std::optional<Memoire> memoire_de_la_page(pid_t pid) {
  std::ifstream flux("/proc/" + std::to_string(pid) + "/smaps_rollup");
  Memoire memoire;
  bool lue = false;
  for (std::string ligne; std::getline(flux, ligne);) {
    const auto deux_points = ligne.find(':');
    if (deux_points == std::string::npos) continue;
    const auto nom = ligne.substr(0, deux_points);
    if (nom != "Pss_Anon" && nom != "Pss_Shmem") continue;
    std::istringstream valeur(ligne.substr(deux_points + 1));
    double kio = 0;
    valeur >> kio;
    (nom == "Pss_Anon" ? memoire.anonyme : memoire.partagee) += kio / 1024.0;
    lue = true;
  }
  if (!lue) return std::nullopt;
  return memoire;
}

// The renderer's allocator setting, as its environment carries it.
std::string seuil_mmap(pid_t pid) {
  std::ifstream flux("/proc/" + std::to_string(pid) + "/environ");
  const std::string cle = "MALLOC_MMAP_THRESHOLD_=";
  for (std::string variable; std::getline(flux, variable, '\0');)
    if (variable.rfind(cle, 0) == 0) return variable.substr(cle.size());
  return "aucun (seuil mobile de la glibc)";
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

std::string ecran_pret(bool jpeg) {
  return std::string("document.querySelector('[data-testid=\"ecran-des-effets\"]')?.dataset.mode === '") +
         (jpeg ? "jpeg" : "webgl") +
         "' && getComputedStyle(document.querySelector('[data-testid=\"ecran-des-effets\"]')).opacity === '1'";
}

}  // namespace

int main(int argc, char** argv) {
  // "--jpeg": the page gets no WebGL2 context, so the screen runs in its fall-back mode (memory
  // only); "--visites N": more visits than 50, to tell a bounded warm-up from a leak.
  bool jpeg = false;
  int visites = kVisites;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--jpeg") {
      jpeg = true;
    } else if (argument == "--visites" && i + 1 < argc) {
      visites = std::max(kVisites, std::atoi(argv[++i]));
    } else {
      return echouer("usage : effets [--jpeg] [--visites N]");
    }
  }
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
  const std::string sonde = "globalThis.__ORIGINE_DU_MOTEUR__ = " + json(origine).dump() + ";\n" +
                            (jpeg ? "globalThis.__BANC_SANS_WEBGL__ = true;\n" : "") + kSonde;
  if (auto r = session->commander("Page.enable", json::object()); !r) return echouer("Page.enable : " + r.error(), sortie);
  if (auto r = session->commander("Performance.enable", json::object()); !r)
    return echouer("Performance.enable : " + r.error(), sortie);
  if (auto r = session->commander("Page.addScriptToEvaluateOnNewDocument", {{"source", sonde}}); !r)
    return echouer("sonde refusée : " + r.error(), sortie);
  if (auto r = session->commander("Page.navigate", {{"url", "vantor://localhost/booth/effects"}}); !r)
    return echouer("route des effets injoignable : " + r.error(), sortie);
  const auto pret = ecran_pret(jpeg);
  if (!pelmorane::devtools::attendre(*session, pret, 180s)) {
    const auto page = session->evaluer(
        "location.href + ' : ' + document.querySelector('[data-testid=\"ecran-des-effets\"]')?.dataset.mode + ' : ' + "
        "document.body.innerText.slice(0, 200)");
    return echouer(std::string("l'écran des effets ne s'affiche pas en mode ") + (jpeg ? "jpeg" : "webgl") + " (" + page.value_or(json("?")).dump() + ")", sortie);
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
  if (!jpeg) {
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
  } else {
    std::printf("effets, %dx%d dans la borne sous Xvfb, sans WebGL2 (mode jpeg) :\n", kLargeur, kHauteur);
  }
  std::fflush(stdout);

  // 2. Memory after one visit, then every 10 visits. Beside the PSS, what the page holds: the
  //    JavaScript heap, its DOM nodes and listeners, and the WebGL2 contexts it asked for
  //    (created / not yet collected / not lost).
  const auto visite = [&]() -> bool {
    if (!session->evaluer(aller("/booth/idle"))) return false;
    if (!pelmorane::devtools::attendre(*session, "!document.querySelector('[data-testid=\"ecran-des-effets\"]')", 30s))
      return false;
    if (!session->evaluer(aller("/booth/effects"))) return false;
    return pelmorane::devtools::attendre(*session, pret, 120s);
  };
  struct Releve {
    Memoire memoire;
    double tas = 0;
    double noeuds = 0;
    double ecouteurs = 0;
    json contextes;
  };
  const auto releve = [&]() -> std::optional<Releve> {
    // Twice: what the first collection finalises (canvases, bitmaps) the second one frees.
    for (int i = 0; i < 2; ++i) (void)session->commander("HeapProfiler.collectGarbage", json::object(), 60s);
    std::this_thread::sleep_for(2s);
    const auto memoire = memoire_de_la_page(rendu);
    if (!memoire) return std::nullopt;
    Releve r{*memoire};
    if (const auto tas = session->commander("Runtime.getHeapUsage", json::object()); tas)
      r.tas = tas->value("usedSize", 0.0) / (1024.0 * 1024.0);
    if (const auto metriques = session->commander("Performance.getMetrics", json::object()); metriques)
      for (const auto& m : metriques->value("metrics", json::array())) {
        if (m.value("name", "") == "Nodes") r.noeuds = m.value("value", 0.0);
        if (m.value("name", "") == "JSEventListeners") r.ecouteurs = m.value("value", 0.0);
      }
    r.contextes = session->evaluer("window.__banc.contextes()").value_or(json::array());
    return r;
  };
  const auto imprimer = [&](int v, const Releve& r) {
    std::printf("    après %3d visites : %6.1f Mio (propre %.1f, partagée %.1f) ; tas JS %.1f Mio ; %.0f nœuds, %.0f écouteurs ; "
                "contextes WebGL2 créés/gardés/vivants %s\n",
                v, r.memoire.totale(), r.memoire.anonyme, r.memoire.partagee, r.tas, r.noeuds, r.ecouteurs,
                r.contextes.dump().c_str());
    std::fflush(stdout);
  };
  if (!visite()) return echouer("première visite de l'écran des effets impossible", sortie);
  const auto apres_une = releve();
  if (!apres_une) return echouer("mémoire du rendu illisible", sortie);
  std::printf("  mémoire du rendu (PSS hors fichiers ; seuil mmap du rendu : %s) :\n", seuil_mmap(rendu).c_str());
  imprimer(1, *apres_une);
  std::optional<Releve> apres_dix, apres_cinquante, derniere;
  for (int v = 2; v <= visites; ++v) {
    if (!visite()) return echouer("visite " + std::to_string(v) + " de l'écran des effets impossible", sortie);
    if (v % 10 == 0) {
      derniere = releve();
      if (!derniere) return echouer("mémoire du rendu illisible", sortie);
      imprimer(v, *derniere);
      if (v == 10) apres_dix = derniere;
      if (v == kVisites) apres_cinquante = derniere;
    }
  }
  const auto croissance = [](const Releve& de, const Releve& a) { return a.memoire.totale() - de.memoire.totale(); };
  std::printf("  croissance de 1 à %d visites : %+.1f Mio (cible : moins de 5 Mio)\n", kVisites,
              croissance(*apres_une, *apres_cinquante));
  std::printf("  croissance de 10 à %d visites : %+.1f Mio\n", kVisites, croissance(*apres_dix, *apres_cinquante));
  if (visites > kVisites)
    std::printf("  croissance de %d à %d visites : %+.1f Mio\n", kVisites, visites, croissance(*apres_cinquante, *derniere));
  return 0;
}
