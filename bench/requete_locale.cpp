// Health probes per second through the shell's own client, beside the same probes made
// with libcurl in the same run, against the simulated engine. Prints the ratio
// (ours / libcurl): at least 1.0 means our client is not slower.
#include <curl/curl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "backend/requete_locale.h"
#include "outils.h"

namespace {

using namespace std::chrono_literals;
using pelmorane::backend::AdresseDuMoteur;
using pelmorane::backend::ReponseDeSante;

// Times one probe, in seconds; stops the bench when the probe fails.
double chronometrer(auto&& sonde) {
  const auto debut = std::chrono::steady_clock::now();
  if (!sonde()) {
    std::fprintf(stderr, "sonde en échec\n");
    std::exit(1);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - debut).count();
}

double mediane(std::vector<double> valeurs) {
  std::sort(valeurs.begin(), valeurs.end());
  return valeurs[valeurs.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int nombre = argc > 1 ? std::atoi(argv[1]) : 2000;
  const std::uint16_t port = pelmorane::test::port_libre();
  const auto donnees = std::filesystem::temp_directory_path() / ("banc-requete-" + std::to_string(getpid()));
  std::filesystem::create_directories(donnees);

  const std::string moteur = PELMORANE_MOTEUR_SIMULE;
  const pid_t pid = pelmorane::test::lancer_un_programme(
      {{moteur}, {"FAUX_MOTEUR_PORT=" + std::to_string(port), "PELMORANE_DATA_DIR=" + donnees.string()}});
  if (pid < 0) {
    std::fprintf(stderr, "moteur simulé introuvable : %s\n", moteur.c_str());
    return 1;
  }
  const AdresseDuMoteur adresse{"127.0.0.1", port};
  const auto limite = std::chrono::steady_clock::now() + 10s;
  while (pelmorane::backend::sonder_health(adresse, 250ms) != ReponseDeSante::NotreMoteur) {
    if (std::chrono::steady_clock::now() > limite) {
      std::fprintf(stderr, "le moteur simulé ne répond pas\n");
      kill(pid, SIGKILL);
      return 1;
    }
    std::this_thread::sleep_for(20ms);
  }

  curl_global_init(CURL_GLOBAL_DEFAULT);
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/health";
  auto par_curl = [&] {
    // A fresh handle per probe: like ours, every probe opens its own connection.
    CURL* c = curl_easy_init();
    std::string corps;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, +[](char* d, std::size_t t, std::size_t n, void* s) {
      static_cast<std::string*>(s)->append(d, t * n);
      return t * n;
    });
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &corps);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 1000L);
    const bool ok = curl_easy_perform(c) == CURLE_OK && corps.find("Pelmorane") != std::string::npos;
    curl_easy_cleanup(c);
    return ok;
  };
  auto par_nous = [&] { return pelmorane::backend::sonder_health(adresse, 1s) == ReponseDeSante::NotreMoteur; };

  // The two clients take turns probe by probe, so that both see the same load of the
  // machine and of the engine; totals give the rates, medians the typical probe.
  for (int i = 0; i < nombre / 10; ++i) {
    chronometrer(par_nous);
    chronometrer(par_curl);
  }
  std::vector<double> nous, curl;
  for (int i = 0; i < nombre; ++i) {
    nous.push_back(chronometrer(par_nous));
    curl.push_back(chronometrer(par_curl));
  }
  double total_nous = 0, total_curl = 0;
  for (const double t : nous) total_nous += t;
  for (const double t : curl) total_curl += t;
  const double n = nombre / total_nous, c = nombre / total_curl;
  std::printf("requete_locale : %.0f sondes/s (médiane %.0f µs) ; libcurl : %.0f sondes/s (médiane %.0f µs) ; rapport %.2f\n",
              n, mediane(nous) * 1e6, c, mediane(curl) * 1e6, n / c);

  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  std::filesystem::remove_all(donnees);
  curl_global_cleanup();
  return 0;
}
