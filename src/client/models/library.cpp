/*
 * Loads the content that player models are built from and decides which models make up a player.
 * library_load fills the registry, the ragdoll config and the archive checksum; the request
 * functions then look names up in that registry. A request names a body, its attachments and the
 * held models, either from a team slot's default or from scripted names. The defaults are worked
 * out on first use and kept in state that the library points to.
 */
#include "client/models/library.h"

#include <fmt/format.h>

#include <utility>

#include "assets/vfs/listings.h"
#include "assets/vfs/search_path.h"
#include "client/models/bone_names.h"
#include "content/game_files.h"
#include "content/zones.h"
#include "logging/dedup.h"
#include "logging/log.h"
#include "util/check.h"
#include "util/utf8.h"

namespace models {
namespace {

constexpr std::string_view kTarget = "orvik::models";
// The faction a name must mention, past its first eight characters ("body_mp_", "head_mp_").
constexpr std::size_t kPrefixLength = 8;
// The row is the team slot, and within a row the earlier faction is preferred.
constexpr std::array<std::array<std::string_view, 2>, 2> kFactions = {{{"usmc", "sas"}, {"arab", "russian"}}};

// The size test comes first because substr throws when its start lies past the end. For
// "body_mp_usmc_a" the search runs over "usmc_a" only.
bool names_faction(std::string_view name, std::string_view faction) {
  return name.size() > kPrefixLength && name.substr(kPrefixLength).find(faction) != std::string_view::npos;
}

// Neither a failed read nor a missing file stops the load; both give an empty config. The outer
// result tells of a read error, the inner one of a file that is not there.
ragdoll::RagdollConfig read_ragdoll_config(const content::Vfs& files) {
  auto bytes = assets::vfs::read_file(files.mounts, "ragdoll.cfg");
  if (!bytes) {
    logging::warn(kTarget, "ragdoll.cfg unreadable; bodies keep their death pose", {{"error", bytes.error().text()}});
    return {};
  }
  if (!*bytes) {
    logging::debug(kTarget, "no ragdoll.cfg in the install; bodies keep their death pose");
    return {};
  }
  const std::string_view raw(reinterpret_cast<const char*>((*bytes)->data()), (*bytes)->size());
  std::string repaired;
  return ragdoll::parse_config(util::as_utf8(raw, repaired));
}

// Faction order outranks registry order: with "body_mp_sas_a" listed before "body_mp_usmc_b", slot
// 0 still takes the usmc body. No matching body gives nullopt, while a missing head only leaves
// the attachments empty.
std::optional<ModelRequest> default_model(const content::ContentRegistry& registry, std::size_t slot) {
  const auto& factions = kFactions[slot];
  const std::vector<std::string> bodies = content::find_xmodels_matching(registry, "body_mp_");
  // Points into bodies, so that vector must stay alive and unchanged while this is used.
  const std::string* body = nullptr;
  for (const std::string_view faction : factions) {
    for (const std::string& name : bodies) {
      if (names_faction(name, faction)) {
        body = &name;
        break;
      }
    }
    if (body != nullptr) break;
  }
  if (body == nullptr) return std::nullopt;
  // The head is the body's faction's: the first of the slot's factions that the whole body name mentions.
  const std::string_view* faction = nullptr;
  for (const std::string_view& candidate : factions) {
    if (body->find(candidate) != std::string::npos) {
      faction = &candidate;
      break;
    }
  }
  if (faction == nullptr) return std::nullopt;
  ModelRequest request{.model = *body, .attachments = {}, .held = {}};
  for (const std::string& head : content::find_xmodels_matching(registry, "head_mp_")) {
    if (names_faction(head, *faction)) {
      request.attachments.push_back({head, ""});
      break;
    }
  }
  return request;
}

}  // namespace

// Works on its own copy of the request and clears held first, so applying it again replaces the
// held models instead of piling them up. The attachment goes before the in-hand model.
ModelRequest attach_inhand(ModelRequest request, const std::optional<ModelAttachment>& attachment,
                           const std::optional<std::string>& inhand) {
  request.held.clear();
  if (attachment) request.held.push_back(*attachment);
  if (inhand) request.held.push_back({*inhand, std::string(kInhandTag)});
  return request;
}

std::string cache_key(std::string_view model, std::span<const ModelAttachment> attachments) {
  // A zero byte cannot be part of a model or tag name, so no two lists give the same key.
  std::string key(model);
  // Both separators are added even for an empty tag: model "a" with "b" at no tag gives a, zero,
  // b, zero. The order of attachments matters, so the same ones in another order give another key.
  for (const ModelAttachment& attachment : attachments) {
    key += '\0';
    key += attachment.model;
    key += '\0';
    key += attachment.tag;
  }
  return key;
}

// The map's search paths are set before any zone is loaded, and the zones go in as code, common,
// mod, then map. The first step that fails returns its error and the partly filled library is
// discarded.
std::expected<ModelLibrary, std::string> library_load(const std::filesystem::path& install, std::string_view mod_name,
                                                      std::string_view map_name) {
  const logging::Span span("library_load");
  auto files = content::open_game_files(install, mod_name);
  if (!files) return std::unexpected(fmt::format("cannot open the install: {}", files.error().text()));
  if (auto set = content::set_map_search_paths(*files, map_name); !set) return std::unexpected(set.error().text());

  ModelLibrary library;
  library.registry = content::new_registry();
  if (auto loaded = content::load_zone(library.registry, *files, "code_post_gfx_mp", content::zone_tag::kCodePostGfx);
      !loaded) {
    return std::unexpected(loaded.error());
  }
  if (auto loaded = content::load_zone(library.registry, *files, "common_mp", content::zone_tag::kCommon); !loaded) {
    return std::unexpected(loaded.error());
  }
  if (auto loaded = content::load_mod_zone(library.registry, *files); !loaded) return std::unexpected(loaded.error());
  if (auto loaded = content::load_map_zone(library.registry, *files, map_name); !loaded) {
    return std::unexpected(loaded.error());
  }
  library.ragdoll = read_ragdoll_config(*files);
  library.archive_checksum =
      assets::vfs::combined_checksum(assets::vfs::archive_checksums(files->mounts, files->root));
  return library;
}

std::expected<ModelLibrary, std::string> preload_main(const PreloadRequest& request) {
  return library_load(request.install, request.mod_name, request.map_name);
}

// The slot's default is computed once, even with several threads asking, and later calls get a
// copy of the stored answer. A stored nullopt counts as an answer too, so the registry must be
// loaded before the first call.
std::optional<ModelRequest> client_model_names(const ModelLibrary& library, std::size_t slot) {
  // Guards the indexing of the two-element arrays below.
  ORVIK_CHECK(slot < 2, "a team slot is 0 or 1");
  ModelLibrary::TeamSlots& slots = *library.team_slots;
  std::call_once(slots.once[slot], [&] { slots.request[slot] = default_model(library.registry, slot); });
  return slots.request[slot];
}

// Bit 0 is tested first, so team 1 gives slot 1, 2 gives slot 0, 3 gives slot 1, and 0 or 4 gives
// none.
std::optional<std::size_t> team_slot(std::uint32_t team) {
  if ((team & 1u) != 0) return 1;
  if ((team & 2u) != 0) return 0;
  return std::nullopt;
}

// A body that is not loaded voids the whole request, whereas an attachment that is not loaded is
// only left out and the rest keep their order.
std::optional<ModelRequest> scripted_body(const ModelLibrary& library, std::string_view body,
                                          std::span<const ModelAttachment> attachments) {
  if (!content::find_xmodel(library.registry, body)) {
    static logging::dedup::DedupSite site;
    logging::debug(site, body, kTarget, "scripted body model not loaded", {{"model", body}});
    return std::nullopt;
  }
  ModelRequest request{.model = std::string(body), .attachments = {}, .held = {}};
  for (const ModelAttachment& attachment : attachments) {
    // An empty model name is skipped without a warning, unlike a name that is not loaded.
    if (attachment.model.empty()) continue;
    if (!content::find_xmodel(library.registry, attachment.model)) {
      static logging::dedup::DedupSite site;
      logging::warn(site, attachment.model, kTarget, "attached model not loaded; left out",
                    {{"model", attachment.model}});
      continue;
    }
    request.attachments.push_back(attachment);
  }
  return request;
}

std::expected<content::SharedNames, std::string> bone_names(const ModelLibrary& library, std::string_view model) {
  return bone_names_of(library.registry, model);
}

}  // namespace models
