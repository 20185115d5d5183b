// The live view inside the kiosk, for minutes on end.
//
// The program runs under a private X server against the simulated engine (started by the
// program's own supervisor), which streams 1280x720 frames at 30 per second and journals
// every frame it sends. Over the DevTools port the bench gives the page its engine's origin
// and a few wrappers before any of its scripts run, then opens the capture route, where the
// booth layout shows the live view:
// - each binary message of the live-view socket is numbered in arrival order on its
//   connection, which is the engine's frame number (both count from 0 per connection);
// - the number follows the message into the picture decoded from it and, when that picture
//   is drawn on a canvas, the draw is noted with the time of the next rendering update
//   (the first animation frame after the draw: the canvas is painted in that update).
// From the engine's journal and the page's notes: frames painted per frame sent, and from
// sending to painting (same wall clock on both sides), with a verdict against the goals (0.95
// of the frames sent painted, p95 within one frame interval), and the CPU time of the
// program's whole tree per frame painted. Then the same again in a new kiosk for one minute
// with two busy loops on the cores the bench was given (a slower kiosk PC: a figure, no
// goal). The page renderer's memory is its
// proportional set size (smaps_rollup), which counts decoded pictures and canvas buffers
// that the page's own heap figures miss.
// Asked for, the same built page also runs in a bare Qt WebEngine view (bench/vue-nue) from a
// local static server, against an engine the bench starts, with the same probe: the frames
// the web engine itself lets through, which the kiosk cannot beat.
#include "dans_la_borne.h"

#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "commun/processus_de_rendu.h"
#include "devtools.h"
#ifdef PELMORANE_VUE_NUE
#include "services/backoffice/serveur_backoffice.h"
#endif
#include "ecran.h"
#include "outils.h"

namespace pelmorane::banc {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using Horloge = std::chrono::steady_clock;

constexpr int kLargeur = 1280;
constexpr int kHauteur = 720;
constexpr int kImagesParSeconde = 30;
constexpr double kIntervalleMs = 1000.0 / kImagesParSeconde;
// Rounds of the kiosk against the bare web view, and how far apart their medians may be.
constexpr int kToursCompares = 3;
constexpr double kEcartDesMedianes = 0.05;

// Installed before the page's scripts. Date.now() is the engine journal's clock.
constexpr const char* kSonde = R"((() => {
  const notes = [];
  let connexions = 0;
  const etiquettes = new WeakMap();
  const WebSocketDuNavigateur = window.WebSocket;
  window.WebSocket = new Proxy(WebSocketDuNavigateur, {
    construct(Cible, args) {
      const ws = new Cible(...args);
      if (String(args[0]).endsWith("/ws/liveview")) {
        const connexion = ++connexions;
        let numero = 0;
        // Added before the page's own listener: the message is tagged before it is handled.
        ws.addEventListener("message", (e) => {
          if (typeof e.data !== "string") etiquettes.set(e.data, { connexion, numero: numero++ });
        });
      }
      return ws;
    },
  });
  const creerDuNavigateur = window.createImageBitmap;
  window.createImageBitmap = function (source, ...reste) {
    return creerDuNavigateur.call(this, source, ...reste).then((bitmap) => {
      const etiquette = etiquettes.get(source);
      if (etiquette) etiquettes.set(bitmap, etiquette);
      return bitmap;
    });
  };
  const dessinerDuNavigateur = CanvasRenderingContext2D.prototype.drawImage;
  let dessinees = [];
  CanvasRenderingContext2D.prototype.drawImage = function (source, ...reste) {
    const etiquette = etiquettes.get(source);
    if (etiquette) {
      dessinees.push([etiquette.connexion, etiquette.numero]);
      if (dessinees.length === 1)
        requestAnimationFrame(() => {
          const peinte = Date.now();
          for (const [connexion, numero] of dessinees) notes.push([connexion, numero, peinte]);
          dessinees = [];
        });
    }
    return dessinerDuNavigateur.call(this, source, ...reste);
  };
  window.__banc = {
    // What was painted since the last call: [connexion, numero, painted at (ms)].
    prendre: () => ({ peintes: notes.splice(0), connexions, route: location.pathname }),
  };
})();)";

