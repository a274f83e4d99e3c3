/*
 * Runs real map-load threads over fake steps and checks their order, progress, failures and
 * abandonment. The test and the load's thread share a Record: the fakes write their calls and the
 * progress they saw into it, and the test holds or frees the load through its flags. A test sets
 * the flags and the fake's errors, starts the load, then either waits for the outcome or drops the
 * handle and joins the retired threads. Only after that does it read the recorded calls.
 */
#include "client/loader/map_thread.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "client/listen/testing/listen_reset.h"
#include "server/core/testing/server_fixture.h"

namespace loader {
namespace {

using ::testing::ElementsAre;

// One reading of the progress cell, comparable by value so that whole sequences can be matched.
struct Progress {
  std::uint32_t value, stage;
  bool operator==(const Progress&) const = default;
};

// What the fake steps saw: the calls in order and the progress cell at each.
struct Record {
  // Guards the two lists while steps write them. The tests read them without it, once the outcome
  // has arrived or the thread is joined.
  std::mutex mutex;
  std::vector<std::string> calls;
  std::vector<Progress> progress;
  // Null until the test's start() fills it. The load's thread shares ownership of the cell, so the
  // pointer stays good for the steps even after the handle is dropped.
  std::atomic<ProgressCell*> cell{nullptr};
  // The two release flags start out true, so a load runs straight through unless a test clears one
  // before starting it.
  std::atomic<bool> release_world{true};
  std::atomic<bool> release_warming{true};
  // Tells the test that the load has reached the warming step, so it can drop the handle at a
  // known point.
  std::atomic<bool> warming{false};

  void note(std::string call) {
    ProgressCell* at = cell.load();
    std::lock_guard lock(mutex);
    calls.push_back(std::move(call));
    // A call made before the cell is handed over adds no reading, so the two lists may differ in
    // length: "listen" runs before the step that waits for the cell.
    if (at) progress.push_back({at->progress.load(), at->stage.load()});
  }
};

struct FakeWorld {
  std::string map;
};
struct FakeLibrary {
  std::string map;
};
// Takes its name from the world, which took it from the request, so finding "mp_tiny" here shows
// that each step got the result of the one before.
struct FakeRenderer {
  std::string world;
};

// Stand-ins for the world decode, model library, renderer and pipeline work of a load.
struct FakeSteps {
  using World = FakeWorld;
  using Library = FakeLibrary;
  using Renderer = FakeRenderer;

  std::shared_ptr<Record> record;
  std::optional<std::string> world_error;
  std::optional<std::string> library_error;
  // Thrown on the scoped worker, whose failed join run_load turns into kDecodePanicked.
  bool library_throws = false;
  // Thrown on the load's own thread, outside any step result, so the thread ends before it sends
  // an outcome.
  bool renderer_throws = false;
  std::size_t warm_total = 4;
  listen::ServerMaker make_server;
  // Its use count tells a test whether the thread has let go of its steps.
  std::shared_ptr<int> held;  // a handle the load owns

  std::expected<World, std::string> load_world(const MapLoadRequest& request) {
    // The test hands over the cell after the start; the load waits for it so every step sees it.
    while (record->cell.load() == nullptr || !record->release_world.load()) std::this_thread::yield();
    record->note("world");
    if (world_error) return std::unexpected(*world_error);
    return World{request.map};
  }
  // Notes no call: it runs beside load_world, so its place in the list would change from run to
  // run.
  std::expected<Library, std::string> load_library(const MapLoadRequest& request) {
    if (library_throws) throw std::runtime_error("decoder check failed");
    if (library_error) return std::unexpected(*library_error);
    return Library{request.map};
  }
  std::expected<Renderer, std::string> build_renderer(const MapLoadRequest&, World& world) {
    record->note("renderer");
    if (renderer_throws) throw std::runtime_error("renderer check failed");
    return Renderer{world.map};
  }
  void load_player_models(Renderer&, Library&) { record->note("models"); }
  void warm_pipelines(Renderer&, const std::function<void(std::size_t, std::size_t)>& progress) {
    record->warming = true;
    while (!record->release_warming.load()) std::this_thread::yield();
    // Counts in twos: with a total of 4 it reports 0, 2 and 4. Each report comes before its note,
    // so the reading already holds the new value.
    for (std::size_t done = 0; done <= warm_total; done += 2) {
      progress(done, warm_total);
      record->note("warm " + std::to_string(done));
    }
  }
  void warm_up_frame(Renderer&, Library&, World&) { record->note("warm-up frame"); }
  std::expected<listen::ListenBoot, std::string> start_listen(const std::filesystem::path& install,
                                                             listen::ListenSettings settings) {
    record->note("listen");
    return listen::start(install, std::move(settings), make_server);
  }
};

class MapThreadTest : public ::testing::Test {
 protected:
  void SetUp() override { listen::testing::reset_shared(); }
  void TearDown() override {
    // Threads first: an abandoned load may still use the shared listen state, and a server maker
    // reaches the fixture through the test object.
    join_retired_loads();
    listen::testing::reset_shared();
  }

