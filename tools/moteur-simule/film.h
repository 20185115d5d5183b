#pragma once
// The films the simulated engine hands the kiosk: a few seconds of the moving test picture,
// encoded in VP8 and put in a WebM file, the kind of video the kiosk's web engine plays
// without any licensed codec.
#include <string>

#include "plateforme/resultat.h"

namespace pelmorane::moteur_simule {

struct ReglagesDuFilm {
  int largeur = 640;
  int hauteur = 360;
  int images_par_seconde = 12;
  int images = 24;
};

// The bytes of a WebM file: one VP8 video track, a key frame every second (each one opens a
// cluster, so that a player that seeks finds one), and the film's duration in its header.
Resultat<std::string> filmer_la_mire(const ReglagesDuFilm& reglages = {});

}  // namespace pelmorane::moteur_simule
