// The simulated engine's live view at 1280x720 and 30 frames per second.
// 1. Encoding, in this process: the engine's way (one encoder and one picture per
//    connection, YUV planes encoded as they are, no allocation per frame) beside a
//    reference that builds an RGB picture, an encoder and an output buffer for every frame.
//    Prints the time per frame of each, the ratio (reference / ours: above 1.0 means ours
//    is faster) and the share of one core that 30 frames per second cost.
// 2. The real engine streaming to a WebSocket client for a few seconds: frames received
//    per frame wanted (1.0: the rate holds) and the engine process's CPU time per second
//    of wall time (its share of one core, everything included).
// 3. The page inside the kiosk program under Xvfb (apercu/dans_la_borne.cpp), when the
//    program is built: frames painted per frame sent, sending to painting, and the page
//    renderer's memory after some minutes against after one; then the same with two busy
//    loops on the kiosk's cores (unless --sans-coeurs-occupes). With --vue-nue, between the
//    two, the same page and frames in a bare web view (bench/vue-nue) in turns with the
//    kiosk, a minute each, three times: the web engine's floor, and the kiosk against it.
//   build/bench/apercu [--minutes M (10)] [--images N (300)] [--moteur-seul | --borne-seule]
//                      [--sans-coeurs-occupes] [--vue-nue]
#include <signal.h>
#include <sys/wait.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "mire.h"
#include "outils.h"
#ifdef PELMORANE_BANC_DANS_LA_BORNE
#include "apercu/dans_la_borne.h"
#endif

namespace {

using namespace std::chrono_literals;
using Horloge = std::chrono::steady_clock;
using pelmorane::moteur_simule::EncodeurJpeg;
using pelmorane::moteur_simule::Mire;

constexpr int kLargeur = 1280;
constexpr int kHauteur = 720;
constexpr int kImagesParSeconde = 30;
constexpr int kQualite = 80;

// The reference: everything made anew for each frame, from RGB pixels.
std::size_t image_de_reference(int numero) {
  std::vector<unsigned char> rgb(static_cast<std::size_t>(kLargeur) * kHauteur * 3);
  static constexpr unsigned char barres[8][3] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                                                 {191, 0, 191},   {191, 0, 0},   {0, 0, 191},   {0, 0, 0}};
  const int decalage = (numero * (kLargeur / 60)) % kLargeur;
  for (int y = 0; y < kHauteur; ++y)
    for (int x = 0; x < kLargeur; ++x) {
      const auto& barre = barres[((x + decalage) * 8 / kLargeur) % 8];
      std::copy(barre, barre + 3, &rgb[(static_cast<std::size_t>(y) * kLargeur + x) * 3]);
    }
  const int cote = kHauteur / 4;
  const int depart = (numero * 8) % (kLargeur - cote);
  for (int y = 0; y < cote; ++y) std::fill_n(&rgb[(static_cast<std::size_t>(y) * kLargeur + depart) * 3], cote * 3, 255);
  tjhandle encodeur = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long taille = 0;
  tjCompress2(encodeur, rgb.data(), kLargeur, 0, kHauteur, TJPF_RGB, &jpeg, &taille, TJSAMP_420, kQualite, 0);
  tjFree(jpeg);
  tjDestroy(encodeur);
  return taille;
}

template <class F>
double secondes_par_image(int nombre, F&& image) {
  std::size_t octets = 0;
  const auto debut = Horloge::now();
  for (int i = 0; i < nombre; ++i) octets += image(i);
  const double duree = std::chrono::duration<double>(Horloge::now() - debut).count();
  if (octets == 0) std::exit(1);
  return duree / nombre;
}

