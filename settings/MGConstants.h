#pragma once

#include <cstdint>
#include <string_view>

#include "platform/TypInfo.h"

// The edition this program belongs to. Constant data, complete before any
// start-up code runs, so the settings unit may read it at any time.
struct TMGVersionInfo {
  std::string_view EditionId;
  // Appended directly to "Software\Velmarine\" to form the product key.
  std::string_view RegistrySubKey;
};

inline constexpr TMGVersionInfo MGVersionInfo{"MGEnterprise", "Marrowgate Enterprise\\"};

enum TMGCommunicationMode : std::uint8_t { cmStandAlone, cmRemote, cmBoth };

// Member names in ordinal order, as the settings stores hold them.
const TTypeNames& CommunicationModeNames();
