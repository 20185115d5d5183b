// Plays a run of the program in another process, for the tests of the send-only admission
// and the normal run's announcement. The data folder and the named-objects folder come
// from the environment, as for the program.
//
//   admission             admits or declines ("admis" / "refuse"), holds what it got until
//                         its input ends; a line "signale?" is answered "signale" or
//                         "non-signale" after the state of the stop event
//   annonce               announces a normal run ("priere" / "sans-priere"), holds the mutex
//                         until its input ends
//   course-admission      for each line "go": admits or declines and answers; for the next
//                         line, answers whether the stop event is set and lets everything go
//   course-annonce        for each line "go N": waits N microseconds, announces and
//                         answers; for the next line, lets the mutex go and answers "libre"
//   verrou FICHIER        holds the engine's lock on FICHIER's first byte until its input ends
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include "envoi_de_fond/admission.h"

using namespace pelmorane::envoi_de_fond;

namespace {

void dire(const std::string& ligne) { std::cout << ligne << std::endl; }

std::string admettre(std::optional<EnvoiSeulAdmis>& admis) {
  admis = envoi_seul_a_lancer();
  return admis ? "admis" : "refuse";
}

std::string annoncer(std::optional<AnnonceDuLanceurNormal>& annonce) {
  annonce = annoncer_le_lanceur_normal();
  return std::string(annonce->priere_envoyee ? "priere" : "sans-priere") +
         (annonce->lanceur_normal ? "" : " sans-mutex");
}

std::string etat_de_l_arret(const std::optional<EnvoiSeulAdmis>& admis) {
  return admis && admis->arret.est_signale() ? "signale" : "non-signale";
}

int tenir_le_verrou(const char* fichier) {
  const int descripteur = ::open(fichier, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  struct flock verrou {};
  verrou.l_type = F_WRLCK;
  verrou.l_whence = SEEK_SET;
  verrou.l_start = 0;
  verrou.l_len = 1;
  if (descripteur < 0 || ::fcntl(descripteur, F_OFD_SETLK, &verrou) != 0) {
    dire("echec");
    return 1;
  }
  dire("tenu");
  std::string ligne;
  while (std::getline(std::cin, ligne)) {
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  std::string ligne;
  if (mode == "admission") {
    std::optional<EnvoiSeulAdmis> admis;
    dire(admettre(admis));
    while (std::getline(std::cin, ligne)) {
      if (ligne == "signale?") dire(etat_de_l_arret(admis));
    }
    return 0;
  }
  if (mode == "annonce") {
    std::optional<AnnonceDuLanceurNormal> annonce;
    dire(annoncer(annonce));
    while (std::getline(std::cin, ligne)) {
    }
    return 0;
  }
  if (mode == "course-admission") {
    while (std::getline(std::cin, ligne)) {
      std::optional<EnvoiSeulAdmis> admis;
      dire(admettre(admis));
      if (!std::getline(std::cin, ligne)) break;
      const std::string arret = etat_de_l_arret(admis);
      admis.reset();
      dire(arret);
    }
    return 0;
  }
  if (mode == "course-annonce") {
    while (std::getline(std::cin, ligne)) {
      if (ligne.size() > 3) std::this_thread::sleep_for(std::chrono::microseconds(std::stoi(ligne.substr(3))));
      std::optional<AnnonceDuLanceurNormal> annonce;
      dire(annoncer(annonce));
      if (!std::getline(std::cin, ligne)) break;
      annonce.reset();
      dire("libre");
    }
    return 0;
  }
  if (mode == "verrou" && argc > 2) return tenir_le_verrou(argv[2]);
  std::cerr << "mode inconnu\n";
  return 2;
}