  FakeSteps steps() {
    FakeSteps made;
    // Both this and start() use the member as it is now. A test that wants a fresh record has to
    // replace it before calling either, or the load would wait for a cell that was set on another
    // record.
    made.record = record;
    return made;
  }

  MapLoad<FakeSteps> start(ServerTarget target, FakeSteps with) {
    MapLoadRequest request;
    request.target = std::move(target);
    request.install = "/install";
    request.map = "mp_tiny";
    auto load = start_map_load(std::move(request), std::move(with));
    // The cell exists only once the load has been started, hence the wait in load_world. Moving
    // the handle moves the pointer, not the cell, so the address holds.
    record->cell = load.progress.get();
    return load;
  }

  static MapLoadOutcome<FakeSteps> wait(MapLoad<FakeSteps>& load) {
    // Has no time limit: a held load must be released before this is called. A thread that ends
    // without sending still ends the loop, through the closed-channel error.
    for (;;) {
      if (auto outcome = poll_map_load(load)) return std::move(*outcome);
      std::this_thread::yield();
    }
  }

  // A listen server over the server fixture, as its own tests make it.
  listen::ServerMaker fixture_server(bool refuse_bots) {
    // With refuse_bots true the network is left unbound, which makes the boot fail with kNoSocket.
    // The server is moved out to the caller while the fixture that made it stays in the test
    // object.
    return [this, refuse_bots](const std::filesystem::path&, std::span<const std::string> words) {
      fixture = std::make_unique<server::testing::ServerFixture>(server::testing::ServerFixtureOptions{
          .startup_commands = server::start_commands(words), .bind_network = !refuse_bots});
      return std::expected<std::unique_ptr<server::Server>, std::string>(std::move(fixture->server));
    };
  }