// The machine's load average over the last minute: the figures depend on what else runs.
std::string charge() {
  std::ifstream flux("/proc/loadavg");
  std::string premiere;
  flux >> premiere;
  return premiere.empty() ? "?" : premiere;
}

// CPU time (user and system) of these processes' whole trees, in seconds: the kiosk's cost of
// a frame, which a busy machine changes far less than the frames it lets through.
double temps_processeur(const std::vector<pid_t>& racines) {
  double total = 0;
  std::vector<pid_t> tous;
  for (const pid_t racine : racines) {
    const auto arbre = processus_qui_lancent("", racine, true);
    tous.insert(tous.end(), arbre.begin(), arbre.end());
  }
  for (const pid_t pid : tous) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string contenu((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto fin_du_nom = contenu.rfind(')');
    if (fin_du_nom == std::string::npos) continue;
    std::istringstream champs(contenu.substr(fin_du_nom + 2));
    std::string champ;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && champs >> champ; ++i) {
      if (i == 14) utime = std::stoull(champ);
      if (i == 15) stime = std::stoull(champ);
    }
    total += static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  return total;
}

// Busy loops, one process each, on the cores this process may use (the kiosk's, which it
// inherits): a kiosk PC with two cores taken by something else. Stopped when destroyed.
class Occupation {
 public:
  explicit Occupation(int boucles) {
    for (int i = 0; i < boucles; ++i) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        volatile unsigned long n = 0;
        for (;;) n = n + 1;
      }
      if (pid > 0) pids_.push_back(pid);
    }
  }
  ~Occupation() {
    for (const pid_t pid : pids_) ::kill(pid, SIGKILL);
    for (const pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
  }
  Occupation(const Occupation&) = delete;
  Occupation& operator=(const Occupation&) = delete;

 private:
  std::vector<pid_t> pids_;
};

// The cores this process may run on, as taskset writes them ("6,7").
std::string coeurs_permis() {
  cpu_set_t ensemble;
  CPU_ZERO(&ensemble);
  if (::sched_getaffinity(0, sizeof ensemble, &ensemble) != 0) return "?";
  std::string liste;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &ensemble)) liste += (liste.empty() ? "" : ",") + std::to_string(c);
  return liste;
}

double maintenant_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Proportional set size in MiB from /proc/<pid>/smaps_rollup: the whole, and its anonymous
// and shared-memory parts. The rest is mapped files, mostly the web engine's libraries: their
// share moves with the page cache and with the other processes that map them (a build next
// door makes it swing by tens of MiB), so the page's own memory is the anonymous and shared
// parts.
struct Memoire {
  double pss = 0, anonyme = 0, partagee = 0;
  double de_la_page = 0;
};

std::optional<Memoire> memoire(pid_t pid) {
  std::ifstream flux("/proc/" + std::to_string(pid) + "/smaps_rollup");
  Memoire m;
  bool lue = false;
  for (std::string ligne; std::getline(flux, ligne);) {
    const auto deux_points = ligne.find(':');
    if (deux_points == std::string::npos) continue;
    const auto nom = ligne.substr(0, deux_points);
    double* champ = nom == "Pss" ? &m.pss : nom == "Pss_Anon" ? &m.anonyme : nom == "Pss_Shmem" ? &m.partagee : nullptr;
    if (!champ) continue;
    std::istringstream valeur(ligne.substr(deux_points + 1));
    double kio = 0;
    valeur >> kio;
    *champ = kio / 1024.0;
    lue = lue || nom == "Pss";
  }
  if (!lue) return std::nullopt;
  m.de_la_page = m.anonyme + m.partagee;
  return m;
}

double mediane(std::vector<double> valeurs) {
  std::sort(valeurs.begin(), valeurs.end());
  return valeurs.empty() ? 0 : valeurs[valeurs.size() / 2];
}

