// Recording stand-ins for what a netplay reaches through its map services, and a loaded map over the
// stairs room, for the netplay tests:
//
//   netplay::testing::Services services;
//   auto made = netplay::new_netplay(netplay::testing::weapons_registry(), netplay::testing::stairs_map(),
//                                    server, clock, {}, services, services.sound());
//   EXPECT_EQ(services.calls, (std::vector<std::string>{"effects 1", "load map effects 1", ...}));
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "client/netplay/netplay.h"
#include "content/zones.h"
#include "testkit/clipmap/clipmap_builder.h"
#include "testkit/content/registry_filler.h"
#include "testkit/weapon/weapon_records.h"

namespace netplay::testing {

// The graphics world is empty; the collision is real geometry. One look vector and one scalar are
// enough for new_look to log "look 1 1" when given these values.
inline LoadedMap stairs_map() {
  return LoadedMap{.gfx_world = std::make_shared<const assets::zone::GfxWorld>(),
                   .collision = testkit::stairs_room().shared(),
                   .look = {.vectors = {{1, 2, 3}}, .scalars = {0.5f}}};
}

// Extra weapons are rifles named by index, so 2 adds "extra_0" and "extra_1" to the standard ones.
// A test can thus vary the size of the weapon table without listing records.
inline content::ContentRegistry weapons_registry(std::size_t extra_weapons = 0) {
  content::ContentRegistry registry = content::new_registry();
  testkit::RegistryFiller common(registry, content::zone_tag::kCommon);
  for (const auto& weapon : testkit::standard_weapons()) common.weapon(*weapon);
  for (std::size_t n = 0; n < extra_weapons; ++n) common.weapon(*testkit::rifle("extra_" + std::to_string(n)).shared());
  return registry;
}

// Every call any of the stand-ins saw, in order, as one line each.
class Services final : public MapServices {
 public:
  std::vector<std::string> calls;
  // Set to false before the map is loaded to make the navigation build return null; "nav" is
  // logged either way.
  bool nav_graph = true;

  // The id tells instances apart, so the log shows whether old effects were dropped before or
  // after new ones loaded.
  class Effects final : public ClientEffects {
   public:
    Effects(std::vector<std::string>& calls, int id) : calls_(calls), id_(id) {}
    ~Effects() override { calls_.push_back("drop effects " + std::to_string(id_)); }
    void load_map_effects() override { calls_.push_back("load map effects " + std::to_string(id_)); }
    void set_material(const MaterialRef& material) override {
      // Only the presence of a material is logged, not which one it was.
      calls_.push_back("material " + std::to_string(id_) + (material ? " set" : " absent"));
    }
    void follow_model(std::uint16_t entity, const ModelDraw& draw) override {
      calls_.push_back("follow " + std::to_string(entity) + (draw.bones.empty() ? " unposed" : " posed"));
    }
    int id() const { return id_; }
    devctrl::Json report_fx() const override { return fx; }
    // Null stands for effects with nothing to add; assign an object to see it merged into the
    // report.
    devctrl::Json fx = nullptr;  // what the effects add to the statistics' "fx"

   private:
    std::vector<std::string>& calls_;
    int id_;
  };

  class Sound final : public SoundState {
   public:
    Sound(std::vector<std::string>& calls, int id) : calls_(calls), id_(id) {}
    ~Sound() override { calls_.push_back("drop sound " + std::to_string(id_)); }
    void stop_handles(std::span<const std::uint32_t> handles) override {
      // Logs how many handles were stopped, not their values.
      calls_.push_back("stop " + std::to_string(handles.size()) + " handles");
    }
    void ready_engine() override { calls_.push_back("ready engine " + std::to_string(id_)); }
    // The span points into this object's own list and is valid only while the sound state lives.
    std::span<const std::string> channel_names() const override { return channels_; }
    void set_channel_volumes(std::uint8_t priority, std::span<const float> volumes, std::int32_t fade_ms) override {
      // Volumes are logged as whole hundredths, cut off and not rounded: priority 2, fade 100 and
      // volumes 1 and 0.255 give "volumes 2 fade 100: 100 25".
      std::string line = "volumes " + std::to_string(priority) + " fade " + std::to_string(fade_ms) + ":";
      for (float v : volumes) line += " " + std::to_string(static_cast<int>(v * 100));
      calls_.push_back(line);
    }
    void deactivate_channel_volumes(std::uint8_t priority, std::int32_t fade_ms) override {
      calls_.push_back("volumes off " + std::to_string(priority) + " fade " + std::to_string(fade_ms));
    }
    int id() const { return id_; }
    devctrl::Json report_stats() const override { return stats; }
    std::optional<LevelFade> level_fade() const override { return fade; }
    devctrl::Json stats = devctrl::Json::object();
    std::optional<LevelFade> fade;  // none: no engine runs

   private:
    std::vector<std::string>& calls_;
    int id_;
    std::vector<std::string> channels_{"music", "voice", "weapon", "ambient"};
  };

  // Has no id and logs nothing when destroyed, unlike the effects and the sound, so a test cannot
  // see from the calls when a look is dropped.
  class Look final : public LookState {
   public:
    explicit Look(std::vector<std::string>& calls) : calls_(calls) {}
    void reset_for_level() override { calls_.push_back("reset look"); }
    devctrl::Json report() const override { return state; }
    devctrl::Json report_fx() const override { return fx; }
    devctrl::Json state = nullptr;
    devctrl::Json fx = nullptr;

   private:
    std::vector<std::string>& calls_;
  };

  // Not one of the map services: the test calls it and hands the result over itself. Ids start at
  // 1, and a second call gives a separate sound state on the same log.
  std::unique_ptr<SoundState> sound() { return std::make_unique<Sound>(calls, ++sounds_); }

  std::unique_ptr<NavGraph> build_autoplay_nav(std::shared_ptr<const assets::zone::Clipmap>) override {
    calls.push_back("nav");
    return nav_graph ? std::make_unique<NavGraph>() : nullptr;
  }
  // Gives the same single prop whatever the registry holds, so tests can expect id 7 at (1, 2, 3).
  std::vector<DynamicProp> spawn_dynents(const content::ContentRegistry&) override {
    calls.push_back("props");
    return {DynamicProp{.id = 7, .origin = {1, 2, 3}}};
  }
  std::unique_ptr<ClientEffects> new_effects(const content::ContentRegistry&, const assets::zone::GfxWorld&) override {
    // The counter goes up before the line is written, so the logged number is the id the new
    // object gets in the next statement.
    calls.push_back("effects " + std::to_string(++effects_));
    return std::make_unique<Effects>(calls, effects_);
  }
  // Reports a hit whenever there is a prop, without looking at the position or changing the list.
  // An empty list is the way to get a miss.
  bool strike_nearest(std::vector<DynamicProp>& props, const Vec3&) override {
    calls.push_back("strike");
    return !props.empty();
  }
  std::unique_ptr<LookState> new_look(const LookValues& values) override {
    calls.push_back("look " + std::to_string(values.vectors.size()) + " " + std::to_string(values.scalars.size()));
    return std::make_unique<Look>(calls);
  }

 private:
  // Both counters only grow, so an id is not used again after its object is dropped and a "drop"
  // line names one instance.
  int effects_ = 0;
  int sounds_ = 0;
};

}  // namespace netplay::testing
