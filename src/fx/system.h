// The effect system: the pool of at most 1,024 live effects of a client's world, made from the game's
// effect definitions, with their elements (sprites, models, trail points, runners). A caller starts an
// effect at a placement and gets a handle, moves or stops it through the handle, and advances the whole
// pool once a frame:
//
//   fx::FxSystem system = fx::new_system(library);
//   const fx::Handle h = fx::spawn_now(system, fx::find_def(*library, "impacts/dirt"), placement);
//   fx::update(system, now, world);   // advances, starts what effects ask for, removes what is over
//
// Handles are never 0 for an effect and never issued twice; every operation ignores a handle no live effect
// has. The system draws from its own seeded generator, so the same calls give the same elements. Main
// thread only; nothing here locks or fails with an error value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "assets/zone/effect.h"
#include "fx/body.h"
#include "fx/vec.h"
#include "util/xorshift.h"

namespace fx {

using assets::zone::FxEffectDef;
using assets::zone::FxElemDef;
using assets::zone::SharedText;
using EffectDefRef = std::shared_ptr<const FxEffectDef>;
using Handle = std::uint64_t;

inline constexpr std::size_t kMaxEffects = 1024;
inline constexpr std::uint64_t kMaxLiveElements = 2048;
inline constexpr std::uint64_t kMaxLiveTrails = 2048;
inline constexpr std::int32_t kForever = 2147483647;
inline constexpr std::uint64_t kRandomSeed = 24301;
inline constexpr std::size_t kElemRandoms = 29;
inline constexpr int kSpawnPasses = 4;

// Origin and the three axes forward, left, up.
struct FxPlacement {
  Vec3 origin{};
  Axes axes = kWorldAxes;
  bool operator==(const FxPlacement&) const = default;
};

enum class CameraKind : std::uint32_t { Position = 0, Frustum = 1, None = 2 };

// A side plane: points inside have dot(normal, p) - dist > 0.
struct FxPlane {
  Vec3 normal{};
  float dist = 0;
};

struct FxCamera {
  CameraKind kind = CameraKind::None;
  std::array<FxPlane, 4> planes{};
  Vec3 position{};
  Axes axes = kWorldAxes;
};

// Effect definitions by name, ASCII case folded. The hash has a fixed key, so walking the table gives the
// same order on every run.
class FxLibrary {
 public:
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const;
  };
  using Map = std::unordered_map<std::string, EffectDefRef, KeyHash, std::equal_to<>>;
  Map entries;
};

// Adds the definition under its folded name, replacing one of the same name; one without a name is not added.
void library_insert(FxLibrary& library, EffectDefRef def);
// Every entry, in the table's order.
void library_iter(const FxLibrary& library, const std::function<void(std::string_view, const EffectDefRef&)>& visit);
// The definition of that name (ASCII case and leading reference commas ignored, as the zones file names), or null.
EffectDefRef find_def(const FxLibrary& library, std::string_view name);

// An optional rigid body held apart from its element: bodies are rare and large, and elements are moved
// every time the dead ones before them are removed. Copies are deep.
class OptionalBody {
 public:
  OptionalBody() = default;
  OptionalBody(const OptionalBody& other) : body_(other.body_ ? std::make_unique<RigidBody>(*other.body_) : nullptr) {}
  OptionalBody(OptionalBody&&) noexcept = default;
  OptionalBody& operator=(const OptionalBody& other) {
    if (this != &other) body_ = other.body_ ? std::make_unique<RigidBody>(*other.body_) : nullptr;
    return *this;
  }
  OptionalBody& operator=(OptionalBody&&) noexcept = default;
  OptionalBody& operator=(RigidBody body) {
    body_ = std::make_unique<RigidBody>(std::move(body));
    return *this;
  }
  ~OptionalBody() = default;

