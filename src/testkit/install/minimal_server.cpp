/*
 * Builds the install by naming each base zone and adding nothing to it.
 */
#include "testkit/install/minimal_server.h"

namespace testkit {

SyntheticInstall minimal_server_install() {
  SyntheticInstall install;
  for (const std::string_view zone : kBaseZones) install.zone(zone);
  return install;
}

}  // namespace testkit
