#pragma once
// Errors travel as values: a result holds either the value or a French message.
#include <expected>
#include <string>

namespace pelmorane {

template <class T>
using Resultat = std::expected<T, std::string>;

// A result with no value on success.
using Statut = std::expected<void, std::string>;

inline std::unexpected<std::string> echec(std::string message) {
  return std::unexpected<std::string>(std::move(message));
}

}  // namespace pelmorane