double centile(std::vector<double> valeurs, double p) {
  if (valeurs.empty()) return 0;
  std::sort(valeurs.begin(), valeurs.end());
  const auto rang = static_cast<std::size_t>(p * static_cast<double>(valeurs.size() - 1) + 0.5);
  return valeurs[std::min(rang, valeurs.size() - 1)];
}

struct Peinte {
  int connexion;
  std::int64_t numero;
  double peinte_ms;
};

// What the live view is measured in: a program showing the page, the engine streaming to it
// (30 frames per second at 1280x720, every frame journaled), and how to reach both.
class Sujet {
 public:
  virtual ~Sujet() = default;
  // "borne", "vue nue": the start of each printed figure.
  virtual std::string nom() const = 0;
  virtual bool lance() const = 0;
  // The processes whose trees' CPU time is the cost of the live view (program and engine).
  virtual std::vector<pid_t> arbres() const = 0;
  // The process under which the page's renderer runs.
  virtual pid_t hote_des_rendus() const = 0;
  virtual std::uint16_t port_devtools() const = 0;
  // How the page's address starts (to find it over DevTools), and its capture route.
  virtual std::string prefixe_de_la_page() const = 0;
  virtual std::string adresse_de_la_capture() const = 0;
  std::string origine_du_moteur() const { return "http://localhost:" + std::to_string(port_du_moteur_); }
  fs::path journal() const { return dossier_ / "journal-du-moteur"; }
  virtual std::string sortie() const = 0;

 protected:
  // The engine's variables: its port, its journal of frames, its live view's rate and size.
  std::vector<std::string> environnement_du_moteur() const {
    return {"FAUX_MOTEUR_PORT=" + std::to_string(port_du_moteur_), "FAUX_MOTEUR_JOURNAL=" + journal().string(),
            "FAUX_MOTEUR_APERCU_FPS=" + std::to_string(kImagesParSeconde),
            "FAUX_MOTEUR_APERCU_TAILLE=" + std::to_string(kLargeur) + "x" + std::to_string(kHauteur),
            "FAUX_MOTEUR_APERCU_JOURNAL_DES_IMAGES=1"};
  }
  static void finir(pid_t pid) {
    if (pid <= 0) return;
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }

  test::DossierTemporaire dossier_;
  std::uint16_t port_du_moteur_ = test::port_libre();
};

// The kiosk program, which starts its own engine.
class Borne : public Sujet {
 public:
  explicit Borne(const std::string& affichage) {
    fs::create_directories(dossier_ / "objets");
    fs::permissions(dossier_ / "objets", fs::perms::owner_all, fs::perm_options::replace);
    auto environnement = environnement_du_moteur();
    environnement.insert(environnement.end(),
                         {"DISPLAY=" + affichage, "LANG=fr_FR.UTF-8", "LOCALAPPDATA=" + (dossier_ / "donnees").string(),
                          "PELMORANE_OBJETS_NOMMES=" + (dossier_ / "objets").string(),
                          "PELMORANE_RESSOURCES=" PELMORANE_RESSOURCES_CONSTRUITES, "QTWEBENGINE_DISABLE_SANDBOX=1",
                          "QTWEBENGINE_REMOTE_DEBUGGING=127.0.0.1:" + std::to_string(port_devtools_),
                          "PELMORANE_PORT_DU_MOTEUR=" + std::to_string(port_du_moteur_)});
    pid_ = test::lancer_un_programme({{PELMORANE_PROGRAMME}, environnement, dossier_ / "sortie-du-programme", true});
  }
  ~Borne() override { finir(pid_); }
  Borne(const Borne&) = delete;
  Borne& operator=(const Borne&) = delete;

  std::string nom() const override { return "borne"; }
  bool lance() const override { return pid_ > 0; }
  std::vector<pid_t> arbres() const override { return {pid_}; }
  pid_t hote_des_rendus() const override { return pid_; }
  std::uint16_t port_devtools() const override { return port_devtools_; }
  std::string prefixe_de_la_page() const override { return "vantor://localhost"; }
  std::string adresse_de_la_capture() const override { return "vantor://localhost/booth/capture"; }
  std::string sortie() const override { return test::lire_le_fichier(dossier_ / "sortie-du-programme"); }

