/*
 * Turns a descriptor that becomes readable into calls of a handler. The notifier watches the
 * receiver's descriptor from construction on, and each activation empties the receiver and passes
 * its signals on one by one.
 */
#include "plateforme/qt/signaux_qt.h"

#include <QSocketNotifier>

namespace pelmorane::plateforme {

namespace {

class VeilleQt final : public VeilleDesSignaux {
 public:
  VeilleQt(std::unique_ptr<RecepteurDeSignaux> recepteur, std::function<void(SignalDArret)> sur_signal)
      : recepteur_(std::move(recepteur)),
        sur_signal_(std::move(sur_signal)),
        notificateur_(recepteur_->descripteur(), QSocketNotifier::Read) {
    QObject::connect(&notificateur_, &QSocketNotifier::activated, [this] {
      for (const SignalDArret signal : recepteur_->lire()) sur_signal_(signal);
    });
  }

 private:
  std::unique_ptr<RecepteurDeSignaux> recepteur_;
  std::function<void(SignalDArret)> sur_signal_;
  // Declared last because it is built from the receiver's descriptor; it is also destroyed first,
  // so it stops watching before the receiver and the handler go away.
  QSocketNotifier notificateur_;
};

}  // namespace

std::unique_ptr<VeilleDesSignaux> veiller_sur_les_signaux(std::unique_ptr<RecepteurDeSignaux> recepteur,
                                                         std::function<void(SignalDArret)> sur_signal) {
  return std::make_unique<VeilleQt>(std::move(recepteur), std::move(sur_signal));
}

}  // namespace pelmorane::plateforme