  bool has_value() const { return body_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  RigidBody& operator*() const { return *body_; }
  RigidBody* operator->() const { return body_.get(); }

 private:
  std::unique_ptr<RigidBody> body_;
};

// One live element. The fields are laid out by who reads them: the motion's sub-steps read the first
// two cache lines (the first holds what every pass reads, the second the randoms of the velocity curve,
// gravity and bounce), the draws the first and the third (the look's and the atlas's randoms).
struct FxElem {
  std::uint64_t def_index = 0;
  OptionalBody body;
  std::int32_t birth_msec = 0;
  float life_msec = 1;
  std::int32_t updated_msec = 0;
  Vec3 origin{};
  Vec3 velocity{};
  std::uint32_t is_trail_segment = 0;
  std::uint8_t at_rest = 0;
  std::uint8_t started = 0;
  std::uint8_t dead = 0;
  std::array<float, kElemRandoms> random{};
  std::uint64_t serial = 0;
  std::uint32_t spawn_seq = 0;
  float trail_distance = 0;
  Vec3 trail_axis_1{};
  Vec3 trail_axis_2{};
  Axes axes = kWorldAxes;
  float emit_carry = 0;
};

// An effect's elements in the order they were spawned, side by side in memory like a vector's. The oldest
// die first, and removing them moves the list's start instead of every later element (thousands a frame
// in a busy scene); the room they leave is closed up once it is as long as what is left, so each element
// moves at most about once however long it lives. A list whose storage is full closes up over that room
// rather than growing once it is a quarter of the storage: a steady effect keeps the storage it has, and
// each close-up makes room for a quarter of it, so an element still moves only a few times.
class ElemList {
 public:
  using value_type = FxElem;
  using iterator = FxElem*;
  using const_iterator = const FxElem*;
  using reverse_iterator = std::reverse_iterator<FxElem*>;
  using const_reverse_iterator = std::reverse_iterator<const FxElem*>;

  FxElem* begin() { return items_.data() + head_; }
  FxElem* end() { return items_.data() + items_.size(); }
  const FxElem* begin() const { return items_.data() + head_; }
  const FxElem* end() const { return items_.data() + items_.size(); }
  reverse_iterator rbegin() { return reverse_iterator(end()); }
  reverse_iterator rend() { return reverse_iterator(begin()); }
  const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
  const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

  std::size_t size() const { return items_.size() - head_; }
  bool empty() const { return size() == 0; }
  FxElem& operator[](std::size_t i) { return items_[head_ + i]; }
  const FxElem& operator[](std::size_t i) const { return items_[head_ + i]; }
  FxElem& at(std::size_t i) { return items_.at(head_ + i); }
  const FxElem& at(std::size_t i) const { return items_.at(head_ + i); }
  FxElem& front() { return (*this)[0]; }
  const FxElem& front() const { return (*this)[0]; }
  FxElem& back() { return items_.back(); }
  const FxElem& back() const { return items_.back(); }

  // By value: the element may be one of this list's, which closing up would move.
  void push_back(FxElem elem) {
    make_room();
    items_.push_back(std::move(elem));
  }
  FxElem& emplace_back() {
    make_room();
    return items_.emplace_back();
  }
  void resize(std::size_t count) { items_.resize(head_ + count); }
  void reserve(std::size_t count) { items_.reserve(head_ + count); }
  void clear() {
    items_.clear();
    head_ = 0;
  }
  // Removes all but the first `count`.
  void truncate(std::size_t count);
  // Removes the first `count`.
  void drop_front(std::size_t count);

 private:
  void make_room() {
    if (items_.size() == items_.capacity() && head_ != 0 && head_ * 4 >= items_.capacity()) close_up();
  }
  // Moves the list to the start of its storage.
  void close_up();

  std::vector<FxElem> items_;
  // Where the list starts in `items_`; what lies before it has been removed.
  std::size_t head_ = 0;
};

// One live effect.
struct FxEffect {
  ElemList elements;
  // One per looping element definition.
  std::vector<std::int32_t> next_spawn_msec;
  // One per element definition: spawns attempted.
  std::vector<std::uint32_t> spawn_count;
  EffectDefRef def;
  // The definition's name in lower case, or that of the effect that started this one during an update.
  SharedText name;
  FxPlacement placement;
  Handle handle = 0;
  std::optional<FxPlacement> pending_placement;
  std::optional<std::uint32_t> light_color;
  std::int32_t loop_end_msec = 0;
  float distance_moved = 0;
  std::int32_t last_update_msec = 0;
};

// An effect an element asks for during an update.
struct FxSpawnRequest {
  EffectDefRef def;
  FxPlacement placement;
  std::int32_t start_msec = 0;
};

struct FxSoundRequest {
  SharedText alias;
  Vec3 position{};
};

struct FxBodyImpact {
  SharedText prefix;
  Vec3 position{};
  Vec3 normal{};
  float strength = 0;
};

// The world as the emission step sees it: the client implements it on its collision world and lighting.
class FxWorld {
 public:
  virtual ~FxWorld() = default;
  // The box trace of physics elements (solid world only).
  virtual FxTrace trace_body(const Vec3& start, const Vec3& end, const Vec3& mins, const Vec3& maxs) = 0;
  // The box trace of free-flying elements.
  virtual FxTrace trace_element(const Vec3& start, const Vec3& end, const Vec3& mins, const Vec3& maxs,
                                bool use_item_clip) = 0;
  // Packed colour, one 8-bit channel in each of the three low bytes.
  virtual std::uint32_t sample_light(const Vec3& point) = 0;
};

// The set of live handles: open addressing over a fixed table twice the pool, so that rebuilding it every
// frame never allocates.
class HandleSet {
 public:
  void clear();
  void insert(Handle handle);
  bool contains(Handle handle) const;
  std::size_t size() const { return count_; }