 private:
  std::uint16_t port_devtools_ = test::port_libre();
  pid_t pid_ = -1;
};

#ifdef PELMORANE_VUE_NUE
// The same built page in a bare Qt WebEngine view (bench/vue-nue), served by a local static
// server, against an engine the bench starts: the web engine without anything of ours. It
// gets what the kiosk's web engine gets from its environment: no OpenGL (Qt's software
// drawing, as the kiosk chooses on a machine without a graphics processor) and the same
// memory allocator setting.
class VueNue : public Sujet {
 public:
  explicit VueNue(const std::string& affichage) {
    auto ecoute = backoffice::lier_le_serveur_backoffice();
    if (!ecoute) return;
    auto serveur = backoffice::lancer_le_serveur_backoffice(std::move(*ecoute), PELMORANE_PAGES);
    if (!serveur) return;
    serveur_.emplace(std::move(*serveur));
    auto du_moteur = environnement_du_moteur();
    du_moteur.push_back("PELMORANE_DATA_DIR=" + (dossier_ / "moteur").string());
    moteur_ = test::lancer_un_programme({{PELMORANE_MOTEUR_SIMULE}, du_moteur, dossier_ / "sortie-du-moteur", true});
    vue_ = test::lancer_un_programme(
        {{PELMORANE_VUE_NUE, prefixe_de_la_page() + "/booth/idle", std::to_string(kLargeurDeLaFenetre),
          std::to_string(kHauteurDeLaFenetre)},
         {"DISPLAY=" + affichage, "LANG=fr_FR.UTF-8", "QTWEBENGINE_DISABLE_SANDBOX=1",
          "QTWEBENGINE_REMOTE_DEBUGGING=127.0.0.1:" + std::to_string(port_devtools_), "QT_XCB_GL_INTEGRATION=none",
          "QT_QUICK_BACKEND=software", "MALLOC_MMAP_THRESHOLD_=4194304"},
         dossier_ / "sortie-de-la-vue",
         true});
  }
  ~VueNue() override {
    finir(vue_);
    finir(moteur_);
  }
  VueNue(const VueNue&) = delete;
  VueNue& operator=(const VueNue&) = delete;

  std::string nom() const override { return "vue nue"; }
  bool lance() const override { return serveur_ && moteur_ > 0 && vue_ > 0; }
  std::vector<pid_t> arbres() const override { return {vue_, moteur_}; }
  pid_t hote_des_rendus() const override { return vue_; }
  std::uint16_t port_devtools() const override { return port_devtools_; }
  std::string prefixe_de_la_page() const override {
    return "http://127.0.0.1:" + std::to_string(serveur_ ? serveur_->port() : 0);
  }
  std::string adresse_de_la_capture() const override { return prefixe_de_la_page() + "/booth/capture"; }
  std::string sortie() const override {
    return test::lire_le_fichier(dossier_ / "sortie-de-la-vue") + "--- sortie du moteur ---\n" +
           test::lire_le_fichier(dossier_ / "sortie-du-moteur");
  }

 private:
  // The kiosk's window, whose page is 1280x800.
  static constexpr int kLargeurDeLaFenetre = 1280;
  static constexpr int kHauteurDeLaFenetre = 800;
  std::optional<backoffice::ServeurBackoffice> serveur_;
  std::uint16_t port_devtools_ = test::port_libre();
  pid_t moteur_ = -1;
  pid_t vue_ = -1;
};
#endif

