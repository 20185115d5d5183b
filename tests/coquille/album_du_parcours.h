#pragma once
// The screens of one journey in the kiosk, kept as the reviewer will look at them: one
// screenshot of the page per step in build/artefacts/parcours/<journey>/, numbered in order
// and named after the screen, then one contact sheet build/artefacts/parcours/<journey>.png.
#include <gtest/gtest.h>

#include <filesystem>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "borne_sous_xvfb.h"
#include "commun/minisign.h"

namespace pelmorane::test {

class AlbumDuParcours {
 public:
  AlbumDuParcours(Borne& borne, std::string parcours)
      : borne_(borne),
        parcours_(std::move(parcours)),
        dossier_(std::filesystem::path(PELMORANE_ARTEFACTS) / "parcours" / parcours_) {
    std::filesystem::remove_all(dossier_);
    std::filesystem::create_directories(dossier_);
  }

  // The page as it shows now, as the next step of the journey. The page's own screenshot,
  // not the display's: what the guest sees, whatever window the test's display puts above.
  // `attend_l_invite`: the screen stays as it is until the guest acts (the photograph right
  // before a touch), where a passing state (a payment accepted, a screen that ends by
  // itself) may be gone a moment later.
  ::testing::AssertionResult photographier(const std::string& ecran, bool attend_l_invite = false) {
    auto image = borne_.page().commander("Page.captureScreenshot", {{"format", "png"}}, std::chrono::seconds(30));
    if (!image) return ::testing::AssertionFailure() << "capture de " << ecran << " : " << image.error();
    auto octets = minisign::decoder_le_base64(image->value("data", ""));
    if (!octets || octets->size() < 1000)
      return ::testing::AssertionFailure() << "capture de " << ecran << " illisible ou presque vide";
    char rang[8];
    std::snprintf(rang, sizeof rang, "%02zu-", captures_.size() + 1);
    const auto chemin = dossier_ / (rang + ecran + ".png");
    std::ofstream(chemin, std::ios::binary).write(octets->data(), static_cast<std::streamsize>(octets->size()));
    captures_.push_back(chemin);
    if (apres_chaque_ecran_) apres_chaque_ecran_(ecran, attend_l_invite);
    return ::testing::AssertionSuccess();
  }

  // Called with each screen's name once it is photographed, the screen still showing, and
  // whether it waits for the guest.
  void apres_chaque_ecran(std::function<void(const std::string&, bool)> faire) { apres_chaque_ecran_ = std::move(faire); }

  // The contact sheet of the steps taken so far.
  ::testing::AssertionResult planche() const {
    if (captures_.empty()) return ::testing::AssertionFailure() << "aucune capture pour " << parcours_;
    std::vector<std::string> arguments{PELMORANE_PLANCHE, (dossier_.parent_path() / (parcours_ + ".png")).string(),
                                       parcours_};
    for (const auto& capture : captures_) arguments.push_back(capture.string());
    const auto sortie = dossier_ / "sortie-de-la-planche";
    if (const int code = executer(arguments, {}, sortie.string(), 60); code != 0)
      return ::testing::AssertionFailure() << "planche " << parcours_ << " : code " << code << "\n"
                                           << lire_si_present(sortie);
    return ::testing::AssertionSuccess();
  }

  const std::vector<std::filesystem::path>& captures() const { return captures_; }

  // The whole display as it shows now, as the next step: what the page's screenshot cannot
  // show (the tray, a kiosk that closed its window).
  ::testing::AssertionResult photographier_l_affichage(const std::string& etape, const std::string& affichage) {
    char rang[8];
    std::snprintf(rang, sizeof rang, "%02zu-", captures_.size() + 1);
    const auto chemin = dossier_ / (rang + etape + ".png");
    const auto sortie = dossier_ / ("sortie-de-la-capture-" + etape);
    if (const int code = executer({PELMORANE_CAPTURE, "0", chemin.string()}, {"DISPLAY=" + affichage}, sortie.string(), 60);
        code != 0)
      return ::testing::AssertionFailure() << "capture de l'affichage " << etape << " : code " << code << "\n"
                                           << lire_si_present(sortie);
    captures_.push_back(chemin);
    return ::testing::AssertionSuccess();
  }

 private:
  Borne& borne_;
  std::string parcours_;
  std::filesystem::path dossier_;
  std::vector<std::filesystem::path> captures_;
  std::function<void(const std::string&, bool)> apres_chaque_ecran_;
};

}  // namespace pelmorane::test
