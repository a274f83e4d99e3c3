/*
 * Files named records per table and answers names that begin with ',' from what is filed. A plain
 * name goes into a list sorted by zone id, whose last entry wins. A reference takes that winner
 * or, failing one, a renamed copy of the table's default, filed without a zone. Unloading removes
 * a zone's entries, and lookups then fall back to whatever is left in the list.
 */
#include "assets/zone/db.h"

#include <algorithm>
#include <iterator>

#include "util/ascii.h"
#include "util/check.h"

namespace assets::zone::db {

std::string_view strip_markers(std::string_view name) {
  while (!name.empty() && name.front() == ',') name.remove_prefix(1);
  return name;
}

ZoneResult<std::shared_ptr<const void>> resolve_record(AssetDb& db, DbTable table, std::uint8_t zone,
                                                       std::shared_ptr<const void> record, const SharedText& name,
                                                       MakeNamed make_named) {
  ORVIK_CHECK(record != nullptr, "the database was handed no record");
  // A null name skips filing altogether, whereas an empty string is a real key and is filed below.
  if (!name) return record;
  AssetDb::NameTable& names = db.table(table);

  const std::string_view written = *name;
  const bool is_reference = !written.empty() && written.front() == ',';
  const std::string_view stripped = is_reference ? written.substr(1) : written;
  std::string key = util::to_lower(stripped);

  if (!is_reference) {
    AssetDb::Providers& providers = names[std::move(key)];
    // Inserting before the first higher zone puts equal ids in filing order: adding 4 to [none, 2,
    // 4, 8] gives [none, 2, 4, 4, 8], with the new entry after the old 4. Entries without a zone
    // never match, so they stay in front.
    const auto at = std::find_if(providers.begin(), providers.end(),
                                 [&](const AssetProvider& p) { return p.zone.has_value() && *p.zone > zone; });
    providers.insert(at, AssetProvider{zone, record});
    return record;
  }

  // This view points into key, so key may only be moved from once the lookup is done.
  const std::string_view lookup_key = strip_markers(key);
  if (auto found = names.find(std::string(lookup_key)); found != names.end() && !found->second.empty()) {
    return found->second.back().record;
  }

  const DbTableInfo info = db_table_info(table);
  const auto fallback = names.find(std::string(info.default_name));
  if (fallback == names.end() || fallback->second.empty()) {
    // Nothing has been inserted yet, since both lookups use find rather than operator[], so a
    // failure leaves the table unchanged.
    return std::unexpected(ZoneError::missing_default(info.asset_type, info.default_name, stripped));
  }
  auto made = make_named(fallback->second.front().record.get(), std::make_shared<const std::string>(stripped));
  names[std::move(key)] = AssetDb::Providers{AssetProvider{std::nullopt, made}};
  return made;
}

void unload_zone(AssetDb& db, std::uint8_t zone) {
  for (std::size_t t = 0; t < kDbTableCount; ++t) {
    AssetDb::NameTable& names = db.table(static_cast<DbTable>(t));
    for (auto it = names.begin(); it != names.end();) {
      // An empty optional never equals a zone id, so copies of defaults survive.
      std::erase_if(it->second, [zone](const AssetProvider& p) { return p.zone == zone; });
      // Dropping emptied lists keeps back() and front() valid for other callers.
      it = it->second.empty() ? names.erase(it) : std::next(it);
    }
  }
}

std::shared_ptr<const void> find_provided(const AssetDb& db, DbTable table, std::string_view name) {
  const AssetDb::NameTable& names = db.table(table);
  const auto found = names.find(util::to_lower(strip_markers(name)));
  // Zoneless entries sort first, so one at the back means no zone provides the name; zone 0 still
  // counts as a provider.
  if (found == names.end() || found->second.empty() || !found->second.back().zone) return nullptr;
  return found->second.back().record;
}

}  // namespace assets::zone::db
