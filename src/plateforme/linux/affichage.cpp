/*
 * Tells whether a display server really answers, by opening a trial connection and closing it at
 * once. Wayland is tried first, then X, and one success is enough; a variable that is set but
 * leads to no listening server counts for nothing.
 */
#include "plateforme/affichage.h"

#include <X11/Xlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace pelmorane::plateforme {

namespace {

// An empty variable counts as unset.
const char* valeur(const char* nom) {
  const char* v = std::getenv(nom);
  return v != nullptr && *v != '\0' ? v : nullptr;
}

bool serveur_x_joignable(const char* affichage) {
  Display* connexion = XOpenDisplay(affichage);
  if (connexion == nullptr) return false;
  XCloseDisplay(connexion);
  return true;
}

// The compositor's socket: WAYLAND_DISPLAY itself when it is a path, else that name in
// XDG_RUNTIME_DIR, as Wayland clients look for it.
bool compositeur_joignable(const char* nom) {
  std::string chemin = nom;
  if (!chemin.starts_with('/')) {
    const char* runtime = valeur("XDG_RUNTIME_DIR");
    if (runtime == nullptr) return false;
    chemin = std::string(runtime) + "/" + chemin;
  }
  sockaddr_un adresse{};
  adresse.sun_family = AF_UNIX;
  // The path must leave room for its terminator, copied below: with the 108 bytes of sun_path on
  // Linux, 107 characters at most.
  if (chemin.size() >= sizeof adresse.sun_path) return false;
  std::memcpy(adresse.sun_path, chemin.c_str(), chemin.size() + 1);
  const int prise = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (prise < 0) return false;
  const bool joint = ::connect(prise, reinterpret_cast<const sockaddr*>(&adresse), sizeof adresse) == 0;
  ::close(prise);
  return joint;
}

}  // namespace

bool affichage_joignable() {
  // A failed Wayland trial is not final: DISPLAY still gets its turn.
  if (const char* wayland = valeur("WAYLAND_DISPLAY"); wayland != nullptr && compositeur_joignable(wayland)) return true;
  if (const char* x = valeur("DISPLAY"); x != nullptr && serveur_x_joignable(x)) return true;
  return false;
}

}  // namespace pelmorane::plateforme