// The process's CPU time (user and system), in seconds.
double temps_processeur(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string contenu((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream champs(contenu.substr(contenu.rfind(')') + 2));
  std::string champ;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && champs >> champ; ++i) {
    if (i == 14) utime = std::stoull(champ);
    if (i == 15) stime = std::stoull(champ);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace

int mesurer_le_moteur(int nombre);

int main(int argc, char** argv) {
  int nombre = 300;
  double minutes = 10;
  bool moteur = true, borne = true, coeurs_occupes = true, vue_nue = false;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--minutes" && i + 1 < argc) minutes = std::atof(argv[++i]);
    else if (option == "--images" && i + 1 < argc) nombre = std::atoi(argv[++i]);
    else if (option == "--moteur-seul") borne = false;
    else if (option == "--borne-seule") moteur = false;
    else if (option == "--sans-coeurs-occupes") coeurs_occupes = false;
    else if (option == "--vue-nue") vue_nue = true;
    else {
      std::fprintf(stderr, "usage : apercu [--minutes M] [--images N] [--moteur-seul | --borne-seule] [--sans-coeurs-occupes] "
                   "[--vue-nue]\n");
      return 2;
    }
  }
  if (nombre < 1 || !(minutes > 0)) {
    std::fprintf(stderr, "apercu : --images et --minutes veulent un nombre positif\n");
    return 2;
  }
  if (moteur && mesurer_le_moteur(nombre) != 0) return 1;
#ifdef PELMORANE_BANC_DANS_LA_BORNE
  if (borne) return pelmorane::banc::mesurer_dans_la_borne(minutes, coeurs_occupes, vue_nue);
#else
  if (borne && !moteur) {
    std::fprintf(stderr, "apercu : construit sans le programme (Qt), pas de mesure dans la borne\n");
    return 1;
  }
#endif
  return 0;
}

int mesurer_le_moteur(int nombre) {
  auto encodeur = EncodeurJpeg::creer(kLargeur, kHauteur, kQualite);
  if (!encodeur) {
    std::fprintf(stderr, "%s\n", encodeur.error().c_str());
    return 1;
  }
  Mire mire(kLargeur, kHauteur);
  // One warm-up round each, so that neither pays the library's first use.
  image_de_reference(0);
  mire.dessiner(0);
  (void)(*encodeur)->encoder(mire);
  const double reference = secondes_par_image(nombre, image_de_reference);
  const double notre = secondes_par_image(nombre, [&](int i) {
    mire.dessiner(static_cast<std::uint64_t>(i));
    const auto jpeg = (*encodeur)->encoder(mire);
    return jpeg ? jpeg->size() : 0;
  });
  std::printf("encodage %dx%d : %.2f ms par image (reference %.2f ms), ratio reference/notre %.2f\n", kLargeur, kHauteur,
              notre * 1000, reference * 1000, reference / notre);
  std::printf("encodage a %d i/s : %.3f d'un coeur\n", kImagesParSeconde, notre * kImagesParSeconde);

  // The engine itself, streaming to one client.
  const std::uint16_t port = pelmorane::test::port_libre();
  const auto donnees = std::filesystem::temp_directory_path() / ("banc-apercu-" + std::to_string(getpid()));
  std::filesystem::create_directories(donnees);
  const pid_t pid = pelmorane::test::lancer_un_programme(
      {{PELMORANE_MOTEUR_SIMULE},
       {"FAUX_MOTEUR_PORT=" + std::to_string(port), "PELMORANE_DATA_DIR=" + donnees.string(),
        "FAUX_MOTEUR_APERCU_FPS=" + std::to_string(kImagesParSeconde),
        "FAUX_MOTEUR_APERCU_TAILLE=" + std::to_string(kLargeur) + "x" + std::to_string(kHauteur)}});
  if (pid < 0) return 1;
  namespace websocket = boost::beast::websocket;
  boost::asio::io_context contexte;
  websocket::stream<boost::asio::ip::tcp::socket> flux(contexte);
  boost::beast::error_code erreur;
  for (const auto limite = Horloge::now() + 10s; Horloge::now() < limite; std::this_thread::sleep_for(20ms)) {
    flux.next_layer().close(erreur);
    flux.next_layer().connect({boost::asio::ip::make_address("127.0.0.1"), port}, erreur);
    if (!erreur) break;
  }
  flux.set_option(websocket::stream_base::decorator(
      [](websocket::request_type& r) { r.set(boost::beast::http::field::origin, "vantor://localhost"); }));
  flux.handshake("localhost", "/ws/liveview", erreur);
  if (erreur) {
    std::fprintf(stderr, "apercu injoignable : %s\n", erreur.message().c_str());
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return 1;
  }
  boost::beast::flat_buffer tampon;
  // The first second lets the stream settle; then the measure.
  for (const auto fin = Horloge::now() + 1s; Horloge::now() < fin;) {
    flux.read(tampon, erreur);
    tampon.consume(tampon.size());
  }
  const double processeur_avant = temps_processeur(pid);
  const auto debut = Horloge::now();
  int images = 0;
  for (const auto fin = debut + 5s; Horloge::now() < fin && !erreur;) {
    flux.read(tampon, erreur);
    if (flux.got_binary()) ++images;
    tampon.consume(tampon.size());
  }
  const double mur = std::chrono::duration<double>(Horloge::now() - debut).count();
  const double processeur = temps_processeur(pid) - processeur_avant;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  std::filesystem::remove_all(donnees);
  std::printf("moteur a %d i/s : %.3f image recue par image voulue, %.3f d'un coeur\n", kImagesParSeconde,
              images / (mur * kImagesParSeconde), processeur / mur);
  return 0;
}
