/*
 * Puts a loaded world on the GPU and serves what drawing it needs afterwards.
 * upload_world_geometry runs first and fills a WorldGeometry with the buffers, the lights, the
 * sight tester, the lighting atlas and its 3D texture; the other public functions work on that
 * object or its atlas. Buffers of model surfaces are made on first use and cached in it. Dynamic
 * lighting entries are allocated in the atlas in memory, and upload_dynamic_lighting then copies
 * their rows to the texture, so it has to run after the allocations it should show.
 */
#include "render/world/geometry/geometry.h"

#include <set>
#include <span>

#include "logging/log.h"
#include "util/check.h"

namespace render {
namespace {

namespace zone = assets::zone;

constexpr std::string_view kTarget = "render::world";
constexpr std::uint32_t kRowBytes = lightgrid::kTexelsPerRow * lightgrid::kTexelSize;

// Keeps the byte size a multiple of four, as WebGPU-style buffer writes need: 3 indices take 6
// bytes, and the added zero makes 8. The pad belongs to no triangle, so a draw must take its index
// count from the source and not from the buffer size.
std::vector<std::uint16_t> padded_indices(std::span<const std::uint16_t> indices) {
  std::vector<std::uint16_t> out(indices.begin(), indices.end());
  if (out.size() % 2 != 0) out.push_back(0);
  return out;
}

template <class T>
std::span<const std::byte> bytes_of(std::span<const T> values) {
  return std::as_bytes(values);
}

std::expected<GeometryBuffers, std::string> make_buffers(const gpu::GpuContext& context,
                                                         std::optional<std::string_view> vertex_label,
                                                         std::optional<std::string_view> index_label,
                                                         std::span<const std::uint8_t> vertices,
                                                         std::span<const std::uint16_t> indices) {
  auto vertex_buffer = gpu::create_buffer_init(context, vertex_label, bytes_of(vertices), gpuapi::BufferUsage::Vertex);
  if (!vertex_buffer) return std::unexpected(vertex_buffer.error().text());
  const auto padded = padded_indices(indices);
  auto index_buffer = gpu::create_buffer_init(context, index_label, bytes_of(std::span<const std::uint16_t>(padded)),
                                              gpuapi::BufferUsage::Index);
  if (!index_buffer) {
    // The caller gets just the error text, so the vertex buffer made above is released here.
    vertex_buffer->destroy();
    return std::unexpected(index_buffer.error().text());
  }
  return GeometryBuffers{.vertices = std::move(*vertex_buffer), .indices = std::move(*index_buffer)};
}

std::vector<std::uint16_t> triangle_indices(const zone::Surface& surface) {
  const auto& bytes = surface.tri_indices->bytes;
  std::vector<std::uint16_t> out(bytes.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    // Indices are stored low byte first: 0x34 then 0x12 gives 0x1234. A single byte left at the
    // end is dropped by the halved size.
    out[i] = static_cast<std::uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  }
  return out;
}

}  // namespace

std::expected<WorldGeometry, std::string> upload_world_geometry(const gpu::GpuContext& context, const LoadedWorld& world) {
  ORVIK_CHECK(world.gfx_world != nullptr, "a loaded world has its gfx world");
  const zone::GfxWorld& gfx = *world.gfx_world;
  auto buffers = make_buffers(context, kWorldVerticesLabel, kWorldIndicesLabel, gfx.vertices, gfx.indices);
  if (!buffers) return std::unexpected(buffers.error());

  WorldGeometry out;
  out.gfx_world = world.gfx_world;
  out.world_buffers = std::make_shared<const GeometryBuffers>(std::move(*buffers));
  // An empty array stands in for absent lights, so the dereference on the next line holds.
  out.primary_lights = world.primary_lights ? world.primary_lights : zone::zone_stream::empty_array<zone::WorldLight>();
  out.lights = lightgrid::primary_lights(*out.primary_lights);
  if (world.clip_map) {
    auto collision = sim::cm::collision_world(world.clip_map);
    if (collision) {
      out.sun_world = std::make_shared<const sim::cm::CollisionWorld>(std::move(*collision));
      out.sight_tester = std::make_unique<const SightTester>(make_sight_service(out.sun_world));
    } else {
      // The world still draws: its models are lit without sight tests and the sun probe traces nothing.
      logging::warn(kTarget, "clip map refused, no sun or lighting sight traces", {{"error", collision.error().text()}});
    }
  }

  // The sample context comes from out, so the lights and the sight tester have to be set before
  // this call.
  auto lighting = lightgrid::build_model_lighting(gfx, kDynamicLightingEntries, out.sample_context());
  if (!lighting) return std::unexpected(lighting.error());
  out.lighting = std::move(*lighting);

  // One volume holds the whole atlas, with the layers as its depth. CopyDst is needed beyond
  // creation, because upload_dynamic_lighting writes into this texture later.
  const gpuapi::TextureDescriptor descriptor{
      .label = std::string(kModelLightingLabel),
      .size = {.width = lightgrid::kTexelsPerRow, .height = out.lighting.rows_per_layer, .depth_or_array_layers = lightgrid::kLayers},
      .dimension = gpuapi::TextureDimension::D3,
      .format = gpuapi::TextureFormat::Bgra8Unorm,
      .usage = gpuapi::TextureUsage::CopyDst | gpuapi::TextureUsage::TextureBinding};
  const std::span<const std::byte> texels = std::as_bytes(std::span<const std::uint8_t>(out.lighting.texels));
  const std::array<std::span<const std::byte>, 1> levels{texels};
  auto texture = context.device.create_texture_with_data(descriptor, levels);
  if (!texture) return std::unexpected(texture.error().text());
  auto view = texture->create_view();
  if (!view) return std::unexpected(view.error().text());
  out.lighting_texture = std::make_shared<const LightingTexture>(LightingTexture{std::move(*texture), std::move(*view)});

  // A sun light definition decides both colour and direction; without one the colour comes from
  // the world's sun record and the direction is a fixed default.
  if (gfx.sun_light_def) {
    out.sun_color = lightgrid::gfx_light_color(*gfx.sun_light_def);
    out.sun_direction = lightgrid::gfx_light_direction(*gfx.sun_light_def);
  } else {
    out.sun_color = gfx.sun.sun_color;
    out.sun_direction = kDefaultSunDirection;
  }
  return out;
}

// Returns the cached buffers of one surface or makes them now. A null model, a surface number out
// of range, empty geometry or a failed upload gives null; none of these is cached, so a later call
// tries again.
std::shared_ptr<const GeometryBuffers> model_surface_buffers(WorldGeometry& geometry, const gpu::GpuContext& context,
                                                             const std::shared_ptr<const zone::XModel>& model,
                                                             std::size_t surface) {
  if (!model) return nullptr;
  const auto key = std::make_pair(model.get(), surface);
  if (const auto hit = geometry.surface_buffers.find(key); hit != geometry.surface_buffers.end()) {
    return hit->second.second;
  }
  if (surface >= model->surfs->size()) return nullptr;
  const zone::Surface& s = (*model->surfs)[surface];
  const auto indices = triangle_indices(s);
  if (s.verts->bytes.empty() || indices.empty()) return nullptr;
  const std::optional<std::string_view> label =
      model->name ? std::optional<std::string_view>(*model->name) : std::nullopt;
  auto buffers = make_buffers(context, label, label, s.verts->bytes, indices);
  if (!buffers) {
    gpu::record_error(context, buffers.error());
    return nullptr;
  }
  auto shared = std::make_shared<const GeometryBuffers>(std::move(*buffers));
  // The key holds a bare address, so the entry also keeps the model alive; otherwise a freed
  // model's address could be reused and another model would find these buffers.
  geometry.surface_buffers.emplace(key, std::make_pair(model, shared));
  return shared;
}

// Lists each material once, in the order first met. Sameness goes by address, so two records with
// equal contents both appear, and null references are skipped.
std::vector<std::shared_ptr<const zone::Material>> world_materials(const WorldGeometry& geometry) {
  std::vector<std::shared_ptr<const zone::Material>> out;
  std::set<const zone::Material*> seen;
  const auto take = [&](const std::shared_ptr<const zone::Material>& material) {
    if (material && seen.insert(material.get()).second) out.push_back(material);
  };
  const zone::GfxWorld& gfx = *geometry.gfx_world;
  for (const auto& slot : gfx.material_slots) take(slot.material);
  // A surface draws with its own reference, which a zone may read as another record than the slot's.
  for (const auto& surface : gfx.static_vis.draw_surfaces) take(surface.material);
  for (const auto& draw : gfx.static_vis.static_model_draws) {
    if (!draw.model) continue;
    for (const auto& material : *draw.model->materials) take(material);
  }
  return out;
}

std::optional<LightingEntry> dynamic_lighting_entry(WorldGeometry& geometry, const lightgrid::Vec3& point,
                                                    std::uint8_t flag) {
  const auto handle = lightgrid::alloc_dynamic_entry(geometry.lighting, geometry.gfx_world->light_grid, point, 0,
                                                     geometry.sample_context(), flag != 0);
  if (!handle) return std::nullopt;
  ORVIK_CHECK(*handle != 0 && *handle <= geometry.lighting.total_entries, "a lighting handle names an entry");
  // Handles count from 1, which leaves 0 free to mean none, while entry_lights counts from 0.
  return LightingEntry{.handle = *handle, .primary_light = geometry.lighting.entry_lights[*handle - 1u]};
}

// Gives the centre of an entry's block of 4 by 4 texels, with 64 blocks across a row of 256.
// Handle 1 lands on texel (2, 2); handle 65 wraps to the next row of blocks and lands on (2, 6).
// Handle 0 gives the corner (0, 0).
std::array<float, 2> lighting_coordinates(const lightgrid::ModelLighting& atlas, std::uint16_t handle) {
  if (handle == 0) return {0, 0};
  const std::uint32_t h = handle;
  return {static_cast<float>((4 * h - 2) % 256) / 256.0f,
          static_cast<float>(4 * ((h - 1) / 64) + 2) / static_cast<float>(atlas.rows_per_layer)};
}

// Gives the texel rows that hold dynamic entries, the end row excluded, or nothing when there are
// none. With 70 static entries and next_entry at 130 the band is rows 4 to 12; it starts on a
// whole block row, so the static entries sharing that row are included. The minus one keeps a full
// row from adding another: next_entry 128 ends at row 8.
std::optional<std::pair<std::uint32_t, std::uint32_t>> dynamic_lighting_rows(const lightgrid::ModelLighting& atlas) {
  if (atlas.next_entry <= atlas.static_count) return std::nullopt;
  return std::pair{4 * (atlas.static_count / 64), 4 * ((atlas.next_entry - 1) / 64) + 4};
}

void upload_dynamic_lighting(const WorldGeometry& geometry, const gpuapi::Queue& queue) {
  const lightgrid::ModelLighting& atlas = geometry.lighting;
  const auto band = dynamic_lighting_rows(atlas);
  if (!band) return;
  const auto [first_row, end_row] = *band;
  ORVIK_CHECK(end_row <= atlas.rows_per_layer, "dynamic lighting rows lie inside the atlas");
  const std::uint32_t rows = end_row - first_row;
  const std::span<const std::uint8_t> texels(atlas.texels);
  // The band covers part of each layer, so its bytes are not contiguous across layers and each
  // layer takes its own write.
  for (std::uint32_t layer = 0; layer < lightgrid::kLayers; ++layer) {
    // Layers follow one another in memory, each rows_per_layer rows long: with 64 rows a layer,
    // layer 2 and first row 4 start at row 132.
    const std::size_t offset = (std::size_t{layer} * atlas.rows_per_layer + first_row) * kRowBytes;
    queue.write_texture({.texture = geometry.lighting_texture->texture, .origin = {.x = 0, .y = first_row, .z = layer}},
                        std::as_bytes(texels.subspan(offset, std::size_t{rows} * kRowBytes)),
                        {.offset = 0, .bytes_per_row = kRowBytes, .rows_per_image = rows},
                        {.width = lightgrid::kTexelsPerRow, .height = rows, .depth_or_array_layers = 1});
  }
}

}  // namespace render
