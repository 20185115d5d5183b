#include "plateforme/surface_de_prise.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace pelmorane::plateforme {

namespace {

class ReveilParEventfd final : public ReveilDeLaPrise {
 public:
  ReveilParEventfd() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~ReveilParEventfd() override {
    if (fd_ >= 0) ::close(fd_);
  }
  void poster_l_arret() override {
    const std::uint64_t un = 1;
    // A full counter already means "stop": a failed write changes nothing.
    if (fd_ >= 0 && ::write(fd_, &un, sizeof un) < 0) return;
  }
  int fd() const { return fd_; }
  // Whether a stop was said since the last call; clears it.
  bool consommer() {
    std::uint64_t compte = 0;
    return fd_ >= 0 && ::read(fd_, &compte, sizeof compte) == sizeof compte && compte > 0;
  }

 private:
  int fd_;
};

// Xlib's default error handler ends the process. During a pick, a protocol error (a pixel
// read refused, a grab on a dying screen) must only fail that step.
int ignorer_l_erreur_x(Display*, XErrorEvent*) { return 0; }

// A channel of `masque` scaled to 8 bits.
std::uint32_t composante(unsigned long pixel, unsigned long masque) {
  if (masque == 0) return 0;
  const int decalage = std::countr_zero(masque);
  const unsigned long valeur = (pixel & masque) >> decalage;
  const unsigned long maximum = masque >> decalage;
  return static_cast<std::uint32_t>((valeur * 255 + maximum / 2) / maximum);
}

class SurfaceX11 final : public SurfaceDePrise {
 public:
  explicit SurfaceX11(std::string affichage)
      : nom_(std::move(affichage)), reveil_(std::make_shared<ReveilParEventfd>()) {}
  ~SurfaceX11() override { rendre_l_ecran(); }

  Statut prendre_l_ecran() override {
    rendre_l_ecran();
    while (reveil_->consommer()) {
    }
    if (reveil_->fd() < 0) return echec(std::string("réveil de la pipette impossible : ") + std::strerror(errno));
    display_ = XOpenDisplay(nom_.empty() ? nullptr : nom_.c_str());
    if (display_ == nullptr) return echec("affichage X injoignable (" + (nom_.empty() ? std::string("$DISPLAY") : nom_) + ")");
    gestionnaire_precedent_ = XSetErrorHandler(ignorer_l_erreur_x);
    racine_ = DefaultRootWindow(display_);
    croix_ = XCreateFontCursor(display_, XC_crosshair);

    // Another program may hold a grab for a moment (a menu closing): try for a short while.
    int souris = GrabNotViewable;
    int clavier = GrabNotViewable;
    for (int essai = 0; essai < 20; ++essai) {
      if (souris != GrabSuccess) {
        souris = XGrabPointer(display_, racine_, False, ButtonPressMask | ButtonReleaseMask, GrabModeAsync,
                              GrabModeAsync, None, croix_, CurrentTime);
      }
      if (clavier != GrabSuccess) {
        clavier = XGrabKeyboard(display_, racine_, False, GrabModeAsync, GrabModeAsync, CurrentTime);
      }
      if (souris == GrabSuccess && clavier == GrabSuccess) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (souris != GrabSuccess || clavier != GrabSuccess) {
      rendre_l_ecran();
      return echec(std::string("saisie de l'écran refusée par X (souris ") + (souris == GrabSuccess ? "prise" : "refusée") +
                   ", clavier " + (clavier == GrabSuccess ? "pris" : "refusé") + ")");
    }
    XSync(display_, False);
    return {};
  }

  void pomper(const std::function<bool(const EvenementDePrise&)>& crochet) override {
    if (display_ == nullptr) return;
    const int fd_x = ConnectionNumber(display_);
    for (;;) {
      while (XPending(display_) > 0) {
        XEvent evenement;
        XNextEvent(display_, &evenement);
        if (auto traduit = traduire(evenement)) {
          // Under an active grab X gives the event to no other program: swallowing is
          // the grab itself, and an event passed on is simply not replayed.
          crochet(*traduit);
        }
        if (reveil_->consommer()) return;
      }
      if (reveil_->consommer()) return;
      pollfd attente[2] = {{fd_x, POLLIN, 0}, {reveil_->fd(), POLLIN, 0}};
      const int pret = ::poll(attente, 2, -1);
      if (pret < 0 && errno != EINTR) return;
      if ((attente[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return;
    }
  }

  void rendre_l_ecran() override {
    if (display_ == nullptr) return;
    XUngrabPointer(display_, CurrentTime);
    XUngrabKeyboard(display_, CurrentTime);
    if (croix_ != None) XFreeCursor(display_, croix_);
    croix_ = None;
    XSync(display_, False);
    XCloseDisplay(display_);
    display_ = nullptr;
    XSetErrorHandler(gestionnaire_precedent_);
    gestionnaire_precedent_ = nullptr;
  }

  std::optional<CouleurDePixel> lire_le_pixel(int x, int y) override {
    if (display_ == nullptr) return std::nullopt;
    XImage* image = XGetImage(display_, racine_, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return std::nullopt;
    const unsigned long pixel = XGetPixel(image, 0, 0);
    const Visual* visuel = DefaultVisual(display_, DefaultScreen(display_));
    const unsigned long rouge = image->red_mask != 0 ? image->red_mask : visuel->red_mask;
    const unsigned long vert = image->green_mask != 0 ? image->green_mask : visuel->green_mask;
    const unsigned long bleu = image->blue_mask != 0 ? image->blue_mask : visuel->blue_mask;
    XDestroyImage(image);
    if (rouge == 0 || vert == 0 || bleu == 0) return std::nullopt;
    return composante(pixel, rouge) | (composante(pixel, vert) << 8) | (composante(pixel, bleu) << 16);
  }

  std::shared_ptr<ReveilDeLaPrise> reveil() override { return reveil_; }

 private:
  std::optional<EvenementDePrise> traduire(XEvent& evenement) const {
    switch (evenement.type) {
      case ButtonPress:
      case ButtonRelease: {
        const XButtonEvent& b = evenement.xbutton;
        const BoutonDeSouris bouton = b.button == Button1   ? BoutonDeSouris::Gauche
                                      : b.button == Button3 ? BoutonDeSouris::Droit
                                                            : BoutonDeSouris::Autre;
        return EvenementDeSouris{bouton, evenement.type == ButtonPress, b.x_root, b.y_root};
      }
      case KeyPress:
      case KeyRelease: {
        // Alt+Esc belongs to the desktop (the system key, not a plain Esc).
        const KeySym touche = XLookupKeysym(&evenement.xkey, 0);
        const bool echap = touche == XK_Escape && (evenement.xkey.state & Mod1Mask) == 0;
        return EvenementDeClavier{echap, evenement.type == KeyPress};
      }
      default:
        return std::nullopt;
    }
  }

  std::string nom_;
  std::shared_ptr<ReveilParEventfd> reveil_;
  Display* display_ = nullptr;
  Window racine_ = None;
  Cursor croix_ = None;
  XErrorHandler gestionnaire_precedent_ = nullptr;
};

}  // namespace

std::unique_ptr<SurfaceDePrise> surface_de_prise_de_l_ecran(std::string affichage) {
  return std::make_unique<SurfaceX11>(std::move(affichage));
}

}  // namespace pelmorane::plateforme
