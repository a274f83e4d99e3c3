/*
 * Keeps the list of models hung on an entity and turns it into the words a snapshot carries.
 * attach_model and detach_model edit the list, model_parts pairs each known model with its tags,
 * and model_and_attachments packs model number and tag position, using tag_index for the latter.
 * The order of the list matters throughout, since bones are numbered through the entity's own
 * model first and then the attached ones.
 */
#include "server/game/link/attach.h"

#include <algorithm>
#include <array>

#include "logging/log.h"
#include "server/game/context.h"
#include "server/game/mover/tags.h"
#include "server/core/ui.h"
#include "util/ascii.h"

namespace server::link {
namespace {

constexpr std::string_view kTarget = "server::link";

const content::ContentRegistry* registry_of(const Server& server) { return mover::registry_of(server); }

// Compares model and tag without regard to case and gives the first match, or the end of the list
// when there is none.
std::vector<Attachment>::const_iterator find_attachment(const GameEntity& e, std::string_view model,
                                                        std::string_view tag) {
  return std::ranges::find_if(e.attachments, [&](const Attachment& a) {
    return util::iequals(a.model, model) && util::iequals(a.tag, tag);
  });
}

// The result is a plain pointer that owns nothing, so the registry must keep the names alive while
// the caller reads them; null means that the model has none.
const std::vector<assets::zone::SharedText>* bone_names(const content::ContentRegistry& registry,
                                                        std::string_view model) {
  const content::SharedNames names = content::find_slot7_info(registry, model);
  return names ? names.get() : nullptr;
}

}  // namespace

bool attach_model(Server& server, std::uint16_t n, std::string_view model, std::string_view tag,
                  bool ignore_collision) {
  const content::ContentRegistry* registry = registry_of(server);
  if (registry == nullptr || !content::find_xmodel(*registry, model)) {
    static logging::dedup::DedupSite site;
    logging::warn(site, model, kTarget, "attach of an unknown model", {{"model", model}, {"entity", n}});
    return false;
  }
  if (!game::entity_in_use(server, n)) {
    static logging::dedup::DedupSite site;
    logging::warn(site, "attach_ent", kTarget, "attach to an entity that does not exist", {{"entity", n}});
    return false;
  }
  GameEntity& e = server.level.entities[n];
  // The limit equals the number of attachment words, so a full list still fits in the entity
  // state.
  if (e.attachments.size() >= kMaxAttachments) {
    static logging::dedup::DedupSite site;
    logging::warn(site, "attach_full", kTarget, "too many attached models on one entity",
                  {{"entity", n}, {"model", model}});
    return false;
  }
  e.attachments.push_back({util::to_lower(model), util::to_lower(tag), ignore_collision});
  return true;
}

bool has_attachment(const Server& server, std::uint16_t n, std::string_view model, std::string_view tag) {
  if (!game::entity_in_use(server, n)) return false;
  const GameEntity& e = server.level.entities[n];
  return find_attachment(e, model, tag) != e.attachments.end();
}

bool detach_model(Server& server, std::uint16_t n, std::string_view model, std::string_view tag) {
  if (!game::entity_in_use(server, n)) return false;
  GameEntity& e = server.level.entities[n];
  const auto it = find_attachment(e, model, tag);
  if (it == e.attachments.end()) return false;
  // Later attachments move down by one, which renumbers their bones and words.
  e.attachments.erase(it);
  return true;
}

std::vector<ModelPart> model_parts(const Server& server, std::uint16_t n) {
  std::vector<ModelPart> parts;
  if (!game::entity_in_use(server, n)) return parts;
  const GameEntity& e = server.level.entities[n];
  const content::ModelTags* own = mover::model_tags(server, e.model);
  // Without the own model's bones the numbering has no start, so attached models are not listed
  // either.
  if (own == nullptr) return parts;
  parts.push_back({e.model, own});
  for (const Attachment& a : e.attachments) {
    if (const content::ModelTags* tags = mover::model_tags(server, a.model)) parts.push_back({a.model, tags});
  }
  return parts;
}

std::uint8_t tag_index(const content::ContentRegistry& registry, std::span<const std::string_view> models,
                       std::string_view tag) {
  std::size_t position = 0;
  std::optional<std::size_t> match;
  if (!tag.empty()) {
    for (const std::string_view model : models) {
      const auto* names = bone_names(registry, model);
      if (names == nullptr) continue;
      for (const assets::zone::SharedText& bone : *names) {
        // The loop runs on after a match, so the last of equal names wins. With 3 bones in the
        // first model, the second bone of the next model is at position 4 and yields 5.
        if (bone && util::iequals(*bone, tag)) match = position;
        // A null bone name still takes up a number; a model without names takes none.
        ++position;
      }
    }
  }
  // An empty tag also ends here, with the warning and 0.
  if (!match) {
    static logging::dedup::DedupSite site;
    logging::warn(site, tag, kTarget, "explicit attachment tag did not resolve",
                  {{"parent", models.empty() ? std::string_view() : models.front()}, {"tag", tag}});
    return 0;
  }
  return static_cast<std::uint8_t>(std::min<std::size_t>(*match + 1, 255));
}

void model_and_attachments(const Server& server, std::uint16_t n, net::EntityState& state) {
  if (!game::entity_in_use(server, n)) return;
  const GameEntity& e = server.level.entities[n];
  // Copied before the precache lookup, so the hidden parts are sent even when no attachment is.
  std::ranges::copy(e.hidden_parts, state.words);
  const content::ContentRegistry* registry = registry_of(server);
  const precache::NameList& precached = server.ui.precache[static_cast<std::size_t>(PrecacheKind::Models)];
  std::array<std::string_view, kMaxAttachments + 1> names{};
  std::size_t name_count = 0;
  names[name_count++] = e.model;
  std::size_t word = 0;
  for (const Attachment& a : e.attachments) {
    if (precached.empty()) break;
    const auto model = precached.find(a.model);
    // A model that is not precached uses up no word, and its bones are not counted for the tags of
    // later ones.
    if (!model) continue;
    // Only the own model and the attachments already handled are searched, so a model can hang on
    // an earlier one but not on itself or a later one.
    const std::uint8_t tag =
        registry != nullptr ? tag_index(*registry, std::span(names.data(), name_count), a.tag) : 0;
    // The model number fills the low 10 bits, hence the limit of 1023, and the tag sits above it:
    // model 5 with tag 3 gives 5 + 3 * 1024 = 3077. A larger number leaves its word unwritten, but
    // the word is still passed over.
    if (word < kMaxAttachments && *model <= 1023) {
      state.slots[word] = static_cast<std::uint32_t>(*model) | (static_cast<std::uint32_t>(tag) << 10);
    }
    if (name_count < names.size()) names[name_count++] = a.model;
    ++word;
  }
}

}  // namespace server::link
