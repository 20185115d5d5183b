/*
 * Sends one HTTP request to the engine and interprets the reply, within bounds of time and size.
 * echange_local resolves the address, connects, sends and reads until the peer closes;
 * requete_locale splits the text into status and body; sonder_health and lire_l_etat_de_session
 * give them a meaning. Failures on the way become an empty optional, so a refused connection and a
 * timeout look the same to callers. Requests must ask for the connection to be closed, since that
 * close marks the end of the reply.
 */
#include "backend/requete_locale.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>

#include "commun/utf8.h"

namespace pelmorane::backend {

namespace {

using Horloge = std::chrono::steady_clock;

// Closes the descriptor on every return path of echange_local. It cannot be copied, because two
// owners would close the same number twice, the second time perhaps after the system had given it
// to another file.
class Prise {
 public:
  explicit Prise(int fd) : fd_(fd) {}
  ~Prise() {
    if (fd_ >= 0) close(fd_);
  }
  Prise(const Prise&) = delete;
  Prise& operator=(const Prise&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

struct AdresseSocket {
  sockaddr_storage stockage{};
  socklen_t longueur = 0;
  int famille = AF_INET;
};

// Takes numeric addresses only: a name such as "localhost" gives nothing, and no name lookup can
// block beyond the deadline.
std::optional<AdresseSocket> resoudre(const AdresseDuMoteur& adresse) {
  AdresseSocket resultat;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&resultat.stockage);
  if (inet_pton(AF_INET, adresse.hote.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(adresse.port);
    resultat.longueur = sizeof(sockaddr_in);
    return resultat;
  }
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&resultat.stockage);
  std::string hote = adresse.hote;
  // The address parser refuses brackets, so "[::1]" becomes "::1".
  if (hote.size() > 2 && hote.front() == '[' && hote.back() == ']') hote = hote.substr(1, hote.size() - 2);
  if (inet_pton(AF_INET6, hote.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(adresse.port);
    resultat.longueur = sizeof(sockaddr_in6);
    resultat.famille = AF_INET6;
    return resultat;
  }
  return std::nullopt;
}

// Zero means that the time is spent, and attendre gives up on it. A remainder of 0.2 ms therefore
// has to become 1, not 0.
int millisecondes_jusqua(Horloge::time_point echeance, std::chrono::nanoseconds plafond) {
  auto reste = std::chrono::duration_cast<std::chrono::nanoseconds>(echeance - Horloge::now());
  if (reste > plafond) reste = plafond;
  if (reste <= std::chrono::nanoseconds::zero()) return 0;
  // Round up so that a sub-millisecond remainder still waits.
  return static_cast<int>((reste.count() + 999'999) / 1'000'000);
}

// Waits for `evenement` on the socket within the per-operation limit and the whole
// exchange's deadline.
bool attendre(int fd, short evenement, Horloge::time_point echeance, std::chrono::nanoseconds delai) {
  for (;;) {
    // Computed again after a signal interrupts poll. The operation's limit then starts afresh but
    // the deadline does not move, so repeated signals cannot prolong the exchange.
    const int ms = millisecondes_jusqua(echeance, delai);
    if (ms <= 0) return false;
    pollfd p{fd, evenement, 0};
    const int n = poll(&p, 1, ms);
    // An error or a hang-up also wakes poll. It counts as ready here, and the socket call made
    // next reports the actual error.
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) return false;
  }
}

bool connecter(int fd, const AdresseSocket& adresse, Horloge::time_point echeance, std::chrono::nanoseconds delai) {
  if (connect(fd, reinterpret_cast<const sockaddr*>(&adresse.stockage), adresse.longueur) == 0) return true;
  if (errno != EINPROGRESS) return false;
  if (!attendre(fd, POLLOUT, echeance, delai)) return false;
  int erreur = 0;
  socklen_t taille = sizeof erreur;
  // A writable socket only shows that the connection attempt is over; SO_ERROR tells whether it
  // succeeded.
  return getsockopt(fd, SOL_SOCKET, SO_ERROR, &erreur, &taille) == 0 && erreur == 0;
}

bool envoyer(int fd, std::string_view requete, Horloge::time_point echeance, std::chrono::nanoseconds delai) {
  while (!requete.empty()) {
    // MSG_NOSIGNAL turns a connection closed by the peer into an error return; the SIGPIPE raised
    // otherwise would by default end the whole program. A partial send only shortens what remains.
    const ssize_t n = send(fd, requete.data(), requete.size(), MSG_NOSIGNAL);
    if (n > 0) {
      requete.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!attendre(fd, POLLOUT, echeance, delai)) return false;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return false;
    }
  }
  return true;
}

std::optional<std::string> recevoir(int fd, Horloge::time_point echeance, std::chrono::nanoseconds delai) {
  std::string octets;
  char tampon[16384];
  for (;;) {
    const ssize_t n = recv(fd, tampon, sizeof tampon, 0);
    if (n > 0) {
      // Checked before appending. A reply over the limit is dropped whole rather than returned
      // cut.
      if (octets.size() + static_cast<std::size_t>(n) > kTailleMaximaleDeReponse) return std::nullopt;
      octets.append(tampon, static_cast<std::size_t>(n));
    } else if (n == 0) {
      return octets;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!attendre(fd, POLLIN, echeance, delai)) return std::nullopt;
    } else if (errno != EINTR) {
      return std::nullopt;
    }
  }
}

void regler_les_delais(int fd, std::chrono::nanoseconds delai) {
  const auto secondes = std::chrono::duration_cast<std::chrono::seconds>(delai);
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(secondes.count());
  tv.tv_usec = static_cast<suseconds_t>(std::chrono::duration_cast<std::chrono::microseconds>(delai - secondes).count());
  // A zero timeval means no timeout at all for these options, so a delay under one microsecond is
  // raised to one.
  if (tv.tv_sec == 0 && tv.tv_usec == 0) tv.tv_usec = 1;
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

}  // namespace

std::optional<std::string> echange_local(const AdresseDuMoteur& adresse, std::string_view requete,
                                         std::chrono::nanoseconds delai) {
  if (delai <= std::chrono::nanoseconds::zero()) return std::nullopt;
  const auto cible = resoudre(adresse);
  if (!cible) return std::nullopt;
  // `delai` bounds each wait and this deadline bounds their sum: a peer sending one byte at a time
  // would otherwise renew the wait without end.
  const auto echeance = Horloge::now() + delai * kMultipleDuDelaiGlobal;

  // Non-blocking throughout: every wait goes through poll with the operation's limit,
  // capped by the deadline of the whole exchange.
  Prise prise(socket(cible->famille, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (prise.fd() < 0) return std::nullopt;
  regler_les_delais(prise.fd(), delai);
  const int un = 1;
  setsockopt(prise.fd(), IPPROTO_TCP, TCP_NODELAY, &un, sizeof un);
  if (!connecter(prise.fd(), *cible, echeance, delai)) return std::nullopt;
  if (!envoyer(prise.fd(), requete, echeance, delai)) return std::nullopt;
  const auto octets = recevoir(prise.fd(), echeance, delai);
  if (!octets) return std::nullopt;
  return utf8::remplacer_l_invalide(*octets);
}

std::optional<Reponse> requete_locale(const AdresseDuMoteur& adresse, std::string_view requete,
                                      std::chrono::nanoseconds delai) {
  const auto echange = echange_local(adresse, requete, delai);
  if (!echange) return std::nullopt;
  const std::string& texte = *echange;
  const auto separateur = texte.find("\r\n\r\n");
  if (separateur == std::string::npos) return std::nullopt;
  std::string_view tete = std::string_view(texte).substr(0, separateur);
  if (tete.empty()) return std::nullopt;
  // Without a line feed, find gives npos and the whole head is the status line.
  std::string_view premiere_ligne = tete.substr(0, tete.find('\n'));
  if (!premiere_ligne.empty() && premiere_ligne.back() == '\r') premiere_ligne.remove_suffix(1);
  const auto statut = lire_la_ligne_de_statut(premiere_ligne);
  if (!statut) return std::nullopt;
  return Reponse{*statut, texte.substr(separateur + 4)};
}

std::optional<std::uint16_t> lire_la_ligne_de_statut(std::string_view ligne) {
  // The words of the line, split at runs of Unicode white space; only the first two count.
  std::string_view mots[2];
  int trouves = 0;
  std::size_t i = 0;
  while (i < ligne.size() && trouves < 2) {
    std::size_t suivant = i;
    if (utf8::est_un_espace(utf8::lire_un_point(ligne, suivant))) {
      i = suivant;
      continue;
    }
    const std::size_t debut = i;
    while (i < ligne.size()) {
      suivant = i;
      if (utf8::est_un_espace(utf8::lire_un_point(ligne, suivant))) break;
      i = suivant;
    }
    mots[trouves++] = ligne.substr(debut, i - debut);
  }
  // The reason phrase is optional: "HTTP/1.1 200" is enough and gives 200.
  if (trouves < 2) return std::nullopt;
  if (mots[0].size() < 5 || !mots[0].starts_with("HTTP/")) return std::nullopt;

  std::string_view code = mots[1];
  if (code.starts_with('+')) code.remove_prefix(1);
  if (code.empty()) return std::nullopt;
  std::uint32_t valeur = 0;
  for (const char c : code) {
    if (c < '0' || c > '9') return std::nullopt;
    valeur = valeur * 10 + static_cast<std::uint32_t>(c - '0');
    // Tested at each digit, so the value is at most 65535 before it is multiplied and a long run
    // of digits cannot overflow.
    if (valeur > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(valeur);
}

std::string requete_get(std::string_view chemin) {
  std::string requete = "GET ";
  requete += chemin;
  // recevoir reads until the peer closes. On a connection kept open, it would wait until its limit
  // and the reply would be lost.
  requete += " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  return requete;
}

ReponseDeSante sonder_health(const AdresseDuMoteur& adresse, std::chrono::nanoseconds delai) {
  const auto reponse = requete_locale(adresse, requete_get("/health"), delai);
  if (!reponse) return ReponseDeSante::Muet;
  if (reponse->statut != 200) return ReponseDeSante::AutreApplication;
  // The name is looked for in the raw body before any parsing, so it also identifies an engine
  // whose JSON cannot be read.
  if (reponse->corps.find("Pelmorane") == std::string::npos) return ReponseDeSante::AutreApplication;
  // With exceptions off, malformed JSON gives a discarded value. It counts as the normal mode, as
  // does a missing or unknown "mode": only the exact text "fond" means background.
  const auto document = nlohmann::json::parse(reponse->corps, nullptr, false);
  if (document.is_discarded()) return ReponseDeSante::NotreMoteur;
  if (document.is_object()) {
    const auto mode = document.find("mode");
    if (mode != document.end() && mode->is_string() && mode->get_ref<const std::string&>() == "fond") {
      return ReponseDeSante::NotreMoteurEnFond;
    }
  }
  return ReponseDeSante::NotreMoteur;
}

std::optional<bool> lire_l_etat_de_session(const AdresseDuMoteur& adresse) {
  const auto reponse = requete_locale(adresse, requete_get("/api/v1/session/state"), std::chrono::seconds(2));
  if (!reponse || reponse->statut != 200) return std::nullopt;
  // Searched as text, not parsed: the first quoted text after the key is the state.
  const std::string& corps = reponse->corps;
  constexpr std::string_view kCle = "\"state\"";
  const auto cle = corps.find(kCle);
  if (cle == std::string::npos) return std::nullopt;
  // The search starts after the key's closing quote. In {"state":"idle"}, the next quote opens the
  // value and the one after closes it.
  const auto ouvrant = corps.find('"', cle + kCle.size());
  if (ouvrant == std::string::npos) return std::nullopt;
  const auto fermant = corps.find('"', ouvrant + 1);
  if (fermant == std::string::npos) return std::nullopt;
  // False means that another state was read, while an empty result means that none could be;
  // callers must keep the two apart.
  return std::string_view(corps).substr(ouvrant + 1, fermant - ouvrant - 1) == "idle";
}

}  // namespace pelmorane::backend