// The engine's frames sent on the live view, by connection then number: their sending time.
std::map<int, std::map<std::int64_t, double>> images_envoyees(const fs::path& journal) {
  std::map<int, std::map<std::int64_t, double>> envoyees;
  std::ifstream flux(journal);
  for (std::string ligne; std::getline(flux, ligne);) {
    if (ligne.find("\"apercu_image\"") == std::string::npos) continue;
    const auto note = json::parse(ligne, nullptr, false);
    if (!note.is_object()) continue;
    envoyees[note.value("connexion", 0)][note.value("numero", std::int64_t{-1})] = note.value("t_ms", 0.0);
  }
  return envoyees;
}

std::nullopt_t echouer(const std::string& message, const Sujet* sujet = nullptr) {
  std::fprintf(stderr, "apercu dans la %s : %s\n", sujet ? sujet->nom().c_str() : "borne", message.c_str());
  if (sujet) std::fprintf(stderr, "--- sortie du programme ---\n%s\n", sujet->sortie().c_str());
  return std::nullopt;
}

}  // namespace

namespace {

enum class Dans { LaBorne, UneVueNue };

struct Mesure {
  double part_peinte = 0;
  double p95_ms = 0;
};

// One kiosk (or one bare view), measured for `minutes` with `boucles` busy loops beside it;
// nothing when the measure could not be made (told on the error output).
std::optional<Mesure> une_mesure(Dans dans, double minutes, int boucles) {
  if (!fs::exists(PELMORANE_PROGRAMME)) return echouer(std::string(PELMORANE_PROGRAMME) + " absent (construire d'abord)");
  test::EcranVirtuel ecran;
  if (ecran.affichage().empty()) return echouer("Xvfb n'a pas démarré");
  std::unique_ptr<Sujet> lance;
#ifdef PELMORANE_VUE_NUE
  if (dans == Dans::UneVueNue) lance = std::make_unique<VueNue>(ecran.affichage());
#endif
  if (!lance) lance = std::make_unique<Borne>(ecran.affichage());
  Sujet& sujet = *lance;
  if (!sujet.lance()) return echouer("programme impossible à lancer", &sujet);

  auto adresse = devtools::adresse_de_la_page(sujet.port_devtools(), sujet.prefixe_de_la_page(), 60s);
  if (!adresse) return echouer("page introuvable : " + adresse.error(), &sujet);
  auto session = devtools::Session::ouvrir(*adresse);
  if (!session) return echouer(session.error(), &sujet);
  const std::string origine = sujet.origine_du_moteur();
  const std::string sonde = "globalThis.__ORIGINE_DU_MOTEUR__ = " + json(origine).dump() + ";\n" + kSonde;
  if (auto r = session->commander("Page.enable", json::object()); !r) return echouer("Page.enable : " + r.error(), &sujet);
  if (auto r = session->commander("Page.addScriptToEvaluateOnNewDocument", {{"source", sonde}}); !r)
    return echouer("sonde refusée : " + r.error(), &sujet);
  if (auto r = session->commander("Page.navigate", {{"url", sujet.adresse_de_la_capture()}}); !r)
    return echouer("route de la capture injoignable : " + r.error(), &sujet);
  const std::string diffuse =
      "typeof window.__banc === 'object' && "
      "document.querySelector('[data-testid=\"vue-en-direct\"]')?.dataset.etat === 'diffusion'";
  if (!devtools::attendre(*session, diffuse, 90s)) {
    const auto page = session->evaluer("location.href + ' : ' + document.body.innerText.slice(0, 300)");
    return echouer("la vue en direct ne diffuse pas sur la route de la capture (" + page.value_or(json("?")).dump() + ")",
                   &sujet);
  }
  const auto rendus = processus_de_rendu(sujet.hote_des_rendus());
  if (rendus.empty()) return echouer("processus de rendu de la page introuvable", &sujet);
  if (rendus.size() > 1) std::fprintf(stderr, "apercu dans la %s : %zu processus de rendu, le premier est mesuré\n",
                                    sujet.nom().c_str(), rendus.size());
  const pid_t rendu = rendus.front();

  std::vector<Peinte> peintes;
  int connexions = 0;
  std::string route = "/booth/capture";
  // A guest in front of the booth: a key pressed now and then, so that the journey's
  // time-out never sends the page back to the idle screen (where the live view pauses).
  const auto presence = [&] {
    for (const char* genre : {"keyDown", "keyUp"})
      (void)session->commander("Input.dispatchKeyEvent", {{"type", genre}, {"key", "Shift"}, {"code", "ShiftLeft"}});
  };
  const auto relever = [&] {
    const auto lu = session->evaluer("window.__banc.prendre()");
    if (!lu || !lu->is_object()) return;
    connexions = lu->value("connexions", 0);
    route = lu->value("route", route);
    for (const auto& p : (*lu)["peintes"])
      peintes.push_back({p[0].get<int>(), p[1].get<std::int64_t>(), p[2].get<double>()});
  };

  std::printf("%s : aperçu %dx%d à %d i/s, mesure sur %.1f min (la mémoire de la 2e minute sert de référence)...\n",
              sujet.nom().c_str(), kLargeur,
              kHauteur, kImagesParSeconde, minutes);
  std::fflush(stdout);
  // A few seconds for the stream and the page to settle, not counted.
  presence();
  for (const auto fin = Horloge::now() + 5s; Horloge::now() < fin;) {
    std::this_thread::sleep_for(1s);
    relever();
  }
  peintes.clear();
  std::optional<Occupation> occupation;
  if (boucles > 0) occupation.emplace(boucles);
  const double processeur_au_debut = temps_processeur(sujet.arbres());
  const std::string charge_au_debut = charge();
  const double debut_ms = maintenant_ms();
  const auto debut = Horloge::now();
  const auto duree = std::chrono::duration_cast<Horloge::duration>(std::chrono::duration<double, std::ratio<60>>(minutes));
  // The renderer's memory every 5 s. It moves by a few MiB within a minute (the garbage
  // collector, the allocators' caches), so a minute is told by the median of its readings:
  // the second minute is the reference (the first one warms the caches up), the last full
  // minute the end.
  struct Releve {
    double minute;
    Memoire memoire;
  };
  std::vector<Releve> releves;
  const auto de_la_minute = [&](int minute, auto champ) {
    std::vector<double> valeurs;
    for (const auto& r : releves)
      if (r.minute >= minute - 1 && r.minute < minute) valeurs.push_back(r.memoire.*champ);
    return mediane(valeurs);
  };
  int minute_dite = 0;
  int tour = 0;
  while (Horloge::now() - debut < duree) {
    std::this_thread::sleep_for(5s);
    if (++tour % 3 == 0) presence();
    relever();
    if (route != "/booth/capture") return echouer("la page a quitté la route de la capture pour " + route, &sujet);
    const double minute = std::chrono::duration<double, std::ratio<60>>(Horloge::now() - debut).count();
    if (const auto m = memoire(rendu)) releves.push_back({minute, *m});
    if (minute >= minute_dite + 1) {
      ++minute_dite;
      std::printf("  minute %d : rendu %.1f Mio hors fichiers (anonyme %.1f, partagée %.1f ; PSS entier %.1f)\n",
                  minute_dite, de_la_minute(minute_dite, &Memoire::de_la_page),
                  de_la_minute(minute_dite, &Memoire::anonyme), de_la_minute(minute_dite, &Memoire::partagee),
                  de_la_minute(minute_dite, &Memoire::pss));
      std::fflush(stdout);
    }
  }
  relever();
  const double processeur = temps_processeur(sujet.arbres()) - processeur_au_debut;
  occupation.reset();
  const double fin_ms = maintenant_ms();
  const double mesure_s = std::chrono::duration<double>(Horloge::now() - debut).count();
  const int derniere_minute = static_cast<int>(mesure_s / 60);

  // The frames sent during the measure, on the connection the page drew from last; those
  // sent in the last second may still be on their way and are left out.
  const auto envoyees = images_envoyees(sujet.journal());
  if (envoyees.empty() || peintes.empty()) return echouer("aucune image envoyée ou peinte pendant la mesure", &sujet);
  const int connexion_de_la_page = peintes.back().connexion;
  const auto& du_moteur = envoyees.rbegin()->second;
  std::map<std::int64_t, double> peinte_a;
  for (const auto& p : peintes)
    if (p.connexion == connexion_de_la_page) peinte_a.emplace(p.numero, p.peinte_ms);
  std::size_t envoyees_dans_la_fenetre = 0, peintes_dans_la_fenetre = 0;
  std::vector<double> delais;
  for (const auto& [numero, envoi_ms] : du_moteur) {
    if (envoi_ms < debut_ms || envoi_ms > fin_ms - 1000) continue;
    ++envoyees_dans_la_fenetre;
    const auto peinte = peinte_a.find(numero);
    if (peinte == peinte_a.end()) continue;
    ++peintes_dans_la_fenetre;
    delais.push_back(peinte->second - envoi_ms);
  }
  if (envoyees_dans_la_fenetre == 0) return echouer("aucune image envoyée pendant la mesure", &sujet);
  const double fenetre_s = (fin_ms - 1000 - debut_ms) / 1000.0;
  const double par_seconde = static_cast<double>(envoyees_dans_la_fenetre) / fenetre_s;

  std::printf("%s, aperçu %dx%d à %d i/s pendant %.1f min, %s (charge de la machine : %s au début, %s à la fin, "
              "%ld coeurs, sur les coeurs %s) :\n",
              sujet.nom().c_str(), kLargeur, kHauteur, kImagesParSeconde, mesure_s / 60,
              boucles > 0 ? (std::to_string(boucles) + " boucles occupées sur ses coeurs").c_str() : "sans rien d'autre",
              charge_au_debut.c_str(), charge().c_str(), sysconf(_SC_NPROCESSORS_ONLN), coeurs_permis().c_str());
  if (connexions > 1)
    std::printf("  (la page a ouvert %d connexions de l'aperçu : seule la dernière est comptée)\n", connexions);
  // A page that reads too slowly makes the engine drop frames (it never queues them): the
  // painted rate is told against the 30 frames per second asked of the engine, and against
  // what the engine managed to send.
  const double peintes_par_seconde = static_cast<double>(peintes_dans_la_fenetre) / fenetre_s;
  std::printf("  peintes : %.1f i/s, %.3f de %d (cible : 0,95 au moins)\n", peintes_par_seconde,
              peintes_par_seconde / kImagesParSeconde, kImagesParSeconde);
  std::printf("  envoyées par le moteur : %.1f i/s ; peintes / envoyées : %.3f (%zu / %zu)\n", par_seconde,
              static_cast<double>(peintes_dans_la_fenetre) / static_cast<double>(envoyees_dans_la_fenetre),
              peintes_dans_la_fenetre, envoyees_dans_la_fenetre);
  const double p95 = centile(delais, 0.95);
  const double part_peinte = static_cast<double>(peintes_dans_la_fenetre) / static_cast<double>(envoyees_dans_la_fenetre);
  std::printf("  de l'envoi à la peinture : p50 %.1f ms, p95 %.1f ms, max %.1f ms ; p95 / intervalle d'une image (%.1f ms) : %.2f\n",
              centile(delais, 0.5), p95, centile(delais, 1.0), kIntervalleMs, p95 / kIntervalleMs);
  std::printf("  processeur (%s et moteur, arbres entiers) : %.1f ms par seconde, %.1f ms par image peinte\n",
              sujet.nom().c_str(), processeur * 1000 / mesure_s, peintes_dans_la_fenetre ? processeur * 1000 / static_cast<double>(peintes_dans_la_fenetre) : 0.0);
  const Mesure mesure{part_peinte, p95};
  if (dans == Dans::UneVueNue) {
    std::printf("  (vue nue : ce que le moteur web permet seul, sans cible)\n");
    return mesure;
  }
  if (boucles == 0) {
    const bool tenue = part_peinte >= 0.95 && p95 <= kIntervalleMs;
    std::printf("  verdict (0,95 des images envoyées peintes au moins, p95 d'un intervalle d'image au plus) : %s\n",
                tenue ? "cible tenue" : "cible manquée");
  } else {
    std::printf("  (coeurs occupés : un chiffre, sans cible)\n");
  }
  if (boucles > 0) return mesure;
  if (derniere_minute >= 3) {
    const double reference = de_la_minute(2, &Memoire::de_la_page);
    const double fin = de_la_minute(derniere_minute, &Memoire::de_la_page);
    std::printf("  mémoire du rendu (PSS hors fichiers, médiane d'une minute) : %.1f Mio la 2e minute, %.1f Mio la %de, "
                "croissance %+.1f Mio (cible : moins de 10 Mio)\n",
                reference, fin, derniere_minute, fin - reference);
  } else {
    std::printf("  mémoire du rendu : mesure trop courte pour une croissance (3 minutes au moins)\n");
  }
  return mesure;
}

}  // namespace

