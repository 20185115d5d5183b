// The simulated engine: a development and test stand-in for the kiosk's engine process,
// started by the shell exactly like the real one (resources/backend-dist/backend). It takes
// the engine lock, reads the launcher's environment, serves the engine's HTTP interface on
// 127.0.0.1 and ::1, and can misbehave on demand so that the shell's supervision is tested
// against real processes.
//
// Launcher variables (set by the shell):
//   PELMORANE_DATA_DIR          data folder; the lock is datas/pelmorane/moteur.verrou in it.
//                               Missing: $LOCALAPPDATA, else $XDG_DATA_HOME, else
//                               ~/.local/share, joined with com.pelmorane.desktop.
//   PELMORANE_LAUNCHER_TOKEN    when given, POST /api/v1/system/shutdown and
//                               POST /api/v1/system/position need it in header
//                               X-Pelmorane-Launcher-Token (403 otherwise). Never printed.
//   PELMORANE_MODE_DU_MOTEUR    "fond": /health says mode "fond"; "signe": runs as usual.
//   PELMORANE_LANCE_A_MS, PELMORANE_WEBVIEW2_VERSION, PYTHONIOENCODING: journaled.
//
// Fault switches and test settings (durations in milliseconds):
//   FAUX_MOTEUR_PORT=N                  port instead of 17420
//   FAUX_MOTEUR_JOURNAL=path            journal of events, one JSON object per line
//   FAUX_MOTEUR_CONTROLE=path           control file, re-read at every request: a JSON
//                                       object whose keys are the switches below marked
//                                       (c), in lower case without the prefix
//   FAUX_MOTEUR_PREFERENCES=path        JSON object seeding the preferences
//   FAUX_MOTEUR_DOSSIER_DE_SORTIE=path  output folder told by /api/v1/system/storage
//                                       (default <data>/datas/pelmorane/output)
//   FAUX_MOTEUR_SCENARIO=path           the event played (screens, themes, languages,
//                                       look, route table); default: the built-in one
//   FAUX_MOTEUR_APERCU_FPS=N            live view frames per second (1..60, default 15)
//   FAUX_MOTEUR_APERCU_TAILLE=WxH       live view frame size (default 640x360)
//   FAUX_MOTEUR_DEMARRAGE_TARDIF_MS=N   listen only N ms after taking the lock
//   FAUX_MOTEUR_CODE_DE_SORTIE=N        exit with code N ...
//   FAUX_MOTEUR_SORTIE_APRES_MS=M       ... M ms after taking the lock (0: at once)
//   FAUX_MOTEUR_SIGNAL_APRES_MS=N       die by a signal N ms after taking the lock ...
//   FAUX_MOTEUR_SIGNAL=S                ... signal S (number or KILL, TERM, SEGV, ABRT,
//                                       INT, HUP; default KILL)
//   FAUX_MOTEUR_SORTIE_BIZARRE=a,b      odd output lines at start: utf8_invalide,
//                                       ligne_longue, crlf, barre_de_progression (rewritten
//                                       with carriage returns only), sans_fin_de_ligne (this
//                                       last one leaves stdout on a line without line feed;
//                                       later lines go to stderr)
//   FAUX_MOTEUR_LIGNE_LONGUE_OCTETS=N   length of the long line and of the progress bar
//                                       (default 20000)
//   FAUX_MOTEUR_PETIT_ENFANT=S          start a child "sleep S" (a grandchild of the shell)
//   FAUX_MOTEUR_DESCENDANTS=a,b         descendants that leave the engine's group and keep
//                                       all its descriptors, the engine lock among them:
//                                       session (a child in a session of its own), demon
//                                       (a daemon, double fork); they wait until killed
//   FAUX_MOTEUR_SANTE=v            (c)  /health: normale, 404, sans_pelmorane, non_json,
//                                       mode_FOND, fond, fragmentee (chunked),
//                                       garde_ouverte (keep-alive, never closed)
//   FAUX_MOTEUR_ARRET=v            (c)  shutdown: normale (202 then exit 0), reste (202,
//                                       stays), 500, ignore (closed without answer)
//   FAUX_MOTEUR_DELAI_APRES_ARRET_MS=N (c) exit N ms after a 202 (default 100)
//   FAUX_MOTEUR_FIGE=v             (c)  aucun, sante (/health read, never answered, kept
//                                       open), tout (connections accepted, never read)
//   FAUX_MOTEUR_FIGE_APRES_MS=N    (c)  the figement starts N ms after listening began
//   FAUX_MOTEUR_CASSE=v            (c)  answers spoilt: coupee (head, then half the body),
//                                       pas_http, lf_seuls (bare line feeds), vide
//   FAUX_MOTEUR_CASSE_CHEMIN=path  (c)  spoil only the answers to this path
//   FAUX_MOTEUR_DELAI_MS=N         (c)  every answer N ms late
//   FAUX_MOTEUR_GOUTTE_MS=N        (c)  every answer written one byte every N ms, from
//                                       FIGE_APRES_MS after listening began (a trickle)
//   FAUX_MOTEUR_DELAI_SESSION_MS=N (c)  session state answered N ms late
//   FAUX_MOTEUR_ETAT_SESSION=s     (c)  session state (default idle)
//   FAUX_MOTEUR_ENVOI=json         (c)  body of GET /api/v1/system/envoi, sent as given (in
//                                       the control file: an object, or a string sent raw)
//   FAUX_MOTEUR_STATUT_POSITION=N  (c)  status forced on POST /api/v1/system/position
//   FAUX_MOTEUR_WS_PANNE=v         (c)  WebSockets: aucune, coupee (closed without closing
//                                       handshake), figee (nothing sent, messages held),
//                                       jpeg_corrompu (undecodable frames), non_json (one
//                                       text message that is not JSON)
//   FAUX_MOTEUR_WS_PANNE_CHEMIN=p  (c)  only the WebSocket of this path
//   FAUX_MOTEUR_WS_PANNE_APRES_MS=N (c) only once a connection has been open N ms
//   FAUX_MOTEUR_APERCU_STATUT=s    (c)  camera status reported instead of streaming (a
//                                       name, or {"status","mode","code"} as JSON)
// In the control file a null value resets an optional switch (casse_chemin, envoi,
// statut_position, casse, fige, ws_panne, ws_panne_chemin, apercu_statut); its key
// "evenements" lists the events to send on /ws/events. Write the file whole (to a
// temporary name, then rename).
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "configuration.h"
#include "etat_du_moteur.h"
#include "scenario.h"
#include "serveur_http.h"
#include "sorties.h"
#include "verrou_du_moteur.h"

