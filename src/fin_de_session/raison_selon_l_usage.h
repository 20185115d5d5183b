#pragma once
// Where the system asks no question before it ends the session (Linux: logind only tells
// when it really goes), the block reason holds the end back by itself. So it is put in
// force only while the guard would refuse an ordinary end: a reason is set (photos are
// pending) and the booth was used within the recent-use limit. A booth left alone for 10
// minutes lets the system end, as the guard would on a query. Checked every few seconds on
// thread "raison-de-blocage", which alone talks to the system's reason; without that
// thread the reason is never put in force.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "plateforme/fils.h"
#include "plateforme/fin_de_session.h"

namespace pelmorane::fin_de_session {

class RaisonSelonLUsage final : public plateforme::RaisonDeBlocage {
 public:
  RaisonSelonLUsage(std::unique_ptr<plateforme::RaisonDeBlocage> systeme,
                    std::function<std::unique_ptr<plateforme::EntreesDeLUtilisateur>()> entrees,
                    std::chrono::milliseconds periode = std::chrono::seconds(5));
  // Stops the checks; the system's reason is left as it is, unless its removal was asked
  // for and not yet carried out.
  ~RaisonSelonLUsage() override;
  RaisonSelonLUsage(const RaisonSelonLUsage&) = delete;
  RaisonSelonLUsage& operator=(const RaisonSelonLUsage&) = delete;

  void poser(const std::string& texte) override;
  void retirer() override;

 private:
  void verifier();

  std::unique_ptr<plateforme::RaisonDeBlocage> systeme_;
  std::function<std::unique_ptr<plateforme::EntreesDeLUtilisateur>()> entrees_;
  std::chrono::milliseconds periode_;
  std::mutex mutex_;
  std::condition_variable changement_;
  std::optional<std::string> voulue_;
  bool arret_ = false;
  std::optional<plateforme::Fil> fil_;
};

}  // namespace pelmorane::fin_de_session
