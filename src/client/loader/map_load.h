// The map-loader thread's body: it runs one map load, sends the outcome over the result channel and lets
// go of its handles. The load itself (zones, render world, models) and the thread's start are the
// application's; they come in as the load call and the sending end.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "client/loader/result.h"
#include "logging/log.h"

namespace loader {

template <class Map>
using MapOutcome = std::expected<Map, std::string>;

// The debug line of a load that finished after the client stopped waiting for it.
void note_abandoned_load(std::string_view map);

// Runs on the map-loader thread. The load call owns the shared handles it needs; they go with it.
template <class Map>
void run_map_load(std::string_view map, ResultSender<MapOutcome<Map>> sender, std::function<MapOutcome<Map>()> load) {
  {
    const logging::Span span("map_load", {{"map", map}});
    MapOutcome<Map> outcome = load();
    if (!sender.send(std::move(outcome))) note_abandoned_load(map);
  }
  load = nullptr;
}

}  // namespace loader