using namespace pelmorane::moteur_simule;

namespace {

nlohmann::json presence_des_variables(const Configuration& config) {
  nlohmann::json environnement = nlohmann::json::object();
  for (const auto* v : {&config.dossier_de_donnees_donne, &config.jeton, &config.encodage, &config.version_webview2,
                        &config.lance_a_ms, &config.mode}) {
    nlohmann::json entree = {{"present", v->valeur.has_value()}};
    // The token's value stays secret: only its length is told.
    if (v->valeur && v == &config.jeton) entree["longueur"] = v->valeur->size();
    else if (v->valeur) entree["valeur"] = *v->valeur;
    environnement[v->nom] = entree;
  }
  return environnement;
}

// Termination signals are taken by one thread, which journals them and then dies of the
// signal as an engine without handler would.
void attendre_les_signaux(Moteur& moteur, sigset_t signaux) {
  std::thread([&moteur, signaux] {
    int recu = 0;
    while (sigwait(&signaux, &recu) != 0) {
    }
    moteur.journal().noter("signal_recu", {{"signal", recu}});
    std::signal(recu, SIG_DFL);
    sigset_t seul;
    sigemptyset(&seul);
    sigaddset(&seul, recu);
    pthread_sigmask(SIG_UNBLOCK, &seul, nullptr);
    raise(recu);
  }).detach();
}

// The scenario named at launch, else the built-in one. A file that cannot be used is told
// (stderr and journal) and the built-in scenario plays instead.
struct ScenarioCharge {
  Scenario scenario;
  nlohmann::json note;
};

ScenarioCharge charger_le_scenario(const Configuration& config) {
  if (!config.scenario) return {Scenario::par_defaut(), {{"fichier", nullptr}}};
  nlohmann::json note = {{"fichier", config.scenario->string()}};
  std::ifstream flux(*config.scenario, std::ios::binary);
  std::ostringstream contenu;
  contenu << flux.rdbuf();
  auto lu = flux ? Scenario::lire(contenu.str())
                 : pelmorane::Resultat<Scenario>(pelmorane::echec("scenario : fichier illisible"));
  if (lu) return {std::move(*lu), note};
  note["erreur"] = lu.error();
  return {Scenario::par_defaut(), note};
}

void ecrire_les_lignes_bizarres(const Configuration& config, Console& console) {
  if (config.sortie_utf8_invalide) console.ecrire_brut("octets invalides : \xff\xfe\xc3\x28 fin\n");
  if (config.sortie_crlf) console.ecrire_brut("ligne terminee par CR LF\r\n");
  if (config.sortie_ligne_longue) console.ecrire_brut("L" + std::string(config.longueur_de_la_ligne_longue - 1, 'x') + "\n");
  if (config.sortie_barre_de_progression) {
    // Streamed in pieces: the engine itself keeps no such line in memory.
    std::string morceau;
    std::size_t ecrits = 0;
    for (std::size_t pourcent = 0; ecrits < config.longueur_de_la_ligne_longue; pourcent = (pourcent + 1) % 100) {
      morceau += "progression " + std::to_string(pourcent) + " %\r";
      if (morceau.size() >= 65536 || ecrits + morceau.size() >= config.longueur_de_la_ligne_longue) {
        morceau.resize(std::min(morceau.size(), config.longueur_de_la_ligne_longue - ecrits));
        console.ecrire_brut(morceau);
        ecrits += morceau.size();
        morceau.clear();
      }
    }
    console.ecrire_brut("\n");
  }
  if (config.sortie_sans_fin_de_ligne) console.finir_sans_fin_de_ligne("derniere ligne sans fin de ligne");
}

void lancer_le_petit_enfant(Moteur& moteur, std::chrono::seconds duree) {
  const std::string secondes = std::to_string(duree.count());
  const pid_t pid = fork();
  if (pid == 0) {
    // Nothing of the engine's (lock, sockets, pipes beyond the standard ones) goes along.
    ::close_range(3, ~0U, 0);
    execlp("sleep", "sleep", secondes.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (pid < 0) {
    moteur.console().dire_en_erreur(std::string("[moteur-simule] petit-enfant impossible : ") + std::strerror(errno));
    return;
  }
  moteur.journal().noter("petit_enfant", {{"pid", pid}});
  moteur.console().dire("[moteur-simule] petit-enfant sleep " + secondes + " lance (pid " + std::to_string(pid) + ")");
}

// A child that starts a session of its own, or a daemon that its short-lived parent leaves
// to whoever adopts orphans. Both keep every descriptor of the engine, its lock included,
// as a careless helper program would: only a job that reaches every descendant ends them.
// Between fork and the wait only async-signal-safe calls: the engine has threads.
void lancer_un_descendant(Moteur& moteur, bool demon) {
  const char* genre = demon ? "demon" : "session";
  int tube[2];
  if (::pipe2(tube, O_CLOEXEC) != 0) return;
  const pid_t enfant = fork();
  if (enfant == 0) {
    ::close(tube[0]);
    ::setsid();
    pid_t descendant = ::getpid();
    if (demon) {
      descendant = fork();
      if (descendant > 0) {
        (void)!::write(tube[1], &descendant, sizeof descendant);
        _exit(0);
      }
      if (descendant < 0) _exit(1);
      descendant = ::getpid();
    }
    if (!demon) (void)!::write(tube[1], &descendant, sizeof descendant);
    ::close(tube[1]);
    for (;;) ::pause();
  }
  ::close(tube[1]);
  pid_t descendant = -1;
  const bool lu = enfant > 0 && ::read(tube[0], &descendant, sizeof descendant) == sizeof descendant;
  ::close(tube[0]);
  if (demon && enfant > 0) ::waitpid(enfant, nullptr, 0);
  if (!lu) {
    moteur.console().dire_en_erreur(std::string("[moteur-simule] descendant ") + genre + " impossible");
    return;
  }
  moteur.journal().noter("descendant", {{"pid", descendant}, {"genre", genre}});
  moteur.console().dire(std::string("[moteur-simule] descendant ") + genre + " lance (pid " +
                        std::to_string(descendant) + ")");
}

void programmer_les_fins(Moteur& moteur) {
  const auto& config = moteur.configuration();
  if (config.code_de_sortie) {
    const int code = *config.code_de_sortie;
    const auto apres = config.sortie_apres;
    if (apres.count() == 0) moteur.terminer(code, "code de sortie impose");
    std::thread([&moteur, code, apres] {
      std::this_thread::sleep_for(apres);
      moteur.terminer(code, "code de sortie impose");
    }).detach();
  }
  if (config.signal_apres) {
    const int signal = config.signal;
    const auto apres = *config.signal_apres;
    std::thread([&moteur, signal, apres] {
      std::this_thread::sleep_for(apres);
      moteur.journal().noter("mort_par_signal", {{"signal", signal}});
      std::signal(signal, SIG_DFL);
      sigset_t seul;
      sigemptyset(&seul);
      sigaddset(&seul, signal);
      pthread_sigmask(SIG_UNBLOCK, &seul, nullptr);
      raise(signal);
    }).detach();
  }
}

}  // namespace

int main() {
  // A shell that closed our pipes must not kill us on the next line written.
  std::signal(SIGPIPE, SIG_IGN);
  sigset_t signaux;
  sigemptyset(&signaux);
  for (const int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&signaux, s);
  pthread_sigmask(SIG_BLOCK, &signaux, nullptr);

  std::string erreurs;
  Configuration configuration = lire_la_configuration(&erreurs);
  JournalDuMoteur journal(configuration.journal);
  Console console;
  auto [scenario, note_du_scenario] = charger_le_scenario(configuration);
  Moteur moteur(std::move(configuration), std::move(scenario), journal, console);
  const auto& config = moteur.configuration();
  attendre_les_signaux(moteur, signaux);

  console.dire("Pelmorane engine (moteur simule) : demarrage, pid " + std::to_string(getpid()) + ", mode " +
               config.mode.valeur.value_or("normal"));
  console.dire("donnees : " + config.dossier_de_donnees.string());
  console.dire_en_erreur("[moteur-simule] moteur de developpement et de test : ce n'est pas le vrai moteur");
  if (!erreurs.empty()) {
    erreurs.pop_back();
    console.dire_en_erreur("[moteur-simule] " + erreurs);
  }
  journal.noter("demarrage", {{"pid", getpid()},
                              {"port", config.port},
                              {"dossier_de_donnees", config.dossier_de_donnees.string()},
                              {"environnement", presence_des_variables(config)},
                              {"commutateurs", decrire(config.commutateurs)}});
  note_du_scenario["id_de_l_evenement"] = moteur.scenario().id_de_l_evenement();
  note_du_scenario["ecrans"] = moteur.scenario().nombre_d_ecrans();
  note_du_scenario["cibles_inconnues"] = moteur.scenario().cibles_inconnues();
  journal.noter("scenario", note_du_scenario);
  if (note_du_scenario.contains("erreur"))
    console.dire_en_erreur("[moteur-simule] " + note_du_scenario["erreur"].get<std::string>() +
                           " : scenario de demonstration a la place");
  for (const auto& cible : moteur.scenario().cibles_inconnues())
    console.dire_en_erreur("[moteur-simule] parcours vers un ecran inconnu (envoye tel quel) : " + cible);

  // Held until the process ends: the kernel drops it when the engine dies, however it dies.
  const auto verrou = prendre_le_verrou_du_moteur(config.dossier_de_donnees);
  if (!verrou) {
    console.dire_en_erreur("[moteur-simule] verrou du moteur impossible a prendre : " + verrou.error());
    moteur.terminer(1, "verrou du moteur impossible a prendre");
  }
  if (!verrou->has_value()) {
    journal.noter("verrou_deja_tenu", {{"chemin", chemin_du_verrou(config.dossier_de_donnees).string()}});
    console.dire_en_erreur("[moteur-simule] verrou du moteur deja pris : un autre moteur tourne sur ce poste");
    moteur.terminer(4, "verrou du moteur deja pris");
  }
  journal.noter("verrou_pris", {{"chemin", chemin_du_verrou(config.dossier_de_donnees).string()}});

  if (config.preferences_initiales) {
    if (const auto charge = moteur.charger_les_preferences(*config.preferences_initiales); !charge)
      console.dire_en_erreur("[moteur-simule] " + charge.error() + " : preferences par defaut");
  }
  std::error_code ignoree;
  std::filesystem::create_directories(config.dossier_de_sortie, ignoree);

  ecrire_les_lignes_bizarres(config, console);
  if (config.petit_enfant) lancer_le_petit_enfant(moteur, *config.petit_enfant);
  if (config.descendant_en_session) lancer_un_descendant(moteur, false);
  if (config.descendant_demon) lancer_un_descendant(moteur, true);
  programmer_les_fins(moteur);
  if (config.demarrage_tardif.count() > 0) std::this_thread::sleep_for(config.demarrage_tardif);

  ServeurHttp serveur(moteur, toutes_les_routes(), toutes_les_websockets());
  const auto adresses = serveur.ouvrir(config.port);
  if (!adresses) {
    journal.noter("ecoute_impossible", {{"erreur", adresses.error()}});
    console.dire_en_erreur("[moteur-simule] " + adresses.error());
    moteur.terminer(1, "port indisponible");
  }
  moteur.noter_le_debut_de_l_ecoute();
  if (config.en_mode_fond()) moteur.file_d_envoi().commencer_l_envoi();
  journal.noter("ecoute", {{"adresses", *adresses}});
  std::string liste;
  for (const auto& adresse : *adresses) liste += (liste.empty() ? "http://" : ", http://") + adresse;
  console.dire("ecoute sur " + liste);
  serveur.servir();
}
