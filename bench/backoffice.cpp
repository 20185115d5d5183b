// Requests per second and 99th-percentile latency of the back-office file server on the
// stand-in back-office files, under 8 concurrent keep-alive connections (wrk), beside nginx
// serving the same folder with the same fallback in the same run. Prints ours / nginx for
// the throughput (target: at least 0.8) and for the p99 (target: at most 1.5).
//
// Needs Debian's wrk and nginx (apt-get install -y wrk nginx); usage:
//   build/bench/backoffice [folder] [seconds per measure] [server threads, 0: automatic]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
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

#include "outils.h"
#include "services/backoffice/serveur_backoffice.h"

// Pits two servers against each other by driving wrk at them in turns and comparing what it
// reports. main writes a request script and an nginx configuration into a scratch folder, starts
// nginx as a child process, then starts the back-office server through its own API. Each measure
// is one wrk run whose text travels through a pipe into a parser, which yields a Mesure or
// nothing. Once both servers are up, a failure sets an exit code instead of returning, so that
// nginx is stopped and the scratch folder removed before any figure is computed.
extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace bo = pelmorane::backoffice;

constexpr int kConnexions = 8;
// Odd, so that the median is a measure really taken: index 5 / 2 = 2, the third of five sorted
// values.
constexpr int kTours = 5;

struct Mesure {
  double requetes_par_seconde = 0;
  double p99_ms = 0;
};

// Looks in fixed folders rather than PATH, since the sbin ones are often absent from an ordinary
// user's PATH. The full path matters: posix_spawn, unlike posix_spawnp, searches nothing.
std::optional<std::string> trouver(const std::string& nom) {
  for (const char* dossier : {"/usr/bin", "/usr/sbin", "/usr/local/bin", "/usr/local/sbin"}) {
    const fs::path chemin = fs::path(dossier) / nom;
    if (access(chemin.c_str(), X_OK) == 0) return chemin.string();
  }
  return std::nullopt;
}