  std::shared_ptr<Record> record = std::make_shared<Record>();
  std::unique_ptr<server::testing::ServerFixture> fixture;
};

TEST_F(MapThreadTest, AJoinLoadRunsItsStepsInOrderAndProgressOnlyGoesForward) {
  const net::Address server = net::Address::v4({10, 0, 0, 2}, 28960);
  auto load = start(JoinTarget{server}, steps());
  EXPECT_TRUE(load.join);
  EXPECT_FALSE(load.reload);
  auto outcome = wait(load);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->target, server);
  EXPECT_FALSE(outcome->listen_server);
  EXPECT_EQ(outcome->renderer.world, "mp_tiny");
  EXPECT_GE(outcome->load_ms, 0.0);
  EXPECT_THAT(record->calls, ElementsAre("world", "renderer", "models", "warm 0", "warm 2", "warm 4", "warm-up frame"));
  // Each reading is the cell as the step of the same position found it. The models still see
  // 250,000, since loading them reports nothing; "warm 2" is 0.25 + 0.65 × 2 ÷ 4 = 0.575; "warm 4"
  // would be 0.9 and is held to 880,000. The warm-up frame has the same value but stage 3.
  EXPECT_THAT(record->progress, ElementsAre(Progress{0, 0}, Progress{150'000, 1}, Progress{250'000, 2},
                                            Progress{250'000, 2}, Progress{575'000, 2}, Progress{880'000, 2},
                                            Progress{880'000, 3}));
  // The last values are stored before the outcome is sent, so they are in place once wait returns.
  EXPECT_EQ(load.progress->progress.load(), 1'000'000u);
  EXPECT_EQ(load.progress->stage.load(), 3u);

  // poll_map_load only reads this flag, so the test sets it as the frame driver would; the poll
  // then returns before it asks the receiver.
  load.taken = true;
  EXPECT_FALSE(poll_map_load(load)) << "nothing once taken, every frame";
  EXPECT_FALSE(poll_map_load(load));
}

TEST_F(MapThreadTest, AnAbandonedLoadEndsOnItsOwnAndLetsGoOfItsHandles) {
  auto held = std::make_shared<int>(7);
  // Cleared before the start, or the load could be past the decode when the handle goes.
  record->release_world = false;
  {
    FakeSteps with = steps();
    with.held = held;
    auto load = start(ReloadTarget{}, std::move(with));
  }  // abandoned while the world decodes: the first check after the decode ends it
  record->release_world = true;
  // The steps, and with them the held pointer, live in the thread's body, so the count is settled
  // only after the join.
  join_retired_loads();
  EXPECT_EQ(held.use_count(), 1) << "the thread let go of what the load owned";
  EXPECT_THAT(record->calls, ::testing::Not(::testing::Contains("renderer")));
}

TEST(MapThreadProgress, WarmingCountsAZeroTotalAsOneAndStaysBelowTheWarmedValue) {
  struct Case {
    std::size_t done, total;
    std::uint32_t progress;
  };
  // {1, 0} divides by 1 instead of 0 and reaches 0.9, held to 880,000. {12, 10} gives 1.03, which
  // is cut to 1.0 and then to the same value.
  const Case cases[] = {{0, 0, 250'000}, {1, 0, 880'000}, {0, 10, 250'000}, {5, 10, 575'000},
                        {9, 10, 835'000}, {10, 10, 880'000}, {12, 10, 880'000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.done << " of " << c.total);
    EXPECT_EQ(warming_progress(c.done, c.total), c.progress);
  }
}

TEST_F(MapThreadTest, TargetsOfTheOtherKinds) {
  auto demo = start(DemoTarget{}, steps());
  auto demo_outcome = wait(demo);
  ASSERT_TRUE(demo_outcome) << demo_outcome.error();
  EXPECT_EQ(demo_outcome->target, net::Address::v4({127, 0, 0, 1}, 9));
  EXPECT_FALSE(demo_outcome->listen_server);

  // The demo load keeps the old record through its steps, so the new one holds the calls of the
  // reload alone.
  record = std::make_shared<Record>();
  auto reload = start(ReloadTarget{}, steps());
  EXPECT_TRUE(reload.reload);
  auto reload_outcome = wait(reload);
  ASSERT_TRUE(reload_outcome) << reload_outcome.error();
  // A reload matches none of the target branches and leaves the address empty.
  EXPECT_EQ(reload_outcome->target, std::nullopt);
  EXPECT_THAT(record->calls, ::testing::Not(::testing::Contains("listen")));
}

TEST_F(MapThreadTest, DecodeFailuresEndTheLoadWithTheDecodersText) {
  struct Case {
    std::string_view name;
    std::function<void(FakeSteps&)> change;
    std::string error;
  };
  // When both decodes fail, run_load looks at the world's result first, so the library's text is
  // lost.
  const Case cases[] = {
      {"world missing", [](FakeSteps& s) { s.world_error = "zone/english/mp_tiny.ff: No such file"; },
       "zone/english/mp_tiny.ff: No such file"},
      {"both failed: the world's text", [](FakeSteps& s) {
         s.world_error = "world bad";
         s.library_error = "library bad";
       }, "world bad"},
      {"library failed", [](FakeSteps& s) { s.library_error = "library bad"; }, "library bad"},
      {"library worker failed", [](FakeSteps& s) { s.library_throws = true; }, std::string(kDecodePanicked)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    record = std::make_shared<Record>();
    FakeSteps with = steps();
    c.change(with);
    auto load = start(JoinTarget{}, std::move(with));
    auto outcome = wait(load);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), c.error);
    // The first progress after the start is stored only when both decodes have succeeded, so any
    // of these failures leaves the cell at zero.
    EXPECT_EQ(load.progress->progress.load(), 0u);
    EXPECT_EQ(load.progress->stage.load(), 0u);
  }
}

TEST_F(MapThreadTest, AThreadThatEndsWithoutAResultIsReportedByThePoll) {
  FakeSteps failing = steps();
  // The exception leaves run_load before the send, and the sender goes with the thread; the poll
  // finds the channel closed.
  failing.renderer_throws = true;
  auto load = start(ReloadTarget{}, std::move(failing));
  auto outcome = wait(load);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), kReceivingOnClosed);
}

TEST_F(MapThreadTest, AbandonedWhileWarmingStopsBeforeTheWarmUpFrame) {
  record->release_warming = false;
  {
    auto load = start(ReloadTarget{}, steps());
    while (!record->warming.load()) std::this_thread::yield();
  }  // the handle dropped while pipelines warm
  record->release_warming = true;
  join_retired_loads();
  // The abandon flag is not looked at inside the warming step, so it runs to its last report and
  // the check after it ends the load.
  EXPECT_THAT(record->calls, ::testing::Contains("warm 4"));
  EXPECT_THAT(record->calls, ::testing::Not(::testing::Contains("warm-up frame")));
  EXPECT_EQ(check_abandoned(std::atomic<bool>{true}), std::optional<std::string>("cancelled"));
  EXPECT_EQ(check_abandoned(std::atomic<bool>{false}), std::nullopt);
}

TEST_F(MapThreadTest, AHostLoadJoinsItsListenServerAndAFailedBootStopsIt) {
  FakeSteps host = steps();
  host.make_server = fixture_server(false);
  listen::ListenSettings settings;
  settings.map = "mp_tiny";
  auto load = start(HostTarget{settings}, std::move(host));
  auto outcome = wait(load);
  ASSERT_TRUE(outcome) << outcome.error();
  ASSERT_TRUE(outcome->listen_server);
  EXPECT_EQ(outcome->target, outcome->listen_server->address);
  // The server starts before the decode so that it can boot while the map loads.
  EXPECT_EQ(record->calls.front(), "listen");
  // The running server came back inside the outcome, so stopping it falls to the test.
  EXPECT_FALSE(listen::stop(*outcome->listen_server).is_null());

  // A server without a socket fails its boot: after all the render work, at the last step.
  record = std::make_shared<Record>();
  FakeSteps failing = steps();
  failing.make_server = fixture_server(true);
  auto failed = start(HostTarget{settings}, std::move(failing));
  auto failed_outcome = wait(failed);
  ASSERT_FALSE(failed_outcome);
  EXPECT_EQ(failed_outcome.error(), listen::kNoSocket);
  EXPECT_THAT(record->calls, ::testing::Contains("warm-up frame"));
  // The boot is waited for after kFinishing is stored, so its failure leaves the cell there and
  // kFinished is not reached.
  EXPECT_EQ(failed.progress->progress.load(), kFinishing);
  EXPECT_FALSE(listen::shared().claimed) << "no listen server is left behind";
}

TEST_F(MapThreadTest, ALoadThatFailsLeavesNoListenServerRunning) {
  FakeSteps host = steps();
  host.make_server = fixture_server(false);
  // The boot has already been started when the world fails; it is a local of run_load and is
  // destroyed by the early return.
  host.world_error = "world bad";
  listen::ListenSettings settings;
  settings.map = "mp_tiny";
  auto load = start(HostTarget{settings}, std::move(host));
  auto outcome = wait(load);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "world bad");
  join_retired_loads();
  // The handle still owns the finished thread, so the join above did not cover it. Assigning an
  // empty handle retires that thread, and the next join takes it.
  load = MapLoad<FakeSteps>();
  join_retired_loads();
  EXPECT_FALSE(listen::shared().claimed) << "the boot went with the failed load";
}

}  // namespace
}  // namespace loader
