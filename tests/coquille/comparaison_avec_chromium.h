#pragma once
// The same screen drawn by the kiosk's web engine (Qt WebEngine 6.4, a Chromium 102) and by
// Debian's current headless Chromium, at the same size, compared pixel by pixel. A page that
// only a newer engine draws right (a style property the kiosk lacks, a colour function it
// ignores) shows here as pixels out of place.
//
// The kiosk's page is frozen (animations paused where they stand, transitions finished), its
// screenshot taken, and a copy of its document written out with the built style sheet and
// its images, the animations' instants and the scroll positions; Chromium draws that copy.
// What Chromium cannot draw from a copy is left out of the comparison: the camera's live
// view, videos, canvases and pictures held in memory (blob: addresses).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRect>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "borne_sous_xvfb.h"
#include "commun/minisign.h"
#include "devtools.h"

namespace pelmorane::test {

struct TailleDEcran {
  int largeur;
  int hauteur;
  std::string nom() const { return std::to_string(largeur) + "x" + std::to_string(hauteur); }
};

// The tolerance: outside the parts left out, at most this share of the pixels may differ by
// more than this much on one channel.
inline constexpr double kPartDePixelsToleree = 0.005;
inline constexpr int kEcartDeCanalTolere = 16;

struct EcartDesMoteurs {
  std::string ecran;
  long differents = 0;
  long compares = 0;
  double part() const { return compares > 0 ? static_cast<double>(differents) / static_cast<double>(compares) : 1.0; }
  // Set when the comparison itself could not be made.
  std::string probleme;
};

namespace comparaison {

// Freezes the page as it stands and gives what the copy needs to stand the same way.
inline constexpr const char* kGeler = R"((async () => {
  // The screen's entrances played out first (at most 3 s), as the guest sees it once arrived.
  const fin = Date.now() + 3000;
  const enCours = () => document.getAnimations().some((a) => a.playState === 'running' &&
    Number.isFinite(a.effect ? a.effect.getComputedTiming().endTime : Infinity));
  while (enCours() && Date.now() < fin) await new Promise((r) => setTimeout(r, 50));
  const tous = [...document.querySelectorAll('*')];
  const rang = new Map(tous.map((e, i) => [e, i]));
  const animations = [];
  for (const a of document.getAnimations()) {
    if (typeof CSSTransition !== 'undefined' && a instanceof CSSTransition) { try { a.finish(); } catch (e) {} continue; }
    a.pause();
    // An animation that never ends (a spinner, a pulse) stands at its start in both drawings:
    // an instant carried over to the copy may land a frame apart, and a turning ring then
    // differs over its whole width.
    if (a.effect && !Number.isFinite(a.effect.getComputedTiming().endTime)) a.currentTime = 0;
    const cible = a.effect && a.effect.target;
    if (!cible || !rang.has(cible)) continue;
    animations.push({ rang: rang.get(cible), nom: a.animationName || '', pseudo: (a.effect && a.effect.pseudoElement) || null,
                      instant: a.currentTime });
  }
  window.__animationsGelees = document.getAnimations().filter((a) => a.playState === 'paused');
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  return animations;
})())";

inline constexpr const char* kDegeler = R"((() => {
  for (const a of window.__animationsGelees || []) { try { a.play(); } catch (e) {} }
  window.__animationsGelees = [];
  return true;
})())";