// Takes the arguments by value because argv points into these strings, which must stay alive and
// writable until the spawn returns. A negative sortie leaves the child our own outputs; otherwise
// its stdout goes to that descriptor and its stderr is dropped. Returns -1 when the spawn fails,
// and the caller must wait for the child.
pid_t lancer(std::vector<std::string> arguments, int sortie) {
  std::vector<char*> argv;
  for (auto& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (sortie >= 0) {
    posix_spawn_file_actions_adddup2(&actions, sortie, 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

std::string executer(std::vector<std::string> arguments) {
  int tube[2];
  // Close-on-exec keeps both pipe ends out of the child; only the copy made by dup2 on its stdout
  // survives the exec.
  if (pipe2(tube, O_CLOEXEC) != 0) return {};
  const pid_t pid = lancer(std::move(arguments), tube[1]);
  // Our copy of the write end must go before the reading starts, or read would never see the end
  // of the stream.
  close(tube[1]);
  std::string sortie;
  char tampon[4096];
  for (ssize_t n; (n = read(tube[0], tampon, sizeof tampon)) > 0;) sortie.append(tampon, static_cast<std::size_t>(n));
  close(tube[0]);
  // Waiting comes after the reading: a child blocked on a full pipe would never exit. The exit
  // status is not looked at; a failed launch shows as an empty text, which lire_wrk refuses.
  if (pid > 0) waitpid(pid, nullptr, 0);
  return sortie;
}

// wrk picks the unit by size: 850us gives 0.85 and 1.20s gives 1200. The bare "s" is tested last
// because the two other suffixes also end with it.
double en_millisecondes(const std::string& valeur) {
  const double nombre = std::atof(valeur.c_str());
  if (valeur.ends_with("us")) return nombre / 1000;
  if (valeur.ends_with("ms")) return nombre;
  if (valeur.ends_with("s")) return nombre * 1000;
  return nombre;
}

// Only the first two words of a line count. Both figures must be found, and a single line
// reporting error responses voids the measure, since fast errors would flatter the throughput.
std::optional<Mesure> lire_wrk(const std::string& sortie) {
  Mesure mesure;
  bool debit = false, p99 = false;
  std::istringstream lignes(sortie);
  for (std::string ligne; std::getline(lignes, ligne);) {
    std::istringstream mots(ligne);
    std::string premier, second;
    mots >> premier >> second;
    if (premier == "Requests/sec:") {
      mesure.requetes_par_seconde = std::atof(second.c_str());
      debit = true;
    } else if (premier == "99%") {
      mesure.p99_ms = en_millisecondes(second);
      p99 = true;
    } else if (premier == "Non-2xx") {
      std::fprintf(stderr, "réponses en erreur : %s", sortie.c_str());
      return std::nullopt;
    }
  }
  if (!debit || !p99) return std::nullopt;
  return mesure;
}

std::optional<Mesure> mesurer(const std::string& wrk, const std::string& script, std::uint16_t port, int secondes) {
  const std::string adresse = "http://127.0.0.1:" + std::to_string(port);
  // Four threads share the 8 connections, two each. Without --latency wrk prints no percentile
  // lines, and lire_wrk would find no p99.
  return lire_wrk(executer({wrk, "-t4", "-c" + std::to_string(kConnexions), "-d" + std::to_string(secondes) + "s",
                            "--latency", "-s", script, adresse}));
}

// A completed TCP connection is enough; no request is sent.
bool repond(std::uint16_t port) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in adresse{};
  adresse.sin_family = AF_INET;
  adresse.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  adresse.sin_port = htons(port);
  const bool ok = connect(s, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse) == 0;
  close(s);
  return ok;
}

double mediane_de(std::vector<double> valeurs) {
  std::sort(valeurs.begin(), valeurs.end());
  return valeurs[valeurs.size() / 2];
}

// Each field gets its own median, so the two values may come from different rounds. The list must
// not be empty.
Mesure mediane(std::vector<Mesure> mesures) {
  auto milieu = [&](auto champ) {
    std::vector<double> valeurs;
    for (const auto& m : mesures) valeurs.push_back(m.*champ);
    std::sort(valeurs.begin(), valeurs.end());
    return valeurs[valeurs.size() / 2];
  };
  return {milieu(&Mesure::requetes_par_seconde), milieu(&Mesure::p99_ms)};
}

}  // namespace

int main(int argc, char** argv) {
  // Made absolute because nginx resolves a relative root against its -p prefix, here the scratch
  // folder. An empty first argument selects the default, which leaves the later ones usable.
  const fs::path dossier = fs::absolute(
      argc > 1 && *argv[1] ? fs::path(argv[1]) : fs::path(PELMORANE_MOTEUR_SIMULE).parent_path().parent_path() / "backoffice-dist");
  const int secondes = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const unsigned fils = argc > 3 ? static_cast<unsigned>(std::max(0, std::atoi(argv[3]))) : 0;
  const auto wrk = trouver("wrk");
  const auto nginx = trouver("nginx");
  if (!wrk || !nginx) {
    std::fprintf(stderr, "wrk et nginx sont nécessaires : apt-get install -y wrk nginx\n");
    return 2;
  }
  if (!fs::exists(dossier / "index.html")) {
    std::fprintf(stderr, "pas de back-office dans %s (construire d'abord)\n", dossier.c_str());
    return 2;
  }

  const fs::path travail = fs::temp_directory_path() / ("banc-backoffice-" + std::to_string(getpid()));
  fs::create_directories(travail);
  const fs::path script = travail / "chemins.lua";
  // The index runs 1 to 5 then wraps: 5 % 5 + 1 = 1.
  std::ofstream(script) << R"(local chemins = {"/", "/assets/remplacant.js", "/assets/remplacant.css",
  "/assets/icone.svg", "/backoffice/dashboard?eventId=4&access=admin"}
local i = 0
request = function()
  i = i % #chemins + 1
  return wrk.format("GET", chemins[i])
end
)";

  // nginx as it is usually run for static files, with the same fallback to index.html.
  const std::uint16_t port_nginx = pelmorane::test::port_libre();
  // The stream is a temporary, so the file is closed before nginx reads it. With "daemon off"
  // nginx stays our direct child, which the final kill and waitpid rely on. As root, "user root"
  // keeps the workers from switching to an account that may be unable to read the folder.
  std::ofstream(travail / "nginx.conf")
      << (geteuid() == 0 ? "user root;\n" : "") << "worker_processes auto;\ndaemon off;\npid " << (travail / "nginx.pid").string()
      << ";\nerror_log " << (travail / "erreurs.log").string() << ";\nevents { worker_connections 1024; }\n"
      << "http {\n  access_log off;\n  sendfile on;\n  tcp_nopush on;\n  tcp_nodelay on;\n  keepalive_timeout 65;\n"
      << "  keepalive_requests 1000000;\n  default_type application/octet-stream;\n"
      << "  types { text/html html; text/javascript js; text/css css; image/svg+xml svg; }\n"
      << "  client_body_temp_path " << travail.string() << ";\n  proxy_temp_path " << travail.string() << ";\n"
      << "  fastcgi_temp_path " << travail.string() << ";\n  uwsgi_temp_path " << travail.string() << ";\n"
      << "  scgi_temp_path " << travail.string() << ";\n"
      << "  server {\n    listen 127.0.0.1:" << port_nginx << ";\n    root " << dossier.string() << ";\n"
      << "    location / {\n      add_header Access-Control-Allow-Origin *;\n      try_files $uri /index.html;\n    }\n  }\n}\n";
  const pid_t pid_nginx = lancer({*nginx, "-p", travail.string(), "-c", (travail / "nginx.conf").string()}, -1);

  auto ecoute = bo::lier_le_serveur_backoffice();
  if (!ecoute) {
    std::fprintf(stderr, "%s\n", ecoute.error().c_str());
    return 1;
  }
  auto serveur = bo::lancer_le_serveur_backoffice(std::move(*ecoute), dossier, {.nombre_de_fils = fils});
  if (!serveur) {
    std::fprintf(stderr, "%s\n", serveur.error().c_str());
    return 1;
  }

  int code = 0;
  // At most 100 tries 20 ms apart, about two seconds; the test below tells success from
  // exhaustion.
  for (int i = 0; i < 100 && !repond(port_nginx); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::vector<Mesure> nous, eux;
  if (!repond(port_nginx)) {
    std::fprintf(stderr, "nginx ne répond pas (voir %s)\n", (travail / "erreurs.log").c_str());
    code = 1;
  } else {
    // Warm-up, then alternate measures so that both see the same machine.
    mesurer(*wrk, script.string(), serveur->port(), 1);
    mesurer(*wrk, script.string(), port_nginx, 1);
    for (int tour = 0; tour < kTours && code == 0; ++tour) {
      const auto a = mesurer(*wrk, script.string(), serveur->port(), secondes);
      const auto b = mesurer(*wrk, script.string(), port_nginx, secondes);
      if (!a || !b) {
        std::fprintf(stderr, "mesure de wrk illisible\n");
        code = 1;
        break;
      }
      // Both lists grow together, so the same index is the same round in each.
      nous.push_back(*a);
      eux.push_back(*b);
    }
  }
  if (pid_nginx > 0) {
    kill(pid_nginx, SIGTERM);
    // nginx must be gone before its folder is removed.
    waitpid(pid_nginx, nullptr, 0);
  }
  serveur->arreter();
  std::error_code ignoree;
  fs::remove_all(travail, ignoree);
  // Leaves before the medians, which would index empty lists.
  if (code != 0) return code;

  const Mesure m_nous = mediane(nous), m_eux = mediane(eux);
  std::printf("back-office, %d connexions, médiane de %d mesures de %d s, fichiers de %s\n", kConnexions, kTours, secondes,
              dossier.c_str());
  std::printf("  serveur_backoffice : %10.0f req/s   p99 %7.3f ms\n", m_nous.requetes_par_seconde, m_nous.p99_ms);
  std::printf("  nginx              : %10.0f req/s   p99 %7.3f ms\n", m_eux.requetes_par_seconde, m_eux.p99_ms);
  // Each of our measures is paired with the nginx one taken just after it, so that a
  // change of the machine's load between rounds weighs on both sides of a ratio.
  std::vector<double> debits, p99s;
  for (std::size_t i = 0; i < nous.size(); ++i) {
    debits.push_back(nous[i].requetes_par_seconde / eux[i].requetes_par_seconde);
    p99s.push_back(nous[i].p99_ms / eux[i].p99_ms);
  }
  // This can differ from the ratio of the medians printed above. With ours at 90, 50, 60 and nginx
  // at 100, 50, 100, the medians give 60 / 100 = 0.60, but the pairs 0.90, 1.00, 0.60 give 0.90.
  std::printf("ratio débit (nous / nginx), médiane des paires : %.2f (objectif >= 0.80)\n", mediane_de(debits));
  std::printf("ratio p99   (nous / nginx), médiane des paires : %.2f (objectif <= 1.50)\n", mediane_de(p99s));
  return 0;
}