int mesurer_dans_la_borne(double minutes, bool avec_coeurs_occupes, bool avec_la_vue_nue) {
  const auto borne = une_mesure(Dans::LaBorne, minutes, 0);
  if (!borne) return 1;
  std::fflush(stdout);
#ifdef PELMORANE_VUE_NUE
  if (avec_la_vue_nue) {
    // The same page and frames in the web engine alone: where the engine itself stops the
    // goal, its figures are the floor the kiosk is held to instead. A machine's load moves
    // these figures by a fifth from one minute to the next, so the two are measured in
    // turns, a minute each (bare, kiosk, kiosk, bare, bare, kiosk: each gets the early and
    // the late moments alike), and their medians compared.
    std::printf("borne et vue nue, une minute chacune, tour à tour (%d fois) :\n", kToursCompares);
    std::vector<double> parts_nues, p95_nus, parts_borne, p95_borne;
    for (int tour = 0; tour < kToursCompares; ++tour) {
      const auto ordre = tour % 2 == 0 ? std::array{Dans::UneVueNue, Dans::LaBorne} : std::array{Dans::LaBorne, Dans::UneVueNue};
      for (const Dans dans : ordre) {
        const auto mesure = une_mesure(dans, 1.0, 0);
        if (!mesure) return 1;
        (dans == Dans::UneVueNue ? parts_nues : parts_borne).push_back(mesure->part_peinte);
        (dans == Dans::UneVueNue ? p95_nus : p95_borne).push_back(mesure->p95_ms);
        std::fflush(stdout);
      }
    }
    const double nue_part = mediane(parts_nues), nue_p95 = mediane(p95_nus);
    const double borne_part = mediane(parts_borne), borne_p95 = mediane(p95_borne);
    // Held to the floor, within the spread that the medians of a same program keep from one
    // run to the next (5 %).
    const double part = std::min(0.95, nue_part * (1 - kEcartDesMedianes));
    const double p95 = std::max(kIntervalleMs, nue_p95 * (1 + kEcartDesMedianes));
    const bool au_plancher = borne_part >= part && borne_p95 <= p95;
    std::printf("borne et vue nue, médianes des %d tours : peintes / envoyées %.3f et %.3f, p95 %.1f et %.1f ms ; borne / vue nue "
                "%.2f et %.2f ; cible ramenée au plancher du moteur web, à 5 %% près (%.3f peintes au moins, p95 de %.1f ms au "
                "plus) : %s\n",
                kToursCompares, borne_part, nue_part, borne_p95, nue_p95, nue_part > 0 ? borne_part / nue_part : 0.0,
                nue_p95 > 0 ? borne_p95 / nue_p95 : 0.0, part, p95, au_plancher ? "tenue" : "manquée");
    std::fflush(stdout);
  }
#else
  if (avec_la_vue_nue) std::printf("vue nue : construite sans elle, pas de mesure\n");
#endif
  if (!avec_coeurs_occupes) return 0;
  return une_mesure(Dans::LaBorne, std::min(minutes, 1.0), 2) ? 0 : 1;
}

}  // namespace pelmorane::banc
