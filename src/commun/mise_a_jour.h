#pragma once
// What the update facility and the background update share: the description of an update
// offered by the vendor's cloud service, the reading of the check's answer, semantic
// versions, and the facility's three steps (check, download, install) as the background
// update calls them.
//
// The check's answer: status 204 (or 200 with a version that is not newer) says that
// nothing newer is published; status 200 with a JSON object offers an update:
//   {"version": "0.9.7", "notes": "...", "pub_date": "...", "url": "https://...",
//    "signature": "<Base64 of the minisign signature file>", "is_mandatory": true, ...}
// "version", and for a newer version "url" and "signature", are required; every member is
// kept as the update's raw description.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "plateforme/resultat.h"

namespace pelmorane::mise_a_jour {

// The largest update package taken in: a larger one announced by the server is refused
// before its body is read, a body that passes it as it arrives, a kept file larger than it
// is not read.
inline constexpr std::uint64_t kTailleMaximaleDuPaquet = std::uint64_t{1} << 30;
// "paquet trop gros (N octets, plus de 1073741824)"
std::string paquet_trop_gros(std::uint64_t taille);

// A semantic version (semver.org 2.0.0): "x.y.z", an optional pre-release after "-" and
// build metadata after "+".
struct VersionSemantique {
  std::uint64_t majeur = 0, mineur = 0, correctif = 0;
  std::vector<std::string> pre_publication;
  std::string construction;
};

std::optional<VersionSemantique> lire_la_version(std::string_view texte);
// Precedence as semver.org defines it: build metadata does not count.
int comparer(const VersionSemantique& a, const VersionSemantique& b);
// Three decimal numbers joined by dots, no sign, no leading zero, nothing else: the only
// version text that may become part of a file name.
bool est_une_version_simple(std::string_view texte);

// The plain "x.y.z" versions that a signature's trusted comment names: the comment cut at
// every character that is neither a digit nor a dot, each piece stripped of dots at its ends
// (minisign's default comment "file:Pelmorane_0.9.7.paquet" gives "0.9.7"), in order.
std::vector<std::string> versions_du_commentaire(std::string_view commentaire_de_confiance);
// A genuine signature of an older package must not pass for the offered version: refused
// when the trusted comment names a version and none of them is the offered one (its
// "x.y.z" core for a pre-release or a build). A comment that names none passes, so that no
// publisher's way of signing is broken.
Statut controler_la_version_signee(std::string_view commentaire_de_confiance, std::string_view version_offerte);

struct DescriptionDeMiseAJour {
  std::string version;           // as published
  std::string version_courante;  // the running version the check was made for
  std::optional<std::string> notes;
  std::optional<std::string> date;
  std::string adresse;    // where the package is downloaded from
  std::string signature;  // Base64 of the package's minisign signature file
  nlohmann::json brut;    // the whole answer, for the page ("is_mandatory" among others)
  // The whole download's limit, from the check's own limit unless set since.
  std::optional<std::chrono::milliseconds> delai_de_telechargement;
};

// Reads a check's answer for `version_courante`: the update when the published version is
// strictly newer, none when it is not (or for status 204), an error text otherwise.
Resultat<std::optional<DescriptionDeMiseAJour>> lire_la_reponse_de_verification(std::uint16_t statut,
                                                                                  std::string_view corps,
                                                                                  std::string_view version_courante);

// Why a step of the facility gave no result.
struct ErreurDeMiseAJour {
  enum class Genre {
    // The step could not be prepared (no endpoint, a setting unusable): nothing was sent.
    Preparation,
    // The step ran and failed: network, server, answer, signature, installer.
    Echec,
    // The caller's stop callback asked to stop the download.
    Arret,
  };
  Genre genre;
  std::string message;
};

template <class T>
using ResultatDeMiseAJour = std::expected<T, ErreurDeMiseAJour>;

// Notices of a download: the announced size when the transfer starts (none when the server
// gives none), each piece of data received, the end.
struct EvenementDeTelechargement {
  enum class Genre { Debut, Progression, Fin };
  Genre genre;
  std::optional<std::uint64_t> taille_annoncee;  // Debut
  std::uint64_t taille_du_morceau = 0;           // Progression
};

using Progression = std::function<void(const EvenementDeTelechargement&)>;
// Asked when the transfer starts and each time it resumes; true stops it on the spot.
using DemandeDArret = std::function<bool()>;

// The update facility as the program's own code uses it.
class ServiceDeMiseAJour {
 public:
  virtual ~ServiceDeMiseAJour() = default;
  // One check against the configured endpoints, within `delai`.
  virtual ResultatDeMiseAJour<std::optional<DescriptionDeMiseAJour>> verifier(std::chrono::seconds delai) = 0;
  // The package's bytes, returned only once they match the update's signature under the
  // configured key.
  virtual ResultatDeMiseAJour<std::vector<std::uint8_t>> telecharger(const DescriptionDeMiseAJour& description,
                                                                     Progression progression,
                                                                     DemandeDArret arret) = 0;
  // Starts the installer from verified bytes and ends the process; returns only when it
  // failed (or, on the main thread, once the end is on its way). The bytes are only read:
  // the caller keeps them, so that a package of up to a gigabyte is never copied.
  virtual ResultatDeMiseAJour<void> installer(const DescriptionDeMiseAJour& description,
                                              std::span<const std::uint8_t> octets) = 0;
  // The facility's settings as the configuration writes them under "plugins":
  // {"updater": {"endpoints": [...], "pubkey": "...", "windows": {"installMode": "..."}}}.
  virtual nlohmann::json reglages_des_facilites() const = 0;
};

}  // namespace pelmorane::mise_a_jour
