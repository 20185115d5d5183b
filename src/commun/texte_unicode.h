#pragma once
// Unicode text conversions the scheduled task's definition needs: UTF-16 (the scheduler
// reads and writes its definitions in it) and lower-casing for comparisons that ignore case.
#include <string>
#include <string_view>

namespace pelmorane::texte_unicode {

// UTF-8 to UTF-16; an invalid sequence becomes U+FFFD.
std::u16string vers_utf16(std::string_view texte);
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string depuis_utf16(std::u16string_view texte);

// The text lower-cased code point by code point (the Unicode lower-case mappings);
// invalid UTF-8 is first replaced by U+FFFD.
std::string en_minuscules(std::string_view texte);

}  // namespace pelmorane::texte_unicode
