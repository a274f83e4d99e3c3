/*
 * Supplies a record source that adds nothing, and looks up models' precache numbers.
 */
#include "server/core/snapshot_records.h"

#include "server/core/server.h"

namespace server {

const SnapshotRecords& no_snapshot_records() {
  // Built on the first call, then shared.
  static const SnapshotRecords records;
  return records;
}

namespace netsv {

std::uint16_t model_index(const Server& server, std::string_view model) {
  // An empty name gives 0, just like an unlisted model.
  if (model.empty()) return 0;
  return server.ui.precache[static_cast<std::size_t>(PrecacheKind::Models)].find(model).value_or(0);
}

}  // namespace netsv
}  // namespace server
