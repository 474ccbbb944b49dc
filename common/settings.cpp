/*
 * Creates the settings with their defaults on the first call.
 */
#include "common/settings.h"

TIEGlobalSettings& IEGlobalSettings() {
  static TIEGlobalSettings settings;
  return settings;
}