// The copy of the document, and the rectangles left out. `BASE` is the built page's folder
// as a file address, where the copy finds the page's images; `FEUILLES` the folder of the
// style sheets' copies.
inline constexpr const char* kCopier = R"((async (BASE, FEUILLES) => {
  const racine = location.origin;
  const versBase = (adresse) => adresse && adresse.startsWith(racine) ? BASE + adresse.slice(racine.length) : adresse;
  const rect = (e) => { const r = e.getBoundingClientRect(); return { x: r.left, y: r.top, l: r.width, h: r.height }; };
  const visible = (e) => { const r = e.getBoundingClientRect(); const s = getComputedStyle(e);
    return r.width > 0 && r.height > 0 && s.visibility !== 'hidden' && Number(s.opacity) > 0; };
  const tous = [...document.querySelectorAll('*')];
  const copie = document.documentElement.cloneNode(true);
  const copies = [...copie.querySelectorAll('*')];
  const exclus = [];
  const defilements = [];
  tous.forEach((e, i) => {
    const c = copies[i];
    if (!c) return;
    c.setAttribute('data-rang-de-la-copie', String(i));
    if (e.scrollTop || e.scrollLeft) defilements.push({ rang: i, haut: e.scrollTop, gauche: e.scrollLeft });
    if (e.tagName === 'INPUT') { if (e.type === 'checkbox' || e.type === 'radio') { if (e.checked) c.setAttribute('checked', ''); else c.removeAttribute('checked'); } else c.setAttribute('value', e.value); }
    if (e.tagName === 'TEXTAREA') c.textContent = e.value;
    if (e.matches('[data-testid="boite-de-la-vue"][data-visible="true"]') && visible(e)) exclus.push({ quoi: 'vue en direct', ...rect(e) });
    // Scroll bars are the engine's own drawing, not the page's.
    const barreV = e.offsetWidth - e.clientWidth - (parseFloat(getComputedStyle(e).borderLeftWidth) || 0) - (parseFloat(getComputedStyle(e).borderRightWidth) || 0);
    const barreH = e.offsetHeight - e.clientHeight - (parseFloat(getComputedStyle(e).borderTopWidth) || 0) - (parseFloat(getComputedStyle(e).borderBottomWidth) || 0);
    if ((barreV > 0 || barreH > 0) && visible(e)) {
      const r = e.getBoundingClientRect();
      if (barreV > 0) exclus.push({ quoi: 'barre de défilement', x: r.right - barreV - 1, y: r.top, l: barreV + 1, h: r.height });
      if (barreH > 0) exclus.push({ quoi: 'barre de défilement', x: r.left, y: r.bottom - barreH - 1, l: r.width, h: barreH + 1 });
    }
    if (e.tagName === 'VIDEO' || e.tagName === 'IFRAME') { if (visible(e)) exclus.push({ quoi: e.tagName.toLowerCase(), ...rect(e) }); }
    // A canvas holds what the page drew with script (a photo, a frame of the live view):
    // the same pixels whatever the engine, and a copy of them would be as old as the copy.
    if (e.tagName === 'CANVAS' && visible(e)) exclus.push({ quoi: 'canvas', ...rect(e) });
    if (e.tagName === 'IMG') {
      if ((e.currentSrc || e.src || '').startsWith('blob:')) { if (visible(e)) exclus.push({ quoi: 'image en mémoire', ...rect(e) }); }
      else if (e.getAttribute('src')) c.setAttribute('src', versBase(e.currentSrc || e.src));
    }
    if (e.tagName === 'SOURCE' && e.src) c.setAttribute('src', versBase(e.src));
  });
  for (const s of copie.querySelectorAll('script, meta[http-equiv]')) s.remove();
  // The built style sheets as written, never as this engine parsed them: the copy must hold
  // what the kiosk's engine dropped. Their copies beside the comparison find the fonts.
  const feuilles = [];
  for (const lien of copie.querySelectorAll('link[rel="stylesheet"]')) {
    const adresse = new URL(lien.getAttribute('href'), location.href);
    if (adresse.origin === racine) lien.setAttribute('href', FEUILLES + '/' + adresse.pathname.split('/').pop());
  }
  for (const feuille of document.adoptedStyleSheets || []) feuilles.push([...feuille.cssRules].map((r) => r.cssText).join('\n'));
  return { html: '<!DOCTYPE html>' + copie.outerHTML, exclus, defilements, adoptees: feuilles,
           largeur: innerWidth, hauteur: innerHeight };
}))";

// In the copy, once loaded: the animations and scroll positions of the kiosk's page.
inline std::string script_de_restauration(const nlohmann::json& animations, const nlohmann::json& defilements,
                                          const nlohmann::json& adoptees) {
  return "<script>(async () => {\n"
         "const animations = " + animations.dump() + ";\n"
         "const defilements = " + defilements.dump() + ";\n"
         "const adoptees = " + adoptees.dump() + ";\n"
         R"(for (const texte of adoptees) { const f = new CSSStyleSheet(); f.replaceSync(texte); document.adoptedStyleSheets = [...document.adoptedStyleSheets, f]; }
  await document.fonts.ready;
  await Promise.all([...document.images].map((i) => i.complete ? null : new Promise((r) => { i.onload = i.onerror = r; })));
  const parRang = (r) => document.querySelector('[data-rang-de-la-copie="' + r + '"]');
  for (const d of defilements) { const e = parRang(d.rang); if (e) { e.scrollTop = d.haut; e.scrollLeft = d.gauche; } }
  for (const a of document.getAnimations()) {
    if (a instanceof CSSTransition) { a.finish(); continue; }
    const cible = a.effect && a.effect.target;
    const rang = cible ? Number(cible.getAttribute('data-rang-de-la-copie')) : -1;
    const pseudo = (a.effect && a.effect.pseudoElement) || null;
    const pareille = animations.find((x) => x.rang === rang && x.nom === (a.animationName || '') && x.pseudo === pseudo);
    // An animation the kiosk had already finished stands at its end; one it had paused, at
    // the same instant.
    if (pareille && pareille.instant !== null) { a.pause(); a.currentTime = pareille.instant; }
    else if (a.effect && Number.isFinite(a.effect.getComputedTiming().endTime)) a.finish();
    else a.pause();
  }
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  window.__copiePrete = true;
})();</script>)";
}

