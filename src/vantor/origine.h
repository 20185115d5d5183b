#pragma once
// Fixed names of the window layer: the local origin that serves the embedded pages, the
// asset protocol's scheme, and the exit code that means "start again".
#include <string_view>

namespace vantor {

// Qt WebEngine cannot serve built-in content under https, so the embedded pages live on a
// registered scheme of their own. Every reference to the local origin goes through here.
inline constexpr std::string_view kSchemaLocal = "vantor";
inline constexpr std::string_view kHoteLocal = "localhost";
inline constexpr std::string_view kOrigineLocale = "vantor://localhost";

// Scheme of the asset protocol (local files that the pages may read).
inline constexpr std::string_view kSchemaDesAssets = "vantor-asset";

// Events of the window layer to the pages: a window's close request, which a page may hold
// back, and its destruction.
inline constexpr std::string_view kEvenementDeDemandeDeFermeture = "vantor://close-requested";
inline constexpr std::string_view kEvenementDeDestruction = "vantor://destroyed";

// An exit request with this code restarts the program.
inline constexpr int kCodeDeRedemarrage = 2147483647;

}  // namespace vantor
