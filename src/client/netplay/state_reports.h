// The game sections of the control channel's state document that describe the connection, the local player
// and the entities of the last snapshot. Each reads the netplay and changes nothing; what is missing (no
// snapshot yet, no game state) reads as null.
//
//   document["player"] = netplay::report_player(netplay);
//
// Client only.
#pragma once

#include "client/netplay/netplay.h"
#include "devctrl/protocol.h"

namespace netplay {

// The connection and the netplay's view counters ("connected", "spawned", "levels", "packets_in", ...).
devctrl::Json report_net(const Netplay& netplay);
// The local player as the last snapshot shows it; null before the first snapshot.
devctrl::Json report_player(const Netplay& netplay);
// {"count", "list", "snapshot", "server_time"} of the last snapshot's entities, its own list first and then
// the players only the compass shows ("actor" true); {"count": 0, "list": []} before the first one.
devctrl::Json report_entities(const Netplay& netplay);

}  // namespace netplay
