// One client game frame of network play, in named phases: the pump, voice and menu answers, the view
// angles and the user command (at most one every 8 ms), prediction, the first-person view, sound, events
// and the look, the snapshot's models, depth of field and effects. The frame never fails: what goes wrong
// inside is logged by key and the frame goes on. Frames before the first snapshot only pump and keep the
// connection alive; a demo or a followed player is never predicted.
//
//   netplay::NetplayView view;
//   netplay::frame(view, netplay, dt, input, services);   // once per redraw, after the input is gathered
//   if (view.state != 2) render the scene from view.origin, view.angles, view.draws ...
//
// Sound, look, effects, depth of field, melee steering, snapshot application and the death camera belong
// to their own modules; the frame reaches them through `FrameServices` in its fixed order.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/netplay/corpses/bodies.h"
#include "client/netplay/netplay.h"
#include "client/netplay/predict.h"
#include "client/netplay/slow_frame.h"
#include "net/view.h"
#include "sim/state/player_state.h"

namespace netplay {

// The input the frame driver gathered for this frame.
struct GameInput {
  std::vector<std::string> commands = {};  // command texts key binds produced, in order
  float forward = 0;                  // -1..1
  float right = 0;
  float pitch_delta = 0;  // degrees, in total
  float yaw_delta = 0;
  float pitch_key_delta = 0;  // the part from turning keys and sticks
  float yaw_key_delta = 0;
  float pointer_dx = 0;  // raw pointer deltas
  float pointer_dy = 0;
  std::uint32_t buttons = 0;
  std::uint32_t selection = 0;  // bit 0 confirm, bits 2 and 4 cancel
};

inline constexpr std::uint32_t kSelectConfirm = 0x1;
inline constexpr std::uint32_t kSelectCancel = 0x14;

// What the frame hands the renderer.
struct NetplayView {
  static constexpr std::uint8_t kScene = 0;
  static constexpr std::uint8_t kSceneWithViewModel = 1;
  static constexpr std::uint8_t kNothing = 2;

  std::uint8_t state = kNothing;
  std::vector<PhaseTiming> phases;
  std::vector<PartInstance> draws;
  bool hide_view_model = false;
  float view_model_angle = 90.0f;
  bool fog_enabled = false;
  float fog_halfway = 0;  // ln 2 / density
  std::array<float, 5> fog{};
  DepthOfField dof;
  Vec3 origin{};
  Vec3 angles{};  // radians
};

// What the frame's steps hand the services.
struct EyeContext {
  std::int32_t server_time = 0;
  std::int32_t render_time = 0;
  std::uint16_t client = 0;
  float dt = 0;
  Vec3 eye{};
  Vec3 angles{};  // degrees
  const sim::state::PlayerState* player = nullptr;
  std::span<const net::view::PlayerEvent> events = {};
};

struct MeleeQuery {
  std::int32_t server_time = 0;
  std::uint16_t client = 0;
  Vec3 eye{};
  Vec3 origin{};
  std::array<float, 2> angles{};
  bool button = false;
  bool melee_flag = false;
  bool charge_allowed = false;
  float dt = 0;
};

struct MeleeStep {
  std::uint8_t charge_distance = 0;
  float charge_yaw = 0;
  float pitch_change = 0;
  float yaw_change = 0;
};

struct LookStep {
  std::array<float, 2> turn_limits{};  // pitch, yaw; degrees per second
  std::array<float, 2> view_kick{};    // pitch, yaw; degrees added to the view this frame
};

class FrameServices {
 public:
  virtual ~FrameServices() = default;
  virtual void decode_voice(const net::ServerVoice& record, std::chrono::nanoseconds now) = 0;
  virtual void expire_talkers(std::chrono::nanoseconds now) = 0;
  // Marks every live prop that still moves as stopped; returns how many.
  virtual std::size_t stop_props() = 0;
  virtual MeleeStep melee(const MeleeQuery& query) = 0;
  virtual void reset_melee() = 0;
  virtual std::expected<std::shared_ptr<const void>, std::string> turret_pose(std::string_view model) = 0;
  // The view model's draw for this eye, none when the weapon shows no view model.
  virtual std::optional<PartInstance> view_model(const EyeContext& eye) = 0;
  virtual void hear(const EyeContext& eye) = 0;
  virtual LookStep events_and_look(const EyeContext& eye) = 0;
  virtual void apply_snapshot(const EyeContext& eye, std::vector<PartInstance>& draws) = 0;
  virtual void script_models(const EyeContext& eye, std::vector<PartInstance>& draws) = 0;
  virtual DepthOfField depth_of_field(const EyeContext& eye) = 0;
  virtual void effects(const EyeContext& eye) = 0;
  // Places the eye of a dead or spectating player; returns the camera position.
  virtual Vec3 death_camera(const EyeContext& eye) = 0;
  // The followed path's kill cam, players, models and effects; true when it placed the kill-cam camera.
  virtual bool follow(const EyeContext& eye, std::vector<PartInstance>& draws) = 0;
  virtual void props(std::vector<PartInstance>& draws) = 0;
  // With an autoplay state, the input the autoplay driver makes of this frame in place of the frame
  // driver's (`netplay::autoplay_input`); services without an autoplay keep the frame driver's.
  virtual GameInput autoplay(Netplay& netplay, float dt, const GameInput& input, std::int32_t server_time) {
    (void)netplay, (void)dt, (void)server_time;
    return input;
  }
};

inline constexpr std::size_t kPhaseCapacity = 16;
inline constexpr std::int32_t kRenderDelayMs = 100;

// Runs one frame and returns the view it filled.
NetplayView& frame(NetplayView& view, Netplay& netplay, float dt, const GameInput& input, FrameServices& services);

// Appends the events to the pending menu answers, taking them out of `events`. The list keeps at most
// `net::ui::kEventLimit`, the oldest going first: some kinds of answer wait for nobody, and a long game must
// not grow it for good.
void queue_pending_menu_events(FrameState& play, std::vector<net::ui::UiEvent>& events);

// The level the server moved the connection to since the last call; none while it stays. The frame driver
// loads it, or restarts the level in place when it names the map in play.
std::optional<std::string> take_level_change(Netplay& netplay);

// The difference of two angles wrapped into [-180, 180).
float wrap_difference(float to, float from);

// The crosshair's alpha: it fades with the spread and the sight, down to the floor of its second alpha.
float crosshair_alpha(const CrosshairSlot& crosshair);

}  // namespace netplay
