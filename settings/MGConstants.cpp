/*
 * Holds the communication mode member names as the stores hold them.
 */
#include "settings/MGConstants.h"

const TTypeNames& CommunicationModeNames() {
  static const TTypeNames names = {"cmStandAlone", "cmRemote", "cmBoth"};
  return names;
}
