#pragma once
// What the system tells a window about the end of the user's session, in the shape of the
// Windows messages the kiosk's guard answers: first a query (may the session end?), which
// a window may refuse, then the end itself (carried out, or cancelled). On Linux the window
// layer receives them from logind, and in the test build from a test socket (see
// `SourceDeFinDeSession`).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "plateforme/resultat.h"

namespace pelmorane::plateforme {

inline constexpr std::uint32_t kRequeteDeFinDeSession = 0x0011;  // WM_QUERYENDSESSION
inline constexpr std::uint32_t kFinDeSession = 0x0016;           // WM_ENDSESSION
// lParam bits of the query.
inline constexpr std::uint64_t kFermetureDeLApplication = 0x00000001;  // ENDSESSION_CLOSEAPP
inline constexpr std::uint64_t kFinCritique = 0x40000000;             // ENDSESSION_CRITICAL
inline constexpr std::uint64_t kFermetureDeSession = 0x80000000;      // ENDSESSION_LOGOFF

struct MessageDeFinDeSession {
  std::uint32_t message = 0;
  std::uint64_t wparam = 0;
  std::uint64_t lparam = 0;
};

// One handler of a window's end-of-session chain: it answers the message itself or calls
// `suite` to pass it on to the handlers installed before it.
using ProcedureDeFinDeSession =
    std::function<std::int64_t(const MessageDeFinDeSession& message, const std::function<std::int64_t()>& suite)>;

// What a window answers when nothing in its chain decides: the query is let through (1),
// the end acknowledged (0).
std::int64_t reponse_par_defaut(const MessageDeFinDeSession& message);

// The time of the last user input, as GetLastInputInfo and GetTickCount give it:
// milliseconds of a 32-bit tick count that wraps around.
class EntreesDeLUtilisateur {
 public:
  virtual ~EntreesDeLUtilisateur() = default;
  // The tick of the last input; none when the system cannot tell.
  virtual std::optional<std::uint32_t> derniere_entree() = 0;
  virtual std::uint32_t ticks() = 0;
};

// On Linux: the X server's idle time (screen-saver extension) on DISPLAY, against the
// monotonic clock in milliseconds. One per thread.
std::unique_ptr<EntreesDeLUtilisateur> entrees_de_l_utilisateur();

// The reason shown while the program holds the end of the session back. On Linux: a
// logind "block" inhibitor for shutdown and sleep whose "why" is the text, so that the
// system asks before it ends the session. Used from one thread.
class RaisonDeBlocage {
 public:
  virtual ~RaisonDeBlocage() = default;
  // Sets or replaces the reason; the new one is in force before the old one goes.
  virtual void poser(const std::string& texte) = 0;
  virtual void retirer() = 0;
};

// The buses are those of DBUS_SYSTEM_BUS_ADDRESS when set, else the usual socket.
std::unique_ptr<RaisonDeBlocage> raison_de_blocage_du_systeme();

// The end-of-session messages as they come on Linux, handed to `remettre` on a thread of
// the source's own; `repondre` takes the window's answer (it may be dropped):
// - logind's PrepareForShutdown(true) on the system bus: a query that cannot be refused
//   (ENDSESSION_CRITICAL), then the end; PrepareForShutdown(false): the end cancelled;
// - in the test build only (fin_de_session_essai.h), datagrams on the socket
//   "fin-de-session" of the named-objects folder (0700, the user's own), "<message> <wparam>
//   <lparam>" in decimal, answered with the result in decimal to the sender's address: how
//   tests play the system's query and end.
// SIGTERM and SIGHUP, the other end of a session on Linux, come through the stop signals.
using RemiseDeFinDeSession =
    std::function<void(const MessageDeFinDeSession& message, std::function<void(std::int64_t)> repondre)>;

class SourceDeFinDeSession {
 public:
  virtual ~SourceDeFinDeSession() = default;
};

// Each source that cannot be opened is left out with a warning; the result lives as long
// as messages should come.
std::unique_ptr<SourceDeFinDeSession> ecouter_la_fin_de_session(RemiseDeFinDeSession remettre);

}  // namespace pelmorane::plateforme