inline std::optional<std::string> png_de_la_page(devtools::Session& page) {
  auto image = page.commander("Page.captureScreenshot", {{"format", "png"}}, std::chrono::seconds(30));
  if (!image) return std::nullopt;
  auto octets = minisign::decoder_le_base64(image->value("data", ""));
  if (!octets) return std::nullopt;
  return std::string(octets->begin(), octets->end());
}

inline void ecrire(const std::filesystem::path& chemin, const std::string& octets) {
  std::ofstream(chemin, std::ios::binary).write(octets.data(), static_cast<std::streamsize>(octets.size()));
}

}  // namespace comparaison

// Debian's headless Chromium, driven over its DevTools port, for the length of a test.
class ChromiumDeComparaison {
 public:
  explicit ChromiumDeComparaison(std::filesystem::path dossier) : dossier_(std::move(dossier)) {
    std::filesystem::create_directories(dossier_ / "profil");
    port_ = port_libre();
    const std::vector<std::string> arguments{
        "setpriv", "--pdeathsig", "KILL", "--", "chromium", "--headless", "--no-sandbox", "--disable-gpu",
        "--no-first-run", "--no-default-browser-check", "--allow-file-access-from-files",
        "--force-device-scale-factor=1", "--user-data-dir=" + (dossier_ / "profil").string(),
        "--remote-debugging-address=127.0.0.1", "--remote-debugging-port=" + std::to_string(port_), "about:blank"};
    std::vector<char*> argv;
    std::vector<std::string> copies = arguments;
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const auto sortie = (dossier_ / "sortie-de-chromium").string();
    posix_spawn_file_actions_addopen(&actions, 1, sortie.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (::posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~ChromiumDeComparaison() {
    page_.reset();
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  ChromiumDeComparaison(const ChromiumDeComparaison&) = delete;
  ChromiumDeComparaison& operator=(const ChromiumDeComparaison&) = delete;

  // Chromium's drawing of the copy `html`, at this size, as PNG; or why not.
  Resultat<std::string> dessiner(const std::filesystem::path& fichier, const TailleDEcran& taille) {
    if (pid_ <= 0) return std::unexpected(std::string("chromium n'a pas démarré"));
    if (!page_) {
      auto adresse = devtools::adresse_de_la_page(port_, "about:blank", std::chrono::seconds(60));
      if (!adresse) return std::unexpected("chromium sans page : " + adresse.error());
      auto session = devtools::Session::ouvrir(*adresse);
      if (!session) return std::unexpected("chromium injoignable : " + session.error());
      page_.emplace(std::move(*session));
    }
    auto& page = *page_;
    if (auto r = page.commander("Emulation.setDeviceMetricsOverride",
                                {{"width", taille.largeur}, {"height", taille.hauteur}, {"deviceScaleFactor", 1}, {"mobile", false}});
        !r)
      return std::unexpected("taille de la page de chromium : " + r.error());
    if (auto r = page.commander("Page.navigate", {{"url", "file://" + fichier.string()}}); !r)
      return std::unexpected("navigation de chromium : " + r.error());
    if (!devtools::attendre(page, "window.__copiePrete === true", std::chrono::seconds(60)))
      return std::unexpected(std::string("la copie ne s'est jamais dessinée dans chromium"));
    auto png = comparaison::png_de_la_page(page);
    if (!png) return std::unexpected(std::string("capture de chromium illisible"));
    return *png;
  }

 private:
  std::filesystem::path dossier_;
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
  std::optional<devtools::Session> page_;
};

// What differs between two drawings of the same size, outside the rectangles left out;
// `carte`, when given, gets the differing pixels in red.
inline EcartDesMoteurs ecarts_entre(const QImage& a, const QImage& b, const std::vector<QRect>& exclus, QImage* carte = nullptr) {
  EcartDesMoteurs ecart;
  for (int y = 0; y < a.height(); ++y) {
    const auto* la = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    const auto* lb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
    auto* d = carte ? reinterpret_cast<QRgb*>(carte->scanLine(y)) : nullptr;
    for (int x = 0; x < a.width(); ++x) {
      bool dehors = true;
      for (const auto& r : exclus)
        if (r.contains(x, y)) dehors = false;
      if (!dehors) {
        if (d) d[x] = qRgb(0, 0, 96);
        continue;
      }
      ++ecart.compares;
      const bool different = std::abs(qRed(la[x]) - qRed(lb[x])) > kEcartDeCanalTolere ||
                             std::abs(qGreen(la[x]) - qGreen(lb[x])) > kEcartDeCanalTolere ||
                             std::abs(qBlue(la[x]) - qBlue(lb[x])) > kEcartDeCanalTolere;
      if (different) ++ecart.differents;
      if (d) d[x] = different ? qRgb(255, 0, 0) : qRgb(qGray(la[x]) / 3, qGray(la[x]) / 3, qGray(la[x]) / 3);
    }
  }
  return ecart;
}

inline QImage image_du_png(const std::string& png) {
  return QImage::fromData(QByteArray(png.data(), static_cast<qsizetype>(png.size())), "PNG").convertToFormat(QImage::Format_RGB32);
}

// Compares each screen the kiosk shows with Chromium's drawing of it; the images are kept in
// `dossier` (the kiosk's, Chromium's and, when they differ, the differing pixels in red).
class ComparaisonAvecChromium {
 public:
  // The folder is emptied first: a copy of another build's style sheets left there would
  // be drawn instead of this build's.
  ComparaisonAvecChromium(std::filesystem::path dossier, std::filesystem::path pages, TailleDEcran taille)
      : dossier_(vide(std::move(dossier))), pages_(std::move(pages)), taille_(taille), chromium_(dossier_) {}

  // The kiosk's page at the size compared (what the page lays out and what its screenshot
  // holds), whatever its window.
  ::testing::AssertionResult dimensionner(Borne& borne) {
    auto r = borne.page().commander("Emulation.setDeviceMetricsOverride", {{"width", taille_.largeur},
                                                                            {"height", taille_.hauteur},
                                                                            {"deviceScaleFactor", 1},
                                                                            {"mobile", false}});
    if (!r) return ::testing::AssertionFailure() << "taille de la page de la borne : " << r.error();
    return ::testing::AssertionSuccess();
  }

  // The screen's entrances are let to play out first. A screen that moves on by itself may
  // change between the screenshot and the copy: a screen out of tolerance is taken and
  // compared once more, and that second comparison counts.
  void comparer(Borne& borne, const std::string& ecran) {
    const auto debut = std::chrono::steady_clock::now();
    char rang[8];
    std::snprintf(rang, sizeof rang, "%02zu-", ecarts_.size() + 1);
    auto ecart = confronter(relever(borne, rang + ecran));
    if (ecart.probleme.empty() && ecart.part() > kPartDePixelsToleree) ecart = confronter(relever(borne, rang + ecran + "-encore"));
    ecarts_.push_back(ecart);
    duree_ += std::chrono::steady_clock::now() - debut;
  }

  const std::vector<EcartDesMoteurs>& ecarts() const { return ecarts_; }
  // The time the comparisons took, for what they add to a journey's own.
  std::chrono::steady_clock::duration duree() const { return duree_; }

  // Every screen compared, and each within the tolerance; `nom` names the images' folder.
  ::testing::AssertionResult dans_la_tolerance(const std::string& nom) const {
    if (ecarts_.empty()) return ::testing::AssertionFailure() << "aucun écran comparé pour " << nom;
    bool en_defaut = false;
    std::string ecrans;
    for (const auto& ecart : ecarts_) {
      if (!ecart.probleme.empty()) {
        en_defaut = true;
        ecrans += "\n  " + ecart.ecran + " : " + ecart.probleme;
      } else if (ecart.part() > kPartDePixelsToleree) {
        en_defaut = true;
        ecrans += "\n  " + ecart.ecran + " : " + std::to_string(ecart.differents) + " pixels sur " +
                  std::to_string(ecart.compares) + " diffèrent de plus de " + std::to_string(kEcartDeCanalTolere) + "/255";
      }
    }
    if (!en_defaut) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "la borne et chromium ne dessinent pas pareil (voir artefacts/comparaison/" << nom
                                         << ") :" << ecrans;
  }

 private:
  // The kiosk's side of one comparison: its screenshot and the copy of its document.
  struct Releve {
    std::string base;
    std::string png;
    nlohmann::json copie;
    nlohmann::json animations;
    std::string probleme;
  };

  Releve relever(Borne& borne, const std::string& base) {
    Releve releve{base};
    auto page = [&]() -> devtools::Session& { return borne.page(); };
    auto animations = page().evaluer(comparaison::kGeler, std::chrono::seconds(20));
    auto png = comparaison::png_de_la_page(page());
    const auto feuilles = copier_les_feuilles();
    auto copie = page().evaluer(std::string(comparaison::kCopier) + "(" + nlohmann::json("file://" + pages_.string()).dump() + "," +
                                    nlohmann::json("file://" + feuilles.string()).dump() + ")",
                                std::chrono::seconds(30));
    (void)page().evaluer(comparaison::kDegeler, std::chrono::seconds(10));
    if (!animations || !png || !copie || !copie->is_object()) {
      releve.probleme = "borne : " + (!animations ? animations.error() : !copie ? copie.error() : std::string("capture illisible"));
      return releve;
    }
    releve.png = std::move(*png);
    releve.copie = std::move(*copie);
    releve.animations = std::move(*animations);
    return releve;
  }

  static std::filesystem::path vide(std::filesystem::path dossier) {
    std::filesystem::remove_all(dossier);
    return dossier;
  }

  static std::vector<QRect> exclus_de(const nlohmann::json& copie) {
    std::vector<QRect> exclus;
    for (const auto& e : copie.value("exclus", nlohmann::json::array()))
      exclus.emplace_back(static_cast<int>(e.value("x", 0.0)) - 1, static_cast<int>(e.value("y", 0.0)) - 1,
                          static_cast<int>(e.value("l", 0.0)) + 3, static_cast<int>(e.value("h", 0.0)) + 3);
    return exclus;
  }

  EcartDesMoteurs confronter(const Releve& releve) {
    EcartDesMoteurs ecart{releve.base.substr(3)};
    if (!releve.probleme.empty()) {
      ecart.probleme = releve.probleme;
      return ecart;
    }
    const auto& base = releve.base;
    comparaison::ecrire(dossier_ / (base + "-borne.png"), releve.png);
    const auto fichier = dossier_ / (base + ".html");
    comparaison::ecrire(fichier, releve.copie.value("html", "") +
                                     comparaison::script_de_restauration(
                                         releve.animations, releve.copie.value("defilements", nlohmann::json::array()),
                                         releve.copie.value("adoptees", nlohmann::json::array())));
    auto dessin = chromium_.dessiner(fichier, taille_);
    if (!dessin) {
      ecart.probleme = dessin.error();
      return ecart;
    }
    comparaison::ecrire(dossier_ / (base + "-chromium.png"), *dessin);

    const QImage borne_image = image_du_png(releve.png);
    const QImage chromium_image = image_du_png(*dessin);
    if (borne_image.size() != chromium_image.size() || borne_image.width() != taille_.largeur) {
      ecart.probleme = "tailles différentes : borne " + std::to_string(borne_image.width()) + "x" +
                       std::to_string(borne_image.height()) + ", chromium " + std::to_string(chromium_image.width()) + "x" +
                       std::to_string(chromium_image.height());
      return ecart;
    }
    QImage differences = borne_image.copy();
    const auto compte = ecarts_entre(borne_image, chromium_image, exclus_de(releve.copie), &differences);
    ecart.differents = compte.differents;
    ecart.compares = compte.compares;
    if (ecart.differents > 0) differences.save(QString::fromStdString((dossier_ / (base + "-ecarts.png")).string()), "PNG");
    return ecart;
  }

  // The built style sheets with their root addresses ("url(/assets/…)") made file addresses
  // into the built page's folder, once.
  std::filesystem::path copier_les_feuilles() {
    const auto dossier = dossier_ / "feuilles";
    if (std::filesystem::exists(dossier)) return dossier;
    std::filesystem::create_directories(dossier);
    for (const auto& entree : std::filesystem::directory_iterator(pages_ / "assets")) {
      if (entree.path().extension() != ".css") continue;
      std::string texte = lire_si_present(entree.path());
      const std::string avant = "url(/", apres = "url(file://" + pages_.string() + "/";
      for (auto i = texte.find(avant); i != std::string::npos; i = texte.find(avant, i + apres.size()))
        texte.replace(i, avant.size(), apres);
      comparaison::ecrire(dossier / entree.path().filename(), texte);
    }
    return dossier;
  }

  std::filesystem::path dossier_;
  std::filesystem::path pages_;
  TailleDEcran taille_;
  ChromiumDeComparaison chromium_;
  std::vector<EcartDesMoteurs> ecarts_;
  std::chrono::steady_clock::duration duree_{};
};

}  // namespace pelmorane::test
