/*
 * Renders a moving test picture into a complete WebM file held in memory. filmer_la_mire checks
 * the settings, has coder draw and compress the pictures with libvpx, then wraps the resulting
 * packets in Matroska elements. Each element writes its size ahead of its content, so the file is
 * built from the inside out: blocks fill a cluster, closed clusters join the segment, and the
 * segment is wrapped last.
 */
#include "film.h"

#include <vpx/vp8cx.h>
#include <vpx/vpx_encoder.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "mire.h"

namespace pelmorane::moteur_simule {

namespace {

// Matroska element ids used here (their bytes carry their own length marker).
constexpr std::uint32_t kEbml = 0x1A45DFA3, kEbmlVersion = 0x4286, kEbmlReadVersion = 0x42F7,
                        kEbmlMaxIdLength = 0x42F2, kEbmlMaxSizeLength = 0x42F3, kDocType = 0x4282,
                        kDocTypeVersion = 0x4287, kDocTypeReadVersion = 0x4285;
constexpr std::uint32_t kSegment = 0x18538067, kInfo = 0x1549A966, kTimecodeScale = 0x2AD7B1, kDuration = 0x4489,
                        kMuxingApp = 0x4D80, kWritingApp = 0x5741;
constexpr std::uint32_t kTracks = 0x1654AE6B, kTrackEntry = 0xAE, kTrackNumber = 0xD7, kTrackUid = 0x73C5,
                        kTrackType = 0x83, kCodecId = 0x86, kFlagLacing = 0x9C, kVideo = 0xE0, kPixelWidth = 0xB0,
                        kPixelHeight = 0xBA;
constexpr std::uint32_t kCluster = 0x1F43B675, kTimecode = 0xE7, kSimpleBlock = 0xA3;

constexpr std::string_view kApplication = "pelmorane moteur-simule";

// Leading zero bytes are dropped and later ones kept: 0xAE is written as one byte, 0x4282 as 42
// 82.
void ecrire_l_id(std::string& sortie, std::uint32_t id) {
  bool commence = false;
  for (int decalage = 24; decalage >= 0; decalage -= 8) {
    const auto octet = static_cast<unsigned char>(id >> decalage);
    if (octet != 0 || commence) {
      sortie += static_cast<char>(octet);
      commence = true;
    }
  }
}

// A size as an EBML variable-length integer, on the fewest bytes (all ones is "unknown").
void ecrire_la_taille(std::string& sortie, std::uint64_t taille) {
  // One byte holds sizes up to 126, because 127 would set every value bit and read as "unknown";
  // 127 therefore moves to two bytes.
  int longueur = 1;
  while (longueur < 8 && taille >= (std::uint64_t{1} << (7 * longueur)) - 1) ++longueur;
  // The bit set above the value tells a reader the length. Size 500 needs two bytes: 0x01F4 with
  // 0x4000 added gives 41 F4.
  const std::uint64_t marquee = taille | (std::uint64_t{1} << (7 * longueur));
  for (int i = longueur - 1; i >= 0; --i) sortie += static_cast<char>(marquee >> (8 * i));
}

std::string element(std::uint32_t id, std::string_view contenu) {
  std::string sortie;
  ecrire_l_id(sortie, id);
  ecrire_la_taille(sortie, contenu.size());
  sortie += contenu;
  return sortie;
}

// Writes the value big-endian on the fewest bytes: 1,000,000 becomes 0F 42 40. The i == 0 case
// makes zero produce one byte instead of an empty element.
std::string entier(std::uint32_t id, std::uint64_t valeur) {
  std::string octets;
  for (int i = 7; i >= 0; --i)
    if (const auto octet = static_cast<unsigned char>(valeur >> (8 * i)); octet != 0 || !octets.empty() || i == 0)
      octets += static_cast<char>(octet);
  return element(id, octets);
}

std::string flottant(std::uint32_t id, double valeur) {
  const auto bits = std::bit_cast<std::uint64_t>(valeur);
  std::string octets;
  // Shifting gives big-endian order whatever the host's own order: 2000.0 becomes 40 9F 40
  // followed by five zero bytes.
  for (int i = 7; i >= 0; --i) octets += static_cast<char>(bits >> (8 * i));
  return element(id, octets);
}

// One encoded picture. Its rang is the encoder's timestamp, counted in pictures and not in
// milliseconds; en_ms converts it later.
struct ImageCodee {
  std::string octets;
  std::int64_t rang;
  bool cle;
};

struct Codeur {
  vpx_codec_ctx_t contexte{};
  // Set only once the encoder has opened, so that the destructor does not destroy a context that
  // was never initialised.
  bool ouvert = false;
  ~Codeur() {
    if (ouvert) vpx_codec_destroy(&contexte);
  }
};

struct Image {
  vpx_image_t* image = nullptr;
  ~Image() {
    if (image) vpx_img_free(image);
  }
};

Resultat<std::vector<ImageCodee>> coder(const ReglagesDuFilm& r) {
  vpx_codec_enc_cfg_t config;
  if (vpx_codec_enc_config_default(vpx_codec_vp8_cx(), &config, 0) != VPX_CODEC_OK)
    return echec("réglages VP8 par défaut indisponibles");
  config.g_w = static_cast<unsigned>(r.largeur);
  config.g_h = static_cast<unsigned>(r.hauteur);
  // One tick lasts one picture, which lets the loop below pass the picture's index as its
  // timestamp.
  config.g_timebase = {1, r.images_par_seconde};
  config.g_threads = 1;
  // With no lookahead, the encoder does not hold pictures back to study the following ones.
  config.g_lag_in_frames = 0;
  config.rc_target_bitrate = 400;
  config.kf_mode = VPX_KF_AUTO;
  // Caps the gap between key frames at one second of pictures; the encoder may still place one
  // sooner.
  config.kf_max_dist = static_cast<unsigned>(r.images_par_seconde);

  Codeur codeur;
  if (vpx_codec_enc_init(&codeur.contexte, vpx_codec_vp8_cx(), &config, 0) != VPX_CODEC_OK)
    return echec("le codeur VP8 ne s'ouvre pas : " + std::string(vpx_codec_error(&codeur.contexte)));
  codeur.ouvert = true;

  Image image;
  image.image = vpx_img_alloc(nullptr, VPX_IMG_FMT_I420, config.g_w, config.g_h, 1);
  if (!image.image) return echec("image VP8 non allouée");

  std::vector<ImageCodee> codees;
  const auto recueillir = [&]() {
    // A null iterator starts a new pass over the packets of the latest encode call.
    vpx_codec_iter_t suite = nullptr;
    while (const vpx_codec_cx_pkt_t* paquet = vpx_codec_get_cx_data(&codeur.contexte, &suite)) {
      if (paquet->kind != VPX_CODEC_CX_FRAME_PKT) continue;
      // The bytes are copied because the packet's buffer belongs to the encoder and may be reused
      // by the next encode call.
      codees.push_back({std::string(static_cast<const char*>(paquet->data.frame.buf), paquet->data.frame.sz),
                        paquet->data.frame.pts, (paquet->data.frame.flags & VPX_FRAME_IS_KEY) != 0});
    }
  };

  Mire mire(r.largeur, r.hauteur);
  // I420 keeps brightness at full size and the two colour planes at half size each way: 640x360
  // gives two planes of 320x180.
  const int largeurs[3] = {r.largeur, (r.largeur + 1) / 2, (r.largeur + 1) / 2};
  const int hauteurs[3] = {r.hauteur, (r.hauteur + 1) / 2, (r.hauteur + 1) / 2};
  for (int n = 0; n < r.images; ++n) {
    // Three steps of the picture per frame: the bars and the square visibly move.
    mire.dessiner(static_cast<std::uint64_t>(n) * 3);
    // Rows are copied one at a time because each side has its own stride, which may be wider than
    // the visible row.
    for (int plan = 0; plan < 3; ++plan)
      for (int ligne = 0; ligne < hauteurs[plan]; ++ligne)
        std::memcpy(image.image->planes[plan] + static_cast<std::ptrdiff_t>(ligne) * image.image->stride[plan],
                    mire.plans()[plan] + static_cast<std::ptrdiff_t>(ligne) * mire.pas()[plan],
                    static_cast<std::size_t>(largeurs[plan]));
    if (vpx_codec_encode(&codeur.contexte, image.image, n, 1, 0, VPX_DL_GOOD_QUALITY) != VPX_CODEC_OK)
      return echec("image " + std::to_string(n) + " non codée : " + std::string(vpx_codec_error(&codeur.contexte)));
    recueillir();
  }
  // The encoder may still hold frames: asked with no picture until it gives nothing more.
  std::size_t avant;
  // A round that adds no packet ends the flush.
  do {
    avant = codees.size();
    if (vpx_codec_encode(&codeur.contexte, nullptr, -1, 1, 0, VPX_DL_GOOD_QUALITY) != VPX_CODEC_OK) break;
    recueillir();
  } while (codees.size() != avant);
  // A decoder can only start on a key frame, and the first cluster is meant to open on one.
  if (codees.empty() || !codees.front().cle) return echec("le codeur VP8 n'a donné aucune image clé");
  return codees;
}

}  // namespace

Resultat<std::string> filmer_la_mire(const ReglagesDuFilm& r) {
  // Even sizes let the colour planes be exact halves, and at least one picture per second keeps
  // the divisions below from dividing by zero.
  if (r.largeur < 16 || r.hauteur < 16 || r.largeur % 2 != 0 || r.hauteur % 2 != 0 || r.images_par_seconde < 1 ||
      r.images < 1)
    return echec("réglages de film invalides");
  auto images = coder(r);
  if (!images) return echec(images.error());

  // Integer division rounds down: at 12 pictures per second, picture 5 falls at 416 ms.
  const auto en_ms = [&](std::int64_t rang) { return rang * 1000 / r.images_par_seconde; };
  std::string entete = entier(kEbmlVersion, 1) + entier(kEbmlReadVersion, 1) + entier(kEbmlMaxIdLength, 4) +
                       entier(kEbmlMaxSizeLength, 8) + element(kDocType, "webm") + entier(kDocTypeVersion, 2) +
                       entier(kDocTypeReadVersion, 2);
  const auto duree_ms = static_cast<double>(r.images) * 1000.0 / r.images_par_seconde;
  // The scale is in nanoseconds per tick, so 1,000,000 makes the duration and the cluster and
  // block times count in milliseconds. The default 24 pictures at 12 per second last 2000.
  std::string segment = element(kInfo, entier(kTimecodeScale, 1'000'000) + flottant(kDuration, duree_ms) +
                                           element(kMuxingApp, kApplication) + element(kWritingApp, kApplication));
  const std::string video = entier(kPixelWidth, static_cast<std::uint64_t>(r.largeur)) +
                            entier(kPixelHeight, static_cast<std::uint64_t>(r.hauteur));
  segment += element(kTracks, element(kTrackEntry, entier(kTrackNumber, 1) + entier(kTrackUid, 1) +
                                                        entier(kTrackType, 1) + element(kCodecId, "V_VP8") +
                                                        entier(kFlagLacing, 0) + element(kVideo, video)));

  // One cluster per key frame, its blocks timed from the cluster's start.
  std::string grappe;
  std::int64_t debut_de_la_grappe = 0;
  const auto fermer_la_grappe = [&] {
    // Nothing is written for an empty cluster, which is the case when the first key frame arrives.
    if (!grappe.empty()) segment += element(kCluster, entier(kTimecode, static_cast<std::uint64_t>(debut_de_la_grappe)) + grappe);
    grappe.clear();
  };
  for (const auto& image : *images) {
    const auto instant = en_ms(image.rang);
    // Block times are signed 16-bit offsets, at most 32,767 ms, so a cluster is also cut past
    // 30,000 ms when no key frame comes. If picture 12 is a key frame at 12 per second, its
    // cluster starts at 1000 and picture 13, at 1083, is stored as 83.
    if (image.cle || instant - debut_de_la_grappe > 30'000) {
      fermer_la_grappe();
      debut_de_la_grappe = instant;
    }
    const auto relatif = static_cast<std::uint16_t>(static_cast<std::int16_t>(instant - debut_de_la_grappe));
    std::string bloc;
    bloc += static_cast<char>(0x81);  // track 1
    // The offset goes high byte first: 416 is written as 01 A0.
    bloc += static_cast<char>(relatif >> 8);
    bloc += static_cast<char>(relatif & 0xFF);
    // The top bit of the flags marks a key frame.
    bloc += static_cast<char>(image.cle ? 0x80 : 0x00);
    bloc += image.octets;
    grappe += element(kSimpleBlock, bloc);
  }
  // The loop closes a cluster only when the next one begins, so the last one has to be closed here
  // or its pictures would be lost.
  fermer_la_grappe();
  return element(kEbml, entete) + element(kSegment, segment);
}

}  // namespace pelmorane::moteur_simule
