#pragma once
// The system's keep-awake request: while it is in force, the PC neither goes to sleep nor
// switches its screen off. The flags are those of the Windows execution-state call, which
// the kiosk's logs quote; each platform turns them into its own request.
#include <cstdint>
#include <functional>
#include <memory>

namespace pelmorane::plateforme {

inline constexpr std::uint32_t kEtatContinu = 0x80000000;
inline constexpr std::uint32_t kSystemeRequis = 0x00000001;
inline constexpr std::uint32_t kEcranRequis = 0x00000002;

// On: system and screen kept awake until further notice. Off: the usual delays again.
inline constexpr std::uint32_t kVeilleEmpechee = kEtatContinu | kSystemeRequis | kEcranRequis;
inline constexpr std::uint32_t kVeilleRendue = kEtatContinu;

// One request, made and changed from one thread only (the request may belong to it).
class DemandeDeVeille {
 public:
  virtual ~DemandeDeVeille() = default;
  // Puts the flags in force; false when the system refused them, and what was in force
  // before stays so.
  virtual bool definir_l_etat_d_execution(std::uint32_t drapeaux) = 0;
};

using FabriqueDeDemandeDeVeille = std::function<std::unique_ptr<DemandeDeVeille>()>;

// The running system's request. On Linux: the desktop's D-Bus services, the screen saver's
// inhibition on the session bus and logind's idle and sleep inhibitor on the system bus;
// the request is in force when at least one of them took it. The buses are those of
// DBUS_SESSION_BUS_ADDRESS and DBUS_SYSTEM_BUS_ADDRESS when set, else the usual sockets;
// no bus is ever started for it.
std::unique_ptr<DemandeDeVeille> demande_de_veille_du_systeme();

}  // namespace pelmorane::plateforme
