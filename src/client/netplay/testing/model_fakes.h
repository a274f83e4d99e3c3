// A stand-in model library for the netplay tests: it counts the view models it builds by weapon name, fails
// the builds it is told to, and hands out view models whose sounds, overlay and motion a test sets.
//
//   netplay::testing::FakeViewModels models;
//   models.sounds = {"weap_raise", "weap_click"};
//   netplay::view_model(netplay, models, 0.016f, ps, eye, angles, false);
//   EXPECT_EQ(models.builds["rifle_mp"], 1);
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/netplay/frame.h"
#include "client/netplay/view_model.h"

namespace netplay::testing {

class FakeViewModels final : public ViewModelServices {
 public:
  class Model final : public BuiltViewModel {
   public:
    Model(FakeViewModels& owner, std::string weapon) : owner_(owner), weapon_(std::move(weapon)) {}
    void restart_animation() override { ++restarts; }
    void update(const ViewModelInputs& inputs, const sim::state::PlayerState&, const sim::Vec3&, const sim::Vec3&,
                float, std::vector<PartInstance>& parts, std::vector<std::string>& sounds) override {
      owner_.last_inputs = inputs;
      ++updates;
      parts.push_back(PartInstance{.model = owner_.hands_model, .origin = {}, .axes = {}, .scale = 1});
      parts.push_back(PartInstance{.model = owner_.gun_model, .origin = {}, .axes = {}, .scale = 1});
      sounds.insert(sounds.end(), owner_.sounds.begin(), owner_.sounds.end());
    }
    ViewModelMotion motion() const override { return owner_.motion; }
    ViewModelOverlay overlay() const override { return owner_.overlay; }

    const std::string& weapon() const { return weapon_; }
    int restarts = 0;
    int updates = 0;

   private:
    FakeViewModels& owner_;
    std::string weapon_;
  };

  std::expected<std::unique_ptr<BuiltViewModel>, std::string> load_weapon(
      const std::shared_ptr<const assets::zone::ZoneWeaponDef>& weapon,
      std::optional<std::string_view> hands) override {
    const std::string name = weapon && weapon->refs.name ? std::string(*weapon->refs.name) : std::string();
    ++builds[name];
    last_hands = hands ? std::optional<std::string>(*hands) : std::nullopt;
    if (const auto it = failures.find(name); it != failures.end()) return std::unexpected(it->second);
    return std::make_unique<Model>(*this, name);
  }
  void play_alias(std::string_view alias, float volume) override {
    played.push_back(std::string(alias) + (volume == 1.0f ? "" : " quiet"));
  }

  std::map<std::string, int> builds;            // by weapon name
  std::map<std::string, std::string> failures;  // weapon name to the build's error
  std::optional<std::string> last_hands;
  std::vector<std::string> sounds;  // what each update asks for
  std::vector<std::string> played;
  ViewModelMotion motion;
  ViewModelOverlay overlay;
  ViewModelInputs last_inputs;
  std::shared_ptr<const void> hands_model = std::make_shared<int>(1);
  std::shared_ptr<const void> gun_model = std::make_shared<int>(2);
};

}  // namespace netplay::testing
