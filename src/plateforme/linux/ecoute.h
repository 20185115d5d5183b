#pragma once
// A listening thread of the platform's sources, with its stop flag.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "plateforme/fils.h"

namespace pelmorane::plateforme::linux_ {

// One listening thread with its stop flag, stopped and joined with the object.
class Ecoute {
 public:
  Ecoute() = default;
  Ecoute(const Ecoute&) = delete;
  Ecoute& operator=(const Ecoute&) = delete;
  ~Ecoute() {
    arret_->store(true);
    if (fil_) (void)fil_->joindre();
  }
  void lancer(std::string nom, std::function<void(const std::atomic<bool>&)> corps) {
    auto fil = plateforme::lancer_un_fil(std::move(nom), [arret = arret_, corps = std::move(corps)] { corps(*arret); });
    if (fil) fil_.emplace(std::move(*fil));
  }
  bool lancee() const { return fil_.has_value(); }

 private:
  std::shared_ptr<std::atomic<bool>> arret_ = std::make_shared<std::atomic<bool>>(false);
  std::optional<plateforme::Fil> fil_;
};

}  // namespace pelmorane::plateforme::linux_
