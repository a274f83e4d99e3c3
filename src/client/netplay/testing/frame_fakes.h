// Recording stand-ins for what the netplay frame reaches through its services, and the few steps that put
// a netplay into a state the frame tests need (a session over a recording transport, snapshots in the view):
//
//   auto made = netplay::testing::make_netplay();
//   netplay::testing::connect(*made->netplay);
//   netplay::testing::add_snapshot(*made->netplay, frame, 5000);
//   netplay::frame(view, *made->netplay, 0.016f, input, made->frame_services);
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "client/netplay/frame.h"
#include "client/netplay/testing/fakes.h"
#include "net/session.h"
#include "net/testing/transport.h"
#include "platform/clock.h"

namespace netplay::testing {

class FrameFakes final : public FrameServices {
 public:
  explicit FrameFakes(platform::ManualClock* clock = nullptr) : clock_(clock) {}

  bool record = true;
  std::vector<std::string_view> calls;
  std::vector<std::uint8_t> voiced;  // talkers decoded
  std::map<std::string_view, std::chrono::nanoseconds> delays;  // a step's name: how far it moves the clock
  std::size_t props_moving = 0;
  MeleeStep melee_step;
  LookStep look;
  DepthOfField dof;
  Vec3 death_eye{1, 2, 3};
  bool turret_fails = false;
  bool kill_cam = false;  // the followed path placed the kill-cam camera
  std::shared_ptr<const void> gun;  // the view model's draw, none: no view model

  void decode_voice(const net::ServerVoice& record_in, std::chrono::nanoseconds) override {
    voiced.push_back(record_in.talker);
    step("voice");
  }
  void expire_talkers(std::chrono::nanoseconds) override { step("expire"); }
  std::size_t stop_props() override {
    step("stop props");
    return std::exchange(props_moving, 0);
  }
  MeleeStep melee(const MeleeQuery&) override {
    step("melee");
    return melee_step;
  }
  void reset_melee() override { step("reset melee"); }
  std::expected<std::shared_ptr<const void>, std::string> turret_pose(std::string_view) override {
    step("turret");
    if (turret_fails) return std::unexpected("no such model");
    return std::make_shared<int>(1);
  }
  std::optional<PartInstance> view_model(const EyeContext&) override {
    step("view model");
    if (!gun) return std::nullopt;
    return PartInstance{.model = gun, .origin = {}, .axes = {}, .scale = 1};
  }
  void hear(const EyeContext&) override { step("hear"); }
  LookStep events_and_look(const EyeContext&) override {
    step("look");
    return look;
  }
  void apply_snapshot(const EyeContext&, std::vector<PartInstance>& draws) override {
    step("apply");
    draws.push_back({});
  }
  void script_models(const EyeContext&, std::vector<PartInstance>&) override { step("script models"); }
  DepthOfField depth_of_field(const EyeContext&) override {
    step("dof");
    return dof;
  }
  void effects(const EyeContext&) override { step("fx"); }
  Vec3 death_camera(const EyeContext&) override {
    step("death camera");
    return death_eye;
  }
  bool follow(const EyeContext&, std::vector<PartInstance>& draws) override {
    step("follow");
    draws.push_back({});
    return kill_cam;
  }
  void props(std::vector<PartInstance>&) override { step("props"); }

 private:
  void step(std::string_view name) {
    if (record) calls.push_back(name);
    if (clock_ != nullptr) {
      if (const auto it = delays.find(name); it != delays.end()) clock_->advance(it->second);
    }
  }
  platform::ManualClock* clock_;
};

struct MadeNetplay {
  Services services;
  platform::ManualClock clock;
  FrameFakes frame_services{&clock};
  std::unique_ptr<Netplay> netplay;
  net::testing::RecordingTransport* transport = nullptr;  // owned by the connection
};

inline std::unique_ptr<MadeNetplay> make_netplay() {
  auto made = std::make_unique<MadeNetplay>();
  Options options;
  options.pitch_min = -85;
  options.pitch_max = 85;
  auto result = new_netplay(weapons_registry(), stairs_map(), net::Address::v4({127, 0, 0, 1}, 28960), made->clock,
                            options, made->services, made->services.sound());
  if (!result) return made;
  made->netplay = std::move(*result);
  auto transport = std::make_unique<net::testing::RecordingTransport>();
  made->transport = transport.get();
  made->netplay->connection.socket = std::move(transport);
  return made;
}

// A session with the server, its game state ready.
inline net::ClientSession& connect(Netplay& netplay) {
  auto session = std::make_unique<net::ClientSession>(
      net::session::new_client_session(net::Address::v4({127, 0, 0, 1}, 28960), 1));
  session->game_state.ready = true;
  net::ClientSession& out = *session;
  netplay.connection.state = net::connection::Connected{std::move(session)};
  return out;
}

// The frame becomes the newest snapshot, and the server clock reads `server_time` now.
inline void add_snapshot(Netplay& netplay, net::SnapshotFrame frame, std::int32_t server_time) {
  frame.server_time = server_time;
  net::ViewFrames& view = netplay.connection.view;
  view.synced = true;
  view.offset = static_cast<double>(server_time) - static_cast<double>(net::client::now_ms(netplay.connection));
  view.last_server_time = 0;
  view.frames.push_back({net::client::now_ms(netplay.connection), std::move(frame)});
}

}  // namespace netplay::testing
