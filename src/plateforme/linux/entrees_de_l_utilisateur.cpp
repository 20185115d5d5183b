/*
 * Tells when the user last gave input under X11, on the same 32-bit millisecond scale as the
 * current tick, so that a caller can subtract one from the other. Each query reads the idle time
 * from the screen saver extension and takes it away from the present tick. Without a display or
 * that extension the object still exists, but has no answer to give.
 */
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>
#include <time.h>

#include "plateforme/fin_de_session.h"

namespace pelmorane::plateforme {

namespace {

// The tick count of GetTickCount: milliseconds of the monotonic clock, wrapping at 2^32.
std::uint32_t ticks_du_systeme() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(t.tv_sec) * 1000 +
                                    static_cast<std::uint64_t>(t.tv_nsec) / 1'000'000);
}

class EntreesX11 final : public EntreesDeLUtilisateur {
 public:
  EntreesX11() : affichage_(XOpenDisplay(nullptr)) {
    int evenement = 0, erreur = 0;
    // Resetting the pointer after closing lets one null test cover both failures, and keeps the
    // destructor from closing twice.
    if (affichage_ != nullptr && !XScreenSaverQueryExtension(affichage_, &evenement, &erreur)) {
      XCloseDisplay(affichage_);
      affichage_ = nullptr;
    }
  }
  ~EntreesX11() override {
    if (affichage_ != nullptr) XCloseDisplay(affichage_);
  }
  EntreesX11(const EntreesX11&) = delete;
  EntreesX11& operator=(const EntreesX11&) = delete;

  std::optional<std::uint32_t> derniere_entree() override {
    if (affichage_ == nullptr) return std::nullopt;
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    if (info == nullptr) return std::nullopt;
    std::optional<std::uint32_t> tick;
    // The unsigned subtraction stays right across the wrap: at tick 500 with 2000 ms idle it gives
    // 4294965796, and 500 minus that is 2000 again.
    if (XScreenSaverQueryInfo(affichage_, DefaultRootWindow(affichage_), info))
      tick = ticks_du_systeme() - static_cast<std::uint32_t>(info->idle);
    XFree(info);
    return tick;
  }

  std::uint32_t ticks() override { return ticks_du_systeme(); }

 private:
  Display* affichage_;
};

}  // namespace

std::int64_t reponse_par_defaut(const MessageDeFinDeSession& message) {
  return message.message == kRequeteDeFinDeSession ? 1 : 0;
}

std::unique_ptr<EntreesDeLUtilisateur> entrees_de_l_utilisateur() { return std::make_unique<EntreesX11>(); }

}  // namespace pelmorane::plateforme
