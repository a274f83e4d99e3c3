// A running client on fakes whose frames run the real routing, load, game and recording steps: the frame
// fixture's window, surface and clock, with recording stand-ins for every neighbour of those steps (menus
// and input, loads, the game state, the image and menus of the recording, the requests' neighbours). The
// surface's own steps stay the frame fixture's fakes.
#pragma once

#include "client/app/game_frame_steps.h"
#include "client/app/testing/connect_fake.h"
#include "client/app/testing/frame_fixture.h"
#include "client/app/testing/game_fake.h"
#include "client/app/testing/load_fake.h"
#include "client/app/testing/record_fake.h"
#include "client/app/testing/route_fake.h"

namespace app::testing {

struct GameFrameFixture : FrameFixture {
  GameFrameFixture() {
    app.steps = &glue;
    app.route_steps = &route;
    app.connect_steps = &connect;
    app.load_steps = &load;
    app.record_steps = &record;
    steps.record = false;
  }
  // Queues input events for the next frame, as the window events would.
  void queue(std::initializer_list<input::InputEvent> events) { app.input_events.insert(app.input_events.end(), events); }

  FakeRouteSteps route;
  FakeConnectSteps connect;
  FakeLoadSteps load;
  FakeGameSteps game;
  FakeRecordSteps record;
  GameFrameSteps glue{app, steps, route, load, game, record};
};

}  // namespace app::testing