 private:
  static constexpr std::size_t kSlots = 2 * kMaxEffects;
  std::array<Handle, kSlots> slots_{};
  std::size_t count_ = 0;
};

// An element that blocks sight, as the latest draw building saw it.
struct FxSightBlocker {
  Vec3 position{};
  float radius = 0;
  float transparency = 0;
};
inline constexpr std::size_t kMaxSightBlockers = 256;

struct FxSystem;

// Brings one effect up to `now`, appending what it wants started to `requests`.
using AdvanceStep = void (*)(FxSystem& system, FxEffect& effect, std::int32_t now, FxWorld& world,
                             std::vector<FxSpawnRequest>& requests);

struct FxSystem {
  std::vector<FxEffect> effects;
  std::shared_ptr<const FxLibrary> library;
  HandleSet live_handles;
  std::uint64_t rng = kRandomSeed;
  std::uint64_t next_serial = 1;
  std::uint64_t live_elements = 0;
  std::uint64_t live_trails = 0;
  std::uint64_t effects_created = 0;
  std::uint64_t elements_spawned = 0;
  std::uint64_t collision_count = 0;
  std::uint64_t dropped = 0;
  FxCamera camera;
  std::int32_t now_msec = 0;
  std::vector<FxSoundRequest> pending_sounds;
  std::vector<FxBodyImpact> pending_impacts;
  // Replaced by every fx::build_draws.
  std::vector<FxSightBlocker> sight_blockers;

  // The emission step the update runs for each effect.
  AdvanceStep advance = nullptr;
  // Working lists of the update, kept so that a steady frame allocates nothing.
  struct Scratch {
    std::vector<FxSpawnRequest> requests, next_requests;
    std::vector<SharedText> names, next_names;
    std::vector<std::uint8_t> keep, trail_alive, is_trail;
    std::vector<FxSightBlocker> blockers;
  } scratch;
};

// The emission step (advance.h): light, moves and trail points, looping emitters, first actions, motion
// and death of one effect's elements, up to `now`.
void advance_effect(FxSystem& system, FxEffect& effect, std::int32_t now, FxWorld& world,
                    std::vector<FxSpawnRequest>& pending_spawns);

// Tests of the pool alone may hand in a simpler step.
FxSystem new_system(std::shared_ptr<const FxLibrary> library, AdvanceStep advance = advance_effect);

// A random float in [0, 1) with 24 significant bits from a generator's state, stepping it.
inline float random_float(std::uint64_t& state) {
  return static_cast<float>(util::xorshift64_star(state) >> 40) * 0x1p-24f;
}
// The same from the system's generator.
inline float random_float(FxSystem& system) { return random_float(system.rng); }

// Starts an effect at `start_msec`; 0 when the pool is full (or there is no definition).
Handle spawn(FxSystem& system, const EffectDefRef& def, const FxPlacement& placement, std::int32_t start_msec);
Handle spawn_now(FxSystem& system, const EffectDefRef& def, const FxPlacement& placement);
// Its looping emitters never stop on their own.
Handle spawn_forever(FxSystem& system, const EffectDefRef& def, const FxPlacement& placement);
// No looping spawns after now; the elements live out their lives.
void stop(FxSystem& system, Handle handle);
// Starts the effect's emitters again at `time` and moves it to the end of the list; false when no live
// effect has the handle.
bool restart(FxSystem& system, Handle handle, std::int32_t time);
bool find_slot(const FxSystem& system, Handle handle);
// The live effect of the handle, for the operations that act on one.
FxEffect* find_effect(FxSystem& system, Handle handle);
// Advances every effect to `now`, starts what they ask for (at most 4 generations a frame), removes what is over.
void update(FxSystem& system, std::int32_t now, FxWorld& world);

// Whether the element definition is a trail point's: type 3, a trail and materials.
bool is_trail_def(const FxElemDef& def);

}  // namespace fx
